#!/usr/bin/python3
"""Figures of file-system lists in a simulated host (run by hand, not a test): 20 UFS file
systems, each on a raw LUN of its own, deactivated and activated as one list in one operation:
the helper's wall time (a new process with the daemon's start-up, whose fixed part the "start-up
only" line gives) and the host commands each step ran, from the host's cmdlog.

    python3 tests/e2e/file_systems_figures.py [--count N]

Environment as for file_systems_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER,
FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import collections
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import file_systems_test as fst  # noqa: E402
import kvhost  # noqa: E402


class Figures(fst.FileSystems):
    def runTest(self):
        pass


def timed_helper(case, *args):
    mark = len(case.cmdlog())
    start = time.monotonic()
    case.helper(*args)
    seconds = time.monotonic() - start
    commands = collections.Counter(r["command"] for r in case.cmdlog()[mark:])
    return seconds, commands


def show(label, seconds, commands):
    listed = ", ".join("%s %d" % kv for kv in sorted(commands.items()))
    print("  %-34s %8.2f s   host commands %3d (%s)"
          % (label, seconds, sum(commands.values()), listed or "none"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=20)
    opts = parser.parse_args()
    if not kvhost.usable() or not fst.HELPER:
        sys.exit("needs root, namespaces and the environment of file_systems_test.py")
    Figures.setUpClass()
    try:
        case = Figures()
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
