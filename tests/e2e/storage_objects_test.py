#!/usr/bin/python3
"""End to end: the storage-side objects inside a simulated host, against storage-sim.

One host reaches the classic system fs1, the holmracks hr1 (release 8.2) and hr2 (release 8.3)
of the cluster cl1, and cl1's admin server cs1. The product is installed in the host and
storage_objects_helper loads its configuration as the daemon does, with the credentials in the
product's store (written by pwset_helper). Each run of the helper acquires the storage system
and its volumes by canonical name under one operation and releases them with it; each case
checks what the helper printed and what the simulator holds and was sent.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, STORAGE_OBJECTS_HELPER.
Needs root and namespaces.
"""

import os
import subprocess
import textwrap
import unittest

import kvhost
import sanhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("STORAGE_OBJECTS_HELPER", "")

TOOLS = sanhost.TOOLS

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
    "hr2": ("127.0.0.22", "vsadmin", "hr2 secret"),
    "cs1": ("127.0.0.30:8080", "admin", "cs1 secret"),
}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr2" address="127.0.0.22" mode="cluster" cluster="cl1" node="cl1-02"
              user="vsadmin" password="hr2 secret" api="1.30"
              release="Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <admin-server name="cs1" address="127.0.0.30" user="admin" password="cs1 secret"
                    cluster="cl1" http-port="8080" https-port="443">
        <node name="cl1-01"/>
        <node name="cl1-02"/>
      </admin-server>
    </storage-sim>
    """)

DUMP = textwrap.dedent("""\
    import sys, urllib.request
    body = b'<qapi version="1.3"><sim-state-dump/></qapi>'
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

