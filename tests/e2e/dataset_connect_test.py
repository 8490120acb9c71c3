#!/usr/bin/python3
"""Restores to new paths and backup connects of a dataset backup, end to end inside a
simulated host, through the in-host dataset helper (types 74 and 66 with their records) and,
for the main forms, through kelvane and the running daemon.

The host (FC, multipathing off, the daemon running) reaches sys1, sys2 and the management
server owm1 (release 4.1), whose policy pol1 backs node 1 up to node 2 on sys2:/bk. Made
beforehand as an administrator would: the disk set dg1 whose d10 (UFS at /mnt/db) spans two
LUNs of sys1:/vol/vol1, a UFS on a LUN of vol1 at /mnt/raw, the mapped LUN lunX of vol1 and
an NFS mount of sys1:/vol/nfsv/qtn at /mnt/nfs. The dataset ds1 (policy pol1) gets the four as
members (member add), then the backup version V with "dataset_snap_1" (backup start, local
backup) and, after transfer now, its node-2 backup B2 on sys2; the data changes afterwards.

- restore to new paths (74): /mnt/db to /mnt/db_new: the job's mapping, /mnt/db_new with the
  backup's data on the LUN copies the server restored to new paths, the disk set imported
  under a new name, /mnt/db untouched; one file system twice to one new mount point is
  refused with "Multiple new mount points specified %s\\n" in the job result's message (the
  record's own message stays the job's);
- kelvane dataset restore -dap: the job id, the job followed to its end;
- backup connect (66, kelvane dataset mount_backup) from B2: "Successfully mounted access
  points.", the mapping, /mnt/db_copy with the backup's data; a long destination LUN: 2749,
  status 1; an access point in no member: "Could not locate access point in dataset";
- a fault at the k-th management-server call of each name of one restore to new paths and of
  one backup connect (over the calls of a clean run, each once): the command fails with the
  server's text and nothing is left behind (no new mount, disk set, map or clone; copies the
  server restored before the failing step stay unmapped), /mnt/db untouched.

Run one class per CTest entry (connects, faults); KV_ROWS_PART=i/n runs the i-th of n parts of
a fault table.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
DATASET_HELPER. Needs root and namespaces.
"""

import os
import re
import subprocess
import sys
import textwrap
import time
import xml.etree.ElementTree as ET

import dataset_test
import fault_sweep
import kvhost
import sanhost
import snap_commands_test as snaps

HELPER = os.environ.get("DATASET_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
OWM = ("127.0.0.40", "admin", "owm1 secret")
SIM_PORT = 8088
DAEMON_PASSWORD = "daemon secret"
REASON = "Injected failure of the call"
# A fault-table row's command ends (a clean run takes seconds; a wait for a stale lock about
# two minutes) within this, or the row fails naming itself instead of holding up the entry.
ROW_SECONDS = 300

DG_LUNS = ["/vol/vol1/dg_lun0", "/vol/vol1/dg_lun1"]
RAW_LUN = "/vol/vol1/raw_lun"
LUN_X = "/vol/vol1/lunX"
SNAP = "dataset_snap_1"
LONG_SNAP = "sys1:/vol/vol1:" + SNAP

SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret"),
           "sys2": ("127.0.0.3", "root", "sys2 secret")}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret"
              serial="7100000011">
        {prbac}
        <volume name="vol1" size="2g"/>
        <volume name="nfsv" size="1g"><qtree name="qtn"/></volume>
        <export pathname="/vol/nfsv/qtn"><read-write all-hosts="true"/><root all-hosts="true"/>
        </export>
        {igroup}
      </system>
      <system name="sys2" address="127.0.0.3" user="root" password="sys2 secret"
              serial="7100000012">
        {prbac}
        <volume name="bk" size="2g"/>
        {igroup}
      </system>
      <mgmt-server name="owm1" address="127.0.0.40" user="admin" password="owm1 secret"
                   version="4.1">
        <policy name="pol1" description="backups">
          <node name="Primary data" hourly-retention-count="4" daily-retention-count="7"/>
          <node name="Backup" volume="sys2:/bk" daily-retention-count="14"/>
          <connection type="backup" from="Primary data" to="Backup"/>
        </policy>
        <dataset name="ds1" policy="pol1"/>
      </mgmt-server>
    </storage-sim>
    """).format(prbac=snaps.PRBAC, igroup=snaps.IGROUP)

CONF = ('rbac-method="native"', 'use-https-to-management-server="off"') + snaps.BASE_CONF


def local(tag):
    return tag.split("}")[-1]


def job_message(reply):
    """The message of a restore's job result ({} without one)."""
    for e in reply.root.iter():
        if local(e.tag) == "JobResult":
            for m in e:
                if local(m.tag) == "Message":
                    return {local(f.tag): (f.text or "") for f in m}
    return {}


