#!/usr/bin/python3
"""End to end: host volumes named as users name them, inside a simulated host, against
storage-sim.

The host has two FC initiator ports (multipathing off) in an igroup of the classic system fs1,
where two LUNs are mapped. host_volume_helper starts as the daemon does (interpreter,
assistants, storage stack) and works under one operation per run: it makes the disk set
"acct" over both LUNs with the volume d10, then looks at the volume by its name "acct/d10"
(what lies under it, who owns its device path, the file system on it) and stops and starts
it. A UFS made and mounted on the volume by hand keeps it from stopping; unmounted, it stops,
and a restore writes the paired recovery-log records of each step.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, HOST_VOLUME_HELPER.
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
HELPER = os.environ.get("HOST_VOLUME_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

PORTS = ["21:00:0a:5e:02:00:00:01", "21:00:0a:5e:02:00:00:02"]
LUNS = ["/vol/vol1/lun0", "/vol/vol1/lun1"]
VOLUME = "/dev/md/acct/dsk/d10"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="1g"/>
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


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in PORTS]
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class HostVolumes(sanhost.SanHostCase):
    PREFIX = "e2e-host-volume-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        for lun in LUNS:
            cls.api("lun-create-by-size", path=lun, size=str(64 << 20))
            cls.api("lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/host_volume_helper", "fs1",
                 "create-dg", "acct", ",".join(LUNS), "create-hv", "acct", "d10")

    @classmethod
    def api(cls, call, **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py", call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (call, res.stdout))
        return results

    def helper(self, *args, system="fs1", code=0):
        res = self.enter(TOOLS + "/host_volume_helper", system, *args, timeout=300)
        self.assertEqual(res.returncode, code, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def must_enter(self, *args, **kw):
        res = self.enter(*args, **kw)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    def recovery_log(self):
        path = os.path.join(self.sim, "root", "var", "log", "kelvane.recovery")
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_a_volume_by_its_user_name(self):
        # A later operation links the group from its LUNs before it translates down.
        out = self.helper("hv", "acct/d10", "link", "acct", ",".join(LUNS), "luns", "acct/d10",
                          "volmgr", VOLUME,
                          "volmgr", "/dev/dsk/c0t0d0s0", "fs", "acct/d10")
        self.assertEqual(out[0], "hv %s exists yes state AVAIL short acct/d10" % VOLUME)
        self.assertEqual(sorted(line for line in out if line.startswith("lun ")),
                         ["lun fs1:" + lun for lun in LUNS])
        self.assertIn("volmgr 0 acct d10 solarissvm", out)
        self.assertIn("volmgr 6 - - -", out)
        self.assertEqual(out[-1], "fs -")

    def test_b_names_that_are_not_group_slash_volume(self):
        out = self.helper("badhv", "acct", "badhv", "/d10", "badhv", "acct/d10/x",
                          "hv", "acct/d99")
        for name in ("acct", "/d10", "acct/d10/x"):
            self.assertIn("error 211010 1246 Invalid hostvolume name: %s, the valid format is "
                          "vgname/hostvolname, i.e. mygroup/vol2" % name, out)
        self.assertEqual(out.count("status 211010"), 3)
        self.assertTrue(out[-1].startswith("hv /dev/md/acct/dsk/d99 exists no "), out[-1])

    def test_c_mounted_volume_keeps_running_until_unmounted(self):
        self.must_enter("newfs", "/dev/md/acct/rdsk/d10", input="y\n")
        self.must_enter("mkdir", "-p", "/mnt/acct")
        self.must_enter("mount", "-F", "ufs", VOLUME, "/mnt/acct")
        mounted = True
        try:
            self.assertEqual(self.helper("fs", "acct/d10"), ["fs /mnt/acct"])
            before = self.recovery_log()
            out = self.helper("disconnect", "acct/d10", system="fs1@7", code=1)
            self.assertIn("error 12 1545 Error deactivating host volume acct/d10: File system, "
                          "/mnt/acct, must be deactivated before deactivating host volume ", out)
            self.assertNotIn("stop host volume", self.recovery_log()[len(before):],
                             "nothing was begun")
            self.assertIn("acct/d10: Concat/Stripe", self.must_enter("metastat", "-s", "acct"))
            self.must_enter("umount", "/mnt/acct")
            mounted = False

            out = self.helper("fs", "acct/d10", "disconnect", "acct/d10", "disconnect",
                              "acct/d10", "activate", "acct/d10", system="fs1@7")
            self.assertEqual(out[:3], ["fs -", "state UNAVAIL", "state UNAVAIL"])
            # Records: "ID: BEGIN|END   TIME-STAMP TEXT", in pairs.
            log = self.recovery_log()[len(before):].splitlines()
            records = [("BEGIN" if " BEGIN " in line else "END", line) for line in log]
            expected = [("BEGIN", "stop host volume:  " + VOLUME),
                        ("END", "stop host volume:  %s successful" % VOLUME),
                        ("BEGIN", "stop host volume:  " + VOLUME),
                        ("END", "stop host volume:  %s skip, already stopped" % VOLUME),
                        ("BEGIN", "start host volume:  " + VOLUME),
                        ("END", "start host volume:  %s successful" % VOLUME)]
            self.assertEqual(len(records), len(expected), log)
            for (kind, line), (want_kind, text) in zip(records, expected):
                self.assertEqual(kind, want_kind, line)
                self.assertTrue(line.endswith(text), line)

            # Not a restore: no records.
            before = self.recovery_log()
            self.helper("disconnect", "acct/d10", "activate", "acct/d10")
            self.assertEqual(self.recovery_log(), before)
        finally:
            if mounted:
                self.enter("umount", "/mnt/acct")


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM))
