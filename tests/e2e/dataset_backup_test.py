#!/usr/bin/python3
"""Dataset backups end to end inside a simulated host: backup versions and their snapshots.

The host (FC, multipathing off) reaches storage system sys1 and the management server owm1
(release 4.1) of storage-sim; the daemon runs (the backup snapshot create asks it for the
snapshots). Made beforehand as an administrator would: UFS file systems on LUNs of
sys1:/vol/vol1 .. vol4 at /mnt/a .. /mnt/d and an NFS mount of the qtree sys1:/vol/nfsv/qtn at
/mnt/nfs. On owm1, the dataset ds1 (policy pol1) records /mnt/a and /mnt/nfs as members, ds4
records /mnt/a .. /mnt/d. The in-host dataset helper runs the commands as the daemon runs
their jobs:

- backup start: the version is the host time and the server's backup is "daily"; retention
  type 5 is refused before the server is asked;
- backup snapshot create (create_local_backup): "dataset_snap_1", then the lowest free
  number, on every member volume by one snapshot create of the daemon, one version member per
  volume with the snapshot's access time; a given name; stand-alone snapshots leave the version
  alone; a file-system type selects its members; code 7 and an access point in no member are
  refused;
- backup add of a snapshot made with snap create; one not made by this product and a long
  name are refused;
- a fault at each management-server call of backup start and of the local backup, and at the
  daemon's snapshot create: the backup versions are as they were, but for what the commands
  keep (a started version, snapshots already taken).

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
DATASET_HELPER. Needs root and namespaces.
"""

import os
import sys
import textwrap
import time
import xml.etree.ElementTree as ET

import kvhost
import sanhost
import snap_commands_test as snaps
from dataset_figures import MGMT_CALL
import dataset_test

