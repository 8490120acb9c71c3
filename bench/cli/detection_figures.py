#!/usr/bin/python3
"""Figures of the client's file-spec detection and its threaded entity lister in a simulated
host against the running daemon (run by hand, as root; not a test).

1. The detection alone (cli_pre_dispatch of "snap list W1 .. WN" from detection_bench) of N
   untyped mount points, N = 1, 10, 50: the daemon queries of one run (one per kind, so one
   whatever N) and the mean time; the ratio N=50 : N=1 should stay near 1.
2. ListEntities of one name of each of the four kinds (a file system, its disk group and host
   volume, a LUN) against the detection of the same four names, which asks kind after kind:
   the lister's four threads wait for the slowest query, then its two detail host-volume
   queries follow one by one.

    python3 bench/cli/detection_figures.py [--counts 1,10,50] [--repeat N]

Environment as for tests/e2e/storage_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER) and DETECTION_BENCH.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import storage_commands_test as sct  # noqa: E402

BENCH = os.environ.get("DETECTION_BENCH", "")


class Figures(sct.StorageHost):
    PREFIX = "bench-detection-"
    PROGRAMS = sct.StorageHost.PROGRAMS + (BENCH,)

    def runTest(self):
        pass


def bench(case, *args):
    res = case.enter(sct.TOOLS + "/detection_bench", *args, timeout=1200)
    m = re.search(r"seconds=(\S+) queries=(\d+)", res.stdout)
    if not m:
        raise RuntimeError("detection_bench: " + res.stdout + res.stderr)
    return float(m.group(1)), int(m.group(2))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="1,10,50")
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]
    Figures.setUpClass()
    case = Figures()
    try:
        mounts = []
        for i in range(max(counts)):
            mount = "/mnt/bench%d" % i
            res = case.kv("storage", "create", "-fs", mount, "-filervol", "sys1:/vol/vol1",
                          "-lunsize", "8m", "-nolvm", "-nopersist")
            if res.returncode != 0:
                raise RuntimeError("storage create %s: %s" % (mount, res.stdout + res.stderr))
            mounts.append(mount)
        res = case.kv("storage", "create", "-fs", "/mnt/benchdg", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "20m")
        m = case.created(res, "/mnt/benchdg")
        dg, hv, lun = m.group("dg"), m.group("hv"), "sys1:" + m.group("path")

        names = ["/mnt/benchdg", dg, dg + "/" + hv, lun]
        listed, list_queries = bench(case, "list", str(options.repeat), ",".join(names))
        detected, detect_queries = bench(case, "detect", str(options.repeat), *names)
        print("four kinds, one name each, mean of %d runs" % options.repeat)
        print("  ListEntities   %8.4f s  %d queries (4 in threads, 2 detail)"
              % (listed, list_queries))
        print("  detection      %8.4f s  %d queries (kind after kind)" % (detected, detect_queries))
        print("  ratio lister : detection = %.2f" % (listed / detected))
        print("detection of N untyped mount points (snap list), mean of %d runs" % options.repeat)
        print("%6s %10s %10s" % ("N", "queries", "seconds"))
        times = []
        for n in counts:
            seconds, queries = bench(case, "detect", str(options.repeat), *mounts[:n])
            times.append(seconds)
            print("%6d %10d %10.4f" % (n, queries, seconds))
        print("ratio N=%d : N=%d = %.2f" % (counts[-1], counts[0], times[-1] / times[0]))
    finally:
        for mount in ["/mnt/benchdg"] + ["/mnt/bench%d" % i for i in range(max(counts))]:
            case.kv("storage", "delete", "-fs", mount, "-full")
        Figures.tearDownClass()


if __name__ == "__main__":
    main()