VIEW = textwrap.dedent("""\
    import sys, urllib.request
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=sys.argv[2].encode(),
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

# One system of each dialect the objects speak.
DIALECTS = [("classic", "fs1"), ("cluster", "hr1")]


def pattern(size):
    return "".join(chr(ord("a") + (i * 7 + i // 1024) % 26) for i in range(size))


def rows(state, table, *columns):
    found = state.find(table)
    return sorted(tuple(r.findtext(c) for c in columns) for r in (found if found is not None
                                                                  else []))


class StorageObjects(sanhost.SanHostCase):
    PREFIX = "e2e-storage-objects-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    def helper(self, system, *args):
        return self.enter(TOOLS + "/storage_objects_helper", system, *args, timeout=90)

    def ok(self, system, *args):
        res = self.helper(system, *args)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def state(self, system):
        res = self.enter("python3", "-c", DUMP, SYSTEMS[system][0])
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results/state")

    @staticmethod
    def calls(state):
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def sent(self, system, before, after):
        b, a = self.calls(before), self.calls(after)
        return {n: c - b.get(n, 0) for n, c in a.items() if c != b.get(n, 0)}

    def stored(self, system, volume, path):
        with open(os.path.join(self.san, "systems", system, "volumes", volume, "files",
                               path)) as f:
            return f.read()

    def test_a_file_goes_out_and_comes_back_in_pieces(self):
        text = pattern(2500)
        with open(os.path.join(self.tools, "in.txt"), "w") as f:
            f.write(text)
        for mode, system in DIALECTS:
            with self.subTest(mode):
                out = "out-%s.txt" % system
                before = self.state(system)
                self.ok(system, "put", "/vol/vol1", "/vol/vol1/kv_blob", TOOLS + "/in.txt",
                        "get", "/vol/vol1", "/vol/vol1/kv_blob", TOOLS + "/" + out)
                sent = self.sent(system, before, self.state(system))
                self.assertEqual(self.stored(system, "vol1", "kv_blob"), text)
                with open(os.path.join(self.tools, out)) as f:
                    self.assertEqual(f.read(), text)
                # 2500 bytes are three 1024-byte pieces out, and three back: the last one,
                # shorter than asked, ends the read.
                self.assertEqual(sent.get("file-write-file"), 3, sent)
                self.assertGreaterEqual(sent.get("file-read-file", 0), 3, sent)
                # Into a directory the volume does not have: refused, nothing left there.
                res = self.helper(system, "put", "/vol/vol1", "/vol/vol1/nodir/blob",
                                  TOOLS + "/in.txt")
                self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                self.assertRegex(res.stdout, r"^error \d+ ")
                self.assertFalse(os.path.exists(os.path.join(
                    self.san, "systems", system, "volumes", "vol1", "files", "nodir")))

    def test_a_snapshot_is_taken_listed_renamed_and_deleted(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                got = self.ok(system, "snap-take", "/vol/vol1", "kv.a", "snap-list", "/vol/vol1",
                              "snap-rename", "/vol/vol1", "kv.a", "kv.b", "snap-list",
                              "/vol/vol1")
                self.assertEqual(len(got), 2, got)
                self.assertIn("kv.a", got[0].split())
                self.assertNotIn("kv.a", got[1].split())
                self.assertIn("kv.b", got[1].split())
                names = [n for (v, n) in rows(self.state(system), "snapshots", "volume", "name")
                         if v == "vol1"]
                self.assertIn("kv.b", names)
                self.assertNotIn("kv.a", names)
                got = self.ok(system, "snap-delete", "/vol/vol1", "kv.b", "snap-list",
                              "/vol/vol1")
                self.assertNotIn("kv.b", got[0].split())
                names = [n for (v, n) in rows(self.state(system), "snapshots", "volume", "name")
                         if v == "vol1"]
                self.assertNotIn("kv.b", names)

    def test_a_restored_snapshot_brings_back_what_the_volume_held(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                for name, text in (("before", "as it was\n"), ("after", "changed since\n")):
                    with open(os.path.join(self.tools, name), "w") as f:
                        f.write(text)
                self.ok(system, "put", "/vol/vol1", "/vol/vol1/kv_kept", TOOLS + "/before",
                        "snap-take", "/vol/vol1", "kv.r",
                        "put", "/vol/vol1", "/vol/vol1/kv_kept", TOOLS + "/after")
                self.assertEqual(self.stored(system, "vol1", "kv_kept"), "changed since\n")
                self.ok(system, "snap-restore", "/vol/vol1", "kv.r")
                self.assertEqual(self.stored(system, "vol1", "kv_kept"), "as it was\n")

    def test_the_lock_file_keeps_a_second_process_out(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                # Held until the second process has tried: its standard input ends then.
                holder = subprocess.Popen(
                    [SIMHOST, "enter", self.sim, "--", TOOLS + "/storage_objects_helper", system,
                     "lock-hold", "/vol/vol1", "stdin"],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    text=True)
                try:
                    self.assertEqual(kvhost.readline_within(holder.stdout, "lock holder", 60),
                                     "locked\n")
                    res = self.helper(system, "lock-hold", "/vol/vol1", "0")
                    self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                    self.assertRegex(res.stdout, r"^error 220012 1016 Could not acquire lock "
                                     r"file on storage system")
                finally:
                    out, err = holder.communicate(input="", timeout=60)
                self.assertEqual(holder.returncode, 0, out + err)
                # Given back: the next process takes it.
                self.assertEqual(self.ok(system, "lock-hold", "/vol/vol1", "0"), ["locked"])

    def test_an_igroup_is_made_with_its_initiators_and_destroyed(self):
        ports = ["iqn.2026-01.com.example:kv1", "iqn.2026-01.com.example:kv2"]
        for mode, system in DIALECTS:
            with self.subTest(mode):
                got = self.ok(system, "igroup-create", "kv_ig", "iscsi", "solaris",
                              ",".join(ports), "igroup-info", "kv_ig")
                self.assertEqual(got, ["kv_ig iscsi solaris " + ",".join(ports)])
                state = self.state(system)
                self.assertIn(("kv_ig", "iscsi", "solaris"),
                              rows(state, "igroups", "name", "type", "os-type"))
                self.assertEqual([n for (g, n) in rows(state, "initiators", "igroup", "name")
                                  if g == "kv_ig"], ports)
                got = self.ok(system, "igroup-create", "kv_ig2", "iscsi", "solaris", ports[0],
                              "igroup-destroy", "kv_ig2", "igroup-info", "kv_ig2")
                self.assertEqual(got, ["no igroup kv_ig2"])
                self.assertNotIn("kv_ig2", [n for (n,) in rows(self.state(system), "igroups",
                                                               "name")])

    def test_igroups_are_found_by_base_name(self):
        x, y = "iqn.2026-01.com.example:x", "iqn.2026-01.com.example:y"
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.ok(system, "igroup-create", "kvlook_KvIg", "iscsi", "solaris", y + "," + x,
                        "igroup-create", "kvlook-1_KvIg", "iscsi", "solaris", x,
                        "igroup-create", "kvother_KvIg", "iscsi", "solaris", x)
                # The order of the ports does not matter; another base name is not looked at.
                self.assertEqual(self.ok(system, "igroup-lookup", "kvlook", "iscsi", x + "," + y),
                                 ["same %s:kvlook_KvIg different %s:kvlook-1_KvIg"
                                  % (system, system)])
                res = self.helper(system, "igroup-lookup", "kvlook", "fcp", x)
                self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                self.assertRegex(res.stdout, r"^error 217010 1624 Igroup kvlook\S*_KvIg is "
                                 r"actually an iscsi")

    def view(self, system, initiator):
        body = ('<qapi version="1.3"><sim-initiator-view><initiator>%s</initiator>'
                '</sim-initiator-view></qapi>' % initiator)
        res = self.enter("python3", "-c", VIEW, SYSTEMS[system][0], body)
        self.assertEqual(res.returncode, 0, res.stderr)
        return [(l.findtext("path"), l.findtext("initiator-group"))
                for l in ET.fromstring(res.stdout).find("results").iter("lun")]

    def test_a_lun_is_mapped_for_the_initiator_and_unmapped(self):
        port = "iqn.2026-01.com.example:kvmap"
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.ok(system, "igroup-create", "kv_map", "iscsi", "solaris", port,
                        "lun-create", "/vol/vol1/kvlun", str(8 << 20))
                got = self.ok(system, "lun-map", "/vol/vol1/kvlun", "kv_map")
                self.assertRegex(" ".join(got), r"^lun-id \d+$")
                self.assertEqual(self.view(system, port), [("/vol/vol1/kvlun", "kv_map")])
                self.ok(system, "lun-unmap", "/vol/vol1/kvlun", "kv_map")
                self.assertEqual(self.view(system, port), [])

    def test_a_volume_clone_from_a_snapshot_gets_a_junction_path_of_its_own(self):
        got = self.ok("hr1", "snap-take", "/vol/vol1", "kv.c", "clone", "vol1", "kv.c",
                      "vol1_kvc")
        self.assertEqual(len(got), 1, got)
        junction = got[0].split(" ", 1)[1]
        self.assertNotIn(junction, ("-", "/vol1"))
        self.assertTrue(junction.startswith("/"), junction)
        self.assertIn(("vol1_kvc", "vol1", "kv.c"),
                      rows(self.state("hr1"), "volumes", "name", "clone-parent",
                           "clone-snapshot"))
        # A fresh acquisition sees the clone at the path it was given, its parent unmoved.
        self.assertEqual(self.ok("hr1", "volume-info", "/vol/vol1_kvc", "volume-info",
                                 "/vol/vol1"),
                         ["vol1_kvc junction %s parent vol1 kv.c" % junction,
                          "vol1 junction /vol1 parent - -"])

    def test_a_phone_home_event_goes_by_the_road_of_the_system(self):
        def new(before, after, table):
            seen = {r.findtext("seq") for r in before.find(table)}
            return [r for r in after.find(table) if r.findtext("seq") not in seen]

        # Classic, and a holmrack before 8.3: the system itself takes the event.
        for system in ("fs1", "hr1"):
            with self.subTest(system):
                before = self.state(system)
                self.assertEqual(self.ok(system, "homecall", "kv event " + system), ["sent"])
                events = new(before, self.state(system), "homecall-events")
                self.assertEqual([r.findtext("event-description") for r in events],
                                 ["kv event " + system])
        # 8.3 or later: through the admin server, to the node it lists first.
        with self.subTest("hr2"):
            before = self.state("cs1")
            self.assertEqual(self.ok("hr2", "homecall", "kv event hr2"), ["sent"])
            events = new(before, self.state("cs1"), "node-homecall-events")
            self.assertEqual([(r.findtext("node"), r.findtext("event-description"))
                              for r in events], [("cl1-01", "kv event hr2")])
            self.assertEqual(len(self.state("hr2").find("homecall-events")), 0)


if __name__ == "__main__":
    kvhost.main()