def mappings(reply):
    """(source name, new name) of each storage-resource mapping of a reply."""
    out = []
    for e in reply.root.iter():
        if local(e.tag) != "StorageResourceMapping":
            continue
        names = {}
        for r in e:
            for f in r:
                if local(f.tag) == "ResourceName":
                    names[local(r.tag)] = f.text or ""
        out.append((names.get("SourceResource"), names.get("DestinationResource")))
    return out


class ConnectHost(sanhost.SanHostCase):
    """The host with its file systems, the daemon running, ds1 with its backups."""
    PREFIX = "e2e-dataset-connect-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, snaps.PWSET_HELPER, FS_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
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
        for lun in DG_LUNS + [RAW_LUN, LUN_X]:
            cls.api("sys1", "lun-create-by-size", path=lun, size=str(32 << 20), ostype="solaris")
            cls.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.fs_helper("prepare", ",".join(DG_LUNS + [RAW_LUN, LUN_X]), "rawfs", RAW_LUN,
                      "/mnt/raw")
        cls.fs_helper("create-dg", "dg1", ",".join(DG_LUNS))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metaset", "-s", "dg1")
        drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
        if len(drives) != 2:
            raise RuntimeError("metaset -s dg1: %s" % res.stdout)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metainit", "-s", "dg1", "d10", "2", "1",
                 drives[0] + "s0", "1", drives[1] + "s0")
        cls.fs_helper("hvfs", "dg1/d10", "/mnt/db")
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
        cls.make_backups()

    @classmethod
    def fs_helper(cls, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         "sys1", *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))

    @classmethod
    def helper(cls, *words, timeout=600):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/dataset_helper",
                         "--beside-daemon", *[str(w) for w in words], timeout=timeout)
        m = re.search(r"step (\d+) status (-?\d+)\nreply\n(.*)", res.stdout, re.S)
        if res.returncode != 0 or m is None:
            raise RuntimeError("dataset_helper %s: %s%s" % (words, res.stdout, res.stderr))
        xml = m.group(3)
        start = xml.find("<")
        return dataset_test.Reply(int(m.group(2)), xml[start:] if start >= 0 else "")

    @classmethod
    def in_host(cls, script):
        return cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c", script).stdout

    @classmethod
    def make_backups(cls):
        """ds1's members, the version V with dataset_snap_1 and its node-2 backup B2; then
        the data changed."""
        def ok(reply, what):
            if reply.status != 0:
                raise RuntimeError("%s: %r" % (what, reply))
            return reply
        ok(cls.helper(83, "dn=ds1", "ap=6:/mnt/db", "ap=6:/mnt/raw", "ap=12:sys1:" + LUN_X,
                      "ap=6:/mnt/nfs"), "member add")
        for mount in ("/mnt/db", "/mnt/raw", "/mnt/nfs"):
            cls.in_host('echo "as in V" > %s/table.dat' % mount)
        started = ok(cls.helper(52, "dn=ds1", "rt=1"), "backup start")
        cls.version = int(started.texts("BackupVersion")[0])
        ok(cls.helper(64, "dn=ds1", "bv=%d" % cls.version), "local backup")
        ok(cls.helper(91, "dn=ds1", "rt=1"), "transfer now")
        node2 = [b for b, node in cls.backup_nodes().items() if node == "Backup"]
        if len(node2) != 1:
            raise RuntimeError("node-2 backups: %r" % cls.backup_nodes())
        cls.b2 = node2[0]
        for mount in ("/mnt/db", "/mnt/raw", "/mnt/nfs"):
            cls.in_host('echo "changed after V" > %s/table.dat' % mount)

    @classmethod
    def sim_call(cls, address, body):
        text = cls.relay.post(address, "/sim", '<qapi version="1.15">%s</qapi>' % body)
        results = ET.fromstring(text).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (body, text))
        return results

    @classmethod
    def owm_call(cls, body):
        return cls.sim_call("%s:%d" % (OWM[0], SIM_PORT), body)

    @classmethod
    def backup_nodes(cls):
        """{backup id: node name} of the server's backups."""
        return {int(row.findtext("id")): row.findtext("node")
                for row in cls.owm_call("<sim-state-dump/>").find("state").find("backups")}

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
        super().tearDownClass()

    def tearDown(self):
        self.owm_call("<sim-fault-clear/>")
        for address, _, _ in SYSTEMS.values():
            self.sim_call(address, "<sim-fault-clear/>")

    # ----- both sides -----------------------------------------------------------------------

    def kv(self, *words):
        return self.enter(KELVANE, *words, timeout=600)

    def read(self, mount):
        return self.in_host("cat %s/table.dat 2>/dev/null; true" % mount)

    def mounts(self):
        return set(re.findall(r"^(/\S+) on ", self.in_host("mount"), re.M))

    def disk_sets(self):
        return set(re.findall(r"^Set name = (\S+),", self.in_host("metaset 2>/dev/null; true"),
                              re.M))

    def storage_state(self):
        out = {}
        for system, (address, _, _) in SYSTEMS.items():
            state = self.sim_call(address, "<sim-state-dump/>").find("state")
            out[system] = fault_sweep.storage_state(state, [])
        return out

    def sides(self):
        """What a failed command must leave as it found: mounts, disk sets, the storage
        systems' maps and volumes (no clone, no copy mapped), and /mnt/db's data. Copies the
        server restored before a later step failed stay on the storage, unmapped."""
        storage = {s: {k: v for k, v in kinds.items() if k in ("maps", "volumes")}
                   for s, kinds in self.storage_state().items()}
        return {"mounts": sorted(self.mounts()), "disk sets": sorted(self.disk_sets()),
                "storage": storage, "db": self.read("/mnt/db"), "locks": self.dataset_locks()}

    def dataset_locks(self):
        """The volumes holding a dataset lock file: one a failed command leaves keeps every
        later dataset command of any host waiting for it to go stale."""
        out = []
        for system in SYSTEMS:
            base = os.path.join(self.san, "systems", system, "volumes")
            out += ["%s:%s" % (system, v) for v in sorted(os.listdir(base))
                    if os.path.exists(os.path.join(base, v, "files", ".dataset_lock"))]
        return out

    def server_calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.owm_call("<sim-state-dump/>").find("state").find("call-counts")
                if not c.findtext("name").startswith("sim-")}

    def restore_new_path(self, *maps, timeout=600, **extra):
        words = [74, "dn=ds1", "bv=%d" % self.version, "snap=" + SNAP, "ss=sys1", "sv=vol1"]
        words += ["map=" + m for m in maps] + ["%s=%s" % kv for kv in extra.items()]
        return self.helper(*words, timeout=timeout)

    def backup_connect(self, *maps, timeout=600):
        return self.helper(66, "dn=ds1", "bi=%d" % self.b2, "snap=" + SNAP, "ss=sys1",
                           "sv=vol1", *["map=" + m for m in maps], timeout=timeout)

    def assert_job_ok(self, reply):
        self.assertEqual(reply.status, 0, (reply, job_message(reply)))
        self.assertEqual(job_message(reply).get("returnCode", "0"), "0", job_message(reply))


