#!/usr/bin/python3
"""Figures of snap create through the running daemon in a simulated host (run by hand, not a
test): the storage calls (storage-sim's call counts) and host commands (the host's cmdlog) of
one `kelvane snap create -fs ...`, by name, and its wall time, for N file systems (1, 10, 50)
on M storage volumes (1, or 4 spread over two systems), and the identical read-only queries
(host commands and storage calls) each asked again with nothing changed between
(repeated_queries.py).

Each file system is a UFS on a LUN of its own (made by hand beforehand). What should hold: the
storage calls grow with M, not with N, bar the calls the command makes per LUN; the lines
"per LUN" name the calls whose count grew with N at a fixed M.

    python3 bench/commands/snap_create_figures.py [N,N,...] [M,M,...]

Environment as for tests/e2e/snap_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import collections
import os
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import kvhost  # noqa: E402
import sanhost  # noqa: E402
import snap_commands_test as sct  # noqa: E402

sys.path.insert(0, HERE)
import repeated_queries  # noqa: E402

COUNTS = [1, 10, 50]
SPREADS = [1, 4]
# The volumes of a spread of M: the first M of these.
VOLUMES = [("sys1", "va1"), ("sys2", "vb1"), ("sys1", "va2"), ("sys2", "vb2")]

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        {prbac}
        <volume name="va1" size="4g"/><volume name="va2" size="2g"/>
        {igroup}
      </system>
      <system name="sys2" address="127.0.0.3" user="root" password="sys2 secret">
        {prbac}
        <volume name="vb1" size="2g"/><volume name="vb2" size="2g"/>
        {igroup}
      </system>
    </storage-sim>
    """).format(prbac=sct.PRBAC, igroup=sct.IGROUP)


def layout(counts, spreads):
    """mount -> (system, volume, LUN) for every (N, M) asked: file systems 0..N-1 of spread M
    lie on its volumes in turn."""
    mounts = {}
    for m in spreads:
        for i in range(max(counts)):
            system, volume = VOLUMES[i % m]
            mounts["/mnt/m%d_%d" % (m, i)] = (system, volume, "/vol/%s/m%d_%d" % (volume, m, i))
    return mounts


class Figures(sct.SnapHost):
    PREFIX = "bench-snap-create-"
    PROGRAMS = (sct.STORAGE_SIM, sct.PWSET_HELPER, sct.FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {k: v for k, v in sct.SYSTEMS.items() if k in ("sys1", "sys2")}
    PROFILE = sct.profile()
    MOUNTS = {}

    @classmethod
    def _bring_up(cls):
        # The host of the snap command scenarios is not wanted: only its storage side.
        sanhost.SanHostCase._bring_up.__func__(cls)
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        per_system = collections.defaultdict(list)
        for mount, (system, _, lun) in cls.MOUNTS.items():
            cls.api(system, "lun-create-by-size", path=lun,
                                      size=str(8 << 20), ostype="solaris")
            cls.api(system, "lun-map", path=lun,
                                      initiator_group="host_fcp")
            per_system[system].append((mount, lun))
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        # Many file systems take longer than one helper run of the scenarios may.
        for system, pairs in per_system.items():
            args = ["prepare", ",".join(lun for _, lun in pairs)]
            for mount, lun in pairs:
                args += ["rawfs", lun, mount]
            res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", sct.TOOLS +
                             "/file_systems_helper", system, *args, timeout=7200)
            if res.returncode != 0:
                raise RuntimeError("file_systems_helper: %s%s" % (res.stdout, res.stderr))
        conf = os.path.join(cls.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(conf, "a") as f:
            f.write("".join(line + "\n" for line in sct.BASE_CONF))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", sct.KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True

    def runTest(self):
        pass


def measure(case, mounts, name):
    """snap create of the mounts: (status, seconds, storage calls by name, host commands by
    name, the queries and changes in order)."""
    marks = repeated_queries.Marks(case)
    before = case.calls()
    start_log = len(case.cmdlog())
    start = time.monotonic()
    res = case.enter(sct.KELVANE, "snap", "create", "-fs", *mounts, "-snapname", name,
                     timeout=1800)
    seconds = time.monotonic() - start
    after = case.calls()
    calls = collections.Counter()
    for system in case.SYSTEMS:
        for call, count in after[system].items():
            delta = count - before[system].get(call, 0)
            # The state dumps around the command are the bench's own; the other
            # simulator-only calls are the host's disk stand-ins, shown apart.
            if delta and call != "sim-state-dump":
                calls[call if not call.startswith("sim-") else "(host) " + call] += delta
    commands = collections.Counter(
        (" ".join(e["argv"][:2]).split("/")[-1] if e.get("command") == "lockfs"
         else e.get("command", "?")) for e in case.cmdlog()[start_log:])
    if res.returncode != 0:
        print("  snap create of %d ended with %d:\n%s%s" % (len(mounts), res.returncode,
                                                          res.stdout[-2000:], res.stderr))
    return res.returncode, seconds, calls, commands, marks.since()


def product(calls):
    return {k: v for k, v in calls.items() if not k.startswith("(host)")}


def main():
    counts = [int(x) for x in sys.argv[1].split(",")] if len(sys.argv) > 1 else COUNTS
    spreads = [int(x) for x in sys.argv[2].split(",")] if len(sys.argv) > 2 else SPREADS
    if not kvhost.usable():
        print("needs root and namespaces")
        return 77
    Figures.MOUNTS = layout(counts, spreads)
    Figures.setUpClass()
    case = Figures()
    results = {}
    try:
        for m in spreads:
            for n in counts:
                mounts = ["/mnt/m%d_%d" % (m, i) for i in range(n)]
                name = "bench_m%d_n%d" % (m, n)
                figures = measure(case, mounts, name)
                results[(m, n)] = figures
                status, seconds, calls, commands, entries = figures
                own = product(calls)
                used = len({VOLUMES[i % m] for i in range(n)})
                print("\nN=%d file systems on M=%d volumes (%d used): status %d, %.2f s, "
                      "%d storage calls, %d host commands"
                      % (n, m, used, status, seconds, sum(own.values()), sum(commands.values())))
                print("  storage calls: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
                print("  host commands: " + ", ".join("%s %d" % kv
                                                      for kv in sorted(commands.items())))
                repeated_queries.print_repeats(entries)
                for system, volume in sorted({VOLUMES[i % m] for i in range(n)}):
                    if name in case.snapshots(system, volume):
                        case.api(system, "snapshot-delete", volume=volume, snapshot=name)
        # The calls that grow with N at a fixed M (both creates on all M volumes): the per-LUN
        # calls.
        for m in spreads:
            full = [n for n in counts if n >= m]
            if len(full) < 2:
                print("\nM=%d: fewer than two counts use all %d volumes; no per-LUN line" % (m, m))
                continue
            low, high = min(full), max(full)
            a, b = product(results[(m, low)][2]), product(results[(m, high)][2])
            grown = sorted(c for c in set(a) | set(b) if b.get(c, 0) > a.get(c, 0))
            print("\nM=%d, N %d -> %d: per LUN: %s" % (
                m, low, high, ", ".join("%s %d -> %d" % (c, a.get(c, 0), b.get(c, 0))
                                        for c in grown) or "none"))
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
