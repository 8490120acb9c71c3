#!/usr/bin/python3
"""Backup locations and backup deletion of datasets, end to end inside the simulated host of
the dataset scenario (dataset_test.py: sys1 with vol1 and bk, owm1 with pol1 backing node 1
up to node 2 on sys1:/bk), through the in-host dataset helper.

The backups are made on owm1 directly (its backup-version create and backup start), as the
backup commands would make them: one snapshot dataset_snap_1 of vol1's data outside qtrees
and of its qtree qt1.

- backup_info (type 65): the primary backup's locator (sys1, vol1, dataset_snap_1); after a
  transfer, the node-2 backup's secondary locator (sys1, bk, its snapshot); a dataset without
  a policy: 2438, status 6.
- backup_delete (type 51): -local while the transfer runs is refused (2914, 903) and deletes
  nothing; after it, -local deletes the node-1 backup only, -remote the node-2 one, -all a
  version on both nodes; -bi without -dn is 2402; a what-to-delete of 3 is 2405.
- A fault at each management-server call of a delete, once: the command fails with the
  server's text and no backup is gone.

Run one case per CTest entry: dataset_backup_location_test.py BackupLocations.test_NAME.
Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, DATASET_HELPER. Needs root and
namespaces.
"""

import kvhost
import dataset_figures as df
import dataset_test as dt

CONTENTS = ("<snapshot-contents><primary-name>sys1:/vol1/-</primary-name>"
            "<primary-snapshot-name>dataset_snap_1</primary-snapshot-name>"
            "<primary-snapshot-unique-id>%d</primary-snapshot-unique-id>"
            "<primary-name>sys1:/vol1/qt1</primary-name>"
            "<primary-snapshot-name>dataset_snap_1</primary-snapshot-name>"
            "<primary-snapshot-unique-id>%d</primary-snapshot-unique-id></snapshot-contents>"
            "<snapshot-name>dataset_snap_1</snapshot-name>"
            "<snapshot-unique-id>%d</snapshot-unique-id><volume-name>vol1</volume-name>")


