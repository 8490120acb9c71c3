#!/usr/bin/env python3
"""Figures of the backup snapshot create (not a test: it prints). In the backup scenario's host,
a local backup (create_local_backup, all members) of a dataset whose members lie on 1 and on 4
storage volumes: the storage calls by name (the consistency-group commits of the daemon's internal creates,
snapshot list reads), the
management-server calls by name and the time of the command, over a few runs each.

    SIMHOST=... KV_BUILD_DIR=... STORAGE_SIM=... PWSET_HELPER=... DATASET_HELPER=...
    FILE_SYSTEMS_HELPER=... dataset_backup_figures.py
"""
import sys
import time

import kvhost
import dataset_backup_test as dbt

RUNS = 3


class Figures(dbt.BackupHost):
    PREFIX = "e2e-dataset-backup-figures-"

    def test_figures(self):
        for name, volumes in (("ds1v", 1), ("ds4", 4)):
            version = self.start(name)
            for run in range(RUNS):
                storage, owm = self.storage_calls(), self.owm_calls()
                started = time.monotonic()
                self.ok(self.step(64, "dn=" + name, "bv=%d" % version))
                seconds = time.monotonic() - started
                s_after, o_after = self.storage_calls(), self.owm_calls()
                s = {c: n - storage.get(c, 0) for c, n in s_after.items()
                     if n > storage.get(c, 0) and not c.startswith("sim-")}
                o = {c: n - owm.get(c, 0) for c, n in o_after.items()
                     if n > owm.get(c, 0) and not c.startswith("sim-")}
                # The daemon's snapshot create takes a group's snapshots in one consistency
                # group: one commit per internal create.
                print("members on %d volume(s), run %d: %.2f s; internal creates (group "
                      "commits) %d, snapshot list reads %d"
                      % (volumes, run + 1, seconds, s.get("cg-commit", 0),
                         s.get("snapshot-list-info", 0)), flush=True)
                print("  storage calls: %s" % ", ".join("%s %d" % i for i in sorted(s.items())))
                print("  server calls:  %s" % ", ".join("%s %d" % i for i in sorted(o.items())),
                      flush=True)


if __name__ == "__main__":
    sys.argv[1:] = ["Figures.test_figures"]
    kvhost.main(bool(dbt.HELPER and dbt.FS_HELPER), "needs root, namespaces and the helpers")
