#!/usr/bin/python3
"""End to end: the snapshot table of contents inside a simulated host, against storage-sim.

The host (two FC initiator ports, multipathing off) reaches the classic system sys1. Made
beforehand through the host objects (file_systems_helper) and the stand-ins: a UFS on its own
LUN (/mnt/raw), a disk set "acct" over two LUNs with UFS on its host volumes d10 (/mnt/hv1)
and d20 (/mnt/hv2), a LUN named directly (no file system), a LUN in the qtree qt1 and an NFS
mount of the qtree nfsv/qtn.

snapshot_toc_helper starts as the daemon does and drives the table as the snapshot commands
do: collected from the host objects, written under the put-file lock (".kelvane_lock" and
".stoc.xml" on the live volume; a qtree's without the lock), kept by a snapshot of the volume,
cleaned up from the live volume, read back from the snapshot; then queried, renamed and
prepared for connect.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, SNAPSHOT_TOC_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import json
import os
import re
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("SNAPSHOT_TOC_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

SNAP_CREATE, SNAP_CONNECT, SNAP_RESTORE, KVAPI_SNAPSHOT_CONNECT = 2, 5, 7, 44

STEPS = {"init", "table", "collect", "write", "snap", "cleanup", "fetch", "read", "dump",
         "strict", "queries", "rename", "preparefs", "preparedg", "preparespecs"}

FC_PORTS = ["21:00:0a:5e:07:00:00:01", "21:00:0a:5e:07:00:00:02"]
RAW_LUN, DIRECT_LUN, QTREE_LUN = "/vol/vol1/lunr", "/vol/vol1/lund", "/vol/vol1/qt1/lunq"
SET_LUNS = ["/vol/vol1/lun0", "/vol/vol1/lun1"]

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol0" size="1g"/>
        <volume name="vol1" size="2g"><qtree name="qt1"/></volume>
        <volume name="nfsv" size="1g"><qtree name="qtn"/></volume>
        <export pathname="/vol/nfsv/qtn">
          <read-write all-hosts="true"/>
          <root all-hosts="true"/>
        </export>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
      </system>
    </storage-sim>
    """).format(p0=FC_PORTS[0], p1=FC_PORTS[1])

API = sanhost.STORAGE_API

unescape = sanhost.unescape


class Step:
    """What the helper printed for one step."""

    def __init__(self, name, status):
        self.name, self.status = name, status
        self.lines, self.reports, self.warnings = [], [], []

    def values(self, tag):
        return [line[len(tag) + 1:] for line in self.lines if line.startswith(tag + " ")]

    def msgnos(self):
        return [r[2] for r in self.reports]

    def __repr__(self):
        return "Step(%s %d %r %r %r)" % (self.name, self.status, self.lines, self.reports,
                                         self.warnings)


