#!/usr/bin/python3
"""End to end: disk groups and host volumes of the host's volume manager inside a simulated
host, against storage-sim.

The host has two FC initiator ports reaching the classic system fs1, where an igroup holds both
ports and three LUNs are mapped; once with multipathing off (a disk per port and LUN), again
with MPxIO on (a disk per LUN). host_stack_helper
starts as the daemon does (interpreter, assistants, storage stack); each run of it is one
operation. The cases run in order on one host: a group made over two LUN devices, a host volume
in it and a UFS mounted on that by hand, the group taken off the host and brought back by later
operations (with recovery records under a restore), the name choice, and the group's deletion.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, HOST_STACK_HELPER.
Needs root and namespaces.
"""

import json
import os
import re
import textwrap

import kvhost
import sanhost
import xml.etree.ElementTree as ET

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("HOST_STACK_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

PORTS = ["21:00:0a:5e:02:00:00:01", "21:00:0a:5e:02:00:00:02"]
LUNS = ["lun0", "lun1", "lun2"]
GROUP_LUNS = "/vol/vol1/lun0,/vol/vol1/lun1"
RECOVERY_LOG = "/var/log/kelvane.recovery"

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
    req = urllib.request.Request("http://127.0.0.2/qapi/storage", data=body, headers={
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
    return p


class HostStack(sanhost.SanHostCase):
    """Multipathing off: a disk per initiator port and LUN."""
    PREFIX = "e2e-host-stack-off-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = profile(False)

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        for lun in LUNS:
            cls.api("lun-create-by-size", path="/vol/vol1/" + lun, size=str(64 << 20))
            cls.api("lun-map", path="/vol/vol1/" + lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", "/mnt/acct")

    @classmethod
    def api(cls, call, **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py", call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (call, res.stdout))
        return results

    def run_helper(self, *args, system="fs1"):
        return self.enter(TOOLS + "/host_stack_helper", system, *args, timeout=300)

    def helper(self, *args, system="fs1"):
        res = self.run_helper(*args, system=system)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def refused(self, *args):
        """The report lines ("error CODE MSGNO") of a helper run that must fail."""
        res = self.run_helper(*args)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        return [" ".join(l.split()[:3]) for l in res.stdout.splitlines() if l.startswith("error")]

    def sh(self, *argv, status=0, stdin=None):
        res = self.enter(*argv, input=stdin)
        self.assertEqual(res.returncode, status, "%s: %s%s" % (argv, res.stdout, res.stderr))
        return res.stdout

    def recovery_lines(self):
        path = os.path.join(self.sim, "root", RECOVERY_LOG.lstrip("/"))
        try:
            with open(path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def mount(self):
        self.sh("mount", "-F", "ufs", "/dev/md/acct/dsk/d0", "/mnt/acct")

    def test_a_disk_group_over_two_lun_devices(self):
        # Made over two LUN devices; in the same operation another group cannot take one.
        res = self.run_helper("create-dg", "acct", GROUP_LUNS, "create-dg", "other",
                              "/vol/vol1/lun1")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        out = res.stdout.splitlines()
        self.assertEqual(out[0], "dg /dev/md/acct acct")
        self.assertEqual([" ".join(l.split()[:3]) for l in out[1:]], ["error 12 1303"], out)
        self.assertIn("in use by DiskGroup acct", out[1])
        self.assertNotIn("other", self.sh("metaset"))
        listing = self.sh("metaset", "-s", "acct")
        self.assertIn("Set name = acct", listing)
        self.assertEqual(len(re.findall(r"(?m)^c\d+t\w+d\d+ +Yes$", listing)), 2, listing)
        # Its LUN devices name it as their parent.
        self.assertEqual(self.helper("parents", "acct"),
                         ["parent fs1:/vol/vol1/%s /dev/md/acct" % l for l in ("lun0", "lun1")])
        # A host volume over both LUNs.
        self.assertEqual(self.helper("create-hv", "acct", "d0"), ["hv /dev/md/acct/dsk/d0"])
        self.assertEqual(self.helper("luns", "acct"),
                         ["lun fs1:/vol/vol1/lun0", "lun fs1:/vol/vol1/lun1"])
        info = self.helper("info", "acct")
        head = info[0].split()
        self.assertEqual(head[:4] + head[5:], ["info", "acct", "/dev/md/acct", "solarissvm",
                                               "dedicated"])
        self.assertGreater(int(head[4]), 0)
        self.assertIn("hv /dev/md/acct/dsk/d0", info)
        devices = sorted(l.split()[1] for l in info if l.startswith("device "))
        # The disk the volume manager holds of each LUN, a path of the host's.
        self.assertEqual(len(devices), 2, info)
        nodes = self.sh("/bin/sh", "-c", "ls -1 /dev/dsk/*s2").split()
        for device in devices:
            self.assertIn(device, nodes)

    def test_b_mounted_file_system_keeps_the_host_volume(self):
        self.sh("newfs", "/dev/md/acct/rdsk/d0", stdin="y\n")
        self.mount()
        self.sh("sh", "-c", "echo kept > /mnt/acct/data")
        self.assertEqual(self.refused("delete-hv", "acct", "d0"), ["error 12 1322"])
        self.assertEqual(self.refused("disconnect-hv", "acct", "d0"), ["error 12 1545"])
        self.assertIn("acct/d0", self.sh("metastat", "-s", "acct"))
        self.sh("umount", "/mnt/acct")

    def test_c_off_and_on_by_later_operations(self):
        for cmd_type, records in ((9, False), (7, True)):
            with self.subTest(command_type=cmd_type):
                system = "fs1@%d" % cmd_type
                before = len(self.recovery_lines())
                self.assertEqual(self.helper("off", "acct", system=system), ["state 1"])
                self.assertEqual(self.sh("metaset"), "")  # released and gone from the host
                self.sh("ls", "/dev/md/acct", status=2)
                self.assertEqual(self.helper("on", "acct", GROUP_LUNS, system=system),
                                 ["state 3 exists yes"])
                self.assertIn("acct/d0", self.sh("metastat", "-s", "acct"))
                # The volume runs again with its data.
                self.mount()
                self.assertEqual(self.sh("cat", "/mnt/acct/data"), "kept\n")
                self.sh("umount", "/mnt/acct")
                added = self.recovery_lines()[before:]
                if not records:
                    self.assertEqual(added, [])
                    continue
                # The group's own records (its host volumes write theirs in between).
                steps = ["deactivate disk group: ", "deport disk group: ",
                         "import disk group: ", "activate disk group: "]
                added = [l for l in added if "disk group: " in l]
                self.assertEqual(len(added), 8, added)
                for i, step in enumerate(steps):
                    opening, closing = added[2 * i], added[2 * i + 1]
                    self.assertRegex(opening, r"^\d+: BEGIN .* %s /dev/md/acct$" % step)
                    self.assertRegex(closing, r"^\d+: END   .* %s /dev/md/acct successful$"
                                     % step)
                    # Each pair shares its transaction number.
                    self.assertEqual(opening.split(":")[0], closing.split(":")[0])

    def test_d_names(self):
        self.assertEqual(self.helper("name", "-", "acct"), ["name acct_KvDg"])
        self.assertEqual(self.helper("create-dg", "-", "/vol/vol1/lun2"),
                         ["dg /dev/md/acct_KvDg acct_KvDg"])
        self.assertEqual(self.helper("name", "-", "acct"), ["name acct-1_KvDg"])
        self.assertEqual(self.refused("name", "acct_KvDg", "acct"), ["error 43 1377"])
        self.helper("delete-dg", "acct_KvDg")
        out = self.helper("badname", "a/b")
        self.assertEqual(out[0], "status 212010")
        self.assertEqual([" ".join(l.split()[:3]) for l in out[1:]],
                         ["error 212010 1243", "error 212010 1723"])
        self.assertEqual(self.helper("conflict"), ["conflict 0 must yes exists yes"])
        host = self.sh("hostname").strip()
        self.assertEqual(self.helper("host"), ["host " + host, "hbaport null status 222001"])

    def test_e_deleted_in_order(self):
        self.helper("disconnect-hv", "acct", "d0")
        self.helper("delete-hv", "acct", "d0")
        self.assertNotIn("acct/d0", self.sh("metastat", "-s", "acct"))
        self.helper("delete-dg", "acct")
        self.assertEqual(self.sh("metaset"), "")


class HostStackMpxio(HostStack):
    """MPxIO on: one disk per LUN for both ports."""
    PREFIX = "e2e-host-stack-mpxio-"
    PROFILE = profile(True)


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM))
