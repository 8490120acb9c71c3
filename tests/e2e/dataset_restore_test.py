#!/usr/bin/python3
"""Restores of a dataset backup in place, end to end inside a simulated host.

The host (FC, multipathing off) reaches storage system sys1 and the management server owm1 (release 4.1) of
storage-sim; the daemon runs. Made beforehand as an administrator would: a disk set dg1 whose
d10 (UFS at /mnt/db) spans two LUNs of sys1:/vol/vol1, a UFS on a raw LUN of sys1:/vol/vol2
at /mnt/raw, the LUN lunX of vol2 with no file system, and an NFS mount of the qtree
sys1:/vol/nfsv/qtn at /mnt/nfs. The dataset ds1 on owm1 records the four as members (added
through the product), and its backup version V holds "dataset_snap_1" of vol1, vol2 and nfsv
(taken through the product); the data is changed after the backup.

The restore (type 73) runs through the in-host dataset helper as the daemon runs its job, and
through `kelvane dataset restore`: the daemon's internal snapshot restore takes the host
entities down, has owm1 restore the LUNs or files to primary in a job per storage volume under
that volume's dataset lock, and brings them up again.

- /mnt/db from vol1's snapshot (helper and kelvane): the backup's data, dg1 and the mount
  back, the server's restore job for both LUNs, the lock taken, refreshed and released;
- /mnt/raw and lunX of vol2 in one request (two units), the backup by id;
- /mnt/nfs from nfsv's snapshot: the qtree's data back, the mount as it was;
- refusals before anything is restored: one LUN shared and not, no access points;
- a server job that ends in "failure", "partial_success" or is aborted; the server refusing
  both units of vol2 (serial mode tries both and joins their texts); vol2's lock held by
  another process (the table of contents is read under it: 2835 once the lock is stale, the
  server never asked);
- with enable-dataset-parallel-restore the units of one request restore at once;
- two restores of one member started at once take turns on the volume's dataset lock;
- a rollback snapshot taken in best-effort mode: the restore completes with the warning;
- a fault at the k-th call of each management-server call a clean restore makes;
- `kelvaned stop` ends although a restore's result was never collected.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, DATASET_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys
import textwrap
import time
import xml.etree.ElementTree as ET

import dataset_test
import kvhost
import sanhost
import selftests_test
import snap_commands_test as snaps

HELPER = os.environ.get("DATASET_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
CONF = "/opt/TSLYkelvane/kelvane.conf"
OWM = ("127.0.0.40", "admin", "owm1 secret")
SIM_PORT = 8088
DAEMON_PASSWORD = "daemon secret"

DG_LUNS = ["/vol/vol1/dg_lun0", "/vol/vol1/dg_lun1"]
RAW_LUN = "/vol/vol2/raw_lun"
LUN_X = "/vol/vol2/lunX"
MOUNTS = ("/mnt/db", "/mnt/raw", "/mnt/nfs")
SNAP = "dataset_snap_1"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret"
              serial="7100000011">
        {prbac}
        <volume name="vol1" size="1g"/><volume name="vol2" size="1g"/>
        <volume name="bk" size="1g"/>
        <volume name="nfsv" size="256m"><qtree name="qtn"/></volume>
        <export pathname="/vol/nfsv/qtn"><read-write all-hosts="true"/><root all-hosts="true"/>
        </export>
        {igroup}
      </system>
      <mgmt-server name="owm1" address="{owm}" user="{user}" password="{password}"
                   version="4.1">
        <policy name="pol1" description="backups">
          <node name="Primary data" hourly-retention-count="4" daily-retention-count="7"/>
          <node name="Backup" volume="sys1:/bk" daily-retention-count="14"/>
          <connection type="backup" from="Primary data" to="Backup"/>
        </policy>
        <dataset name="ds1" policy="pol1"><metadata name="app" value="db"/></dataset>
      </mgmt-server>
    </storage-sim>
    """).format(prbac=snaps.PRBAC, igroup=snaps.IGROUP, owm=OWM[0], user=OWM[1],
                password=OWM[2])

BASE_CONF = ('rbac-method="native"', 'use-https-to-management-server="off"') + snaps.BASE_CONF
PARALLEL = ('enable-dataset-parallel-restore="on"',)

# A dataset lock whose content has not changed for two minutes.
STALE_LOCK = 908
FAILED = "Restore failed - "


def local(tag):
    return tag.split("}")[-1]


