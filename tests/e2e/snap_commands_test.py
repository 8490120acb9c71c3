#!/usr/bin/python3
"""End to end: snap create, show, rename and delete as a user types them, inside a simulated
host, through the running daemon (kelvaned start) and the command-line client (kelvane).

The host (two FC initiator ports, multipathing off) reaches the classic systems sys1 and sys2
and the holmrack holm1, their credentials stored. Made beforehand as an administrator would
(the LUNs on the storage side, labels, UFS, the disk set and mounts on the host): a UFS on a
LUN of sys1:/vol/vol1 at /mnt/acct with its vfstab entry, a disk set dg1 whose d10 (UFS at
/mnt/data) spans two LUNs, an NFS mount of the qtree sys1:/vol/nfsv/qtn at /mnt/nfs, a UFS on
a LUN of sys2:/vol/vol2 at /mnt/two; the same on holm1 (/mnt/hacct, the set hdg with d10 at
/mnt/hdata, the qtree holm1:/hnfs/hq at /mnt/hnfs).

Each case checks the command's output and exit status and both sides: the snapshots on the
storage systems, the files on their live volumes (no table of contents, no lock file), the
host's locks (every file system unlocked) and the data in the file systems. The fault table
takes the storage calls and host commands of a clean create (storage-sim's call counts, the
host's cmdlog) and fails each in turn.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
SNAP_COMMANDS_HELPER. Needs root and namespaces.
"""

import contextlib
import json
import os
import re
import textwrap
import threading
import time
import xml.etree.ElementTree as ET

import client_language_test
import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SNAP_HELPER = os.environ.get("SNAP_COMMANDS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

KELVANE = "/opt/TSLYkelvane/bin/kelvane"
KVD = "/opt/TSLYkelvane/bin/kelvaned"

FC_PORTS = ["21:00:0a:5e:08:00:00:01", "21:00:0a:5e:08:00:00:02"]

SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret"),
           "sys2": ("127.0.0.3", "root", "sys2 secret"),
           "holm1": ("127.0.0.21", "vsadmin", "holm1 secret")}

# mount point -> (system, volume, LUN paths); a set's file system lists both of its LUNs.
RAW = {"/mnt/acct": ("sys1", "vol1", "/vol/vol1/acct_lun"),
       "/mnt/two": ("sys2", "vol2", "/vol/vol2/two_lun"),
       "/mnt/hacct": ("holm1", "hvol1", "/vol/hvol1/hacct_lun")}
SETS = {"/mnt/data": ("sys1", "vol1", "dg1", ["/vol/vol1/dg_lun0", "/vol/vol1/dg_lun1"]),
        "/mnt/hdata": ("holm1", "hvol1", "hdg", ["/vol/hvol1/hdg_lun0", "/vol/hvol1/hdg_lun1"])}
NFS = {"/mnt/nfs": ("sys1", "nfsv", "sys1:/vol/nfsv/qtn"),
       "/mnt/hnfs": ("holm1", "hnfs", "holm1:/hnfs/hq")}
# A LUN no file system uses, for -lun creates.
BARE_LUN = ("sys1", "/vol/vol1/bare_lun")

PRBAC = '<volume name="vol0" size="1g"><file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>' \
        '</volume>'
IGROUP = """<igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/><initiator name="{p1}"/></igroup>""".format(
    p0=FC_PORTS[0], p1=FC_PORTS[1])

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
        <volume name="vol2" size="1g"/>
        {igroup}
      </system>
      <system name="holm1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="holm1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        {prbac}
        <volume name="hvol1" size="2g"/>
        <volume name="hnfs" size="1g" export-policy="hpol"><qtree name="hq"/></volume>
        <export-policy name="hpol">
          <rule client-match="0.0.0.0/0" ro-rule="sys" rw-rule="sys" super-user="sys"
                protocol="nfs" anon="0"/>
        </export-policy>
        {igroup}
      </system>
    </storage-sim>
    """).format(prbac=PRBAC, igroup=IGROUP)

START_WARNING = ("\n  WARNING:  DO NOT CONTROL-C!\n"
                 "            If snap create is interrupted, incomplete kelvane\n"
                 "         generated data may remain on the filer volume(s)\n"
                 "         which may interfere with other snap operations.\n")
FALLBACK = "-kvxvbbsfallback"
# How long the storage system holds the call of a create that another create overtakes: far
# longer than a whole snap create takes here.
HOLD_SECONDS = 15
# The reports of a table or lock file left on a live volume because its deletion or its
# read-back failed.
LEFT_TABLE_REPORTS = (1066, 1017, 1591)
# Faults of the product that a table row shows and that are not mended yet: while a row shows
# its fault it is reported as skipped with this description; once the fault is gone the row's
# checks hold in full.
KNOWN_FAULTS = {}
# One attempt per storage call, so that a fault fails the step it is put on.
BASE_CONF = ('daemon-accept-timeout="1"', 'daemon-start-wait-interval="1"',
             'storage-api-attempts="1"', 'storage-api-retry-sleep="0"',
             'storage-api-retry-sleep-long="0"')


def message(number):
    """A report's number as the user sees it."""
    return "%04d-%03d" % (number // 1000, number % 1000)


def kelvane_exit(status):
    """kelvane's exit status for a command status: the code without its layer and module, its
    low seven bits, 127 when they are 0."""
    return 0 if status == 0 else ((status % 1000) & 127) or 127


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in FC_PORTS]
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class SnapHost(sanhost.SanHostCase):
    """The host with the daemon running, its file systems made by hand, and both sides'
    state."""
    PREFIX = "e2e-snap-commands-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, FS_HELPER) + ((SNAP_HELPER,) if SNAP_HELPER else ())
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        luns = {}
        for system, _, lun in RAW.values():
            luns.setdefault(system, []).append(lun)
        for system, _, _, set_luns in SETS.values():
            luns.setdefault(system, []).extend(set_luns)
        luns[BARE_LUN[0]].append(BARE_LUN[1])
        for system, paths in luns.items():
            for lun in paths:
                cls.api(system, "lun-create-by-size", path=lun, size=str(32 << 20),
                        ostype="solaris")
                cls.api(system, "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        for system, paths in luns.items():
            args = ["prepare", ",".join(paths)]
            for mount, (s, _, lun) in RAW.items():
                if s == system:
                    args += ["rawfs", lun, mount]
            cls.fs_helper(system, *args)
        for mount, (system, _, dg, set_luns) in SETS.items():
            cls.fs_helper(system, "create-dg", dg, ",".join(set_luns))
            res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metaset", "-s", dg)
            drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
            if len(drives) != 2:
                raise RuntimeError("metaset -s %s: %s" % (dg, res.stdout))
            # d10 is a concatenation over both LUNs of the set.
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metainit", "-s", dg, "d10", "2",
                     "1", drives[0] + "s0", "1", drives[1] + "s0")
            cls.fs_helper(system, "hvfs", dg + "/d10", mount)
        cls.nfs_mounted = set()
        for mount, (_, _, path) in NFS.items():
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", mount)
            res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs", path,
                             mount)
            if res.returncode == 0:
                cls.nfs_mounted.add(mount)
                # Persistent, as snap create wants NFS file systems to be.
                cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                         'printf "%s\t-\t%s\tnfs\t-\tyes\t-\n" "$1" "$2" >> /etc/vfstab',
                         "sh", path, mount)
            elif mount == "/mnt/nfs":
                raise RuntimeError("mount %s: %s%s" % (path, res.stdout, res.stderr))
        cls.conf = os.path.join(cls.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(cls.conf) as f:
            cls.conf_text = f.read()
        cls.configure_class()
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True
        for mount in list(RAW) + list(SETS):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                     'echo "rows of $1" > "$1/table.dat"', "sh", mount)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
        super().tearDownClass()

    @classmethod
    def configure_class(cls, *lines):
        """The configuration file with the lines; the daemon reads it at its start, so a
        running daemon is restarted when the file changes."""
        text = cls.conf_text + "".join(line + "\n" for line in BASE_CONF + lines)
        if text == getattr(cls, "conf_now", None):
            return
        with open(cls.conf, "w") as f:
            f.write(text)
        cls.conf_now = text
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
            res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
            if "Successfully started daemon\n" not in res.stdout:
                raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)

    @classmethod
    def sim_call(cls, system, body):
        text = cls.relay.post(cls.SYSTEMS[system][0], "/sim",
                              '<qapi version="1.15">%s</qapi>' % body)
        results = ET.fromstring(text).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (body, text))
        return results

    @classmethod
    def fs_helper(cls, system, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         system, *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))
        return res.stdout.splitlines()

    def setUp(self):
        self.configure()
        self.clear_faults()

    def tearDown(self):
        self.clear_faults()
        self.configure()

    def configure(self, *lines):
        self.configure_class(*lines)

    # ----- the two sides --------------------------------------------------------------------

    def kv(self, *words, input=None):
        """kelvane WORDS inside the host."""
        return self.enter(KELVANE, *words, input=input, timeout=600)

    def talk(self, answers, *words):
        """kelvane WORDS on a terminal, answering its questions."""
        status, text = client_language_test.talk(
            [self.SIMHOST, "enter", self.sim, "--", KELVANE, *words], answers, timeout=300)
        return status, text.replace("\r\n", "\n")

    @contextlib.contextmanager
    def known_fault(self, key):
        try:
            yield
        except AssertionError:
            if key not in KNOWN_FAULTS:
                raise
            self.skipTest("known fault: " + KNOWN_FAULTS[key])

    def clear_faults(self):
        for system in self.SYSTEMS:
            self.sim_call(system, "<sim-fault-clear/>")
        path = os.path.join(self.sim, "state", "faults")
        if os.path.exists(path):
            os.remove(path)

    def storage_fault(self, system, call, times=0, nth=1):
        self.sim_call(system, "<sim-fault-add><call>%s</call><action>fail</action>"
                      "<reason>injected fault</reason><times>%d</times><nth>%d</nth>"
                      "</sim-fault-add>" % (call, times, nth))

    def host_fault(self, match, times="always"):
        with open(os.path.join(self.sim, "state", "faults"), "a") as f:
            f.write(json.dumps({"match": match, "status": 1, "times": times,
                                "stderr": "injected fault\n"}) + "\n")

    def state(self, system):
        return self.sim_call(system, "<sim-state-dump/>").find("state")

    def calls(self):
        """Call counts by system and call name."""
        return {s: {c.findtext("name"): int(c.findtext("count"))
                    for c in self.state(s).find("call-counts")} for s in self.SYSTEMS}

    def snapshots(self, system, volume):
        return {row.findtext("name") for row in self.state(system).find("snapshots")
                if row.findtext("volume") == volume}

    def snapshot_created(self, system, volume, name):
        """The snapshot's creation time (microseconds), None when it is not there."""
        for row in self.state(system).find("snapshots"):
            if row.findtext("volume") == volume and row.findtext("name") == name:
                return row.findtext("created")
        return None

    def wait_until_fired(self, system):
        """Until the system's fault rules have fired (a delay rule holds its call then)."""
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            faults = self.sim_call(system, "<sim-fault-list/>").find("faults")
            if any(int(f.findtext("fired") or 0) > 0 for f in faults):
                return
            time.sleep(0.2)
        self.fail("no fault rule of %s fired" % system)

    def state_lines(self, name):
        """The records of a JSON-lines file of the host's state directory."""
        try:
            with open(os.path.join(self.sim, "state", name)) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def cmdlog(self):
        return self.state_lines("cmdlog")

    def lock_records(self):
        return self.state_lines("lockfs.log")

    def volume_file(self, system, volume, name, snapshot=None):
        base = os.path.join(self.sim, "san", "systems", system)
        if snapshot is None:
            return os.path.join(base, "volumes", volume, "files", name)
        return os.path.join(base, "snapshots", volume, snapshot, "files", name)

    def locked(self):
        """The mount points the host holds locked now."""
        mounts = list(RAW) + list(SETS)
        res = self.in_host_run("lockfs", *mounts)
        return sorted(f[0] for f in (line.split() for line in res.stdout.splitlines()[1:])
                      if len(f) > 1 and f[1] != "unlock")

    def data(self):
        return {m: self.in_host("cat %s/table.dat" % m) for m in list(RAW) + list(SETS)}

    def in_host(self, script):
        res = self.in_host_run("/bin/sh", "-c", script)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    def drop(self, system, volume, *names):
        """Snapshots of a case removed on the storage side (with their fallback and temporary
        forms)."""
        for name in self.snapshots(system, volume):
            if any(name == n or name.startswith(n + FALLBACK) or
                   name.startswith(n + ".CREATE_INCOMPLETE_") for n in names):
                self.api(system, "snapshot-delete", volume=volume, snapshot=name)

    def assert_live_clean(self, volumes, what=""):
        """No table-of-contents or lock file on the live volumes; nothing locked."""
        for system, volume in volumes:
            for name in (".stoc.xml", ".kelvane_lock"):
                self.assertFalse(os.path.exists(self.volume_file(system, volume, name)),
                                 "%s: %s left on %s:%s" % (what, name, system, volume))
        self.assertEqual(self.locked(), [], what)

    def assert_no_snapshot(self, volumes, name, what=""):
        for system, volume in volumes:
            left = {s for s in self.snapshots(system, volume)
                    if s == name or s.startswith(name + ".CREATE_INCOMPLETE_")}
            self.assertEqual(left, set(), "%s: left on %s:%s" % (what, system, volume))

    def assert_taken(self, volumes, name, what=""):
        """The snapshot on each volume, with its table of contents inside."""
        for system, volume in volumes:
            self.assertIn(name, self.snapshots(system, volume), (what, system, volume))
            self.assertTrue(os.path.exists(self.volume_file(system, volume, ".stoc.xml", name)),
                            "%s: no table of contents in %s:%s:%s" % (what, system, volume,
                                                                        name))


