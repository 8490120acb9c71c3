#!/usr/bin/python3
"""End to end: single-file snapshot restores inside a simulated host, against storage-sim.

One host reaches the classic systems fs1 and fs72 (release 7.2) and the holmrack hr1.
volume_restore_helper starts as the daemon does (the interpreter and the assistants: a
directory the storage API cannot make is made through an NFS mount of the host) and runs its
steps under one snapshot-restore operation. Test data is laid into the simulator's state directory (the host's SAN) directly,
owners and modes included; each case checks what came back there, what the simulator was
asked, the recovery log and what the helper reported.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, VOLUME_RESTORE_HELPER.
Needs root and namespaces.
"""

import glob
import os
import re
import shutil
import textwrap
import unittest
import xml.etree.ElementTree as ET

import kvhost
import sanhost

PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("VOLUME_RESTORE_HELPER", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")

TOOLS = sanhost.TOOLS

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
    "fs72": ("127.0.0.3", "root", "fs72 secret"),
}

# Both systems export vol1 to every host, read-write and as root, so that the host may make
# directories and set their owners through a mount.
SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026" nfs="true">
        <volume name="vol1" size="1g"/>
        <export pathname="/vol/vol1">
          <read-write all-hosts="true"/>
          <root all-hosts="true"/>
        </export>
      </system>
      <system name="fs72" address="127.0.0.3" user="root" password="fs72 secret" api="1.7"
              release="Cadmos Release 7.2.4: Mon Jan 12 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="vol1" size="1g" export-policy="open"/>
        <export-policy name="open">
          <rule client-match="0.0.0.0/0" ro-rule="any" rw-rule="any" super-user="any"/>
        </export-policy>
      </system>
    </storage-sim>
    """)

POST = textwrap.dedent("""\
    import sys, urllib.request
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=sys.argv[2].encode(),
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

DIALECTS = [("classic", "fs1"), ("cluster", "hr1")]

CONF = "/opt/TSLYkelvane/kelvane.conf"


