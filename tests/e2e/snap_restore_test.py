#!/usr/bin/python3
"""End to end: snap restore as a user types it, inside the snapshot commands' simulated host
(tests/e2e/snap_commands_test.py: sys1, sys2, the holmrack holm1; /mnt/acct a UFS on a LUN of
sys1:/vol/vol1, the disk set dg1 whose d10 is /mnt/data, the NFS qtree at /mnt/nfs, /mnt/two a
UFS on a LUN of sys2:/vol/vol2), through the running daemon and the command-line client.

Each case takes its snapshot with snap create, changes the data, restores and checks the
command's output and exit status and both sides: the data in the file systems (as in the
snapshot after a success, as before after a failure), every file system thawed and mounted,
the rollback snapshot ("<snapshot>.RESTORE_ROLLBACK_<stamp>_<pid>") where it is kept, and the
recovery log's records paired (each BEGIN with its END). The fault table takes the storage
calls and host commands of a clean restore (storage-sim's call counts, the host's cmdlog) of
one and of two volumes and fails each in turn; its last rows stop a volume restore (-vbbs
execute) of /mnt/vt, a disk set over sys2's volumes va and vb, half way and run the restore its
report names to finish. The web-service restores (types 46 and 75) run
through a helper; for the dataset's own restore (75) the host also reaches the management
server owm1, whose dataset dsr holds sys1:/vol1. On a host of its own (OtherLuns), storage
create, snap restore, snap connect, snap disconnect and storage delete on both dialects must
print, end and change the host alike before and after 16 other LUNs are connected.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
SNAP_RESTORE_HELPER. Needs root and namespaces. SNAP_RESTORE_ROWS (a regular expression) runs
only the fault-table rows whose name it matches.
"""

import os
import re
import time
import xml.etree.ElementTree as ET

import kvhost
import snap_commands_test as sct
from dataset_figures import MGMT_CALL

RESTORE_HELPER = os.environ.get("SNAP_RESTORE_HELPER", "")
# A regular expression: only the fault-table rows whose name ("sys1 file-delete-file",
# "host mount") it matches run.
ROWS = os.environ.get("SNAP_RESTORE_ROWS", "")

ROLLBACK = re.compile(r"\.RESTORE_ROLLBACK_\d{8}_\d{6}_\d+$")
RECOVERY_LOG = "/var/log/kelvane.recovery"
# "<transaction>: BEGIN|END   <date> <time> <text>"
RECORD = re.compile(r"^(\d+): (BEGIN|END)\s+\S+ \S+ (.*?)\s*$", re.M)
RESTORED = "Successfully restored snapshot %s on %s\n"
# What a failed restore prints of the file systems it could not mount again: their mount
# points, then the host commands that mount them.
LEFT_UNMOUNTED = re.compile(r"^\tThe restore left file systems? unmounted:\n((?:\t\t.*\n)+)"
                            r"\tPlease mount (?:it|them) with\n((?:\t\t.*\n)+)", re.M)
# Configuration lines of the rollback snapshot's keeping.
KEEP_ROLLBACK = ('snaprestore-delete-rollback-after-restore="off"',)
# The management server of the dataset restores: its address, administrator and password, and
# its dataset dsr whose member is sys1:/vol1 (outside any qtree).
OWM = ("127.0.0.40", "admin", "owm1 secret")
OWM_SIM = "127.0.0.40:8088"
MGMT_SERVER = """\
      <mgmt-server name="owm1" address="127.0.0.40" user="admin" password="owm1 secret"
                   version="4.1">
        <policy name="polr" description="backups"><node name="Primary data"/></policy>
        <dataset name="dsr" policy="polr"><member name="sys1:/vol1/-"/></dataset>
      </mgmt-server>
"""


class RestoreHost(sct.SnapHost):
    """The snapshot commands' host; the restore's two sides."""

    PREFIX = "e2e-snap-restore-"
    PROGRAMS = (sct.STORAGE_SIM, sct.PWSET_HELPER, sct.FS_HELPER) + (
        (RESTORE_HELPER,) if RESTORE_HELPER else ())

    def restore(self, *words):
        return self.kv("snap", "restore", *words)

    def take(self, name, *mounts):
        """A snapshot of the mounts as snap create takes it, dropped again when the case
        ends."""
        res = self.kv("snap", "create", "-fs", *mounts, "-snapname", name)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        for system, volume in self.volumes_of(mounts):
            self.addCleanup(self.drop_all, system, volume, name)

    def snapshot_then_change(self, name, *mounts):
        """The snapshot name of the mounts taken over "as in NAME", then the data changed;
        the recovery log's text before the restore that follows."""
        for m in mounts:
            self.write(m, "as in " + name)
        self.take(name, *mounts)
        for m in mounts:
            self.write(m, "changed after " + name)
        return self.recovery_records()

    def drop_all(self, system, volume, name):
        for snap in self.snapshots(system, volume):
            if snap == name or snap.startswith(name + ".RESTORE_ROLLBACK_") or \
                    snap.startswith(name + sct.FALLBACK):
                self.api(system, "snapshot-delete", volume=volume, snapshot=snap)

    @staticmethod
    def volumes_of(mounts):
        volumes = set()
        for m in mounts:
            if m in sct.RAW:
                volumes.add(sct.RAW[m][:2])
            elif m in sct.SETS:
                volumes.add(sct.SETS[m][:2])
            else:
                volumes.add(sct.NFS[m][:2])
        return sorted(volumes)

    def write(self, mount, text):
        self.in_host('echo "%s" > %s/table.dat' % (text, mount))

    def read(self, mount):
        return self.in_host("cat %s/table.dat" % mount)

    def rollbacks(self, system, volume, name):
        return sorted(s for s in self.snapshots(system, volume)
                      if s.startswith(name) and ROLLBACK.search(s[len(name):]))

    def mounted(self):
        res = self.enter("/bin/sh", "-c", "mount")
        return {m for m in list(sct.RAW) + list(sct.SETS)
                if re.search(r"(^|\s)%s\s" % re.escape(m), res.stdout, re.M)}

    def recovery_records(self):
        path = os.path.join(self.sim, "root", RECOVERY_LOG.lstrip("/"))
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def assert_paired(self, text_before, what=""):
        """Every record the restore opened in the recovery log (BEGIN) is closed by an END of
        the same text (with its outcome after it); END-only notes need no BEGIN."""
        new = self.recovery_records()[len(text_before):]
        open_records = []
        for txn, kind, text in RECORD.findall(new):
            if kind == "BEGIN":
                open_records.append((txn, text))
                continue
            for i in range(len(open_records) - 1, -1, -1):
                otxn, otext = open_records[i]
                if otxn == txn and text.startswith(otext):
                    del open_records[i]
                    break
        self.assertEqual(open_records, [], "%s: unpaired records:\n%s" % (what, new))

    def assert_active(self, what=""):
        self.assertEqual(self.locked(), [], what)
        self.assertEqual(self.mounted(), set(sct.RAW) | set(sct.SETS), what)