def parse(stdout):
    """A step prints what it found, then "NAME STATUS", then its reports."""
    steps, pending = [], []
    for line in stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word in STEPS and re.fullmatch(r"-?\d+", rest):
            steps.append(Step(word, int(rest)))
            steps[-1].lines, pending = pending, []
        elif word == "report" and steps:
            code, severity, msgno, text = (rest.split(" ", 3) + [""])[:4]
            steps[-1].reports.append((int(code), int(severity), int(msgno), unescape(text)))
        elif word == "warning" and steps:
            code, msgno, text = (rest.split(" ", 2) + [""])[:3]
            steps[-1].warnings.append((int(code), int(msgno), unescape(text)))
        else:
            pending.append(line)
    return steps


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in FC_PORTS]
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class TocHost(sanhost.SanHostCase):
    PREFIX = "e2e-snapshot-toc-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        for lun in [RAW_LUN, DIRECT_LUN, QTREE_LUN] + SET_LUNS:
            cls.api("sys1", "lun-create-by-size", path=lun, size=str(64 << 20))
            cls.api("sys1", "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.fs_helper("sys1", "prepare", ",".join([RAW_LUN, DIRECT_LUN, QTREE_LUN]),
                      "rawfs", RAW_LUN, "/mnt/raw")
        cls.fs_helper("sys1", "create-dg", "acct", ",".join(SET_LUNS))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metaset", "-s", "acct")
        drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
        for unit, drive in zip(("d10", "d20"), drives):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metainit", "-s", "acct", unit, "1",
                     "1", drive + "s0")
        cls.fs_helper("sys1", "hvfs", "acct/d10", "/mnt/hv1", "hvfs", "acct/d20", "/mnt/hv2")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", "/mnt/nfs")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs", "sys1:/vol/nfsv/qtn",
                 "/mnt/nfs")

    @classmethod
    def api(cls, system, api_call, **children):
        address, user, password = cls.SYSTEMS[system]
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py",
                       address, user, password, api_call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, res.stdout))
        return results

    @classmethod
    def fs_helper(cls, system, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         system, *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))
        return res.stdout.splitlines()

    def toc(self, cmdtype, *args):
        res = self.enter(TOOLS + "/snapshot_toc_helper", "sys1@%d" % cmdtype, *args, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        steps = parse(res.stdout)
        self.assertTrue(steps, res.stdout + res.stderr)
        return steps

    def ok(self, step):
        self.assertEqual((step.status, step.reports), (0, []), step)
        return step

    def named(self, steps, name):
        return [s for s in steps if s.name == name]

    def has(self, step, path):
        return step.values("has") == ["%s 1" % path]

    # ----- collect, write, snapshot, clean up, read back ------------------------------------

    def test_1_volume_table_through_a_snapshot(self):
        steps = self.toc(SNAP_CREATE, "el", "fs", "/mnt/raw,/mnt/hv1", "el", "lun",
                         "sys1:" + DIRECT_LUN, "init",
                         "table", "/vol/vol1", "-", "snapA", "collect", "dump", "write", "1",
                         "fetch", "/vol/vol1/.stoc.xml", "fetch", "/vol/vol1/.kelvane_lock",
                         "snap", "cleanup",
                         "fetch", "/vol/vol1/.stoc.xml", "fetch", "/vol/vol1/.kelvane_lock",
                         "fetch", "/vol/vol1/.snapshot/snapA/.stoc.xml")
        for step in steps:
            if step.name != "init":
                self.ok(step)
        collected = self.named(steps, "dump")[0]
        fetches = self.named(steps, "fetch")
        # While written: both files on the live volume; after the clean-up: neither, but the
        # snapshot keeps the table, byte for byte the one written.
        self.assertTrue(self.has(fetches[0], "/vol/vol1/.stoc.xml"), fetches[0])
        self.assertTrue(self.has(fetches[1], "/vol/vol1/.kelvane_lock"), fetches[1])
        self.assertFalse(self.has(fetches[2], "/vol/vol1/.stoc.xml"), fetches[2])
        self.assertFalse(self.has(fetches[3], "/vol/vol1/.kelvane_lock"), fetches[3])
        self.assertTrue(self.has(fetches[4], "/vol/vol1/.snapshot/snapA/.stoc.xml"), fetches[4])
        self.assertEqual(fetches[4].values("line"), fetches[0].values("line"))
        text = "\n".join(unescape(l) for l in fetches[4].values("line"))
        self.assertTrue(text.startswith("<?xml"), text)
        self.assertIn("<stoc-version> 1.7 </stoc-version>", text)
        self.assertIn("sys1:/vol/vol1", text)

        # What was collected: the disk set with its host volumes, the raw-LUN file system, the
        # LUN named directly.
        self.assertIn("general stoc-version 1.7", collected.lines)
        self.assertIn("general snap-filervol-name sys1:/vol/vol1", collected.lines)
        self.assertTrue(any(l.startswith("dg acct ") for l in collected.lines), collected)
        hvs = collected.values("hv")
        self.assertTrue(any(" /mnt/hv1 ufs" in h for h in hvs), hvs)
        self.assertEqual(sorted(l.split()[-1] for l in collected.values("dglun")),
                         sorted(l.split("/")[-1] for l in SET_LUNS))
        bds = collected.values("bd")
        self.assertEqual([b.split()[:2] for b in bds], [["/mnt/raw", "ufs"]], bds)
        self.assertEqual(collected.values("raw"), ["sys1 /vol/vol1 lund"])

        # Read back from the snapshot: the same records.
        steps = self.toc(SNAP_CONNECT, "table", "/vol/vol1", "-", "snapA", "read", "strict",
                         "queries", "acct", "/mnt/hv1", "queries", "acct", "/mnt/raw")
        read = self.ok(self.named(steps, "read")[0])
        self.assertEqual(sorted(l for l in read.lines if not l.startswith("general ")),
                         sorted(l for l in collected.lines if not l.startswith("general ")))
        self.ok(self.named(steps, "strict")[0])
        # The queries answer as recorded.
        on_hv, on_raw = [self.ok(s) for s in self.named(steps, "queries")]
        self.assertEqual(on_hv.values("vol"), ["sys1:/vol/vol1"], on_hv)
        self.assertIn("sys1:" + DIRECT_LUN, on_hv.values("rawlun"))
        self.assertEqual(sorted(on_hv.values("dglun")), sorted(SET_LUNS))
        self.assertEqual(on_hv.values("stack"), ["ufs solarissvm solarisnull"], on_hv)
        self.assertEqual(on_hv.values("fs"), ["/mnt/hv1 ufs dg"], on_hv)
        self.assertEqual(on_raw.values("fs"), ["/mnt/raw ufs basedevice"], on_raw)
        self.assertEqual(on_raw.values("nfs"), ["/mnt/raw 0"], on_raw)

    def test_2_qtree_table_without_the_lock(self):
        steps = self.toc(SNAP_CREATE, "el", "lun", "sys1:" + QTREE_LUN, "init",
                         "table", "/vol/vol1", "qt1", "snapQ", "collect", "write", "0",
                         "fetch", "/vol/vol1/qt1/.stoc.xml", "fetch", "/vol/vol1/.kelvane_lock",
                         "snap", "cleanup", "fetch", "/vol/vol1/qt1/.stoc.xml",
                         "fetch", "/vol/vol1/qt1/.snapshot/snapQ/.stoc.xml", "read")
        for step in steps:
            if step.name != "init":
                self.ok(step)
        fetches = self.named(steps, "fetch")
        self.assertTrue(self.has(fetches[0], "/vol/vol1/qt1/.stoc.xml"), fetches[0])
        self.assertFalse(self.has(fetches[1], "/vol/vol1/.kelvane_lock"), fetches[1])
        self.assertFalse(self.has(fetches[2], "/vol/vol1/qt1/.stoc.xml"), fetches[2])
        self.assertTrue(self.has(fetches[3], "/vol/vol1/qt1/.snapshot/snapQ/.stoc.xml"),
                        fetches[3])
        read = self.named(steps, "read")[0]
        self.assertEqual(read.values("raw"), ["sys1 /vol/vol1 qt1/lunq"], read)

    def test_3_nfs_table(self):
        steps = self.toc(SNAP_CREATE, "el", "fs", "/mnt/nfs", "init",
                         "table", "/vol/nfsv", "-", "snapN", "collect", "write", "1", "snap",
                         "cleanup", "read")
        for step in steps:
            if step.name != "init":
                self.ok(step)
        read = self.named(steps, "read")[0]
        nfs = read.values("nfs")
        self.assertEqual(len(nfs), 1, read)
        steps = self.toc(SNAP_CONNECT, "table", "/vol/nfsv", "-", "snapN", "read",
                         "queries", "-", "/mnt/nfs")
        query = self.ok(self.named(steps, "queries")[0])
        self.assertEqual(query.values("nfs"), ["/mnt/nfs 1"], query)
        self.assertTrue(nfs[0].startswith("sys1:/vol/nfsv/qtn /mnt/nfs nfs"), nfs)

    # ----- queries and names ----------------------------------------------------------------

    def test_4_names_point_at_a_clone(self):
        steps = self.toc(SNAP_CONNECT, "table", "/vol/vol1", "-", "snapA", "read",
                         "rename", "sys1:/vol/vol1", "sys1:/vol/vol1clone")
        renamed = self.ok(self.named(steps, "rename")[0])
        self.assertEqual(renamed.values("raw"), ["sys1 /vol/vol1clone lund"], renamed)
        self.assertTrue(all(" /vol/vol1clone " in l for l in renamed.values("dglun")), renamed)

    # ----- connect preparation --------------------------------------------------------------

    def test_5_connect_preparation_of_a_file_system(self):
        steps = self.toc(KVAPI_SNAPSHOT_CONNECT, "table", "/vol/vol1", "-", "snapA", "read",
                         "preparefs", "/mnt/raw", "-", "1", "0",
                         "preparefs", "/mnt/raw", "/mnt/rawcopy", "0", "0",
                         "preparefs", "/mnt/nothere", "/mnt/x", "0", "0")
        generated, named, missing = self.named(steps, "preparefs")
        # /mnt/raw is mounted on the host: a generated mount point.
        self.ok(generated)
        self.assertNotIn("/mnt/raw", generated.values("prepared"))
        self.assertEqual(len(generated.values("prepared")), 1, generated)
        self.ok(named)
        self.assertEqual(named.values("prepared"), ["/mnt/rawcopy"])
        props = named.values("fsprops")[0].split()
        self.assertEqual(props[:3], ["/mnt/rawcopy", "ufs", "2"], props)
        self.assertEqual(props[6], "/mnt/raw", props)
        # The web-service connect gets one record per prepared file system.
        self.assertEqual(named.values("record"), ["6 /mnt/raw /mnt/rawcopy - -"], named)
        self.assertEqual(missing.status, 225006, missing)
        self.assertEqual(missing.msgnos(), [1757], missing)
        # The dataset connect gets its record as well; a command-line connect none.
        for cmdtype, records in ((76, ["6 /mnt/raw /mnt/rawcopy - -"]), (SNAP_CONNECT, [])):
            steps = self.toc(cmdtype, "table", "/vol/vol1", "-", "snapA", "read",
                             "preparefs", "/mnt/raw", "/mnt/rawcopy", "0", "0")
            step = self.ok(self.named(steps, "preparefs")[0])
            self.assertEqual(step.values("record"), records, (cmdtype, step))

    def test_5b_restore_preparation_links_the_recorded_luns(self):
        # The file system on its own LUN and the disk set get what the snapshot recorded, each
        # linked to the LUNs the table names (found again on the host by their paths).
        steps = self.toc(SNAP_RESTORE, "table", "/vol/vol1", "-", "snapA", "read",
                         "preparespecs", "FileSystem=/mnt/raw,DiskGroup=acct")
        step = self.ok(self.named(steps, "preparespecs")[0])
        props = step.values("fsprops")[0].split()
        self.assertEqual(props[:4], ["/mnt/raw", "ufs", "2", "1"], props)
        self.assertIn("logging", step.values("fsprops")[0])

    def test_6_connect_preparation_of_the_disk_set(self):
        # The snapshot's mount points are the live ones on this host: the connect names new
        # ones, or finds one free once its file system is gone. Only one of the two host
        # volumes named: 1435, naming the other; nothing left.
        res = self.enter("/bin/sh", "-c",
                         "umount /mnt/hv2 && grep -v '/mnt/hv2' /etc/vfstab > /tmp/vfstab && "
                         "cat /tmp/vfstab > /etc/vfstab && rmdir /mnt/hv2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        conf = os.path.join(self.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(conf, "a") as f:
            f.write('allow-partial-clone-connect="off"\n')
        steps = self.toc(SNAP_CONNECT, "table", "/vol/vol1", "-", "snapA", "read",
                         "preparedg", "acct", "acctcopy",
                         "HostVolume=acct/d10;FileSystem=/mnt/hv1==/mnt/c1", "0", "0",
                         "preparedg", "acct", "acctcopy",
                         "DiskGroup=acct;FileSystem=/mnt/hv1==/mnt/c1", "0", "0",
                         "preparedg", "acct", "-", "DiskGroup=acct", "0", "1")
        partial, whole, renamed = self.named(steps, "preparedg")
        self.assertEqual((partial.status, partial.msgnos()), (206003, [1435]), partial)
        text = partial.reports[0][3]
        self.assertIn("Host Volumes: acct/d20 \n", text)
        self.assertIn("File Systems: /mnt/hv2 \n", text)
        self.assertEqual(partial.values("prepared"), [], partial)
        self.assertEqual(whole.status, 0, whole)
        self.assertEqual(whole.values("dest"), ["acctcopy"], whole)
        self.assertEqual(sorted(h.split()[1] for h in whole.values("hv")), ["/mnt/c1", "/mnt/hv2"],
                         whole)
        # The recorded name is taken on the host: with autorename a generated one.
        self.assertEqual(renamed.status, 0, renamed)
        self.assertNotIn(renamed.values("dest"), [["acct"], []], renamed)
        self.assertEqual(renamed.reports, [], renamed)

if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM and FS_HELPER))