def kelvane_restore(enter, version, mount="/mnt/db", volume="vol1"):
    """`kelvane dataset restore` of the mount from the volume's backup snapshot through enter
    (a function running a command in the host), followed to the job's end: the -result's
    status and output, the job's last state on standard error ("[completed]")."""
    words = ["dataset", "restore", "-dn", "ds1", "-bv", str(version), "-s",
             "sys1:/vol/%s:%s" % (volume, SNAP), "-sap", "-mp", mount]
    start = enter(KELVANE, *words, timeout=300)
    job = re.search(r"^The operation started successfully with job id (\w+)$", start.stdout,
                    re.M)
    if start.returncode != 0 or job is None:
        return start
    deadline = time.monotonic() + 900
    while True:
        status = enter(KELVANE, "dataset", "job_status", "-job", job.group(1), timeout=300)
        state = re.search(r"^Job status : (\w+)$", status.stdout, re.M)
        if state is None or state.group(1) != "running" or time.monotonic() > deadline:
            break
        time.sleep(1)
    result = enter(KELVANE, "dataset", "job_status", "-job", job.group(1), "-result",
                   timeout=300)
    # The job's state goes with the output for the verdict (success needs "completed").
    return subprocess.CompletedProcess(
        words, result.returncode, start.stdout + result.stdout,
        start.stderr + "[%s]\n" % (state.group(1) if state else status.stdout.strip()) +
        result.stderr)


def result_message(reply):
    """The message of the job result record a restore step answers ({} when absent)."""
    for e in reply.root.iter():
        if local(e.tag) == "JobResult":
            for m in e:
                if local(m.tag) == "Message":
                    return {local(c.tag): (c.text or "") for c in m}
    return {}