class SnapRestore(RestoreHost):
    """The restore's cases as a user meets them, each on a snapshot name of its own."""

    SIM_CONFIG = sct.SIM_CONFIG.replace("</storage-sim>", MGMT_SERVER + "</storage-sim>")

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", "%s\towm1\n" % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", sct.TOOLS + "/pwset_helper", "owm1",
                 OWM[1], "1", input=OWM[2] + "\n")

    def test_file_system_restore(self):
        """A restore after a change brings the snapshot's data back, announced and recorded;
        the rollback snapshot is removed after a success, kept when configured so."""
        for keep, name in ((False, "rs1"), (True, "rs2")):
            with self.subTest(keep=keep):
                self.configure(*(KEEP_ROLLBACK if keep else ()))
                self.write("/mnt/acct", "as in " + name)
                self.take(name, "/mnt/acct")
                self.write("/mnt/acct", "changed after " + name)
                log = self.recovery_records()
                res = self.restore("-fs", "/mnt/acct", "-snapname", name)
                out = res.stdout + res.stderr
                self.assertEqual(res.returncode, 0, out)
                self.assertIn("Starting to restore /mnt/acct", res.stdout)
                self.assertIn(RECOVERY_LOG, res.stdout)
                self.assertIn(RESTORED % (name, "sys1:/vol/vol1"), res.stdout)
                self.assertEqual(self.read("/mnt/acct"), "as in %s\n" % name)
                self.assertEqual(len(self.rollbacks("sys1", "vol1", name)), 1 if keep else 0,
                                 self.snapshots("sys1", "vol1"))
                self.assert_paired(log, name)
                self.assert_active(name)
                self.assert_live_clean([("sys1", "vol1")], name)

    def test_file_restore_on_nfs(self):
        """snap restore -file of a file on an NFS mount, on both dialects, by the snapshot's
        full and short name: that file alone comes back with the snapshot's text (the file
        beside it keeps its new one), the rollback snapshot goes, nothing stays on the live
        volume."""
        cases = (("classic, full name", "/mnt/nfs", "sys1:/vol/nfsv:"),
                 ("classic, short name", "/mnt/nfs", ""),
                 ("cluster, full name", "/mnt/hnfs", "holm1:/vol/hnfs:"),
                 ("cluster, short name", "/mnt/hnfs", ""))
        for n, (what, mount, prefix) in enumerate(cases):
            with self.subTest(what):
                self.assertIn(mount, self.nfs_mounted, "the NFS export of %s" % mount)
                system, volume = sct.NFS[mount][:2]
                name = "rnf%d" % n
                files = ("%s/rb.txt" % mount, "%s/beside.txt" % mount)
                for f in files:
                    self.in_host('echo "as in %s" > %s' % (name, f))
                self.take(name, mount)
                for f in files:
                    self.in_host('echo "changed after %s" > %s' % (name, f))
                res = self.restore("-file", files[0], "-snapname", prefix + name)
                out = res.stdout + res.stderr
                self.assertEqual(res.returncode, 0, out)
                self.assertIn(RESTORED % (name, "%s:/vol/%s" % (system, volume)), res.stdout)
                self.assertEqual(self.in_host("cat %s" % files[0]), "as in %s\n" % name)
                self.assertEqual(self.in_host("cat %s" % files[1]), "changed after %s\n" % name)
                self.assertEqual(self.rollbacks(system, volume, name), [], out)
                self.assert_live_clean([(system, volume)], what)

    def test_volume_restore_preview(self):
        """-vbbs preview runs the checks and changes nothing. With fallback snapshots on (a
        snapshot of two volumes gets them), the snapshot's own fallback, taken just before it,
        is no newer snapshot even in the same second (the storage system's clock puts the
        fallback in the snapshot's second, as a quick system takes both): the preview of
        /mnt/two passes, and its restore runs without -force. A snapshot taken after it still
        counts as newer."""
        self.configure('create-vbbs-fallback-snaps="on"')
        name = "rs4"
        mounts = ("/mnt/acct", "/mnt/two")
        system, volume = sct.RAW["/mnt/two"][:2]
        self.write("/mnt/two", "as in " + name)
        self.take(name, *mounts)
        # A loaded host may take the two in different seconds: the fallback goes to the last
        # microsecond before the snapshot, within its second.
        taken = int(self.snapshot_created(system, volume, name))
        fallback = max(taken - 1, taken // 1000000 * 1000000)
        self.sim_call(system, "<sim-snapshot-set-created><volume>%s</volume><snapshot>%s"
                      "</snapshot><created>%d</created></sim-snapshot-set-created>"
                      % (volume, name + sct.FALLBACK, fallback))
        seconds = {int(self.snapshot_created(system, volume, n)) // 1000000
                   for n in (name, name + sct.FALLBACK)}
        self.assertEqual(len(seconds), 1, "the snapshot and its fallback in one second")
        self.write("/mnt/two", "changed after " + name)
        preview = ("snap", "restore", "-fs", "/mnt/two", "-snapname", name, "-vbbs", "preview")
        res = self.kv(*preview)
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("All checks successful. Please use -vbbs execute option to proceed "
                      "with volume restore.", out)
        self.assertEqual(self.read("/mnt/two"), "changed after %s\n" % name)
        self.assertEqual(self.rollbacks(system, volume, name), [])
        self.assert_active(name)

        # Without -force on a terminal the restore asks what it could not check (the CIFS
        # status on this system): "y".
        status, text = self.talk([("(y/n)", "y")], "snap", "restore", "-fs", "/mnt/two",
                                 "-snapname", name, "-vbbs", "execute")
        self.assertEqual(status, 0, text)
        self.assertNotIn(sct.message(2292), text)
        self.assertEqual(self.read("/mnt/two"), "as in %s\n" % name)
        self.assertIn(name + sct.FALLBACK, self.snapshots(system, volume))
        self.assert_active(name + " restored")

        self.api(system, "snapshot-create", volume=volume, snapshot=name + "_later")
        self.addCleanup(self.drop_all, system, volume, name + "_later")
        res = self.kv(*preview)
        out = res.stdout + res.stderr
        self.assertNotEqual(res.returncode, 0, out)
        self.assertIn(sct.message(2312), out)
        self.assertIn(name + "_later", out)
        self.assertNotIn("\n\t      " + name + sct.FALLBACK, out)

    def test_volume_restore_refused_when_relationships_cannot_be_read(self):
        """-vbbs execute whose Holdfast check cannot read the volume's backup relationships
        (their query fails, or the qtree list it walks, the second qtree-list of the checks) is
        refused with the report that names the volume, before anything changes."""
        system, volume = sct.RAW["/mnt/two"][:2]
        for what, call, nth in (("relationship query", "holdfast-primary-get-relationship-status",
                                 1), ("qtree list", "qtree-list", 2)):
            with self.subTest(what):
                name = "rhf%d" % nth
                log = self.snapshot_then_change(name, "/mnt/two")
                self.storage_fault(system, call, times=1, nth=nth)
                res = self.restore("-fs", "/mnt/two", "-snapname", name, "-vbbs", "execute",
                                   "-force", "-noprompt")
                self.clear_faults()
                out = res.stdout + res.stderr
                self.assertNotEqual(res.returncode, 0, out)
                self.assertIn("%s Admin error: could not get Holdfast relationships in the "
                              "volume %s:/vol/%s" % (sct.message(2284), system, volume),
                              res.stderr, out)
                self.assertNotIn("Successfully restored snapshot", res.stdout)
                self.assertEqual(self.read("/mnt/two"), "changed after %s\n" % name)
                self.assertEqual(self.rollbacks(system, volume, name), [], out)
                self.assert_paired(log, what)
                self.assert_active(what)

    def test_restore_fails_part_way(self):
        """A restore whose storage restore fails on one volume, once: the volumes restored
        before it are restored back from their rollback snapshots, and every file system the
        restore took off line (a disk set's too, also when no volume was restored yet) is
        mounted again with the data it had, nothing locked, no lock or table file left. Of the
        rollback snapshots only those of volumes that still differ from them stay, each named
        with the command that deletes it: none once every volume is restored back; when the
        restore back of the first volume fails too (1536), that volume's alone."""
        restore_calls = ("snapshot-partial-restore-file", "snapshot-restore-file",
                         "snapshot-restore-volume")
        # (what, snapshot, mounts, system whose restore fails, system whose restore back from
        # the rollback snapshot fails, the mounts left with the snapshot's data).
        cases = (
            ("second of two volumes", "rs5", ["/mnt/acct", "/mnt/two"], "sys2", None, ()),
            ("disk set, nothing restored", "rs7", ["/mnt/data"], "sys1", None, ()),
            ("disk set and two more volumes", "rs8", ["/mnt/data", "/mnt/two", "/mnt/hacct"],
             "sys2", None, ()),
            ("second of two volumes, the first not restored back", "rs9",
             ["/mnt/acct", "/mnt/two"], "sys2", "sys1", ("/mnt/acct",)),
        )
        for what, name, mounts, system, no_rollback, restored in cases:
            with self.subTest(what):
                log = self.snapshot_then_change(name, *mounts)
                for call in restore_calls:
                    self.storage_fault(system, call, times=1)
                    if no_rollback:
                        self.sim_call(no_rollback, "<sim-fault-add><call>%s</call><pattern>"
                                      "*.RESTORE_ROLLBACK_*</pattern><action>fail</action>"
                                      "<reason>injected fault</reason><times>1</times>"
                                      "</sim-fault-add>" % call)
                res = self.restore("-fs", *mounts, "-snapname", name)
                self.clear_faults()
                out = res.stdout + res.stderr
                self.assertNotEqual(res.returncode, 0, out)
                self.assertRegex(res.stderr, r"\d{4}-\d{3}", out)
                self.assertNotIn("Successfully restored snapshot", res.stdout)
                if no_rollback:
                    self.assertIn(sct.message(1536), res.stderr, out)
                self.assert_paired(log, what)
                self.assert_active(what + ": " + out)
                for m in mounts:
                    self.assertEqual(self.read(m), "%s %s\n" % (
                        "as in" if m in restored else "changed after", name), (m, out))
                for sv in self.volumes_of(mounts):
                    kept = self.rollbacks(*sv, name)
                    keep = any(self.volumes_of([m]) == [sv] for m in restored)
                    self.assertEqual(len(kept), 1 if keep else 0, (sv, kept, out))
                    for snap in kept:
                        self.assertIn("\t\tsnap delete %s:/vol/%s:%s\n" % (sv + (snap,)),
                                      res.stdout, out)
                if not restored:
                    self.assert_live_clean(self.volumes_of(mounts), what)

    def both_sides(self):
        """What a restore could change: sys1's LUNs, maps, igroups and snapshots; the host's
        mounts, vfstab, disk sets, device nodes and data."""
        state = self.state("sys1")
        storage = {kind: sorted(ET.tostring(r).decode() for r in state.find(kind))
                   for kind in ("luns", "maps", "igroups", "snapshots")}
        root = os.path.join(self.sim, "root")
        host = {}
        for path in ("etc/mnttab", "etc/vfstab"):
            with open(os.path.join(root, path)) as f:
                host[path] = f.read()
        svm = os.path.join(self.sim, "state", "svm.json")
        if os.path.exists(svm):
            with open(svm) as f:
                host["svm"] = f.read()
        host["dev"] = sorted(os.listdir(os.path.join(root, "dev", "dsk")))
        host["data"] = {m: self.read(m) for m in ("/mnt/acct", "/mnt/data")}
        return storage, host

    def test_crafted_table_changes_nothing(self):
        """A snapshot whose table names what the product never writes (a blank in a disk-group
        name, a host volume or a LUN read as an option, a relative mount point) or that is
        larger than the bound: the restore is refused before it touches either side."""
        name = "rcraft"
        self.write("/mnt/data", "as in " + name)
        self.write("/mnt/acct", "as in " + name)
        self.take(name, "/mnt/data", "/mnt/acct")
        self.write("/mnt/data", "changed after " + name)
        self.write("/mnt/acct", "changed after " + name)
        table = self.volume_file("sys1", "vol1", ".stoc.xml", snapshot=name)
        with open(table) as f:
            written = f.read()
        # The table as written is taken: the restore's refusals below are the crafting's.
        self.assertIn("<dg-name> dg1 </dg-name>", written)
        self.assertIn("<hv-name> d10 </hv-name>", written)
        self.assertIn("<lun-name> dg_lun0 </lun-name>", written)
        self.assertIn("<fs-mntpt> /mnt/acct </fs-mntpt>", written)
        pad = "<!-- " + "x" * (16 << 20) + " -->\n"
        cases = (
            ("blank in a disk group", "<dg-name> dg1 </dg-name>", "<dg-name> db KvDg </dg-name>",
             1090),
            ("host volume as an option", "<hv-name> d10 </hv-name>", "<hv-name> -r </hv-name>",
             1090),
            ("LUN as an option", "<lun-name> dg_lun0 </lun-name>",
             "<lun-name> -rf </lun-name>", 1090),
            ("relative mount point", "<fs-mntpt> /mnt/acct </fs-mntpt>",
             "<fs-mntpt> mnt/acct </fs-mntpt>", 1090),
            ("past the bound", "</stoc>\n", "</stoc>\n" + pad, 1087),
        )
        before = self.both_sides()
        try:
            for what, old, new, number in cases:
                with self.subTest(what):
                    with open(table, "w") as f:
                        f.write(written.replace(old, new))
                    res = self.restore("-fs", "/mnt/data", "/mnt/acct", "-snapname", name)
                    out = res.stdout + res.stderr
                    self.assertNotEqual(res.returncode, 0, out)
                    self.assertIn(sct.message(number), res.stderr, out)
                    self.assertNotIn("Starting to restore", res.stdout, out)
                    self.assertEqual(self.both_sides(), before, out)
                    self.assert_active(what)
        finally:
            with open(table, "w") as f:
                f.write(written)
        # The table as written restores.
        res = self.restore("-fs", "/mnt/data", "/mnt/acct", "-snapname", name)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.read("/mnt/data"), "as in %s\n" % name)

    def backup_of(self, name):
        """A backup version of dsr on owm1 holding the snapshot NAME of sys1:/vol/vol1, as a
        dataset backup records it: its version."""
        # Versions are seconds and each must be new: one second past the last one made here
        # when the clock has not moved on, instead of waiting for it.
        version = max(int(time.time()), getattr(type(self), "last_version", 0) + 1)
        type(self).last_version = version
        res = self.enter("python3", "-c", MGMT_CALL, *OWM, "dp-backup-version-create",
                         input="<dataset-name-or-id>dsr</dataset-name-or-id><version-timestamp>"
                         "%d</version-timestamp><retention-type>daily</retention-type>"
                         "<version-members><snapshot-contents><primary-name>sys1:/vol1/-"
                         "</primary-name></snapshot-contents><snapshot-name>%s</snapshot-name>"
                         "<volume-name>sys1:/vol1</volume-name></version-members>"
                         % (version, name), timeout=300)
        self.assertIn('status="passed"', res.stdout, res.stdout + res.stderr)
        return version

    def owm_restores(self):
        """How often owm1 was asked to restore to the primary storage."""
        text = self.relay.post(OWM_SIM, "/sim", '<qapi version="1.15"><sim-state-dump/></qapi>')
        counts = ET.fromstring(text).find("results").find("state").find("call-counts")
        for c in counts:
            if c.findtext("name") == "dp-restore-to-primary":
                return int(c.findtext("count"))
        return 0

    def test_web_service_restores(self):
        """Type 46 restores and hands the job's result back. Type 75 is the restore a dataset
        restore asks for, naming the copy of the snapshot's table of contents the dataset
        restore read: without the dataset's mark it restores from the snapshot as 46 does;
        with it the management server brings the LUN back from the dataset's backup; a backup
        the server does not hold fails the restore (903), and a request without the table's
        copy fails with the table's parse failure (29), the LUN online again, the data and
        the host as they were."""
        if not RESTORE_HELPER:
            self.skipTest("no restore helper")
        self.configure('use-https-to-management-server="off"')
        helper = os.path.join(sct.TOOLS, os.path.basename(RESTORE_HELPER))
        cases = (
            ("type 46", "rs6", "46", None, 0),
            ("type 75 without a dataset", "rs6d", "75", None, 0),
            ("type 75 through the dataset's backup", "rs6b", "75", "backup", 0),
            ("type 75 of a backup the server does not hold", "rs6n", "75", "no backup", 903),
            ("type 75 without the table's copy", "rs6t", "75", "no table", 29),
        )
        for what, name, cmd_type, dataset, status in cases:
            with self.subTest(what):
                self.write("/mnt/acct", "as in " + name)
                self.take(name, "/mnt/acct")
                words = []
                if cmd_type == "75" and dataset != "no table":
                    # The table as the dataset restore fetched it, in the host's /tmp.
                    copy = "/tmp/%s.stoc.xml" % name
                    with open(self.volume_file("sys1", "vol1", ".stoc.xml", snapshot=name)) as f:
                        table = f.read()
                    with open(os.path.join(self.sim, "root", copy.lstrip("/")), "w") as f:
                        f.write(table)
                    words.append("stoc=" + copy)
                if dataset == "backup":
                    words += ["dataset", "dn=dsr", "bv=%d" % self.backup_of(name)]
                elif dataset:
                    words += ["dataset", "dn=dsr", "bv=7"]
                self.write("/mnt/acct", "changed after " + name)
                asked = self.owm_restores()
                res = self.enter(helper, cmd_type, *words, "fs=/mnt/acct", "snap=" + name,
                                 timeout=600)
                out = res.stdout + res.stderr
                restored = status == 0
                self.assertEqual(res.returncode, 0, out)
                self.assertIn("status %d\n" % status, res.stdout, out)
                self.assertEqual(self.owm_restores() - asked,
                                 1 if dataset in ("backup", "no backup") else 0, out)
                self.assertEqual(self.read("/mnt/acct"),
                                 "%s %s\n" % ("as in" if restored else "changed after", name),
                                 out)
                # The LUN the restore took offline for the server is online again, whatever
                # the server answered.
                lun = self.api("sys1", "lun-list-info", path=sct.RAW["/mnt/acct"][2])
                self.assertEqual(lun.findtext(".//online"), "true", what)
                self.assert_active(what)
                self.assert_live_clean([("sys1", "vol1")], what)


