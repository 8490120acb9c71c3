#!/usr/bin/python3
"""End to end: removal of host entities inside a simulated host, against storage-sim.

The host has two FC initiator ports (multipathing off) in an igroup of the classic system fs1,
where the LUNs of every case are made and mapped. file_systems_helper builds each case's stack
(a UFS on a host volume, a disk group of two host volumes, a UFS on a raw LUN);
filespec_removal_helper then runs the removal flow of storage delete (10), snapshot disconnect
(6), storage disconnect (13) or host disconnect (26) on it, with and without -full, and the
case checks both sides: the removal lines, the refusals before anything changes, the LUNs
destroyed or unmapped (or kept, for host disconnect), the mount-table entries, the device
nodes, and what happens when storage-sim or a host stand-in fails a step.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILESPEC_REMOVAL_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import json
import os
import subprocess
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("FILESPEC_REMOVAL_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

PORTS = ["21:00:0a:5e:02:00:00:11", "21:00:0a:5e:02:00:00:12"]
STORAGE_DELETE, SNAP_DISCONNECT, STORAGE_DISCONNECT, HOST_DISCONNECT = 10, 6, 13, 26
# Every case's LUNs, made and mapped to the host once.
LUNS = ["/vol/vol1/" + n for n in
        ("a0", "b0", "b1", "r0", "r1", "s0", "f0", "f1", "f2", "u0", "u1", "h0", "h1",
         "h2", "c0", "c1", "k0")]

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol0" size="1g">
          <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
        </volume>
        <volume name="vol1" size="2g"/>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="%s"/>
          <initiator name="%s"/>
        </igroup>
      </system>
    </storage-sim>
    """) % tuple(PORTS)

# Calls storage-sim: "api.py storage CALL k=v..." (the storage API) or "api.py sim CALL k=v..."
# (the simulator's own calls: fault rules).
API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    where, call, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    headers = {"Content-Type": "text/xml"}
    if where == "storage":
        headers["Authorization"] = "Basic " + base64.b64encode(b"root:fs1 secret").decode()
    url = "http://127.0.0.2/qapi/storage" if where == "storage" else "http://127.0.0.2/sim"
    req = urllib.request.Request(url, data=body, headers=headers)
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


unescape = sanhost.unescape


class Step:
    """What the helper printed for one engine step: status, output, reports."""

    def __init__(self, name):
        self.name, self.status, self.out, self.reports = name, None, "", []
        self.ok = None  # "OK-FLAG reason REASON" of unmapcheck

    def numbers(self):
        return [r[2] for r in self.reports]

    def text(self, number):
        return next((r[3] for r in self.reports if r[2] == number), "")


