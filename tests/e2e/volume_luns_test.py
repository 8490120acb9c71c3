#!/usr/bin/python3
"""End to end: LUNs made, moved and destroyed through their volume, a volume's mapped LUNs
unmapped, and LUN and volume clone splits watched, inside a simulated host against storage-sim.

One host (an iSCSI initiator, no FC ports) reaches the classic systems fs1 (release 8.1.4) and
fs72 (release 7.2.6) and the holmrack hr1. volume_luns_helper starts as the daemon does
(interpreter, assistants, storage stack) and runs its steps under one operation whose output
goes to a job; each case checks what the helper printed and what the simulator holds.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, VOLUME_LUNS_HELPER.
Needs root and namespaces.
"""

import json
import os
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("VOLUME_LUNS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS
CONF = "/opt/TSLYkelvane/kelvane.conf"

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "fs72": ("127.0.0.3", "root", "fs72 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="fs72" address="127.0.0.3" user="root" password="fs72 secret"
              release="Cadmos Release 7.2.6: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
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

PORT = "iqn.1986-03.com.example:01:kvluns"
DIALECTS = [("classic", "fs1"), ("cluster", "hr1")]


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = []
    p["mpxio"] = False
    return p


def rows(state, table, *columns):
    found = state.find(table)
    return sorted(tuple(r.findtext(c) for c in columns) for r in (found if found is not None
                                                                  else []))


class VolumeLuns(sanhost.SanHostCase):
    PREFIX = "e2e-volume-luns-"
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

    def setUp(self):
        # One attempt per call: the end of a LUN split is a failure the client would retry.
        self.configure()

    def tearDown(self):
        with open(self.conf, "w") as f:
            f.write(self.conf_text)
        for system in SYSTEMS:
            self.sim_call(system, "<sim-clone-split-set><steps>0</steps></sim-clone-split-set>")

    def configure(self, *lines):
        # The helper runs no daemon, which would make the host-wide lock sets.
        base = ('storage-api-attempts="1"', 'enable-parallel-operations="off"')
        text = self.conf_text if self.conf_text.endswith("\n") or not self.conf_text else \
            self.conf_text + "\n"
        with open(self.conf, "w") as f:
            f.write(text + "".join(l + "\n" for l in base + lines))

    def sim_call(self, system, body):
        res = self.enter("python3", TOOLS + "/sim.py", SYSTEMS[system][0], body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", res.stdout)
        return results

    def state(self, system):
        return self.sim_call(system, "<sim-state-dump/>").find("state")

    def helper(self, system, *args):
        return self.enter(TOOLS + "/volume_luns_helper", system, *args, timeout=300)

    def ok(self, system, *args):
        res = self.helper(system, *args)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def luns(self, system):
        return {path: (typ, backing) for (vol, snap, path, typ, backing) in
                rows(self.state(system), "luns", "volume", "snapshot", "path", "type",
                     "backing-snapshot") if snap in (None, "")}

    def view(self, system):
        body = "<sim-initiator-view><initiator>%s</initiator></sim-initiator-view>" % PORT
        return sorted(l.findtext("path") for l in self.sim_call(system, body).iter("lun"))

    def test_luns_are_made_from_a_snapshot_moved_and_destroyed(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                got = self.ok(system, "lun-create", "/vol/vol1", "kvl0", str(8 << 20), "solaris",
                              "snap-take", "/vol/vol1", "kvs",
                              "lun-from-snapshot", "/vol/vol1", "kvl1", "kvs", "kvl0",
                              "lun-move", "/vol/vol1", "kvl1", "kvl2",
                              "lun-info", "/vol/vol1", "kvl2")
                self.assertEqual(got, [
                    "created %s:/vol/vol1/kvl0 type solaris" % system,
                    "created %s:/vol/vol1/kvl1" % system,
                    "moved %s:/vol/vol1/kvl2" % system,
                    "lun kvl2 size %d backing /vol/vol1/.snapshot/kvs/kvl0" % (8 << 20)])
                luns = self.luns(system)
                self.assertIn("/vol/vol1/kvl0", luns)
                self.assertNotIn("/vol/vol1/kvl1", luns)
                self.assertEqual(luns["/vol/vol1/kvl2"][1], "/vol/vol1/.snapshot/kvs/kvl0")
                self.ok(system, "lun-destroy", "/vol/vol1", "kvl2",
                        "lun-destroy", "/vol/vol1", "kvl0")
                luns = self.luns(system)
                self.assertNotIn("/vol/vol1/kvl2", luns)
                self.assertNotIn("/vol/vol1/kvl0", luns)

    def test_a_new_lun_gets_its_type_by_release_and_the_efi_setting(self):
        cases = [("fs1", "on", "solaris_efi"), ("fs72", "on", "windows_gpt"),
                 ("fs1", "off", "solaris")]
        for system, efi, expected in cases:
            with self.subTest(system=system, efi=efi):
                self.configure('use-efi-label="%s"' % efi)
                got = self.ok(system, "lun-create", "/vol/vol1", "kvt", str(8 << 20), "solaris")
                self.assertEqual(got, ["created %s:/vol/vol1/kvt type %s" % (system, expected)])
                self.assertEqual(self.luns(system)["/vol/vol1/kvt"][0], expected)
                self.ok(system, "lun-destroy", "/vol/vol1", "kvt")
        # With no type given the host's default is asked for.
        got = self.ok("fs1", "lun-create", "/vol/vol1", "kvd", str(8 << 20), "-",
                      "lun-destroy", "/vol/vol1", "kvd")
        self.assertEqual(got, ["created fs1:/vol/vol1/kvd type solaris"])
        # 1 TB with the solaris type: refused before the storage system is asked.
        self.configure('use-efi-label="off"')
        res = self.helper("fs1", "lun-create", "/vol/vol1", "kvbig", str(1 << 40), "solaris")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"^error 220046 2903  Cannot create a lun greater than 1 TB")
        self.assertNotIn("/vol/vol1/kvbig", self.luns("fs1"))

    def test_unmapping_all_mapped_luns_leaves_the_initiator_seeing_none(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                self.ok(system, "igroup-create", "kvum", PORT,
                        "lun-create", "/vol/vol1", "kvu0", str(8 << 20), "solaris",
                        "lun-create", "/vol/vol1", "kvu1", str(8 << 20), "solaris",
                        "lun-create", "/vol/vol1", "kvu2", str(8 << 20), "solaris",
                        "lun-map", "/vol/vol1/kvu0", "kvum", "lun-map", "/vol/vol1/kvu1", "kvum")
                self.assertEqual(self.view(system), ["/vol/vol1/kvu0", "/vol/vol1/kvu1"])
                self.ok(system, "unmap-all", "/vol/vol1")
                self.assertEqual(self.view(system), [])
                self.assertEqual([m for m in rows(self.state(system), "maps", "path")
                                  if m[0].startswith("/vol/vol1/")], [])
                self.ok(system, "lun-destroy", "/vol/vol1", "kvu0", "lun-destroy", "/vol/vol1",
                        "kvu1", "lun-destroy", "/vol/vol1", "kvu2")

    def test_a_lun_clone_split_is_watched_with_display_and_without(self):
        header = " clone split of lun /vol/vol1/%s completed by"
        self.sim_call("fs1", "<sim-clone-split-set><steps>3</steps></sim-clone-split-set>")
        got = self.ok("fs1", "lun-create", "/vol/vol1", "kvb", str(40960), "solaris",
                      "snap-take", "/vol/vol1", "kvss",
                      "lun-from-snapshot", "/vol/vol1", "kvc", "kvss", "kvb",
                      "can-split", "/vol/vol1", "kvc",
                      "lun-split", "/vol/vol1", "kvc",
                      "lun-split-status", "/vol/vol1", "kvc", "display")
        self.assertEqual(got[2], "increase 0")
        self.assertEqual(got[3:], [
            "shown " + header % "kvc" + "\\n......30% (3/10 blocks done)"
            "\\n......60% (6/10 blocks done)\\n......100% (10/10 blocks done) *done*\\n\\n",
            "text ", "status 0"])
        # Split: no backing snapshot any more.
        self.assertFalse(self.luns("fs1")["/vol/vol1/kvc"][1])

        self.sim_call("fs1", "<sim-clone-split-set><steps>2</steps></sim-clone-split-set>")
        got = self.ok("fs1", "lun-from-snapshot", "/vol/vol1", "kvc2", "kvss", "kvb",
                      "lun-split", "/vol/vol1", "kvc2",
                      "lun-split-status", "/vol/vol1", "kvc2", "once",
                      "lun-split-status", "/vol/vol1", "kvc2", "once",
                      "lun-split-status", "/vol/vol1", "kvc2", "once")
        self.assertEqual(got[1:], [
            "shown ", "text " + header % "kvc2" + "......50% (5/10 blocks done) \\n", "status 0",
            "shown ", "text ", "status 0",
            # Over: no split in progress.
            "shown ", "text ", "status 218018"])
        self.ok("fs1", "lun-destroy", "/vol/vol1", "kvc", "lun-destroy", "/vol/vol1", "kvc2",
                "lun-destroy", "/vol/vol1", "kvb")

    def test_a_volume_clone_split_is_watched_in_both_dialects(self):
        for mode, system in DIALECTS:
            with self.subTest(mode):
                got = self.ok(system, "snap-take", "/vol/vol1", "kvvs",
                              "clone", "vol1", "kvvs", "vol1_kvc",
                              "vol-clones", "/vol/vol1")
                self.assertIn("/vol/vol1_kvc", got[0].split(" ", 1)[1].split(","), got)
                self.sim_call(system,
                              "<sim-clone-split-set><steps>2</steps></sim-clone-split-set>")
                got = self.ok(system, "vol-split", "vol1_kvc",
                              "vol-split-status", "/vol/vol1_kvc", "display",
                              "vol-split-status", "/vol/vol1_kvc", "once")
                header = " clone split of volume %s:/vol/vol1_kvc completed by" % system
                self.assertRegex(got[0], r"^shown " + header +
                                 r"\\n\.{6}50% \(\d+/\d+ inodes done\)"
                                 r"\\n\.{6}100% \((\d+)/\1 inodes done\) \*done\*\\n\\n$")
                self.assertEqual(got[1:], ["text ", "status 0", "shown ", "text ",
                                           "status 218629"])
                volumes = {n: (p or "", s or "") for (n, p, s) in
                           rows(self.state(system), "volumes", "name", "clone-parent",
                                "clone-snapshot")}
                self.assertEqual(volumes["vol1_kvc"], ("", ""))

    def test_an_unparsable_lun_name_is_refused_and_changes_nothing(self):
        self.ok("fs1", "snap-take", "/vol/vol1", "kvbs", "clone", "vol1", "kvbs", "vol1_kvb")
        before = self.luns("fs1")
        res = self.helper("fs1", "twinvol-luns", "/vol/vol1_kvb", "fs1:/vol/vol1", "fs1:nolun")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertEqual(res.stdout.splitlines(), [
            "error 10 2906 Could not parse storage system name from full lun name fs1:nolun"])
        self.assertEqual(self.luns("fs1"), before)


if __name__ == "__main__":
    kvhost.main()