class BackupLocations(dt.Datasets):
    PREFIX = "e2e-dataset-location-"
    mgmt = df.Figures.mgmt

    def dataset(self, name, policy="pol1"):
        """A dataset with the members sys1:/vol1/- and sys1:/vol1/qt1."""
        self.ok(self.step(67, "dn=" + name))
        if policy:
            self.ok(self.step(88, "dn=" + name, "pn=" + policy))
        lock = self.mgmt("dataset-edit-begin", "<dataset-name-or-id>%s</dataset-name-or-id>"
                         "<force>false</force>" % name).findtext("edit-lock-id")
        self.mgmt("dataset-add-member", "<edit-lock-id>%s</edit-lock-id><dataset-member-parameters>"
                  "<dataset-member-parameter><object-name-or-id>sys1:/vol1/-</object-name-or-id>"
                  "</dataset-member-parameter><dataset-member-parameter><object-name-or-id>"
                  "sys1:/vol1/qt1</object-name-or-id></dataset-member-parameter>"
                  "</dataset-member-parameters>" % lock)
        self.mgmt("dataset-edit-commit", "<edit-lock-id>%s</edit-lock-id><dry-run>false</dry-run>"
                  % lock)

    def backup(self, name, version):
        """The primary backup of the version: its backup id."""
        return int(self.mgmt(
            "dp-backup-version-create",
            "<dataset-name-or-id>%s</dataset-name-or-id><version-timestamp>%d</version-timestamp>"
            "<retention-type>daily</retention-type><version-members>%s</version-members>"
            % (name, version, CONTENTS % (version, version, version))).findtext("backup-id"))

    def transfer(self, name, steps):
        """Starts the transfer of the newest primary backup, done after `steps` job looks."""
        self.sim_call("<sim-mgmt-job-set><steps>%d</steps></sim-mgmt-job-set>" % steps)
        job = self.mgmt("dp-backup-start", "<dataset-name-or-id>%s</dataset-name-or-id>"
                        "<retention-type>daily</retention-type>" % name).findtext("job-id")
        self.sim_call("<sim-mgmt-job-set><steps>0</steps></sim-mgmt-job-set>")
        return job

    def finish(self, job):
        for _ in range(5):
            state = self.mgmt("dp-job-list-iter-start", "<job-id>%s</job-id>" % job)
            tag = state.findtext("tag")
            page = self.mgmt("dp-job-list-iter-next", "<maximum>1</maximum><tag>%s</tag>" % tag)
            self.mgmt("dp-job-list-iter-end", "<tag>%s</tag>" % tag)
            if page.find(".//job-state").text == "completed":
                return
        self.fail("job %s does not complete" % job)

    def backups(self, name):
        """{backup id: node id} of the dataset's backups on owm1."""
        start = self.mgmt("dp-backup-list-iter-start",
                          "<dataset-name-or-id>%s</dataset-name-or-id>" % name)
        tag, records = start.findtext("tag"), int(start.findtext("records"))
        found = {}
        if records:
            page = self.mgmt("dp-backup-list-iter-next", "<maximum>%d</maximum><tag>%s</tag>"
                             % (records, tag))
            found = {int(b.findtext("backup-id")): int(b.findtext("node-id"))
                     for b in page.find("backups")}
        self.mgmt("dp-backup-list-iter-end", "<tag>%s</tag>" % tag)
        return found

    @staticmethod
    def locators(reply, which):
        """(snapshot, system, volume) of each location's primary or secondary locator."""
        out = []
        for info in reply.root.iter():
            if dt.local(info.tag) != "BackupLocationInfo":
                continue
            for loc in info:
                if dt.local(loc.tag) == which:
                    texts = {dt.local(e.tag): e.text for e in loc}
                    out.append((texts.get("SnapshotName"), texts.get("StorageSystemName"),
                                texts.get("StorageVolumeName")))
        return out

    def refused(self, reply, status, number, text):
        self.assertEqual(reply.status, status, reply)
        self.assertEqual(reply.message.get("messageNumber"), str(number), reply)
        self.assertIn(text, reply.message.get("text", ""), reply)

    def test_locations_and_deletes(self):
        self.dataset("bl1")
        primary = self.backup("bl1", 100)
        info = self.step(65, "dn=bl1", "bv=100")
        self.ok(info)
        self.assertEqual(info.texts("BackupId"), [str(primary)])
        self.assertEqual(self.locators(info, "PrimaryLocation"),
                         [("dataset_snap_1", "sys1", "vol1")])
        self.assertEqual(self.locators(info, "SecondaryLocation"), [])

        job = self.transfer("bl1", 3)
        remote = [b for b, node in self.backups("bl1").items() if node == 2]
        self.assertEqual(len(remote), 1)
        both = self.step(65, "dn=bl1", "bv=100")
        self.ok(both)
        self.assertEqual(self.locators(both, "SecondaryLocation"),
                         [("bl1_100_%d" % remote[0], "sys1", "bk")])
        self.assertEqual(self.step(65, "dn=bl1", "bi=%d" % remote[0]).texts("BackupId"),
                         [str(remote[0])])

        # The primary backups wait for the transfer; the node-2 one does not.
        during = self.step(51, "dn=bl1", "bv=100", "what=1")
        self.refused(during, 903, 2914,
                     "All corresponding backup transfers are not complete for backup version 100")
        self.assertEqual(len(self.backups("bl1")), 2, "nothing deleted")
        by_id = self.step(51, "dn=bl1", "bi=%d" % primary)
        self.refused(by_id, 903, 2913,
                     "All corresponding backup transfers are not complete for backup ID %d"
                     % primary)
        self.finish(job)
        self.ok(self.step(51, "dn=bl1", "bv=100", "what=1"))
        self.assertEqual(self.backups("bl1"), {remote[0]: 2})
        self.ok(self.step(51, "dn=bl1", "bv=100", "what=2"))
        self.assertEqual(self.backups("bl1"), {})

        # -all: both nodes of a version, no transfer check.
        self.backup("bl1", 101)
        self.transfer("bl1", 3)
        self.ok(self.step(51, "dn=bl1", "bv=101", "what=0"))
        self.assertEqual(self.backups("bl1"), {})

        # By id once the transfers are done.
        kept = self.backup("bl1", 102)
        self.ok(self.step(51, "dn=bl1", "bi=%d" % kept))
        self.assertEqual(self.backups("bl1"), {})

    def test_refusals(self):
        self.dataset("bl2")
        kept = self.backup("bl2", 200)
        cases = [
            (["bi=%d" % kept], 903, 2402, "Could not determine access by using backup id. "
             "Please retry by specify the dataset name."),
            (["dn=bl2", "bv=200", "what=3"], 903, 2405,
             "Invalid parameters specified for the input: WhatToDelete."),
            (["dn=bl2", "what=1"], 903, 2404,
             "DatasetName, BackupVersion and WhatToDelete need to be specified."),
        ]
        for words, status, number, text in cases:
            with self.subTest(words=words):
                self.refused(self.step(51, *words), status, number, text)
        self.assertEqual(self.backups("bl2"), {kept: 1})
        self.refused(self.step(65), 903, 2436, "DatasetName needs to be specified.")

        # A dataset without a policy keeps its backups on no node.
        self.dataset("bl3", policy=None)
        self.backup("bl3", 300)
        self.refused(self.step(65, "dn=bl3"), 6, 2438,
                     "Node name is empty. Verify that protection policy is assigned to dataset "
                     "bl3.")

    def test_a_failing_call_of_a_delete_deletes_nothing(self):
        self.dataset("bl4")
        self.backup("bl4", 400)
        before = self.backups("bl4")
        counts = self.calls()
        self.ok(self.step(51, "dn=bl4", "bv=400", "what=1"))
        made = sum(n - counts.get(c, 0) for c, n in self.calls().items()
                   if not c.startswith("sim-"))
        self.assertGreater(made, 0)
        reason = "Injected failure of the call"
        for k in range(1, made + 1):
            with self.subTest(call=k):
                self.backup("bl4", 400)
                before = self.backups("bl4")
                self.sim_call("<sim-fault-add><call>*</call><nth>%d</nth><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (k, reason))
                res = self.step(51, "dn=bl4", "bv=400", "what=1")
                self.sim_call("<sim-fault-clear/>")
                self.assertNotEqual(res.status, 0, res)
                self.assertIn(reason, res.message.get("text", ""), res)
                self.assertEqual(self.backups("bl4"), before, "no backup is gone")
                self.ok(self.step(51, "dn=bl4", "bv=400", "what=1"))


if __name__ == "__main__":
    kvhost.main()
