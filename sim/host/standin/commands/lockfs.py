"""lockfs: locks of mounted UFS file systems, recorded by the host.

Forms: lockfs [-a] [-w|-u|-f] [-c COMMENT] PATH..., and lockfs [PATH...] to show the locks
("Filesystem Locktype Comment"). PATH is any path of a mounted UFS file system. -w write-locks
it, -u unlocks it (an unlocked file system stays unlocked, silently, with exit status 0), -f
flushes it. The current locks are in STATE/disks.json ("locks"); every change is appended to
STATE/lockfs.log (JSON lines: time, epoch, op, mount, device, before, comment, pid), so a test
can tell whether a snapshot was taken while the file system was write-locked. Writers are not
held back by a lock."""

import getopt
import os
import sys
import time

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

OPS = {"-w": "write", "-u": "unlock", "-f": "flush"}
USAGE = "Usage: lockfs [-adefhnuw] [-c string] [mount-point ...]\n"


def mount_of(rows, path):
    best = None
    for r in rows:
        mp = r[1]
        if path == mp or path.startswith(mp.rstrip("/") + "/"):
            if best is None or len(mp) > len(best[1]):
                best = r
    return best


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "adefhnuwvc:")
    except getopt.GetoptError:
        return ctx.usage(USAGE, 1)
    op, comment, every = None, "", False
    for o, v in opts:
        if o in OPS:
            if op is not None and op != OPS[o]:
                return ctx.usage(USAGE, 1)
            op = OPS[o]
        elif o == "-c":
            comment = v
        elif o == "-a":
            every = True
        elif o == "-v":
            pass
        else:
            return ctx.not_simulated("option " + o)
    h = disks.Host.of(ctx)
    status = 0
    with disks.State(h) as st:
        rows = disks.read_mnttab(h)
        locks = st.data["locks"]
        if op is not None and not args and not every:
            ctx.err(USAGE)
            return 1
        if every or not args:
            targets = [r[1] for r in rows if r[2] == "ufs"]
        else:
            targets = args
        if op is None:
            ctx.out("%-20s %-10s %s\n" % ("Filesystem", "Locktype", "Comment"))
        for path in targets:
            clean = os.path.normpath(os.path.join(os.getcwd(), path)) if not path.startswith("/") \
                else os.path.normpath(path)
            try:
                exists = os.path.exists(h.path(clean))
            except disks.DiskError:
                exists = False
            row = mount_of(rows, clean) if exists else None
            if not exists:
                ctx.err("lockfs: %s: No such file or directory\n" % path)
                status = 1
                continue
            if row is None or row[2] != "ufs":
                ctx.err("lockfs: %s: Inappropriate ioctl for device\n" % path)
                status = 1
                continue
            mp = row[1]
            held = locks.get(mp)
            if op is None:
                ctx.out("%-20s %-10s %s\n" % (mp, held["lock"] if held else "unlock",
                                               held.get("comment", "") if held else ""))
                continue
            before = held["lock"] if held else "unlock"
            if op == "write":
                locks[mp] = {"lock": "write", "comment": comment, "device": row[0],
                             "since": time.strftime("%Y-%m-%dT%H:%M:%S"), "pid": os.getpid()}
            elif op == "unlock":
                locks.pop(mp, None)
            # A flush has nothing to write out: the files are on the LUN's contents already.
            disks.journal(h, {"op": op, "mount": mp, "device": row[0], "before": before,
                              "comment": comment})
    return status
