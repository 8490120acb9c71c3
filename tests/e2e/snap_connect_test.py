#!/usr/bin/python3
"""End to end: snap connect as a user types it, inside a simulated host, through the running
daemon (kelvaned start) and the command-line client (kelvane).

The host and systems are those of the snapshot-command scenarios (snap_commands_test: sys1,
sys2 and the holmrack holm1, a UFS on a LUN at /mnt/acct, the disk set dg1 whose d10 holds
/mnt/data, NFS qtrees at /mnt/nfs and /mnt/hnfs, a UFS at /mnt/two on sys2), with more:
- sys71, a classic system at release 7.1, with a UFS on a LUN at /mnt/s71;
- on sys1 the volume fullv alone on an aggregate with no room left, a UFS on its LUN at
  /mnt/full.

Each case checks the command's output and exit status and both sides: the clones, LUNs and
maps on the storage systems, the mounts, disk sets and vfstab entries on the host, and the data
in the connected file systems against the snapshot's and the source's. Whatever a case leaves
is taken away after it (the state both sides had before it is put back), so that cases do not
see each other's clones.

The fault table takes the storage calls and host commands of a clean connect (storage-sim's
call counts, the host's cmdlog) and fails each in turn: a connect that ends in success must
have connected everything; one that fails must say so and leave nothing of its own, the source
untouched.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
SNAP_CONNECT_HELPER. Needs root and namespaces. SNAP_CONNECT_ROWS (a regular expression)
runs only the fault-table rows whose name ("sys1 clone-create", "host mount") it matches.
"""

import contextlib
import json
import os
import re
import sqlite3
import threading
import time
import xml.etree.ElementTree as ET

import kvhost
import sanhost
import snap_commands_test as base
from snap_commands_test import KELVANE, kelvane_exit, message

CONNECT_HELPER = os.environ.get("SNAP_CONNECT_HELPER", "")
ROWS = os.environ.get("SNAP_CONNECT_ROWS", "")
TOOLS = sanhost.TOOLS

SYSTEMS = dict(base.SYSTEMS, sys71=("127.0.0.4", "root", "sys71 secret"))

# The extra file systems: mount point -> (system, volume, LUN path).
EXTRA_RAW = {"/mnt/s71": ("sys71", "v71", "/vol/v71/s71_lun"),
             "/mnt/full": ("sys1", "fullv", "/vol/fullv/full_lun")}

SYS71 = """<system name="sys71" address="127.0.0.4" user="root" password="sys71 secret"
              serial="7100000071" release="Cadmos Release 7.1: Tue Jun 03 10:00:00 PDT 2008">
        {prbac}
        <volume name="v71" size="1g"/>
        {igroup}
      </system>
    </storage-sim>""".format(prbac=base.PRBAC, igroup=base.IGROUP)

# sys1 gets a second aggregate that its one volume fills: no volume clone fits there.
FULL = """<aggregate name="aggr0" size="1t"/>
        <aggregate name="aggrfull" size="96m"/>
        <volume name="fullv" size="96m" aggregate="aggrfull"/>
        <volume name="vol1" size="2g"/>"""


def sim_config():
    text = base.SIM_CONFIG
    assert text.count('<volume name="vol1" size="2g"/>') == 1
    text = text.replace('<volume name="vol1" size="2g"/>', FULL)
    return text.replace("</storage-sim>", SYS71)


SNAP1 = "sys1:/vol/vol1:snap1"
CLONE1 = "sys1:/vol/Kelvane_vol1_volume_clone_from_snap1_snapshot"
SNAPSHOT_DATA = "rows of /mnt/acct\n"
LIVE_DATA = "rows after snap1\n"
CLONE_TABLE = ".kvx-clonestoc.xml"
# The storage system's refusal to delete a snapshot a LUN clone rests on.
DEVICE_BUSY = 623
# Known faults of the product a table row or case shows (key -> description): such a row is
# reported as skipped while it shows the fault; once mended its checks hold in full.
KNOWN_FAULTS = {
}


# Every connect form, then snap disconnect of it, on both dialects and on the virtual guest
# (run by guest_virtualization_test on its own host); and snap disconnect of what no connect
# made. A row: (dialect, what, configuration, snapshot to take first as (host-entity words, name)
# or None, connect words or storage create words, the copy's mount point (None for a bare
# LUN), snap disconnect words or storage delete words, checks: "restricted" restores from the
# clone, "nfs" the storage commands' refusal, "write" a write to the copy first, "hnfs" the
# holmrack's NFS source mounted, "split" the connect's volume clone split from its parent,
# "refused" a copy that no longer is a clone, refused as an original is and taken by the
# storage delete the refusal advises, "ro" the copy mounted and listed in vfstab read-only).
K_DG = (("-dg", "dg1"), "kdg")
K_NFS = (("-fs", "/mnt/nfs"), "knfs")
K_HACCT = (("-fs", "/mnt/hacct"), "khacct")
K_HDG = (("-dg", "hdg"), "khdg")
K_HNFS = (("-fs", "/mnt/hnfs"), "khnfs")
OPTIMAL = ('san-clone-method="optimal"',)
UNRESTRICTED = ('san-clone-method="unrestricted"',)
LUNCLONE = ('san-clone-method="lunclone"',)
DISCONNECT_TABLE = [
    ("classic", "restricted volume clone", OPTIMAL, None,
     ["-fs", "/mnt/acct", "/mnt/acct_k", "-snapname", SNAP1, "-autorename"], "/mnt/acct_k",
     ["-fs", "/mnt/acct_k"], ("restricted", "write")),
    ("classic", "unrestricted volume clone", UNRESTRICTED, None,
     ["-fs", "/mnt/acct", "/mnt/acct_k", "-snapname", SNAP1, "-autorename"], "/mnt/acct_k",
     ["-fs", "/mnt/acct_k"], ("write",)),
    ("classic", "LUN clone", LUNCLONE, None,
     ["-fs", "/mnt/acct", "/mnt/acct_k", "-snapname", SNAP1, "-autorename"], "/mnt/acct_k",
     ["-fs", "/mnt/acct_k"], ("write",)),
    ("classic", "-split volume clone", OPTIMAL, None,
     ["-fs", "/mnt/acct", "/mnt/acct_k", "-snapname", SNAP1, "-autorename", "-split"],
     "/mnt/acct_k", ["-fs", "/mnt/acct_k", "-split"], ("split", "write")),
    ("classic", "-split LUN clone", LUNCLONE, None,
     ["-fs", "/mnt/acct", "/mnt/acct_k", "-snapname", SNAP1, "-autorename", "-split"],
     "/mnt/acct_k", ["-fs", "/mnt/acct_k", "-split"], ("refused",)),
    ("classic", "disk set", OPTIMAL, K_DG,
     ["-dg", "dg1", "kdg2", "-snapname", "sys1:/vol/vol1:kdg", "-autorename"], None,
     ["-dg", "kdg2", "-full"], ()),
    ("classic", "-hostvol", OPTIMAL, K_DG,
     ["-hostvol", "dg1/d10", "kdg2/d10", "-snapname", "sys1:/vol/vol1:kdg", "-autorename"],
     None, ["-hostvol", "kdg2/d10", "-full"], ()),
    ("classic", "NFS -readonly", (), K_NFS,
     ["-fs", "/mnt/nfs", "/mnt/nfs_k", "-snapname", "sys1:/vol/nfsv:knfs", "-readonly"],
     "/mnt/nfs_k", ["-fs", "/mnt/nfs_k"], ("nfs", "ro")),
    ("classic", "NFS read-write", (), K_NFS,
     ["-fs", "/mnt/nfs", "/mnt/nfs_k", "-snapname", "sys1:/vol/nfsv:knfs"], "/mnt/nfs_k",
     ["-fs", "/mnt/nfs_k"], ("nfs", "write")),
    ("holmrack", "restricted volume clone", OPTIMAL, K_HACCT,
     ["-fs", "/mnt/hacct", "/mnt/hacct_k", "-snapname", "holm1:/vol/hvol1:khacct",
      "-autorename"], "/mnt/hacct_k", ["-fs", "/mnt/hacct_k"], ("restricted", "write")),
    ("holmrack", "unrestricted volume clone", UNRESTRICTED, K_HACCT,
     ["-fs", "/mnt/hacct", "/mnt/hacct_k", "-snapname", "holm1:/vol/hvol1:khacct",
      "-autorename"], "/mnt/hacct_k", ["-fs", "/mnt/hacct_k"], ("write",)),
    ("holmrack", "LUN clone", LUNCLONE, K_HACCT,
     ["-fs", "/mnt/hacct", "/mnt/hacct_k", "-snapname", "holm1:/vol/hvol1:khacct",
      "-autorename"], "/mnt/hacct_k", ["-fs", "/mnt/hacct_k"], ("write",)),
    ("holmrack", "-split volume clone", OPTIMAL, K_HACCT,
     ["-fs", "/mnt/hacct", "/mnt/hacct_k", "-snapname", "holm1:/vol/hvol1:khacct",
      "-autorename", "-split"], "/mnt/hacct_k", ["-fs", "/mnt/hacct_k", "-split"],
     ("split", "write")),
    # A cluster-mode system splits no LUN clone: the copy stays one and goes.
    ("holmrack", "-split LUN clone", LUNCLONE, K_HACCT,
     ["-fs", "/mnt/hacct", "/mnt/hacct_k", "-snapname", "holm1:/vol/hvol1:khacct",
      "-autorename", "-split"], "/mnt/hacct_k", ["-fs", "/mnt/hacct_k", "-split"], ()),
    ("holmrack", "disk set", OPTIMAL, K_HDG,
     ["-dg", "hdg", "khdg2", "-snapname", "holm1:/vol/hvol1:khdg", "-autorename"], None,
     ["-dg", "khdg2", "-full"], ()),
    ("holmrack", "-hostvol", OPTIMAL, K_HDG,
     ["-hostvol", "hdg/d10", "khdg2/d10", "-snapname", "holm1:/vol/hvol1:khdg", "-autorename"],
     None, ["-hostvol", "khdg2/d10", "-full"], ()),
    ("holmrack", "NFS -readonly", (), K_HNFS,
     ["-fs", "/mnt/hnfs", "/mnt/hnfs_k", "-snapname", "holm1:/vol/hnfs:khnfs", "-readonly"],
     "/mnt/hnfs_k", ["-fs", "/mnt/hnfs_k"], ("nfs", "hnfs", "ro")),
    ("holmrack", "NFS read-write", (), K_HNFS,
     ["-fs", "/mnt/hnfs", "/mnt/hnfs_k", "-snapname", "holm1:/vol/hnfs:khnfs"], "/mnt/hnfs_k",
     ["-fs", "/mnt/hnfs_k"], ("nfs", "write", "hnfs")),
    ("not cloned", "a LUN of sys1", (), None,
     ["-nolvm", "-fs", "/mnt/korig", "-filervol", "sys1:/vol/vol1", "-lunsize", "32m"],
     "/mnt/korig", ["-fs", "/mnt/korig", "-full"], ()),
    ("not cloned", "a disk set of sys1", (), None,
     ["-fs", "/mnt/korig", "-filervol", "sys1:/vol/vol1", "-dgsize", "64m"], "/mnt/korig",
     ["-fs", "/mnt/korig", "-full"], ()),
    ("not cloned", "a LUN of holm1", (), None,
     ["-nolvm", "-fs", "/mnt/korig", "-filervol", "holm1:/vol/hvol1", "-lunsize", "32m"],
     "/mnt/korig", ["-fs", "/mnt/korig", "-full"], ()),
    ("not cloned", "a disk set of holm1", (), None,
     ["-fs", "/mnt/korig", "-filervol", "holm1:/vol/hvol1", "-dgsize", "64m"], "/mnt/korig",
     ["-fs", "/mnt/korig", "-full"], ()),
    ("not cloned", "a bare LUN of sys1", (), None,
     ["-lun", "sys1:/vol/vol1/klun", "-lunsize", "32m"], None,
     ["-lun", "sys1:/vol/vol1/klun"], ()),
    ("not cloned", "a bare LUN of holm1", (), None,
     ["-lun", "holm1:/vol/hvol1/klun", "-lunsize", "32m"], None,
     ["-lun", "holm1:/vol/hvol1/klun"], ()),
    ("not cloned", "/mnt/nfs", (), None, None, "/mnt/nfs", None, ()),
    # The source has a UFS on a LUN of its own; the copy comes through a restricted volume
    # clone and reaches the guest as a pass-through disk.
    ("guest", "restricted volume clone", (), (("-fs", "/mnt/gsrc"), "gs2"),
     ["-fs", "/mnt/gsrc", "/mnt/gsrc_k", "-snapname", "sys1:/vol/vol1:gs2", "-clone",
      "optimal", "-autorename"], "/mnt/gsrc_k", ["-fs", "/mnt/gsrc_k"], ()),
]


