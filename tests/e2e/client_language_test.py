#!/usr/bin/env python3
"""kelvane's command language and pre-dispatcher as a user meets them, inside simulated hosts:
bad command lines end with their status and first message before anything reaches the daemon,
and config set reads its password twice from the terminal without echo.

    client_language_test.py SCENARIO      (SIMHOST, KV_BUILD_DIR from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root, no namespaces or nothing built).
"""
import os
import pty
import select
import signal
import sys
import time

import kvhost
from kvhost import check
import daemon_lifecycle_test as lifecycle
from daemon_lifecycle_test import Host

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
MAIN_USAGE = "kelvane: For detailed syntax of individual commands, type"


def scenario_words():
    """Command lines that never reach the daemon: their exit status, the stream and first line
    of their first message."""
    cases = [
        ([], 0, "out", MAIN_USAGE),
        (["-h"], 0, "out", MAIN_USAGE),
        (["snap", "show"], 3, "out", "Usage:"),
        (["snap", "bogus"], 1, "err", "9000-014 Command error: unknown command: snap bogus"),
        (["config", "bogus"], 3, "err",
         "9000-186 Command error: Invalid config operation: config bogus"),
        (["snap", "create", "-fs", "/mnt/a", "-snapname", "s1", "-xyz"], 1, "err",
         "9000-124 Command error: Invalid keyword -xyz"),
        (["snap", "create", "-fs", "/mnt/a"], 302, "err",
         "9000-57 Command error: Required -snapname argument missing."),
        (["storage", "resize", "-dg", "dg1"], 302, "err",
         "9000-21 Command error: Exactly one of -growby or -growto should be given."),
        (["snap", "create", "-vg", "dg/1", "-snapname", "s"], 1, "err",
         "9000-009 Command error:  Invalid dg name dg/1"),
        (["snap", "wizard"], 302, "out",
         "These wizards help you manage data in Snapshot copies taken by "),
        (["igroup", "list", "extra"], 1, "err", "9000-124 Command error: Invalid option"),
        (["config", "delete"], 3, "err", "Usage:"),
    ]
    with Host() as h:
        for words, status, stream, first in cases:
            r = h.enter(KELVANE, *words)
            text = r.stdout if stream == "out" else r.stderr
            line = text.split("\n", 1)[0]
            # 302 leaves the process as 302 & 255.
            check(r.returncode == status % 256, "exit status of kelvane %s" % " ".join(words), r)
            check(line == first, "first message of kelvane %s" % " ".join(words), repr(line), r)
        bogus = h.enter(KELVANE, "snap", "bogus")
        check(bogus.stderr.endswith("\tType 'kelvane help' to see a list of supported commands.\n"),
              "the hint line follows the unknown command", bogus)


def talk(argv, answers, timeout=60):
    """Runs argv on a terminal of its own; each time the output ends with a prompt of answers
    (prompt, line) the line is typed. Returns (exit status, transcript)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    transcript = b""
    pending = list(answers)
    deadline = time.time() + timeout
    try:
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                transcript += chunk
            if pending and transcript.endswith(pending[0][0].encode()):
                os.write(fd, pending.pop(0)[1].encode() + b"\n")
    finally:
        os.close(fd)
    deadline = time.monotonic() + 120
    while True:
        got, wstatus = os.waitpid(pid, os.WNOHANG)
        if got == pid:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise kvhost.Failure("the client on the terminal did not end within 120 s")
        time.sleep(0.05)
    return os.waitstatus_to_exitcode(wstatus), transcript.decode(errors="replace")


def scenario_prompt():
    """config set asks "Password for root: " and "Retype password: " on the terminal, echo
    off; two different entries end with error 181 and status 3."""
    with Host() as h:
        status, text = talk([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "set", "root",
                             "sys1"],
                            [("Password for root: ", "first-Secret"),
                             ("Retype password: ", "second-Secret")])
        check("Password for root: " in text and "Retype password: " in text,
              "both prompts were shown", text)
        check("Secret" not in text, "the typed passwords were not echoed", text)
        check("9000-181 Command error: Failure to get password" in text,
              "two different entries are refused", text)
        check(status == 3, "exit status 3 after the refusal", status, text)

        # Equal entries are sent with the command: the daemon is not running, so the command
        # ends with the transport error, and the password appears nowhere.
        status, text = talk([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "set", "root",
                             "sys1"],
                            [("Password for root: ", "same-Secret"),
                             ("Retype password: ", "same-Secret")])
        check("Secret" not in text, "the typed passwords were not echoed", text)
        check("Failure to get password" not in text, "equal entries are accepted", text)
        check(status != 0, "no daemon: the command fails", status, text)


def scenario_families():
    """A command of every family parses into its command type and reaches the daemon: the
    command-line service for the job types, the dataset and clone split services for theirs."""
    cases = [
        # (command line, expected status or None for any, text expected in the output)
        ("config list", 0, "appliance name"),
        ("snap create -fs /mnt/a -snapname s1", 3, "requires all filespecs to be accessible"),
        ("snap show -fs /mnt/a", None, "/mnt/a -- Error: "),
        ("igroup list", 0, "appliance name   igroup name"),
        ("portset list", 0, "appliance name   portset name"),
        ("storage show -all", None, ""),
        ("host connect -lun s1:/vol/v1/l1", None, ""),
        ("dataset info -dn ds1", None, "OWM server is not configured."),
        ("clone split status -all", None, "No Split is currently in progress."),
    ]
    with Host() as h:
        h.start()
        for line, status, text in cases:
            r = h.enter(KELVANE, *line.split())
            output = r.stdout + r.stderr
            # The client's own errors (command language, transport) all begin with 9000-.
            check("9000-" not in output, "kelvane %s failed in the client" % line, r)
            if status is not None:
                check(r.returncode == status, "exit status of kelvane %s" % line, r)
            check(text in output, "kelvane %s reached its service" % line, r)


def scenario_version():
    """kelvane version prints its own version and that of the daemon program found on the
    search path; -verbose adds the build string and passes -verbose on."""
    with Host() as h:
        env = ["/usr/bin/env", "PATH=/opt/TSLYkelvane/bin:/usr/bin:/bin"]
        daemon = h.enter(*env, "kelvaned", "version").stdout
        r = h.enter(*env, KELVANE, "version")
        check(r.returncode == 0, "kelvane version exits with 0", r)
        check(r.stdout.startswith("kelvane Version "), "the client's version line", r)
        check(daemon.strip() != "" and daemon in r.stdout, "the daemon program's version", daemon, r)
        r = h.enter(*env, KELVANE, "version", "-verbose")
        check(r.returncode == 0 and "\t(" in r.stdout.split("\n")[0], "the build string", r)
        check(h.enter(*env, "kelvaned", "-verbose", "version").stdout in r.stdout,
              "-verbose reaches the daemon program", r)


SCENARIOS = {
    "words": scenario_words,
    "prompt": scenario_prompt,
    "families": scenario_families,
    "version": scenario_version,
}


def can_run():
    return lifecycle.can_run() and os.path.exists(os.path.join(BUILD, "cli", "kelvane", "kelvane"))


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces, kelvaned and kelvane built")


if __name__ == "__main__":
    sys.exit(main())