class RestoreHost(sanhost.SanHostCase):
    """The host with its file systems and the daemon, ds1's members and its backup version,
    the data changed after the backup."""
    PREFIX = "e2e-dataset-restore-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    PROFILE = snaps.profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        enter = (cls.SIMHOST, "enter", cls.sim, "--")
        cls.must(*enter, "/bin/sh", "-c", 'printf "$1" >> /etc/hosts', "sh",
                 "%s\towm1\n" % OWM[0])
        cls.must(*enter, TOOLS + "/pwset_helper", "owm1", OWM[1], "1", input=OWM[2] + "\n")
        cls.must(*enter, TOOLS + "/pwset_helper", "KVX_DAEMON", "kvx-daemon", "1",
                 input=DAEMON_PASSWORD + "\n")
        for lun in DG_LUNS + [RAW_LUN, LUN_X]:
            cls.api("sys1", "lun-create-by-size", path=lun, size=str(32 << 20), ostype="solaris")
            cls.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(*enter, "devfsadm", "-Cv")
        cls.fs_helper("prepare", ",".join(DG_LUNS + [RAW_LUN, LUN_X]), "rawfs", RAW_LUN,
                      "/mnt/raw")
        cls.fs_helper("create-dg", "dg1", ",".join(DG_LUNS))
        res = cls.must(*enter, "metaset", "-s", "dg1")
        drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
        if len(drives) != 2:
            raise RuntimeError("metaset -s dg1: %s" % res.stdout)
        # d10 is a concatenation over both LUNs: a restore must bring back the two.
        cls.must(*enter, "metainit", "-s", "dg1", "d10", "2", "1", drives[0] + "s0", "1",
                 drives[1] + "s0")
        cls.fs_helper("hvfs", "dg1/d10", "/mnt/db")
        cls.must(*enter, "mkdir", "-p", "/mnt/nfs")
        cls.must(*enter, "mount", "-F", "nfs", "sys1:/vol/nfsv/qtn", "/mnt/nfs")
        cls.must(*enter, "/bin/sh", "-c",
                 'printf "sys1:/vol/nfsv/qtn\t-\t/mnt/nfs\tnfs\t-\tyes\t-\n" >> /etc/vfstab')
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()
        cls.conf_now = None
        cls.configure()
        cls.daemon = True

        cls.must_ok(cls.step_of(83, "dn=ds1", "ap=6:/mnt/db", "ap=6:/mnt/raw", "ap=6:/mnt/nfs",
                                "ap=12:sys1:" + LUN_X))
        for mount in MOUNTS:
            cls.write(mount, "as in the backup")
        time.sleep(1.1)  # a version is the host time in seconds
        start = cls.step_of(52, "dn=ds1", "rt=1")
        cls.must_ok(start)
        cls.version = int(start.texts("BackupVersion")[0])
        cls.must_ok(cls.step_of(64, "dn=ds1", "bv=%d" % cls.version))
        for mount in MOUNTS:
            cls.write(mount, "changed after the backup")

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop", timeout=300)
        super().tearDownClass()

    def tearDown(self):
        self.owm_call("<sim-fault-clear/>")
        self.owm_call("<sim-mgmt-job-set><steps>0</steps></sim-mgmt-job-set>")
        self.storage_call("<sim-fault-clear/>")

    # ----- set-up --------------------------------------------------------------------------

    fs_helper = classmethod(selftests_test.IscsiSvmHost.fs_helper.__func__)

    @classmethod
    def configure(cls, *lines):
        """The configuration with the lines; the daemon reads it when it starts, so a running
        one is restarted when the file changes (the helper reads it at each step)."""
        text = cls.conf_text + "".join(line + "\n" for line in BASE_CONF + lines)
        if text == cls.conf_now:
            return
        with open(cls.conf, "w") as f:
            f.write(text)
        cls.conf_now = text
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop", timeout=300)
        cls.start_daemon()

    @classmethod
    def start_daemon(cls):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)

    @classmethod
    def step_of(cls, *words):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/dataset_helper",
                         *[str(w) for w in words], timeout=900)
        m = re.search(r"step (\d+) status (-?\d+)\nreply\n(.*)\Z", res.stdout, re.S)
        if res.returncode != 0 or m is None:
            raise RuntimeError("dataset_helper %s: %s%s" % (words, res.stdout, res.stderr))
        xml = m.group(3)
        return dataset_test.Reply(int(m.group(2)), xml[xml.find("<"):] if "<" in xml else "")

    @staticmethod
    def must_ok(reply):
        if reply.status != 0 or reply.message.get("returnCode", "0") != "0":
            raise RuntimeError("step failed: %r" % reply)

    @classmethod
    def write(cls, mount, text):
        res = cls.relay.run(["/bin/sh", "-c", 'echo "$1" > "$2/table.dat"', "sh", text, mount])
        if res.returncode != 0:
            raise RuntimeError("write %s: %s" % (mount, res.stdout + res.stderr))

    # ----- the two sides -------------------------------------------------------------------

    def read(self, mount):
        res = self.in_host_run("cat", mount + "/table.dat")
        return res.stdout.strip() if res.returncode == 0 else None

    def data(self):
        return {m: self.read(m) for m in MOUNTS}

    def mounted(self):
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            return {l.split("\t")[1] for l in f if len(l.split("\t")) > 2}

    def assert_online(self, what=""):
        """dg1 with both drives, every file system mounted and unlocked."""
        self.assertTrue(set(MOUNTS) <= self.mounted(), "%s: mounted %s" % (what, self.mounted()))
        res = self.in_host_run("metaset", "-s", "dg1")
        self.assertEqual(res.returncode, 0, what + ": " + res.stdout + res.stderr)
        self.assertEqual(len(re.findall(r"^\s*c\d+t\w+d\d+\b", res.stdout, re.M)), 2,
                         what + ": " + res.stdout)
        locked = self.in_host_run("lockfs", "/mnt/db", "/mnt/raw").stdout
        self.assertNotIn("write", locked, what)
        self.assertEqual(self.locks(), [], what)

    def locks(self):
        """The volumes holding a dataset lock file."""
        base = os.path.join(self.san, "systems", "sys1", "volumes")
        return sorted(v for v in os.listdir(base)
                      if os.path.exists(os.path.join(base, v, "files", ".dataset_lock")))

    def owm_call(self, body):
        return self.sim_call("%s:%d" % (OWM[0], SIM_PORT), body)

    def storage_call(self, body):
        return self.sim_call(self.SYSTEMS["sys1"][0], body)

    def sim_call(self, address, body):
        text = self.relay.post(address, "/sim", '<qapi version="1.15">%s</qapi>' % body)
        results = ET.fromstring(text).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + text)
        return results

    def mgmt(self, call, children=""):
        text = self.relay.post("%s:%d" % (OWM[0], SIM_PORT), "/qapi/mgmt",
                               '<qapi version="1.0"><%s>%s</%s></qapi>' % (call, children, call),
                               "%s:%s" % (OWM[1], OWM[2]))
        results = ET.fromstring(text).find("results")
        self.assertEqual(results.get("status"), "passed", call + ": " + text)
        return results

    def server_calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.owm_call("<sim-state-dump/>").find("state").find("call-counts")
                if not c.findtext("name").startswith("sim-")}

    def restore_jobs(self):
        """The ids of owm1's restore jobs."""
        return [int(r.findtext("id")) for r in
                self.owm_call("<sim-state-dump/>").find("state").find("jobs")
                if r.findtext("type") == "restore"]

    def restored(self, job):
        """(member, path) of each restore-end event of a server job."""
        start = self.mgmt("dp-job-progress-event-list-iter-start", "<job-id>%d</job-id>" % job)
        tag, records = start.findtext("tag"), int(start.findtext("records"))
        page = self.mgmt("dp-job-progress-event-list-iter-next",
                         "<maximum>%d</maximum><tag>%s</tag>" % (max(records, 1), tag))
        self.mgmt("dp-job-progress-event-list-iter-end", "<tag>%s</tag>" % tag)
        out = []
        for e in page.iter("dp-progress-event-info"):
            if e.findtext("event-type") == "restore-end":
                info = e.find(".//dp-progress-restore-info")
                out.append((info.findtext("member-name"), info.findtext("path")))
        return sorted(out)

    def backup_id(self):
        start = self.mgmt("dp-backup-list-iter-start",
                          "<dataset-name-or-id>ds1</dataset-name-or-id>")
        tag, records = start.findtext("tag"), int(start.findtext("records"))
        page = self.mgmt("dp-backup-list-iter-next",
                         "<maximum>%d</maximum><tag>%s</tag>" % (records, tag))
        self.mgmt("dp-backup-list-iter-end", "<tag>%s</tag>" % tag)
        ids = [int(b.findtext("backup-id")) for b in page.iter("dp-backup-info")
               if int(b.findtext("backup-version")) == self.version and
               int(b.findtext("node-id")) == 1]
        self.assertEqual(len(ids), 1, ids)
        return ids[0]

    def count_lock_calls(self, volume):
        """Rules that fail nothing and count the lock file calls on the volume: {call: id}."""
        ids = {}
        # "#" (hex 23) appended is a refresh; the other writes take the lock.
        for what, call, pattern in (("written", "file-write-file", "/vol/%s/.dataset_lock"),
                                    ("refreshed", "file-write-file", "23"),
                                    ("deleted", "file-delete-file", "/vol/%s/.dataset_lock")):
            ids[what] = self.storage_call(
                "<sim-fault-add><call>%s</call><pattern>%s</pattern><action>delay</action>"
                "<delay-ms>1</delay-ms><times>0</times></sim-fault-add>"
                % (call, pattern.replace("%s", volume))).findtext("fault-id")
        return ids

    def lock_calls(self, ids):
        seen = {f.findtext("fault-id"): int(f.findtext("seen"))
                for f in self.storage_call("<sim-fault-list/>").find("faults")}
        return {call: seen.get(i, 0) for call, i in ids.items()}

    # ----- the restore ---------------------------------------------------------------------

    def restore(self, volume, *points, by_id=False):
        """A restore step from the volume's backup snapshot of the access points
        (TYPE:NAME[:shared])."""
        which = "bi=%d" % self.backup_id() if by_id else "bv=%d" % self.version
        return self.step_of(73, "dn=ds1", which, "snap=" + SNAP, "ss=sys1", "sv=" + volume,
                            *("rap=" + p for p in points))

    def assert_restored(self, reply):
        self.assertEqual(reply.status, 0, (reply, result_message(reply)))
        self.assertEqual(result_message(reply).get("returnCode", "0"), "0", reply)

    def assert_refused(self, reply, number, text):
        self.assertEqual(reply.status, 903, reply)
        message = result_message(reply)
        self.assertEqual(message.get("messageNumber"), str(number), message)
        self.assertIn(text.rstrip("\n"), message.get("text", ""), message)

    def back_to_changed(self, *mounts):
        for m in mounts:
            self.write(m, "changed after the backup")


