#!/usr/bin/python3
"""End to end: the native Fibre Channel flavour in simulated hosts, over Debian's SNIA common
library and the host's simulated vendor library (named in the host's /etc/hba.conf), and SCSI
pass-through from the host device layer to simulated disks through the host's SCSI interposer.

Hosts: the default profile (one FC port on the operating system's own qlc stack) with a
storage system serving a LUN to that port; one without any FC adapter; one with two QLogic
adapters of two ports each and persistent bindings in qla2300.conf; one Emulex adapter on lpfc
with its bindings in lpfc.conf. Every assistant call goes through the assistant test caller as
the daemon makes it; the SCSI requests through scsi_probe.

Environment: SIMHOST (the build tree's simhost), KV_BUILD_DIR (a built tree to install from),
ASST_CALLER (kv-assistant-caller), SCSI_PROBE (scsi_probe) and STORAGE_SIM (storage-sim), all
copied into the hosts. Needs root and namespaces.
"""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

import kvhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
CALLER = os.environ.get("ASST_CALLER", "")
PROBE = os.environ.get("SCSI_PROBE", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")

TOOLS = "/opt/kvtest"
HBA_ORDER = ["solarishwiscsi", "solarisfcp", "solarisiscsi"]
# Status codes.
SUCCESS, NOT_SUPPORTED, INVALID_CMD, NOT_FOUND, DEVICE_NOT_FOUND = 0, 1, 3, 6, 11

# Runs inside the host: one call to the storage system, printing the reply.
API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    call, args = sys.argv[1], sys.argv[2:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    path = "/sim" if call.startswith("sim-") else "/qapi/storage"
    req = urllib.request.Request("http://127.0.0.2" + path, data=body, headers={
        "Content-Type": "text/xml",
        "Authorization": "Basic " + base64.b64encode(b"root:secret").decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)


def default_profile():
    with open(DEFAULT_PROFILE) as f:
        return json.load(f)


def values(stdout):
    """The caller's "key: value" lines (lists as key[i])."""
    out = {}
    for line in stdout.splitlines():
        key, sep, value = line.partition(": ")
        if sep:
            out[key] = value
    return out


def listed(v, key):
    found = []
    while "%s[%d]" % (key, len(found)) in v:
        found.append(v["%s[%d]" % (key, len(found))])
    return found


class Host:
    """A created and started host with the product and the test tools in it; `files` are laid
    into its tree first (host path -> text)."""

    def __init__(self, tmp, name, profile, files=None):
        self.sim = os.path.join(tmp, name)
        self.storage = None
        path = os.path.join(tmp, name + ".json")
        with open(path, "w") as f:
            json.dump(profile, f)
        for a in ([SIMHOST, "create", self.sim, "--profile", path],
                  [SIMHOST, "install", self.sim, BUILD]):
            res = run(*a)
            if res.returncode != 0:
                raise RuntimeError("%s: %s%s" % (" ".join(a), res.stdout, res.stderr))
        tools = self.host_path(TOOLS)
        os.makedirs(tools)
        for program in (CALLER, PROBE, STORAGE_SIM):
            shutil.copy(program, tools)
        with open(os.path.join(tools, "api.py"), "w") as f:
            f.write(API)
        for host_path, text in (files or {}).items():
            with open(self.host_path(host_path), "w") as f:
                f.write(text)
        res = run(SIMHOST, "start", self.sim)
        if res.returncode != 0:
            raise RuntimeError("start: " + res.stderr)

    def host_path(self, path):
        return os.path.join(self.sim, "root", path.lstrip("/"))

    def enter(self, *argv, **kw):
        return run(SIMHOST, "enter", self.sim, "--", *argv, **kw)

    def fcp(self, operation, *args):
        """One call of the Fibre Channel flavour: (status, out-values)."""
        res = self.enter(TOOLS + "/kv-assistant-caller", "hba", "solarisfcp", operation,
                         *(str(a) for a in args))
        v = values(res.stdout)
        if "status" not in v:
            raise AssertionError("%s: %s%s" % (operation, res.stdout, res.stderr))
        return int(v.pop("status")), v

    def hba_registry(self):
        """The HBA kind after start-up: its result, its flavours and the reports shown."""
        res = self.enter(TOOLS + "/kv-assistant-caller", "init")
        lines = res.stdout.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("hba:"):
                words = line.split()
                reports = [l.strip() for l in lines[i + 1:] if l.startswith("  ")]
                return int(words[1]), words[2:], reports
        raise AssertionError("no hba kind: %s%s" % (res.stdout, res.stderr))

    def probe(self, device):
        return values(self.enter(TOOLS + "/scsi_probe", device).stdout)

    def serve_storage(self, wwpn):
        with open(os.path.join(self.sim, "san", "systems.xml"), "w") as f:
            f.write('<storage-sim><system name="fs1" address="127.0.0.2" user="root" '
                    'password="secret"><volume name="vol1" aggregate="aggr0" size="2g"/>'
                    '<igroup name="host_fcp" type="fcp" os-type="solaris">'
                    '<initiator name="%s"/></igroup></system></storage-sim>\n' % wwpn)
        self.storage = subprocess.Popen(
            [SIMHOST, "enter", self.sim, "--", TOOLS + "/storage-sim", "--state",
             "/.simhost/san", "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = kvhost.readline_within(self.storage.stdout, "storage-sim's ready line")
        if "storage-sim: ready" not in line:
            raise RuntimeError("storage-sim did not come up: %s" % line)

    def api(self, call, **children):
        res = self.enter("python3", TOOLS + "/api.py", call,
                         *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results is None or results.get("status") != "passed":
            raise RuntimeError("%s: %s%s" % (call, res.stdout, res.stderr))
        return results

    def destroy(self):
        run(SIMHOST, "destroy", self.sim)
        if self.storage is not None:
            self.storage.wait(timeout=30)
            self.storage.stdout.close()


def qlogic_profile():
    """Two QLogic adapters on the vendor's own qla2300 driver, two ports each."""
    p = default_profile()
    p["hostname"] = "fchost2"
    p["adapters"] = [a for a in p["adapters"] if a["driver"] != "qlc"] + [
        {"driver": "qla2300", "module_id": 205, "description": "QLogic FC HBA driver 5.01"}]
    p["fc_ports"] = [{"wwpn": "21000024ff00%04x" % n, "driver": "qla2300", "adapter": n // 2}
                     for n in range(4)]
    return p


def emulex_profile():
    p = default_profile()
    p["hostname"] = "fchost3"
    p["adapters"] = [a for a in p["adapters"] if a["driver"] != "qlc"] + [
        {"driver": "lpfc", "module_id": 201, "description": "Emulex LightPulse FC HBA 6.21g"}]
    p["fc_ports"] = [{"wwpn": "10:00:00:00:c9:5e:01:01", "driver": "lpfc"}]
    return p


QLA_BINDINGS = ('# persistent bindings\n'
                'hba0-SCSI-target-id-2-fibre-channel-port-name="5f0e1d2187f93622";\n'
                'hba1-SCSI-target-id-5-fibre-channel-port-name="5F0E1D2287F93622";\n')
LPFC_BINDINGS = ('fcp-bind-WWPN="5f0e1d2187f93622:lpfc0t3",\n'
                 '              "5f0e1d2287f93622:lpfc0t4";\n')


class FibreChannel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-fc-")
        cls.hosts = []
        try:
            cls.default = cls.host("default", default_profile())
            cls.wwpn = default_profile()["fc_ports"][0]["wwpn"]
            cls.default.serve_storage(cls.wwpn)
            none = default_profile()
            none["hostname"] = "nofc"
            none["fc_ports"] = []
            none.pop("iscsi_initiator_name", None)
            none.pop("hw_iscsi_adapters", None)
            # No iSCSI initiator or adapter tool either: no flavour of the kind registers, so
            # its reports show.
            cls.none = cls.host("none", none)
            cls.qlogic = cls.host("qlogic", qlogic_profile(),
                                  {"/kernel/drv/qla2300.conf": QLA_BINDINGS})
            cls.emulex = cls.host("emulex", emulex_profile(),
                                  {"/kernel/drv/lpfc.conf": LPFC_BINDINGS})
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def host(cls, name, profile, files=None):
        h = Host(cls.tmp, name, profile, files)
        cls.hosts.append(h)
        return h

    @classmethod
    def tearDownClass(cls):
        for h in cls.hosts:
            h.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_registered_where_the_host_has_adapters(self):
        for host in (self.default, self.qlogic, self.emulex):
            rc, flavours, reports = host.hba_registry()
            self.assertEqual(rc, 0, reports)
            self.assertIn("solarisfcp", flavours)
            self.assertEqual(flavours, [f for f in HBA_ORDER if f in flavours])
        rc, flavours, reports = self.none.hba_registry()
        self.assertEqual((rc, flavours), (NOT_FOUND, []), reports)
        self.assertIn("report 1082 (status 6): Initialization of HbaAssistant failed: "
                      "FCP Host Bus Adapter(s) not found", reports)

    def test_the_default_port(self):
        status, v = self.default.fcp("getControllers")
        self.assertEqual(status, SUCCESS, v)
        self.assertEqual((listed(v, "controllers"), listed(v, "wwpns")),
                         (["0"], [self.wwpn]))
        cases = [
            (("getHbaType",), SUCCESS, {"hbaType": "0", "hbaCount": "1"}),
            (("getEndpointId", 0), SUCCESS, {"hostEptId": self.wwpn}),
            (("getEndpointId", 1), DEVICE_NOT_FOUND, {"error_string": ""}),
            (("getOsDevNames",), SUCCESS, {"osDevNames": "c3 "}),
            # The operating system's own stack keeps no bindings: every target is reachable.
            (("getEndpointId", -1), INVALID_CMD, {"error_string": ""}),
            (("checkFilerMapped", 0, "5f0e1d2187f93622"), SUCCESS,
             {"isMapped": "1", "isRebootRequired": "0", "targetId": "65535"}),
            (("checkControllers", "0"), NOT_SUPPORTED,
             {"error_string": "This functionality is not supported."}),
        ]
        for args, want_status, want in cases:
            status, v = self.default.fcp(*args)
            self.assertEqual(status, want_status, (args, v))
            self.assertEqual({k: v.get(k) for k in want}, want, args)

    def test_qlogic_ports_and_bindings(self):
        h = self.qlogic
        status, v = h.fcp("getControllers")
        self.assertEqual(status, SUCCESS, v)
        self.assertEqual(listed(v, "controllers"), ["0", "1", "2", "3"])
        self.assertEqual(listed(v, "wwpns"),
                         [":".join(("21000024ff00%04x" % n)[i:i + 2] for i in range(0, 16, 2))
                          for n in range(4)])
        cases = [
            (("getHbaType",), SUCCESS, {"hbaCount": "4"}),
            (("getEndpointId", 2), SUCCESS, {"hostEptId": "21:00:00:24:ff:00:00:02"}),
            (("getEndpointId", 4), DEVICE_NOT_FOUND, {"error_string": ""}),
            (("getOsDevNames",), SUCCESS, {"osDevNames": "c3 c4 c5 c6 "}),
            (("getEndpointId", -1), SUCCESS, {"hostEptId": "5f0e1d2187f93622"}),
            (("getEndpointId", -2), SUCCESS, {"hostEptId": "5F0E1D2287F93622"}),
            (("getEndpointId", -3), INVALID_CMD, {"error_string": "no remote WWPN number"}),
            (("checkFilerMapped", 3, "5f0e1d2287f93622"), SUCCESS,
             {"isMapped": "1", "targetId": "5"}),
            (("checkFilerMapped", -1, "5F0E1D2187F93622"), SUCCESS,
             {"isMapped": "1", "targetId": "2"}),
            (("checkFilerMapped", 4, "5f0e1d2187f93622"), DEVICE_NOT_FOUND,
             {"error_string": "HBA adapter not found."}),
            (("checkFilerMapped", 0, "5f0e1d2387f93622"), SUCCESS,
             {"isMapped": "0", "targetId": "255"}),
        ]
        for args, want_status, want in cases:
            status, v = h.fcp(*args)
            self.assertEqual(status, want_status, (args, v))
            self.assertEqual({k: v.get(k) for k in want}, want, args)

    def test_emulex_bindings_from_lpfc_conf(self):
        h = self.emulex
        cases = [
            (("getEndpointId", -1), SUCCESS, {"hostEptId": "5f0e1d2187f93622"}),
            (("getEndpointId", -2), SUCCESS, {"hostEptId": "5f0e1d2287f93622"}),
            (("checkFilerMapped", 0, "5f0e1d2287f93622"), SUCCESS,
             {"isMapped": "1", "targetId": "4"}),
            (("checkFilerMapped", 0, "5f0e1d2387f93622"), SUCCESS,
             {"isMapped": "0", "targetId": "65535"}),
            (("getOsDevNames",), NOT_SUPPORTED,
             {"error_string": "This functionality is not supported."}),
        ]
        for args, want_status, want in cases:
            status, v = h.fcp(*args)
            self.assertEqual(status, want_status, (args, v))
            self.assertEqual({k: v.get(k) for k in want}, want, args)

    def test_scsi_to_the_boot_disk(self):
        v = self.default.probe("/dev/rdsk/c0t0d0s2")
        self.assertEqual(v["open"], "0 0")
        self.assertEqual(v["tur"], "0 0")
        self.assertEqual(v["inquiry"], "0 KVSIM|BOOTDISK|1.0")
        # The local disk refuses READ CAPACITY(16); the layer falls back to (10).
        sectors = default_profile()["boot_disk"]["sectors"]
        self.assertEqual(v["capacity"], "0 %d 512" % (sectors - 1))
        # No storage system behind it: the vendor request is an illegal request.
        self.assertEqual(v["luninfo"], "16")
        self.assertEqual(v["probe"], "0 mpt 0")
        self.assertEqual(v["label"], "0 1 0 no clue")
        # A sample of its statistics: the root file system keeps it busy.
        rc, timed, busy = v["iostat"].split()
        self.assertEqual((rc, timed), ("0", "timed"))
        self.assertGreater(int(busy), 0)
        self.assertEqual([n for n in os.listdir(self.default.host_path("/tmp"))
                          if n.startswith("sls")], [], "the scratch file is removed")

    def test_scsi_to_a_lun_behind_the_fc_port(self):
        h = self.default
        path = "/vol/vol1/lunS"
        h.api("lun-create-by-size", path=path, size=str(64 << 20))
        lun = h.api("lun-map", path=path, initiator_group="host_fcp").findtext("lun-id-assigned")
        serial = [l.findtext("serial-number") for l in
                  h.api("sim-initiator-view", initiator=self.wwpn).iter("lun")
                  if l.findtext("path") == path][0]
        disk = "c3t1d%s" % lun
        node = "/dev/rdsk/%ss2" % disk
        self.assertEqual(h.enter("devfsadm").returncode, 0)
        res = h.enter("format", "-d", disk, input="label\nyes\nquit\n")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        v = h.probe(node)
        self.assertEqual(v["inquiry"], "0 TESSALY|LUN|1.0")
        self.assertEqual(v["pages"], "00 80 83 85 c1")
        self.assertEqual(v["capacity"], "0 %d 512" % ((64 << 20) // 512 - 1))
        self.assertEqual(v["mgmt"], "0 1 http://127.0.0.2:80/")
        self.assertEqual(v["luninfo"], "0")
        self.assertEqual((v["luninfo-system"], v["luninfo-path"], v["luninfo-serial"],
                          v["luninfo-volume"], v["luninfo-address"], v["luninfo-lun"]),
                         ("fs1", path, serial, "vol1", "127.0.0.2", lun))
        # The driver behind the node, from its link and the instance file.
        self.assertEqual(v["probe"], "0 qlc 0")
        self.assertEqual(v["label"].split()[:2], ["0", "1"])

        # Unmapped while the device is open: the next command reports the LUN gone.
        prober = subprocess.Popen([SIMHOST, "enter", h.sim, "--", TOOLS + "/scsi_probe", node,
                                   "--wait"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        try:
            self.assertEqual(kvhost.readline_within(prober.stdout, "the probe's open line"),
                             "open: 0 0\n")
            self.assertEqual(kvhost.readline_within(prober.stdout, "the probe's opened line"),
                             "opened\n")
            h.api("lun-unmap", path=path, initiator_group="host_fcp")
            out, _ = prober.communicate("go\n", timeout=120)
        finally:
            if prober.poll() is None:
                prober.kill()
                prober.wait(timeout=60)
        v = values(out)
        self.assertEqual(v["tur"], "17 2")
        self.assertEqual(v["tur-sense"], "The LUN's volume may be offline; check controller "
                         "console and run vol status")
        self.assertIn("Or the LUN may be have been unmapped; check controller console and run "
                      "lun show\n", out)
        self.assertEqual(v["luninfo"], "17")
        self.assertEqual(v["probe"], "9  -1")


if __name__ == "__main__":
    kvhost.main()