# The volume restores of a file system whose disk set spans sys2's volumes va and vb, stopped
# half way: (what, configuration lines, storage call of sys2 failing, the argument it fails
# for, its k-th call with that argument).
HALF_WAY_ROWS = (
    ("vb's volume restore, no fallback snapshots", ('create-vbbs-fallback-snaps="off"',),
     "snapshot-restore-volume", "vb", 1),
)
# What a volume restore stopped half way names: what it left, and the restore that finishes.
FINISH = re.compile(r"^\tTo finish, restore by LUN:\n\t\t(kelvane .*)$", re.M)


class SnapRestoreFaults(RestoreHost):
    """The restore fault table: every storage call and host command of a clean restore, of one
    and of two volumes, failing in turn; and volume restores stopped half way."""

    PREFIX = "e2e-snap-restore-faults-"
    SIM_CONFIG = sct.SIM_CONFIG.replace(
        '<volume name="vol2" size="1g"/>',
        '<volume name="vol2" size="1g"/><volume name="va" size="1g"/>'
        '<volume name="vb" size="1g"/>')

    # Calls a restore goes on past: the rollback snapshot's removal after a success and what
    # only the printing reads.
    SUCCEEDS = {"snapshot-delete"}

    def clean_restore(self, mounts, name):
        """A clean restore of the mounts: the storage calls per system and the host commands
        it made, by name."""
        self.take(name, *mounts)
        before = self.calls()
        start = len(self.cmdlog())
        res = self.restore("-fs", *mounts, "-snapname", name)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        after = self.calls()
        storage = sorted({(s, c) for s in self.SYSTEMS for c, n in after[s].items()
                          if n > before[s].get(c, 0) and not c.startswith("sim-")})
        host = sorted({" ".join(e["argv"][:2]).split("/")[-1] if e["command"] == "lockfs"
                       else e["command"] for e in self.cmdlog()[start:]})
        return storage, host

    def fresh_host(self):
        """A new host in place of one an earlier row or table left with file systems
        unmounted (that row failed): the rows after it start as the table's first did."""
        cls = type(self)
        cls.tearDownClass()
        cls.daemon = False
        cls.conf_now = None
        cls.setUpClass()
        self.configure()

    def run_table(self, mounts):
        if self.mounted() != set(sct.RAW) | set(sct.SETS):
            self.fresh_host()
        volumes = self.volumes_of(mounts)
        for m in mounts:
            self.write(m, "as in the snapshot")
        storage, host = self.clean_restore(mounts, "rclean")
        self.assertTrue(storage and host, (storage, host))
        rows = [("storage", s, c) for s, c in storage] + [("host", None, h) for h in host]
        # Numbered in the whole table, so that a row's names are the same in every part.
        for n, (side, system, call) in kvhost.share_of(enumerate(rows), kvhost.rows_part()):
            what = "%s %s" % (system or "host", call)
            if ROWS and not re.search(ROWS, what):
                continue
            with self.subTest(what):
                if self.mounted() != set(sct.RAW) | set(sct.SETS):
                    self.fresh_host()
                name = "rft%d" % n
                log = self.snapshot_then_change(name, *mounts)
                self.clear_faults()
                if side == "storage":
                    self.storage_fault(system, call)
                else:
                    self.host_fault("^" + re.escape(call) + "( |$)")
                res = self.restore("-fs", *mounts, "-snapname", name)
                self.clear_faults()
                out = res.stdout + res.stderr
                try:
                    self.check_row(res, out, what, name, mounts, volumes, log, call)
                finally:
                    self.tidy(volumes, name)

    def check_row(self, res, out, what, name, mounts, volumes, log, call):
        """One row's checks: the outcome, the data, the host and the records. A file system
        the host could not mount again is named with the host command that mounts it, which
        then works (the host keeps its mount-table entry)."""
        unmounted = (set(sct.RAW) | set(sct.SETS)) - self.mounted()
        if unmounted:
            left = LEFT_UNMOUNTED.search(res.stdout)
            self.assertIsNotNone(left, "%s: %s left unmounted unnamed: %s"
                                 % (what, sorted(unmounted), out))
            named = left.group(1).split()
            self.assertTrue(unmounted <= set(named), (what, sorted(unmounted), out))
            for command in left.group(2).splitlines():
                argv = command.split()
                self.assertEqual(argv[0], "mount", out)
                done = self.enter(*argv)
                self.assertEqual(done.returncode, 0, (command, done.stdout + done.stderr))
            self.assertEqual(self.mounted(), set(sct.RAW) | set(sct.SETS), out)
        # Each failure is reported once: a report's text repeats at most once per file system
        # (the printed text does not name the object).
        reports = re.findall(r"^\d{4}-\d{3} .*$", out, re.M)
        self.assertLessEqual(max([reports.count(r) for r in reports] + [0]), len(mounts),
                             "%s: a report repeated: %s" % (what, out))
        data = {m: self.read(m) for m in mounts}
        if res.returncode == 0:
            self.assertEqual(data, {m: "as in %s\n" % name for m in mounts}, out)
        else:
            self.assertRegex(res.stderr + res.stdout, r"\d{4}-\d{3}", out)
            self.assertNotIn("Successfully restored snapshot", res.stdout, out)
            # As before, or as the snapshot where the restore of that volume went
            # through and its rollback could not be made.
            for m in mounts:
                self.assertIn(data[m], ("changed after %s\n" % name,
                                        "as in %s\n" % name), (what, m, out))
        if call in self.SUCCEEDS:
            self.assertEqual(res.returncode, 0, out)
        if not call.startswith("lockfs -u"):
            self.assertEqual(self.locked(), [], what)
        if not call.startswith(("umount", "lockfs -u")):
            self.assertEqual(self.mounted(), set(sct.RAW) | set(sct.SETS), what)
        self.assert_paired(log, what)
        # A table or lock file whose deletion failed may stay, named by its report.
        left = [(sv, f) for sv in volumes for f in (".stoc.xml", ".kelvane_lock")
                if os.path.exists(self.volume_file(*sv, f))]
        if left:
            self.assertTrue(any(sct.message(n) in out for n in sct.LEFT_TABLE_REPORTS),
                            "%s: %s left on the live volumes without its report: %s"
                            % (what, left, out))

    def tidy(self, volumes, name):
        """What a failed row left taken away, so that the next rows start clean."""
        for system, volume in volumes:
            self.drop_all(system, volume, name)
            for f in (".stoc.xml", ".kelvane_lock"):
                if os.path.exists(self.volume_file(system, volume, f)):
                    self.api(system, "file-delete-file", path="/vol/%s/%s" % (volume, f))
        for mount in self.locked():
            self.enter("lockfs", "-u", mount)
        for mount in (set(sct.RAW) | set(sct.SETS)) - self.mounted():
            self.enter("mount", mount)

    def test_one_volume(self):
        self.run_table(["/mnt/acct"])

    def test_two_volumes(self):
        self.run_table(["/mnt/acct", "/mnt/two"])
        self.run_half_way_rows()

    def run_half_way_rows(self):
        """A volume restore over va and vb that stops once va is restored: the report names
        the volumes restored and not, the file system and disk set it left off line, the
        rollback snapshots it keeps and the restore by LUN that finishes, which, run, brings
        the file system back with the snapshot's data."""
        mount, dg, luns = "/mnt/vt", "vtdg", ["/vol/va/vt_l0", "/vol/vb/vt_l1"]
        # Made by hand, as the class's own disk set: storage create keeps a disk group on one
        # volume.
        for lun in luns:
            self.api("sys2", "lun-create-by-size", path=lun, size=str(32 << 20),
                     ostype="solaris")
            self.api("sys2", "lun-map", path=lun, initiator_group="host_fcp")
        self.must(self.SIMHOST, "enter", self.sim, "--", "devfsadm", "-Cv")
        self.fs_helper("sys2", "prepare", ",".join(luns))
        self.fs_helper("sys2", "create-dg", dg, ",".join(luns))
        res = self.must(self.SIMHOST, "enter", self.sim, "--", "metaset", "-s", dg)
        drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
        self.assertEqual(len(drives), 2, res.stdout)
        self.must(self.SIMHOST, "enter", self.sim, "--", "metainit", "-s", dg, "d10", "2", "1",
                  drives[0] + "s0", "1", drives[1] + "s0")
        self.fs_helper("sys2", "hvfs", dg + "/d10", mount)
        self.addCleanup(self.kv, "storage", "delete", "-fs", mount, "-full")
        for n, (what, config, call, argument, nth) in enumerate(HALF_WAY_ROWS):
            with self.subTest(what):
                name = "rhw%d" % n
                self.configure(*config)
                self.write(mount, "as in " + name)
                res = self.kv("snap", "create", "-fs", mount, "-snapname", name)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                for volume in ("va", "vb"):
                    self.addCleanup(self.drop_all, "sys2", volume, name)
                self.write(mount, "changed after " + name)
                self.sim_call("sys2", "<sim-fault-add><call>%s</call><pattern>%s</pattern>"
                              "<action>fail</action><reason>injected fault</reason><times>1"
                              "</times><nth>%d</nth></sim-fault-add>" % (call, argument, nth))
                res = self.restore("-fs", mount, "-snapname", "sys2:/vol/va:" + name, "-vbbs",
                                   "execute", "-force", "-noprompt")
                self.clear_faults()
                out = res.stdout + res.stderr
                self.assertNotEqual(res.returncode, 0, out)
                self.assertIn(sct.message(2314), res.stderr, out)
                for part in ("\tRestored from the snapshot:\n\t\tsys2:/vol/va\n",
                             "\tNot restored:\n\t\tsys2:/vol/vb\n",
                             "\t\tfile system %s\n" % mount, "\t\tdisk group "):
                    self.assertIn(part, res.stdout, out)
                self.assertFalse(self.is_mounted(mount), out)
                for kept in re.findall(r"^\t\t(sys2:/vol/(v[ab]):(\S+))$", res.stdout, re.M):
                    self.assertIn(kept[2], self.snapshots("sys2", kept[1]), out)
                finish = FINISH.search(res.stdout)
                self.assertIsNotNone(finish, out)
                words = finish.group(1).split()
                self.assertNotIn("-vbbs", words, out)
                done = self.kv(*words[1:])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(self.is_mounted(mount), done.stdout)
                self.assertEqual(self.read(mount), "as in %s\n" % name)
                self.assertEqual(self.locked(), [], what)

    def is_mounted(self, mount):
        res = self.enter("/bin/sh", "-c", "mount")
        return re.search(r"(^|\s)%s\s" % re.escape(mount), res.stdout, re.M) is not None


