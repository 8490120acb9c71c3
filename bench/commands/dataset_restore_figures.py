#!/usr/bin/python3
"""Figures of a dataset restore in place through kelvane and the running daemon in a simulated
host (run by hand, not a test): `kelvane dataset restore -dn ds4 -bv V -s ... -sap -mp /mnt/a
... -sap -mp /mnt/d`, four UFS file systems on LUNs of four storage volumes, so four restore
units, each restored by the daemon's internal snapshot restore and the management server's
restore to primary. The server's restore jobs each take a fixed time (sim-mgmt-job-set).

Run once with the units one after the other (enable-dataset-parallel-restore off) and once
all at once (on). Printed per run: wall seconds from the command to the end of its job, the
management-server calls by name and per unit, the lock-file writes (file-write-file on the
storage system) per unit; and the serial/parallel ratio of the wall times. What should hold:
the parallel run takes about one job's time plus the overhead of one unit, the serial one
about four; calls and lock writes per unit are the same in both.

    python3 bench/commands/dataset_restore_figures.py [JOB_SECONDS]

Parallel operations are on in both runs (PARALLEL_OPS=off turns them off). Also printed: the
data of each file system at the job's end and ten seconds later, and the ones not mounted.

Environment as for tests/e2e/dataset_backup_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER, DATASET_HELPER). Needs root and namespaces.
"""

import collections
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import kvhost  # noqa: E402
import dataset_backup_test as dbt  # noqa: E402

MOUNTS = sorted(dbt.RAW)
JOB_SECONDS = 6
PARALLEL = 'enable-dataset-parallel-restore="%s"'
PARALLEL_OPS = 'enable-parallel-operations="%s"'
PARALLEL_OPS_VALUE = os.environ.get("PARALLEL_OPS", "on")


class Figures(dbt.BackupHost):
    PREFIX = "bench-dataset-restore-"

    def runTest(self):
        pass

    @classmethod
    def restart(cls, parallel):
        """The daemon again, with the parallel restore setting."""
        conf = os.path.join(cls.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(conf) as f:
            lines = [l for l in f.read().splitlines()
                     if "enable-dataset-parallel-restore" not in l and
                     "enable-parallel-operations" not in l]
        # The units' restores are jobs of their own; with parallel operations on, their
        # host-wide steps take turns.
        lines += [PARALLEL % ("on" if parallel else "off"), PARALLEL_OPS % PARALLEL_OPS_VALUE]
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", dbt.KVD, "stop")
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", dbt.KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)


def restore(case, version, snapshot):
    """One restore to its job's end: (status text, seconds, management calls, storage calls)."""
    owm_before, storage_before = case.owm_calls(), case.storage_calls()
    words = ["dataset", "restore", "-dn", "ds4", "-bv", str(version), "-s", snapshot]
    for mount in MOUNTS:
        words += ["-sap", "-mp", mount]
    start = time.monotonic()
    res = case.enter(dbt.KELVANE, *words, timeout=3600)
    tag = re.search(r"with job id (\S+)\n", res.stdout)
    state = res.stdout + res.stderr
    if res.returncode == 0 and tag:
        while True:
            got = case.enter(dbt.KELVANE, "dataset", "job_status", "-job", tag.group(1),
                             timeout=300)
            state = got.stdout + got.stderr
            if "running" not in state:
                break
            time.sleep(0.2)
    seconds = time.monotonic() - start
    owm = collections.Counter({k: v - owm_before.get(k, 0) for k, v in case.owm_calls().items()
                               if v != owm_before.get(k, 0) and not k.startswith("sim-")})
    storage = collections.Counter(
        {k: v - storage_before.get(k, 0) for k, v in case.storage_calls().items()
         if v != storage_before.get(k, 0) and not k.startswith("sim-")})
    return state.strip(), seconds, owm, storage


def main():
    job_seconds = int(sys.argv[1]) if len(sys.argv) > 1 else JOB_SECONDS
    if not kvhost.usable():
        print("needs root and namespaces")
        return 77
    Figures.setUpClass()
    case = Figures()
    units = len(MOUNTS)
    try:
        for mount in MOUNTS:
            case.enter("/bin/sh", "-c", 'echo "as backed up" > %s/table.dat' % mount)
        version = case.start("ds4")
        case.ok(case.step(64, "dn=ds4", "bv=%d" % version, "loc=bench1"))
        snapshot = "sys1:/vol/vol1:bench1"
        walls = {}
        for parallel in (False, True):
            Figures.restart(parallel)
            for mount in MOUNTS:
                case.enter("/bin/sh", "-c", 'echo "changed" > %s/table.dat' % mount)
            case.owm_call("<sim-mgmt-job-set><seconds>%d</seconds></sim-mgmt-job-set>"
                          % job_seconds)
            state, seconds, owm, storage = restore(case, version, snapshot)
            case.owm_call("<sim-mgmt-job-set><seconds>0</seconds></sim-mgmt-job-set>")
            mode = "parallel" if parallel else "serial"
            walls[mode] = seconds
            data = {m: case.enter("cat", m + "/table.dat").stdout.strip() for m in MOUNTS}
            time.sleep(10)
            later = {m: case.enter("cat", m + "/table.dat").stdout.strip() for m in MOUNTS}
            mounted = case.enter("/bin/sh", "-c", "mount").stdout
            job = next((l for l in state.splitlines() if l.startswith("Job status")), state)
            print("\n%s restore of %d units, jobs of %d s: %.2f s wall; %s"
                  % (mode, units, job_seconds, seconds, job))
            print("  data at the job's end: " +
                  ", ".join("%s %r" % kv for kv in sorted(data.items())))
            print("  data 10 s later: " + ", ".join("%s %r" % kv for kv in sorted(later.items())))
            print("  not mounted: %s" % [m for m in MOUNTS if not re.search(
                r"(^|\n)%s\s" % re.escape(m), mounted)])
            print("  management-server calls: %d (%.1f per unit): %s"
                  % (sum(owm.values()), sum(owm.values()) / units,
                     ", ".join("%s %d" % kv for kv in sorted(owm.items()))))
            print("  lock-file writes: %d (%.1f per unit); storage calls: %s"
                  % (storage.get("file-write-file", 0), storage.get("file-write-file", 0) / units,
                     ", ".join("%s %d" % kv for kv in sorted(storage.items()))))
        if walls.get("parallel"):
            print("\nserial/parallel wall-time ratio: %.2f (4 units)"
                  % (walls["serial"] / walls["parallel"]))
    finally:
        try:
            Figures.tearDownClass()
        except Exception as e:  # a daemon that does not stop: the host goes all the same
            print("(the host's end: %s)" % e)
            kvhost.run(Figures.SIMHOST, "destroy", Figures.sim, timeout=300)
    return 0


if __name__ == "__main__":
    sys.exit(main())