class ConnectHost(base.SnapHost):
    """The snapshot-command host with the extra systems and file systems, the snapshot snap1 of
    /mnt/acct taken (its data "rows of /mnt/acct", the live file system changed after it), and
    the state of both sides recorded, to put back after every case."""

    PREFIX = "e2e-snap-connect-"
    PROGRAMS = (base.STORAGE_SIM, base.PWSET_HELPER, base.FS_HELPER) + \
        ((CONNECT_HELPER,) if CONNECT_HELPER else ())
    SIM_CONFIG = sim_config()
    SYSTEMS = SYSTEMS

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        # The file-system helper makes and removes the host-wide lock sets as the daemon does:
        # it runs while the daemon is stopped.
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", base.KVD, "stop")
        for mount, (system, _, lun) in EXTRA_RAW.items():
            cls.api(system, "lun-create-by-size", path=lun, size=str(32 << 20), ostype="solaris")
            cls.api(system, "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        for mount, (system, _, lun) in EXTRA_RAW.items():
            cls.fs_helper(system, "prepare", lun, "rawfs", lun, mount)
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                     'echo "rows of $1" > "$1/table.dat"', "sh", mount)
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", base.KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KELVANE, "snap", "create", "-fs",
                         "/mnt/acct", "-snapname", "snap1", timeout=600)
        if res.returncode != 0:
            raise RuntimeError("snap create snap1: " + res.stdout + res.stderr)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'echo "rows after snap1" > /mnt/acct/table.dat')
        cls.baseline = cls.world()

    # ----- both sides' state ---------------------------------------------------------------

    @classmethod
    def world(cls):
        """What a connect may add, on both sides: per system the volumes, the active LUNs and
        the maps; on the host the mounts, the disk sets and the vfstab text."""
        storage = {}
        for system in cls.SYSTEMS:
            state = cls.sim_call(system, "<sim-state-dump/>").find("state")
            storage[system] = {
                "volumes": {r.findtext("name") for r in state.find("volumes")},
                "luns": {r.findtext("path") for r in state.find("luns")
                         if not r.findtext("snapshot")},
                "maps": {(r.findtext("path"), r.findtext("igroup")) for r in state.find("maps")},
            }
        with open(os.path.join(cls.sim, "root", "etc", "vfstab")) as f:
            vfstab = f.read()
        return {"storage": storage, "mounts": cls.mounts(), "sets": cls.disk_sets(),
                "vfstab": vfstab}

    @classmethod
    def mounts(cls):
        """Mount point -> special, from the host's mount table."""
        with open(os.path.join(cls.sim, "root", "etc", "mnttab")) as f:
            rows = [line.split("\t") for line in f if line.strip()]
        return {r[1]: r[0] for r in rows if len(r) > 1}

    @classmethod
    def disk_sets(cls):
        try:
            with open(os.path.join(cls.sim, "state", "svm.json")) as f:
                return set(json.load(f).get("sets", {}))
        except FileNotFoundError:
            return set()

    def left(self):
        """What the case added to the state of both sides (empty lists when nothing)."""
        now, was = self.world(), self.baseline
        out = {}
        for system, kinds in now["storage"].items():
            for kind, items in kinds.items():
                extra = sorted(items - was["storage"][system][kind])
                gone = sorted(was["storage"][system][kind] - items)
                if extra:
                    out["%s %s added" % (system, kind)] = extra
                if gone:
                    out["%s %s gone" % (system, kind)] = gone
        extra = {m: s for m, s in now["mounts"].items() if m not in was["mounts"]}
        if extra:
            out["mounts added"] = extra
        gone = sorted(set(was["mounts"]) - set(now["mounts"]))
        if gone:
            out["mounts gone"] = gone
        if now["sets"] != was["sets"]:
            out["disk sets"] = sorted(now["sets"] ^ was["sets"])
        if now["vfstab"] != was["vfstab"]:
            out["vfstab"] = now["vfstab"]
        return out

    def put_back(self):
        """Takes away what a case left: its mounts, disk sets and vfstab lines on the host,
        its maps, LUNs and volumes on the storage systems."""
        was = self.baseline
        now = self.world()
        for mount in sorted(set(now["mounts"]) - set(was["mounts"]), reverse=True):
            self.in_host_run("umount", "-f", mount)
        for name in sorted(now["sets"] - was["sets"]):
            for words in (["metaclear", "-s", name, "-a", "-f"], ["metaset", "-s", name, "-r"],
                          ["metaset", "-s", name, "-P"]):
                self.in_host_run(*words)
        path = os.path.join(self.sim, "state", "svm.json")
        if self.disk_sets() - was["sets"]:
            with open(path) as f:
                data = json.load(f)
            for name in list(data.get("sets", {})):
                if name not in was["sets"]:
                    del data["sets"][name]
            with open(path, "w") as f:
                json.dump(data, f, indent=1, sort_keys=True)
        with open(os.path.join(self.sim, "root", "etc", "vfstab"), "w") as f:
            f.write(was["vfstab"])
        for system, kinds in now["storage"].items():
            old = was["storage"][system]
            for lun, igroup in sorted(kinds["maps"] - old["maps"]):
                self.quiet_api(system, "lun-unmap", path=lun, initiator_group=igroup)
            for lun in sorted(kinds["luns"] - old["luns"]):
                self.quiet_api(system, "lun-offline", path=lun)
                self.quiet_api(system, "lun-destroy", path=lun, force="true")
            for volume in sorted(kinds["volumes"] - old["volumes"]):
                self.quiet_api(system, "volume-unmount", volume_name=volume, force="true")
                self.quiet_api(system, "volume-offline", name=volume)
                self.quiet_api(system, "volume-destroy", name=volume)
        self.in_host_run("devfsadm", "-C")

    def quiet_api(self, system, call, **children):
        try:
            self.api(system, call, **children)
        except RuntimeError:
            pass

    def setUp(self):
        super().setUp()
        self.drops = []
        self.addCleanup(self.drop_snapshots)
        self.addCleanup(self.put_back)

    @contextlib.contextmanager
    def case(self, what, fault=None):
        """One row of a table: a subtest, a known fault where it has one, and what the row
        left taken away after it whatever its outcome."""
        with self.subTest(what):
            try:
                with self.known_fault(fault) if fault else contextlib.nullcontext():
                    yield
            finally:
                self.put_back()

    def drop_snapshots(self):
        for system, volume, name in self.drops:
            self.drop(system, volume, name)

    @contextlib.contextmanager
    def known_fault(self, key):
        try:
            yield
        except AssertionError:
            if key not in KNOWN_FAULTS:
                raise
            self.skipTest("known fault: " + KNOWN_FAULTS[key])

    # ----- looking at a connect ------------------------------------------------------------

    def connect(self, *words):
        return self.kv("snap", "connect", *words)

    def read(self, path):
        return self.relay.read(path)

    def writable(self, mount):
        res = self.in_host_run("/bin/sh", "-c",
                               'echo probe > "$1/probe.dat" && rm "$1/probe.dat"', "sh", mount)
        return res.returncode == 0

    def volume(self, system, name):
        """The volume's row of the state dump, or None."""
        for row in self.state(system).find("volumes"):
            if row.findtext("name") == name:
                return {e.tag: e.text or "" for e in row}
        return None

    def count(self, system, call):
        return self.calls()[system].get(call, 0)

    def assert_source_untouched(self, what=""):
        """The source file systems still mounted from their LUNs with their data, and the
        baseline's LUNs and maps all there."""
        now = self.world()
        for mount in ("/mnt/acct", "/mnt/data"):
            self.assertEqual(now["mounts"].get(mount), self.baseline["mounts"][mount],
                             "%s: %s" % (what, mount))
        self.assertEqual(self.read("/mnt/acct/table.dat"), LIVE_DATA, what)
        self.assertEqual(self.read("/mnt/data/table.dat"), "rows of /mnt/data\n", what)
        for system, kinds in self.baseline["storage"].items():
            for kind in ("luns", "maps"):
                self.assertEqual(kinds[kind] - now["storage"][system][kind], set(),
                                 "%s: %s %s gone" % (what, system, kind))

    def assert_nothing_left(self, what=""):
        self.assertEqual(self.left(), {}, "%s: left behind" % what)

    def assert_failed(self, res, status=None, number=None, what=""):
        out = res.stdout + res.stderr
        if status is not None:
            self.assertEqual(res.returncode, kelvane_exit(status), "%s: %s" % (what, out))
        else:
            self.assertNotEqual(res.returncode, 0, "%s: %s" % (what, out))
        self.assertRegex(res.stderr, r"\d{4}-\d{3}", "%s: %s" % (what, out))
        if number is not None:
            self.assertIn(message(number), res.stderr, what)
        self.assertNotIn("Successfully connected to snapshot", res.stdout, what)

    def snapshot_of(self, words, name):
        """A snapshot of the file specs taken by snap create; removed after the case."""
        res = self.kv("snap", "create", *words, "-snapname", name)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        volumes = set()
        for word in words:
            for table in (base.RAW, EXTRA_RAW):
                if word in table:
                    volumes.add(table[word][:2])
            if word in base.SETS:
                volumes.add(base.SETS[word][:2])
            if word in base.NFS:
                volumes.add(base.NFS[word][:2])
            for system, volume, dg, _ in base.SETS.values():
                if word == dg:
                    volumes.add((system, volume))
            m = re.match(r"^(\w+):/vol/(\w+)/", word)
            if m:
                volumes.add((m.group(1), m.group(2)))
        # Dropped after the case's put_back, when no clone holds the snapshot any more.
        self.drops += [(system, volume, name) for system, volume in volumes]
        return name

    def helper(self, cmd_type, *words):
        """A web-service connect run as the daemon runs its job: (status, output, the response
        record's texts by element name)."""
        if not CONNECT_HELPER:
            self.skipTest("needs snap_connect_helper")
        res = self.enter(TOOLS + "/" + os.path.basename(CONNECT_HELPER), str(cmd_type), *words,
                         timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        head, _, xml = res.stdout.partition("\nreply\n")
        status = int(re.search(r"(?m)^status (-?\d+)$", head).group(1))
        root = ET.fromstring(xml.strip())
        texts = [(e.tag.split("}")[-1], (e.text or "").strip()) for e in root.iter()
                 if (e.text or "").strip()]
        return status, head, texts


class SnapConnect(ConnectHost):
    """The issue's connect cases through kelvane."""

    def test_a_nfs_mount_of_a_snapshot_directory_is_read_only(self):
        # The host side the read-only connect stands on: a snapshot's directory mounted over
        # NFS shows the snapshot's files and takes no writes; the live directory stays
        # writable.
        self.in_host('echo "nfs before" > /mnt/nfs/n.dat')
        self.api("sys1", "snapshot-create", volume="nfsv", snapshot="nprobe")
        self.addCleanup(self.drop, "sys1", "nfsv", "nprobe")
        self.in_host('echo "nfs after" > /mnt/nfs/n.dat')
        self.in_host("mkdir -p /mnt/nfs_probe")
        for path in ("sys1:/vol/nfsv/.snapshot/nprobe/qtn", "sys1:/vol/nfsv/qtn/.snapshot/nprobe"):
            with self.subTest(path):
                res = self.enter("mount", "-F", "nfs", path, "/mnt/nfs_probe")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                try:
                    self.assertEqual(self.read("/mnt/nfs_probe/n.dat"), "nfs before\n")
                    self.assertFalse(self.writable("/mnt/nfs_probe"), "a snapshot is read-only")
                    self.assertIn("ro", self.mnttab_options("/mnt/nfs_probe"))
                finally:
                    self.enter("umount", "/mnt/nfs_probe")
        self.assertTrue(self.writable("/mnt/nfs"))
        res = self.enter("mount", "-F", "nfs", "sys1:/vol/nfsv/.snapshot/nosuch/qtn",
                         "/mnt/nfs_probe")
        self.assertNotEqual(res.returncode, 0, "a missing snapshot does not mount")

    def mnttab_options(self, mount):
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            for line in f:
                row = line.split("\t")
                if len(row) > 3 and row[1] == mount:
                    return row[3].split(",")
        return []

    def test_b_connect_a_file_system(self):
        self.configure('san-clone-method="optimal"', 'enable-split-clone="off"')
        res = self.connect("-fs", "/mnt/acct", "/mnt/acct_copy", "-snapname", SNAP1)
        out = res.stdout
        self.assertEqual(res.returncode, 0, out + res.stderr)
        expected = ["\n connecting /mnt/acct:\n",
                    "\tcreating restricted volume clone %s ... success \n" % CLONE1,
                    "\tmapping new lun(s) ... done",
                    "\tdiscovering new lun(s) ... done",
                    "Successfully connected to snapshot %s\n" % SNAP1]
        at = -1
        for line in expected:
            self.assertIn(line, out)
            self.assertGreater(out.index(line), at, "in this order: %s" % out)
            at = out.index(line)
        # The copy has the snapshot's data and takes writes; the source is as it was.
        self.assertEqual(self.read("/mnt/acct_copy/table.dat"), SNAPSHOT_DATA)
        self.assertTrue(self.writable("/mnt/acct_copy"))
        self.assert_source_untouched("after the connect")
        # The clone: restricted, from snap1, with its own table of contents and not the
        # snapshot's.
        clone = self.volume("sys1", CLONE1.split("/")[-1])
        self.assertIsNotNone(clone)
        self.assertEqual((clone["clone-parent"], clone["clone-snapshot"]), ("vol1", "snap1"))
        files = os.path.join(self.sim, "san", "systems", "sys1", "volumes", clone["name"],
                             "files")
        self.assertTrue(os.path.exists(os.path.join(files, CLONE_TABLE)), os.listdir(files))
        self.assertFalse(os.path.exists(os.path.join(files, ".stoc.xml")))
        with open(os.path.join(files, CLONE_TABLE)) as f:
            self.assertRegex(f.read(), r"<twinvol-type>\s*restricted\s*</twinvol-type>")
        # The new LUN is mapped to the host; the source LUN keeps its map.
        left = self.left()
        self.assertTrue(any(p.startswith("/vol/" + clone["name"] + "/") for p, _ in
                            left.get("sys1 maps added", [])), left)

        # The restricted clone refuses snapshot commands on it, and snap show of it works.
        res = self.kv("snap", "create", "-fs", "/mnt/acct_copy", "-snapname", "onclone")
        self.assert_failed(res, 1, 2260, "snap create on a restricted clone")
        self.assertIn("Operation not allowed on restricted twinvol.", res.stderr)
        res = self.kv("snap", "show", CLONE1 + ":snap1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("snap1", res.stdout)

        # A second connect of the same snapshot from the clone's own file system is refused.
        res = self.connect("-fs", "/mnt/acct_copy", "/mnt/acct_copy2", "-snapname",
                           CLONE1 + ":snap1")
        self.assert_failed(res, 1, 2260, "snap connect from a restricted clone")

    def test_b_connect_on_the_holmrack_gets_a_junction_path(self):
        self.configure('san-clone-method="optimal"')
        self.snapshot_of(["-fs", "/mnt/hacct"], "hsnap")
        res = self.connect("-fs", "/mnt/hacct", "/mnt/hacct_copy", "-snapname",
                           "holm1:/vol/hvol1:hsnap")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("Successfully connected to snapshot holm1:/vol/hvol1:hsnap\n", res.stdout)
        self.assertEqual(self.read("/mnt/hacct_copy/table.dat"), "rows of /mnt/hacct\n")
        clones = self.left().get("holm1 volumes added", [])
        self.assertEqual(len(clones), 1, res.stdout)
        # The holmrack's own record of where its volumes are mounted in its name space.
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.sim, "san", "state.db"),
                             uri=True, timeout=30)
        try:
            junctions = dict(db.execute("SELECT name, junction FROM cluster_volumes WHERE sys=?",
                                        ("holm1",)).fetchall())
        finally:
            db.close()
        self.assertTrue(junctions.get(clones[0]), junctions)

    def test_c_reuse_with_split_off(self):
        self.configure('san-clone-method="optimal"', 'enable-split-clone="off"')
        res = self.connect("-fs", "/mnt/acct", "/mnt/acct_first", "-snapname", SNAP1)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        made = self.left().get("sys1 volumes added", [])
        self.assertEqual(len(made), 1, made)
        # The host side taken down by hand and the clone's LUNs unmapped: the clone as a
        # disconnect of the host alone leaves it, unchanged since it was made.
        self.enter("umount", "/mnt/acct_first")
        with open(os.path.join(self.sim, "root", "etc", "vfstab"), "w") as f:
            f.write(self.baseline["vfstab"])
        for lun, igroup in self.left().get("sys1 maps added", []):
            self.api("sys1", "lun-unmap", path=lun, initiator_group=igroup)
        self.enter("devfsadm", "-C")
        before = self.count("sys1", "volume-clone-create")
        res = self.connect("-fs", "/mnt/acct", "/mnt/acct_again", "-snapname", SNAP1, "-verbose")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.count("sys1", "volume-clone-create"), before, res.stdout)
        self.assertEqual(self.left().get("sys1 volumes added", []), made, res.stdout)
        self.assertIn("\t\treusing volume clone sys1:/vol/%s \n" % made[0], res.stdout)
        self.assertEqual(self.read("/mnt/acct_again/table.dat"), SNAPSHOT_DATA)

    def test_c_no_reuse_on_7_1(self):
        # The same as above on release 7.1: the clone left unmapped and unchanged is not
        # reused. Without -autorename the generated name is taken (2256); with it the connect
        # makes a clone of its own.
        self.configure('san-clone-method="optimal"', 'enable-split-clone="off"')
        self.snapshot_of(["-fs", "/mnt/s71"], "s71snap")
        snap = "sys71:/vol/v71:s71snap"
        res = self.connect("-fs", "/mnt/s71", "/mnt/s71_first", "-snapname", snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        made = self.left().get("sys71 volumes added", [])
        self.assertEqual(len(made), 1, made)
        self.enter("umount", "/mnt/s71_first")
        with open(os.path.join(self.sim, "root", "etc", "vfstab"), "w") as f:
            f.write(self.baseline["vfstab"])
        for lun, igroup in self.left().get("sys71 maps added", []):
            self.api("sys71", "lun-unmap", path=lun, initiator_group=igroup)
        self.enter("devfsadm", "-C")

        before = self.count("sys71", "volume-clone-create")
        res = self.connect("-fs", "/mnt/s71", "/mnt/s71_again", "-snapname", snap, "-verbose")
        self.assert_failed(res, number=2256, what="the generated name taken")
        self.assertNotIn("reusing volume clone", res.stdout)
        self.assertEqual(self.count("sys71", "volume-clone-create"), before, res.stdout)
        self.assertEqual(self.left().get("sys71 volumes added", []), made, res.stdout)

        res = self.connect("-fs", "/mnt/s71", "/mnt/s71_again", "-snapname", snap, "-verbose",
                           "-autorename")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("reusing volume clone", res.stdout)
        self.assertEqual(self.count("sys71", "volume-clone-create"), before + 1, res.stdout)
        self.assertEqual(len(self.left().get("sys71 volumes added", [])), 2, res.stdout)
        self.assertEqual(self.read("/mnt/s71_again/table.dat"), "rows of /mnt/s71\n")

    def test_d_aggregate_full_and_clone_methods(self):
        self.snapshot_of(["-fs", "/mnt/full"], "fsnap")
        snap = "sys1:/vol/fullv:fsnap"
        # Optimal: no room for a volume clone, so a LUN clone in the source volume.
        self.configure('san-clone-method="optimal"')
        res = self.connect("-fs", "/mnt/full", "/mnt/full_copy", "-snapname", snap)
        out = res.stdout
        self.assertEqual(res.returncode, 0, out + res.stderr)
        self.assertEqual(out.count("\n connecting /mnt/full:\n"), 2, out)
        self.assertIn("\tFalling back to lun clone \n", out)
        self.assertRegex(out, r"\tLUN copy \S+ \.\.\. created\n\t\t \(original: ")
        left = self.left()
        self.assertNotIn("sys1 volumes added", left)
        self.assertTrue(all(p.startswith("/vol/fullv/") for p in left.get("sys1 luns added", [])),
                        left)
        self.assertEqual(self.read("/mnt/full_copy/table.dat"), "rows of /mnt/full\n")
        self.put_back()
        # Unrestricted: refused with the reason, nothing made.
        self.configure('san-clone-method="unrestricted"')
        res = self.connect("-fs", "/mnt/full", "/mnt/full_copy", "-snapname", snap)
        self.assert_failed(res, 1, 2252, "unrestricted on a full aggregate")
        self.assertIn("Cannot clone volume: ", res.stderr)
        self.assert_nothing_left("unrestricted on a full aggregate")

    def test_d_lun_clones_and_split_modes(self):
        cases = [
            # (what, configuration, words, volume clone left, still a clone)
            ("lunclone", ('san-clone-method="lunclone"',), [], False, None),
            ("split off", ('enable-split-clone="off"',), [], True, True),
            ("split on", ('enable-split-clone="on"',), [], True, False),
            ("split sync", ('enable-split-clone="sync"',), [], True, False),
            ("-split", ('enable-split-clone="off"',), ["-split"], True, False),
        ]
        for what, conf, words, volume_clone, still_clone in cases:
            with self.case(what):
                self.configure('san-clone-method="optimal"', *conf)
                res = self.connect("-fs", "/mnt/acct", "/mnt/acct_sp", "-snapname", SNAP1,
                                   *words)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertEqual(self.read("/mnt/acct_sp/table.dat"), SNAPSHOT_DATA)
                left = self.left()
                clones = left.get("sys1 volumes added", [])
                if volume_clone:
                    self.assertEqual(len(clones), 1, left)
                    row = self.volume("sys1", clones[0])
                    self.assertEqual(bool(row["clone-parent"]), still_clone, row)
                else:
                    self.assertEqual(clones, [], left)
                    self.assertIn("\tLUN copy ", res.stdout)
                    self.assertTrue(all(p.startswith("/vol/vol1/")
                                        for p in left.get("sys1 luns added", [])), left)
                self.assert_source_untouched(what)

    def test_d_a_split_asked_of_a_holmrack_lun_clone(self):
        """A cluster-mode system does not split a LUN clone: the connect says that the copy
        stays a LUN clone and keeps its snapshot busy, and succeeds; a classic LUN clone is
        split as asked and says no such thing."""
        self.configure('san-clone-method="lunclone"')
        self.snapshot_of(["-fs", "/mnt/hacct"], "hlsnap")
        self.snapshot_of(["-fs", "/mnt/acct"], "clsnap")
        busy = "stays a LUN clone (a cluster-mode storage system does not split LUN clones)"
        rows = [
            # (what, words, the line shown)
            ("holmrack -split", ["-fs", "/mnt/hacct", "/mnt/hacct_lc", "-snapname",
                                 "holm1:/vol/hvol1:hlsnap", "-split"], True),
            ("holmrack -split -verbose", ["-verbose", "-fs", "/mnt/hacct", "/mnt/hacct_lc",
                                          "-snapname", "holm1:/vol/hvol1:hlsnap", "-split"],
             True),
            ("classic -split", ["-fs", "/mnt/acct", "/mnt/acct_lc", "-snapname",
                                "sys1:/vol/vol1:clsnap", "-split"], False),
        ]
        for what, words, shown in rows:
            with self.case(what):
                res = self.connect(*words)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                if shown:
                    self.assertRegex(res.stdout, r"(?m)^The copy holm1:/vol/hvol1/\S+ " +
                                     re.escape(busy) + r", so snapshot hlsnap stays busy until "
                                     r"the copy is disconnected\.$")
                    self.assertEqual(res.stdout.count(busy), 1, res.stdout)
                else:
                    self.assertNotIn(busy, res.stdout)

    def test_e_disk_group_under_a_new_name(self):
        self.snapshot_of(["-dg", "dg1"], "dgsnap")
        # Without -autorename d10's file system wants /mnt/data, which dg1's holds.
        res = self.connect("-dg", "dg1", "dg2", "-snapname", "sys1:/vol/vol1:dgsnap")
        self.assert_failed(res, 45, 1684, "dg2 on a mount point in use")
        self.assert_nothing_left("dg2 on a mount point in use")
        cases = [
            # (what, configuration, what is connected)
            ("partial connects allowed", (), ["-dg", "dg1", "dg2"]),
            ("partial connects off", ('allow-partial-clone-connect="off"',),
             ["-dg", "dg1", "dg2"]),
            ("its host volume", (), ["-hostvol", "dg1/d10", "dg2/d10"]),
        ]
        for what, conf, words in cases:
            with self.case(what):
                self.configure(*conf)
                res = self.connect(*words, "-snapname", "sys1:/vol/vol1:dgsnap", "-autorename")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("Successfully connected to snapshot sys1:/vol/vol1:dgsnap\n",
                              res.stdout)
                # dg2 beside dg1, with its d10 mounted and the snapshot's data there.
                self.assertIn("dg2", self.disk_sets())
                self.assertIn("dg1", self.disk_sets())
                mounted = [m for m, s in self.mounts().items() if s == "/dev/md/dg2/dsk/d10"]
                self.assertEqual(len(mounted), 1, self.mounts())
                self.assertEqual(self.read(mounted[0] + "/table.dat"), "rows of /mnt/data\n")
                res = self.enter("metastat", "-s", "dg1")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assert_source_untouched(what)

    def test_f_raw_lun_pairs(self):
        self.configure('san-clone-method="optimal"')
        self.snapshot_of(["-lun", "sys1:/vol/vol1/bare_lun"], "lunsnap")
        snap = "sys1:/vol/vol1:lunsnap"
        # The LUNs of a connect are named inside the snapshot's volume: short names only.
        res = self.connect("-lun", "bare_lun", "bare_copy", "-snapname", snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        left = self.left()
        clones = left.get("sys1 volumes added", [])
        self.assertEqual(len(clones), 1, left)
        # Renamed inside the clone: the copy under its new name, none under the old one.
        self.assertIn("/vol/%s/bare_copy" % clones[0], left.get("sys1 luns added", []), left)
        self.assertNotIn("/vol/%s/bare_lun" % clones[0], left.get("sys1 luns added", []), left)
        self.assertIn("/vol/%s/bare_copy" % clones[0],
                      [p for p, _ in left.get("sys1 maps added", [])], left)
        self.put_back()

        a, b, c = "bare_lun", "bare_b", "bare_c"
        cases = [
            # (what, LUN words, status, message)
            ("a source twice", ["-lun", a, b, "-lun", a, c], 3, 1809),
            ("a destination twice", ["-lun", a, b, "-lun", c, b], 3, 1810),
            ("a LUN both ways", ["-lun", a, b, "-lun", b, c], 3, 1811),
            ("a LUN the snapshot lacks", ["-lun", "acct_lun", b], 6, 1812),
            ("a full LUN name", ["-lun", "sys1:/vol/vol1/bare_lun", b], 206003, 1815),
        ]
        for what, words, status, number in cases:
            with self.case(what):
                res = self.connect(*words, "-snapname", snap)
                self.assert_failed(res, status, number, what)
                self.assert_nothing_left(what)

    def test_g_nfs_read_only_and_read_write(self):
        self.in_host('echo "nfs rows" > /mnt/nfs/n.dat')
        self.snapshot_of(["-fs", "/mnt/nfs"], "nsnap")
        self.in_host('echo "nfs later" > /mnt/nfs/n.dat')
        snap = "sys1:/vol/nfsv:nsnap"

        res = self.connect("-fs", "/mnt/nfs", "/mnt/nfs_ro", "-snapname", snap, "-readonly")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\t  to filer directory: sys1:/vol/nfsv/.snapshot/nsnap/qtn\n", res.stdout)
        self.assertEqual(self.mounts().get("/mnt/nfs_ro"), "sys1:/vol/nfsv/.snapshot/nsnap/qtn")
        self.assertEqual(self.read("/mnt/nfs_ro/n.dat"), "nfs rows\n")
        self.assertFalse(self.writable("/mnt/nfs_ro"))
        self.assertNotIn("sys1 volumes added", self.left(), "a read-only connect clones nothing")
        self.put_back()

        with self.case("read-write", ("nfs", "read-write")):
            self.read_write_nfs(snap)

    def read_write_nfs(self, snap):
        res = self.connect("-fs", "/mnt/nfs", "/mnt/nfs_rw", "-snapname", snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        clones = self.left().get("sys1 volumes added", [])
        self.assertEqual(len(clones), 1, self.left())
        self.assertRegex(res.stdout, r"\tVolume copy sys1:/vol/%s \.\.\. created\n"
                                     r"\t\t \(original: nfsv\)\n" % re.escape(clones[0]))
        self.assertEqual(self.mounts().get("/mnt/nfs_rw"), "sys1:/vol/%s/qtn" % clones[0])
        self.assertEqual(self.read("/mnt/nfs_rw/n.dat"), "nfs rows\n")
        self.assertTrue(self.writable("/mnt/nfs_rw"))
        self.assertEqual(self.read("/mnt/nfs/n.dat"), "nfs later\n")
        self.put_back()

        # The clone's name is given bare: it goes on the source volume's storage system.
        res = self.connect("-fs", "/mnt/nfs", "/mnt/nfs_dv", "-destfv", "sys1:/vol/nfsv",
                           "nfs_named", "-snapname", snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.left().get("sys1 volumes added"), ["nfs_named"], self.left())
        self.assertEqual(self.mounts().get("/mnt/nfs_dv"), "sys1:/vol/nfs_named/qtn")

    def test_g_nfs_on_the_holmrack(self):
        if "/mnt/hnfs" not in self.nfs_mounted:
            self.skipTest("the holmrack's NFS export does not mount in this host")
        self.in_host('echo "hnfs rows" > /mnt/hnfs/h.dat')
        self.snapshot_of(["-fs", "/mnt/hnfs"], "hnsnap")
        res = self.connect("-fs", "/mnt/hnfs", "/mnt/hnfs_rw", "-snapname",
                           "holm1:/vol/hnfs:hnsnap")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.read("/mnt/hnfs_rw/h.dat"), "hnfs rows\n")
        self.assertTrue(self.writable("/mnt/hnfs_rw"), "the clone's policy lets this host in")
        self.assertEqual(len(self.left().get("holm1 volumes added", [])), 1, self.left())

    def test_g_nfs_refusals(self):
        # NFS off also fails the check of the NFS version the snapshot was made with, unless
        # the connect may move to another version.
        self.configure('enable-migrate-nfs-version="on"')
        self.snapshot_of(["-fs", "/mnt/nfs"], "nref")
        snap = "sys1:/vol/nfsv:nref"
        cases = [
            # (what, words, simulator change, status, message)
            ("-destfv with a LUN file system",
             ["-fs", "/mnt/acct", "/mnt/acct_dv", "-destfv", "sys1:/vol/vol1", "sys1:/vol/dv",
              "-snapname", SNAP1], None, 206003, 9756),
            ("NFS off on the system", ["-fs", "/mnt/nfs", "/mnt/nfs_off", "-snapname", snap],
             ("<sim-system-set><nfs>false</nfs></sim-system-set>",
              "<sim-system-set><nfs>true</nfs></sim-system-set>"), 64, 1871),
        ]
        for what, words, change, status, number in cases:
            with self.case(what):
                if change:
                    self.sim_call("sys1", change[0])
                try:
                    res = self.connect(*words)
                finally:
                    if change:
                        self.sim_call("sys1", change[1])
                self.assert_failed(res, status, number, what)
                self.assert_nothing_left(what)
        self.assertIn("NFS service is not running on storage system sys1.", res.stderr)

    def test_h_parallel_connects(self):
        self.configure('enable-parallel-operations="on"', 'san-clone-method="lunclone"')
        self.snapshot_of(["-fs", "/mnt/full"], "psnap")
        results = {}

        def run(key, words):
            results[key] = self.enter(KELVANE, "snap", "connect", *words, timeout=600)

        threads = [threading.Thread(target=run, args=(n, w)) for n, w in (
            ("acct", ["-fs", "/mnt/acct", "/mnt/acct_p", "-snapname", SNAP1]),
            ("full", ["-fs", "/mnt/full", "/mnt/full_p", "-snapname", "sys1:/vol/fullv:psnap"]))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for key, res in results.items():
            self.assertEqual(res.returncode, 0, "%s: %s%s" % (key, res.stdout, res.stderr))
        self.assertEqual(self.read("/mnt/acct_p/table.dat"), SNAPSHOT_DATA)
        self.assertEqual(self.read("/mnt/full_p/table.dat"), "rows of /mnt/full\n")
        # Each connect mapped its own new LUN, under a LUN id of its own, and the host found
        # each on its own device.
        added = {p for p, _ in self.left().get("sys1 maps added", [])}
        ids = {r.findtext("path"): r.findtext("lun-id") for r in self.state("sys1").find("maps")
               if r.findtext("path") in added}
        self.assertEqual(len(ids), 2, ids)
        self.assertEqual(len(set(ids.values())), 2, ids)
        specials = {self.mounts()[m] for m in ("/mnt/acct_p", "/mnt/full_p")}
        self.assertEqual(len(specials), 2, specials)

    def test_h_two_connects_of_one_snapshot(self):
        """Two connects of one snapshot at once choose the same free names: the LUN copies'
        (the one whose create finds the name taken takes the next free one) and, for a disk
        set under -autorename, the new set's (each connect gets a set of its own, the one it
        printed). The first LUN create is held back at the storage system, so both connects
        choose their names before either LUN exists. A storage create naming the set a connect
        would choose, held back at its LUN create after its name check: the connect chooses
        another name once the create has made its set."""
        self.configure('enable-parallel-operations="on"', 'san-clone-method="lunclone"')
        self.snapshot_of(["-fs", "/mnt/data"], "dgpar")
        rival_set = "dg1_0"
        rows = [
            # (what, source, copy mount points, extra words, snapshot, data, storage create
            # words that run first)
            ("LUN copies", "/mnt/acct", ("/mnt/acct_q1", "/mnt/acct_q2"), (), SNAP1,
             SNAPSHOT_DATA, None),
            ("disk sets", "/mnt/data", ("/mnt/data_q1", "/mnt/data_q2"), ("-autorename",),
             "sys1:/vol/vol1:dgpar", "rows of /mnt/data\n", None),
            ("a disk set that storage create names", "/mnt/data", ("/mnt/data_q1",),
             ("-autorename",), "sys1:/vol/vol1:dgpar", "rows of /mnt/data\n",
             ("-dg", rival_set, "-filervol", "sys1:/vol/vol1", "-dgsize", "32m")),
        ]
        for what, source, mounts, extra, snap, data, rival in rows:
            with self.case(what):
                held = "lun-create-by-size" if rival else "lun-create-from-snapshot"
                self.sim_call("sys1", "<sim-fault-add><call>%s</call><action>delay</action>"
                              "<delay-ms>4000</delay-ms><times>1</times></sim-fault-add>" % held)
                results = {}

                def run(mount):
                    results[mount] = self.enter(KELVANE, "snap", "connect", "-fs", source,
                                                mount, "-snapname", snap, *extra, timeout=600)

                def create():
                    results["create"] = self.enter(KELVANE, "storage", "create", *rival,
                                                   timeout=600)

                threads = [threading.Thread(target=run, args=(m,)) for m in mounts]
                if rival:
                    before = self.calls()["sys1"].get(held, 0)
                    creator = threading.Thread(target=create)
                    creator.start()
                    # The connects start once the create has checked its names.
                    deadline = time.time() + 60
                    while self.calls()["sys1"].get(held, 0) == before and \
                            time.time() < deadline:
                        time.sleep(0.1)
                    threads.append(creator)
                for t in threads[:len(mounts)]:
                    t.start()
                for t in threads:
                    t.join()
                self.clear_faults()
                if rival:
                    made = results.pop("create")
                    self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                    self.assertIn(rival_set, self.disk_sets())
                    for res in results.values():
                        self.assertNotIn("\tImporting %s\n" % rival_set, res.stdout)
                for mount, res in results.items():
                    self.assertEqual(res.returncode, 0,
                                     "%s: %s%s" % (mount, res.stdout, res.stderr))
                    self.assertEqual(self.read(mount + "/table.dat"), data, mount)
                copies = {mount: re.findall(r"\tLUN copy (\S+) \.\.\. created", res.stdout)
                          for mount, res in results.items()}
                names = [n for found in copies.values() for n in found]
                self.assertEqual(len(set(names)), len(names), copies)
                added = [os.path.basename(p) for p in self.left().get("sys1 luns added", [])]
                self.assertTrue(set(names) <= set(added), added)
                self.assertEqual(len(added), len(names) + (1 if rival else 0), added)
                specials = {self.mounts()[m] for m in results}
                self.assertEqual(len(specials), len(mounts), specials)
                if source in base.SETS:
                    imported = {mount: re.findall(r"\tImporting (\S+)\n", res.stdout)
                                for mount, res in results.items()}
                    sets = [n for found in imported.values() for n in found]
                    self.assertEqual(len(sets), len(mounts), imported)
                    self.assertEqual(sorted(self.left().get("disk sets", [])),
                                     sorted(sets + ([rival_set] if rival else [])), imported)
                    for mount, found in imported.items():
                        self.assertTrue(self.mounts()[mount].startswith(
                            "/dev/md/%s/" % found[0]), (mount, self.mounts()))

    def test_i_cleanup_on_failure(self):
        # A mapping that fails after the clone was made.
        for what, conf, stays in (("on", 'cleanup-on-failure="on"', False),
                                  ("off", 'cleanup-on-failure="off"', True)):
            with self.case(what):
                self.configure('san-clone-method="optimal"', conf)
                self.storage_fault("sys1", "lun-map")
                res = self.connect("-fs", "/mnt/acct", "/mnt/acct_cf", "-snapname", SNAP1)
                self.clear_faults()
                self.assert_failed(res, what="a failed mapping")
                left = self.left()
                if stays:
                    self.assertEqual(len(left.get("sys1 volumes added", [])), 1, left)
                    self.assertNotIn("cleaning up volume clone", res.stdout)
                else:
                    self.assertIn("\t - cleaning up volume clone ... %s  done\n" % CLONE1,
                                  res.stdout)
                    self.assert_nothing_left("cleanup on")
                self.assert_source_untouched(what)

    def test_k_disconnect_of_each_connect_classic(self):
        self.disconnect_rows("classic")

    def test_k_disconnect_of_each_connect_holmrack(self):
        self.disconnect_rows("holmrack")

    def test_k_disconnect_of_what_no_connect_made(self):
        self.disconnect_rows("not cloned")

    def disconnect_rows(self, dialect):
        """The rows of DISCONNECT_TABLE of one dialect. A connect row connects (the snapshot
        taken first when the row names one to take), then snap disconnect takes everything the
        connect made, the volume clone with it, and leaves the source as it was; the rows
        marked for it first try restores naming the clone's snapshot, and NFS rows the storage
        commands that do not take NFS; a -split connect's volume clone, split from its parent,
        goes with snap disconnect -split all the same. A copy split from its LUN clone is an
        original: refused, its storage delete takes it. A "not cloned" row makes a file system
        or a bare LUN with storage create (or takes the host's own NFS one): snap disconnect,
        with -split or without, by each name of what it made, refuses it (2737, 2734 for
        -lun) and takes nothing; the row's storage delete then takes what it made."""
        taken = set()
        for row in DISCONNECT_TABLE:
            if row[0] != dialect:
                continue
            _, what, conf, take, words, copy, undo, checks = row
            with self.case("%s %s" % (dialect, what)):
                self.configure('enable-split-clone="off"', *conf)
                if take and take not in taken:
                    taken.add(take)
                    self.snapshot_of(list(take[0]), take[1])
                if dialect == "not cloned":
                    self.not_cloned_row(words, copy, undo)
                    continue
                if "hnfs" in checks:
                    self.holmrack_nfs_mounts()
                res = self.connect(*words)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("Successfully connected to snapshot", res.stdout)
                system = "holm1" if dialect == "holmrack" else "sys1"
                if "split" in checks:
                    clones = self.left().get("%s volumes added" % system, [])
                    self.assertEqual(len(clones), 1, self.left())
                    row = self.volume(system, clones[0])
                    self.assertEqual(row["clone-parent"], "", row)
                if "restricted" in checks:
                    self.restores_from_the_clone(system, words, copy)
                if "ro" in checks:
                    self.mounted_read_only(copy)
                if "nfs" in checks:
                    # The storage commands take no NFS file system, whatever its source.
                    for command in ("storage", "host"):
                        res = self.kv(command, "disconnect", "-fs", copy)
                        self.assert_failed(res, 3, 1856, "%s disconnect" % command)
                        self.assertIn(copy, self.mounts(), "%s disconnect" % command)
                if "write" in checks:
                    # Data written to the copy after the connect does not make it less a clone.
                    self.in_host('echo "rows of the copy" > "%s/table.dat"' % copy)
                    for clone in self.left().get("%s volumes added" % system, []):
                        self.written_after_its_table(system, clone)
                if "refused" in checks:
                    self.refused_as_an_original(["-fs", copy], ["-fs", copy, "-split"])
                    res = self.kv("storage", "delete", "-fs", copy, "-full")
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    self.assert_nothing_left("after the storage delete")
                    self.assert_source_untouched(what)
                    continue
                res = self.kv("snap", "disconnect", *undo)
                out = res.stdout + res.stderr
                self.assertEqual(res.returncode, 0, out)
                for number in (2734, 2737):
                    self.assertNotIn(message(number), res.stderr)
                self.assert_nothing_left("after the disconnect")
                self.assert_source_untouched(what)

    # Volumes cloned by hand on the storage system, as an administrator would: from a snapshot
    # taken by hand of the connect's restricted volume clone (so the hand clone holds a copy of
    # that clone's table of contents), split from its parent or not, or from the source volume.
    # A row: (dialect, what the hand clone is made from, split).
    HAND_CLONE_TABLE = [
        ("classic", "the connect's clone", False),
        ("classic", "the connect's clone", True),
        ("classic", "the source volume", False),
        ("holmrack", "the connect's clone", False),
        ("holmrack", "the connect's clone", True),
        ("holmrack", "the source volume", False),
    ]

    def test_k_disconnect_of_a_volume_cloned_by_hand(self):
        """snap disconnect by -lun (with -split and without) and by -fs of the hand clone's
        LUN and of the file system mounted from it is refused as what no connect made (2734,
        2737), and takes nothing; the connect's own copy still goes with snap disconnect once
        the hand clone is gone."""
        for dialect, source, split in self.HAND_CLONE_TABLE:
            system, volume, mount, lun = (("holm1", "hvol1", "/mnt/hacct", "hacct_lun")
                                          if dialect == "holmrack" else
                                          ("sys1", "vol1", "/mnt/acct", "acct_lun"))
            with self.case("%s, from %s%s" % (dialect, source, ", split" if split else "")):
                try:
                    self.hand_clone_row(system, volume, mount, lun, source, split)
                finally:
                    self.drop_hand_clone(system, "/vol/handv/" + lun)

    def hand_clone_row(self, system, volume, mount, lun, source, split):
        self.configure('enable-split-clone="off"', *OPTIMAL)
        if system == "holm1":
            snap = "holm1:/vol/hvol1:khand"
            if "khand" not in self.snapshots(system, volume):
                self.snapshot_of(["-fs", mount], "khand")
        else:
            snap = SNAP1
        res = self.connect("-fs", mount, mount + "_k", "-snapname", snap, "-autorename")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        clones = self.left().get("%s volumes added" % system, [])
        self.assertEqual(len(clones), 1, self.left())
        parent, parent_snap = clones[0], "byhand"
        if source == "the source volume":
            parent, parent_snap = volume, snap.rsplit(":", 1)[1]
        else:
            self.api(system, "snapshot-create", volume=parent, snapshot=parent_snap)
        self.api(system, "volume-clone-create", parent_volume=parent,
                 parent_snapshot=parent_snap, volume="handv", space_reserve="none")
        if split:
            self.api(system, "volume-clone-split-start", volume="handv")
            self.assertEqual(self.volume(system, "handv")["clone-parent"], "")
        hand_lun = "/vol/handv/" + lun
        # The LUN as the clone made it (mapped nowhere: nothing but the check would stop its
        # destroy), then mapped to the host and its file system mounted there.
        self.refused_as_an_original(["-lun", "%s:%s" % (system, hand_lun)],
                                    ["-lun", "%s:%s" % (system, hand_lun), "-split"])
        self.hand_mount(self.hand_map(system, hand_lun), "/mnt/hand", mount + "_k")
        self.refused_as_an_original(["-fs", "/mnt/hand"], ["-fs", "/mnt/hand", "-split"])
        self.assertEqual(self.read("/mnt/hand/table.dat"),
                         self.read(mount + "_k/table.dat"))
        # The hand clone taken away by hand: the connect's copy is then unused and goes.
        self.drop_hand_clone(system, hand_lun)
        if parent != volume:
            self.api(system, "snapshot-delete", volume=parent, snapshot=parent_snap)
        res = self.kv("snap", "disconnect", "-fs", mount + "_k")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assert_nothing_left("after the disconnect of the connect's copy")
        self.assert_source_untouched(source)

    def drop_hand_clone(self, system, lun):
        """What hand_map, hand_mount and the hand clone made, taken away as by hand (nothing
        when gone already)."""
        if "/mnt/hand" in self.mounts():
            self.in_host_run("umount", "-f", "/mnt/hand")
        if self.volume(system, "handv") is not None:
            self.quiet_api(system, "lun-unmap", path=lun, initiator_group="host_fcp")
            self.quiet_api(system, "volume-offline", name="handv")
            self.quiet_api(system, "volume-destroy", name="handv")
            self.in_host_run("devfsadm", "-C")

    def test_k_a_failed_clone_destroy_names_the_clone_left(self):
        """snap disconnect of a volume clone's copy whose clone destroy fails (each of the
        calls that take the clone down, once): the host side and the map are gone, the clone
        stays on line with its LUN, named (2275) with the snap disconnect -lun that removes
        it; that command then removes the LUN and the clone, and the snapshot can go."""
        rows = [("classic", "volume-offline"), ("classic", "volume-destroy"),
                ("holmrack", "volume-unmount"), ("holmrack", "volume-offline"),
                ("holmrack", "volume-destroy")]
        for dialect, call in rows:
            with self.case("%s %s" % (dialect, call)):
                self.configure('enable-split-clone="off"', *OPTIMAL)
                if dialect == "holmrack":
                    system, mount, snap = "holm1", "/mnt/hacct", "holm1:/vol/hvol1:khand"
                    if "khand" not in self.snapshots(system, "hvol1"):
                        self.snapshot_of(["-fs", mount], "khand")
                else:
                    system, mount, snap = "sys1", "/mnt/acct", SNAP1
                res = self.connect("-fs", mount, mount + "_k", "-snapname", snap, "-autorename")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                clone = self.left()["%s volumes added" % system][0]
                self.storage_fault(system, call, times=1)
                res = self.kv("snap", "disconnect", "-fs", mount + "_k")
                self.clear_faults()
                out = res.stdout + res.stderr
                self.assertNotEqual(res.returncode, 0, out)
                self.assertIn(message(2275), res.stderr, out)
                # What is left: the clone, on line, with the LUNs the connect did not map.
                left = self.left()
                luns = left.pop("%s luns added" % system, [])
                self.assertEqual(left, {"%s volumes added" % system: [clone]}, out)
                self.assertTrue(luns, out)
                self.assertEqual(self.volume(system, clone)["state"], "online", out)
                self.assertIn("\tThe volume clone %s:/vol/%s is left. " % (system, clone),
                              res.stdout, out)
                finish = re.findall(r"(?m)^\t\t(snap disconnect -lun .*)$", res.stdout)
                self.assertEqual(len(finish), 1, out)
                self.assertEqual(sorted(finish[0].split()[3:]),
                                 sorted("%s:%s" % (system, lun) for lun in luns), out)
                res = self.kv(*finish[0].split())
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assert_nothing_left("after " + finish[0])
                self.assert_source_untouched(call)

    def test_k_a_clone_that_stays_keeps_no_lun_left_to_it(self):
        """On a holmrack the LUN of a volume clone's copy is left to go with the clone: when
        the clone stays for a reason of its own (a snapshot taken on it since the connect), the
        disconnect still destroys the copy's LUN and succeeds, and the clone stays with its
        snapshot."""
        self.configure('enable-split-clone="off"', *OPTIMAL)
        system, mount = "holm1", "/mnt/hacct"
        if "khand" not in self.snapshots(system, "hvol1"):
            self.snapshot_of(["-fs", mount], "khand")
        res = self.connect("-fs", mount, mount + "_s", "-snapname", "holm1:/vol/hvol1:khand",
                           "-autorename")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        made = self.left()
        clone = made["%s volumes added" % system][0]
        # The clone's other LUNs, which the connect did not map, stay with it.
        others = [lun for lun in made["%s luns added" % system]
                  if not lun.endswith("/hacct_lun")]
        self.api(system, "snapshot-create", volume=clone, snapshot="taken_after")
        res = self.kv("snap", "disconnect", "-fs", mount + "_s")
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertNotIn("deleting volume clone", res.stdout, out)
        left = self.left()
        self.assertEqual(left.pop("%s volumes added" % system, None), [clone], out)
        self.assertEqual(left.pop("%s luns added" % system, []), others, out)
        self.assertEqual({k: v for k, v in left.items() if not k.endswith("snapshots added")},
                         {}, out)
        self.assertIn("taken_after", self.snapshots(system, clone), out)

    def hand_map(self, system, lun):
        """The LUN mapped to the host by hand: its new device node's name."""
        dsk = os.path.join(self.sim, "root", "dev", "dsk")
        before = set(os.listdir(dsk))
        self.api(system, "lun-map", path=lun, initiator_group="host_fcp")
        self.in_host("devfsadm")
        new = sorted(n for n in set(os.listdir(dsk)) - before if n.endswith("s2"))
        self.assertTrue(new, "no device node for " + lun)
        return new[0]

    def hand_mount(self, device, mount, like):
        """The file system on the device mounted at mount by hand, as the one at like is."""
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            rows = [line.split("\t") for line in f if len(line.split("\t")) > 2]
        fstype = [r[2] for r in rows if r[1] == like][0]
        self.in_host("mkdir -p %s && mount -F %s /dev/dsk/%s %s" % (mount, fstype, device, mount))
        self.assertIn(mount, self.mounts())

    def mounted_read_only(self, mount):
        """A copy that reads the snapshot's own directory is mounted with "ro" and listed with
        "ro" in vfstab, never "rw"."""
        root = os.path.join(self.sim, "root")
        with open(os.path.join(root, "etc", "mnttab")) as f:
            mounted = [line.split("\t")[3] for line in f
                       if len(line.split("\t")) > 3 and line.split("\t")[1] == mount]
        with open(os.path.join(root, "etc", "vfstab")) as f:
            listed = [line.split()[6] for line in f
                      if not line.startswith("#") and len(line.split()) >= 7 and
                      line.split()[2] == mount]
        self.assertEqual((len(mounted), len(listed)), (1, 1), (mounted, listed))
        for options in mounted + listed:
            self.assertIn("ro", options.split(","), (mounted, listed))
            self.assertNotIn("rw", options.split(","), (mounted, listed))

    def restores_from_the_clone(self, system, words, copy):
        """Restores naming the snapshot as the restricted clone holds it, of the source and of
        the copy: refused (2260) before anything changes."""
        clones = self.left().get("%s volumes added" % system, [])
        self.assertEqual(len(clones), 1, self.left())
        snap = words[words.index("-snapname") + 1]
        name = "%s:/vol/%s:%s" % (system, clones[0], snap.rsplit(":", 1)[1])
        source = words[words.index("-fs") + 1]
        before = {m: self.read(m + "/table.dat") for m in (source, copy)}
        for mount in (source, copy):
            res = self.kv("snap", "restore", "-fs", mount, "-snapname", name, input="y\ny\n")
            self.assert_failed(res, 1, 2260, "restore of %s from %s" % (mount, name))
            self.assertIn("Operation not allowed on restricted twinvol.", res.stderr)
            self.assertEqual({m: self.read(m + "/table.dat") for m in (source, copy)}, before,
                             "restore of %s from %s" % (mount, name))
        self.assertEqual(self.left().get("%s volumes added" % system), clones)

    def not_cloned_row(self, create, mount, undo):
        made = self.kv("storage", "create", *create) if create else None
        if made is not None:
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            if mount:
                self.in_host('echo "rows of %s" > "%s/table.dat"' % (mount, mount))
        made_now = self.left()
        forms = [["-fs", mount], ["-fs", mount, "-split"]] if mount else []
        for key, paths in sorted(made_now.items()):
            if key.endswith(" luns added"):
                system = key.split()[0]
                forms += [["-lun", "%s:%s" % (system, path), "-split"] for path in paths]
        # -full: were the refusal missing, the disk set would go with all it holds.
        forms += [["-dg", name, "-full", "-split"] for name in made_now.get("disk sets", [])]
        self.refused_as_an_original(*forms)
        if made is not None:
            self.assertTrue(any(k.endswith("luns added") for k in made_now), made_now)
            self.assertTrue(any(k.endswith("maps added") for k in made_now), made_now)
            res = self.kv("storage", "delete", *undo)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            self.assert_nothing_left("after the storage delete")

    def refused_as_an_original(self, *forms):
        """snap disconnect by each of the forms (its words) is refused as what no connect made
        (2737, by -lun 2734) and takes nothing: the LUNs still there and mapped, the file
        systems mounted with their data."""
        before = self.left()
        mounted = {w[1]: self.read(w[1] + "/table.dat") for w in forms if w[0] == "-fs"}
        for words in forms:
            what = "snap disconnect " + " ".join(words)
            res = self.kv("snap", "disconnect", *words)
            if words[0] == "-lun":
                self.assert_failed(res, 1, 2734, what)
                self.assertIn(" Please use 'storage disconnect' or 'storage delete' to remove "
                              "the luns.", res.stderr)
            else:
                self.assert_failed(res, 1, 2737, what)
                self.assertIn(" Please use 'storage disconnect' or 'storage delete'.",
                              res.stderr)
            self.assertIn("not cloned:", res.stderr, what)
            self.assertEqual(self.left(), before, "%s: %s" % (what, res.stdout + res.stderr))
            for mount, data in mounted.items():
                self.assertIn(mount, self.mounts(), what)
                self.assertEqual(self.read(mount + "/table.dat"), data, what)

    def holmrack_nfs_mounts(self):
        """/mnt/hnfs, the holmrack's NFS rows' source, mounted in the host: without it those
        rows fail rather than pass over the holmrack's NFS connects."""
        self.assertIn("/mnt/hnfs", self.mounts(), "the holmrack's export did not mount")

    def written_after_its_table(self, system, clone):
        """The clone's LUNs last written some seconds after the clone's table, as the
        connect's own import and mount on a busy host and any later write to the copy leave
        them. (The simulated LUN's time follows its own directory and raw data, not the file
        system's files, and a quick connect ends within the second of the table.)"""
        volume = os.path.join(self.sim, "san", "systems", system, "volumes", clone)
        table = os.path.join(volume, "files", CLONE_TABLE)
        if not os.path.exists(table):
            return
        later = os.stat(table).st_mtime + 5
        luns = os.path.join(volume, "luns")
        for key in os.listdir(luns):
            for path in (os.path.join(luns, key), os.path.join(luns, key, "raw")):
                if os.path.exists(path):
                    os.utime(path, (later, later))

    def test_l_a_partial_connect_tells_of_what_it_skipped_and_succeeds(self):
        # A disk set of two host volumes, each with its file system on a LUN of its own; made
        # while the daemon is stopped, as the host's other file systems were.
        luns = ["/vol/vol1/pd_lun0", "/vol/vol1/pd_lun1"]
        self.must(self.SIMHOST, "enter", self.sim, "--", base.KVD, "stop")
        try:
            for lun in luns:
                self.api("sys1", "lun-create-by-size", path=lun, size=str(32 << 20),
                         ostype="solaris")
                self.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
            self.must(self.SIMHOST, "enter", self.sim, "--", "devfsadm", "-Cv")
            self.fs_helper("sys1", "prepare", ",".join(luns))
            self.fs_helper("sys1", "create-dg", "pdg", ",".join(luns))
            res = self.must(self.SIMHOST, "enter", self.sim, "--", "metaset", "-s", "pdg")
            drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
            self.assertEqual(len(drives), 2, res.stdout)
            for unit, drive in zip(("d10", "d20"), drives):
                self.must(self.SIMHOST, "enter", self.sim, "--", "metainit", "-s", "pdg", unit,
                          "1", "1", drive + "s0")
            self.fs_helper("sys1", "hvfs", "pdg/d10", "/mnt/pd1", "hvfs", "pdg/d20", "/mnt/pd2")
        finally:
            res = self.must(self.SIMHOST, "enter", self.sim, "--", base.KVD, "start")
            self.assertIn("Successfully started daemon\n", res.stdout)
        self.snapshot_of(["-dg", "pdg"], "pdsnap")
        self.drops.append(("sys1", "vol1", "pdsnap"))
        # Only d10 asked for: d20 is skipped, which the Info tells; the connect succeeds.
        self.configure('allow-partial-clone-connect="on"')
        res = self.connect("-hostvol", "pdg/d10", "pdc/d10", "-snapname",
                           "sys1:/vol/vol1:pdsnap", "-autorename")
        out = res.stdout + res.stderr
        self.assertEqual(res.returncode, 0, out)
        self.assertIn("Successfully connected to snapshot sys1:/vol/vol1:pdsnap\n", res.stdout,
                      out)
        self.assertRegex(res.stderr, r"0009-745 Info: Activation of \S+/d20 hostvolumes were "
                                     r"skipped", out)
        self.assertIn("pdc", self.disk_sets(), out)
        mounted = [m for m, sp in self.mounts().items() if sp == "/dev/md/pdc/dsk/d10"]
        self.assertEqual(len(mounted), 1, (self.mounts(), out))

    # The copies a busy snapshot backs: (dialect, what, system, volume, the snapshot's file
    # specs, storage create words making them first or None, the connect's words or None, a
    # LUN clone made by hand as well: None, "unmapped" (on no host) or
    # "mapped" (to this host's igroup without the host's device discovery run), the host
    # entity the refusal names for the connected copy and the snap disconnect arguments it
    # gives, "{copy}" standing for the mount point the connect chose, "{device}" for the
    # copy's device).
    BUSY_COPIES = [
        (dialect, what, system, volume, spec, create, dest, hand, entity, args)
        for dialect, system, volume, raw, dg in (("classic", "sys1", "vol1", "/mnt/acct", "dg1"),
                                                 ("holmrack", "holm1", "hvol1", "/mnt/hacct",
                                                  "hdg"))
        for what, spec, create, dest, hand, entity, args in (
            ("a file system copy", ["-fs", raw], None, ["-fs", raw, raw + "_b"], None,
             "file system %s_b" % raw, "-fs %s_b" % raw),
            ("a disk set's file system copy", ["-dg", dg], None,
             ["-dg", dg, "b" + dg, "-autorename"], None, "file system {copy}", "-fs {copy}"),
            ("a disk-set-only copy", ["-dg", "s" + dg],
             ["-hostvol", "s%s/d1" % dg, "-dgsize", "32m", "-filervol",
              "%s:/vol/%s" % (system, volume)],
             ["-dg", "s" + dg, "bs" + dg], None, "disk group bs" + dg,
             "-hostvol bs%s/d1" % dg),
            ("a clone on no host", ["-fs", raw], None, None, "unmapped", None, None),
            ("a clone mapped here that the host has not discovered", ["-fs", raw], None, None,
             "mapped", None, None),
            ("a file system copy beside a clone on no host", ["-fs", raw], None,
             ["-fs", raw, raw + "_b"], "unmapped", "file system %s_b" % raw, "-fs %s_b" % raw))
    ] + [("classic", "a bare LUN copy", "sys1", "vol1", ["-lun", "sys1:/vol/vol1/bare_lun"], None,
          ["-lun", "bare_lun", "bare_b"], None, "device {device}", "-lun sys1:/vol/vol1/bare_b")]

    def test_m_delete_of_a_snapshot_a_lun_clone_rests_on(self):
        self.configure('san-clone-method="lunclone"')
        for dialect, what, system, volume, spec, create, dest, hand, entity, args in \
                self.BUSY_COPIES:
            with self.case("%s, %s" % (dialect, what)):
                try:
                    self.busy_snapshot_row(system, volume, spec, create, dest, hand, entity, args)
                finally:
                    # The next row takes snapshots of the same names.
                    self.put_back()
                    self.drop(system, volume, "busysnap", "othersnap")

    def busy_snapshot_row(self, system, volume, spec, create, dest, hand, entity, args):
        if create:
            res = self.kv("storage", "create", *create)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        sources = self.left().get("%s luns added" % system, [])
        busy = "%s:/vol/%s:%s" % (system, volume, self.snapshot_of(spec, "busysnap"))
        other = "%s:/vol/%s:%s" % (system, volume, self.snapshot_of(spec, "othersnap"))
        if dest:
            res = self.connect(*dest, "-snapname", busy)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            copies = [m for m, special in self.left().get("mounts added", {}).items()
                      if "/%s/" % dest[2] in special or m == dest[2]]
            if "{copy}" in entity:
                self.assertEqual(len(copies), 1, self.left())
                entity = entity.format(copy=copies[0])
                args = args.format(copy=copies[0])
            else:
                self.assertEqual(copies, [dest[2]] if dest[0] == "-fs" else [], self.left())
        far = "/vol/%s/far_clone" % volume
        if hand:
            source = base.RAW[spec[1]][2].split("/", 3)[3]
            if system == "holm1":
                self.api(system, "clone-create", volume=volume, snapshot_name="busysnap",
                         source_path=source, destination_path="far_clone")
            else:
                self.api(system, "lun-create-from-snapshot", path=far,
                         snapshot_lun_path="/vol/%s/.snapshot/busysnap/%s" % (volume, source))
            if hand == "mapped":
                self.api(system, "lun-map", path=far, initiator_group="host_fcp")
        clones = [lun for lun in self.left().get("%s luns added" % system, [])
                  if lun not in sources]
        self.assertEqual(len(clones), (2 if spec[1] in ("dg1", "hdg") else 1) * bool(dest) +
                         bool(hand), self.left())
        # A device's name as the host's own: "/dev/" and a name without blanks.
        line = r"\t\t%s:%s \(on this host: %s\)\n"
        here = re.escape(entity or "").replace(re.escape("{device}"), r"/dev/\S+")
        cases = [
            # (what, names, fault pattern, advised again)
            ("the busy one alone", [busy], None, []),
            ("with another that fails", [busy, other], "*othersnap*", [other]),
        ]
        for what, names, pattern, advised in cases:
            if pattern:
                self.sim_call(system, "<sim-fault-add><call>snapshot-delete</call>"
                              "<pattern>%s</pattern><action>fail</action>"
                              "<reason>injected fault</reason><times>1</times>"
                              "</sim-fault-add>" % pattern)
            res = self.kv("snap", "delete", *names)
            self.clear_faults()
            out = "%s: %s" % (what, res.stdout + res.stderr)
            self.assertNotEqual(res.returncode, 0, out)
            if not pattern:
                # The storage system's refusal decides, whatever the host side showed.
                self.assertEqual(res.returncode, kelvane_exit(DEVICE_BUSY), out)
            self.assertRegex(res.stderr, r"0001-617 Command error: Snapshot %s is busy: "
                             % re.escape(busy), out)
            for clone in clones:
                if clone == far:
                    self.assertIn("\t\t%s:%s\n" % (system, clone), res.stderr, out)
                else:
                    self.assertRegex(res.stderr, line % (system, re.escape(clone), here), out)
            # The general advice stays for a clone this host does not have.
            self.assertEqual("first (snap disconnect of its file system, disk group, host "
                             "volume or LUN), then delete the snapshot." in res.stderr,
                             bool(hand), out)
            if args:
                self.assertIn("then delete the snapshot. On this host:\n"
                              "\t\tsnap disconnect %s\n" % args, res.stderr, out)
                self.assertEqual(res.stderr.count("snap disconnect %s\n" % args), 1, out)
            else:
                self.assertNotIn("On this host", res.stderr, out)
            self.assertNotIn("snap delete " + busy, out)
            for name in advised:
                self.assertIn("\t\tsnap delete %s\n" % name, res.stdout, out)
            self.assertIn("busysnap", self.snapshots(system, volume), out)
            self.assertIn("othersnap", self.snapshots(system, volume), out)
        # The command the refusal gives frees the snapshot, which then goes.
        if args:
            res = self.kv("snap", "disconnect", *args.split())
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        if hand == "mapped":
            self.api(system, "lun-unmap", path=far, initiator_group="host_fcp")
        if hand:
            res = self.kv("storage", "delete", "-lun", "%s:%s" % (system, far))
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.left().get("%s luns added" % system, []), sources, self.left())
        res = self.kv("snap", "delete", busy)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("busysnap", self.snapshots(system, volume))

    def test_j_web_service_connect(self):
        status, out, texts = self.helper(44, "fs=/mnt/acct", "fs=-destfs", "fs=/mnt/acct_ws",
                                         "snap=" + SNAP1)
        self.assertEqual(status, 0, out)
        values = [t for _, t in texts]
        self.assertTrue(any(t.startswith("snap connect successful.") for t in values), values)
        for word in ("snap1", "sys1", "/mnt/acct_ws"):
            self.assertTrue(any(word in t for t in values), (word, values))
        self.assertNotIn("Successfully connected to snapshot", out, "the web service prints "
                         "nothing")
        self.assertEqual(self.read("/mnt/acct_ws/table.dat"), SNAPSHOT_DATA)
        self.put_back()
        # A connect of a snapshot that is not there: the failure and its text in the record.
        status, out, texts = self.helper(44, "fs=/mnt/acct", "fs=-destfs", "fs=/mnt/acct_no",
                                         "snap=sys1:/vol/vol1:nosuch")
        self.assertNotEqual(status, 0, out)
        self.assert_nothing_left("type 44 of a missing snapshot")
        with self.known_fault(("web", "message")):
            self.assertTrue(texts, "the failure is in the response record: " + out)
        # The dataset snap connect (type 76) of the same request: the connect a dataset
        # command issues, which reads the snapshot through the dataset's backup. Without a
        # dataset there is none to read it through: refused with the failure in the record,
        # nothing left.
        status, out, texts = self.helper(76, "fs=/mnt/acct", "fs=-destfs", "fs=/mnt/acct_ds",
                                         "snap=" + SNAP1)
        self.assertEqual(status, 903, (out, texts))
        self.assert_nothing_left("type 76 without a dataset")
        self.assertFalse(os.path.exists(os.path.join(self.sim, "root", "mnt/acct_ds/table.dat")))
        with self.known_fault(("web", "message")):
            self.assertTrue(texts, "the failure is in the response record: " + out)


class SnapConnectFaults(ConnectHost):
    """The connect fault table: every storage call and host command of a clean connect, of one
    volume on each dialect and of two volumes, failing in turn."""

    PREFIX = "e2e-snap-connect-faults-"

    def clean_connect(self, words):
        before = self.calls()
        start = len(self.cmdlog())
        res = self.connect(*words)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        after = self.calls()
        storage = sorted({(s, c) for s in self.SYSTEMS for c, n in after[s].items()
                          if n > before[s].get(c, 0) and not c.startswith("sim-")})
        host = sorted({e["command"] for e in self.cmdlog()[start:]})
        self.put_back()
        return storage, host

    def run_table(self, words, mounts, conf=()):
        self.configure(*conf)
        storage, host = self.clean_connect(words)
        self.assertTrue(storage and host, (storage, host))
        rows = [("storage", s, c) for s, c in storage] + [("host", None, h) for h in host]
        for side, system, call in kvhost.share_of(rows, kvhost.rows_part()):
            what = "%s %s" % (system or "host", call)
            if ROWS and not re.search(ROWS, what):
                continue
            with self.subTest(what):
                self.clear_faults()
                if side == "storage":
                    self.storage_fault(system, call)
                else:
                    self.host_fault("^" + re.escape(call) + "( |$)")
                try:
                    res = self.connect(*words)
                finally:
                    self.clear_faults()
                out = res.stdout + res.stderr
                try:
                    with self.known_fault(("connect", call)):
                        if res.returncode == 0:
                            # A call the connect may do without: connected all the same.
                            self.assertIn("Successfully connected to snapshot", res.stdout, out)
                            for mount, data in mounts.items():
                                self.assertEqual(self.read(mount + "/table.dat"), data,
                                                 "%s: %s" % (what, out))
                        else:
                            self.assertRegex(res.stderr, r"\d{4}-\d{3}", out)
                            self.assertNotIn("Successfully connected to snapshot", res.stdout,
                                             out)
                            self.assertEqual(self.left(), {}, "%s left behind: %s" % (what, out))
                        self.assert_source_untouched(what)
                finally:
                    self.put_back()

    def test_one_volume_classic(self):
        self.run_table(["-fs", "/mnt/acct", "/mnt/acct_ft", "-snapname", SNAP1],
                       {"/mnt/acct_ft": SNAPSHOT_DATA},
                       ('san-clone-method="optimal"', 'cleanup-on-failure="on"'))

    def test_one_volume_holmrack(self):
        self.snapshot_of(["-fs", "/mnt/hacct"], "hft")
        self.run_table(["-fs", "/mnt/hacct", "/mnt/hacct_ft", "-snapname",
                        "holm1:/vol/hvol1:hft"], {"/mnt/hacct_ft": "rows of /mnt/hacct\n"},
                       ('san-clone-method="optimal"', 'cleanup-on-failure="on"'))

    def test_two_volumes(self):
        self.snapshot_of(["-fs", "/mnt/acct", "/mnt/two"], "ft2")
        self.run_table(["-fs", "/mnt/acct", "/mnt/acct_ft2", "-fs", "/mnt/two", "/mnt/two_ft2",
                        "-snapname", "sys1:/vol/vol1:ft2"],
                       {"/mnt/acct_ft2": LIVE_DATA, "/mnt/two_ft2": "rows of /mnt/two\n"},
                       ('san-clone-method="optimal"', 'cleanup-on-failure="on"'))


if __name__ == "__main__":
    kvhost.main(ready=all((base.STORAGE_SIM, base.PWSET_HELPER, base.FS_HELPER)),
                why="snap connect scenarios need root, namespaces and the test programs; "
                    "skipped")