# The other LUNs a host has connected, none of which the commands below name: per system 8,
# half in the volume the commands work on and half in a volume of their own, 16 in all.
OTHER_VOLUMES = {"sys1": ("vol1", "othv"), "holm1": ("hvol1", "hothv")}
OTHER_LUNS = ["/vol/%s/other_%d" % (volume, i)
              for volume in ("vol1", "othv") for i in range(4)]
# A host device's disk name (a LUN's place among the host's disks depends on what it has).
DISK = re.compile(r"\bc\d+t[0-9A-Za-z]+d\d+")
ROLLBACK_STAMP = re.compile(r"RESTORE_ROLLBACK_\d{8}_\d{6}_\d+")
# A round per dialect: the system, its volume, the file system restored and the one connected.
ROUNDS = {"classic": ("sys1", "vol1", "/mnt/data", "/mnt/acct"),
          "cluster": ("holm1", "hvol1", "/mnt/hdata", "/mnt/hacct")}


def other_luns_config():
    text = sct.SIM_CONFIG
    for system, (volume, own) in OTHER_VOLUMES.items():
        line = '<volume name="%s" size="2g"/>' % volume
        text = text.replace(line, line + '\n        <volume name="%s" size="1g"/>' % own, 1)
    return text


# The options the host's mount table shows for a UFS mounted without any: a restore that mounts
# a file system again writes them into its vfstab entry in place of "-", to the same effect.
MOUNTED_UFS = "rw,intr,largefiles,logging,xattr,onerror=panic"