class DatasetRestore(RestoreHost):

    def test_a_file_system_on_a_disk_set(self):
        jobs = self.restore_jobs()
        ids = self.count_lock_calls("vol1")
        # A few looks at the server's job before it is done: the lock is rewritten meanwhile.
        self.owm_call("<sim-mgmt-job-set><steps>2</steps></sim-mgmt-job-set>")
        got = self.restore("vol1", "6:/mnt/db")
        self.assert_restored(got)
        self.assertEqual(self.data(), {"/mnt/db": "as in the backup",
                                       "/mnt/raw": "changed after the backup",
                                       "/mnt/nfs": "changed after the backup"})
        self.assert_online()
        made = [j for j in self.restore_jobs() if j not in jobs]
        self.assertEqual(len(made), 1, made)
        self.assertEqual(self.restored(made[0]),
                         [("sys1:/vol1/-", "dg_lun0"), ("sys1:/vol1/-", "dg_lun1")])
        # taken, refreshed while the server's job ran, released (no lock file is left)
        calls = self.lock_calls(ids)
        self.assertGreater(calls["written"] - calls["refreshed"], 0, calls)
        self.assertGreater(calls["refreshed"], 0, calls)
        self.assertGreater(calls["deleted"], 0, calls)
        self.assertEqual(self.locks(), [])

        # the same through kelvane: the tag at once, the outcome from the job's result
        self.back_to_changed("/mnt/db")
        res = self.enter(KELVANE, "dataset", "restore", "-dn", "ds1", "-bv", str(self.version),
                         "-s", "sys1:/vol/vol1:" + SNAP, "-sap", "-mp", "/mnt/db", timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        tag = re.search(r"^The operation started successfully with job id (\w+)\n\Z",
                        res.stdout, re.M)
        self.assertIsNotNone(tag, res.stdout)
        tag = tag.group(1)
        deadline = time.monotonic() + 600
        while True:
            status = self.enter(KELVANE, "dataset", "job_status", "-job", tag, timeout=300)
            self.assertEqual(status.returncode, 0, status.stdout + status.stderr)
            if "running" not in status.stdout or time.monotonic() > deadline:
                break
            time.sleep(1)
        self.assertIn("Job status : completed\n", status.stdout)
        result = self.enter(KELVANE, "dataset", "job_status", "-job", tag, "-result",
                            timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(self.read("/mnt/db"), "as in the backup")
        self.assert_online("kelvane")

    def test_b_two_units_of_one_volume_and_backup_id(self):
        jobs = self.restore_jobs()
        got = self.restore("vol2", "6:/mnt/raw", "12:lunX")
        self.assert_restored(got)
        self.assertEqual(self.read("/mnt/raw"), "as in the backup")
        made = [j for j in self.restore_jobs() if j not in jobs]
        # one server job per unit: the file system's LUN, then lunX
        self.assertEqual([self.restored(j) for j in made],
                         [[("sys1:/vol2/-", "raw_lun")], [("sys1:/vol2/-", "lunX")]])
        # lunX mapped to the host again (the restore may give it an igroup of its own)
        maps = [r.findtext("path") for r in
                self.storage_call("<sim-state-dump/>").find("state").find("maps")]
        self.assertIn(LUN_X, maps)
        self.assert_online()

        # the backup named by its id
        self.back_to_changed("/mnt/raw")
        self.assert_restored(self.restore("vol2", "6:/mnt/raw", by_id=True))
        self.assertEqual(self.read("/mnt/raw"), "as in the backup")
        self.assert_online("by id")

    def test_b_an_nfs_file_system(self):
        self.back_to_changed("/mnt/nfs")
        jobs = self.restore_jobs()
        got = self.restore("nfsv", "6:/mnt/nfs")
        self.assert_restored(got)
        self.assertEqual(self.read("/mnt/nfs"), "as in the backup")
        made = [j for j in self.restore_jobs() if j not in jobs]
        self.assertEqual([self.restored(j) for j in made], [[("sys1:/nfsv/qtn", "/")]])
        self.assertIn("/mnt/nfs", self.mounted())
        self.assert_online()

        # A server job that fails: the failure carries the server's outcome, the mount stays.
        self.back_to_changed("/mnt/nfs")
        self.owm_call("<sim-mgmt-job-set><steps>1</steps><outcome>failure</outcome>"
                      "</sim-mgmt-job-set>")
        got = self.restore("nfsv", "6:/mnt/nfs")
        self.assertEqual(got.status, 903, got)
        message = result_message(got)
        self.assertEqual(message.get("messageNumber"), "2552", message)
        self.assertIn(FAILED, message.get("text", ""), message)
        self.assertIn(self.read("/mnt/nfs"), ("as in the backup", "changed after the backup"))
        self.assertIn("/mnt/nfs", self.mounted())
        self.assert_online("server job failed")

    def test_c_refusals_restore_nothing(self):
        self.back_to_changed(*MOUNTS)
        calls = self.server_calls().get("dp-restore-to-primary", 0)
        cases = [
            (("6:/mnt/raw:shared", "12:sys1:" + RAW_LUN), 2568,
             "Conflicting access points specified FileSystem /mnt/raw and Viziz sys1:%s\n"
             % RAW_LUN),
            (("12:sys1:" + RAW_LUN, "6:/mnt/raw:shared"), 2568,
             "Conflicting access points specified Viziz sys1:%s and FileSystem /mnt/raw\n"
             % RAW_LUN),
            ((), 2569, "Access points is not specified\n"),
        ]
        for points, number, text in cases:
            with self.subTest(points=points):
                self.assert_refused(self.restore("vol2", *points), number, text)
        self.assertEqual(self.server_calls().get("dp-restore-to-primary", 0), calls)
        self.assertEqual(set(self.data().values()), {"changed after the backup"})
        self.assert_online()

    def test_d_server_jobs_that_do_not_succeed(self):
        for outcome in ("failure", "partial_success", "aborted"):
            with self.subTest(outcome=outcome):
                self.back_to_changed("/mnt/db")
                self.owm_call("<sim-mgmt-job-set><steps>1</steps><outcome>%s</outcome>"
                              "</sim-mgmt-job-set>" % outcome)
                got = self.restore("vol1", "6:/mnt/db")
                self.assertEqual(got.status, 903, got)
                message = result_message(got)
                self.assertEqual(message.get("messageNumber"), "2552", message)
                self.assertIn(FAILED, message.get("text", ""), message)
                # the server did its work before it reported the outcome
                self.assertIn(self.read("/mnt/db"), ("as in the backup",
                                                     "changed after the backup"))
                self.assert_online(outcome)

        # Serially every unit is tried, and the texts of those that failed are joined.
        self.back_to_changed("/mnt/raw")
        calls = self.server_calls().get("dp-restore-to-primary", 0)
        self.owm_call("<sim-fault-add><call>dp-restore-to-primary</call><errno>22255</errno>"
                      "<reason>restore refused</reason><times>2</times></sim-fault-add>")
        got = self.restore("vol2", "6:/mnt/raw", "12:lunX")
        self.assertEqual(got.status, 903, got)
        self.assertEqual(self.server_calls().get("dp-restore-to-primary", 0), calls + 2)
        message = result_message(got)
        self.assertEqual(message.get("messageNumber"), "2552", message)
        self.assertGreaterEqual(message.get("text", "").count("restore refused"), 2, message)
        self.assertEqual(self.read("/mnt/raw"), "changed after the backup")
        self.assert_online("two units refused")

    def test_e_units_restore_at_once_in_parallel_mode(self):
        self.back_to_changed("/mnt/raw")
        self.configure(*PARALLEL)
        try:
            jobs = self.restore_jobs()
            got = self.restore("vol2", "6:/mnt/raw", "12:lunX")
            self.assert_restored(got)
            made = [j for j in self.restore_jobs() if j not in jobs]
            self.assertEqual(sorted(self.restored(j)[0][1] for j in made), ["lunX", "raw_lun"])
            self.assertEqual(self.read("/mnt/raw"), "as in the backup")
            self.assert_online()
        finally:
            self.configure()

    def test_f_the_stop_does_not_wait_for_an_uncollected_result(self):
        """A restore whose result nobody collects: `kelvaned stop` still ends, and no child
        daemon is left."""
        self.back_to_changed("/mnt/db")
        jobs = self.restore_jobs()
        res = self.enter(KELVANE, "dataset", "restore", "-dn", "ds1", "-bv", str(self.version),
                         "-s", "sys1:/vol/vol1:" + SNAP, "-sap", "-mp", "/mnt/db", timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # The restore's end seen from outside the daemon: its server job and the data.
        deadline = time.monotonic() + 600
        while time.monotonic() < deadline and not (
                [j for j in self.restore_jobs() if j not in jobs] and
                self.read("/mnt/db") == "as in the backup" and "/mnt/db" in self.mounted()):
            time.sleep(1)
        self.assertEqual(self.read("/mnt/db"), "as in the backup")
        time.sleep(10)  # the job's child has finished and serves its result
        try:
            try:
                stop = self.enter(KVD, "stop", timeout=180)
            except subprocess.TimeoutExpired:
                self.fail("kelvaned stop did not end within 180 s")
            self.assertEqual(stop.returncode, 0, stop.stdout + stop.stderr)
            # the children it told to end go within a few seconds
            deadline = time.monotonic() + 30
            while True:
                left = self.in_host_run("/bin/sh", "-c", "for d in /proc/[0-9]*; do "
                                        "[ \"$(cat $d/comm 2>/dev/null)\" = kelvaned ] && "
                                        "echo ${d#/proc/}; done; true").stdout.split()
                if not left or time.monotonic() > deadline:
                    break
                time.sleep(1)
            self.assertEqual(left, [], "daemon processes left")
        finally:
            kvhost.run(self.SIMHOST, "enter", self.sim, "--", KVD, "-force", "stop",
                       timeout=300)
            self.start_daemon()


    def test_g_two_restores_of_one_member_take_turns(self):
        """Two restores of one member started at once through kelvane, of the disk set's file
        system and of the raw LUN's: they take turns on the volume's dataset lock, or the later
        is refused, before it changes anything, by the report that names the lock. The data is
        the backup's, every file system mounted, no lock left."""
        for mount, volume in (("/mnt/db", "vol1"), ("/mnt/raw", "vol2")):
            with self.subTest(mount):
                self.back_to_changed(mount)
                with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                    runs = [pool.submit(kelvane_restore, self.enter, self.version, mount,
                                        volume) for _ in range(2)]
                    results = [r.result() for r in runs]
                outs = [r.stdout + r.stderr for r in results]
                done = [r for r in results if r.returncode == 0 and "[completed]" in r.stderr]
                self.assertTrue(done, outs)
                for res in results:
                    if res not in done:
                        self.assertRegex(res.stderr, r"dataset (?:volume )?lock|\.dataset_lock",
                                         outs)
                self.assertEqual(self.read(mount), "as in the backup", outs)
                self.assert_online(mount)


    def test_h_a_restore_with_a_warning_is_restored(self):
        """The consistency group of the rollback snapshot fails to commit: the snapshot is taken
        in best-effort mode and the restore goes on; the job completes, its result gives the
        warning, then the success line."""
        self.back_to_changed("/mnt/db")
        self.storage_call("<sim-fault-add><call>cg-commit</call><errno>13114</errno>"
                          "<times>1</times></sim-fault-add>")
        res = kelvane_restore(self.enter, self.version)
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("[completed]", res.stderr, out)
        self.assertRegex(res.stderr, r"\n0001-904 Warning: Attempting to take a crash consistent "
                         r"snapshot\. Switching to the best-effort mode\n", out)
        self.assertIn("The operation completed successfully.", res.stdout, out)
        self.assertEqual(self.read("/mnt/db"), "as in the backup", out)
        self.assert_online()

    def test_i_a_rollback_snapshot_left_is_named_with_its_delete(self):
        """The rollback snapshot of a restore that is done cannot be deleted: the restore stays
        a success, and its result warns of the snapshot left, with the command that deletes
        it; that command then does."""
        self.back_to_changed("/mnt/db")
        self.storage_call("<sim-fault-add><call>snapshot-delete</call>"
                          "<pattern>*RESTORE_ROLLBACK*</pattern><action>fail</action>"
                          "<reason>injected fault</reason><times>1</times></sim-fault-add>")
        res = kelvane_restore(self.enter, self.version)
        self.storage_call("<sim-fault-clear/>")
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("[completed]", res.stderr, out)
        self.assertIn("The operation completed successfully.", res.stdout, out)
        left = re.search(r"\d{4}-\d{3} Warning: [^\n]*rollback snapshot[^\n]*snap delete "
                         r"(sys1:/vol/vol1:%s\.RESTORE_ROLLBACK_\d{8}_\d{6}_\d+)\b"
                         % re.escape(SNAP), res.stderr)
        self.assertIsNotNone(left, out)
        self.assertEqual(self.read("/mnt/db"), "as in the backup", out)
        self.assert_online()
        name = left.group(1)
        self.assertIn(name.split(":")[-1], self.snapshot_names("vol1"), out)
        res = self.enter(KELVANE, "snap", "delete", name, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn(name.split(":")[-1], self.snapshot_names("vol1"))

    def test_j_luns_not_found_again_are_named_with_what_brings_them_back(self):
        """The first lun-offline fails and the host's discovery after that refusal fails too
        (cfgadm and devfsadm refuse), and so does the import of dg1 (as when its disks are
        gone): the job's result names the LUNs not found again and the disk set and file
        system left off line, with the host connect of the LUNs and the restore again; those
        bring /mnt/db back with the backup's data, the other file systems untouched."""
        self.back_to_changed("/mnt/db")
        before = self.data()
        self.storage_call("<sim-fault-add><call>lun-offline</call><errno>13114</errno>"
                          "<times>1</times></sim-fault-add>")
        rules = [("^devfsadm", "devfsadm: cannot lock /dev\n"),
                 ("^cfgadm -c configure", "cfgadm: Hardware specific failure\n"),
                 ("^metaimport -r", "metaimport: no such file or directory\n")]
        faults = os.path.join(self.sim, "state", "faults")
        with open(faults, "w") as f:
            for match, text in rules:
                f.write(json.dumps({"match": match, "status": 1, "stderr": text}) + "\n")
        try:
            res = kelvane_restore(self.enter, self.version)
        finally:
            os.unlink(faults)
        self.storage_call("<sim-fault-clear/>")
        out = res.stdout + res.stderr
        self.assertNotEqual(res.returncode, 0, out)
        self.assertIn("[failed]", res.stderr, out)
        self.assertNotIn("/mnt/db", self.mounted(), out)
        luns = " ".join("sys1:" + lun for lun in DG_LUNS)
        self.assertIn("The host did not find LUNs %s again: left off line are " % luns, out)
        for entity in ("file system /mnt/db", "disk group dg1"):
            self.assertIn(entity, out)
        commands = re.search(r"To bring them back, run kelvane (host connect -lun [^,]+), "
                             r"then the same dataset restore again\.", out)
        self.assertIsNotNone(commands, out)
        self.assertEqual(commands.group(1), "host connect -lun " + luns, out)
        done = self.enter(KELVANE, *commands.group(1).split(), timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        again = kelvane_restore(self.enter, self.version)
        self.assert_restore_done(again)
        self.assertEqual(self.data(), dict(before, **{"/mnt/db": "as in the backup"}))
        self.assert_online("after the restore again")

    def assert_restore_done(self, res):
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("[completed]", res.stderr, out)

    def snapshot_names(self, volume):
        state = self.storage_call("<sim-state-dump/>").find("state")
        return {r.findtext("name") for r in state.find("snapshots")
                if r.findtext("volume") == volume}


class DatasetRestoreLocks(RestoreHost):
    PREFIX = "e2e-dataset-restore-locks-"

    def test_a_lock_held_by_another_process(self):
        """The lock of vol2 held by a process that has stopped refreshing it: the restore
        reads the snapshot's table of contents under that lock, and fails once the lock counts
        as stale (the report that names the lock), before the server is asked and with the
        data as it was."""
        self.back_to_changed("/mnt/raw")
        self.api("sys1", "file-write-file", path="/vol/vol2/.dataset_lock",
                 data="_1_".encode().hex(), offset="-1")
        calls = self.server_calls().get("dp-restore-to-primary", 0)
        got = self.restore("vol2", "6:/mnt/raw", "12:lunX")
        self.assertEqual(got.status, STALE_LOCK, got)
        message = result_message(got)
        self.assertEqual(message.get("messageNumber"), "2835", message)
        self.assertEqual(message.get("text"), "Failed to acquire dataset volume lock on "
                         "sys1:/vol/vol2.Please delete .dataset_lock from sys1:/vol/vol2",
                         message)
        self.assertEqual(self.server_calls().get("dp-restore-to-primary", 0), calls,
                         "the server was asked")
        self.assertEqual(self.read("/mnt/raw"), "changed after the backup")
        self.api("sys1", "file-delete-file", path="/vol/vol2/.dataset_lock")
        self.assert_online()


class DatasetRestoreFaults(RestoreHost):
    """A failure of the k-th call of each management-server call of one clean restore, each
    once: the restore fails with the server's text (or, where the product absorbs the
    failure, succeeds), no lock is left, the data is the backup's or as it was, the disk set
    and every mount back."""
    PREFIX = "e2e-dataset-restore-faults-"
    REASON = "Injected failure of the call"

    def test_a_fault_at_each_server_call(self):
        before = self.server_calls()
        self.assert_restored(self.restore("vol1", "6:/mnt/db"))
        after = self.server_calls()
        made = [(name, k) for name, n in sorted(after.items())
                for k in range(1, n - before.get(name, 0) + 1)]
        self.assertIn(("dp-restore-to-primary", 1), made)
        for name, k in kvhost.share_of(made, kvhost.rows_part()):
            with self.subTest(call=name, nth=k):
                self.back_to_changed("/mnt/db")
                self.owm_call("<sim-fault-add><call>%s</call><nth>%d</nth><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (name, k, self.REASON))
                got = self.restore("vol1", "6:/mnt/db")
                fired = [f for f in self.owm_call("<sim-fault-list/>").find("faults")
                         if int(f.findtext("fired")) > 0]
                self.owm_call("<sim-fault-clear/>")
                text = result_message(got).get("text", "")
                if got.status == 0:
                    self.assertEqual(self.read("/mnt/db"), "as in the backup", (got, text))
                else:
                    self.assertTrue(fired, "failed without the fault: %r %s" % (got, text))
                    # The server's first call sets up the command's connection: the command
                    # ends before its restore begins, with no text in the job's result.
                    if name != "owm-about":
                        self.assertTrue(self.REASON in text or FAILED in text, (got, text))
                    self.assertIn(self.read("/mnt/db"),
                                  ("as in the backup", "changed after the backup"))
                self.assert_online("%s #%d" % (name, k))


if __name__ == "__main__":
    PARTS = {"restores": "DatasetRestore", "locks": "DatasetRestoreLocks",
             "faults": "DatasetRestoreFaults"}
    sys.argv[1:] = [PARTS.get(a, a) for a in sys.argv[1:]]
    kvhost.main(bool(HELPER and FS_HELPER),
                "needs root, namespaces, DATASET_HELPER and FILE_SYSTEMS_HELPER; skipped")
