"""logger: sends one system-log message per call (or per input line) to /dev/log, where the
host's listener appends it to the host's syslog.

Form: logger [-i] [-f file] [-p priority] [-t tag] [message...]; the priority is a number or a
facility.level pair, as Solaris takes it."""

import datetime
import getpass
import os
import socket

FACILITIES = {"kern": 0, "user": 1, "mail": 2, "daemon": 3, "auth": 4, "syslog": 5, "lpr": 6,
              "news": 7, "uucp": 8, "cron": 9, "audit": 13, "local0": 16, "local1": 17,
              "local2": 18, "local3": 19, "local4": 20, "local5": 21, "local6": 22, "local7": 23}
LEVELS = {"emerg": 0, "panic": 0, "alert": 1, "crit": 2, "err": 3, "error": 3, "warning": 4,
          "warn": 4, "notice": 5, "info": 6, "debug": 7}
USER = 1 << 3
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
USAGE = "Usage:\tlogger string\n\tlogger [-i] [-f filename] [-p priority] [-t tag] [message] ...\n"


def STDIN(args):
    # Solaris logger reads its input only when no message and no file is given.
    return "ignore" if message_words(args) or "-f" in args else "read"


def message_words(args):
    i = 0
    while i < len(args) and args[i].startswith("-") and args[i] != "-":
        if args[i] in ("-p", "-t", "-f"):
            i += 1
        i += 1
    return args[i:]


def priority(text):
    if text.isdigit():
        pri = int(text)
    else:
        fac, sep, lev = text.partition(".")
        if not sep:
            fac, lev = "user", fac
        if fac not in FACILITIES or lev not in LEVELS:
            return None
        pri = (FACILITIES[fac] << 3) | LEVELS[lev]
    if pri & ~0x7 == 0:
        # syslog(3) puts a message without a facility into the default one.
        pri |= USER
    return pri


def run(ctx):
    args = list(ctx.args)
    pri = USER | 5
    try:
        tag = getpass.getuser()
    except Exception:
        tag = "root"
    with_pid = False
    infile = None
    while args and args[0].startswith("-") and args[0] != "-":
        opt = args.pop(0)
        if opt == "-i":
            with_pid = True
        elif opt in ("-p", "-t", "-f") and args:
            value = args.pop(0)
            if opt == "-p":
                pri = priority(value)
                if pri is None:
                    return ctx.usage("logger: unknown priority name: %s\n" % value)
            elif opt == "-t":
                tag = value
            else:
                infile = value
        else:
            return ctx.usage(USAGE)
    if with_pid:
        tag = "%s[%d]" % (tag, os.getpid())
    if args:
        messages = [" ".join(args)]
    elif infile is not None:
        try:
            with open(infile, encoding="utf-8", errors="replace") as f:
                messages = f.read().splitlines()
        except OSError as e:
            return ctx.usage("logger: %s: %s\n" % (infile, e.strerror))
    else:
        messages = (ctx.stdin or b"").decode("utf-8", "replace").splitlines()
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        sock.connect(ctx.host_path("/dev/log"))
        for msg in messages:
            now = datetime.datetime.now()
            stamp = "%s %2d %02d:%02d:%02d" % (MONTHS[now.month - 1], now.day, now.hour,
                                                now.minute, now.second)
            sock.send(("<%d>%s %s: %s" % (pri, stamp, tag, msg)).encode("utf-8",
                                                                      "surrogateescape"))
    except OSError as e:
        # The real one cannot fail here; in the simulation a missing listener must show.
        ctx.err("logger: cannot send to /dev/log: %s\n" % e.strerror)
        return 1
    finally:
        sock.close()
    return 0