def same_options(entry):
    fields = entry.split("\t")
    if len(fields) == 7 and fields[6] == MOUNTED_UFS:
        fields[6] = "-"
    return "\t".join(fields)


def without_disks(text):
    """A text with the host's disk names and the restore's time stamps taken out."""
    return ROLLBACK_STAMP.sub("RESTORE_ROLLBACK_<stamp>", DISK.sub("<disk>", text))


class OtherLuns(RestoreHost):
    """storage create -fs, snap restore, snap connect, snap disconnect and storage delete -full
    on both dialects print the same, end with the same status and change the host the same way
    with 16 other LUNs connected as with none: a command works on what it names, whatever else
    the host sees. The other LUNs stay mapped and seen."""

    PREFIX = "e2e-snap-other-luns-"
    SIM_CONFIG = other_luns_config()

    def host_view(self):
        """Mounts and vfstab entries below /mnt, disk sets and device nodes, disk names out."""
        root = os.path.join(self.sim, "root")
        with open(os.path.join(root, "etc", "mnttab")) as f:
            mounts = sorted(without_disks(" ".join(line.split("\t")[:3])) for line in f
                            if "\t/mnt/" in line)
        with open(os.path.join(root, "etc", "vfstab")) as f:
            vfstab = sorted(same_options(without_disks(line.rstrip("\n"))) for line in f
                            if not line.startswith("#") and "/mnt/" in line)
        sets = self.in_host("metaset | sed -n 's/^Set name = \\([^,]*\\),.*/\\1/p'").split()
        nodes = sorted(os.listdir(os.path.join(root, "dev", "dsk")))
        return {"mounts": mounts, "vfstab": vfstab, "sets": sorted(sets), "nodes": nodes}

    @staticmethod
    def change(before, after):
        """The host after a step, disk names out: its mounts, vfstab entries and disk sets,
        and the device nodes the step added and took away (the other LUNs' nodes stay)."""
        out = {key: after[key] for key in ("mounts", "vfstab", "sets")}
        out["nodes"] = (sorted(without_disks(e) for e in after["nodes"]
                               if e not in before["nodes"]),
                        sorted(without_disks(e) for e in before["nodes"]
                               if e not in after["nodes"]))
        return out

    def round(self, dialect):
        """Each step's status, output (disk names out) and change of the host."""
        system, volume, restored, connected = ROUNDS[dialect]
        snapshot = "oth_" + dialect
        steps = [
            ("storage create", ("storage", "create", "-fs", "/mnt/oth_new", "-filervol",
                                "%s:/vol/%s" % (system, volume), "-dgsize", "40m")),
            ("snap create", ("snap", "create", "-fs", restored, connected, "-snapname",
                             snapshot)),
            ("snap restore", ("snap", "restore", "-fs", restored, "-snapname", snapshot)),
            ("snap connect", ("snap", "connect", "-fs", connected, connected + "_oth",
                              "-snapname", "%s:/vol/%s:%s" % (system, volume, snapshot))),
            ("snap disconnect", ("snap", "disconnect", "-fs", connected + "_oth")),
            ("storage delete", ("storage", "delete", "-fs", "/mnt/oth_new", "-full")),
        ]
        seen = []
        try:
            for what, words in steps:
                before = self.host_view()
                res = self.kv(*words)
                seen.append((what, res.returncode, without_disks(res.stdout),
                             without_disks(res.stderr), self.change(before, self.host_view())))
        finally:
            self.drop_all(system, volume, snapshot)
        return seen

    def connect_others(self):
        for system in OTHER_VOLUMES:
            for path in OTHER_LUNS:
                if system == "holm1":
                    path = path.replace("/vol1/", "/hvol1/").replace("/othv/", "/hothv/")
                self.api(system, "lun-create-by-size", path=path, size=str(16 << 20),
                         ostype="solaris")
                self.api(system, "lun-map", path=path, initiator_group="host_fcp")
        self.in_host("devfsadm -Cv >/dev/null")

    def maps(self):
        return {s: sorted((r.findtext("path"), r.findtext("igroup"))
                          for r in self.state(s).find("maps")) for s in OTHER_VOLUMES}

    def test_commands_with_other_luns_connected(self):
        alone = {d: self.round(d) for d in ROUNDS}
        nodes = set(self.host_view()["nodes"])
        self.connect_others()
        seen = set(self.host_view()["nodes"]) - nodes
        # Each LUN is seen through both of the host's ports.
        self.assertEqual(len({DISK.match(n).group(0) for n in seen}),
                         len(OTHER_VOLUMES) * len(OTHER_LUNS) * len(sct.FC_PORTS),
                         sorted({DISK.match(n).group(0) for n in seen}))
        maps = self.maps()
        for dialect in ROUNDS:
            for (what, *first), (_, *again) in zip(alone[dialect], self.round(dialect)):
                with self.subTest(dialect=dialect, step=what):
                    self.assertEqual(first[0], 0, first[1] + first[2])
                    self.assertEqual(again, first)
        self.assertEqual(self.maps(), maps)
        self.assertTrue(seen <= set(self.host_view()["nodes"]), "the other LUNs are still seen")


