#!/usr/bin/python3
"""End to end: the file-spec engine inside simulated hosts, against storage-sim.

filespec_engine_helper starts as the daemon does, fills a command record from its steps, runs
the engine's set-up (init) and members under one operation and prints each member's status,
reports and output; the snapshot and storage commands call the same members. The file specs it
works on are made beforehand through the host objects (file_systems_helper) and the stand-ins.

- FcHost: two FC initiator ports (multipathing off) in an igroup of the classic system fs1 and
  a cluster-mode holmrack cm1 (NFS from a junction path); UFS on a raw LUN and on the two host
  volumes of a disk set, NFS mounts, the boot disk. Set-up of snapshot create, storage delete
  and show with the stack chosen or refused; translation (a LUN unmapped behind the host's
  back, the boot disk); long snapshot names; the checks; access rights from a ".prbac" file;
  igroups (from the igroup file, among generated ones, created, named) and one LUN mapped and
  discovered, on the classic system and on the holmrack; fault rules on mapping and discovery;
  a failed-over system.
- IscsiMpxioHost: an iSCSI initiator beside an FC port, MPxIO on: translation to multipath
  devices; a LUN mapped and discovered through iSCSI (no ALUA) and through FCP (ALUA by the
  setting).
- NoTransportHost: no initiator at all: NFS-only mode.
- HostPrepHost: an FC adapter whose disk driver needs sd.conf entries, on a release that reads
  sd.conf again only at boot: host preparation editing sd.conf, refused, asking for the reboot.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILESPEC_ENGINE_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import hashlib
import json
import os
import re
import subprocess
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("FILESPEC_ENGINE_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS
CONF = "/opt/TSLYkelvane/kelvane.conf"
IGROUP_FILE = "/opt/TSLYkelvane/.igroup"

# Command types.
SNAP_SHOW, SNAP_CREATE, SNAP_RESTORE = 1, 2, 7
STORAGE_SHOW, STORAGE_CREATE, STORAGE_DELETE = 8, 9, 10

ENGINE_STEPS = {"init", "translate", "longname", "hostvols", "duplicates", "rbac-systems",
                "rbac-files", "snapluns", "category", "lunigroups", "apply", "map", "maplist",
                "discover", "warnfailover", "avoidprep", "failoverreport", "hostprep"}

API = sanhost.STORAGE_API

unescape = sanhost.unescape


class Step:
    """What the helper printed for one engine step."""

    def __init__(self, name, status):
        self.name, self.status = name, status
        self.lines, self.reports, self.warnings = [], [], []
        self.out, self.prompts = "", []

    def values(self, tag):
        return [line[len(tag) + 1:] for line in self.lines if line.startswith(tag + " ")]

    def msgnos(self):
        return [r[2] for r in self.reports]

    def report(self, msgno):
        found = [r for r in self.reports if r[2] == msgno]
        if not found:
            raise AssertionError("no report %d among %r" % (msgno, self.reports))
        return found[0]

    def __repr__(self):
        return "Step(%s %d %r %r %r out=%r)" % (self.name, self.status, self.lines,
                                                 self.reports, self.warnings, self.out)


def parse(stdout):
    steps, pending_out, pending_prompts = [], "", []
    for line in stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "out":
            pending_out += unescape(rest)
        elif word == "prompt":
            pending_prompts.append(rest)
        elif word in ENGINE_STEPS and re.fullmatch(r"-?\d+", rest):
            step = Step(word, int(rest))
            step.out, step.prompts = pending_out, pending_prompts
            pending_out, pending_prompts = "", []
            steps.append(step)
        elif word == "report" and steps:
            code, severity, msgno, text = (rest.split(" ", 3) + [""])[:4]
            steps[-1].reports.append((int(code), int(severity), int(msgno), unescape(text)))
        elif word == "warning" and steps:
            code, msgno, text = (rest.split(" ", 2) + [""])[:3]
            steps[-1].warnings.append((int(code), int(msgno), unescape(text)))
        elif steps:
            steps[-1].lines.append(line)
    return steps


def base_profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        return json.load(f)


class EngineCase(sanhost.SanHostCase):
    """The host, its storage systems (SYSTEMS) and the calls the scenarios share."""

    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        cls.host = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "hostname").stdout.strip()
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    def tearDown(self):
        self.configure()
        path = os.path.join(self.sim, "root", IGROUP_FILE.lstrip("/"))
        if os.path.exists(path):
            os.remove(path)
        for name in self.SYSTEMS:
            self.api(name, "sim-fault-clear")
        with open(os.path.join(self.sim, "state", "faults"), "w"):
            pass

    @classmethod
    def api(cls, system, api_call, **children):
        address, user, password = cls.SYSTEMS[system]
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py",
                       address, user, password, api_call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, res.stdout))
        return results

    def reboot(self):
        """A simulated reboot of the host, with storage-sim started in it again."""
        self.must(self.SIMHOST, "reboot", self.sim)
        self.storage.wait(timeout=60)
        self.storage.stdout.close()
        self.storage = subprocess.Popen(
            [self.SIMHOST, "enter", self.sim, "--", TOOLS + "/storage-sim", "--state",
             "/.simhost/san", "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        type(self).storage = self.storage
        seen = ""
        while "storage-sim: ready" not in seen:
            line = kvhost.readline_within(self.storage.stdout, "storage-sim to come up", 60)
            if not line:
                raise RuntimeError("storage-sim did not come up: " + seen)
            seen += line

    def state(self, system):
        return self.api(system, "sim-state-dump").find("state")

    def configure(self, *lines):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + "".join(line + "\n" for line in lines))

    def host_faults(self, *rules):
        with open(os.path.join(self.sim, "state", "faults"), "w") as f:
            for rule in rules:
                f.write(json.dumps(rule) + "\n")

    def engine(self, system, *args, cmdtype=STORAGE_SHOW):
        res = self.enter(TOOLS + "/filespec_engine_helper", "%s@%d" % (system, cmdtype), *args,
                         timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return parse(res.stdout)

    def one(self, system, *args, cmdtype=STORAGE_SHOW):
        """The last engine step of the run."""
        steps = self.engine(system, *args, cmdtype=cmdtype)
        self.assertTrue(steps, "no engine step ran")
        return steps[-1]

    @classmethod
    def fs_helper(cls, system, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         system, *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))
        return res.stdout.splitlines()

    def cmdlog(self):
        with open(os.path.join(self.sim, "state", "cmdlog")) as f:
            return [json.loads(line) for line in f]

    def commands_since(self, mark, *names):
        return [(r["command"], r["argv"][1:], r["status"]) for r in self.cmdlog()[mark:]
                if r["command"] in names]

    def lun_nodes(self):
        res = self.enter("/bin/sh", "-c", "ls -1 /dev/dsk/ 2>/dev/null")
        return sorted(n for n in res.stdout.split() if not n.startswith("c0t0d0"))

    def maps(self, system):
        """{(LUN path, igroup)} of the system."""
        return {(m.findtext("path"), m.findtext("igroup")) for m in self.state(system).find("maps")}

    def igroups(self, system):
        """{igroup name: (type, alua, [initiators])} of the system."""
        state = self.state(system)
        out = {}
        for g in state.find("igroups"):
            name = g.findtext("name")
            out[name] = (g.findtext("type"), g.findtext("alua"), [])
        for i in state.find("initiators"):
            if i.findtext("igroup") in out:
                out[i.findtext("igroup")][2].append(i.findtext("name"))
        return out


FC_PORTS = ["21:00:0a:5e:06:00:00:01", "21:00:0a:5e:06:00:00:02"]
FOREIGN_PORT = "21:00:0a:5e:0f:00:00:99"
RAW_LUN, GONE_LUN, PLAIN_LUN = "/vol/vol1/lunr", "/vol/vol1/lungone", "/vol/vol1/lunplain"
SET_LUNS = ["/vol/vol1/lun0", "/vol/vol1/lun1"]

FC_SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol0" size="1g"/>
        <volume name="vol1" size="2g"/>
        <volume name="nfsv" size="1g">
          <file path="dir/notes">some text</file>
        </volume>
        <export pathname="/vol/nfsv">
          <read-write all-hosts="true"/>
          <root all-hosts="true"/>
        </export>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
        <igroup name="other_fcp" type="fcp" os-type="solaris">
          <initiator name="{foreign}"/>
        </igroup>
        <igroup name="mixed_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{foreign}"/>
        </igroup>
        <igroup name="empty_fcp" type="fcp" os-type="solaris"/>
      </system>
      <system name="fs2" address="127.0.0.3" user="root" password="fs2 secret">
        <volume name="vol1" size="1g"/>
        <igroup name="solhost1_fcp_KvIg" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
        <igroup name="solhost1_fcp-1_KvIg" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
      </system>
      <system name="fs3" address="127.0.0.4" user="root" password="fs3 secret">
        <volume name="vol1" size="1g"/>
        <igroup name="solhost1_fcp_KvIg" type="fcp" os-type="solaris">
          <initiator name="{foreign}"/>
        </igroup>
      </system>
      <system name="fs4" address="127.0.0.5" user="root" password="fs4 secret">
        <volume name="vol1" size="1g"/>
        <failover partner="fs4b"/>
      </system>
      <system name="cm1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="cm1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="cmv" size="1g" junction-path="/cmdata" export-policy="open">
          <file path="dir/notes">cluster text</file>
        </volume>
        <export-policy name="open">
          <rule client-match="0.0.0.0/0" ro-rule="sys" rw-rule="sys" super-user="sys"/>
        </export-policy>
      </system>
    </storage-sim>
    """).format(p0=FC_PORTS[0], p1=FC_PORTS[1], foreign=FOREIGN_PORT)


