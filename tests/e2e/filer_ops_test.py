#!/usr/bin/python3
"""End to end: the storage-system object's operations inside a simulated host, against storage-sim.

The product is installed in the host; filer_ops_helper loads its configuration as the daemon
does, takes the credentials from the product's store (written by pwset_helper) and speaks
verified HTTPS to the classic system fs1. Each case runs the helper once and checks both sides:
what the helper printed and its exit status, and what the simulator holds and was sent.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILER_OPS_HELPER. Needs root and
namespaces.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import kvhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
FILER_OPS_HELPER = os.environ.get("FILER_OPS_HELPER", "")

TOOLS = "/opt/kvtest"  # inside the host
ADDRESS = "127.0.0.2"
PASSWORD = "pw with blanks"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="pw with blanks"
              cifs="started">
        <volume name="vol1" size="1g">
          <qtree name="q1"/>
          <file path="etc/notes">seeded text</file>
        </volume>
        <volume name="vol2" size="2g"/>
        <igroup name="ig_seed" type="iscsi" os-type="solaris">
          <initiator name="iqn.1986-03.com.example:seed"/>
        </igroup>
        <echoline source-location="fs1:vol1" destination-location="fs2:vol1_m"
                  state="mirrored" status="idle"/>
        <echoline source-location="fs1:/vol/vol1/q1" destination-location="fs2:/vol/m/q1"
                  state="broken-off" status="idle"/>
        <failover partner="fs1b" state="CONNECTED"/>
        <export pathname="/vol/vol1">
          <read-write name="10.1.1.5"/>
          <read-write name="10.1.1.6" negate="true"/>
          <root all-hosts="true"/>
        </export>
        <cifs-share name="share1" mount-point="/vol/vol1"/>
        <cifs-share name="other" mount-point="/vol/vol2"/>
      </system>
    </storage-sim>
    """)

