#!/usr/bin/python3
"""Figures of the discovery of newly mapped LUNs in a simulated host (run by hand, not a test):
1 and 20 LUNs made and mapped on a storage-sim system behind the host's back, then discovered
by the engine (discoverNewLuns, with and without the preparation of the LUNs) in one run of the
engine helper. Per run: the helper's wall time (a new process with the daemon's start-up, whose
fixed part the "start-up only" line gives), the host commands it ran, from the host's cmdlog
(the bus rescan, "devfsadm", must run once whatever the count), and the storage calls it made,
from storage-sim's call counts.

    python3 bench/filespec/discovery_figures.py [--counts 1,20] [--repeat N]

Environment as for tests/e2e/filespec_engine_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILESPEC_ENGINE_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import collections
import os
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import filespec_engine_test as fet  # noqa: E402

STORAGE_CREATE = 9
PORTS = fet.FC_PORTS

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="4g"/>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
      </system>
    </storage-sim>
    """).format(p0=PORTS[0], p1=PORTS[1])


class Figures(fet.EngineCase):
    PREFIX = "bench-discovery-"
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = fet.fc_profile()

    def runTest(self):
        pass


def call_counts(case):
    counts = {}
    state = case.state("fs1")
    section = state.find("call-counts")
    for row in section if section is not None else []:
        name, count = row.findtext("name"), row.findtext("count")
        if name and count:
            counts[name] = int(count)
    return counts


def run_helper(case, *args):
    """Wall seconds, the engine steps, the host commands and the storage calls of one run."""
    mark = len(case.cmdlog())
    before = call_counts(case)
    start = time.monotonic()
    res = case.enter(fet.TOOLS + "/filespec_engine_helper", "fs1@%d" % STORAGE_CREATE, *args,
                     timeout=600)
    seconds = time.monotonic() - start
    if res.returncode != 0:
        raise RuntimeError("helper failed: %s%s" % (res.stdout, res.stderr))
    steps = fet.parse(res.stdout)
    commands = collections.Counter(r["command"] for r in case.cmdlog()[mark:])
    after = call_counts(case)
    calls = {k: after[k] - before.get(k, 0) for k in after if after[k] != before.get(k, 0)}
    calls.pop("sim-state-dump", None)
    return seconds, steps, commands, calls


def make_luns(case, count, tag):
    paths = ["/vol/vol1/%s%02d" % (tag, i) for i in range(count)]
    for path in paths:
        case.api("fs1", "lun-create-by-size", path=path, size=str(16 << 20))
        case.api("fs1", "lun-map", path=path, initiator_group="host_fcp")
    return paths


def remove_luns(case, paths):
    for path in paths:
        case.api("fs1", "lun-unmap", path=path, initiator_group="host_fcp")
        case.api("fs1", "lun-destroy", path=path)
    case.must(case.SIMHOST, "enter", case.sim, "--", "devfsadm", "-C")


def describe(counter):
    return ", ".join("%s %d" % (k, v) for k, v in sorted(counter.items())) or "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--counts", default="1,20")
    parser.add_argument("--repeat", type=int, default=1)
    opts = parser.parse_args()
    counts = [int(c) for c in opts.counts.split(",") if c]

    missing = [name for name in ("SIMHOST", "KV_BUILD_DIR", "STORAGE_SIM", "PWSET_HELPER",
                                 "FILESPEC_ENGINE_HELPER", "FILE_SYSTEMS_HELPER")
               if not os.environ.get(name)]
    if missing:
        sys.exit("set " + ", ".join(missing))
    if os.geteuid() != 0:
        sys.exit("needs root (namespaces)")

    Figures.setUpClass()
    case = Figures()
    try:
        # The fixed part: a run with a record step only (no engine step).
        base = min(run_helper(case, "opt", "verbose", "0")[0] for _ in range(3))
        print("start-up only: %.3f s" % base)
        for count in counts:
            for prepare in ("0", "1"):
                for rep in range(opts.repeat):
                    paths = make_luns(case, count, "b%s%d_" % (prepare, rep))
                    seconds, steps, commands, calls = run_helper(
                        case, "discover", ",".join(paths), prepare)
                    status = steps[-1].status if steps else None
                    nodes = [n for n in case.lun_nodes() if n.endswith("s2")]
                    print("%2d LUN(s), prepare %s: status %s, %.3f s (%.3f s beyond start-up), "
                          "%d whole-disk node(s)" % (count, prepare, status, seconds,
                                                     seconds - base, len(nodes)))
                    print("    host commands: %s" % describe(commands))
                    print("    rescans (devfsadm): %d" % commands.get("devfsadm", 0))
                    print("    storage calls: %s" % describe(calls))
                    if steps and steps[-1].reports:
                        print("    reports: %s" % [r[2] for r in steps[-1].reports])
                    remove_luns(case, paths)
    finally:
        Figures.tearDownClass()


if __name__ == "__main__":
    main()
