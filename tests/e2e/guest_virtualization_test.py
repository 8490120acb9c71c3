#!/usr/bin/python3
"""End to end: kelvaned in a VMware guest whose transport is FCP. The guest (BIOS UUID GUEST,
FC ports W1 and W2, no iSCSI) reaches the classic system sys1 and the virtualization plug-in
service via1 (HTTPS, its certificate from the simulator's CA in the host's trust store), which
knows the guest by that UUID.

Start-up says the guest is a supported one; config set -viadmin stores via1 only when it
answers (HTTPS, the header's credential); after config delete of via1 a command fails at its
first HBA question and leaves nothing on sys1. storage create exporting the new LUN to the guest
(one attribute list, one create-and-attach of sys1's address, the volume and the LUN path,
polled to its end, mapped into via1's igroup of the guest's ports only; disk set, host volume
and UFS mounted), storage show and storage delete -full deporting it (one detach, then a
discovery, nothing left); a create whose export fails (no LUN reserve left, the attach ending
in failure, a fault of each of the service's calls) leaves nothing, and a delete whose detach
fails keeps the LUN attached and mapped. snap
connect of a snapshot exports the copy's LUN clone alike, its data there; snap disconnect deports
it, and with the source and snapshot removed nothing is left on via1, the host or sys1. The
guest rows of the snap connect scenarios' disconnect table connect through a volume clone: snap
disconnect takes the clone too, and the snapshot can be deleted after.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root and namespaces.
"""

import json
import os
import textwrap
import unittest
import xml.etree.ElementTree as ET

import client_language_test
import kvhost
import sanhost
from snap_connect_test import DISCONNECT_TABLE

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
INIT_TRACE = "/var/log/kv-trace.log.init"
TRACE = "/var/log/kelvane.trace"