class DatasetConnects(ConnectHost):

    def test_a_restore_to_new_paths(self):
        sets = self.disk_sets()
        got = self.restore_new_path("6:/mnt/db:/mnt/db_new")
        self.assert_job_ok(got)
        self.assertIn(("/mnt/db", "/mnt/db_new"), mappings(got))
        self.assertEqual(self.read("/mnt/db_new"), "as in V\n")
        self.assertEqual(self.read("/mnt/db"), "changed after V\n")
        self.assertIn("/mnt/db_new", self.mounts())
        self.assertIn("/mnt/db", self.mounts())
        new_sets = self.disk_sets() - sets
        self.assertEqual(len(new_sets), 1, self.disk_sets())
        self.assertNotIn("dg1", new_sets)
        # The copies the server restored to new paths carry the new file system.
        copies = [p for p, _, _, _ in self.storage_state()["sys1"]["luns"]
                  if p.startswith("/vol/vol1/restore_")]
        self.assertEqual(len(copies), 2, self.storage_state()["sys1"]["luns"])

        # One file system twice to one new mount point: refused before any storage work, in
        # the job result's message; the record's own message stays the job's.
        before = self.sides()
        twice = self.restore_new_path("6:/mnt/db:/mnt/db_twice", "6:/mnt/raw:/mnt/db_twice")
        self.assertEqual(twice.status, 903, twice)
        message = job_message(twice)
        self.assertEqual(message.get("messageNumber"), "2599", message)
        self.assertEqual(message.get("text"), "Multiple new mount points specified /mnt/db_twice")
        self.assertNotEqual(message.get("returnCode"), "0", message)
        self.assertEqual(twice.message.get("returnCode", "0"), "0", twice)
        self.assertEqual(self.sides(), before)

    def test_b_restore_through_kelvane(self):
        res = self.kv("dataset", "restore", "-dn", "ds1", "-bv", str(self.version), "-s",
                      LONG_SNAP, "-sap", "-mp", "/mnt/raw", "-dap", "-mp", "/mnt/raw_new")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        tag = re.search(r"The operation started successfully with job id (\w+)\n",
                        res.stdout).group(1)
        deadline = time.monotonic() + 300
        while True:
            state = self.kv("dataset", "job_status", "-job", tag)
            if "running" not in state.stdout or time.monotonic() > deadline:
                break
            time.sleep(1)
        self.assertIn("Job status : completed\n", state.stdout, state.stdout + state.stderr)
        self.assertEqual(self.kv("dataset", "job_status", "-job", tag, "-result").returncode, 0)
        self.assertEqual(self.read("/mnt/raw_new"), "as in V\n")
        self.assertEqual(self.read("/mnt/raw"), "changed after V\n")

    def test_c_backup_connect(self):
        res = self.kv("dataset", "mount_backup", "-dn", "ds1", "-bi", str(self.b2), "-s",
                      LONG_SNAP, "-sap", "-mp", "/mnt/db", "-dap", "-mp", "/mnt/db_copy")
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("Successfully mounted access points.\n", res.stdout)
        self.assertIn("Connected access points are:\n", res.stdout)
        self.assertIn("Original Access Point : File System /mnt/db\t\tNew Access Point : File "
                      "System /mnt/db_copy\t\t\n", res.stdout)
        self.assertEqual(self.read("/mnt/db_copy"), "as in V\n")
        self.assertEqual(self.read("/mnt/db"), "changed after V\n")
        # A clone of sys2's copy carries the connected file system, mapped to the host.
        sys2 = self.storage_state()["sys2"]
        clones = [v for v, _, parent in sys2["volumes"] if parent == "bk"]
        self.assertEqual(len(clones), 1, sys2["volumes"])
        self.assertTrue(any(p.startswith("/vol/%s/" % clones[0]) for p, _ in sys2["maps"]), sys2)

        before = self.sides()
        cases = [
            ("long destination LUN", ("12|sys1:%s|sys2:/vol/bk/lunX_copy" % LUN_X,), 1, "2749",
             "Long lun name sys2:/vol/bk/lunX_copy may not be speified for destination access "
             "point."),
            ("access point in no member", ("6:/mnt/none:/mnt/none_copy",), 903, None,
             "Could not locate access point in dataset"),
        ]
        for what, maps, status, number, text in cases:
            with self.subTest(what):
                got = self.backup_connect(*maps)
                self.assertEqual(got.status, status, got)
                if number:
                    self.assertEqual(got.message.get("messageNumber"), number, got)
                self.assertEqual(got.message.get("text"), text, got)
        self.assertEqual(self.sides(), before)