def fc_profile():
    p = base_profile()
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in FC_PORTS]
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class FcHost(EngineCase):
    PREFIX = "e2e-filespec-fc-"
    SIM_CONFIG = FC_SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret"),
               "fs2": ("127.0.0.3", "root", "fs2 secret"),
               "fs3": ("127.0.0.4", "root", "fs3 secret"),
               "fs4": ("127.0.0.5", "root", "fs4 secret"),
               "cm1": ("127.0.0.21", "vsadmin", "cm1 secret")}
    PROFILE = fc_profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        for lun in [RAW_LUN, GONE_LUN, PLAIN_LUN] + SET_LUNS:
            cls.api("fs1", "lun-create-by-size", path=lun, size=str(64 << 20))
            cls.api("fs1", "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.fs_helper("fs1", "prepare", ",".join([RAW_LUN, GONE_LUN]),
                      "rawfs", RAW_LUN, "/mnt/raw", "rawfs", GONE_LUN, "/mnt/gone")
        # A disk set with two host volumes, each carrying a UFS.
        cls.fs_helper("fs1", "create-dg", "acct", ",".join(SET_LUNS))
        drives = cls.set_drives()
        for unit, drive in zip(("d10", "d20"), drives):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metainit", "-s", "acct", unit, "1",
                     "1", drive + "s0")
        cls.fs_helper("fs1", "hvfs", "acct/d10", "/mnt/hv1", "hvfs", "acct/d20", "/mnt/hv2")
        # A UFS on the boot disk (its whole-disk slice): a local disk, not a LUN.
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "sh", "-c",
                 "echo y | newfs /dev/rdsk/c0t0d0s2 && mkdir -p /mnt/local && "
                 "mount -F ufs /dev/dsk/c0t0d0s2 /mnt/local")
        for where, what in (("/mnt/nfs", "fs1:/vol/nfsv"), ("/mnt/cm", "cm1:/cmdata")):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", where)
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs", what, where)

    @classmethod
    def set_drives(cls):
        """The set's drives, as metaset lists them."""
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metaset", "-s", "acct")
        return re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)

    # ----- set-up ------------------------------------------------------------------------

    def test_a_set_up_fills_the_lists_and_chooses_the_stack(self):
        cases = [
            # (what, command type, record steps, status, reports, lines expected)
            ("snapshot create of a raw-LUN and a host-volume file system", SNAP_CREATE,
             ["el", "fs", "/mnt/raw,/mnt/hv1"], 0, [],
             ["spec /mnt/raw", "spec /mnt/hv1", "nfsonly 0", "devicetype 0",
              "stack solarissvm ufs solarisnull"]),
            ("storage delete of every kind, LUNs and igroups", STORAGE_DELETE,
             ["el", "fs", "/mnt/raw", "el", "hvol", "acct/d20", "el", "dg", "acct",
              "el", "lun", "fs1:" + PLAIN_LUN, "el", "igroup", "ig2,ig1,ig2"], 0, [],
             ["spec /mnt/raw", "vizizsp fs1:" + PLAIN_LUN, "igroupname ig1", "igroupname ig2"]),
            ("storage show, the file-system type as configured apart from case", STORAGE_SHOW,
             ["opt", "fstype", "UFS", "el", "fs", "/mnt/raw"], 0, [],
             ["spec /mnt/raw", "stack solarissvm ufs solarisnull"]),
            ("devicetype shared sets the shared-device flag", STORAGE_SHOW,
             ["opt", "devicetype", "shared"], 0, [], ["devicetype 1"]),
            ("devicetype Shared is not shared", STORAGE_SHOW,
             ["opt", "devicetype", "Shared", "el", "fs", "/mnt/raw"], 0, [], ["devicetype 0"]),
            ("an unknown file-system type", STORAGE_SHOW, ["opt", "fstype", "zfs"], 6, [2150], []),
            ("an unknown volume-manager type", STORAGE_DELETE,
             ["opt", "vmtype", "lvm", "el", "fs", "/mnt/raw"], 6, [2151], []),
        ]
        for what, cmdtype, record, status, reports, lines in cases:
            with self.subTest(what):
                step = self.one("fs1", *record, "init", cmdtype=cmdtype)
                self.assertEqual(step.status, status, step)
                self.assertEqual(step.msgnos(), reports, step)
                for line in lines:
                    self.assertIn(line, step.lines, step)
        # Texts as they stand.
        step = self.one("fs1", "opt", "fstype", "zfs", "init")
        self.assertEqual(step.report(2150)[3], "Could not identify the file system type: zfs")
        step = self.one("fs1", "opt", "vmtype", "lvm", "init")
        self.assertEqual(step.report(2151)[3], "Could not identify the volume manager type: lvm")
        # A host volume that does not exist is listed as such, with its type name.
        step = self.one("fs1", "el", "hvol", "acct/d99", "init", cmdtype=STORAGE_DELETE)
        self.assertEqual(step.status, 0, step)
        self.assertIn("notexisting acct/d99 Host Volume", step.lines)

    def test_a_bad_names_are_refused_and_change_nothing(self):
        cases = [
            # (what, command type, record, status, report)
            ("a volume-relative LUN name, no system", STORAGE_DELETE,
             ["el", "lun", "/vol/vol1/lun0"], 10, 1424),
            ("a short LUN name, nothing current", STORAGE_DELETE, ["el", "lun", "lun0"], 206010,
             1371),
            ("a directory-relative LUN name, nothing current", STORAGE_DELETE,
             ["el", "lun", "dir/lun0"], 206010, 1920),
            ("a volume as LUN name", STORAGE_DELETE, ["el", "lun", "fs1:/vol/vol1"], 206010,
             1852),
            ("a wildcard outside debug mode", STORAGE_DELETE, ["el", "dg", "ac*"], 10, 1555),
            ("a wildcard in a file-system name", STORAGE_DELETE, ["el", "fs", "/mnt/*"], 10,
             1555),
        ]
        before = self.state("fs1")
        for what, cmdtype, record, status, report in cases:
            with self.subTest(what):
                step = self.one("fs1", *record, "init", cmdtype=cmdtype)
                self.assertEqual(step.status, status, step)
                self.assertIn(report, step.msgnos(), step)
        self.assertEqual(ET.tostring(self.state("fs1").find("luns")),
                         ET.tostring(before.find("luns")))
        self.assertEqual(ET.tostring(self.state("fs1").find("maps")),
                         ET.tostring(before.find("maps")))

    def test_a_set_up_without_a_usable_stack(self):
        # A configured file-system type that no stack has: nothing can be selected.
        self.configure('fstype="vxfs"')
        step = self.one("fs1", "el", "fs", "/mnt/raw", "init", cmdtype=STORAGE_DELETE)
        self.assertEqual((step.status, step.msgnos()), (6, [2152]), step)
        self.assertEqual(step.report(2152)[3],
                         "Please verify that the appropriate transport protocol, volume manager, "
                         "file system and multipathing type are installed and configured in the "
                         "system. If NFS is being used, this warning message can be ignored. \n")
        # Any command goes on in NFS-only mode while the snapshot-list request flag is set.
        step = self.one("fs1", "flag", "snaplist", "1", "el", "fs", "/mnt/nfs", "init",
                        cmdtype=STORAGE_DELETE)
        self.assertEqual((step.status, step.reports), (0, []), step)
        self.assertIn("nfsonly 1", step.lines)
        # A snapshot create of an NFS file system goes on in NFS-only mode, quietly.
        step = self.one("fs1", "el", "fs", "/mnt/nfs", "init", cmdtype=SNAP_CREATE)
        self.assertEqual((step.status, step.reports), (0, []), step)
        self.assertIn("nfsonly 1", step.lines)
        self.assertIn("deferred 6", step.lines)
        # ... but not one of a file system on a LUN.
        step = self.one("fs1", "el", "fs", "/mnt/raw", "init", cmdtype=SNAP_CREATE)
        self.assertEqual((step.status, step.reports), (6, []), step)


    # ----- translation ---------------------------------------------------------------------

    def test_b_translation_down_to_storage_objects(self):
        steps = self.engine("fs1", "el", "fs", "/mnt/nfs,/mnt/raw,/mnt/hv1", "init", "translate",
                            cmdtype=SNAP_CREATE)
        tr = steps[-1]
        self.assertEqual((tr.status, tr.reports), (0, []), tr)
        # The NFS directory first, then one LUN per multipath device; volumes once each.
        self.assertEqual(tr.values("ffile"), ["fs1:/vol/nfsv", "fs1:" + RAW_LUN] +
                         ["fs1:" + lun for lun in SET_LUNS])
        self.assertEqual(sorted(tr.values("md")), sorted(["fs1:" + RAW_LUN] +
                                                         ["fs1:" + lun for lun in SET_LUNS]))
        self.assertEqual(tr.values("fvol"), ["fs1:/vol/nfsv", "fs1:/vol/vol1"])
        self.assertEqual(tr.values("access"), ["fs1"])
        # Only a host file outside NFS: no storage volume at all, 11 with report 2008.
        self.must(self.SIMHOST, "enter", self.sim, "--", "sh", "-c", "echo x > /var/tmp/local")
        tr = self.engine("fs1", "el", "file", "/var/tmp/local", "init", "translate",
                         cmdtype=SNAP_CREATE)[-1]
        self.assertEqual((tr.status, tr.msgnos(), tr.values("ffile")), (11, [2008], []), tr)
        # Only NFS: no multipath device is looked for.
        tr = self.engine("cm1", "el", "fs", "/mnt/cm", "init", "translate", cmdtype=SNAP_CREATE)[-1]
        self.assertEqual((tr.status, tr.values("md"), tr.values("fvol")),
                         (0, [], ["cm1:/vol/cmv"]), tr)

    def test_b_translation_of_a_lun_unmapped_behind_the_hosts_back(self):
        paths = self.lun_nodes()
        self.api("fs1", "lun-unmap", path=GONE_LUN, initiator_group="host_fcp")
        try:
            tr = self.engine("fs1", "el", "fs", "/mnt/gone", "init", "translate",
                             cmdtype=SNAP_CREATE)[-1]
        finally:
            self.api("fs1", "lun-map", path=GONE_LUN, initiator_group="host_fcp")
        self.assertNotEqual(tr.status, 0, tr)
        self.assertEqual(tr.values("ffile"), [], tr)
        code, severity, msgno, text = tr.report(1023)
        self.assertEqual((code, severity), (tr.status, 2), tr)
        self.assertTrue(text.startswith("Unable to discover all LUNs in file system /mnt/gone.\n"
                                        "Devices not responding: /dev/"), text)
        # Storage systems are reached over HTTPS (the default).
        self.assertIn("add the host to the trusted hosts (options trusted.hosts) and enable SSL "
                      "on the storage system or retry after changing kelvane.conf to use http "
                      "for storage system communication", text)
        named = text.split("Devices not responding: ")[1].split("\n")[0].split(", ")
        self.assertTrue(named and all(n.startswith("/dev/dsk/") and n[len("/dev/dsk/"):] in paths
                                      for n in named), (named, paths))

    def test_b_translation_of_a_file_system_on_the_boot_disk(self):
        tr = self.engine("fs1", "el", "fs", "/mnt/local", "init", "translate",
                         cmdtype=SNAP_CREATE)[-1]
        self.assertNotEqual(tr.status, 0, tr)
        self.assertEqual(tr.status % 1000, 34, tr)
        self.assertEqual(tr.report(1508)[1:],
                         (2, 1508, "Unable to discover all LUNs in file system /mnt/local.\n"
                                   "Device, /dev/dsk/c0t0d0s2, is not a TESSALY LUN\n"))
        # The root file system is not the product's to manage at all.
        step = self.one("fs1", "el", "fs", "/", "init", cmdtype=SNAP_CREATE)
        self.assertIn(1640, step.msgnos(), step)

    # ----- long snapshot names -------------------------------------------------------------

    def test_c_long_snapshot_names(self):
        cases = [
            # (what, system, record, status, long name)
            ("an NFS file system", "fs1", ["el", "fs", "/mnt/nfs"], 0, "fs1:/vol/nfsv:sn1"),
            ("a cluster-mode NFS file system (junction path)", "cm1", ["el", "fs", "/mnt/cm"], 0,
             "cm1:/vol/cmv:sn1"),
            ("a file system on a LUN", "fs1", ["el", "fs", "/mnt/raw"], 0, "fs1:/vol/vol1:sn1"),
            ("a LUN long name", "fs1", ["el", "lun", "fs1:" + PLAIN_LUN], 0,
             "fs1:/vol/vol1:sn1"),
            ("a disk group before a LUN", "fs1", ["el", "lun", "cm1:/vol/cmv/x", "el", "dg",
                                                  "acct"], 0, "fs1:/vol/vol1:sn1"),
            ("a host volume", "fs1", ["el", "hvol", "acct/d20"], 0, "fs1:/vol/vol1:sn1"),
            ("a host file on NFS", "fs1", ["el", "file", "/mnt/nfs/dir/notes"], 0,
             "fs1:/vol/nfsv:sn1"),
            ("a host volume without its group", "fs1", ["el", "hvol", "d20"], 857, "sn1"),
            ("a local host file", "fs1", ["el", "file", "/var/tmp/x"], 1, "sn1"),
            ("nothing", "fs1", [], 1, "sn1"),
        ]
        for what, system, record, status, name in cases:
            with self.subTest(what):
                step = self.one(system, *record, "longname", "sn1", cmdtype=SNAP_RESTORE)
                self.assertEqual((step.status, step.values("name")), (status, [name]), step)

    def test_c_restore_set_up_finds_or_reports_the_snapshot(self):
        # Long name from the first element, then the snapshot looked for.
        step = self.one("fs1", "el", "snap", "nosuch", "el", "fs", "/mnt/raw", "init",
                        cmdtype=SNAP_RESTORE)
        self.assertNotEqual(step.status, 0, step)
        self.assertIn(1089, step.msgnos(), step)
        self.assertNotIn(2113, step.msgnos(), step)
        # No element leads to a volume: 56 with 2113.
        step = self.one("fs1", "el", "snap", "sn1", "el", "file", "/var/tmp/x", "init",
                        cmdtype=SNAP_RESTORE)
        self.assertEqual((step.status, step.msgnos()), (56, [2113]), step)
        self.assertEqual(step.report(2113)[3],
                         "Unable to generate long snapshot name through filespec.")
        # A restore record without a snapshot name.
        step = self.one("fs1", "el", "fs", "/mnt/raw", "init", cmdtype=SNAP_RESTORE)
        self.assertNotEqual(step.status, 0, step)
        self.assertEqual(step.report(2113)[3], "No snapshot name was given for the snapshot "
                                               "restore.\n")
        # A snapshot that exists is found (its table of contents is not read yet).
        self.api("fs1", "snapshot-create", volume="vol1", snapshot="sn2")
        try:
            step = self.one("fs1", "el", "snap", "sn2", "el", "fs", "/mnt/raw", "init",
                            cmdtype=SNAP_RESTORE)
        finally:
            self.api("fs1", "snapshot-delete", volume="vol1", snapshot="sn2")
        self.assertNotIn(1089, step.msgnos(), step)
        self.assertNotIn(2113, step.msgnos(), step)

    # ----- checks --------------------------------------------------------------------------

    def test_d_part_of_a_disk_group_refused_or_asked(self):
        run = ["el", "hvol", "acct/d10", "init"]
        step = self.engine("fs1", *run, "hostvols", cmdtype=SNAP_CREATE)[-1]
        self.assertEqual((step.status, step.msgnos()), (206003, [1138]), step)
        text = step.report(1138)[3]
        self.assertIn("Your command line did not specify 1 additional host volumes which will "
                      "also be restored when the snapshot is restored: \n\tacct/d20 \n", text)
        self.assertIn("\tkelvane snap create -dg acct \n", text)
        self.assertIn("\tkelvane snap create -hostvol acct/d10 acct/d20 \n", text)
        self.assertIn("\tkelvane snap create -fs /mnt/hv1 /mnt/hv2 \n", text)
        cases = [
            # (what, extra record steps, status, prompts answered, reports)
            ("-force, answered yes", ["opt", "force", "1", "answer", "y"], 0, ["y"], []),
            ("-force, answered maybe then no", ["opt", "force", "1", "answer", "maybe,no"],
             206035, ["maybe", "no"], [1601]),
            ("-force and -noprompt", ["opt", "force", "1", "opt", "noprompt", "1"], 0, [], []),
        ]
        for what, extra, status, prompts, reports in cases:
            with self.subTest(what):
                step = self.engine("fs1", *extra, *run, "hostvols", cmdtype=SNAP_CREATE)[-1]
                self.assertEqual((step.status, step.prompts, step.msgnos()),
                                 (status, prompts, reports), step)
                if prompts:
                    self.assertIn("If you continue snapshot will be created for entire disk "
                                  "group(s).\nDo you want to continue? (y/n) ", step.out)
        # The whole group named: no question.
        for record in (["el", "hvol", "acct/d10,acct/d20"], ["el", "dg", "acct"],
                       ["el", "fs", "/mnt/hv1,/mnt/hv2"]):
            with self.subTest(record=record):
                step = self.engine("fs1", *record, "init", "hostvols", cmdtype=SNAP_CREATE)[-1]
                self.assertEqual((step.status, step.reports), (0, []), step)

    def test_d_duplicate_file_specs(self):
        steps = self.engine("fs1", "el", "fs", "/mnt/hv1", "el", "hvol", "acct/d10", "init",
                            "duplicates", cmdtype=SNAP_CREATE)
        dup = [s for s in steps if 1019 in s.msgnos()]
        self.assertTrue(dup, steps)
        self.assertEqual(dup[0].status, 206003, steps)
        self.assertRegex(dup[0].report(1019)[3],
                         r"^invalid command line -- duplicate filespecs: \S+ and \S+\n$")

    def test_d_access_rights_from_the_hosts_file(self):
        directory = os.path.join(self.san, "systems", "fs1", "volumes", "vol0", "files",
                                 "kvprbac")
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, "kv%s.prbac" % self.host)
        with open(path, "w") as f:
            f.write("snap create\n")
        try:
            granted = self.one("fs1", "rbac-systems", "1", "fs1", "create snapshot")
            refused = self.one("fs1", "rbac-systems", "4", "fs1", "delete storage")
            steps = self.engine("fs1", "el", "fs", "/mnt/raw", "init", "translate",
                                "rbac-files", "6", "delete storage")
        finally:
            os.remove(path)
        self.assertEqual((granted.status, granted.reports), (0, []), granted)
        self.assertEqual(refused.status, 206017, refused)
        self.assertEqual(refused.report(1509)[1:],
                         (3, 1509, "Insufficient access permission to delete storage on storage "
                                   "system: fs1 \n"))
        self.assertEqual(steps[-1].status, 206017, steps)
        self.assertIn(1509, steps[-1].msgnos())


    def test_d_luns_named_for_a_snapshot(self):
        cases = [
            # (what, LUN, force, status, ok, line printed)
            ("a LUN with nothing on it", PLAIN_LUN, "0", 0, "1", ""),
            ("a LUN with a file system on its device", RAW_LUN, "0", 12, "0",
             "\t - cannot create snapshot for LUN fs1:%s - has file system on device " % RAW_LUN),
            ("a LUN of a disk group", SET_LUNS[0], "0", 12, "0",
             "\t - cannot create snapshot of LUN fs1:%s - part of volume group acct\n"
             % SET_LUNS[0]),
            ("a LUN of a disk group, -force", SET_LUNS[0], "1", 12, "0",
             "\t - LUN fs1:%s - part of volume group acct\n" % SET_LUNS[0]),
        ]
        # No access file on the system: every right (as configured here).
        self.configure('all-access-if-rbac-unspecified="on"')
        for what, lun, force, status, ok, line in cases:
            with self.subTest(what):
                step = self.engine("fs1", "opt", "force", force, "init", "snapluns", lun,
                                   cmdtype=SNAP_CREATE)[-1]
                self.assertEqual((step.status, step.values("ok"), step.reports),
                                 (status, [ok], []), step)
                self.assertTrue(step.out.startswith(line) if line else step.out == "", step)

    # ----- igroups -------------------------------------------------------------------------

    def write_igroup_file(self, *lines):
        path = os.path.join(self.sim, "root", IGROUP_FILE.lstrip("/"))
        with open(path, "w") as f:
            f.write("".join("%s\t%s\n" % line for line in lines))

    def test_e_igroup_categories(self):
        for igroup, category in (("host_fcp", "local"), ("other_fcp", "foreign"),
                                 ("mixed_fcp", "mixed"), ("empty_fcp", "local")):
            with self.subTest(igroup):
                step = self.one("fs1", "init", "category", igroup)
                self.assertEqual((step.status, step.values("category")), (0, [category]), step)
        self.api("fs1", "lun-map", path=PLAIN_LUN, initiator_group="other_fcp")
        self.api("fs1", "lun-map", path=PLAIN_LUN, initiator_group="mixed_fcp")
        try:
            step = self.one("fs1", "init", "lunigroups", PLAIN_LUN)
            self.assertEqual((step.values("local"), step.values("mixed"), step.values("foreign")),
                             (["host_fcp"], ["mixed_fcp"], ["other_fcp"]), step)
            # The mixed igroup the igroup file names for the system counts as the host's.
            self.write_igroup_file(("fs1", "mixed_fcp"))
            step = self.one("fs1", "init", "lunigroups", PLAIN_LUN)
            self.assertEqual((sorted(step.values("local")), step.values("mixed")),
                             (["host_fcp", "mixed_fcp"], []), step)
        finally:
            self.api("fs1", "lun-unmap", path=PLAIN_LUN, initiator_group="other_fcp")
            self.api("fs1", "lun-unmap", path=PLAIN_LUN, initiator_group="mixed_fcp")

    def test_e_the_hosts_igroup_on_each_system(self):
        # From the igroup file, as it stands: no generated igroup looked at.
        self.write_igroup_file(("fs0", "nothing"), ("fs1", "other_fcp"))
        step = self.one("fs1", "init", "apply")
        self.assertEqual((step.status, step.values("igroup"), step.warnings),
                         (0, ["other_fcp 1"], []), step)
        # Two generated igroups with exactly the host's ports: the first, with warning 1634.
        step = self.one("fs2", "init", "apply")
        self.assertEqual(step.status, 0, step)
        name, found = step.values("igroup")[0].split()
        self.assertEqual(found, "1")
        [(code, msgno, text)] = step.warnings
        self.assertEqual((code, msgno), (8, 1634))
        listed = re.findall(r"^\t(\S+)$", text, re.M)
        self.assertEqual(sorted(listed), ["solhost1_fcp-1_KvIg", "solhost1_fcp_KvIg"], text)
        self.assertEqual(text, "Multiple matching kelvane-generated igroups found for this host:"
                         "\n\t%s\n\t%s\nArbitrarily selecting igroup %s.\n"
                         % (listed[0], listed[1], listed[0]))
        self.assertEqual(name, listed[0])
        # A generated igroup with other ports: a new name, warning 1622; nothing made yet.
        step = self.one("fs3", "init", "apply")
        self.assertEqual((step.status, step.values("igroup")), (0, ["solhost1_fcp-1_KvIg 0"]),
                         step)
        [(code, msgno, text)] = step.warnings
        self.assertEqual((code, msgno), (8, 1622))
        self.assertEqual(text, "The following igroups on the storage system were generated by "
                         "kelvane for this host,\nbut do not match the host's port list:\n"
                         "\tsolhost1_fcp_KvIg with ports:\n\t\t%s\nKelvane created a new igroup "
                         "instead: solhost1_fcp-1_KvIg." % FOREIGN_PORT)
        self.assertEqual(sorted(self.igroups("fs3")), ["solhost1_fcp_KvIg"])

    def test_e_named_igroups(self):
        lun = "/vol/vol1/namedlun"
        self.api("fs1", "lun-create-by-size", path=lun, size=str(32 << 20))
        # One without the host's ports: 71, and the igroups before it stay mapped.
        step = self.engine("fs1", "init", "maplist", lun, "mixed_fcp,other_fcp,host_fcp")[-1]
        self.assertEqual(step.status, 71, step)
        self.assertEqual({m for m in self.maps("fs1") if m[0] == lun}, {(lun, "mixed_fcp")})
        self.api("fs1", "lun-destroy", path=lun, force="true")

    def test_f_one_lun_mapped_and_discovered(self):
        lun = "/vol/vol1/newlun"
        self.api("fs4", "lun-create-by-size", path=lun, size=str(32 << 20))
        nodes = self.lun_nodes()
        mark = len(self.cmdlog())
        steps = self.engine("fs4", "init", "map", lun, "discover", lun, "1")
        mapped, discovered = steps[1:]
        self.assertEqual((mapped.status, mapped.values("igroup")), (0, ["solhost1_fcp_KvIg 0"]),
                         mapped)
        # Created with the host's ports; ALUA off (the multipath assistant does not need it).
        igroup = self.igroups("fs4")["solhost1_fcp_KvIg"]
        self.assertEqual(igroup[0], "fcp")
        self.assertEqual(sorted(p.replace(":", "").lower() for p in igroup[2]),
                         sorted(p.replace(":", "") for p in FC_PORTS))
        self.assertEqual(igroup[1], "0")
        self.assertEqual(self.maps("fs4"), {(lun, "solhost1_fcp_KvIg")})
        self.assertEqual((discovered.status, discovered.reports), (0, []), discovered)
        # Rescanned once and labelled; new nodes, one disk per FC port.
        log = self.commands_since(mark, "devfsadm", "format", "fdisk")
        self.assertEqual([c for c in log if c[0] == "devfsadm"],
                         [("devfsadm", ["-Cv"], 0)], log)
        self.assertTrue(any(c[0] == "format" for c in log), log)
        new = sorted(set(self.lun_nodes()) - set(nodes))
        self.assertEqual(len([n for n in new if n.endswith("s2")]), 2, new)


    def test_f_cluster_mode_lun_mapped_discovered_and_translated(self):
        lun = "/vol/cmv/cmlun"
        self.api("cm1", "lun-create-by-size", path=lun, size=str(32 << 20))
        steps = self.engine("cm1", "init", "map", lun, "discover", lun, "1")
        self.assertEqual([(s.status, s.reports) for s in steps[1:]], [(0, []), (0, [])], steps)
        self.assertEqual(self.maps("cm1"), {(lun, "solhost1_fcp_KvIg")})
        # A UFS on it translates to the holmrack's LUN and volume, and names its snapshots.
        self.fs_helper("cm1", "rawfs", lun, "/mnt/cmraw")
        tr = self.engine("cm1", "el", "fs", "/mnt/cmraw", "init", "translate",
                         cmdtype=SNAP_CREATE)[-1]
        self.assertEqual((tr.status, tr.values("ffile"), tr.values("fvol"), tr.values("access")),
                         (0, ["cm1:" + lun], ["cm1:/vol/cmv"], ["cm1"]), tr)
        step = self.one("cm1", "el", "fs", "/mnt/cmraw", "longname", "sn1", cmdtype=SNAP_RESTORE)
        self.assertEqual((step.status, step.values("name")), (0, ["cm1:/vol/cmv:sn1"]), step)

    def test_f_fault_rules_on_mapping_and_discovery(self):
        # lun-map failing after igroup-create: its status, the new igroup stays, no map, no
        # device node.
        lun = "/vol/vol1/faultlun"
        self.api("fs3", "lun-create-by-size", path=lun, size=str(32 << 20))
        self.api("fs3", "sim-fault-add", call="lun-map", errno="9009",
                 reason="LUN ID conflict")
        nodes = self.lun_nodes()
        steps = self.engine("fs3", "init", "map", lun)
        self.assertNotEqual(steps[-1].status, 0, steps)
        self.assertIn("solhost1_fcp-1_KvIg", self.igroups("fs3"))
        self.assertEqual(self.maps("fs3"), set())
        self.enter("devfsadm", "-Cv")
        self.assertEqual(self.lun_nodes(), nodes)

        # devfsadm failing: 1427 and the discovery fails, also with the path-priority step
        # after it.
        self.api("fs3", "lun-map", path=lun, initiator_group="solhost1_fcp-1_KvIg")
        rule = {"match": "^devfsadm -Cv$", "status": 1, "stderr": "devfsadm: cannot lock\n"}
        for settings in ((), ('enable-alua="off"', 'set-path-priority="on"')):
            with self.subTest(settings=settings):
                self.configure(*settings)
                self.host_faults(rule)
                step = self.engine("fs3", "init", "discover", lun, "1")[-1]
                self.assertNotEqual(step.status, 0, step)
                self.assertIn(1427, step.msgnos(), step)

        # A failing label step: the preparation's reports stay, the discovery answers 0.
        self.configure()
        self.host_faults({"match": "^format ", "status": 1, "stderr": "format: cannot label\n"})
        step = self.engine("fs3", "init", "discover", lun, "1")[-1]
        self.assertEqual(step.status, 0, step)
        self.assertTrue(step.reports, step)
        self.host_faults()
        self.api("fs3", "lun-unmap", path=lun, initiator_group="solhost1_fcp-1_KvIg")
        self.enter("devfsadm", "-Cv")

    # ----- failover ------------------------------------------------------------------------

    def test_g_a_failed_over_system_is_warned_about(self):
        lun = "/vol/vol1/folun"
        self.api("fs4", "lun-create-by-size", path=lun, size=str(32 << 20))
        # A normal pair: nothing said, nothing left.
        step = self.engine("fs4", "init", "warnfailover", lun, "avoidprep", lun)
        self.assertEqual((step[1].out, step[1].reports), ("", []), step)
        self.assertEqual(step[2].values("avoid"), ["0"], step)
        # The status query failing counts as failover and leaves no report.
        self.api("fs4", "sim-fault-add", call="cf-status", errno="13114", times="0")
        step = self.engine("fs4", "init", "warnfailover", lun)[-1]
        self.assertEqual((step.status, step.reports), (0, []), step)
        self.assertEqual(step.out, "WARNING: Filer fs4 is in failover state. \n"
                                   "\tThis command may take several minutes.\n")
        self.api("fs4", "sim-fault-clear")
        # Taken over: warned, host preparation avoided, and the special report.
        self.api("fs4", "sim-failover-set", state="TAKEOVER")
        try:
            steps = self.engine("fs4", "init", "warnfailover", lun, "avoidprep", lun,
                                "failoverreport", lun)
        finally:
            self.api("fs4", "sim-failover-set", state="CONNECTED")
        warned, avoided, report = steps[1:]
        self.assertEqual(warned.out, "WARNING: Filer fs4 is in failover state. \n"
                                     "\tThis command may take several minutes.\n")
        self.assertEqual(avoided.values("avoid"), ["1"], avoided)
        code, severity, msgno, text = report.report(1717)
        self.assertEqual((code, severity), (0, 2))
        self.assertTrue(text.startswith("Storage system fs4 is currently failed over.\n"), text)
        self.assertIn("  + Remove the following LUNs:\n\tfs4:%s\n" % lun, text)
        self.assertIn("  + Perform host preparation for at least 1 LUNs.", text)



