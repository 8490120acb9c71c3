#!/usr/bin/python3
"""Figures of snapshot create in a simulated host (run by hand, not a test): N UFS file systems
(1, 10, 50), each on a raw LUN of its own, spread over M storage volumes (1, 4, 8; from 4 on
half of them on a second system), taken as one snapshot group as snapshot create does. For
each (N, M): the helper's wall time (a new process with the daemon's start-up; the "start-up
only" line gives that fixed part), the storage calls by name from storage-sim's call counts
(the group's own calls — consistency groups, flushes, snapshots — apart from the rest: the
tables of contents and the queries), and how long the file systems stayed write-locked, from
the host's lock records.

    python3 bench/snapshot/snapshot_create_figures.py [--files 1,10,50] [--volumes 1,4,8]
                                                      [--nofilerfence]

Environment as for tests/e2e/snapshot_objects_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, SNAPSHOT_OBJECTS_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import os
import sys
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
import snapshot_objects_test as sot  # noqa: E402

GROUP_CALLS = ("strafs-sync", "cg-start", "cg-commit", "snapshot-create", "snapshot-delete",
               "lun-stats-list-info")
MAX_FILES = 50


def world(volumes):
    """Volumes v1..vM (the second half on sys2 from 4 on) and MAX_FILES LUNs dealt over them
    in turn: mount point -> (system, volume, LUN path)."""
    names = ["v%d" % (i + 1) for i in range(volumes)]
    on = {v: ("sys2" if volumes >= 4 and i >= volumes // 2 else "sys1")
          for i, v in enumerate(names)}
    files = {}
    for i in range(MAX_FILES):
        v = names[i % volumes]
        files["/mnt/f%02d" % i] = (on[v], v, "/vol/%s/lun%02d" % (v, i))
    igroup = sot.IGROUP.format(p0=sot.FC_PORTS[0], p1=sot.FC_PORTS[1])
    systems = ""
    for system, serial in (("sys1", "7100000001"), ("sys2", "7100000002")):
        vols = "".join('\n        <volume name="%s" size="4g"/>' % v
                       for v in names if on[v] == system)
        systems += textwrap.dedent("""\
              <system name="{s}" address="{a}" user="root" password="{s} secret" serial="{n}">
                <volume name="vol0" size="1g"/>{vols}{ig}
              </system>
            """).format(s=system, a=sot.SYSTEMS[system][0], n=serial, vols=vols, ig=igroup)
    return files, "<storage-sim>\n" + systems + "</storage-sim>\n"


def make_case(volumes):
    files, config = world(volumes)

    class Figures(sot.SnapshotObjectsHost):
        PREFIX = "bench-snapshot-create-"
        SIM_CONFIG = config
        SYSTEMS = {s: sot.SYSTEMS[s] for s in ("sys1", "sys2")}
        FILE_SYSTEMS = files

        def runTest(self):
            pass

    return Figures


def figures(case, count, nofence, short):
    mounts = sorted(case.FILE_SYSTEMS)[:count]
    before, log_at = case.calls(), len(case.lock_log())
    opts = (("nofilerfence", "1"),) if nofence else ()
    started = time.monotonic()
    create = case.create(mounts, short, opts=opts)
    wall = time.monotonic() - started
    after = case.calls()
    if create.status != 0:
        print("  create failed: %r" % create)
        return
    counts = {}
    for system in after:
        for name, n in after[system].items():
            d = n - before[system].get(name, 0)
            if d:
                counts[name] = counts.get(name, 0) + d
    records = case.lock_log()[log_at:]
    locked = {}
    for r in records:
        if r["op"] == "write":
            locked[r["mount"]] = [r["epoch"], None]
        elif r["op"] == "unlock" and r["mount"] in locked:
            locked[r["mount"]][1] = r["epoch"]
    spans = [u - w for w, u in locked.values() if u is not None]
    group = ", ".join("%s %d" % (c, counts.pop(c)) for c in GROUP_CALLS if c in counts)
    # The simulator's own calls come from the host's disk commands and from this script.
    sim = ", ".join("%s %d" % (c, counts.pop(c)) for c in sorted(counts) if c.startswith("sim-"))
    rest = ", ".join("%s %d" % (c, n) for c, n in sorted(counts.items()))
    print("  wall %.2f s; locked %d file systems, longest %.3f s, mean %.3f s" %
          (wall, len(spans), max(spans) if spans else 0.0,
           sum(spans) / len(spans) if spans else 0.0))
    print("  group calls: %s" % (group or "none"))
    print("  other calls: %s" % (rest or "none"))
    print("  simulator calls (host and script): %s" % (sim or "none"))
    case.remove_all(mounts, short)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", default="1,10,50")
    parser.add_argument("--volumes", default="1,4,8")
    parser.add_argument("--nofilerfence", action="store_true")
    args = parser.parse_args()
    if not kvhost.usable() or not (sot.HELPER and sot.STORAGE_SIM and sot.FS_HELPER):
        print("needs root, namespaces and the environment of snapshot_objects_test.py")
        return 77
    for volumes in (int(v) for v in args.volumes.split(",")):
        cls = make_case(volumes)
        cls.setUpClass()
        try:
            case = cls()
            case.setUp()
            started = time.monotonic()
            res = case.enter(sot.TOOLS + "/snapshot_objects_helper", "sys1@2", "init")
            print("M=%d volumes: start-up only %.2f s (exit %d)" %
                  (volumes, time.monotonic() - started, res.returncode))
            for count in (int(n) for n in args.files.split(",")):
                if count < volumes:
                    continue
                print(" N=%d file systems on M=%d volumes%s:" %
                      (count, volumes, " (nofilerfence)" if args.nofilerfence else ""))
                figures(case, count, args.nofilerfence, "bench%d_%d" % (count, volumes))
        finally:
            cls.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
