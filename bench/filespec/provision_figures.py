#!/usr/bin/python3
"""Figures of LUN provisioning in a simulated host (run by hand, not a test): 1 and 20 new LUNs
created, mapped through the host's igroup and discovered by the engine
(createMapAndDiscoverLuns) in one run of the provisioning helper, then removed (removeLuns) in
another. Per phase: the helper's wall time (a new process with the daemon's start-up, whose
fixed part the "start-up only" line gives), the storage calls it made (storage-sim's call
counts) and the host commands it ran (the host's cmdlog), in all and per LUN. The host's bus
rescan ("devfsadm") must run once per call whatever the count.

    python3 bench/filespec/provision_figures.py [--counts 1,20] [--repeat N]

Environment as for tests/e2e/filespec_provision_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILESPEC_PROVISION_HELPER). Needs root and namespaces.
"""

import argparse
import collections
import json
import os
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import filespec_provision_test as fpt  # noqa: E402

STORAGE_CREATE, STORAGE_DELETE = 9, 10

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="8g"/>
      </system>
    </storage-sim>
    """)


class Figures(fpt.Provision):
    PREFIX = "bench-provision-"
    SIM_CONFIG = SIM_CONFIG

    def runTest(self):
        pass


def call_counts(case):
    counts = {}
    section = case.state().find("call-counts")
    for row in section if section is not None else []:
        name, count = row.findtext("name"), row.findtext("count")
        if name and count:
            counts[name] = int(count)
    return counts


def cmdlog(case):
    with open(os.path.join(case.sim, "state", "cmdlog")) as f:
        return [json.loads(line) for line in f]


def run_helper(case, cmdtype, *args):
    """Wall seconds, the engine steps, the host commands and the storage calls of one run."""
    mark = len(cmdlog(case))
    before = call_counts(case)
    start = time.monotonic()
    res = case.enter(fpt.TOOLS + "/filespec_provision_helper", "fs1@%d" % cmdtype, *args,
                     timeout=900)
    seconds = time.monotonic() - start
    if res.returncode != 0:
        raise RuntimeError("helper failed: %s%s" % (res.stdout, res.stderr))
    steps = fpt.parse(res.stdout)
    commands = collections.Counter(r["command"] for r in cmdlog(case)[mark:])
    after = call_counts(case)
    calls = collections.Counter(
        {k: after[k] - before.get(k, 0) for k in after if after[k] != before.get(k, 0)})
    calls.pop("sim-state-dump", None)
    # The host's SCSI emulation asks the simulator what the fabric shows: not the product's
    # storage calls, counted apart.
    fabric = collections.Counter({k: v for k, v in calls.items() if k.startswith("sim-")})
    for k in fabric:
        del calls[k]
    return seconds, steps, commands, calls, fabric


def describe(counter, per=1):
    if not counter:
        return "none"
    if per == 1:
        return ", ".join("%s %d" % (k, v) for k, v in sorted(counter.items()))
    return ", ".join("%s %.2f" % (k, v / per) for k, v in sorted(counter.items()))


def report(label, count, seconds, base, steps, commands, calls, fabric):
    status = steps[-1].status if steps else None
    print("%s %2d LUN(s): status %s, %.3f s (%.3f s beyond start-up)" %
          (label, count, status, seconds, seconds - base))
    print("    storage calls: %d in all, %.2f per LUN" % (sum(calls.values()),
                                                         sum(calls.values()) / count))
    print("      %s" % describe(calls))
    print("      per LUN: %s" % describe(calls, count))
    print("    fabric look-ups of the simulated host: %s" % describe(fabric))
    print("    host commands: %d in all, %.2f per LUN" % (sum(commands.values()),
                                                         sum(commands.values()) / count))
    print("      %s" % describe(commands))
    print("      rescans (devfsadm): %d" % commands.get("devfsadm", 0))
    if steps and steps[-1].reports:
        print("    reports: %s" % [r[2] for r in steps[-1].reports])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--counts", default="1,20")
    parser.add_argument("--repeat", type=int, default=1)
    opts = parser.parse_args()
    counts = [int(c) for c in opts.counts.split(",") if c]

    missing = [name for name in ("SIMHOST", "KV_BUILD_DIR", "STORAGE_SIM", "PWSET_HELPER",
                                 "FILESPEC_PROVISION_HELPER") if not os.environ.get(name)]
    if missing:
        sys.exit("set " + ", ".join(missing))
    if os.geteuid() != 0:
        sys.exit("needs root (namespaces)")

    Figures.setUpClass()
    case = Figures()
    case.root = os.path.join(case.sim, "root")
    try:
        # The fixed part: a run with a set-up step only (no engine step).
        base = min(run_helper(case, STORAGE_CREATE, "shared", "0")[0] for _ in range(3))
        print("start-up only: %.3f s" % base)
        for count in counts:
            for rep in range(opts.repeat):
                paths = ["/vol/vol1/p%d_%02d" % (rep, i) for i in range(count)]
                made = run_helper(case, STORAGE_CREATE, "create", ",".join(paths),
                                  str(16 << 20))
                report("create, map, discover", count, made[0], base, *made[1:])
                gone = run_helper(case, STORAGE_DELETE, "remove", ",".join(paths), "-")
                report("remove", count, gone[0], base, *gone[1:])
    finally:
        Figures.tearDownClass()


if __name__ == "__main__":
    main()