ISCSI_NAME = "iqn.1986-03.com.example:01:fsehost"
MP_PORT = "21:00:0a:5e:07:00:00:01"

MP_SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="1g"/>
        <igroup name="host_iscsi" type="iscsi" os-type="solaris">
          <initiator name="{iqn}"/>
        </igroup>
      </system>
      <system name="fs2" address="127.0.0.3" user="root" password="fs2 secret">
        <volume name="vol1" size="1g"/>
        <failover partner="fs2b"/>
      </system>
      <system name="fs3" address="127.0.0.4" user="root" password="fs3 secret">
        <volume name="vol1" size="1g"/>
        <failover partner="fs3b"/>
      </system>
    </storage-sim>
    """).format(iqn=ISCSI_NAME)


def mp_profile():
    p = base_profile()
    p["fc_ports"] = [{"wwpn": MP_PORT, "wwnn": "20" + MP_PORT[2:], "driver": "qlc"}]
    p["iscsi_initiator_name"] = ISCSI_NAME
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = True
    p["mpxio_names"] = True
    return p


class IscsiMpxioHost(EngineCase):
    PREFIX = "e2e-filespec-mp-"
    SIM_CONFIG = MP_SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret"),
               "fs2": ("127.0.0.3", "root", "fs2 secret"),
               "fs3": ("127.0.0.4", "root", "fs3 secret")}
    PROFILE = mp_profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.api("fs1", "lun-create-by-size", path=RAW_LUN, size=str(64 << 20))
        cls.api("fs1", "lun-map", path=RAW_LUN, initiator_group="host_iscsi")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.fs_helper("fs1", "prepare", RAW_LUN, "rawfs", RAW_LUN, "/mnt/raw")

    def test_a_translation_to_the_multipath_device(self):
        steps = self.engine("fs1", "el", "fs", "/mnt/raw", "init", "translate",
                            cmdtype=SNAP_CREATE)
        init, tr = steps
        self.assertIn("stack solarissvm ufs solarismpxio", init.lines, init)
        self.assertEqual((tr.status, tr.reports), (0, []), tr)
        self.assertEqual((tr.values("md"), tr.values("ffile"), tr.values("fvol")),
                         (["fs1:" + RAW_LUN], ["fs1:" + RAW_LUN], ["fs1:/vol/vol1"]), tr)
        # One disk for the LUN, named by the multipathing driver.
        self.assertTrue(any(re.fullmatch(r"c\d+t[0-9A-F]{32}d0s2", n) for n in self.lun_nodes()),
                        self.lun_nodes())

    def test_b_a_lun_mapped_and_discovered_by_each_transport(self):
        cases = [
            # (what, settings, system, igroup made, type, ALUA expected)
            ("iSCSI: ALUA never touched", (), "fs1", "solhost1_iscsi_KvIg", "iscsi", "0"),
            ("FCP with MPxIO needing ALUA, enable-alua on", ('default-transport="fcp"',), "fs2",
             "solhost1_fcp_KvIg", "fcp", "1"),
            ("FCP with MPxIO needing ALUA, enable-alua off",
             ('default-transport="fcp"', 'enable-alua="off"'), "fs3", "solhost1_fcp_KvIg", "fcp",
             "0"),
        ]
        for what, settings, system, igroup, kind, alua in cases:
            with self.subTest(what):
                self.configure(*settings)
                lun = "/vol/vol1/new_" + kind
                self.api(system, "lun-create-by-size", path=lun, size=str(32 << 20))
                nodes = self.lun_nodes()
                mark = len(self.cmdlog())
                steps = self.engine(system, "init", "map", lun, "discover", lun, "1")
                mapped, discovered = steps[1:]
                self.assertEqual((mapped.status, mapped.values("igroup")), (0, [igroup + " 0"]),
                                 mapped)
                got = self.igroups(system)[igroup]
                self.assertEqual((got[0], got[1]), (kind, alua), got)
                self.assertIn((lun, igroup), self.maps(system))
                self.assertEqual((discovered.status, discovered.reports), (0, []), discovered)
                rescans = [c for c in self.commands_since(mark, "devfsadm") if c[1] == ["-Cv"]]
                self.assertEqual(len(rescans), 1, rescans)
                self.assertTrue(self.commands_since(mark, "format"))
                self.assertTrue(set(self.lun_nodes()) - set(nodes))
        # The iSCSI igroup never had its ALUA attribute set; ALUA was enabled on the FCP one.
        for system, touched in (("fs1", False), ("fs2", True)):
            calls = {c.findtext("name") for c in self.state(system).find("call-counts")}
            self.assertEqual("igroup-set-attribute" in calls, touched, (system, calls))


def bare_profile():
    p = base_profile()
    p["fc_ports"] = []
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    return p


class NoTransportHost(EngineCase):
    """No initiator at all: commands that can live with NFS go on in NFS-only mode."""

    PREFIX = "e2e-filespec-nfs-"
    SIM_CONFIG = textwrap.dedent("""\
        <storage-sim>
          <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
            <volume name="nfsv" size="1g">
              <file path="dir/notes">some text</file>
            </volume>
            <export pathname="/vol/nfsv">
              <read-write all-hosts="true"/>
              <root all-hosts="true"/>
            </export>
          </system>
        </storage-sim>
        """)
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = bare_profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "sh", "-c",
                 "mkdir -p /mnt/nfs && mount -F nfs fs1:/vol/nfsv /mnt/nfs && "
                 "echo y | newfs /dev/rdsk/c0t0d0s2 && mkdir -p /mnt/local && "
                 "mount -F ufs /dev/dsk/c0t0d0s2 /mnt/local")

    def test_nfs_only_mode(self):
        cases = [
            # (what, command type, record, status, reports left, NFS-only)
            ("snapshot create of an NFS file system", SNAP_CREATE, ["el", "fs", "/mnt/nfs"], 0,
             [], 1),
            ("snapshot show of an NFS file system", SNAP_SHOW, ["el", "fs", "/mnt/nfs"], 0, [], 1),
            ("snapshot create naming a host volume", SNAP_CREATE,
             ["el", "fs", "/mnt/nfs", "el", "hvol", "acct/d10"], 6, [1877], 1),
            ("snapshot create of a local file system", SNAP_CREATE, ["el", "fs", "/mnt/local"],
             6, [], 1),
            ("storage create, even without names", STORAGE_CREATE, [], 6, [1877], 1),
        ]
        for what, cmdtype, record, status, reports, nfs_only in cases:
            with self.subTest(what):
                step = self.one("fs1", *record, "init", cmdtype=cmdtype)
                self.assertEqual((step.status, step.msgnos()), (status, reports), step)
                self.assertIn("nfsonly %d" % nfs_only, step.lines)
                self.assertIn("deferred 6", step.lines)
        # The NFS file system translates to its storage directory.
        tr = self.engine("fs1", "el", "fs", "/mnt/nfs", "init", "translate",
                         cmdtype=SNAP_CREATE)[-1]
        self.assertEqual((tr.status, tr.values("ffile"), tr.values("fvol")),
                         (0, ["fs1:/vol/nfsv"], ["fs1:/vol/nfsv"]), tr)
        # Without a transport any command goes on quietly while it names only NFS (the
        # fallback list is for a stack that cannot be selected).
        step = self.one("fs1", "el", "fs", "/mnt/nfs", "init", cmdtype=STORAGE_DELETE)
        self.assertEqual((step.status, step.reports), (0, []), step)
        self.assertIn("nfsonly 1", step.lines)



PREP_PORT = "10:00:00:00:c9:0a:0b:01"


def prep_profile():
    p = base_profile()
    p["release"] = "5.9"
    p["fc_ports"] = [{"wwpn": PREP_PORT, "wwnn": "20" + PREP_PORT[2:], "driver": "lpfc"}]
    # The OS assistant tells the adapter driver (and so the sd.conf entries it needs) by the
    # driver's line in the loaded-module list.
    p["adapters"] = [{"driver": "lpfc", "module_id": 201,
                      "description": "Emulex FC HBA driver"}]
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class HostPrepHost(EngineCase):
    """An FC adapter whose disk driver sees a LUN only through its sd.conf entry, on a release
    that needs a reboot after sd.conf changed."""

    PREFIX = "e2e-filespec-prep-"
    SIM_CONFIG = textwrap.dedent("""\
        <storage-sim>
          <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
            <volume name="vol1" size="1g"/>
            <igroup name="host_fcp" type="fcp" os-type="solaris">
              <initiator name="%s"/>
            </igroup>
          </system>
        </storage-sim>
        """) % PREP_PORT
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = prep_profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.api("fs1", "lun-create-by-size", path=PLAIN_LUN, size=str(32 << 20))
        cls.api("fs1", "lun-map", path=PLAIN_LUN, initiator_group="host_fcp")
        # The driver's persistent binding of the system's target port to target 1, the target
        # the host numbers it with (the first system its port sees).
        view = cls.api("fs1", "sim-initiator-view", initiator=PREP_PORT)
        node = view.findtext("node-name")
        wwpn = "3" + hashlib.sha256(("fs1/%s" % node).encode()).hexdigest()[:15]
        with open(os.path.join(cls.sim, "root", "kernel", "drv", "lpfc.conf"), "a") as f:
            f.write('fcp-bind-WWPN="%s:lpfc0t1";\n' % wwpn)

    def sd_conf(self):
        with open(os.path.join(self.sim, "root", "kernel", "drv", "sd.conf")) as f:
            return f.read()

    def sd_entries(self):
        return re.findall(r'name="sd" parent="lpfc" target=\d+ lun=\d+;', self.sd_conf())

    def test_host_preparation(self):
        # Preparation needed but not allowed: 59, sd.conf as it was.
        before = self.sd_conf()
        self.configure('enable-implicit-host-preparation="off"')
        step = self.one("fs1", "init", "hostprep", "1")
        self.assertEqual((step.status, step.msgnos()), (59, [1680]), step)
        self.assertEqual(step.report(1680)[3],
                         "Host OS requires an update to internal data\nto allow LUN creation or "
                         "connection.\n\nUse 'kelvane config prepare luns' or update this "
                         "information manually,\nthen re-enter last kelvane command.\n")
        self.assertEqual(self.sd_conf(), before)
        # The disk driver does not see the mapped LUN without its sd.conf entry.
        self.must(self.SIMHOST, "enter", self.sim, "--", "devfsadm", "-Cv")
        self.assertEqual(self.lun_nodes(), [])
        # Allowed (the default): sd.conf gets the entries (the configured count) and the driver
        # reads it.
        self.configure()
        mark = len(self.cmdlog())
        step = self.one("fs1", "init", "hostprep", "1")
        self.assertEqual((step.status, step.reports), (0, []), step)
        self.assertEqual(len(self.sd_entries()), 16, self.sd_conf())
        self.assertIn(("update_drv", ["-f", "sd"], 0), self.commands_since(mark, "update_drv"))
        self.must(self.SIMHOST, "enter", self.sim, "--", "devfsadm", "-Cv")
        self.assertIn("c3t1d0s2", self.lun_nodes())
        # This release reads sd.conf for good only at boot: the next command is told to reboot.
        step = self.one("fs1", "init", "hostprep", "1")
        self.assertEqual((step.status, step.msgnos()), (58, [1683]), step)
        self.assertEqual(step.report(1683)[3],
                         "Host OS needs a reboot to update internal data --\nPLEASE REBOOT HOST, "
                         "THEN RE-ENTER LAST KELVANE COMMAND\n")
        # After the reboot the prepared IDs are there.
        self.reboot()
        step = self.one("fs1", "init", "hostprep", "1")
        self.assertEqual((step.status, step.reports), (0, []), step)
        # More IDs wanted than prepared and the driver update failing: 1682, nothing mapped.
        maps = self.maps("fs1")
        self.configure('available-lun-reserve="40"')
        self.host_faults({"match": "^update_drv ", "status": 1, "stderr": "update_drv: busy\n"})
        step = self.one("fs1", "init", "hostprep", "1")
        self.assertNotEqual(step.status, 0, step)
        self.assertEqual(step.msgnos(), [1682], step)
        self.assertTrue(step.report(1682)[3].startswith("Host preparation for new LUNs failed: "))
        self.assertEqual(self.maps("fs1"), maps)


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM and FS_HELPER))
