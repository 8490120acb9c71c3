#!/usr/bin/python3
"""Figures of file-system lists in a simulated host (run by hand, not a test): 20 UFS file
systems, each on a raw LUN of its own, deactivated and activated as one list in one operation:
the helper's wall time (a new process with the daemon's start-up, whose fixed part the "start-up
only" line gives), the host commands each step ran, from the host's cmdlog, and how much of the
time was spent inside those commands, from the start and output stamps of the trace.

    python3 tests/e2e/file_systems_figures.py [--count N]

Environment as for file_systems_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER,
FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import collections
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import file_systems_test as fst  # noqa: E402
import kvhost  # noqa: E402


class Figures(fst.FileSystems):
    def runTest(self):
        pass


EXECUTION = re.compile(r"ASSISTANT EXECUTION \(at ([0-9.]+)\): (Output)?")


def trace_size(case):
    try:
        return os.path.getsize(case.trace_file)
    except OSError:
        return 0


def seconds_in_commands(case, mark):
    """The time between each command's start stamp and its output stamp in the trace written
    after mark (from the start when the trace was rotated meanwhile)."""
    try:
        with open(case.trace_file, "rb") as f:
            if os.fstat(f.fileno()).st_size >= mark:
                f.seek(mark)
            text = f.read().decode(errors="replace")
    except OSError:
        return 0.0
    total, started = 0.0, None
    for m in EXECUTION.finditer(text):
        at = float(m.group(1))
        if m.group(2) is None:
            started = at
        elif started is not None:
            total += at - started
            started = None
    return total


def timed_helper(case, *args):
    mark, trace_mark = len(case.cmdlog()), trace_size(case)
    start = time.monotonic()
    case.helper(*args)
    seconds = time.monotonic() - start
    commands = collections.Counter(r["command"] for r in case.cmdlog()[mark:])
    return seconds, commands, seconds_in_commands(case, trace_mark)


def show(label, seconds, commands, inside):
    listed = ", ".join("%s %d" % kv for kv in sorted(commands.items()))
    print("  %-34s %8.2f s (%.2f s inside them)   host commands %3d (%s)"
          % (label, seconds, inside, sum(commands.values()), listed or "none"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=20)
    opts = parser.parse_args()
    if not kvhost.usable() or not fst.HELPER:
        sys.exit("needs root, namespaces and the environment of file_systems_test.py")
    Figures.setUpClass()
    try:
        case = Figures()
        case.trace_file = os.path.join(case.sim, "root", "var", "log", "kelvane.trace")
        luns = ["/vol/vol1/fig%d" % i for i in range(opts.count)]
        for lun in luns:
            case.api("lun-create-by-size", path=lun, size=str(16 << 20))
            case.api("lun-map", path=lun, initiator_group="host_fcp")
        case.must_enter("devfsadm", "-Cv")
        mounts = ["/mnt/fig%d" % i for i in range(opts.count)]
        steps = ["prepare", ",".join(luns)]
        for lun, mnt in zip(luns, mounts):
            steps += ["rawfs", lun, mnt]
        case.helper(*steps)
        specs = ",".join(mounts)
        print("%d raw-LUN UFS file systems as one list:" % opts.count)
        show("start-up only (hostfile /none)", *timed_helper(case, "hostfile", "/none"))
        show("deactivate, then activate", *timed_helper(case, "off", specs, "on", specs))
    finally:
        Figures.tearDownClass()


if __name__ == "__main__":
    main()
