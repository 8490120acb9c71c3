#!/usr/bin/python3
"""Figures of snap show at scale through the running daemon in a simulated host (run by hand,
not a test): `snap show -filervol` of one volume holding 10 and then 1,000 snapshots (each
with a volume's table of contents), its wall time and the storage calls by kind (storage-sim's
call counts), and the ratio of the two runs.

    python3 bench/snapshot/snap_show_figures.py [--counts 10,1000] [--runs 3] [--profile FILE]

--profile FILE records the whole machine with perf (call graphs) during the last show of the
largest count, into FILE; `perf report -i FILE --comm kelvaned` then shows where the command's
child daemon spent its time, `--comm storage-sim` the simulator's share.

Environment as for tests/e2e/snap_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
import snap_commands_test as sct  # noqa: E402


class Figures(sct.SnapShowScale):
    PREFIX = "bench-snap-show-"

    def runTest(self):
        pass


def measure(case, count, runs, profile=None):
    """The best wall time of runs shows of count snapshots, and the calls of the last (recorded
    by perf into profile when given)."""
    made = len(case.snapshots("sys1", "showv"))
    case.make_snapshots("sys1", "showv", ["many%04d" % i for i in range(made, count)])
    best, calls = None, {}
    for run in range(runs):
        before = case.calls()["sys1"]
        perf = None
        if profile and run == runs - 1:
            perf = subprocess.Popen(["perf", "record", "-a", "-g", "-q", "-o", profile],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)
        started = time.monotonic()
        res = case.enter(sct.KELVANE, "snap", "show", "-filervol", "sys1:/vol/showv",
                         timeout=3600)
        wall = time.monotonic() - started
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(timeout=120)
        after = case.calls()["sys1"]
        if res.returncode != 0:
            print("snap show ended with %d:\n%s%s" % (res.returncode, res.stdout, res.stderr))
            return None
        best = wall if best is None else min(best, wall)
        calls = {c: n - before.get(c, 0) for c, n in after.items()
                 if n != before.get(c, 0) and not c.startswith("sim-")}
    return best, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="10,1000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--profile", help="perf data file for the last show of the largest count")
    args = parser.parse_args()
    if not kvhost.usable() or not (sct.STORAGE_SIM and sct.PWSET_HELPER and sct.FS_HELPER):
        print("needs root, namespaces and the environment of snap_commands_test.py")
        return 77
    counts = [int(n) for n in args.counts.split(",")]
    Figures.setUpClass()
    try:
        case = Figures()
        case.setUp()
        results = {}
        for count in counts:
            got = measure(case, count, args.runs,
                          args.profile if count == max(counts) else None)
            if got is None:
                return 1
            results[count] = got
            wall, calls = got
            identifying = sum(calls.get(c, 0) for c in sct.IDENTIFYING_CALLS)
            print("snap show -filervol, %d snapshots: %.2f s (best of %d), %d storage calls "
                  "(%d identifying the system)" % (count, wall, args.runs, sum(calls.values()),
                                                   identifying))
            print("  by kind: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
        low, high = counts[0], counts[-1]
        if low != high:
            print("ratio %d / %d snapshots: wall %.2f x, storage calls %.2f x"
                  % (high, low, results[high][0] / results[low][0],
                     sum(results[high][1].values()) / max(1, sum(results[low][1].values()))))
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