class VolumeRestore(sanhost.SanHostCase):
    PREFIX = "e2e-volume-restore-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        # The helper runs no daemon, which would make the host-wide lock sets.
        conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(conf) as f:
            text = f.read()
        with open(conf, "w") as f:
            f.write(text + ("" if text.endswith("\n") or not text else "\n") +
                    'enable-parallel-operations="off"\n')

    # ---- the helper and the simulator ----

    def helper(self, system, *args):
        return self.enter(TOOLS + "/volume_restore_helper", system, "waits", "1", "0", *args,
                          timeout=180)

    def ok(self, system, *args):
        res = self.helper(system, *args)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def sim_call(self, system, body):
        res = self.enter("python3", "-c", POST, SYSTEMS[system][0],
                         '<qapi version="1.3">%s</qapi>' % body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", res.stdout)
        return results

    def calls(self, system):
        state = self.sim_call(system, "<sim-state-dump/>").find("state")
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def state_rows(self, system, table, *columns):
        state = self.sim_call(system, "<sim-state-dump/>").find("state")
        return [tuple(r.findtext(c) for c in columns) for r in state.find(table)]

    def timing(self, system, running=0, busy=0, answers=0):
        self.sim_call(system, "<sim-restore-set><running-calls>%d</running-calls><busy-slots>%d"
                      "</busy-slots><busy-answers>%d</busy-answers><clear-running>true"
                      "</clear-running></sim-restore-set>" % (running, busy, answers))

    def fault(self, system, call, errno, times=1):
        self.sim_call(system, "<sim-fault-add><call>%s</call><errno>%d</errno><times>%d</times>"
                      "</sim-fault-add>" % (call, errno, times))

    # ---- the storage system's data ----

    def live(self, system, rel):
        return os.path.join(self.san, "systems", system, "volumes", "vol1", "files", rel)

    def spill(self, system, rel, text):
        path = self.live(system, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def read(self, path):
        with open(path) as f:
            return f.read()

    def lun_raw(self, system, path):
        for key, p, snap in self.state_rows(system, "luns", "key", "path", "snapshot"):
            if p == path and not snap:
                return os.path.join(self.san, "systems", system, "volumes", "vol1", "luns", key,
                                    "raw")
        self.fail("no LUN %s on %s" % (path, system))

    def recovery(self):
        path = os.path.join(self.sim, "root", "var", "log", "kelvane.recovery")
        return self.read(path) if os.path.exists(path) else ""

    def assert_no_temporary_mounts(self):
        self.assertEqual(glob.glob(os.path.join(self.sim, "root", "tmp", "KVX*")), [])
        self.assertNotIn("KVX", self.read(os.path.join(self.sim, "root", "etc", "mnttab")))

    # ---- cases ----

    def test_a_changed_file_a_lun_and_a_link_come_back_with_the_snapshots_data(self):
        for mode, system in DIALECTS + [("classic", "fs72")]:
            with self.subTest(mode):
                self.timing(system)
                self.spill(system, "docs/f.txt", "as in the snapshot\n")
                self.spill(system, "docs/data", "link target\n")
                os.symlink("data", self.live(system, "docs/ln"))
                self.ok(system, "lun-create", "/vol/vol1/lunr", str(1 << 20))
                raw = self.lun_raw(system, "/vol/vol1/lunr")
                with open(raw, "w") as f:
                    f.write("LUN blocks then")
                self.ok(system, "snap-take", "vol1", "kv.s1")
                self.spill(system, "docs/f.txt", "changed since\n")
                with open(raw, "w") as f:
                    f.write("LUN blocks now, and more")
                os.remove(self.live(system, "docs/ln"))
                self.spill(system, "docs/ln", "a plain file in its place\n")
                steps = ["restore", "FilerFile", "/vol/vol1/docs/f.txt", "kv.s1",
                         "restore", "Viziz", "/vol/vol1/lunr", "kv.s1"]
                if mode == "classic":
                    # Links handled by the host: the link is made again, not restored.
                    steps = ["softlinks", "1"] + steps + [
                        "restore", "FilerFile", "/vol/vol1/docs/ln", "kv.s1"]
                got = self.ok(system, *steps)
                self.assertEqual(got.count("restored"), len(steps) // 4, got)
                self.assertEqual(self.read(self.live(system, "docs/f.txt")),
                                 "as in the snapshot\n")
                self.assertEqual(self.read(self.lun_raw(system, "/vol/vol1/lunr")),
                                 "LUN blocks then")
                if mode == "classic":
                    self.assertTrue(os.path.islink(self.live(system, "docs/ln")))
                    self.assertEqual(os.readlink(self.live(system, "docs/ln")), "data")
                # The restored LUN is in the cache again; on 7.2 one that never shows up is
                # waited for and then given up on.
                self.assertEqual(self.ok(system, "refresh-luns", "vol1", "/vol/vol1/lunr"),
                                 ["refreshed"])
                res = self.helper(system, "refresh-luns", "vol1", "/vol/vol1/lunr,/vol/vol1/none")
                if system == "fs72":
                    self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                    self.assertRegex(res.stdout, r"^error 12 2742 Could not find restored luns")
                else:
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def test_a_restore_waits_for_a_free_slot_polls_and_logs_its_records(self):
        system = "fs1"
        self.spill(system, "poll.txt", "then\n")
        self.ok(system, "snap-take", "vol1", "kv.s2")
        self.spill(system, "poll.txt", "now\n")
        # Every slot taken at the first look; then running for two status checks.
        self.timing(system, running=2, busy=8, answers=1)
        before = self.calls(system)
        got = self.ok(system, "waits", "2", "1", "restore", "FilerFile", "/vol/vol1/poll.txt",
                      "kv.s2")
        after = self.calls(system)
        self.assertEqual(got, ["restored"])
        sent = {n: c - before.get(n, 0) for n, c in after.items()}
        self.assertEqual(sent.get("snapshot-restore-file-info"), 2, sent)
        self.assertEqual(sent.get("snapshot-restore-file"), 1, sent)
        self.assertEqual(sent.get("lun-restore-status"), 3, sent)
        self.assertEqual(self.read(self.live(system, "poll.txt")), "then\n")
        log = self.recovery()
        begin = re.search(r"^(\d+): BEGIN .*PELT of LUN: /vol/vol1/poll.txt from snapshot: "
                          r"kv.s2$", log, re.M)
        self.assertIsNotNone(begin, log)
        self.assertRegex(log, r"(?m)^%s: END +.*PELT of LUN: /vol/vol1/poll.txt from snapshot: "
                         r"kv.s2 successful$" % begin.group(1))
        self.timing(system)

    def make_tree(self, system, root):
        """A qtree ROOT holding src (1001:2002, 0750) with deep (1003:2004, 0700) and a file,
        and a LUN; snapshot kv.ROOT; then all of it deleted."""
        self.ok(system, "qtree-create", "vol1", root, "lun-create", "/vol/vol1/%s/lunp" % root,
                str(1 << 20))
        self.spill(system, root + "/src/deep/f", "deep file\n")
        self.spill(system, root + "/top", "top file\n")
        for rel, uid, gid, mode in (("src", 1001, 2002, 0o750), ("src/deep", 1003, 2004, 0o700)):
            path = self.live(system, root + "/" + rel)
            os.chown(path, uid, gid)
            os.chmod(path, mode)
        self.ok(system, "snap-take", "vol1", "kv." + root)
        os.remove(self.live(system, root + "/src/deep/f"))
        os.remove(self.live(system, root + "/top"))
        self.ok(system, "lun-destroy", "/vol/vol1/%s/lunp" % root,
                "rmdir", "/vol/vol1/%s/src/deep" % root, "rmdir", "/vol/vol1/%s/src" % root,
                "rmdir", "/vol/vol1/" + root)
        self.assertFalse(os.path.exists(self.live(system, root)))

    def test_a_deleted_tree_comes_back_with_its_owners_its_qtree_and_not_its_lun(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.timing(system)
                self.make_tree(system, "proj")
                got = self.ok(system, "missing", "/vol/vol1/proj", "kv.proj")
                self.assertEqual(got, ["missing %s:/vol/vol1/proj/src" % system,
                                       "missing %s:/vol/vol1/proj/src/deep" % system])
                got = self.ok(system, "restore-tree", "/vol/vol1/proj", "kv.proj", "proj",
                              "reports")
                self.assertEqual(got, ["restored", "reports 0"])
                self.assertEqual(self.read(self.live(system, "proj/src/deep/f")), "deep file\n")
                self.assertEqual(self.read(self.live(system, "proj/top")), "top file\n")
                for rel, uid, gid, perm in (("src", 1001, 2002, 0o750),
                                            ("src/deep", 1003, 2004, 0o700)):
                    st = os.stat(self.live(system, "proj/" + rel))
                    self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777),
                                     (uid, gid, perm), rel)
                self.assertIn(("vol1", "proj"), self.state_rows(system, "qtrees", "volume",
                                                                "name"))
                self.assertNotIn("/vol/vol1/proj/lunp",
                                 [p for p, s in self.state_rows(system, "luns", "path",
                                                                "snapshot") if not s])
                self.assert_no_temporary_mounts()

    def test_a_tree_the_storage_api_cannot_make_is_made_through_nfs_without_a_report(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.timing(system)
                self.make_tree(system, "nfsq")
                self.fault(system, "file-create-directory", 13001, times=0)
                before = self.calls(system)
                got = self.ok(system, "restore-tree", "/vol/vol1/nfsq", "kv.nfsq", "nfsq",
                              "reports")
                sent = {n: c - before.get(n, 0) for n, c in self.calls(system).items()}
                self.sim_call(system, "<sim-fault-clear/>")
                # The storage API's refusal leaves no report behind.
                self.assertEqual(got, ["restored", "reports 0"])
                self.assertEqual(sent.get("file-create-directory"), 2, sent)
                self.assertTrue(os.path.isdir(self.live(system, "nfsq/src/deep")))
                self.assertEqual(self.read(self.live(system, "nfsq/src/deep/f")), "deep file\n")
                self.assert_no_temporary_mounts()

    def test_a_partial_restore_brings_back_one_byte_range(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.spill(system, "part.bin", "0123456789")
                self.ok(system, "snap-take", "vol1", "kv.p")
                self.spill(system, "part.bin", "abcdefghij")
                got = self.ok(system, "partial", "/vol/vol1/part.bin", "kv.p", "4", "3")
                self.assertEqual(got, ["partial %d" % (16 << 20)])
                self.assertEqual(self.read(self.live(system, "part.bin")), "abcd456hij")


if __name__ == "__main__":
    kvhost.main()
