#!/usr/bin/python3
"""End to end: host disk paths to LUNs inside simulated hosts, against storage-sim.

Two hosts, each with two FC initiator ports reaching the classic system fs1, where an igroup
holds both ports and three LUNs are mapped: one with multipathing off (a disk per port and LUN,
the paths of controller 4 preferred), one with MPxIO on (one disk per LUN). host_devices_helper
starts as the daemon does (interpreter, assistants, storage stack) and works under one
operation: discovery of the LUN devices with probes one after the other and in parallel, the
reverse lookup, an offline LUN, device faults of the SCSI emulation, the host objects.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, HOST_DEVICES_HELPER.
Needs root and namespaces.
"""

import json
import os
import textwrap

import kvhost
import sanhost
import xml.etree.ElementTree as ET

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("HOST_DEVICES_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

PORTS = ["21:00:0a:5e:01:00:00:01", "21:00:0a:5e:01:00:00:02"]
LUNS = ["lun0", "lun1", "lun2"]

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="2g"/>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="%s"/>
          <initiator name="%s"/>
        </igroup>
      </system>
    </storage-sim>
    """) % tuple(PORTS)

API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    call, args = sys.argv[1], sys.argv[2:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    path = "/sim" if call.startswith("sim-") else "/qapi/storage"
    req = urllib.request.Request("http://127.0.0.2" + path, data=body, headers={
        "Content-Type": "text/xml",
        "Authorization": "Basic " + base64.b64encode(b"root:fs1 secret").decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)


def profile(mpxio):
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in PORTS]
    p["mpxio"] = mpxio
    p["mpxio_names"] = mpxio
    p["preferred_controllers"] = [4]
    return p


def parsed(lines):
    """{md name: (cookie, lun, linked, [paths])}, [failed paths], report count."""
    mds, failed, reports = {}, [], None
    for line in lines:
        f = line.split()
        if f[0] == "md":
            mds[f[1]] = (f[3], f[5], f[7], f[9].split(","))
        elif f[0] == "failed":
            failed.append(f[1])
        elif f[0] == "reports":
            reports = int(f[1])
    return mds, failed, reports


class DevicesCase(sanhost.SanHostCase):
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    MPXIO = False

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        for lun in LUNS:
            cls.api("lun-create-by-size", path="/vol/vol1/" + lun, size=str(64 << 20))
            cls.api("lun-map", path="/vol/vol1/" + lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")

    @classmethod
    def api(cls, call, **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py", call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (call, res.stdout))
        return results

    def helper(self, *args):
        res = self.enter(TOOLS + "/host_devices_helper", "fs1", *args, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def nodes(self):
        """The LUN disks' whole-disk block nodes, as the host lists them (the boot disk left
        out), in name order."""
        res = self.enter("/bin/sh", "-c", "ls -1 /dev/dsk/*s2")
        return sorted(n for n in res.stdout.split() if not n.startswith("/dev/dsk/c0t0d0"))

    def set_faults(self, rules):
        with open(os.path.join(self.sim, "state", "scsi_faults"), "w") as f:
            json.dump(rules, f)
        self.addCleanup(os.unlink, os.path.join(self.sim, "state", "scsi_faults"))

    def scsilog(self):
        try:
            with open(os.path.join(self.sim, "state", "scsilog")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def paths_by_lun(self, nodes):
        """lun name -> its nodes, in the order given."""
        found = {}
        for lun_id, lun in enumerate(LUNS):
            if self.MPXIO:
                found[lun] = [nodes[i] for i in range(len(nodes))
                              if i == self.mpxio_index(lun)]
            else:
                found[lun] = [n for n in nodes if n.endswith("t1d%ds2" % lun_id)]
        return found

    def mpxio_index(self, lun):
        # One node per LUN, matched through the helper's translation of each.
        return self.mpxio_nodes[lun]

    def check_discovery(self, scaleable):
        nodes = self.nodes()
        by_lun = self.paths_by_lun(nodes)
        out = self.helper("scaleable", str(scaleable), "discover", ",".join(nodes))
        mds, failed, reports = parsed(out)
        self.assertEqual(failed, [])
        self.assertEqual(reports, 0)
        self.assertEqual(sorted(mds), ["fs1:/vol/vol1/" + l for l in LUNS])
        for lun in LUNS:
            cookie, lun_name, linked, paths = mds["fs1:/vol/vol1/" + lun]
            self.assertEqual(lun_name, "fs1:/vol/vol1/" + lun)
            self.assertEqual(linked, "yes")
            # Its paths in the order they came in.
            self.assertEqual(paths, by_lun[lun])
            if self.MPXIO:
                self.assertEqual(cookie, paths[0])
            else:
                # Preferred paths (controller 4) first.
                self.assertEqual(cookie.split(","), sorted(paths, key=lambda p: "c4t" not in p))
        return out


class MultipathingOff(DevicesCase):
    PREFIX = "e2e-host-devices-off-"
    PROFILE = profile(False)

    def test_a_paths_to_luns_sequential_and_parallel_agree(self):
        nodes = self.nodes()
        self.assertEqual(len(nodes), 6, nodes)  # a node per initiator port and LUN
        self.assertEqual(self.check_discovery(0), self.check_discovery(1))
        # Every node was asked over SCSI, and each request is logged.
        logged = {line.split()[0] for line in self.scsilog()}
        self.assertEqual(len(logged), 6, logged)

    def test_b_lookup_from_luns_back_to_paths(self):
        out = self.helper("lookup", "fs1:/vol/vol1/lun1")
        self.assertEqual(out, ["path /dev/dsk/c3t1d1s2", "path /dev/dsk/c4t1d1s2"])

    def test_c_faulty_devices_probed_in_parallel(self):
        # One path of lun1 never answers, one of lun0 fails, one of lun2 claims another vendor;
        # every probe is slowed so that they overlap.
        self.set_faults([{"node": "c3t1d1", "fault": "noanswer"},
                         {"node": "c4t1d0", "fault": "fail"},
                         {"node": "c3t1d2", "fault": "vendor", "value": "OTHERCO"},
                         {"node": "c[34]t1", "fault": "delay", "seconds": 0.3}])
        out = self.helper("scaleable", "1", "discover", ",".join(self.nodes()),
                          "translate", "/dev/dsk/c3t1d2s2")
        mds, failed, reports = parsed(out)
        self.assertEqual(sorted(failed), ["/dev/dsk/c3t1d1s2", "/dev/dsk/c3t1d2s2",
                                          "/dev/dsk/c4t1d0s2"])
        self.assertEqual(reports, 0)
        self.assertEqual(mds["fs1:/vol/vol1/lun0"][3], ["/dev/dsk/c3t1d0s2"])
        self.assertEqual(mds["fs1:/vol/vol1/lun1"][3], ["/dev/dsk/c4t1d1s2"])
        self.assertEqual(mds["fs1:/vol/vol1/lun2"][3], ["/dev/dsk/c4t1d2s2"])
        # The probe failed in the discovery; asked alone, the path tells why.
        self.assertIn("error 227034 1899 /dev/dsk/c3t1d2s2 is not a supported TESSALY device. "
                      "VendorID: 'OTHERCO'; ProductID: 'LUN'", out)

    def test_d_storage_system_without_name(self):
        self.set_faults([{"node": "c3t1d0", "fault": "nosystem"}])
        out = self.helper("translate", "/dev/dsk/c3t1d0s2")
        self.assertEqual(out, ["status 216011", "error 216011 0 (no report)"])

    def test_e_offline_lun(self):
        self.api("lun-offline", path="/vol/vol1/lun2")
        self.addCleanup(self.api, "lun-online", path="/vol/vol1/lun2")
        out = self.helper("discover", ",".join(self.nodes()), "translate", "/dev/dsk/c4t1d2s2")
        mds, failed, reports = parsed(out)
        self.assertEqual(failed, ["/dev/dsk/c3t1d2s2", "/dev/dsk/c4t1d2s2"])
        self.assertEqual(reports, 0)
        self.assertEqual(sorted(mds), ["fs1:/vol/vol1/lun0", "fs1:/vol/vol1/lun1"])
        self.assertIn("status 216838", out)
        self.assertIn("error 216838 1003 device /dev/dsk/c4t1d2s2: LUN is offline, storage "
                      "system: fs1", out)

    def test_f_host_objects(self):
        out = self.helper("host", "hbaport", "c3")
        self.assertEqual(out, ["host %s twice-same yes" % self.PROFILE["hostname"],
                               "hbaport null status 222001"])


class MpxioOn(DevicesCase):
    PREFIX = "e2e-host-devices-mpxio-"
    PROFILE = profile(True)
    MPXIO = True

    def test_a_paths_to_luns_sequential_and_parallel_agree(self):
        nodes = self.nodes()
        self.assertEqual(len(nodes), 3, nodes)  # one node per LUN for both ports
        # Which node is which LUN: each one translated alone.
        self.mpxio_nodes = {}
        for i, node in enumerate(nodes):
            out = self.helper("discover", node)
            mds, _, _ = parsed(out)
            self.assertEqual(len(mds), 1, out + self.helper("translate", node))
            self.mpxio_nodes[list(mds)[0].rsplit("/", 1)[1]] = i
        self.assertEqual(sorted(self.mpxio_nodes), LUNS)
        self.assertEqual(self.check_discovery(0), self.check_discovery(1))

    def test_f_host_objects(self):
        out = self.helper("host", "hbaport", "c5")
        self.assertEqual(out, ["host %s twice-same yes" % self.PROFILE["hostname"],
                               "hbaport null status 222001"])


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM))