class RestoreOfAnAddedLun(RestoreHost):
    """A disk set that got a LUN after its snapshot was taken: the restore refuses without
    -force, saying that -force deletes the LUNs it names, and with -force names each LUN it
    deleted. Both dialects: dg1 on the classic system, hdg on the holmrack."""

    PREFIX = "e2e-restore-added-lun-"

    def test_refusal_names_what_force_deletes_and_force_names_what_it_deleted(self):
        rows = [
            # (dialect, disk set, mount point, system, volume)
            ("classic", "dg1", "/mnt/data", "sys1", "vol1"),
            ("holmrack", "hdg", "/mnt/hdata", "holm1", "hvol1"),
        ]
        for dialect, dg, mount, system, volume in rows:
            with self.subTest(dialect):
                name = "al_" + dg
                self.write(mount, "as in " + name)
                self.take(name, mount)
                luns = lambda: {r.findtext("path") for r in self.state(system).find("luns")}
                before = luns()
                res = self.kv("storage", "resize", "-dg", dg, "-growby", "20m", "-addlun")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                added = sorted(luns() - before)
                self.assertEqual(len(added), 1, res.stdout)
                lun = added[0]
                self.write(mount, "changed after " + name)

                res = self.restore("-dg", dg, "-snapname",
                                   "%s:/vol/%s:%s" % (system, volume, name))
                out = res.stdout + res.stderr
                self.assertNotEqual(res.returncode, 0, out)
                self.assertIn(sct.message(1095), out)
                self.assertIn("%s:%s" % (system, lun), out)
                self.assertIn("With -force the restore deletes from the storage system each "
                              "LUN named above as added since the snapshot was taken.", out)
                self.assertIn(lun, luns(), "the refusal deleted nothing")
                self.assertEqual(self.read(mount), "changed after %s\n" % name)

                res = self.restore("-force", "-noprompt", "-dg", dg, "-snapname",
                                   "%s:/vol/%s:%s" % (system, volume, name))
                out = res.stdout + res.stderr
                self.assertEqual(res.returncode, 0, out)
                self.assertIn("Deleted LUN %s:%s: it was added since the snapshot was taken.\n"
                              % (system, lun), res.stdout)
                self.assertNotIn(lun, luns())
                self.assertEqual(self.read(mount), "as in %s\n" % name)


if __name__ == "__main__":
    kvhost.main(ready=all((sct.STORAGE_SIM, sct.PWSET_HELPER, sct.FS_HELPER)),
                why="snap restore scenarios need root, namespaces and the test programs; "
                    "skipped")
