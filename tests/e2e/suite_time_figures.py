#!/usr/bin/python3
"""Figures of a test run's time from ctest's output: the summed time of every entry, the
longest entries, and how long the run would take on N cores.

    suite_time_figures.py CTEST_LOG [--cores 8] [--top 15] [--scale FACTOR]
                          [--share NAME=FACTOR ...]

CTEST_LOG is what ctest printed ("  Test #12: name .......   Passed   3.21 sec" lines; a
Testing/Temporary/LastTest.log works too). The estimate lays the entries longest first on the
cores, each on the core free first, as ctest -j does with the costs of an earlier run: one
entry a core, so an entry longer than the sum divided by N bounds the run on its own. With
--scale every time is multiplied by FACTOR (a run measured on a busier machine); --share
NAME=FACTOR multiplies the times of the entries whose name starts with NAME (a part measured
after a change, applied to the rest of its kind).
"""

import argparse
import heapq
import re
import sys

LINE = re.compile(r"Test\s+#\d+:\s+(\S+)\s+\.*\s*(?:\*+)?\s*(?:Passed|Failed|\S.*?)\s+"
                  r"([0-9.]+)\s+sec")


def entries(text):
    """{name: seconds} from ctest's console output, or from LastTest.log."""
    out = {}
    for m in LINE.finditer(text):
        out[m.group(1)] = float(m.group(2))
    if out:
        return out
    name = None
    for line in text.splitlines():
        m = re.match(r"^\d+/\d+ Test: (\S+)$", line)
        if m:
            name = m.group(1)
        m = re.match(r"^Test time =\s+([0-9.]+) sec$", line)
        if m and name:
            out[name] = float(m.group(1))
            name = None
    return out


def on_cores(times, cores):
    """The wall time of the entries laid longest first, each on the core free first."""
    free = [0.0] * cores
    for t in sorted(times, reverse=True):
        heapq.heappush(free, heapq.heappop(free) + t)
    return max(free)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("log")
    p.add_argument("--cores", type=int, default=8)
    p.add_argument("--top", type=int, default=15)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--share", action="append", default=[])
    args = p.parse_args(argv)
    with open(args.log, errors="replace") as f:
        times = entries(f.read())
    if not times:
        print("no test entries in %s" % args.log)
        return 1
    shares = []
    for item in args.share:
        name, _, factor = item.partition("=")
        shares.append((name, float(factor)))
    for name in times:
        times[name] *= args.scale
        for prefix, factor in shares:
            if name.startswith(prefix):
                times[name] *= factor
    total = sum(times.values())
    print("entries: %d, summed: %.0f s (%.1f min)" % (len(times), total, total / 60))
    for name, t in sorted(times.items(), key=lambda x: -x[1])[:args.top]:
        print("  %8.1f s  %s" % (t, name))
    wall = on_cores(times.values(), args.cores)
    print("on %d cores, longest first: %.0f s (%.1f min); the sum alone bounds it at %.0f s"
          % (args.cores, wall, wall / 60, total / args.cores))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