class DatasetConnectFaults(ConnectHost):
    """A failure of the k-th management-server call of one command, each k once."""

    def sweep(self, run, mount):
        """Runs run(label) once clean, then once per management-server call it made (the k-th
        call of each name) with that call failing: the command fails with a numbered report
        and leaves nothing behind; or, where the client absorbs the failure (the release
        query), the command did its whole work (mount(label) is mounted)."""
        mark = self.server_calls()
        self.assert_job_ok(run("clean", 600))
        after = self.server_calls()
        made = [(name, k) for name, n in sorted(after.items())
                for k in range(1, n - mark.get(name, 0) + 1)]
        self.assertTrue(made)
        rows = kvhost.share_of(made, kvhost.rows_part())
        print("%d of %d management-server calls failed in turn" % (len(rows), len(made)))
        for name, k in rows:
            label = "%s%d" % (name.replace("-", ""), k)
            with self.subTest(call=name, nth=k):
                before = self.sides()
                self.owm_call("<sim-fault-add><call>%s</call><nth>%d</nth><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (name, k, REASON))
                got = self.run_row(run, label, "%s #%d" % (name, k),
                                   lambda: self.owm_call("<sim-fault-clear/>"))
                message = job_message(got) or got.message
                if got.status == 0 and name == "owm-about":
                    self.assertIn(mount(label), self.mounts(), got)
                    continue
                # The failure is answered with a numbered report (the connect's own over the
                # loopback call, which need not quote the server).
                self.assertNotEqual(got.status, 0, got)
                self.assertTrue(message.get("messageNumber"), message)
                self.assertTrue(message.get("text"), message)
                self.assertEqual(self.sides(), before)

    def run_row(self, run, label, row, clear):
        """One row's command, its fault rules cleared after it. A command that does not end
        in time, or that leaves a dataset lock file behind, fails its row; the lock is
        removed as its message asks an administrator to, so that the later rows do not each
        wait for it to go stale."""
        try:
            got = run(label, ROW_SECONDS)
        except subprocess.TimeoutExpired:
            clear()
            self.fail("row %s: the command did not end within %d s" % (row, ROW_SECONDS))
        clear()
        left = self.dataset_locks()
        for lock in left:
            system, volume = lock.split(":", 1)
            os.remove(os.path.join(self.san, "systems", system, "volumes", volume, "files",
                                   ".dataset_lock"))
        if left:
            self.fail("row %s: the command left the dataset lock file on %s (status %d)"
                      % (row, ", ".join(left), got.status))
        return got

    def storage_counts(self):
        """{system: {call: count}} of the storage systems' own calls."""
        out = {}
        for system, (address, _, _) in SYSTEMS.items():
            state = self.sim_call(address, "<sim-state-dump/>").find("state")
            out[system] = {c.findtext("name"): int(c.findtext("count"))
                           for c in state.find("call-counts")
                           if not c.findtext("name").startswith("sim-")}
        return out

    def storage_sweep(self, run, mount):
        """The same with the k-th storage call of each system failing (k over the calls of a
        clean run, each once): a numbered failure leaving nothing behind, or, where the
        product absorbs the failure (a retried or optional call), the whole work done."""
        mark = self.storage_counts()
        self.assert_job_ok(run("clean", 600))
        after = self.storage_counts()
        made = [(system, k) for system in sorted(after)
                for k in range(1, sum(after[system].values()) -
                               sum(mark[system].values()) + 1)]
        self.assertTrue(made)
        rows = kvhost.share_of(made, kvhost.rows_part())
        print("%d of %d storage calls failed in turn" % (len(rows), len(made)))
        for system, k in rows:
            label = "%s_%d" % (system, k)
            with self.subTest(system=system, nth=k):
                before = self.sides()
                self.sim_call(SYSTEMS[system][0],
                              "<sim-fault-add><call>*</call><action>fail</action><nth>%d</nth>"
                              "<times>1</times><reason>%s</reason></sim-fault-add>"
                              % (k, REASON))
                got = self.run_row(run, label, "%s #%d" % (system, k),
                                   lambda: self.sim_call(SYSTEMS[system][0], "<sim-fault-clear/>"))
                message = job_message(got) or got.message
                if got.status == 0:
                    self.assertIn(mount(label), self.mounts(), got)
                    continue
                # A failure leaves no connected file system: a connect that completed before a
                # later step failed is taken back.
                self.assertNotIn(mount(label), self.mounts(), got)
                self.assertTrue(message.get("messageNumber"), message)
                self.assertTrue(message.get("text"), message)
                self.assertEqual(self.sides(), before)

    def test_restore_to_new_paths(self):
        mount = lambda label: "/mnt/raw_" + label
        self.sweep(lambda label, limit: self.restore_new_path("6:/mnt/raw:" + mount(label),
                                                             timeout=limit), mount)

    def test_backup_connect(self):
        mount = lambda label: "/mnt/rawc_" + label
        self.sweep(lambda label, limit: self.backup_connect("6:/mnt/raw:" + mount(label),
                                                           timeout=limit), mount)

    def test_storage_restore_to_new_paths(self):
        mount = lambda label: "/mnt/raws_" + label
        self.storage_sweep(lambda label, limit: self.restore_new_path(
            "6:/mnt/raw:" + mount(label), timeout=limit), mount)

    def test_storage_backup_connect(self):
        mount = lambda label: "/mnt/rawcs_" + label
        self.storage_sweep(lambda label, limit: self.backup_connect(
            "6:/mnt/raw:" + mount(label), timeout=limit), mount)


if __name__ == "__main__":
    PARTS = {"connects": "DatasetConnects", "faults": "DatasetConnectFaults"}
    sys.argv[1:] = [PARTS.get(a, a) for a in sys.argv[1:]]
    kvhost.main(bool(HELPER and FS_HELPER),
                "needs root, namespaces, DATASET_HELPER and FILE_SYSTEMS_HELPER; skipped")