GUEST = "4c4c4544-0042-3510-8052-b4c04f4e3232"
PORTS = ["20:00:00:0c:29:00:00:01", "20:00:00:0c:29:00:00:02"]
VIA = ("127.0.0.50", "administrator", "vi secret")

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol0" size="1g">
          <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
        </volume>
        <volume name="vol1" size="8g"/>
        <failover partner="sys1b"/>
      </system>
      <virt-server name="via1" address="127.0.0.50" user="administrator" password="vi secret"
                   version="5.1" http-port="8142" https-port="8143" polls="1">
        <guest uuid="%s" lun-limit="8">
          <fc-port wwpn="%s"/>
          <fc-port wwpn="%s"/>
          <adapter name="vmhba9"/>
        </guest>
      </virt-server>
    </storage-sim>
    """) % (GUEST, PORTS[0], PORTS[1])

def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p.pop("iscsi_initiator_name", None)
    p["fc_ports"] = [{"wwpn": w.replace(":", ""), "wwnn": "28" + w.replace(":", "")[2:],
                      "driver": "qlc"} for w in PORTS]
    p["virtual_guest"] = True
    p["uuid"] = GUEST
    p["mpxio"] = True
    p["mpxio_names"] = True
    return p


def rows(section):
    if section is None:
        return []
    return [{leaf.tag: (leaf.text or "") for leaf in row} for row in section]


class GuestHost(sanhost.DaemonSanHostCase):
    PREFIX = "e2e-guest-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    PROFILE = profile()
    DAEMON_CONF = dict(sanhost.DaemonSanHostCase.DAEMON_CONF, **{
        "default-transport": "fcp", "multipathing-type": "mpxio",
        "virtualization-server-port": "8143", "virtualization-operation-timeout": "60"})

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "127.0.0.50\\tvia1\\n" >> /etc/hosts')

    def kv(self, *words):
        return self.enter(KELVANE, *words, timeout=600)

    def sim_call(self, address, request, **children):
        """A simulator-only call of the storage system or service at address[:port]."""
        res = self.enter("python3", TOOLS + "/api.py", address, "", "", request,
                         *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results")

    def via(self, request, **children):
        return self.sim_call(VIA[0] + ":8142", request, **children)

    def via_state(self):
        state = self.via("sim-state-dump").find("state")
        counts = {r["name"]: int(r["count"]) for r in rows(state.find("call-counts"))}
        return rows(state.find("virt-disks")), counts

    def sys1_state(self):
        state = self.sim_call("127.0.0.2", "sim-state-dump").find("state")
        luns = {r["path"] for r in rows(state.find("luns")) if r.get("path") and
                not r.get("snapshot")}
        maps = {(r.get("path"), r.get("igroup")) for r in rows(state.find("maps"))}
        return luns, maps

    def config_set_viadmin(self, password):
        return client_language_test.talk(
            [self.SIMHOST, "enter", self.sim, "--", KELVANE, "config", "set", "-viadmin",
             VIA[1], "via1"],
            [("Password for %s: " % VIA[1], password), ("Retype password: ", password)])

    def read(self, path):
        with open(os.path.join(self.sim, "root", path.lstrip("/"))) as f:
            return f.read()


class GuestVirtualization(GuestHost):
    def test_1_start_up_knows_the_supported_guest(self):
        trace = self.read(INIT_TRACE)
        for line in ("Protocol set is FCP.", "KVX running in virtualization supported Guest OS.",
                     "Running in a Guest OS"):
            self.assertIn(line, trace)
        self.assertNotIn("Virtual FC HBA not loaded", trace)

    def test_2_config_set_stores_only_a_server_that_answers(self):
        status, text = self.config_set_viadmin("not the password")
        self.assertNotEqual(status, 0, text)
        self.assertIn("A connection error occurred with Virtual Interface server", text)
        status, text = self.config_set_viadmin(VIA[2])
        self.assertEqual(status, 0, text)
        res = self.kv("config", "list")
        self.assertIn("VirtualInterface", res.stdout)
        self.assertNotIn(VIA[2], res.stdout + text)

    def test_3_create_exports_show_lists_and_delete_deports(self):
        self.config_set_viadmin(VIA[2])
        _, before = self.via_state()
        res = self.kv("storage", "create", "-fs", "/mnt/db", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m", "-igroup", "ig1")
        # Whatever fails below, the next cases find sys1 and via1 as they were.
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/db", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\n\tWarning: Igroups are ignored.\n\texporting new lun(s) to Guest OS "
                      "... done\n", res.stdout)
        disks, counts = self.via_state()
        self.assertEqual(len(disks), 1, disks)
        self.assertEqual(disks[0]["address"], "127.0.0.2")
        self.assertEqual(disks[0]["volume"], "/vol/vol1")
        grew = lambda name: counts.get(name, 0) - before.get(name, 0)
        self.assertEqual(grew("AttributeList"), 1)
        self.assertEqual(grew("VIzizPassThruCreateAndAttach"), 1)
        last = ET.tostring(self.via("sim-last-request", call="OperationQuery")).decode()
        for part in ("<userName>administrator</userName>",
                     "<clientIdentification>Kelvane.HostClient.unix</clientIdentification>",
                     GUEST, "<majorVersion>0</majorVersion>"):
            self.assertIn(part, last)
        luns, maps = self.sys1_state()
        self.assertEqual({ig for _, ig in maps}, {"vi.via1." + GUEST[:8]}, maps)
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            self.assertIn("/mnt/db", f.read())

        res = self.kv("storage", "show", "-fs", "/mnt/db")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        shown = self.read(TRACE).split("LUNs exported to this guest:")[-1]
        self.assertRegex(shown, r"Type: \S+ Name: \S+\n", shown[-2000:])

        res = self.kv("storage", "delete", "-fs", "/mnt/db", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\n\tdeporting lun(s) from Guest OS ... ", res.stdout)
        disks, after = self.via_state()
        self.assertEqual(disks, [])
        self.assertEqual(after.get("VIzizPassThruDetachAndDelete", 0) -
                         counts.get("VIzizPassThruDetachAndDelete", 0), 1)
        self.assertGreater(after.get("VIzizDiscover", 0), counts.get("VIzizDiscover", 0))
        luns_after, maps_after = self.sys1_state()
        self.assertEqual(maps_after, set())
        self.assertEqual(luns_after, set())
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            self.assertNotIn("/mnt/db", f.read())

    def test_4_after_config_delete_a_command_fails_at_its_first_hba_question(self):
        self.config_set_viadmin(VIA[2])
        res = self.kv("config", "delete", "via1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("storage", "create", "-fs", "/mnt/db3", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        self.assertNotEqual(res.returncode, 0, res.stdout)
        luns, maps = self.sys1_state()
        self.assertEqual((luns, maps), (set(), set()))

    def test_5_snap_connect_exports_the_clone_and_disconnect_deports_it(self):
        """The copy of a snapshot reaches the guest as its source did: its LUN clone exported
        through via1, its data there; snap disconnect, storage delete -full and snap delete
        leave nothing on via1, the host or sys1."""
        self.config_set_viadmin(VIA[2])
        res = self.kv("storage", "create", "-fs", "/mnt/src", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/src", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.enter("/bin/sh", "-c", 'echo "rows of /mnt/src" > /mnt/src/table.dat')
        self.assertEqual(res.returncode, 0, res.stderr)
        res = self.kv("snap", "create", "-fs", "/mnt/src", "-snapname", "gs1")
        self.addCleanup(self.kv, "snap", "delete", "sys1:/vol/vol1:gs1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        disks, before = self.via_state()
        self.assertEqual(len(disks), 1, disks)

        res = self.kv("snap", "connect", "-fs", "/mnt/src", "/mnt/src_copy", "-snapname",
                      "sys1:/vol/vol1:gs1", "-autorename")
        self.addCleanup(self.kv, "snap", "disconnect", "-fs", "/mnt/src_copy")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\n\texporting new lun(s) to Guest OS ... ", res.stdout)
        data = self.enter("cat", "/mnt/src_copy/table.dat")
        self.assertEqual(data.stdout, "rows of /mnt/src\n", data.stderr)
        disks, counts = self.via_state()
        self.assertEqual(len(disks), 2, disks)
        self.assertEqual(counts.get("VIzizPassThruCreateAndAttach", 0) -
                         before.get("VIzizPassThruCreateAndAttach", 0), 1)
        _, maps = self.sys1_state()
        self.assertEqual(len(maps), 2, maps)
        self.assertEqual({ig for _, ig in maps}, {"vi.via1." + GUEST[:8]}, maps)

        res = self.kv("snap", "disconnect", "-fs", "/mnt/src_copy")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\n\tdeporting lun(s) from Guest OS ... ", res.stdout)
        disks, _ = self.via_state()
        self.assertEqual(len(disks), 1, disks)
        res = self.kv("storage", "delete", "-fs", "/mnt/src", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "delete", "sys1:/vol/vol1:gs1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        disks, _ = self.via_state()
        self.assertEqual(disks, [])
        luns, maps = self.sys1_state()
        self.assertEqual((luns, maps), (set(), set()))
        state = self.sim_call("127.0.0.2", "sim-state-dump").find("state")
        self.assertEqual([r for r in rows(state.find("snapshots")) if r.get("name") == "gs1"],
                         [])
        self.assertEqual({r["name"] for r in rows(state.find("volumes"))}, {"vol0", "vol1"})
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            self.assertNotIn("/mnt/src", f.read())

    def test_6_snap_disconnect_of_each_connect(self):
        """The guest rows of the snap connect scenarios' disconnect table: the source made by
        storage create, the row's snapshot taken, the copy connected (through a volume clone
        of sys1) and exported to the guest; snap disconnect deports the copy and takes its LUN
        and its volume clone with it, so that the snapshot can be deleted after, and nothing
        of the copy is left on via1, the host or sys1."""
        self.config_set_viadmin(VIA[2])
        guest_rows = [row[1:] for row in DISCONNECT_TABLE if row[0] == "guest"]
        self.assertTrue(guest_rows, "no guest row in the disconnect table")
        for what, conf, take, words, copy, undo, checks in guest_rows:
            with self.subTest(what):
                self.assertEqual((conf, checks), ((), ()), "guest rows take no configuration")
                source = take[0][1]
                snap = words[words.index("-snapname") + 1]
                volumes = self.sys1_volumes()
                self.addCleanup(self.destroy_volumes_but, volumes)
                res = self.kv("storage", "create", "-fs", source, "-filervol", "sys1:/vol/vol1",
                              "-dgsize", "100m")
                self.addCleanup(self.kv, "storage", "delete", "-fs", source, "-full")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                res = self.enter("/bin/sh", "-c", 'echo "rows of $1" > "$1/table.dat"', "sh",
                                 source)
                self.assertEqual(res.returncode, 0, res.stderr)
                res = self.kv("snap", "create", *take[0], "-snapname", take[1])
                self.addCleanup(self.kv, "snap", "delete", snap)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                disks, _ = self.via_state()
                luns, maps = self.sys1_state()

                res = self.kv("snap", "connect", *words)
                self.addCleanup(self.kv, "snap", "disconnect", *undo)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("\n\texporting new lun(s) to Guest OS ... ", res.stdout)
                data = self.enter("cat", copy + "/table.dat")
                self.assertEqual(data.stdout, "rows of %s\n" % source, data.stderr)
                clones = self.sys1_volumes() - volumes
                self.assertEqual(len(clones), 1, clones)
                self.assertEqual(len(self.via_state()[0]), len(disks) + 1)

                res = self.kv("snap", "disconnect", *undo)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("\n\tdeporting lun(s) from Guest OS ... done\n", res.stdout)
                self.assertEqual(self.sys1_volumes(), volumes, res.stdout)
                self.assertEqual(self.sys1_state(), (luns, maps), res.stdout)
                self.assertEqual(self.via_state()[0], disks)
                with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
                    self.assertNotIn(copy, f.read())
                res = self.kv("snap", "delete", snap)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def sys1_volumes(self):
        state = self.sim_call("127.0.0.2", "sim-state-dump").find("state")
        return {r["name"] for r in rows(state.find("volumes"))}

    def destroy_volumes_but(self, keep):
        """Takes away the volumes a failed row left on sys1, so that the next cases find it as
        it was."""
        for name in sorted(self.sys1_volumes() - keep):
            for call, arg in (("volume-unmount", "volume-name"), ("volume-offline", "name"),
                              ("volume-destroy", "name")):
                self.enter("python3", TOOLS + "/api.py", "127.0.0.2", "root", "sys1 secret",
                           call, "%s=%s" % (arg, name))


class GuestExportFailures(GuestHost):
    def test_1_a_failed_export_fails_the_create_and_leaves_nothing(self):
        self.config_set_viadmin(VIA[2])
        for what, request, children, texts in (
                ("no reserve left", "sim-virt-set", {"reserve": "0"},
                 ["Exceeds maximum number of device that can be exported to Guest OS"]),
                ("attach fails", "sim-virt-set", {"fail-reason": "Device is busy on host"},
                 ["Failed to export LUN", "to the Guest OS. Reason: Device is busy on host"]),
                ("attribute list fails", "sim-fault-add",
                 {"call": "AttributeList", "action": "fail", "reason": "no attributes"},
                 ["Unable to get the LUN attributes"]),
                # The service's other calls of the export, each failing once.
                ("create call fails", "sim-fault-add",
                 {"call": "VIzizPassThruCreateAndAttach", "action": "fail", "reason": "down"},
                 ["Failed to export LUN"]),
                ("query fails", "sim-fault-add",
                 {"call": "OperationQuery", "action": "fail", "reason": "down"},
                 ["Failed to export LUN"])):
            with self.subTest(what):
                _, before = self.via_state()
                self.via(request, **children)
                try:
                    res = self.kv("storage", "create", "-fs", "/mnt/db2", "-filervol",
                                  "sys1:/vol/vol1", "-dgsize", "100m")
                finally:
                    self.via("sim-virt-set", clear="true")
                    self.via("sim-fault-clear")
                self.assertNotEqual(res.returncode, 0, res.stdout)
                for text in texts:
                    self.assertIn(text, res.stdout + res.stderr)
                disks, counts = self.via_state()
                self.assertEqual(disks, [])
                if what == "no reserve left":
                    self.assertEqual(counts.get("VIzizPassThruCreateAndAttach", 0),
                                     before.get("VIzizPassThruCreateAndAttach", 0))
                luns, maps = self.sys1_state()
                self.assertEqual((luns, maps), (set(), set()))
                with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
                    self.assertNotIn("/mnt/db2", f.read())

    def test_2_a_failed_deport_fails_the_delete_and_keeps_the_lun(self):
        self.config_set_viadmin(VIA[2])
        res = self.kv("storage", "create", "-lun", "sys1:/vol/vol1/gd1", "-lunsize", "20m")
        self.addCleanup(self.kv, "storage", "delete", "-lun", "sys1:/vol/vol1/gd1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.via("sim-virt-set", **{"fail-reason": "Device is in use by the guest"})
        try:
            res = self.kv("storage", "delete", "-lun", "sys1:/vol/vol1/gd1")
        finally:
            self.via("sim-virt-set", clear="true")
        self.assertNotEqual(res.returncode, 0, res.stdout)
        self.assertIn("Failed to deport LUN", res.stdout + res.stderr)
        self.assertIn("from the Guest OS. Reason: Device is in use by the guest",
                      res.stdout + res.stderr)
        disks, _ = self.via_state()
        self.assertEqual(len(disks), 1, disks)
        luns, maps = self.sys1_state()
        self.assertEqual(luns, {"/vol/vol1/gd1"})
        res = self.kv("storage", "delete", "-lun", "sys1:/vol/vol1/gd1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.via_state()[0], [])
        self.assertEqual(self.sys1_state(), (set(), set()))


if __name__ == "__main__":
    kvhost.main(ready=all((STORAGE_SIM, PWSET_HELPER)),
                why="guest scenarios need root, namespaces and the test programs; skipped")
