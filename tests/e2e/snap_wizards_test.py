#!/usr/bin/python3
"""End to end: kelvane's snapshot wizards typed on a terminal, inside the simulated host of the
storage commands (storage_commands_test.StorageHost: the running daemon, the classic system
sys1), with a file system /mnt/db on a disk set and its snapshot sys1:/vol/vol1:snap1.

snap wizard connect connects a copy of /mnt/db as /mnt/db_wiz (its disk set renamed) and leaves
/mnt/db as it is; snap wizard disconnect takes the copy off the host again, by its file system
and then by its disk group with the force kept; snap wizard restore brings /mnt/db back to
snap1, and forces the restore when a LUN has joined the disk set since. A LUN's snapshot
connects under a new LUN name. A host whose profile lists the cluster package asks the sharing
question and connects the copy dedicated.

The terminal shows "\\n" as "\\r\\n": each prompt is matched by its last line.

Environment as storage_commands_test.py. Needs root and namespaces.
"""

import re

import client_language_test
import kvhost
import storage_commands_test as sc

KELVANE = sc.KELVANE
SNAPSHOT = "sys1:/vol/vol1:snap1"

# The prompts' last lines.
CONNECT_SNAPSHOT = "Enter the Snapshot copy you want to connect to: "
RESTORE_SNAPSHOT = "Enter the Snapshot copy you want to restore from: "
CONNECT_ENTITY = "Enter the entity name you want to connect from the above list: "
ANOTHER_ENTITY = "copy {y, n}[n]?: "
DESTINATION = "Enter the destination entity name: "
DESTINATION_LUN = "storage system name and volume path in it): "
PERSISTENT = "persistent across reboot {y, n}[n]?: "
SHARING = "cluster? {dedicated, shared}[dedicated]?: "
CONNECT_CONFIRM = "Do you want to connect storage based on this configuration{y, n}[y]?:"
ANOTHER_CONNECT = "Would you like to connect to another Snapshot copy {y, n}[n]?: "
RESTORE_ENTITIES = "Enter the entity name(s) <enter>: "
RESTORE_CONFIRM = "Do you want to restore storage based on this configuration{y, n}[n]?:"
FORCE = "Would you like to perform force restore {y, n}[n]?: "
ANOTHER_RESTORE = "Would you like to restore another Snapshot copy {y, n}[n]?: "
DISCONNECT_ENTITY = "Enter the entity name to disconnect: "
DISCONNECT_FORCE = "associated entities {y, n}[y]?: "
DISCONNECT_CONFIRM = "Do you want to disconnect snap based on this configuration{y, n}[n]?:"
ANOTHER_DISCONNECT = "Would you like to disconnect another entity {y, n}[n]?: "


# A report as the wizards show it: its number, a blank, its text.
REPORT = re.compile(r"(^|\n)\d{4}-\d{3} \S")