HELPER = os.environ.get("DATASET_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
OWM = ("127.0.0.40", "admin", "owm1 secret")
SIM_PORT = 8088
DAEMON_PASSWORD = "daemon secret"

RAW = {"/mnt/a": "/vol/vol1/lun_a", "/mnt/b": "/vol/vol2/lun_b", "/mnt/c": "/vol/vol3/lun_c",
       "/mnt/d": "/vol/vol4/lun_d"}


def raw_member(mount):
    lun = RAW[mount]
    directory, name = lun.rsplit("/", 1)
    return ("[FS]%s[/FS][HV][/HV][VOL]sys1:%s[/VOL][LUN]%s[/LUN][VOLPROT][/VOLPROT]"
            "[QTPROT][/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE]ufs[/FS_TYPE]" % (mount, directory, name))


NFS_MEMBER = ("[FS]/mnt/nfs[/FS][HV][/HV][VOL]sys1:/vol/nfsv/qtn[/VOL][LUN][/LUN]"
              "[VOLPROT]sys1:/vol/nfsv[/VOLPROT][QTPROT]qtn[/QTPROT][VM_TYPE][/VM_TYPE]"
              "[FSTYPE]nfs[/FS_TYPE]")


def dataset(name, members):
    fields = "".join('<metadata name="__KVX__:%d" value="%s"/>' % (i, m)
                     for i, m in enumerate(members))
    return '<dataset name="%s" policy="pol1">%s</dataset>' % (name, fields)


SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret"
              serial="7100000011">
        {prbac}
        <volume name="vol1" size="1g"/><volume name="vol2" size="1g"/>
        <volume name="vol3" size="1g"/><volume name="vol4" size="1g"/>
        <volume name="bk" size="1g"/>
        <volume name="nfsv" size="1g"><qtree name="qtn"/></volume>
        <export pathname="/vol/nfsv/qtn"><read-write all-hosts="true"/><root all-hosts="true"/>
        </export>
        {igroup}
      </system>
      <mgmt-server name="owm1" address="127.0.0.40" user="admin" password="owm1 secret"
                   version="4.1">
        <policy name="pol1" description="backups">
          <node name="Primary data" hourly-retention-count="4" daily-retention-count="7"/>
          <node name="Backup" volume="sys1:/bk" daily-retention-count="14"/>
          <connection type="backup" from="Primary data" to="Backup"/>
        </policy>
        {ds1}
        {ds1v}
        {ds4}
      </mgmt-server>
    </storage-sim>
    """).format(prbac=snaps.PRBAC, igroup=snaps.IGROUP,
                ds1=dataset("ds1", [raw_member("/mnt/a"), NFS_MEMBER]),
                ds1v=dataset("ds1v", [raw_member("/mnt/a")]),
                ds4=dataset("ds4", [raw_member(m) for m in sorted(RAW)]))

CONF = ('rbac-method="native"', 'use-https-to-management-server="off"') + snaps.BASE_CONF


class BackupHost(sanhost.SanHostCase):
    """The host with its file systems, the daemon running, and the dataset helper."""
    PREFIX = "e2e-dataset-backup-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, snaps.PWSET_HELPER, FS_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    PROFILE = snaps.profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", "%s\towm1\n" % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", "owm1", OWM[1],
                 "1", input=OWM[2] + "\n")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", "KVX_DAEMON",
                 "kvx-daemon", "1", input=DAEMON_PASSWORD + "\n")
        for lun in RAW.values():
            cls.api("sys1", "lun-create-by-size", path=lun, size=str(32 << 20), ostype="solaris")
            cls.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        args = ["prepare", ",".join(RAW.values())]
        for mount, lun in RAW.items():
            args += ["rawfs", lun, mount]
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         "sys1", *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper: " + res.stdout + res.stderr)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", "/mnt/nfs")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs", "sys1:/vol/nfsv/qtn",
                 "/mnt/nfs")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "sys1:/vol/nfsv/qtn\t-\t/mnt/nfs\tnfs\t-\tyes\t-\n" >> /etc/vfstab')
        conf = os.path.join(cls.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(conf, "a") as f:
            f.write("".join(line + "\n" for line in CONF))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
        super().tearDownClass()

    def tearDown(self):
        self.owm_call("<sim-fault-clear/>")
        self.storage_call("<sim-fault-clear/>")

    # ----- the two sides --------------------------------------------------------------------

    def owm_call(self, body):
        return self.sim_call("%s:%d" % (OWM[0], SIM_PORT), body)

    def storage_call(self, body):
        return self.sim_call(self.SYSTEMS["sys1"][0], body)

    def sim_call(self, address, body):
        text = self.relay.post(address, "/sim", '<qapi version="1.15">%s</qapi>' % body)
        results = ET.fromstring(text).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + text)
        return results

    def backups(self, version=None):
        """The server's backups: {version: (retention, {volume: (snapshot, unique id,
        [qtrees])})}."""
        out = {}
        for row in self.owm_call("<sim-state-dump/>").find("state").find("backups"):
            members = {}
            text = row.findtext("version-members") or ""
            if text.strip():
                for m in ET.fromstring(text):
                    members[m.findtext("volume-name")] = (
                        m.findtext("snapshot-name"), m.findtext("snapshot-unique-id"),
                        [c.findtext("primary-name") for c in m.iter("snapshot-member-info")])
            out[int(row.findtext("version"))] = (row.findtext("retention"), members)
        return out if version is None else out.get(version)

    def owm_calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.owm_call("<sim-state-dump/>").find("state").find("call-counts")}

    def storage_calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.storage_call("<sim-state-dump/>").find("state").find("call-counts")}

    def snapshots(self, volume):
        """{name: access time} of a volume's snapshots."""
        res = self.api("sys1", "snapshot-list-info", volume=volume)
        return {s.findtext("name"): s.findtext("access-time")
                for s in res.iter("snapshot-info")}

    def delete_snapshots(self, prefix):
        for volume in ("vol1", "vol2", "vol3", "vol4", "nfsv"):
            for name in self.snapshots(volume):
                if name.startswith(prefix):
                    self.api("sys1", "snapshot-delete", volume=volume, snapshot=name)

    # The helper's steps as the dataset scenario runs them.
    steps = dataset_test.Datasets.steps
    step = dataset_test.Datasets.step

    def ok(self, reply):
        self.assertEqual(reply.status, 0, reply)
        self.assertEqual(reply.message.get("returnCode", "0"), "0", reply)

    def refused(self, reply, status, number, text):
        self.assertEqual(reply.status, status, reply)
        self.assertEqual(reply.message.get("messageNumber"), str(number), reply)
        # The response's text is the report's without its closing line feed.
        self.assertEqual(reply.message.get("text"), text.rstrip("\n"), reply)

    def server_version(self, name="ds1"):
        """A backup version made by the server's own call (as another client would start
        one): its version number."""
        time.sleep(1.1)
        version = int(time.time())
        res = self.enter("python3", "-c", MGMT_CALL, OWM[0], OWM[1], OWM[2],
                         "dp-backup-version-create",
                         input="<dataset-name-or-id>%s</dataset-name-or-id><version-timestamp>%d"
                         "</version-timestamp><retention-type>daily</retention-type>"
                         % (name, version), timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn('status="passed"', res.stdout)
        return version

    def start(self, name="ds1", retention=1):
        """A new backup version (a second apart from the last, as versions are seconds)."""
        time.sleep(1.1)
        got = self.step(52, "dn=" + name, "rt=%d" % retention)
        self.ok(got)
        return int(got.texts("BackupVersion")[0])


class DatasetBackups(BackupHost):

    def test_backup_start(self):
        before = time.time()
        version = self.start()
        self.assertLessEqual(int(before), version)
        self.assertLessEqual(version, time.time() + 1)
        self.assertEqual(self.backups(version), ("daily", {}))
        calls = self.owm_calls().get("dp-backup-version-create", 0)
        self.refused(self.step(52, "dn=ds1", "rt=5"), 903, 2412, "Unrecognized retention type.")
        self.refused(self.step(52, "rt=1"), 903, 2411, "Dataset name is not defined.")
        self.assertEqual(self.owm_calls().get("dp-backup-version-create", 0), calls)

    def test_local_backup(self):
        self.delete_snapshots("dataset_snap_")
        version = self.start()
        self.ok(self.step(64, "dn=ds1", "bv=%d" % version))
        times = {v: self.snapshots(v).get("dataset_snap_1") for v in ("vol1", "nfsv")}
        self.assertNotIn(None, times.values(), times)
        self.assertNotIn("dataset_snap_1", self.snapshots("vol2"))
        self.assertEqual(self.backups(version)[1], {
            "sys1:/vol1": ("dataset_snap_1", times["vol1"], ["sys1:/vol1/-"]),
            "sys1:/nfsv": ("dataset_snap_1", times["nfsv"], ["sys1:/nfsv/qtn"])})

        # the lowest free number; a given name; stand-alone snapshots leave the version alone
        self.ok(self.step(64, "dn=ds1", "bv=%d" % version))
        self.assertIn("dataset_snap_2", self.snapshots("vol1"))
        # a number taken on one of the members' volumes is passed over
        self.api("sys1", "snapshot-create", volume="nfsv", snapshot="dataset_snap_3")
        self.ok(self.step(64, "dn=ds1", "bv=%d" % version))
        self.assertIn("dataset_snap_4", self.snapshots("vol1"))
        self.assertNotIn("dataset_snap_3", self.snapshots("vol1"))
        self.ok(self.step(64, "dn=ds1", "bv=%d" % version, "loc=nightly"))
        self.assertEqual(self.backups(version)[1]["sys1:/vol1"][0], "nightly")
        members = self.backups(version)[1]
        self.ok(self.step(64, "dn=ds1", "bv=%d" % version, "loc=alone", "standalone=1"))
        self.assertIn("alone", self.snapshots("nfsv"))
        self.assertEqual(self.backups(version)[1], members)

        # a file-system type selects its members (6: ufs): /mnt/a alone
        other = self.start()
        self.ok(self.step(64, "dn=ds1", "bv=%d" % other, "loc=ufsonly", "fst=6"))
        self.assertIn("ufsonly", self.snapshots("vol1"))
        self.assertNotIn("ufsonly", self.snapshots("nfsv"))
        self.assertEqual(list(self.backups(other)[1]), ["sys1:/vol1"])

        # refusals, before any snapshot is taken
        creates = self.storage_calls().get("snapshot-create", 0)
        self.refused(self.step(64, "dn=ds1", "bv=%d" % other, "fst=7"), 903, 2526,
                     "Error - unknown fstype specified ")
        self.refused(self.step(64, "dn=ds1", "bv=%d" % other, "loc=x|||6|/mnt/b"), 903, 2537,
                     "Access point /mnt/b is not found in the dataset. Make sure to add them to "
                     "the dataset\n")
        self.assertEqual(self.storage_calls().get("snapshot-create", 0), creates)

    def test_backup_add(self):
        res = self.enter(KELVANE, "snap", "create", "-fs", "/mnt/a", "-snapname", "snapA",
                         timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        version = self.server_version()
        access = self.snapshots("vol1")["snapA"]
        self.ok(self.step(50, "dn=ds1", "bv=%d" % version, "loc=snapA|sys1|vol1"))
        self.assertEqual(self.backups(version)[1],
                         {"sys1:/vol1": ("snapA", access, ["sys1:/vol1/-"])})
        # the same snapshot named by its access point
        self.ok(self.step(50, "dn=ds1", "bv=%d" % version, "loc=snapA|||6|/mnt/a"))

        self.api("sys1", "snapshot-create", volume="vol1", snapshot="foreign")
        self.refused(self.step(50, "dn=ds1", "bv=%d" % version, "loc=foreign|||6|/mnt/a"), 903,
                     2485, "Snapshot sys1:/vol/vol1:foreign is not created by kelvane.")
        # named by its volume, the snapshot without a table of contents is not read at all
        self.assertNotEqual(self.step(50, "dn=ds1", "bv=%d" % version,
                                      "loc=foreign|sys1|vol1").status, 0)
        self.refused(self.step(50, "dn=ds1", "bv=%d" % version,
                               "loc=sys1:/vol/vol1:snapA|||6|/mnt/a"),
                     10, 2478, "Only short snapshot name may be specified.")
        self.refused(self.step(50, "dn=ds1", "bv=%d" % version), 903, 2475,
                     "Empty snapshot list specified.")
        self.assertEqual(self.backups(version)[1],
                         {"sys1:/vol1": ("snapA", access, ["sys1:/vol1/-"])})


class DatasetBackupFaults(BackupHost):
    """A failure of each management-server call of a command in turn, and of the daemon's
    snapshot create."""
    REASON = "Injected failure of the call"

    def server_calls(self):
        return {name: n for name, n in self.owm_calls().items() if not name.startswith("sim-")}

    def sweep(self, run, done):
        """Runs run(label) once clean, then once per management-server call it made (the k-th
        call of each name) with that call failing: the command fails with the server's text
        and the backups are as before; or, where the client absorbs the failure (the release
        query), the command did its whole work (done(label, reply, backups before)). The
        number of calls."""
        before = self.server_calls()
        self.ok(run("clean"))
        after = self.server_calls()
        made = [(name, k) for name, n in sorted(after.items())
                for k in range(1, n - before.get(name, 0) + 1)]
        self.assertTrue(made)
        for name, k in made:
            label = "%s%d" % (name.replace("-", ""), k)
            with self.subTest(call=name, nth=k):
                backups = self.backups()
                self.owm_call("<sim-fault-add><call>%s</call><nth>%d</nth><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (name, k, self.REASON))
                got = run(label)
                self.owm_call("<sim-fault-clear/>")
                if got.status == 0 and name == "owm-about":
                    self.assertTrue(done(label, got, backups), got)
                    continue
                self.assertNotEqual(got.status, 0, got)
                self.assertIn(self.REASON, got.message.get("text", ""), got)
                self.assertEqual(self.backups(), backups)
        return made

    def test_backup_start(self):
        def done(label, got, before):
            # a new version was started on the server, the one the reply names
            numbers = got.texts("BackupVersion")
            return (len(numbers) == 1 and int(numbers[0]) not in before
                    and int(numbers[0]) in self.backups())
        self.sweep(lambda label: self.step(52, "dn=ds1", "rt=0"), done)

    def test_local_backup(self):
        version = self.start()
        def done(label, got, before):
            return self.backups(version)[1].get("sys1:/vol1", ("",))[0] == label
        self.sweep(lambda label: self.step(64, "dn=ds1", "bv=%d" % version, "loc=" + label),
                   done)
        # the snapshots taken before the version modify failed stay
        self.assertIn("dpbackupversionmodify1", self.snapshots("vol1"))

    def test_snapshot_create_of_the_daemon(self):
        version = self.start()
        backups = self.backups()
        # the consistency group's commit that takes the snapshots
        self.storage_call("<sim-fault-add><call>cg-commit</call><action>fail</action>"
                          "<reason>injected fault</reason><times>1</times><nth>1</nth>"
                          "</sim-fault-add>")
        got = self.step(64, "dn=ds1", "bv=%d" % version, "loc=refused")
        self.assertEqual(got.status, 903, got)
        self.assertEqual(got.message.get("messageNumber"), "2546", got)
        self.assertEqual(self.backups(), backups)


if __name__ == "__main__":
    PARTS = {"backups": "DatasetBackups", "faults": "DatasetBackupFaults"}
    sys.argv[1:] = [PARTS.get(a, a) for a in sys.argv[1:]]
    kvhost.main(bool(HELPER and FS_HELPER),
                "needs root, namespaces, DATASET_HELPER and FILE_SYSTEMS_HELPER; skipped")
