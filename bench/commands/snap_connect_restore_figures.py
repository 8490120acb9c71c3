#!/usr/bin/python3
"""Figures of snap connect and snap restore through the running daemon in a simulated host (run
by hand, not a test): the storage calls (storage-sim's call counts) and host commands (the
host's cmdlog) of one `kelvane snap connect -fs ...`, one `kelvane snap restore -fs ...` and one
`kelvane snap restore -fs ... -vbbs execute`, by name, and their wall times, for N file systems
(1, 10, 50) on M storage volumes (1, or 4 spread over two systems).

Each file system is a UFS on a LUN of its own (made by hand beforehand, as for
snap_create_figures.py). What should hold: a connect makes one volume clone per volume it
reads from, whatever N ("clones per volume" line); a volume restore restores each volume once
("volume restores per volume" line), so both grow with M, not with N.

    python3 bench/commands/snap_connect_restore_figures.py [N,N,...] [M,M,...]

Environment as for tests/e2e/snap_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import collections
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import kvhost  # noqa: E402
import snap_commands_test as sct  # noqa: E402
import snap_create_figures as scf  # noqa: E402

# The storage calls the goals are about.
CLONE_CALLS = ("volume-clone-create",)
VOLUME_RESTORE_CALLS = ("snapshot-restore-volume",)


class Figures(scf.Figures):
    PREFIX = "bench-snap-connect-restore-"


def run(case, words, timeout=3600):
    """kelvane WORDS: (status, seconds, storage calls by name, host commands by name, output)."""
    before = case.calls()
    start_log = len(case.cmdlog())
    start = time.monotonic()
    res = case.enter(sct.KELVANE, *words, timeout=timeout)
    seconds = time.monotonic() - start
    after = case.calls()
    calls = collections.Counter()
    for system in case.SYSTEMS:
        for call, count in after[system].items():
            delta = count - before[system].get(call, 0)
            if delta and call != "sim-state-dump":
                calls[call if not call.startswith("sim-") else "(host) " + call] += delta
    commands = collections.Counter(
        (" ".join(e["argv"][:2]).split("/")[-1] if e.get("command") == "lockfs"
         else e.get("command", "?")) for e in case.cmdlog()[start_log:])
    return res.returncode, seconds, calls, commands, res.stdout + res.stderr


def show(title, figures, used):
    status, seconds, calls, commands, out = figures
    own = {k: v for k, v in calls.items() if not k.startswith("(host)")}
    print("\n%s: status %d, %.2f s, %d storage calls, %d host commands"
          % (title, status, seconds, sum(own.values()), sum(commands.values())))
    if status != 0:
        print("  output (its end):\n" + out[-2000:])
    print("  storage calls: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
    print("  host commands: " + ", ".join("%s %d" % kv for kv in sorted(commands.items())))
    return own


def main():
    counts = [int(x) for x in sys.argv[1].split(",")] if len(sys.argv) > 1 else scf.COUNTS
    spreads = [int(x) for x in sys.argv[2].split(",")] if len(sys.argv) > 2 else scf.SPREADS
    if not kvhost.usable():
        print("needs root and namespaces")
        return 77
    Figures.MOUNTS = scf.layout(counts, spreads)
    Figures.setUpClass()
    case = Figures()
    try:
        for m in spreads:
            for n in counts:
                mounts = ["/mnt/m%d_%d" % (m, i) for i in range(n)]
                volumes = sorted({scf.VOLUMES[i % m] for i in range(n)})
                name = "cr_m%d_n%d" % (m, n)
                res = case.enter(sct.KELVANE, "snap", "create", "-fs", *mounts, "-snapname",
                                 name, timeout=3600)
                if res.returncode != 0:
                    print("\nN=%d M=%d: snap create failed:\n%s" % (n, m, res.stdout + res.stderr))
                    continue
                system, volume = volumes[0]
                pairs = []
                for mount in mounts:
                    pairs += ["-fs", mount, mount + "_copy"]
                label = "N=%d file systems on M=%d volumes (%d used)" % (n, m, len(volumes))
                connect = show(label + ", connect",
                               run(case, ["snap", "connect"] + pairs + [
                                   "-snapname", "%s:/vol/%s:%s" % (system, volume, name)]),
                               len(volumes))
                clones = sum(connect.get(c, 0) for c in CLONE_CALLS)
                print("  clones per volume: %d clone(s) for %d volume(s)%s"
                      % (clones, len(volumes), "" if clones == len(volumes) else "  <-- goal: 1"))
                res = case.enter(sct.KELVANE, "snap", "disconnect", "-fs",
                                 *[mount + "_copy" for mount in mounts], timeout=3600)
                if res.returncode != 0:
                    print("  (disconnect of the copies answered %d)" % res.returncode)
                show(label + ", restore",
                     run(case, ["snap", "restore", "-fs"] + mounts + ["-snapname", name]),
                     len(volumes))
                vol = show(label + ", restore -vbbs execute",
                           run(case, ["snap", "restore", "-fs"] + mounts +
                               ["-snapname", name, "-vbbs", "execute", "-force", "-noprompt"]),
                           len(volumes))
                restores = sum(vol.get(c, 0) for c in VOLUME_RESTORE_CALLS)
                print("  volume restores per volume: %d for %d volume(s)%s"
                      % (restores, len(volumes),
                         "" if restores <= len(volumes) else "  <-- goal: O(M)"))
                for system, volume in volumes:
                    for snap in case.snapshots(system, volume):
                        if snap.startswith(name):
                            case.api(system, "snapshot-delete", volume=volume, snapshot=snap)
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