class WizardHost(sc.StorageHost):
    PREFIX = "e2e-snap-wizards-"

    def wizard(self, which, answers):
        status, text = client_language_test.talk(
            [self.SIMHOST, "enter", self.sim, "--", KELVANE, "snap", "wizard", which], answers,
            timeout=240)
        return status, text.replace("\r\n", "\n")

    def file_system_with_snapshot(self, mount="/mnt/db"):
        """mount on a disk set of a new LUN, "at snap1" written, snap1 taken, then changed."""
        res = self.kv("storage", "create", "-fs", mount, "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        m = self.created(res, mount)
        self.addCleanup(self.kv, "storage", "delete", "-fs", mount, "-full")
        self.in_host("echo 'rows at snap1' > %s/table.dat" % mount)
        res = self.kv("snap", "create", "-fs", mount, "-snapname", "snap1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "snap", "delete", SNAPSHOT)
        self.in_host("echo 'rows after snap1' > %s/table.dat" % mount)
        return m

    def connect_copy(self, extra=()):
        """snap wizard connect of /mnt/db as /mnt/db_wiz; (status, transcript)."""
        return self.wizard("connect", [
            (CONNECT_SNAPSHOT, "sys1:/vol/vol1"),
            (CONNECT_SNAPSHOT, SNAPSHOT),
            (CONNECT_ENTITY, "/mnt/none"),
            (CONNECT_ENTITY, "/mnt/db"),
            (DESTINATION, "/mnt/db"),
            (DESTINATION, "/mnt/db_wiz"),
            *extra,
            (PERSISTENT, "n"),
            (CONNECT_CONFIRM, ""),
            (ANOTHER_CONNECT, "n"),
        ])


class SnapWizards(WizardHost):

    def test_connect_disconnect_and_restore_of_a_file_system(self):
        self.file_system_with_snapshot()
        status, text = self.connect_copy()
        self.assertEqual(status, 0, text)
        for part in ("\nInvalid format\n" + CONNECT_SNAPSHOT,
                     "\nValidating the Snapshot copy and fetching the list of associated \n"
                     "entities...\n",
                     "File System(s)\t\t\t: /mnt/db\n",
                     "\nInvalid entity name:/mnt/none\n",
                     "/mnt/db name already in use\n",
                     "\nThe host is found to be non-clustered\n",
                     "\nThe equivalent CLI command is:\n",
                     " -fs /mnt/db  /mnt/db_wiz  -snapname " + SNAPSHOT + " -autorename  "
                     "-nopersist ",
                     "The destination name for file system  is /mnt/db_wiz\n",
                     "Successfully connected to file system /mnt/db\n"):
            self.assertIn(part, text)
        self.addCleanup(self.kv, "snap", "disconnect", "-fs", "/mnt/db_wiz", "-full")
        # The wizard's look-ups of the copy and its entities ran as synchronous jobs: each
        # child daemon has ended and been reaped.
        usage = kvhost.children_gone(self.enter)
        self.assertEqual(usage["children"], [], "a child daemon was left after the wizard")
        self.assertIn("/mnt/db_wiz", self.host_state()["mounts"])
        self.assertEqual(self.in_host("cat /mnt/db_wiz/table.dat"), "rows at snap1\n")
        self.assertEqual(self.in_host("cat /mnt/db/table.dat"), "rows after snap1\n")

        status, text = self.wizard("disconnect", [
            (DISCONNECT_ENTITY, "dg1,dg2"),
            (DISCONNECT_ENTITY, "-x"),
            (DISCONNECT_ENTITY, "/mnt/db_wiz"),
            (DISCONNECT_CONFIRM, "y"),
            (ANOTHER_DISCONNECT, "n"),
        ])
        self.assertEqual(status, 0, text)
        for part in ("\nInvalid entity. Multiple entity disconnect is not supported.\n",
                     "\nInvalid entity name entered.\n",
                     "'/mnt/db_wiz' detected as file system\n",
                     "\t'kelvane snap disconnect -fs /mnt/db_wiz'\n",
                     "\nSuccessfully disconnected filesystem /mnt/db_wiz"):
            self.assertIn(part, text)
        self.assertNotIn("/mnt/db_wiz", self.host_state()["mounts"])

        # Connected again, the copy goes by its disk group, the force kept.
        status, text = self.connect_copy()
        self.assertEqual(status, 0, text)
        copy_sets = self.host_state()["sets"] - self.host_before["sets"] - {"db_KvDg"}
        dg = sorted(s for s in copy_sets if s != "db_KvDg")
        self.assertTrue(dg, self.host_state()["sets"])
        status, text = self.wizard("disconnect", [
            (DISCONNECT_ENTITY, dg[-1]),
            (DISCONNECT_FORCE, ""),
            (DISCONNECT_CONFIRM, "y"),
            (ANOTHER_DISCONNECT, "n"),
        ])
        self.assertEqual(status, 0, text)
        self.assertIn("'kelvane snap disconnect -dg %s -full'\n" % dg[-1], text)
        self.assertIn("\nSuccessfully disconnected diskgroup " + dg[-1], text)
        self.assertNotIn("/mnt/db_wiz", self.host_state()["mounts"])

        status, text = self.wizard("restore", [
            (RESTORE_SNAPSHOT, SNAPSHOT),
            (RESTORE_ENTITIES, ""),
            (RESTORE_CONFIRM, "y"),
            (ANOTHER_RESTORE, "n"),
        ])
        self.assertEqual(status, 0, text)
        for part in ("'kelvane snap restore  -fs /mnt/db  -snapname %s'\n" % SNAPSHOT,
                     "\nWarning: Don't press CTRL+C, snap restore is in progress...\n",
                     "Successfully restored \n\t FS:    /mnt/db",
                     "from snapshot " + SNAPSHOT + "\n"):
            self.assertIn(part, text)
        self.assertEqual(self.in_host("cat /mnt/db/table.dat"), "rows at snap1\n")

    def test_a_failing_storage_call_fails_the_wizard(self):
        """One storage call failing under each wizard, on its k-th call: the wizard shows the
        failure's numbered report and ends with a failing status."""
        self.file_system_with_snapshot()
        restore = [(RESTORE_SNAPSHOT, SNAPSHOT), (RESTORE_ENTITIES, ""), (RESTORE_CONFIRM, "y"),
                   (ANOTHER_RESTORE, "n")]
        disconnect = [(DISCONNECT_ENTITY, "/mnt/db_wiz"), (DISCONNECT_CONFIRM, "y"),
                      (ANOTHER_DISCONNECT, "n")]
        rows = (
            # (wizard, storage call failing, its k-th call, answers, what the failure shows)
            ("connect", "lun-map", 1, None, "\nSnap connect failed for entity: /mnt/db\n"),
            ("restore", "snapshot-restore-file", 1, restore,
             "\nSnap restore failed: %s\n" % SNAPSHOT),
            ("disconnect", "lun-destroy", 1, disconnect, "\n\nSnap disconnect failed"),
        )
        for wizard, call, nth, answers, failed in rows:
            with self.subTest(wizard):
                if wizard == "disconnect":
                    luns = set(self.storage_state("sys1")["luns"])
                    status, text = self.connect_copy()
                    self.assertEqual(status, 0, text)
                    # The copy's LUN the failed destroy leaves, taken away after the case (the
                    # snapshot it was cloned from can only go after it).
                    for lun in set(self.storage_state("sys1")["luns"]) - luns:
                        self.addCleanup(self.api, "sys1", "storage", "lun-destroy",
                                        "path=" + lun, "force=true")
                self.addCleanup(self.kv, "snap", "disconnect", "-fs", "/mnt/db_wiz", "-full")
                self.sim_call("sys1", "sim-fault-add", "call=" + call, "action=fail",
                              "nth=%d" % nth, "times=1", "reason=injected fault")
                try:
                    if answers is None:
                        status, text = self.connect_copy()
                    else:
                        status, text = self.wizard(wizard, answers)
                finally:
                    self.sim_call("sys1", "sim-fault-clear")
                self.assertNotEqual(status, 0, text)
                self.assertRegex(text, REPORT, text)
                self.assertIn("injected fault", text)
                self.assertIn(failed, text)
                if wizard == "connect":
                    self.assertNotIn("/mnt/db_wiz", self.host_state()["mounts"])
                if wizard == "restore":
                    self.assertEqual(self.in_host("cat /mnt/db/table.dat"), "rows after snap1\n")
                    self.assertIn("/mnt/db", self.host_state()["mounts"])

    def test_a_disconnect_failing_part_way_shows_what_it_did(self):
        """The copy's LUN destroy failing under the disconnect wizard: with the failure's
        report the wizard shows, as the command line does, what the disconnect took away
        before it and what it left with the command that finishes; that command then
        finishes."""
        self.file_system_with_snapshot()
        luns = set(self.storage_state("sys1")["luns"])
        status, text = self.connect_copy()
        self.assertEqual(status, 0, text)
        self.addCleanup(self.kv, "snap", "disconnect", "-fs", "/mnt/db_wiz", "-full")
        copies = sorted(set(self.storage_state("sys1")["luns"]) - luns)
        self.assertEqual(len(copies), 1, text)
        self.sim_call("sys1", "sim-fault-add", "call=lun-destroy", "action=fail", "nth=1",
                      "times=1", "reason=injected fault")
        try:
            status, text = self.wizard("disconnect", [(DISCONNECT_ENTITY, "/mnt/db_wiz"),
                                                      (DISCONNECT_CONFIRM, "y"),
                                                      (ANOTHER_DISCONNECT, "n")])
        finally:
            self.sim_call("sys1", "sim-fault-clear")
        self.assertNotEqual(status, 0, text)
        self.assertIn("injected fault", text)
        self.assertIn("\n\nSnap disconnect failed", text)
        self.assertIn("\t - fs /mnt/db_wiz ... deleted\n", text)
        self.assertNotIn("/mnt/db_wiz", self.host_state()["mounts"])
        finish = re.findall(r"(?m)^\t\t(snap disconnect -lun \S+)$", text)
        self.assertEqual(finish, ["snap disconnect -lun sys1:" + copies[0]], text)
        res = self.kv(*finish[0].split())
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(set(self.storage_state("sys1")["luns"]), luns)

    def test_restore_of_a_disk_group_grown_since_the_snapshot_is_forced(self):
        """A LUN added to the disk set since snap1: the changed-disk-group refusal, forced."""
        extra = "sys1:/vol/vol1/dbextra"
        # Runs last: the disk set's delete takes the LUN along when it was added.
        self.addCleanup(self.kv, "storage", "delete", "-lun", extra)
        m = self.file_system_with_snapshot()
        res = self.kv("storage", "create", "-lun", extra, "-lunsize", "20m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        device = re.search(r"=> (/dev/r?dsk/\S+)", res.stdout).group(1)
        drive = re.sub(r"s\d+$", "", device.replace("/rdsk/", "/dsk/"))
        self.in_host("/usr/sbin/metaset -s %s -a %s" % (m.group("dg"), drive))
        status, text = self.wizard("restore", [
            (RESTORE_SNAPSHOT, SNAPSHOT),
            (RESTORE_ENTITIES, ""),
            (RESTORE_CONFIRM, "y"),
            (FORCE, "y"),
            (ANOTHER_RESTORE, "n"),
        ])
        self.assertEqual(status, 0, text)
        for part in ("\nDiskgroup configuration has changed since snapshot copy %s was taken. \n"
                     "Please use force option to override warning and complete restore.\n"
                     % SNAPSHOT,
                     "Successfully restored ", "\n\t LUN:  ", "from snapshot " + SNAPSHOT + "\n"):
            self.assertIn(part, text)
        self.assertEqual(self.in_host("cat /mnt/db/table.dat"), "rows at snap1\n")

    def test_connect_of_a_lun_under_a_new_name(self):
        lun = "sys1:/vol/vol1/wizlun"
        res = self.kv("storage", "create", "-lun", lun, "-lunsize", "10m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "storage", "delete", "-lun", lun)
        res = self.kv("snap", "create", "-lun", lun, "-snapname", "lunsnap")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "snap", "delete", "sys1:/vol/vol1:lunsnap")
        status, text = self.wizard("connect", [
            (CONNECT_SNAPSHOT, "sys1:/vol/vol1:lunsnap"),
            (CONNECT_ENTITY, lun),
            (DESTINATION_LUN, "wizlun"),
            (DESTINATION_LUN, "wizlun_copy"),
            (CONNECT_CONFIRM, ""),
            (ANOTHER_CONNECT, "n"),
        ])
        self.addCleanup(self.kv, "snap", "disconnect", "-lun", "sys1:/vol/vol1/wizlun_copy")
        self.assertEqual(status, 0, text)
        self.assertNotIn("LUN connect might fail", text)
        for part in ("LUN(s)\t\t\t\t: " + lun + "\n",
                     "\nEnter the destination LUN name(The LUN name should not contain the \n",
                     "wizlun name already in use\n",
                     " -lun sys1:/vol/vol1/wizlun  wizlun_copy  -snapname sys1:/vol/vol1:lunsnap'",
                     "Successfully connected to LUN wizlun\n"):
            self.assertIn(part, text)
        self.assertIn("/vol/vol1/wizlun_copy", self.storage_state("sys1")["luns"])


def cluster_profile():
    """The storage commands' host with the cluster framework package: a cluster node."""
    p = sc.profile()
    p["packages"]["SUNWscr"] = {
        "PKG": "SUNWscr", "NAME": "Cluster framework", "ARCH": "i386",
        "VERSION": "3.2.0,REV=2006.12.05.22.58", "BASEDIR": "/", "CATEGORY": "system",
        "DESC": "Cluster framework software", "PKGINST": "SUNWscr",
        "STATUS": "completely installed"}
    return p


class ClusterNodeWizards(WizardHost):
    """The sharing question on a cluster node: a dedicated copy."""
    PREFIX = "e2e-snap-wizards-cluster-"
    PROFILE = cluster_profile()

    def test_connect_on_a_cluster_node_asks_about_sharing(self):
        self.file_system_with_snapshot()
        status, text = self.connect_copy(extra=[(SHARING, "dedicated")])
        self.addCleanup(self.kv, "snap", "disconnect", "-fs", "/mnt/db_wiz", "-full")
        self.assertEqual(status, 0, text)
        for part in ("\nThe host is found to be  Dedicated\n",
                     "\nDevice type            \t\t:  Dedicated\n",
                     " -devicetype dedicated'",
                     "Successfully connected to file system /mnt/db\n"):
            self.assertIn(part, text)
        self.assertIn("/mnt/db_wiz", self.host_state()["mounts"])
        self.assertEqual(self.in_host("cat /mnt/db_wiz/table.dat"), "rows at snap1\n")


if __name__ == "__main__":
    kvhost.main(ready=all((sc.STORAGE_SIM, sc.PWSET_HELPER, sc.KVXCLI_CLIENT)),
                why="snapshot wizard scenarios need root, namespaces and the test programs; "
                    "skipped")