DUMP = textwrap.dedent("""\
    import sys, urllib.request
    body = b'<qapi version="1.3"><sim-state-dump/></qapi>'
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

MIB = 1024 * 1024

# What every run of the helper asks while it connects: the API version, the identity, and the
# start-up probe of the file calls.
CONNECTING = {"system-get-cadmosi-version", "system-get-info", "system-get-version",
              "file-read-file"}


def rows(state, table, *columns):
    return sorted(tuple(r.findtext(c) for c in columns) for r in state.find(table))


class FilerOps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="e2e-filer-ops-")
        cls.sim = os.path.join(cls.tmp, "host")
        cls.storage = None
        try:
            cls._bring_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _bring_up(cls):
        sim = cls.sim
        cls.must(SIMHOST, "create", sim)
        cls.must(SIMHOST, "install", sim, BUILD)
        tools = os.path.join(sim, "root", TOOLS.lstrip("/"))
        os.makedirs(tools)
        for prog in (STORAGE_SIM, PWSET_HELPER, FILER_OPS_HELPER):
            shutil.copy(prog, tools)
        cls.san = os.path.join(sim, "san")
        with open(os.path.join(cls.san, "systems.xml"), "w") as f:
            f.write(SIM_CONFIG)
        cls.must(STORAGE_SIM, "--make-ca", cls.san)
        cls.must(SIMHOST, "add-ca", sim, os.path.join(cls.san, "ca", "ca.crt"))
        cls.must(SIMHOST, "start", sim)
        cls.must(SIMHOST, "enter", sim, "--", "/bin/sh", "-c", 'printf "$1" >> /etc/hosts', "sh",
                 "%s\tfs1\n" % ADDRESS)
        cls.storage = subprocess.Popen(
            [SIMHOST, "enter", sim, "--", TOOLS + "/storage-sim", "--state", "/.simhost/san",
             "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen = ""
        while "storage-sim: ready" not in seen:
            ready, _, _ = select.select([cls.storage.stdout], [], [], 30)
            line = cls.storage.stdout.readline() if ready else ""
            if not line:
                raise RuntimeError("storage-sim did not come up: " + seen)
            seen += line
        cls.must(SIMHOST, "enter", sim, "--", TOOLS + "/pwset_helper", "fs1", "root",
                 input=PASSWORD + "\n")

    @classmethod
    def tearDownClass(cls):
        if os.path.isdir(os.path.join(cls.sim, "root")):
            run(SIMHOST, "destroy", cls.sim)
        if cls.storage is not None:
            cls.storage.wait(timeout=30)
            cls.storage.stdout.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def must(cls, *args, **kw):
        res = run(*args, **kw)
        if res.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(args), res.returncode,
                                                         res.stdout, res.stderr))
        return res

    def helper(self, *args):
        return run(SIMHOST, "enter", self.sim, "--", TOOLS + "/filer_ops_helper", "fs1", *args,
                   timeout=90)

    def state(self):
        res = run(SIMHOST, "enter", self.sim, "--", "python3", "-c", DUMP, ADDRESS)
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results/state")

    @staticmethod
    def calls(state):
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def sent(self, before, after):
        """The storage API calls made between two dumps, with how often (not the dumps)."""
        b, a = self.calls(before), self.calls(after)
        return {name: n - b.get(name, 0) for name, n in a.items()
                if n != b.get(name, 0) and name != "sim-state-dump"}

    def sent_beyond_connecting(self, before, after):
        return {k: v for k, v in self.sent(before, after).items() if k not in CONNECTING}

    def volume_file(self, volume, path):
        with open(os.path.join(self.san, "systems", "fs1", "volumes", volume, "files", path)) as f:
            return f.read()

    # Each case: the helper's commands; the lines it prints (a list: exactly these, a set: at
    # least these); storage API calls it must have made; and a check of the simulator's state
    # afterwards (None: the calls say enough).
    CASES = [
        ("LUN created, mapped to a new igroup and listed with its map",
         ["lun-create", "/vol/vol1/lun0", str(20 * MIB), "solaris",
          "igroup-create", "ig_host", "iscsi", "solaris",
          "lun-map", "/vol/vol1/lun0", "ig_host",
          "lun-maps", "/vol/vol1/lun0",
          "lun-info", "/vol/vol1/lun0"],
         ["lun-id 0", "ig_host 0", "/vol/vol1/lun0 %d online mapped" % (20 * MIB)],
         {"lun-create-by-size", "igroup-create", "lun-map", "lun-map-list-info", "lun-list-info"},
         lambda t, s: (
             t.assertIn(("/vol/vol1/lun0", str(20 * MIB), "solaris", "1"),
                        rows(s, "luns", "path", "size", "type", "online")),
             t.assertIn(("/vol/vol1/lun0", "ig_host", "0"),
                        rows(s, "maps", "path", "igroup", "lun-id")))),
        ("LUN unmapped and destroyed",
         ["lun-create", "/vol/vol2/gone", str(4 * MIB), "solaris",
          "lun-map", "/vol/vol2/gone", "ig_seed",
          "lun-unmap", "/vol/vol2/gone", "ig_seed",
          "lun-maps", "/vol/vol2/gone",
          "lun-destroy", "/vol/vol2/gone"],
         ["lun-id 0"],
         {"lun-unmap", "lun-destroy"},
         lambda t, s: t.assertNotIn("/vol/vol2/gone", [p for (p,) in rows(s, "luns", "path")])),
        ("igroup made with an initiator and listed beside the seeded one",
         ["igroup-create", "ig_fc", "fcp", "solaris",
          "igroup-add", "ig_fc", "10:00:00:00:c9:aa:bb:cc",
          "igroup-list"],
         {"ig_fc fcp solaris 10:00:00:00:c9:aa:bb:cc",
          "ig_seed iscsi solaris iqn.1986-03.com.example:seed"},
         {"igroup-create", "igroup-add", "igroup-list-info"},
         lambda t, s: (
             t.assertIn(("ig_fc", "fcp", "solaris"), rows(s, "igroups", "name", "type", "os-type")),
             t.assertIn(("ig_fc", "10:00:00:00:c9:aa:bb:cc"),
                        rows(s, "initiators", "igroup", "name")))),
        ("volumes listed, a qtree made and listed",
         ["volume-list", "qtree-create", "vol2", "q7", "qtree-list", "vol2"],
         ["vol0 online %d" % (1024 * MIB), "vol1 online %d" % (1024 * MIB),
          "vol2 online %d" % (2048 * MIB), "q7 normal"],
         {"volume-list-info-iter-start", "qtree-create", "qtree-list"},
         lambda t, s: t.assertIn(("vol2", "q7"), rows(s, "qtrees", "volume", "name"))),
        ("directory listed",
         ["dir-list", "/vol/vol1/etc"],
         [". directory", ".. directory", "notes file"],
         {"file-list-directory-iter-start", "file-list-directory-iter-next"},
         None),
        ("snapshots made, one deleted, the other listed",
         ["snapshot-create", "vol2", "s.1", "snapshot-create", "vol2", "s.2",
          "snapshot-delete", "vol2", "s.1", "snapshot-list", "vol2"],
         ["s.2"],
         {"snapshot-create", "snapshot-delete", "snapshot-list-info"},
         lambda t, s: t.assertEqual([n for (v, n) in rows(s, "snapshots", "volume", "name")
                                     if v == "vol2"], ["s.2"])),
        ("file written and read back in pieces, a seeded file read",
         ["file-write", "/vol/vol1/etc/kv-note", "a line, with blanks & <marks>",
          "file-read", "/vol/vol1/etc/kv-note", "file-read", "/vol/vol1/etc/notes"],
         ["a line, with blanks & <marks>", "seeded text"],
         {"file-write-file", "file-read-file"},
         lambda t, s: t.assertEqual(t.volume_file("vol1", "etc/kv-note"),
                                    "a line, with blanks & <marks>")),
        ("replication status of a volume and of a qtree",
         ["echoline-status", "fs1:vol1", "echoline-status", "fs1:/vol/vol1/q1"],
         ["fs1:vol1 fs2:vol1_m mirrored idle", "fs1:/vol/vol1/q1 fs2:/vol/m/q1 broken-off idle"],
         {"echoline-get-status"},
         None),
        ("failover state",
         ["cf-status"],
         ["enabled fs1b CONNECTED"],
         {"cf-status"},
         None),
        ("NFS: seeded rule listed, a new export added and checked",
         ["nfs-rules", "/vol/vol1", "nfs-export", "/vol/vol2", "10.1.1.9",
          "nfs-rules", "/vol/vol2", "nfs-check", "10.1.1.9", "/vol/vol2",
          "nfs-check", "10.1.1.6", "/vol/vol1"],
         ["/vol/vol1 ro=- rw=10.1.1.5,-10.1.1.6 root=*", "/vol/vol2 ro=- rw=10.1.1.9 root=-",
          "read-write", "denied"],
         {"nfs-exportfs-list-rules", "nfs-exportfs-append-rules", "nfs-exportfs-check-permission"},
         lambda t, s: t.assertIn(
             "10.1.1.9",
             [h.findtext("name") for r in s.find("nfs-exports")
              if r.findtext("pathname") == "/vol/vol2"
              for h in r.iter("exports-hostname-info")])),
        ("CIFS state and the shares of one mount point",
         ["cifs-status", "cifs-shares", "/vol/vol1"],
         ["started", "share1"],
         {"cifs-status", "cifs-share-list-iter-start"},
         None),
    ]

    def test_operations_reach_the_storage_system(self):
        for what, args, lines, calls, check in self.CASES:
            with self.subTest(what):
                before = self.state()
                res = self.helper(*args)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                got = res.stdout.splitlines()
                if isinstance(lines, set):
                    self.assertLessEqual(lines, set(got), got)
                else:
                    self.assertEqual(got, lines)
                after = self.state()
                sent = self.sent(before, after)
                self.assertLessEqual(calls, set(sent), sent)
                if check is not None:
                    check(self, after)

    def test_a_refused_call_reports_and_changes_nothing(self):
        before = self.state()
        res = self.helper("lun-create", "/vol/novol/lun1", str(MIB), "solaris",
                          "lun-info", "/vol/novol/lun1")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        # The run stops at the failure: the listing after it is not made.
        out = res.stdout.splitlines()
        self.assertEqual(len(out), 1, res.stdout)
        self.assertRegex(out[0], r"^error 218\d{3} 1360 Failed to create LUN /vol/novol/lun1 on "
                                 r"storage system fs1 : \S")
        after = self.state()
        self.assertEqual(self.sent_beyond_connecting(before, after), {"lun-create-by-size": 1})
        self.assertNotIn("/vol/novol/lun1", [p for (p,) in rows(after, "luns", "path")])

    def test_an_empty_name_is_refused_before_anything_is_sent(self):
        cases = [
            (["lun-create", "", str(MIB), "solaris"],
             "error 241260 1360 Failed to create LUN on storage system fs1 : no LUN path given"),
            (["igroup-create", "", "iscsi", "solaris"],
             "error 241260 1364 Failed to create igroup  on storage system fs1: "
             "no igroup name given"),
            (["snapshot-create", "vol1", ""],
             "error 241260 1123 Failed to create snapshot  on storage system fs1 volume vol1 : "
             "no snapshot name given"),
        ]
        for args, expected in cases:
            with self.subTest(args[0]):
                before = self.state()
                res = self.helper(*args)
                self.assertEqual((res.returncode, res.stdout), (1, expected + "\n"), res.stderr)
                self.assertEqual(self.sent_beyond_connecting(before, self.state()), {})


if __name__ == "__main__":
    kvhost.main()