class SnapCommands(SnapHost):
    """The issue's cases through kelvane, each on snapshot names of its own."""

    V1 = ("sys1", "vol1")
    V2 = ("sys2", "vol2")

    def create(self, *words):
        return self.kv("snap", "create", *words)

    # ----- create -------------------------------------------------------------------------

    def test_a_create_of_a_file_system_and_of_a_disk_group(self):
        before = len(self.lock_records())
        res = self.create("-fs", "/mnt/acct", "-snapname", "snap1")
        self.addCleanup(self.drop, *self.V1, "snap1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        out = res.stdout
        self.assertTrue(out.startswith("Starting snap create /mnt/acct" + START_WARNING), out)
        self.assertIn("Successfully created snapshot snap1 on sys1:/vol/vol1\n", out)
        self.assertIn("\tsnapshot snap1 contains: \n", out)
        self.assertIn("\tfile system: /mnt/acct", out)
        self.assert_taken([self.V1], "snap1")
        self.assert_live_clean([self.V1], "snap create -fs")
        # Write-locked for the snapshot, unlocked after it.
        records = self.lock_records()[before:]
        self.assertIn(("/mnt/acct", "write"), [(r.get("mount"), r.get("op")) for r in records],
                      records)
        self.assertEqual(self.locked(), [])

        res = self.create("-dg", "dg1", "-snapname", "snapdg")
        self.addCleanup(self.drop, *self.V1, "snapdg")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\tdisk group dg1 containing host volumes\n", res.stdout)
        self.assertIn("\t\td10 (filesystem: /mnt/data)", res.stdout)
        self.assert_taken([self.V1], "snapdg")
        self.assert_live_clean([self.V1], "snap create -dg")
        self.assertEqual(self.data()["/mnt/data"], "rows of /mnt/data\n")

    def test_a_create_on_the_holmrack_and_of_an_nfs_qtree(self):
        cases = [
            # (what, words, volumes, printed pieces)
            ("a holmrack file system", ["-fs", "/mnt/hacct"], [("holm1", "hvol1")],
             ["\tfile system: /mnt/hacct"]),
            ("a holmrack disk group", ["-dg", "hdg"], [("holm1", "hvol1")],
             ["\tdisk group hdg containing host volumes\n", "\t\td10 (filesystem: /mnt/hdata)"]),
            ("an NFS qtree", ["-fs", "/mnt/nfs"], [("sys1", "nfsv")], ["/mnt/nfs"]),
            ("a holmrack NFS qtree", ["-fs", "/mnt/hnfs"], [("holm1", "hnfs")], ["/mnt/hnfs"]),
            # Only the LUNs named are probed as LUNs: the NFS qtree beside them is no device.
            ("an NFS qtree and a LUN", ["-fs", "/mnt/nfs", "-lun", "sys1:" + BARE_LUN[1]],
             [("sys1", "nfsv"), ("sys1", "vol1")],
             ["\tfile system: /mnt/nfs", "\traw LUN: sys1:" + BARE_LUN[1]]),
            # A LUN named on the volume of a file system named: one snapshot of that volume.
            ("a file system and a LUN of its volume",
             ["-fs", "/mnt/acct", "-lun", "sys1:" + BARE_LUN[1]], [("sys1", "vol1")],
             ["Successfully created snapshot other5 on sys1:/vol/vol1\n",
              "\tfile system: /mnt/acct", "\traw LUN: sys1:" + BARE_LUN[1]]),
            # Two disk sets, each named whole (through its one file system, or itself): one
            # snapshot of both, with no question about host volumes not named.
            ("two disk sets", ["-fs", "/mnt/data", "/mnt/hdata"],
             [("sys1", "vol1"), ("holm1", "hvol1")], ["/mnt/data", "/mnt/hdata"]),
            ("a disk set's file system and another disk group", ["-fs", "/mnt/data", "-dg", "hdg"],
             [("sys1", "vol1"), ("holm1", "hvol1")],
             ["/mnt/data", "\tdisk group hdg containing host volumes\n"]),
        ]
        for n, (what, words, volumes, pieces) in enumerate(cases):
            with self.subTest(what):
                if words[-1] == "/mnt/hnfs" and "/mnt/hnfs" not in self.nfs_mounted:
                    self.skipTest("the holmrack's NFS export does not mount in this host")
                name = "other%d" % n
                res = self.create(*words, "-snapname", name)
                for system, volume in volumes:
                    self.addCleanup(self.drop, system, volume, name)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                for piece in pieces:
                    self.assertIn(piece, res.stdout)
                for system, volume in volumes:
                    self.assertIn(name, self.snapshots(system, volume), what)
                self.assert_live_clean(volumes, what)

    def events(self, system):
        return {(e.findtext("seq"), e.findtext("event-description") or "")
                for e in self.state(system).find("homecall-events")}

    def test_b_one_snapshot_over_two_systems(self):
        both = [self.V1, self.V2]
        self.configure('create-vbbs-fallback-snaps="on"', 'homecall-enabled="on"')
        before = self.calls()
        events = {s: self.events(s) for s in ("sys1", "sys2")}
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "snap2")
        self.addCleanup(self.drop, *self.V1, "snap2")
        self.addCleanup(self.drop, *self.V2, "snap2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("Successfully created snapshot snap2 on 2 filer volumes: \n"
                      "\tsys1:/vol/vol1\n\tsys2:/vol/vol2\n", res.stdout)
        self.assert_taken(both, "snap2")
        for system, volume in both:
            snaps = self.snapshots(system, volume)
            self.assertIn("snap2" + FALLBACK, snaps, (system, snaps))
            self.assertFalse([s for s in snaps if ".CREATE_INCOMPLETE_" in s], snaps)
        # Taken under the temporary name, then renamed.
        after = self.calls()
        for system in ("sys1", "sys2"):
            self.assertGreaterEqual(after[system].get("snapshot-rename", 0) -
                                    before[system].get("snapshot-rename", 0), 1, system)
        # Each volume's table lists both LUNs; each LUN's occupied size is asked once for the
        # snapshot's tables and once for its fallback's, not once per volume.
        for system in ("sys1", "sys2"):
            self.assertEqual(after[system].get("lun-get-occupied-size", 0) -
                             before[system].get("lun-get-occupied-size", 0), 2, system)
        self.assert_live_clean(both)
        # One phone-home event per system the snapshot was taken on.
        for system in ("sys1", "sys2"):
            sent = self.events(system) - events[system]
            self.assertEqual(len(sent), 1, (system, sent))
            self.assertIn("snapshot_name=snap2", next(iter(sent))[1], sent)

        # A rename failing on sys2 removes every snapshot; 1606 is the one report.
        self.configure()
        self.storage_fault("sys2", "snapshot-rename")
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "snap3")
        self.clear_faults()
        self.addCleanup(self.drop, *self.V1, "snap3")
        self.addCleanup(self.drop, *self.V2, "snap3")
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(message(1606), res.stderr)
        self.assertEqual(re.findall(r"\b\d{4}-\d{3}\b", res.stderr), [message(1606)],
                         res.stderr)
        self.assert_no_snapshot(both, "snap3", "a failed rename")
        self.assert_live_clean(both, "a failed rename")

    def test_c_refusals(self):
        res = self.create("-fs", "/mnt/acct", "-snapname", "taken")
        self.addCleanup(self.drop, *self.V1, "taken")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        missing = "/mnt/nowhere"
        cases = [
            # (what, words, configuration, status, message, pieces)
            ("the same name again", ["-fs", "/mnt/acct", "-snapname", "taken"], (),
             206004, 1155, ["Snapshot taken already exists on "]),
            ("a missing file system", ["-fs", missing, "-snapname", "nofs"], (), 206003, 1226,
             ["\t\t\tFile System: " + missing]),
            ("a LUN of dg1 named with -lun",
             ["-lun", "sys1:" + SETS["/mnt/data"][3][0], "-snapname", "dglun"], (), 12, 1915,
             []),
            ("a '*' name with wildcards on", ["-fs", "/mnt/acct", "-snapname", "st*r"],
             ('support-wildcard-snapnames="on"',), 206010, 1147, []),
        ]
        for what, words, conf, status, number, pieces in cases:
            with self.subTest(what):
                self.configure(*conf)
                before = self.snapshots(*self.V1)
                res = self.create(*words)
                self.configure()
                self.assertEqual(res.returncode, kelvane_exit(status), res.stdout + res.stderr)
                self.assertIn(message(number), res.stderr)
                for piece in pieces:
                    self.assertIn(piece, res.stderr)
                self.assertNotIn("Successfully created snapshot", res.stdout)
                self.assertEqual(self.snapshots(*self.V1), before, what)
                self.assert_live_clean([self.V1], what)

    def test_c_two_creates_of_one_name_at_once(self):
        """Two snap creates of one name, the second held by the storage system at its first
        write of the volume's lock file (its name check passed, the name was still free) while
        the first runs to its end. When the held one goes on, the storage system refuses it the
        name: it fails with that report, and the first one's snapshot stays as it was, its own
        table of contents inside."""
        name = "twin"
        self.addCleanup(self.drop, *self.V1, name)
        self.sim_call("sys1", "<sim-fault-add><call>file-write-file</call><pattern>"
                      "/vol/vol1/.kelvane_lock</pattern><action>delay</action><delay-ms>%d"
                      "</delay-ms><times>1</times></sim-fault-add>" % (HOLD_SECONDS * 1000))
        held = {}

        def run_held():
            held["res"] = self.enter(KELVANE, "snap", "create", "-fs", "/mnt/acct", "-snapname",
                                     name, timeout=600)

        thread = threading.Thread(target=run_held)
        thread.start()
        try:
            self.wait_until_fired("sys1")
            first = self.create("-fs", "/mnt/acct", "-snapname", name)
            self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
            self.assertIn("Successfully created snapshot %s on sys1:/vol/vol1\n" % name,
                          first.stdout)
            self.assert_taken([self.V1], name)
            taken = self.snapshot_created(*self.V1, name)
            with open(self.volume_file(*self.V1, ".stoc.xml", name), "rb") as f:
                table = f.read()
        finally:
            thread.join(660)
        self.assertFalse(thread.is_alive(), "the held snap create still runs")
        res = held["res"]
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("Successfully created snapshot", res.stdout)
        self.assertIn(message(1123), res.stderr)
        self.assertIn("Snapshot %s already exists in volume vol1" % name, res.stderr)
        self.assertEqual(self.snapshot_created(*self.V1, name), taken,
                         "the first create's snapshot was replaced")
        with open(self.volume_file(*self.V1, ".stoc.xml", name), "rb") as f:
            self.assertEqual(f.read(), table, "the first create's table of contents changed")
        self.assert_live_clean([self.V1], name)

    def test_c_force_asks_and_noprompt_replaces(self):
        self.configure('create-vbbs-fallback-snaps="on"')
        both = [self.V1, self.V2]
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "again")
        self.addCleanup(self.drop, *self.V1, "again")
        self.addCleanup(self.drop, *self.V2, "again")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        kept = {v: self.snapshots(*v) for v in both}
        # Refused, and answered "no": the snapshot and its fallback stay as they were.
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "again")
        self.assertIn(message(1155), res.stderr)
        self.assertEqual({v: self.snapshots(*v) for v in both}, kept,
                         "a refused create deletes nothing")
        status, text = self.talk([("Are you sure? (y/n) ", "n")], "snap", "create", "-fs",
                                 "/mnt/acct", "/mnt/two", "-snapname", "again", "-force")
        self.assertIn("You requested to overwrite existing snapshot again on filer volumes:",
                      text)
        self.assertEqual(status, kelvane_exit(206035), text)
        self.assertEqual({v: self.snapshots(*v) for v in both}, kept,
                         "an answer no deletes nothing")
        # -force -noprompt: replaced (a later snapshot of the same name), without a question.
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "again", "-force",
                          "-noprompt")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("Are you sure?", res.stdout + res.stderr)
        self.assert_taken(both, "again")
        for v in both:
            self.assertIn("again" + FALLBACK, self.snapshots(*v))

    def test_c_lun_on_a_restricted_volume_clone(self):
        # A volume clone whose own table says it is restricted, as a connect of the product
        # leaves it.
        self.api("sys1", "snapshot-create", volume="vol1", snapshot="rbase")
        self.api("sys1", "volume-clone-create", volume="rclone", parent_volume="vol1",
                 parent_snapshot="rbase")
        self.addCleanup(self.api, "sys1", "snapshot-delete", volume="vol1", snapshot="rbase")
        self.addCleanup(self.api, "sys1", "volume-destroy", name="rclone")
        self.addCleanup(self.api, "sys1", "volume-offline", name="rclone")
        table = self.volume_table("sys1:/vol/rclone", "restricted")
        self.api("sys1", "file-write-file", path="/vol/rclone/.kvx-clonestoc.xml",
                 data=table.hex(), offset="0")
        lun = "/vol/rclone/bare_lun"
        self.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
        self.addCleanup(self.enter, "devfsadm", "-C")
        self.addCleanup(self.api, "sys1", "lun-unmap", path=lun, initiator_group="host_fcp")
        self.in_host("devfsadm")
        before = self.calls()
        res = self.create("-lun", "sys1:" + lun, "-snapname", "onclone")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertIn(message(2260), res.stderr)
        self.assertIn("Operation not allowed on restricted twinvol.", res.stderr)
        self.assertEqual(self.calls()["sys1"].get("snapshot-create", 0),
                         before["sys1"].get("snapshot-create", 0), "nothing taken")

    def volume_table(self, volume, kind):
        text = ("<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n"
                "<kelvane-version> 4.0 </kelvane-version>\n<stoc-version> 1.7 </stoc-version>\n"
                "<host-name> solhost </host-name>\n<host-os> SunOS </host-os>\n"
                "<host-os-version> Generic </host-os-version>\n"
                "<host-os-release> 5.10 </host-os-release>\n<snap-name> rbase </snap-name>\n"
                "<snap-filervol-name> %s </snap-filervol-name>\n"
                "<twinvol-type> %s </twinvol-type>\n<snap-id> 42 </snap-id>\n"
                "<snap-creation-date> Thu Mar 14 10:15:30 2013 </snap-creation-date>\n"
                "</general-info>\n</stoc>\n" % (volume, kind))
        return text.encode()

    # ----- show ---------------------------------------------------------------------------

    def test_d_show(self):
        res = self.create("-fs", "/mnt/acct", "-snapname", "shown")
        self.addCleanup(self.drop, *self.V1, "shown")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.create("-dg", "dg1", "-snapname", "shown_dg")
        self.addCleanup(self.drop, *self.V1, "shown_dg")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        res = self.kv("snap", "show", "-v", "sys1:/vol/vol1:shown")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        for piece in ("snap name", "host", "date", "snapped"):
            self.assertIn(piece, res.stdout)
        self.assertRegex(res.stdout, r"(?m)^sys1:/vol/vol1:shown\b")
        self.assertIn("/mnt/acct", res.stdout, "the recorded contents")

        self.configure('support-wildcard-snapnames="on"')
        res = self.kv("snap", "show", "sys1:/vol/vol1:shown*")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"(?m)^sys1:/vol/vol1:shown\b")
        self.assertRegex(res.stdout, r"(?m)^sys1:/vol/vol1:shown_dg\b")
        self.configure()

        reads_before = self.calls()["sys1"].get("file-read-file", 0)
        res = self.kv("snap", "show", "-fs", "/mnt/acct")
        filtered_reads = self.calls()["sys1"].get("file-read-file", 0) - reads_before
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"(?m)^sys1:/vol/vol1:shown\b")
        self.assertNotRegex(res.stdout, r"(?m)^sys1:/vol/vol1:shown_dg\b",
                            "only the snapshots holding the file system")
        # Each table of the volume is read once: those that pick the snapshots to show are
        # the ones shown, as a listing of the whole volume reads each once.
        reads_before = self.calls()["sys1"].get("file-read-file", 0)
        res = self.kv("snap", "show", "-filervol", "sys1:/vol/vol1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(filtered_reads,
                         self.calls()["sys1"].get("file-read-file", 0) - reads_before)
        res = self.kv("snap", "show", "-fs", "/mnt/two")
        self.assertIn("snap show: no matching snapshots\n", res.stdout)

        res = self.kv("snap", "show", "-filervol", "sys1:/vol/none")
        out = res.stdout + res.stderr
        self.assertIn("snap show: no matching snapshots\n", res.stdout)
        # Message 1603 once, on the volume's line; not again as a report at the end.
        self.assertEqual(out.count("sys1:/vol/none -- Error: "), 1, out)
        self.assertRegex(out, r"sys1:/vol/none -- Error: [^\n]*storage system volume "
                              r"sys1:/vol/none does not exist")
        self.assertEqual(out.count("does not exist"), 1, out)

    # ----- rename -------------------------------------------------------------------------

    def test_e_rename(self):
        self.configure('create-vbbs-fallback-snaps="on"')
        res = self.create("-fs", "/mnt/acct", "/mnt/two", "-snapname", "rn1")
        for v in (self.V1, self.V2):
            self.addCleanup(self.drop, *v, "rn1", "rn1b", "rn2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.create("-fs", "/mnt/acct", "-snapname", "rn2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        res = self.kv("snap", "rename", "sys1:/vol/vol1:rn1", "rn1b")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(res.stdout, "snap rename renamed snapshot sys1:/vol/vol1:rn1 to new "
                         "name rn1b\nsnap rename renamed snapshot sys1:/vol/vol1:rn1%s to new "
                         "name rn1b%s\n" % (FALLBACK, FALLBACK))
        snaps = self.snapshots(*self.V1)
        self.assertIn("rn1b", snaps)
        self.assertIn("rn1b" + FALLBACK, snaps, "the fallback renamed too")
        self.assertNotIn("rn1", snaps)
        self.assertNotIn("rn1" + FALLBACK, snaps)

        cases = [
            # (what, words, answers, status, message)
            ("the same name", ["sys1:/vol/vol1:rn1b", "rn1b"], None, 206003, 1181),
            ("a taken name", ["sys1:/vol/vol1:rn1b", "rn2"], None, 206004, 1155),
            ("a taken name, -force and no", ["-force", "sys1:/vol/vol1:rn1b", "rn2"],
             [("Are you sure? (y/n) ", "n")], 206035, 1605),
        ]
        for what, words, answers, status, number in cases:
            with self.subTest(what):
                before = self.snapshots(*self.V1)
                if answers is None:
                    res = self.kv("snap", "rename", *words)
                    got, text = res.returncode, res.stdout + res.stderr
                else:
                    got, text = self.talk(answers, "snap", "rename", *words)
                self.assertEqual(got, kelvane_exit(status), text)
                self.assertIn(message(number), text)
                self.assertEqual(self.snapshots(*self.V1), before, what)

    def test_e_rename_with_a_failure_at_each_storage_call(self):
        res = self.create("-fs", "/mnt/acct", "-snapname", "rnf")
        self.addCleanup(self.drop, *self.V1, "rnf", "rnf2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        before = self.calls()["sys1"]
        res = self.kv("snap", "rename", "sys1:/vol/vol1:rnf", "rnf2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        used = self.calls_since(before, "sys1")
        res = self.kv("snap", "rename", "sys1:/vol/vol1:rnf2", "rnf")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("snapshot-rename", used)
        for call in used:
            with self.subTest(call):
                self.storage_fault("sys1", call)
                res = self.kv("snap", "rename", "sys1:/vol/vol1:rnf", "rnf2")
                self.clear_faults()
                out = res.stdout + res.stderr
                snaps = self.snapshots(*self.V1)
                try:
                    with self.known_fault(("rename", call)):
                        if res.returncode == 0:
                            # A call the command may do without: the rename done all the same.
                            self.assertIn("rnf2", snaps, out)
                        else:
                            # Failed: said so, and the snapshot keeps its name.
                            self.assertRegex(res.stderr, r"\d{4}-\d{3}", out)
                            self.assertNotIn("renamed snapshot", res.stdout, out)
                            self.assertEqual(("rnf" in snaps, "rnf2" in snaps), (True, False),
                                             out)
                finally:
                    if "rnf2" in self.snapshots(*self.V1):
                        self.api("sys1", "snapshot-rename", volume="vol1",
                                 current_name="rnf2", new_name="rnf")

    def calls_since(self, before, system):
        now = self.calls()[system]
        return sorted(c for c, n in now.items() if n > before.get(c, 0) and
                      not c.startswith("sim-"))

    # ----- delete -------------------------------------------------------------------------

    def test_f_delete(self):
        names = ["del1", "del2", "del3"]
        for name in names:
            res = self.create("-fs", "/mnt/acct", "-snapname", name)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.drop, *self.V1, *names)
        full = ["sys1:/vol/vol1:" + n for n in names]

        # A missing one: 1616 before any deletion.
        res = self.kv("snap", "delete", full[0], "sys1:/vol/vol1:nosuch")
        self.assertEqual(res.returncode, kelvane_exit(206006), res.stdout + res.stderr)
        self.assertIn(message(1616), res.stderr)
        self.assertIn("\tsys1:/vol/vol1:nosuch", res.stderr)
        self.assertIn("del1", self.snapshots(*self.V1))

        # A snapshot made elsewhere (no table of contents): 1615 without -force.
        self.api("sys1", "snapshot-create", volume="vol1", snapshot="foreign")
        self.addCleanup(self.drop, *self.V1, "foreign")
        res = self.kv("snap", "delete", "sys1:/vol/vol1:foreign")
        self.assertEqual(res.returncode, kelvane_exit(206012), res.stdout + res.stderr)
        self.assertIn(message(1615), res.stderr)
        self.assertIn("foreign", self.snapshots(*self.V1))
        res = self.kv("snap", "delete", "-force", "-noprompt", "sys1:/vol/vol1:foreign")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("foreign", self.snapshots(*self.V1))

        # Three, the second failing: the others go, and the failure's status.
        self.sim_call("sys1", "<sim-fault-add><call>snapshot-delete</call><action>fail</action>"
                      "<reason>injected fault</reason><nth>2</nth><times>1</times>"
                      "</sim-fault-add>")
        res = self.kv("snap", "delete", *full)
        self.clear_faults()
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(res.stdout.count("snap delete: deleted snapshot "), 2, res.stdout)
        self.assertEqual(self.snapshots(*self.V1) & set(names), {"del2"})

    def test_f_delete_with_rollback_snapshots(self):
        res = self.create("-fs", "/mnt/acct", "-snapname", "rb")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # Rollback snapshots as a restore leaves them: made by the product, tables inside.
        rollbacks = ["rb.RESTORE_ROLLBACK_12272026_101500_%d" % n for n in (101, 102)]
        self.addCleanup(self.drop, *self.V1, "rb", *rollbacks)
        for name in rollbacks:
            res = self.create("-fs", "/mnt/acct", "-snapname", name)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # Wildcard names off: the rollback snapshots' pattern is expanded all the same.
        self.configure('remove-rollback-snaps="on"')
        res = self.kv("snap", "delete", "sys1:/vol/vol1:rb")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        left = {s for s in self.snapshots(*self.V1) if s.startswith("rb")}
        self.assertEqual(left, set(), res.stdout + res.stderr)

    def test_f_delete_with_a_failure_at_each_storage_call(self):
        res = self.create("-fs", "/mnt/acct", "-snapname", "dlf")
        self.addCleanup(self.drop, *self.V1, "dlf")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # The calls of a clean delete, read from one that is then undone by a new create.
        res = self.create("-fs", "/mnt/acct", "-snapname", "dlprobe")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        before = self.calls()["sys1"]
        res = self.kv("snap", "delete", "sys1:/vol/vol1:dlprobe")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        used = self.calls_since(before, "sys1")
        self.assertIn("snapshot-delete", used)
        for call in used:
            with self.subTest(call):
                self.storage_fault("sys1", call)
                res = self.kv("snap", "delete", "sys1:/vol/vol1:dlf")
                self.clear_faults()
                out = res.stdout + res.stderr
                try:
                    self.assert_live_clean([self.V1], call)
                    with self.known_fault(("delete", call)):
                        if res.returncode == 0:
                            self.assertNotIn("dlf", self.snapshots(*self.V1), out)
                        else:
                            # Failed: said so, and the snapshot is still there.
                            self.assertRegex(res.stderr, r"\d{4}-\d{3}", out)
                            self.assertNotIn("deleted snapshot", res.stdout, out)
                            self.assertIn("dlf", self.snapshots(*self.V1), out)
                finally:
                    if "dlf" not in self.snapshots(*self.V1):
                        again = self.create("-fs", "/mnt/acct", "-snapname", "dlf")
                        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)


    # ----- the web-service create and snapshot list ----------------------------------------

    def helper(self, cmd_type, *words):
        """The web-service command run as the daemon runs its job: (status, output, the
        response record's texts by element name)."""
        if not SNAP_HELPER:
            self.skipTest("needs snap_commands_helper")
        res = self.enter(TOOLS + "/" + os.path.basename(SNAP_HELPER), str(cmd_type), *words,
                         timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        head, _, xml = res.stdout.partition("\nreply\n")
        status = int(re.search(r"(?m)^status (-?\d+)$", head).group(1))
        root = ET.fromstring(xml.strip())
        return status, head, root

    def texts(self, root):
        return [(e.tag.split("}")[-1], (e.text or "").strip()) for e in root.iter()
                if (e.text or "").strip()]

    def test_g_web_service_create_and_snapshot_list(self):
        status, out, root = self.helper(43, "fs=/mnt/acct", "fs=/mnt/two", "snap=wsnap")
        self.addCleanup(self.drop, *self.V1, "wsnap")
        self.addCleanup(self.drop, *self.V2, "wsnap")
        self.assertEqual(status, 0, out)
        texts = [t for _, t in self.texts(root)]
        self.assertIn("snap create successful", texts, texts)
        # One locator per volume: the short name, the system and the volume path.
        self.assertEqual(texts.count("wsnap"), 2, texts)
        for piece in ("sys1", "vol1", "sys2", "vol2"):
            self.assertIn(piece, texts, texts)
        self.assert_taken([self.V1, self.V2], "wsnap")
        self.assertNotIn("Successfully created snapshot", out, "the web service prints nothing")

        status, out, root = self.helper(48, "snap=sys1:/vol/vol1:wsnap")
        self.assertEqual(status, 0, out)
        texts = [t for _, t in self.texts(root)]
        self.assertIn("wsnap", texts, texts)
        self.assertIn("sys1", texts, texts)
        self.assertNotIn("snap name", out, "type 48 prints no table")


class SnapCreateFaults(SnapHost):
    """The create fault table: every storage call and host command of a clean create, of one
    and of two volumes, failing in turn."""

    PREFIX = "e2e-snap-faults-"

    # Rows where the create keeps going past the fault, so that it ends in success: the
    # consistency-group calls and the sync fall back to best effort; the fallback snapshots
    # of two volumes and what only the printing reads are ignored.
    SUCCEEDS = {"cg-start", "cg-commit", "strafs-sync"}
    # Rows a failure may leave something behind in, and what: a table or lock file whose
    # deletion or read-back failed stays on the live volume, with its report (checked on every
    # row: see LEFT_TABLE_REPORTS), and a best-effort group whose clean-up alone failed keeps
    # its snapshots (under the temporary name when there are two volumes, as the failed
    # command renames nothing); a file system whose thaw failed is left to the freeze's
    # watchdog.
    LEAVES = {
        "file-delete-file": "a table or lock file whose deletion failed, and the snapshots",
        "lockfs -u": "a file system whose thaw failed",
    }
    KEEPS_SNAPSHOTS = "file-delete-file"

    def clean_create(self, mounts, name, conf=()):
        """A clean create of the mounts: the storage calls per system and the host commands
        it made, by name."""
        self.configure(*conf)
        before = self.calls()
        start = len(self.cmdlog())
        res = self.kv("snap", "create", "-fs", *mounts, "-snapname", name)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        after = self.calls()
        storage = sorted({(s, c) for s in self.SYSTEMS for c, n in after[s].items()
                          if n > before[s].get(c, 0) and not c.startswith("sim-")})
        host = sorted({" ".join(e["argv"][:2]).split("/")[-1] if e["command"] == "lockfs"
                       else e["command"] for e in self.cmdlog()[start:]})
        return storage, host

    def volumes_of(self, mounts):
        return sorted({RAW[m][:2] for m in mounts})

    def run_table(self, mounts, conf=()):
        volumes = self.volumes_of(mounts)
        storage, host = self.clean_create(mounts, "clean", conf)
        for system, volume in volumes:
            self.drop(system, volume, "clean")
        self.assertTrue(storage and host, (storage, host))
        data = self.data()
        rows = [("storage", s, c) for s, c in storage] + [("host", None, h) for h in host]
        # Numbered in the whole table, so that a row's names are the same in every part.
        for n, (side, system, call) in kvhost.share_of(enumerate(rows), kvhost.rows_part()):
            what = "%s %s" % (system or "host", call)
            with self.subTest(what):
                name = "ft%d" % n
                self.clear_faults()
                if side == "storage":
                    self.storage_fault(system, call)
                else:
                    self.host_fault("^" + re.escape(call) + "( |$)")
                res = self.kv("snap", "create", "-fs", *mounts, "-snapname", name)
                self.clear_faults()
                out = res.stdout + res.stderr
                leaves = next((v for k, v in self.LEAVES.items() if call.startswith(k)), None)
                if leaves is not None:
                    what += " (may leave %s)" % leaves
                left = [(sv, f) for sv in volumes for f in (".stoc.xml", ".kelvane_lock")
                        if os.path.exists(self.volume_file(*sv, f))]
                keeps = call.startswith(self.KEEPS_SNAPSHOTS)
                try:
                    # Whatever the outcome: nothing locked, the data as it was, and a table or
                    # lock file left only with the report of the deletion or read-back that
                    # failed.
                    if not call.startswith("lockfs -u"):
                        self.assertEqual(self.locked(), [], what)
                    self.assertEqual(self.data(), data, what)
                    if left:
                        self.assertTrue(any(message(n) in out for n in LEFT_TABLE_REPORTS),
                                        "%s: %s left without its report: %s" % (what, left, out))
                    with self.known_fault(("create", call)):
                        if call in self.SUCCEEDS:
                            self.assertEqual(res.returncode, 0, out)
                        if res.returncode == 0:
                            self.assert_taken(volumes, name, what)
                        else:
                            self.assertRegex(res.stderr, r"\d{4}-\d{3}", out)
                            self.assertNotIn("Successfully created snapshot", res.stdout, out)
                            if not keeps:
                                self.assert_no_snapshot(volumes, name, what)
                finally:
                    self.tidy(volumes, name)

    def tidy(self, volumes, name):
        """What a row may leave (said in LEAVES) taken away for the next rows."""
        for system, volume in volumes:
            self.drop(system, volume, name)
            for f in (".stoc.xml", ".kelvane_lock"):
                if os.path.exists(self.volume_file(system, volume, f)):
                    self.api(system, "file-delete-file", path="/vol/%s/%s" % (volume, f))
        for mount in self.locked():
            self.enter("lockfs", "-u", mount)

    def test_one_volume(self):
        self.run_table(["/mnt/acct"])

    def test_two_volumes(self):
        self.run_table(["/mnt/acct", "/mnt/two"], ('create-vbbs-fallback-snaps="on"',))


class SnapOutcomes(SnapHost):
    """What snap create and snap rename over two volumes with fallback snapshots say and
    leave when one storage call fails after the work or at its last step: each table row names
    the failing call and its k-th occurrence in a clean run of the command (counted first), the
    exit status, the lines that must appear and the snapshots left on both volumes."""

    PREFIX = "e2e-snap-outcomes-"
    V1 = ("sys1", "vol1")
    V2 = ("sys2", "vol2")
    FALLBACK_ON = ('create-vbbs-fallback-snaps="on"',)

    def counted(self, run):
        """The storage calls per system that run() makes: {system: {call: count}}."""
        before = self.calls()
        run()
        after = self.calls()
        return {s: {c: n - before[s].get(c, 0) for c, n in after[s].items()
                    if n > before[s].get(c, 0) and not c.startswith("sim-")}
                for s in self.SYSTEMS}

    def fail_at(self, system, call, nth, times=1):
        self.sim_call(system, "<sim-fault-add><call>%s</call><action>fail</action>"
                      "<reason>injected fault</reason><times>%d</times><nth>%d</nth>"
                      "</sim-fault-add>" % (call, times, nth))

    def names(self, name):
        """The snapshots of a case on both volumes: {(system, volume): {names}}."""
        return {v: {s for s in self.snapshots(*v)
                    if s == name or s.startswith(name + FALLBACK) or
                    s.startswith(name + ".CREATE_INCOMPLETE_")} for v in (self.V1, self.V2)}

    def create_two(self, name):
        return self.kv("snap", "create", "-fs", "/mnt/acct", "/mnt/two", "-snapname", name)

    def test_a_create_over_two_volumes(self):
        self.configure(*self.FALLBACK_ON)

        def run():
            res = self.create_two("oc0")
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        clean = self.counted(run)
        for v in (self.V1, self.V2):
            self.drop(*v, "oc0")
        lists = clean["sys2"].get("snapshot-list-info", 0)
        renames = clean["sys2"].get("snapshot-rename", 0)
        deletes = clean["sys1"].get("snapshot-delete", 0)
        self.assertGreater(lists, 0, clean)
        self.assertEqual(renames, 2, "the fallback's rename and the snapshot's: %s" % clean)
        whole = {"oc%d", "oc%d" + FALLBACK}
        rows = [
            # (what, faults [(system, call, nth)], exit status 0?, lines, left on each volume)
            ("the last listing fails", [("sys2", "snapshot-list-info", lists)], True,
             [r"0001-122 Warning: "], whole),
            ("the last rename fails", [("sys2", "snapshot-rename", renames)], False,
             [r"0001-606 Admin error: ", r"All snapshots created in this operation are "
              r"removed"], set()),
            ("the last rename and a removal fail",
             [("sys2", "snapshot-rename", renames), ("sys1", "snapshot-delete", deletes + 1)],
             False, [r"0001-606 Admin error: ", r"\t\tsnap delete sys1:/vol/vol1:\S+\n"],
             None),
        ]
        for n, (what, faults, succeeds, lines, left) in enumerate(rows, 1):
            name = "oc%d" % n
            with self.subTest(what):
                try:
                    for system, call, nth in faults:
                        self.fail_at(system, call, nth)
                    res = self.create_two(name)
                    self.clear_faults()
                    out = res.stdout + res.stderr
                    self.assertEqual(res.returncode == 0, succeeds, out)
                    for line in lines:
                        self.assertRegex(res.stderr, line, out)
                    self.assertEqual("Successfully created snapshot" in res.stdout, succeeds,
                                     out)
                    got = self.names(name)
                    if left is not None:
                        want = {x % n for x in left}
                        self.assertEqual(got, {self.V1: want, self.V2: want}, out)
                        continue
                    # Only what the report names is left, and its command removes it.
                    named = re.findall(r"\t\tsnap delete (\S+)\n", res.stderr)
                    self.assertEqual(got[self.V2], set(), out)
                    self.assertEqual({"sys1:/vol/vol1:" + x for x in got[self.V1]}, set(named),
                                     out)
                    for snapshot in named:
                        again = self.kv("snap", "delete", snapshot)
                        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                    self.assertEqual(self.names(name), {self.V1: set(), self.V2: set()})
                finally:
                    self.clear_faults()
                    for v in (self.V1, self.V2):
                        self.drop(*v, name)

    def test_b_rename_of_a_part_of_a_two_volume_snapshot(self):
        self.configure(*self.FALLBACK_ON)
        res = self.create_two("orn")
        for v in (self.V1, self.V2):
            self.addCleanup(self.drop, *v, "orn", "ornb")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        words = ("sys1:/vol/vol1:orn", "ornb")
        renamed = ["snap rename renamed snapshot sys1:/vol/vol1:orn to new name ornb\n",
                   "snap rename renamed snapshot sys1:/vol/vol1:orn%s to new name ornb%s\n"
                   % (FALLBACK, FALLBACK)]

        def back():
            now = self.snapshots(*self.V1)
            for old, new in (("ornb", "orn"), ("ornb" + FALLBACK, "orn" + FALLBACK)):
                if old in now:
                    self.api("sys1", "snapshot-rename", volume="vol1", current_name=old,
                             new_name=new)

        def run():
            res = self.kv("snap", "rename", *words)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            self.assertEqual(res.stdout, "".join(renamed))
        clean = self.counted(run)
        back()
        lists = clean["sys1"].get("snapshot-list-info", 0)
        self.assertGreater(lists, 1, clean)
        finish = r"\t\tsnap rename sys1:/vol/vol1:orn%s ornb%s\n" % (FALLBACK, FALLBACK)
        rows = [
            # (what, (call, nth), exit status 0?, lines, printed, names on vol1 after)
            ("the listing after the snapshot's rename fails", ("snapshot-list-info", lists - 1),
             True, [r"0001-122 Warning: "], renamed, {"ornb", "ornb" + FALLBACK}),
            ("the listing after the fallback's rename fails", ("snapshot-list-info", lists),
             True, [r"0001-122 Warning: "], renamed, {"ornb", "ornb" + FALLBACK}),
            ("the fallback's rename fails", ("snapshot-rename", 2), False,
             [r"0001-183 Admin error: Snapshot sys1:/vol/vol1:orn was renamed to ornb", finish],
             renamed[:1], {"ornb", "orn" + FALLBACK}),
        ]
        for what, (call, nth), succeeds, lines, printed, names in rows:
            with self.subTest(what):
                try:
                    self.fail_at("sys1", call, nth)
                    res = self.kv("snap", "rename", *words)
                    self.clear_faults()
                    out = res.stdout + res.stderr
                    self.assertEqual(res.returncode == 0, succeeds, out)
                    for line in lines:
                        self.assertRegex(res.stderr, line, out)
                    self.assertEqual(res.stdout, "".join(printed), out)
                    self.assertEqual({s for s in self.snapshots(*self.V1)
                                      if s.startswith("orn")}, names, out)
                    self.assertEqual({s for s in self.snapshots(*self.V2)
                                      if s.startswith("orn")}, {"orn", "orn" + FALLBACK}, out)
                    if not succeeds:
                        # The command the report gives finishes the rename.
                        command = re.search(finish, res.stderr).group(0).split()
                        again = self.kv(*command)
                        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                        self.assertEqual({s for s in self.snapshots(*self.V1)
                                          if s.startswith("orn")}, {"ornb", "ornb" + FALLBACK})
                finally:
                    self.clear_faults()
                    back()

    def test_c_rename_of_a_one_volume_snapshot_whose_fallback_cannot_be_looked_for(self):
        self.configure(*self.FALLBACK_ON)
        res = self.kv("snap", "create", "-fs", "/mnt/acct", "-snapname", "oro")
        self.addCleanup(self.drop, *self.V1, "oro", "orob")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("oro" + FALLBACK, self.snapshots(*self.V1))
        # Every listing from the rename's on fails: the rename stands, the command fails with
        # the listing's status and says that the snapshot was renamed.
        before = self.calls()["sys1"].get("snapshot-list-info", 0)
        res = self.kv("snap", "rename", "sys1:/vol/vol1:oro", "orob")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        lists = self.calls()["sys1"].get("snapshot-list-info", 0) - before
        self.api("sys1", "snapshot-rename", volume="vol1", current_name="orob", new_name="oro")
        self.fail_at("sys1", "snapshot-list-info", lists, times=0)
        try:
            res = self.kv("snap", "rename", "sys1:/vol/vol1:oro", "orob")
        finally:
            self.clear_faults()
        out = res.stdout + res.stderr
        self.assertNotEqual(res.returncode, 0, out)
        self.assertIn("renamed snapshot sys1:/vol/vol1:oro to new name orob", res.stdout, out)
        self.assertRegex(res.stderr, r"0001-182 Admin error: Snapshot sys1:/vol/vol1:oro was "
                                     r"renamed to orob", out)
        self.assertIn("orob", self.snapshots(*self.V1), out)

    def test_d_rename_whose_listing_after_it_fails_on_both_dialects(self):
        # Without fallback snapshots the rename is the whole work: the listing that only
        # refreshes the volume's list after it is a warning, on either dialect.
        for system, mount, volume in (("sys1", "/mnt/acct", "vol1"),
                                      ("holm1", "/mnt/hacct", "hvol1")):
            with self.subTest(system):
                res = self.kv("snap", "create", "-fs", mount, "-snapname", "odl")
                self.addCleanup(self.drop, system, volume, "odl", "odlb")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                words = ("%s:/vol/%s:odl" % (system, volume), "odlb")

                def run():
                    res = self.kv("snap", "rename", *words)
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                lists = self.counted(run)[system].get("snapshot-list-info", 0)
                self.assertGreater(lists, 0)
                res = self.kv("snap", "rename", "%s:/vol/%s:odlb" % (system, volume), "odl")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.fail_at(system, "snapshot-list-info", lists)
                try:
                    res = self.kv("snap", "rename", *words)
                finally:
                    self.clear_faults()
                out = res.stdout + res.stderr
                self.assertEqual(res.returncode, 0, out)
                self.assertRegex(res.stderr, r"\d{4}-\d{3} Warning: ", out)
                self.assertEqual(res.stdout, "snap rename renamed snapshot %s to new name odlb\n"
                                 % words[0], out)
                self.assertEqual({n for n in self.snapshots(system, volume)
                                  if n.startswith("odl")}, {"odlb"}, out)


# Snapshots of a volume made through the storage API in one process: each holds a volume's
# table of contents naming it. snaps.py ADDRESS USER PASSWORD SYSTEM VOLUME NAME...
MAKE_SNAPSHOTS = textwrap.dedent("""\
    import base64, sys, urllib.request
    address, user, password, system, volume, names = sys.argv[1], sys.argv[2], sys.argv[3], \\
        sys.argv[4], sys.argv[5], sys.argv[6:]
    filervol = "%s:/vol/%s" % (system, volume)
    auth = "Basic " + base64.b64encode((user + ":" + password).encode()).decode()
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    def call(body):
        req = urllib.request.Request("http://" + address + "/qapi/storage",
                                     data=('<qapi version="1.15">%s</qapi>' % body).encode(),
                                     headers={"Content-Type": "text/xml", "Authorization": auth})
        reply = opener.open(req, timeout=60).read().decode()
        if 'status="passed"' not in reply:
            sys.exit(body + ": " + reply)
    for name in names:
        table = ("<?xml version=\\"1.0\\"?>\\n<stoc>\\n<general-info>\\n"
                 "<kelvane-version> 4.0 </kelvane-version>\\n<stoc-version> 1.7 </stoc-version>\\n"
                 "<host-name> solhost </host-name>\\n<host-os> SunOS </host-os>\\n"
                 "<host-os-version> Generic </host-os-version>\\n"
                 "<host-os-release> 5.10 </host-os-release>\\n<snap-name> %s </snap-name>\\n"
                 "<snap-filervol-name> %s </snap-filervol-name>\\n"
                 "<snap-creation-date> Thu Mar 14 10:15:30 2013 </snap-creation-date>\\n"
                 "</general-info>\\n</stoc>\\n" % (name, filervol))
        call("<file-write-file><path>/vol/%s/.stoc.xml</path><offset>0</offset><data>%s</data>"
             "</file-write-file>" % (volume, table.encode().hex()))
        call("<snapshot-create><volume>%s</volume><snapshot>%s</snapshot></snapshot-create>"
             % (volume, name))
    call("<file-delete-file><path>/vol/%s/.stoc.xml</path></file-delete-file>" % volume)
    """)

# The storage calls that identify a system (its API version, mode and name).
IDENTIFYING_CALLS = ("system-get-cadmosi-version", "system-get-version", "system-get-info")


class SnapShowScale(SnapHost):
    """snap show of a volume with many snapshots: the calls that grow with the snapshots."""
    PREFIX = "e2e-snap-show-"
    SIM_CONFIG = SIM_CONFIG.replace('<volume name="vol1" size="2g"/>',
                                    '<volume name="vol1" size="2g"/>'
                                    '<volume name="showv" size="1g"/>', 1)

    @classmethod
    def make_snapshots(cls, system, volume, names):
        with open(os.path.join(cls.tools, "snaps.py"), "w") as f:
            f.write(MAKE_SNAPSHOTS)
        address, user, password = cls.SYSTEMS[system]
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/snaps.py", address,
                 user, password, system, volume, *names, timeout=900)

    def show_calls(self, count):
        """The output and the storage calls on sys1 of snap show -filervol with count
        snapshots on the volume."""
        made = len(self.snapshots("sys1", "showv"))
        self.make_snapshots("sys1", "showv", ["many%04d" % i for i in range(made, count)])
        before = self.calls()["sys1"]
        res = self.kv("snap", "show", "-filervol", "sys1:/vol/showv")
        after = self.calls()["sys1"]
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout, {c: n - before.get(c, 0) for c, n in after.items()
                            if n != before.get(c, 0)}

    def test_the_system_is_identified_once_whatever_the_snapshots(self):
        figures = {}
        for count in (10, 100):
            out, calls = self.show_calls(count)
            # The listing to the byte: the heading once, then a row per snapshot in the
            # volume's order, each from its table of contents (host, creation date, nothing
            # snapped).
            row = "%-36s %-22s %-12s %s\n"
            self.assertEqual(out, "\n" + row % ("snap name", "host", "date", "snapped") +
                             "-" * 80 + "\n" +
                             "".join(row % ("sys1:/vol/showv:many%04d" % i, "solhost",
                                            "Mar 14 10:15", "") for i in range(count)))
            figures[count] = calls
        for call in IDENTIFYING_CALLS:
            self.assertEqual(figures[100].get(call, 0), figures[10].get(call, 0),
                             (call, figures))
            # Naming the system and making its object ask each question once between them.
            self.assertEqual(figures[10].get(call, 0), 1, (call, figures))
        # What grows is what each snapshot holds: its table of contents, under a piece's size,
        # read in one call.
        grown = {c: n - figures[10].get(c, 0) for c, n in figures[100].items()
                 if n != figures[10].get(c, 0)}
        self.assertEqual(grown, {"file-read-file": 90})


# Storage calls that only read: a refusal makes none but these.
READING_CALL = re.compile(r"list|info|get|read|iter|version|status")
# Host commands that change the host: a refusal runs none of them.
CHANGING_COMMANDS = {"lockfs", "mount", "umount", "newfs", "mkfs", "fsck", "metainit",
                     "metaclear", "metaset", "metadb", "devfsadm", "cfgadm", "fmthard",
                     "format", "iscsiadm"}


class EarlyRefusals(SnapHost):
    """Names refused before anything is frozen, made or changed: snapshot names whose longest
    form this product would give a snapshot exceeds 255 characters (create and rename, both
    dialects), control characters in host-entity names (storage create, snap connect), and
    an empty -filervol of snap show. Each row fails on a product that checks later."""

    PREFIX = "e2e-early-refusals-"

    def watch(self):
        """What a command does from now: (storage calls that may change something by system,
        host commands that change the host, file systems frozen)."""
        before = self.calls()
        start = len(self.cmdlog())
        freezes = len(self.lock_records())

        def done():
            after = self.calls()
            changing = {s: sorted(c for c, n in after[s].items()
                                  if n > before[s].get(c, 0) and not c.startswith("sim-")
                                  and not READING_CALL.search(c))
                        for s in self.SYSTEMS}
            changing = {s: c for s, c in changing.items() if c}
            # Queries aside (metaset -s SET), and the unlock that the freeze watchdog of an
            # earlier create may run late.
            host = [e["argv"] for e in self.cmdlog()[start:]
                    if e["command"] in CHANGING_COMMANDS and
                    not (e["command"] == "metaset" and e["argv"][1:2] == ["-s"] and
                         len(e["argv"]) == 3) and
                    not (e["command"] == "lockfs" and e["argv"][1:2] == ["-u"])]
            return changing, host, [r for r in self.lock_records()[freezes:]
                                    if r.get("op") != "unlock"]
        return done

    def assert_refused(self, res, done, number, what):
        out = res.stdout + res.stderr
        self.assertNotEqual(res.returncode, 0, "%s: %s" % (what, out))
        self.assertIn(message(number), out, what)
        changing, host, frozen = done()
        self.assertEqual(changing, {}, "%s: storage changed: %s" % (what, out))
        self.assertEqual(host, [], "%s: host commands: %s" % (what, out))
        self.assertEqual(frozen, [], "%s: froze: %s" % (what, out))

    def test_a_snapshot_names_too_long_for_a_storage_system(self):
        # A two-volume create takes its snapshots under the name, ".CREATE_INCOMPLETE_" and
        # a 15-character stamp first (34 characters more).
        rows = [
            # (what, mounts, name length, configuration, refused)
            ("one classic volume, 256", ["/mnt/acct"], 256, (), True),
            ("one classic volume, 255 fits", ["/mnt/acct"], 255, (), False),
            ("two volumes, temporary name 256", ["/mnt/acct", "/mnt/two"], 222, (), True),
            ("two volumes, temporary name 255 fits", ["/mnt/acct", "/mnt/two"], 221, (),
             False),
            ("two volumes with fallback copies, 222", ["/mnt/acct", "/mnt/two"], 222,
             ('create-vbbs-fallback-snaps="on"',), True),
            ("one holmrack volume, 256", ["/mnt/hacct"], 256, (), True),
            ("one holmrack volume, 255 fits", ["/mnt/hacct"], 255, (), False),
        ]
        for n, (what, mounts, length, conf, refused) in enumerate(rows):
            with self.subTest(what):
                self.configure(*conf)
                name = ("ln%d_" % n).ljust(length, "x")
                volumes = sorted({RAW[m][:2] for m in mounts})
                for v in volumes:
                    self.addCleanup(self.drop, *v, name)
                done = self.watch()
                res = self.kv("snap", "create", "-fs", *mounts, "-snapname", name)
                if refused:
                    self.assert_refused(res, done, 2961, what)
                    self.assertIn("a snapshot name may have at most 255", res.stderr, what)
                    self.assert_no_snapshot(volumes, name, what)
                else:
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    self.assert_taken(volumes, name, what)
                self.assert_live_clean(volumes, what)

    def test_b_renames_too_long_for_a_storage_system(self):
        self.configure('create-vbbs-fallback-snaps="on"')
        res = self.kv("snap", "create", "-fs", "/mnt/acct", "/mnt/two", "-snapname", "rl1")
        for v in (("sys1", "vol1"), ("sys2", "vol2")):
            self.addCleanup(self.drop, *v, "rl1", "rl1b", "rl2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "create", "-fs", "/mnt/acct", "-snapname", "rl2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "create", "-fs", "/mnt/hacct", "-snapname", "rl3")
        self.addCleanup(self.drop, "holm1", "hvol1", "rl3", "rl3b")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        rows = [
            # (what, snapshot, new name's length, refused)
            ("the new name 256", "sys1:/vol/vol1:rl2", 256, True),
            ("the fallback copy's new name 256", "sys1:/vol/vol1:rl1", 240, True),
            ("the holmrack's new name 256", "holm1:/vol/hvol1:rl3", 256, True),
            ("no fallback copy: 250 fits", "sys1:/vol/vol1:rl2", 250, False),
            ("the fallback copy's new name 255 fits", "sys1:/vol/vol1:rl1", 239, False),
        ]
        for n, (what, snapshot, length, refused) in enumerate(rows):
            with self.subTest(what):
                system, volume = snapshot.split(":/vol/")[0], snapshot.split("/")[2].split(":")[0]
                old = snapshot.rsplit(":", 1)[1]
                new = ("rl1b" if old == "rl1" else old + "b").ljust(length, "y")
                self.addCleanup(self.drop, system, volume, new)
                before = self.snapshots(system, volume)
                done = self.watch()
                res = self.kv("snap", "rename", snapshot, new)
                if refused:
                    self.assert_refused(res, done, 2961, what)
                    self.assertEqual(self.snapshots(system, volume), before, what)
                    continue
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                after = self.snapshots(system, volume)
                self.assertIn(new, after, what)
                self.assertNotIn(old, after, what)
                if old == "rl1":
                    self.assertIn(new + FALLBACK, after, what)
                # Back under its old name for the rows after it.
                res = self.kv("snap", "rename", "%s:/vol/%s:%s" % (system, volume, new), old)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def test_c_control_characters_in_host_entity_names(self):
        res = self.kv("snap", "create", "-fs", "/mnt/acct", "-snapname", "ccsnap")
        self.addCleanup(self.drop, "sys1", "vol1", "ccsnap")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        create = ["storage", "create"]
        rows = [
            # (what, words)
            ("a disk group with a newline",
             create + ["-fs", "/mnt/cc1", "-dg", "cc\ndg", "-dgsize", "20m", "-filervol",
                       "sys1:/vol/vol1"]),
            ("a host volume with a tab",
             create + ["-hostvol", "ccdg/d2\t0", "-dgsize", "20m", "-filervol",
                       "sys1:/vol/vol1"]),
            ("a mount point with an escape",
             create + ["-fs", "/mnt/cc\x1b3", "-nolvm", "-filervol", "sys1:/vol/vol1",
                       "-lunsize", "8m"]),
            ("a classic LUN with a newline",
             create + ["-lun", "sys1:/vol/vol1/cc\nlun", "-lunsize", "8m"]),
            ("a holmrack LUN with 0x01",
             create + ["-lun", "holm1:/vol/hvol1/cc\x01lun", "-lunsize", "8m"]),
            ("an igroup with 0x7f",
             create + ["-lun", "sys1:/vol/vol1/cclun", "-lunsize", "8m", "-igroup",
                       "cc\x7fig"]),
            ("a snap connect destination with a newline",
             ["snap", "connect", "-fs", "/mnt/acct", "/mnt/acct\ncopy", "-snapname",
              "sys1:/vol/vol1:ccsnap"]),
        ]
        for what, words in rows:
            with self.subTest(what):
                luns = {s: {r.findtext("path") for r in self.state(s).find("luns")}
                        for s in ("sys1", "holm1")}
                done = self.watch()
                res = self.kv(*words)
                self.assert_refused(res, done, 2962, what)
                self.assertIn("A name may not hold a control character", res.stderr, what)
                self.assertEqual({s: {r.findtext("path") for r in self.state(s).find("luns")}
                                  for s in ("sys1", "holm1")}, luns, what)
        # Letters beyond ASCII and blanks stay a name.
        mount = "/mnt/d\u00e4t\u00e4 1"
        res = self.kv("storage", "create", "-fs", mount, "-nolvm", "-lun",
                      "sys1:/vol/vol1/utf_lun", "-lunsize", "8m", "-nopersist")
        self.addCleanup(self.kv, "storage", "delete", "-fs", mount)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(mount, self.in_host("cat /etc/mnttab"))

    def test_d_an_empty_volume_name_of_snap_show(self):
        # The refusal of a blank name, and the same for an empty one.
        for name in (" ", ""):
            with self.subTest(repr(name)):
                res = self.kv("snap", "show", "-filervol", name)
                self.assertEqual(res.returncode, 10, res.stdout + res.stderr)
                self.assertEqual(res.stdout, "snap show: no matching snapshots\n%s -- Error: "
                                 "Bad storage system volume name: %s\n" % (name, name))

if __name__ == "__main__":
    kvhost.main(ready=all((STORAGE_SIM, PWSET_HELPER, FS_HELPER)),
                why="snap command scenarios need root, namespaces and the test programs; "
                    "skipped")