class FileSpecRemoval(sanhost.SanHostCase):
    PREFIX = "e2e-filespec-removal-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)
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

    @classmethod
    def api(cls, api_call, where="storage", **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py", where,
                       api_call, *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, res.stdout))
        return results

    def tearDown(self):
        self.api("sim-fault-clear", where="sim")

    # ----- the two helpers -----

    def build(self, *args):
        res = self.enter(TOOLS + "/file_systems_helper", "fs1", *args, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def removal(self, cmd_type, *args):
        """Runs filespec_removal_helper; answers its steps by name."""
        res = self.enter(TOOLS + "/filespec_removal_helper", "fs1@%d" % cmd_type, *args,
                         timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        steps, current, pending_out = {}, None, ""
        for line in res.stdout.splitlines():
            word, _, rest = line.partition(" ")
            if word == "out":
                pending_out += unescape(rest)
            elif word == "report" and current is not None:
                code, sev, num, text = (rest.split(" ", 3) + [""])[:4]
                current.reports.append((int(code), int(sev), int(num), unescape(text)))
            elif word == "ok" and current is not None:
                current.ok = rest
            elif word in ("init", "remove", "mapping", "unmapcheck"):
                current = Step(word)
                current.status = int(rest)
                current.out, pending_out = pending_out, ""
                steps[word] = current
        return steps

    def remove(self, cmd_type, elements, full=False, options=(), init_ok=True):
        args = []
        for kind, names in elements:
            args += ["el", kind, names]
        if full:
            args += ["opt", "full", "1"]
        for name, value in options:
            args += ["opt", name, value]
        steps = self.removal(cmd_type, *args, "init", "remove")
        if init_ok:
            self.assertEqual(steps["init"].status, 0, steps["init"].reports)
        return steps["remove"]

    # ----- the two sides -----

    def lun_exists(self, path):
        luns = self.api("lun-list-info", path=path).find("luns")
        return luns is not None and luns.find("lun-info") is not None

    def igroups_of(self, path):
        maps = self.api("lun-map-list-info", path=path).find("initiator-groups")
        if maps is None:
            return []
        return sorted(i.findtext("initiator-group-name")
                      for i in maps.findall("initiator-group-info"))

    def must_enter(self, *args, **kw):
        res = self.enter(*args, **kw)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    def mounted(self, mount_point):
        return any(len(fields) > 1 and fields[1] == mount_point
                   for fields in (line.split() for line in
                                  self.must_enter("cat", "/etc/mnttab").splitlines()))

    def vfstab_entries(self):
        with open(os.path.join(self.sim, "root", "etc", "vfstab")) as f:
            return [line.split() for line in f if line.strip() and not line.startswith("#")]

    def in_vfstab(self, mount_point):
        return any(len(e) > 2 and e[2] == mount_point for e in self.vfstab_entries())

    def device_nodes(self):
        return set(os.listdir(os.path.join(self.sim, "root", "dev", "rdsk")))

    def cmdlog(self):
        with open(os.path.join(self.sim, "state", "cmdlog")) as f:
            return [json.loads(line) for line in f]

    def fault(self, call, **rule):
        self.api("sim-fault-add", where="sim", call=call, action="fail",
                 **{k: str(v) for k, v in rule.items()})

    # ----- the cases -----

    def test_a_file_system_on_a_host_volume(self):
        lun = "/vol/vol1/a0"
        self.build("create-dg", "adg", lun, "create-hv", "adg", "d1", "hvfs", "adg/d1", "/mnt/a")
        self.assertTrue(self.mounted("/mnt/a"))
        nodes = self.device_nodes()

        # The host volume named alone carries a file system: refused, nothing changed.
        step = self.remove(STORAGE_DELETE, [("hvol", "adg/d1")])
        self.assertEqual(step.status, 12, step.reports)
        self.assertIn(1474, step.numbers())
        self.assertIn("Kelvane cannot delete adg/d1, because file system /mnt/a is mounted on "
                      "it.\nUse -full flag to delete adg/d1. File system /mnt/a will be deleted "
                      "as well.\n", step.text(1474))
        self.assertEqual(step.out, "\n")
        self.assertTrue(self.mounted("/mnt/a"))
        self.assertTrue(self.lun_exists(lun))

        # Naming the file system takes the whole stack, top down, then the LUN.
        step = self.remove(STORAGE_DELETE, [("fs", "/mnt/a")], options=[("verbose", "1")])
        self.assertEqual(step.status, 0, step.reports)
        out = step.out
        self.assertTrue(out.startswith(" pre-delete check:\n file system /mnt/a\n"
                                       "\t - fs /mnt/a ... ok\n\t - hostvol adg/d1 ... ok\n"
                                       "\t - dg adg ... ok\n"), out)
        removal = out[out.index(" delete file system /mnt/a\n"):]
        self.assertTrue(removal.startswith(" delete file system /mnt/a\n\t - fs /mnt/a ... "
                                           "deleted\n\t - hostvol adg/d1 ... deleted\n"
                                           "\t - dg adg ... deleted\n"), removal)
        self.assertIn("fs1:" + lun, removal)
        self.assertFalse(self.mounted("/mnt/a"))
        self.assertFalse(self.in_vfstab("/mnt/a"))
        self.assertFalse(self.lun_exists(lun))
        self.assertTrue(self.device_nodes() < nodes, "device nodes of the LUN removed")

    def test_b_disk_group_of_two_host_volumes(self):
        luns = ["/vol/vol1/b0", "/vol/vol1/b1"]
        mark = len(self.cmdlog())
        self.build("create-dg", "bdg", ",".join(luns))
        # One volume per disk (the volume manager's own volumes take every disk of the set).
        disks = [a for r in self.cmdlog()[mark:] if r["command"] == "metaset"
                 for a in r["argv"] if a.startswith("c") and "t" in a and "d" in a]
        self.assertEqual(len(disks), 2, self.cmdlog()[mark:])
        for hv, disk in zip(("d21", "d22"), disks):
            self.must_enter("metainit", "-s", "bdg", hv, "1", "1", disk + "s0")
        mark = len(self.cmdlog())

        # One of the two volumes, checked: the other one stays on the group.
        step = self.remove(STORAGE_DELETE, [("hvol", "bdg/d21")])
        self.assertEqual(step.status, 12, step.reports)
        self.assertIn("because 1 host volumes still remain on it", step.text(1494))
        # The group named with -full but -devicetype shared on a dedicated group.
        steps = self.removal(STORAGE_DELETE, "el", "dg", "bdg", "opt", "full", "1",
                             "opt", "devicetype", "shared", "init", "remove")
        self.assertEqual(steps["remove"].status, 1, steps["remove"].reports)
        self.assertIn("Attempting to delete a dedicated filespec '/dev/md/bdg' using shared "
                      "option.", steps["remove"].text(1987))
        # The LUNs named directly are refused while the group stands on them.
        steps = self.removal(STORAGE_DELETE, "opt", "verbose", "1",
                             "unmapcheck", ",".join(luns), "0")
        self.assertEqual(steps["unmapcheck"].status, 12, steps["unmapcheck"].reports)
        for lun in luns:
            self.assertIn("\t - cannot delete LUN fs1:%s part of disk group " % lun,
                          steps["unmapcheck"].out)
        self.assertFalse([r for r in self.cmdlog()[mark:]
                          if r["command"] == "metaset" and "-P" in r["argv"]],
                         "nothing removed by a refused command")
        for lun in luns:
            self.assertEqual(self.igroups_of(lun), ["host_fcp"])

        # Storage disconnect -full of the group: volumes stopped, group released, LUNs
        # unmapped from this host and kept.
        step = self.remove(STORAGE_DISCONNECT, [("dg", "bdg")], full=True)
        self.assertEqual(step.status, 0, step.reports)
        self.assertIn(" disconnecting disk group bdg\n", step.out)
        self.assertIn("\t - hostvol bdg/d21 ... disconnected\n\t - hostvol bdg/d22 ... "
                      "disconnected\n\t - dg bdg ... disconnected\n", step.out)
        for lun in luns:
            self.assertTrue(self.lun_exists(lun))
            self.assertEqual(self.igroups_of(lun), [])

    def two_volume_group(self, dg, luns, volumes):
        mark = len(self.cmdlog())
        self.build("create-dg", dg, ",".join(luns))
        # One volume per disk (the volume manager's own volumes take every disk of the set).
        disks = [a for r in self.cmdlog()[mark:] if r["command"] == "metaset"
                 for a in r["argv"] if a.startswith("c") and "t" in a and "d" in a]
        self.assertEqual(len(disks), 2, self.cmdlog()[mark:])
        for hv, disk in zip(volumes, disks):
            self.must_enter("metainit", "-s", dg, hv, "1", "1", disk + "s0")

    def test_bb_host_disconnect_of_both_volumes_keeps_the_luns(self):
        luns = ["/vol/vol1/c0", "/vol/vol1/c1"]
        self.two_volume_group("cdg", luns, ("d41", "d42"))
        step = self.remove(HOST_DISCONNECT, [("hvol", "cdg/d41,cdg/d42")])
        self.assertEqual(step.status, 0, step.reports)
        self.assertIn(" disconnect host volume cdg/d41\n\t - hostvol cdg/d41 ... disconnected\n"
                      "\t - dg cdg ... skip (has 1 host volumes)\n"
                      " disconnect host volume cdg/d42\n\t - hostvol cdg/d42 ... disconnected\n"
                      "\t - dg cdg ... disconnected\n\t - LUNs underlying:\n", step.out)
        for lun in luns:
            self.assertIn("\t\t - fs1:%s\n" % lun, step.out)
            self.assertTrue(self.lun_exists(lun))
            self.assertEqual(self.igroups_of(lun), ["host_fcp"])

    def test_c_raw_file_systems(self):
        self.build("prepare", "/vol/vol1/r0,/vol/vol1/r1", "rawfs", "/vol/vol1/r0", "/mnt/r0",
                   "rawfs", "/vol/vol1/r1", "/mnt/r1")
        # Host disconnect: the file system goes, the LUN is listed and stays mapped.
        step = self.remove(HOST_DISCONNECT, [("fs", "/mnt/r0")])
        self.assertEqual(step.status, 0, step.reports)
        self.assertIn(" disconnect file system /mnt/r0\n\t - fs /mnt/r0 ... disconnected\n"
                      "\t - LUNs underlying:\n", step.out)
        self.assertFalse(self.mounted("/mnt/r0"))
        self.assertEqual(self.igroups_of("/vol/vol1/r0"), ["host_fcp"])
        self.assertTrue(self.lun_exists("/vol/vol1/r0"))

        # Named directly, its LUN is refused: a file system lies on the raw device.
        steps = self.removal(STORAGE_DELETE, "unmapcheck", "/vol/vol1/r1", "0")
        self.assertEqual(steps["unmapcheck"].status, 12, steps["unmapcheck"].reports)
        self.assertEqual(steps["unmapcheck"].ok, "0 reason 0")
        self.assertIn("\t - cannot delete LUN, fs1:/vol/vol1/r1, has file system on the raw "
                      "device. \n\t   Use the -fs option to delete file systems built on raw "
                      "devices.\n", steps["unmapcheck"].out)

        # Storage delete -full of the other one: the LUN is destroyed.
        step = self.remove(STORAGE_DELETE, [("fs", "/mnt/r1")], full=True)
        self.assertEqual(step.status, 0, step.reports)
        self.assertIn(" deleting file system /mnt/r1\n\t - fs /mnt/r1 ... deleted\n", step.out)
        self.assertIn("\t - LUN fs1:/vol/vol1/r1 ... deleted\n", step.out)
        self.assertFalse(self.mounted("/mnt/r1"))
        self.assertFalse(self.in_vfstab("/mnt/r1"))
        self.assertFalse(self.lun_exists("/vol/vol1/r1"))

    def test_d_snapshot_disconnect_needs_clones(self):
        self.build("prepare", "/vol/vol1/s0", "rawfs", "/vol/vol1/s0", "/mnt/s0")
        step = self.remove(SNAP_DISCONNECT, [("fs", "/mnt/s0")])
        self.assertEqual(step.status, 1, step.reports)
        self.assertIn(2737, step.numbers())
        self.assertTrue(step.text(2737).endswith(
            " Please use 'storage disconnect' or 'storage delete'."), step.text(2737))
        self.assertTrue(self.mounted("/mnt/s0"))
        self.assertTrue(self.lun_exists("/vol/vol1/s0"))

    def test_dd_snapshot_disconnect_of_a_lun_clone(self):
        self.build("prepare", "/vol/vol1/k0", "rawfs", "/vol/vol1/k0", "/mnt/k0")
        device = next(e[0] for e in self.vfstab_entries() if len(e) > 2 and e[2] == "/mnt/k0")
        self.api("snapshot-create", volume="vol1", snapshot="ksnap")
        self.api("lun-create-from-snapshot", path="/vol/vol1/k0clone",
                 snapshot_lun_path="/vol/vol1/.snapshot/ksnap/k0")
        self.api("lun-map", path="/vol/vol1/k0clone", initiator_group="host_fcp")
        self.must_enter("devfsadm", "-Cv")
        maps = self.api("lun-map-list-info", path="/vol/vol1/k0clone").find("initiator-groups")
        lun_id = maps.find("initiator-group-info").findtext("lun-id")
        # The clone's node: the original's controller and target, the clone's LUN id.
        head, _, rest = device.rpartition("d")
        clone_device = head + "d" + lun_id + rest[rest.index("s"):]
        self.must_enter("mkdir", "-p", "/mnt/k0clone")
        self.must_enter("mount", "-F", "ufs", clone_device, "/mnt/k0clone")

        step = self.remove(SNAP_DISCONNECT, [("fs", "/mnt/k0clone")])
        self.assertEqual(step.status, 0, (step.reports, step.out))
        self.assertIn(" delete file system /mnt/k0clone\n\t - fs /mnt/k0clone ... deleted\n",
                      step.out)
        self.assertFalse(self.mounted("/mnt/k0clone"))
        self.assertFalse(self.lun_exists("/vol/vol1/k0clone"))
        self.assertTrue(self.mounted("/mnt/k0"), "the clone's parent is not touched")
        self.assertTrue(self.lun_exists("/vol/vol1/k0"))

    def test_e_a_failed_lun_destroy_fails_the_command(self):
        self.build("prepare", "/vol/vol1/f0", "rawfs", "/vol/vol1/f0", "/mnt/f0")
        self.fault("lun-destroy")
        step = self.remove(STORAGE_DELETE, [("fs", "/mnt/f0")], full=True)
        self.assertNotEqual(step.status, 0, step.out)
        self.assertIn("failed", step.out)
        self.assertFalse(self.mounted("/mnt/f0"), "no roll-back of the file system")
        self.assertTrue(self.lun_exists("/vol/vol1/f0"))

    def test_f_a_failed_unmap_stops_at_the_second_lun(self):
        luns = ["/vol/vol1/f1", "/vol/vol1/f2"]
        self.build("create-dg", "fdg", ",".join(luns), "create-hv", "fdg", "d31")
        self.fault("lun-unmap", nth=2)
        step = self.remove(STORAGE_DISCONNECT, [("dg", "fdg")], full=True)
        self.assertNotEqual(step.status, 0, step.out)
        self.assertEqual([self.igroups_of(lun) for lun in luns], [[], ["host_fcp"]])

    def test_g_a_busy_mount_fails_its_file_spec_only(self):
        self.build("prepare", "/vol/vol1/u0,/vol/vol1/u1", "rawfs", "/vol/vol1/u0", "/mnt/u0",
                   "rawfs", "/vol/vol1/u1", "/mnt/u1")
        holder = subprocess.Popen([self.SIMHOST, "enter", self.sim, "--", "sh", "-c",
                                   "cd /mnt/u0 && exec sleep 300"])
        try:
            step = self.remove(STORAGE_DELETE, [("fs", "/mnt/u0,/mnt/u1")], full=True)
        finally:
            holder.terminate()
            holder.wait(timeout=30)
        self.assertNotEqual(step.status, 0, step.out)
        self.assertIn("\t - fs /mnt/u0 ... failed\n", step.out)
        self.assertIn("\t - fs /mnt/u1 ... deleted\n", step.out)
        self.assertTrue(self.lun_exists("/vol/vol1/u0"))
        self.assertFalse(self.lun_exists("/vol/vol1/u1"))
        self.assertFalse(self.mounted("/mnt/u1"))

    def test_h_a_refused_access_right_stops_the_walk(self):
        luns = ["/vol/vol1/h0", "/vol/vol1/h1", "/vol/vol1/h2"]
        mounts = ["/mnt/h0", "/mnt/h1", "/mnt/h2"]
        args = ["prepare", ",".join(luns)]
        for lun, mnt in zip(luns, mounts):
            args += ["rawfs", lun, mnt]
        self.build(*args)
        # The storage system's access file cannot be read: every named entity's LUNs are checked
        # before anything is removed, so the refusal leaves all three as they were.
        self.fault("file-read-file", pattern="*kvgeneric.prbac", nth=1, times=0)
        step = self.remove(STORAGE_DELETE, [("fs", ",".join(mounts))], full=True)
        self.assertNotEqual(step.status, 0, step.out)
        self.assertIn(1509, step.numbers())
        for lun, mnt in zip(luns, mounts):
            self.assertTrue(self.lun_exists(lun), lun)
            self.assertTrue(self.mounted(mnt), mnt)
        self.assertNotIn("deleted", step.out)


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and FS_HELPER and STORAGE_SIM))
