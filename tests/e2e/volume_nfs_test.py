#!/usr/bin/python3
"""End to end: a volume's NFS side and its queries, inside a simulated host against
storage-sim.

One host (addresses 192.0.2.10, 192.0.2.11, 198.51.100.10) reaches the classic system fs1 and
the holmrack hr1. volume_nfs_helper starts as the daemon does (interpreter, assistants, storage
stack); its temporary NFS mounts go through the OS assistant and the host's mount stand-in,
which binds the directory storage-sim shows for the export, so what is made there lands on the
storage system. Each case checks what the helper printed, what the simulator holds and what
the host kept.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, VOLUME_NFS_HELPER.
Needs root and namespaces.
"""

import json
import os
import textwrap
import unittest
import xml.etree.ElementTree as ET

import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("VOLUME_NFS_HELPER", "")
TOOLS = sanhost.TOOLS
CONF = "/opt/TSLYkelvane/kelvane.conf"
HOST_ADDRESSES = ["192.0.2.10", "192.0.2.11", "198.51.100.10"]

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026" cifs="started">
        <volume name="vol1" size="1g">
          <qtree name="qa"/>
          <qtree name="qb"/>
          <file path="qa/notes">some text</file>
        </volume>
        <volume name="vol2" size="1g"/>
        <volume name="vol3" size="1g">
          <qtree name="qc"/>
        </volume>
        <cifs-share name="share1" mount-point="/vol/vol1"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
        <cifs-share name="hshare" mount-point="/vol1"/>
      </system>
    </storage-sim>
    """)

SIM = textwrap.dedent("""\
    import sys, urllib.request
    req = urllib.request.Request("http://%s/sim" % sys.argv[1],
                                 data=('<qapi version="1.3">%s</qapi>' % sys.argv[2]).encode(),
                                 headers={"Content-Type": "text/xml"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=30).read().decode())
    """)


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = []
    p["mpxio"] = False
    return p


def hosts_of(rule, kind):
    found = rule.find(kind)
    return [h.findtext("name") for h in (found if found is not None else [])]


class VolumeNfs(sanhost.SanHostCase):
    PREFIX = "e2e-volume-nfs-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "sim.py"), "w") as f:
            f.write(SIM)
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()
        with open(cls.conf, "w") as f:
            f.write(cls.conf_text + 'storage-api-attempts="1"\nenable-parallel-operations="off"\n')

    def tearDown(self):
        faults = os.path.join(self.sim, "state", "faults")
        if os.path.exists(faults):
            os.remove(faults)

    def helper(self, system, *args):
        return self.enter(TOOLS + "/volume_nfs_helper", system, *args, timeout=120)

    def ok(self, system, *args):
        res = self.helper(system, *args)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def sim_call(self, system, body):
        res = self.enter("python3", TOOLS + "/sim.py", SYSTEMS[system][0], body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", res.stdout)
        return results

    def rules(self, system):
        exports = self.sim_call(system, "<sim-state-dump/>").find("state/nfs-exports")
        return {r.findtext("pathname"): r for r in (exports if exports is not None else [])}

    def files(self, system, volume, *rest):
        return os.path.join(self.san, "systems", system, "volumes", volume, "files", *rest)

    def left_in_tmp(self):
        tmp = os.path.join(self.sim, "root", "tmp")
        return [n for n in os.listdir(tmp) if n.startswith("KVX")]

    def mounts(self):
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            return [l.split("\t")[1] for l in f if "\t" in l]

    def fault(self, rule):
        with open(os.path.join(self.sim, "state", "faults"), "a") as f:
            f.write(json.dumps(rule) + "\n")

    # ---- exports ----

    def test_a_classic_export_is_appended_then_rewritten_keeping_other_hosts(self):
        self.ok("fs1", "export-classic", "/vol/vol2")
        rule = self.rules("fs1")["/vol/vol2"]
        self.assertEqual(hosts_of(rule, "read-write"), HOST_ADDRESSES)
        self.assertEqual(hosts_of(rule, "root"), HOST_ADDRESSES)
        self.ok("fs1", "export-add", "/vol/vol2", "127.0.0.77")
        self.ok("fs1", "export-classic", "/vol/vol2")
        rw = hosts_of(self.rules("fs1")["/vol/vol2"], "read-write")
        self.assertEqual(sorted(rw), sorted(HOST_ADDRESSES + ["127.0.0.77"]))
        # Now every interface of the host may reach the volume: no report.
        self.assertEqual(self.ok("fs1", "nfs-check", "/vol/vol2", "rw"), ["status 0"])
        # Classic mode keeps the export when asked to delete it.
        self.ok("fs1", "export-delete", "/vol/vol2")
        self.assertIn("/vol/vol2", self.rules("fs1"))

    def test_the_permission_check_names_what_is_missing(self):
        # No rule for the path at all: 1859 and 17.
        self.assertEqual(self.ok("fs1", "nfs-check", "/vol/vol3/qc", "rw"),
                         ["status 17", "report 1859"])
        # One interface read-write, the others not: an informational 1860 and 0.
        self.ok("fs1", "export-add", "/vol/vol3/qc", "192.0.2.10")
        self.assertEqual(self.ok("fs1", "nfs-check", "/vol/vol3/qc", "rw"),
                         ["status 0", "report 1860"])

    def test_holmrack_clones_on_their_parents_policy_and_on_their_own(self):
        got = self.ok("hr1", "clone", "vol1", "kvbase1", "kvc1")
        self.assertIn("junction /", got[0])
        junction1 = got[0].split()[1]
        self.ok("hr1", "export-cmode", "/vol/kvc1")
        self.assertEqual(self.ok("hr1", "nfs-check", "/vol/kvc1", "rw"), ["status 0"])
        self.assertEqual(hosts_of(self.rules("hr1")[junction1], "read-write"), HOST_ADDRESSES)

        self.sim_call("hr1", "<sim-export-set><clone-policy>kvown</clone-policy></sim-export-set>")
        junction2 = self.ok("hr1", "clone", "vol1", "kvbase2", "kvc2")[0].split()[1]
        self.ok("hr1", "export-cmode", "/vol/kvc2")
        # The host reaches the clone through rules of its own policy.
        self.assertEqual(self.ok("hr1", "nfs-check", "/vol/kvc2", "rw"), ["status 0"])
        self.ok("hr1", "export-delete", "/vol/kvc1")
        self.assertNotIn(junction1, self.rules("hr1"))
        self.assertNotEqual(junction1, junction2)

    # ---- directories made through a temporary NFS mount ----

    def test_a_directory_is_made_through_the_mount_and_nothing_stays(self):
        for system, volume_path in (("fs1", "/vol/vol1"), ("hr1", "/vol1")):
            with self.subTest(system):
                self.ok(system, "export-add", volume_path, ",".join(HOST_ADDRESSES))
                self.assertEqual(self.ok(system, "mkdir-nfs", "/vol/vol1/mk/a/b", "/vol/vol1"),
                                 ["made"])
                self.assertTrue(os.path.isdir(self.files(system, "vol1", "mk", "a", "b")))
                self.assertEqual(self.left_in_tmp(), [])
                self.assertFalse([m for m in self.mounts() if m.startswith("/tmp/KVX")])

    def test_a_failed_first_mount_falls_back_to_the_restore_root(self):
        self.ok("fs1", "export-add", "/vol/vol1", ",".join(HOST_ADDRESSES))
        self.fault({"match": "^mount -F nfs .* /tmp/KVX1_", "status": 32,
                    "stderr": "mount: permission denied\n", "times": "once"})
        self.assertEqual(self.ok("fs1", "mkdir-nfs", "/vol/vol1/qa/fb/c", "/vol/vol1/qa"),
                         ["made"])
        self.assertTrue(os.path.isdir(self.files("fs1", "vol1", "qa", "fb", "c")))
        self.assertEqual(self.left_in_tmp(), [])

    def test_two_failed_mounts_give_2890_and_leave_nothing_in_tmp(self):
        self.fault({"match": "^mount -F nfs ", "status": 32, "stderr": "mount: refused\n"})
        res = self.helper("fs1", "mkdir-nfs", "/vol/vol1/never/x", "/vol/vol1")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"(?m)^error \d+ 2890 Error mounting temp directory "
                         r"/tmp/KVX_\d{8}_\d{6}_\d+: Unexpected error from mount")
        self.assertNotIn(" 1880 ", res.stdout)
        self.assertEqual(self.left_in_tmp(), [])
        self.assertFalse(os.path.exists(self.files("fs1", "vol1", "never")))

    # ---- queries ----

    def test_the_volume_queries(self):
        got = self.ok("fs1", "queries", "/vol/vol1")
        self.assertEqual(got[0], "qtrees qa,qb,-")
        self.assertTrue(got[1].startswith("clonable "), got)
        self.assertEqual(got[2], "cifs started share1")
        # A file in a qtree, and the empty qtree itself, are files beside the LUNs.
        self.assertIn("normal /vol/vol1/qa/notes", got)
        self.assertIn("normal /vol/vol1/qb", got)
        # Cluster mode says "STARTED": the shares are listed all the same.
        got = self.ok("hr1", "queries", "/vol/vol1")
        cifs = [g for g in got if g.startswith("cifs ")][0]
        self.assertEqual(cifs.split()[2], "hshare", got)
        self.assertEqual(self.ok("fs1", "options", "/vol/vol1"), ["options vol1 no no yes"])


if __name__ == "__main__":
    unittest.main()
