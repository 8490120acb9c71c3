#!/usr/bin/python3
"""Figures of listings at scale and of one provisioning round through the running daemon in a
simulated host (run by hand, not a test), with host commands (the host's cmdlog) and storage
calls (storage-sim's call counts) counted by name.

- `storage show -all` with N connected LUNs (20 and 220 by default), the LUNs made by one
  `storage create -lun` each: its wall time, host commands by name, the label listings
  ("prtvtoc") per LUN, and the ratio of the larger run to the smaller against the ratio of the
  LUN counts (linear: the two are alike);
- the discovery of those LUNs (the `storage create -lun` that made them), likewise;
- one provisioning round on a UFS of its own: storage create, storage show, snap create, snap
  connect, snap disconnect, snap restore, snap delete, storage delete -full; per step and in
  all.

Each measurement also gives what the simulated host spent: its SCSI requests and its
stand-ins' processor time by command (the cmdlog's "cpu"), and each command's identical
read-only queries (host commands and storage calls) asked again with nothing changed between
(repeated_queries.py).

Everything made is deleted again at the end.

    python3 bench/commands/listing_scale_figures.py [--counts 20,220] [--no-round]

Environment as for tests/e2e/storage_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE). Needs root and namespaces.
"""

import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import storage_commands_test as sct  # noqa: E402
import storage_create_figures as scf  # noqa: E402


class Figures(sct.StorageHost):
    PREFIX = "bench-listing-scale-"

    def runTest(self):
        pass


def scsi_requests(case):
    path = os.path.join(case.sim, "state", "scsilog")
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def measure(case, *words):
    """scf.measure, and what the simulated host spent: its SCSI requests (one emulation
    process each) and the processor time of its stand-in commands by name."""
    mark, requests = len(scf.cmdlog(case)), scsi_requests(case)
    figures = scf.measure(case, *words)
    cpu = collections.Counter()
    for entry in scf.cmdlog(case)[mark:]:
        cpu[entry.get("command", "?")] += entry.get("cpu", 0)
    return figures + (scsi_requests(case) - requests, cpu)


def show(title, figures):
    scf.show(title, figures[:5])
    requests, cpu = figures[5], figures[6]
    print("  simulated host: %d SCSI requests; stand-ins' processor time %.2f s (%s)"
          % (requests, sum(cpu.values()),
             ", ".join("%s %.2f" % kv for kv in sorted(cpu.items(), key=lambda kv: -kv[1])[:6])))


def product_calls(calls):
    return sum(n for name, n in calls.items() if not name.startswith("(host)"))


def ratio_line(what, small, large, count_small, count_large):
    print("  %s: %.2f s at %d LUNs, %.2f s at %d: %.1f x for %.1f x the LUNs"
          % (what, small[1], count_small, large[1], count_large,
             large[1] / small[1] if small[1] else float("nan"), count_large / count_small))


def scale(case, counts):
    made = []
    shows, creates = {}, {}
    try:
        for index, count in enumerate(counts):
            luns = ["sys1:/vol/vol1/ls%d_%d" % (index, i) for i in range(count)]
            creates[count] = measure(case, "storage", "create", "-lun", *luns, "-lunsize", "4m")
            made.append(luns)
            show("storage create -lun of %d LUN(s) (discovery)" % count, creates[count])
            shows[count] = measure(case, "storage", "show", "-all")
            show("storage show -all with %d connected LUN(s)" % count, shows[count])
            print("  prtvtoc per connected LUN: %.2f"
                  % (shows[count][3].get("prtvtoc", 0) / count))
            # The LUNs of the next, larger run are made beside none of these.
            case.enter(sct.KELVANE, "storage", "delete", "-lun", *luns, timeout=3600)
            made.pop()
        if len(counts) >= 2:
            small, large = counts[0], counts[-1]
            print("\nratios")
            ratio_line("storage show -all", shows[small], shows[large], small, large)
            ratio_line("discovery (storage create -lun)", creates[small], creates[large], small,
                       large)
    finally:
        for luns in made:
            case.enter(sct.KELVANE, "storage", "delete", "-lun", *luns, timeout=3600)


ROUND = [
    ("storage create", ["storage", "create", "-fs", "/mnt/round", "-filervol", "sys1:/vol/vol1",
                        "-dgsize", "40m"]),
    ("storage show", ["storage", "show", "-fs", "/mnt/round"]),
    ("snap create", ["snap", "create", "-fs", "/mnt/round", "-snapname", "round1"]),
    ("snap connect", ["snap", "connect", "-fs", "/mnt/round", "/mnt/round_copy", "-snapname",
                      "sys1:/vol/vol1:round1", "-autorename"]),
    ("snap disconnect", ["snap", "disconnect", "-fs", "/mnt/round_copy"]),
    ("snap restore", ["snap", "restore", "-fs", "/mnt/round", "-snapname",
                      "sys1:/vol/vol1:round1"]),
    ("snap delete", ["snap", "delete", "sys1:/vol/vol1:round1"]),
    ("storage delete", ["storage", "delete", "-fs", "/mnt/round", "-full"]),
]


def provisioning_round(case):
    seconds, calls, commands = 0.0, collections.Counter(), collections.Counter()
    repeated = by_rule = 0
    for title, words in ROUND:
        figures = scf.measure(case, *words)
        scf.show(title, figures)
        seconds += figures[1]
        calls.update(figures[2])
        commands.update(figures[3])
        repeated += sum(scf.repeated_queries.repeats(figures[4]).values())
        by_rule += sum(scf.repeated_queries.asked_by_rule(figures[4]).values())
    print("\nprovisioning round: %.2f s, %d storage calls, %d host commands, %d identical "
          "read-only queries repeated with nothing changed between (%d more asked by rule)"
          % (seconds, product_calls(calls), sum(commands.values()), repeated, by_rule))
    print("  storage calls: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
    print("  host commands: " + ", ".join("%s %d" % kv for kv in sorted(commands.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--counts", default="20,220")
    parser.add_argument("--no-round", action="store_true")
    opts = parser.parse_args()
    counts = sorted(int(c) for c in opts.counts.split(",") if c)
    if not sct.kvhost.usable():
        print("needs root and namespaces")
        return 77
    case = Figures()
    Figures.setUpClass()
    try:
        if counts:
            scale(case, counts)
        if not opts.no_round:
            provisioning_round(case)
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
