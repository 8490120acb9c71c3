#!/usr/bin/env python3
"""Figures of the dataset member add (not a test: it prints). In the member scenario's host, one
add of the raw file system /mnt/raw into ds1 holding 0, 100 and 500 members: the
management-server calls by name, the metadata bytes the add writes (names and values of the
whole metadata it saves) and the time of the helper run.

    SIMHOST=... KV_BUILD_DIR=... STORAGE_SIM=... PWSET_HELPER=... DATASET_HELPER=...
    FILE_SYSTEMS_HELPER=... dataset_members_figures.py
"""
import sys
import time

import kvhost
import dataset_members_test as dm

FILLER = "[VOL]sys1:/vol/vol2[/VOL][LUN]f%d[/LUN]" + dm.tail()


class Figures(dm.DatasetMembers):
    PREFIX = "e2e-dataset-members-figures-"

    def put_members(self, n):
        """ds1 with its application field and n LUN members, written in one edit."""
        lock = self.mgmt("<dataset-edit-begin><dataset-name-or-id>ds1</dataset-name-or-id>"
                         "</dataset-edit-begin>").findtext("edit-lock-id")
        body = "".join("<owm-metadata-field><field-name>%s</field-name><field-value>%s"
                       "</field-value></owm-metadata-field>" % (name, value)
                       for name, value in dm.fields(*(FILLER % i for i in range(n))))
        self.mgmt("<dataset-modify><edit-lock-id>%s</edit-lock-id><dataset-metadata>%s"
                  "</dataset-metadata></dataset-modify>" % (lock, body))
        self.mgmt("<dataset-edit-commit><edit-lock-id>%s</edit-lock-id><dry-run>false</dry-run>"
                  "</dataset-edit-commit>" % lock)

    def test_figures(self):
        rows = []
        for n in (0, 100, 500):
            self.put_members(n)
            before = {c: k for c, k in self.calls().items() if not c.startswith("sim-")}
            started = time.monotonic()
            self.ok(self.add("6:/mnt/raw"))
            seconds = time.monotonic() - started
            after = {c: k for c, k in self.calls().items() if not c.startswith("sim-")}
            written = sum(len(name) + len(value) for name, value in self.metadata())
            counts = {c: k - before.get(c, 0) for c, k in after.items() if k > before.get(c, 0)}
            rows.append((n, counts, written, seconds))
            self.ok(self.remove("6:/mnt/raw"))
        kvhost.say("add_members of /mnt/raw into 0, 100 and 500 members")
        kvhost.say("  %-34s %8s %8s %8s" % ("", "0", "100", "500"))
        for call in sorted(set().union(*(r[1] for r in rows))):
            kvhost.say("  %-34s %8d %8d %8d" % ((call,) + tuple(r[1].get(call, 0) for r in rows)))
        kvhost.say("  %-34s %8d %8d %8d" % (("metadata bytes written",) +
                                            tuple(r[2] for r in rows)))
        kvhost.say("  %-34s %8.2f %8.2f %8.2f" % (("seconds",) + tuple(r[3] for r in rows)))


if __name__ == "__main__":
    # Only the figures: the scenario's own tests, which Figures inherits, are not run here.
    sys.argv[1:] = ["Figures.test_figures"]
    kvhost.main(bool(dm.HELPER), "needs root, namespaces and DATASET_HELPER; skipped")
