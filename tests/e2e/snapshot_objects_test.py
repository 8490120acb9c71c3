#!/usr/bin/python3
"""End to end: snapshot objects and snapshot groups inside a simulated host, against storage-sim.

The host (two FC initiator ports, multipathing off) reaches two classic systems sys1 and sys2,
a third classic system sys3 at storage API 1.5 (no consistency groups) and a holmrack holm1.
Made beforehand through the host objects (file_systems_helper): a UFS on a raw LUN of each
volume — /mnt/a on sys1:/vol/vola, /mnt/c on sys1:/vol/volc, /mnt/b on sys2:/vol/volb, /mnt/d
on sys3:/vol/vold, /mnt/h1 and /mnt/h2 on holm1's volumes hva and hvb.

snapshot_objects_helper starts as the daemon does and drives the snapshot objects as the
snapshot commands do: one short name for every snapshot of the command, one file-spec device
list for all of them, the groups (one of all snapshots, or the -unrelated grouping), creation
with the print flag, and remove, rename, clone and show. The scenario reads both sides: the
storage systems' state and call counts, the files on their volumes and in their snapshots, the
host's lock records (lockfs.log) and the locks left, the command's reports and output.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, SNAPSHOT_OBJECTS_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import json
import os
import re
import textwrap
import time
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("SNAPSHOT_OBJECTS_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

SNAP_CREATE, SNAP_RESTORE = 2, 7

STEPS = {"init", "snaps", "group", "create", "remove", "rename", "clone", "show", "showws"}

FC_PORTS = ["21:00:0a:5e:07:00:00:01", "21:00:0a:5e:07:00:00:02"]

# mount point -> (system, volume, LUN path)
FILE_SYSTEMS = {
    "/mnt/a": ("sys1", "vola", "/vol/vola/luna"),
    "/mnt/c": ("sys1", "volc", "/vol/volc/lunc"),
    "/mnt/b": ("sys2", "volb", "/vol/volb/lunb"),
    "/mnt/d": ("sys3", "vold", "/vol/vold/lund"),
    "/mnt/h1": ("holm1", "hva", "/vol/hva/lunh1"),
    "/mnt/h2": ("holm1", "hvb", "/vol/hvb/lunh2"),
}

SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret"),
           "sys2": ("127.0.0.3", "root", "sys2 secret"),
           "sys3": ("127.0.0.4", "root", "sys3 secret"),
           "holm1": ("127.0.0.21", "vsadmin", "holm1 secret")}

IGROUP = """
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>"""

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret"
              serial="7100000001">
        <volume name="vol0" size="1g"/>
        <volume name="vola" size="1g"/>
        <volume name="volc" size="1g"/>{igroup}
      </system>
      <system name="sys2" address="127.0.0.3" user="root" password="sys2 secret"
              serial="7100000002">
        <volume name="vol0" size="1g"/>
        <volume name="volb" size="1g"/>{igroup}
      </system>
      <system name="sys3" address="127.0.0.4" user="root" password="sys3 secret"
              serial="7100000003" api="1.5">
        <volume name="vol0" size="1g"/>
        <volume name="vold" size="1g"/>{igroup}
      </system>
      <system name="holm1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="holm1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="hva" size="1g"/>
        <volume name="hvb" size="1g"/>{igroup}
      </system>
    </storage-sim>
    """).format(igroup=IGROUP.format(p0=FC_PORTS[0], p1=FC_PORTS[1]))

# A call of a system's simulator path (no credentials): sim.py ADDRESS BODY.
SIM_CALL = textwrap.dedent("""\
    import sys, urllib.request
    req = urllib.request.Request("http://" + sys.argv[1] + "/sim",
                                 data=('<qapi version="1.15">%s</qapi>' % sys.argv[2]).encode(),
                                 headers={"Content-Type": "text/xml"})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)

RETRY_LINE = "Failed to freeze file system. Taking snapshot again...\n"
WARN_FENCE, ERR_IO_DETECTED, ERR_NFS = 1904, 1559, 1905

unescape = sanhost.unescape


class Step:
    """What the helper printed for one step."""

    def __init__(self, name, status):
        self.name, self.status = name, status
        self.lines, self.reports, self.warnings = [], [], []

    def values(self, tag):
        return [line[len(tag) + 1:] for line in self.lines if line.startswith(tag + " ")]

    def msgnos(self):
        return [r[2] for r in self.reports]

    def warnnos(self):
        return [w[1] for w in self.warnings]

    def output(self):
        return "".join(unescape(v) for v in self.values("out"))

    def groups(self):
        return [(g.split(" ", 1)[0], g.split(" ", 1)[1].split(",")) for g in self.values("sg")]

    def __repr__(self):
        return "Step(%s %d %r %r %r)" % (self.name, self.status, self.lines, self.reports,
                                         self.warnings)


def parse(stdout):
    """A step prints what it found, then "NAME STATUS", then its reports."""
    steps, pending = [], []
    for line in stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word in STEPS and re.fullmatch(r"-?\d+", rest):
            steps.append(Step(word, int(rest)))
            steps[-1].lines, pending = pending, []
        elif word == "report" and steps:
            code, severity, msgno, text = (rest.split(" ", 3) + [""])[:4]
            steps[-1].reports.append((int(code), int(severity), int(msgno), unescape(text)))
        elif word == "warning" and steps:
            code, msgno, text = (rest.split(" ", 2) + [""])[:3]
            steps[-1].warnings.append((int(code), int(msgno), unescape(text)))
        else:
            pending.append(line)
    return steps


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in FC_PORTS]
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


def seconds(created):
    """A state dump's creation time as seconds (it may be given in microseconds)."""
    value = int(created)
    return value / 1e6 if value > 10 ** 11 else float(value)


class SnapshotObjectsHost(sanhost.SanHostCase):
    PREFIX = "e2e-snapshot-objects-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()
    FILE_SYSTEMS = FILE_SYSTEMS

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        with open(os.path.join(cls.tools, "sim.py"), "w") as f:
            f.write(SIM_CALL)
        for system, _, lun in cls.FILE_SYSTEMS.values():
            cls.api(system, "lun-create-by-size", path=lun, size=str(32 << 20))
            cls.api(system, "lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        for system in cls.SYSTEMS:
            mine = [(m, lun) for m, (s, _, lun) in cls.FILE_SYSTEMS.items() if s == system]
            args = ["prepare", ",".join(lun for _, lun in mine)]
            for mount, lun in mine:
                args += ["rawfs", lun, mount]
            cls.fs_helper(system, *args)
        cls.conf = os.path.join(cls.sim, "root", "opt/TSLYkelvane/kelvane.conf")
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    @classmethod
    def sim_call(cls, system, body):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/sim.py",
                       cls.SYSTEMS[system][0], body)
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (body, res.stdout))
        return results

    @classmethod
    def fs_helper(cls, system, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         system, *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))
        return res.stdout.splitlines()

    def snapshot_name(self, mount, short):
        system, volume, _ = self.FILE_SYSTEMS[mount]
        return "%s:/vol/%s:%s" % (system, volume, short)

    def setUp(self):
        self.configure()
        self.clear_faults()

    def tearDown(self):
        self.clear_faults()
        self.configure()

    # ----- the two sides --------------------------------------------------------------------

    # One attempt per storage call, so that a fault fails the step it is put on.
    BASE_CONF = ('storage-api-attempts="1"', 'storage-api-retry-sleep="0"',
                 'storage-api-retry-sleep-long="0"')

    def configure(self, *lines):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + "".join(line + "\n" for line in self.BASE_CONF + lines))

    def clear_faults(self):
        for system in self.SYSTEMS:
            self.sim_call(system, "<sim-fault-clear/>")
        path = os.path.join(self.sim, "state", "faults")
        if os.path.exists(path):
            os.remove(path)

    def storage_fault(self, system, call, times=1, pattern=None):
        body = "<sim-fault-add><call>%s</call><action>fail</action><times>%d</times>" % (
            call, times)
        if pattern is not None:
            body += "<pattern>%s</pattern>" % pattern
        self.sim_call(system, body + "</sim-fault-add>")

    def host_fault(self, match, times="always"):
        with open(os.path.join(self.sim, "state", "faults"), "a") as f:
            f.write(json.dumps({"match": match, "status": 1, "times": times,
                                "stderr": "lockfs: Device busy\n"}) + "\n")

    def state(self, system):
        return self.sim_call(system, "<sim-state-dump/>").find("state")

    def calls(self):
        """Call counts by system and call name."""
        return {s: {c.findtext("name"): int(c.findtext("count"))
                    for c in self.state(s).find("call-counts")} for s in self.SYSTEMS}

    def delta(self, before, after, system, call):
        return after[system].get(call, 0) - before[system].get(call, 0)

    def snapshots(self, system, volume):
        """Name -> creation time (seconds) of the volume's snapshots."""
        return {row.findtext("name"): seconds(row.findtext("created"))
                for row in self.state(system).find("snapshots")
                if row.findtext("volume") == volume}

    def volume_file(self, system, volume, name, snapshot=None):
        base = os.path.join(self.sim, "san", "systems", system)
        if snapshot is None:
            return os.path.join(base, "volumes", volume, "files", name)
        return os.path.join(base, "snapshots", volume, snapshot, "files", name)

    def snap_id(self, system, volume, snapshot):
        with open(self.volume_file(system, volume, ".stoc.xml", snapshot)) as f:
            found = re.search(r"<snap-id>\s*(.*?)\s*</snap-id>", f.read(), re.S)
        return found.group(1) if found else None

    def lock_log(self):
        try:
            with open(os.path.join(self.sim, "state", "lockfs.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def locked(self):
        """The mount points the host holds write-locked now."""
        res = self.enter("lockfs", *self.FILE_SYSTEMS)
        return sorted(f[0] for f in (line.split() for line in res.stdout.splitlines()[1:])
                      if len(f) > 1 and f[1] == "write")

    def recovery_log(self):
        path = os.path.join(self.sim, "root", "var", "log", "kelvane.recovery")
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def helper(self, cmdtype, *args):
        res = self.enter(TOOLS + "/snapshot_objects_helper", "sys1@%d" % cmdtype, *args,
                         timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        steps = parse(res.stdout)
        self.assertTrue(steps, res.stdout + res.stderr)
        return {s.name: s for s in steps}, steps

    def create(self, mounts, short, mode="all", print_flag=1, cmdtype=SNAP_CREATE, opts=(),
               restored=None):
        """The mounts' snapshots named short made as one group (mode "all") or by the
        -unrelated grouping; under a restore command type, of the snapshot restored."""
        record = ["el", "fs", ",".join(mounts)]
        if restored is not None:
            record += ["el", "snap", restored]
        for name, value in opts:
            record += ["opt", name, value]
        named, _ = self.helper(cmdtype, *record, "init", "snaps", short, "group", mode,
                               "create", str(print_flag))
        for name in ("init", "snaps", "group"):
            self.assertEqual((named[name].status, named[name].reports), (0, []), named[name])
        return named["create"]

    def remove_all(self, mounts, *shorts):
        """The snapshots named left from a case, removed on the storage side."""
        for mount in mounts:
            system, volume, _ = self.FILE_SYSTEMS[mount]
            for name in self.snapshots(system, volume):
                if name in shorts or any(name.startswith(s + "-") for s in shorts):
                    self.api(system, "snapshot-delete", volume=volume, snapshot=name)

    def assert_clean(self, mounts, what=""):
        """No table-of-contents or lock file on the live volumes, nothing locked."""
        for mount in mounts:
            system, volume, _ = self.FILE_SYSTEMS[mount]
            for name in (".stoc.xml", ".kelvane_lock"):
                self.assertFalse(os.path.exists(self.volume_file(system, volume, name)),
                                 "%s: %s left on %s:%s" % (what, name, system, volume))
        self.assertEqual(self.locked(), [], what)

    # ----- consistent creation ----------------------------------------------------------------

    def check_fenced(self, mounts, short):
        """A group of the mounts' snapshots made through consistency groups, one per system."""
        before, log_at = self.calls(), len(self.lock_log())
        create = self.create(mounts, short)
        after = self.calls()
        self.assertEqual(create.status, 0, create)
        self.assertEqual((create.reports, create.warnings), ([], []), create)
        self.assertEqual(create.groups(),
                         [("sg-state-processed", [self.snapshot_name(m, short) for m in mounts])])
        systems = sorted({self.FILE_SYSTEMS[m][0] for m in mounts})
        for system in systems:
            for call in ("strafs-sync", "cg-start", "cg-commit"):
                self.assertEqual(self.delta(before, after, system, call), 1, (system, call))
            self.assertEqual(self.delta(before, after, system, "snapshot-create"), 0, system)
        # Each snapshot made at its commit, between the write lock and the unlock of every
        # file system (whole seconds at worst on the storage side).
        records = self.lock_log()[log_at:]
        writes = [r["epoch"] for r in records if r["op"] == "write"]
        # The unlocks that lifted a write lock (an unlock of an unlocked file system changes
        # nothing).
        unlocks = [r["epoch"] for r in records if r["op"] == "unlock" and r["before"] == "write"]
        self.assertEqual(sorted(r["mount"] for r in records if r["op"] == "write"),
                         sorted(mounts), records)
        self.assertEqual(sorted(r["mount"] for r in records
                                if r["op"] == "unlock" and r["before"] == "write"),
                         sorted(mounts), records)
        ids = set()
        for mount in mounts:
            system, volume, _ = self.FILE_SYSTEMS[mount]
            created = self.snapshots(system, volume)[short]
            self.assertGreaterEqual(created, int(max(writes)), (mount, created, records))
            self.assertLessEqual(created, min(unlocks) + 1, (mount, created, records))
            ids.add(self.snap_id(system, volume, short))
        self.assertEqual(len(ids), 1, ids)
        self.assertTrue(next(iter(ids)).startswith(short + "::"), ids)
        self.assert_clean(mounts, short)
        return create

    def test_a_consistent_group_over_two_systems(self):
        self.check_fenced(["/mnt/a", "/mnt/b"], "cg1")
        self.remove_all(["/mnt/a", "/mnt/b"], "cg1")

    def test_a_consistent_group_on_the_holmrack(self):
        self.check_fenced(["/mnt/h1", "/mnt/h2"], "cgh")
        self.remove_all(["/mnt/h1", "/mnt/h2"], "cgh")

    def test_b_best_effort_without_warning(self):
        cases = [
            # (what, mounts, options)
            ("a system at API 1.5", ["/mnt/a", "/mnt/d"], ()),
            ("nofilerfence", ["/mnt/a", "/mnt/b"], (("nofilerfence", "1"),)),
        ]
        for n, (what, mounts, opts) in enumerate(cases):
            with self.subTest(what):
                short = "be%d" % n
                before = self.calls()
                create = self.create(mounts, short, opts=opts)
                after = self.calls()
                self.assertEqual((create.status, create.reports, create.warnings), (0, [], []),
                                 create)
                self.assertEqual(create.groups()[0][0], "sg-state-processed")
                for mount in mounts:
                    system, volume, _ = self.FILE_SYSTEMS[mount]
                    self.assertIn(short, self.snapshots(system, volume))
                    self.assertEqual(self.delta(before, after, system, "cg-start"), 0, system)
                    self.assertEqual(self.delta(before, after, system, "snapshot-create"), 1,
                                     system)
                self.assert_clean(mounts, what)
                self.remove_all(mounts, short)

    # ----- grouping, fallback snapshots, restore command type ---------------------------------

    def test_c_unrelated_grouping(self):
        mounts = ["/mnt/a", "/mnt/c", "/mnt/b"]
        create = self.create(mounts, "un1", mode="unrelated", opts=(("unrelated", "1"),))
        # One group per filespec, each of its one snapshot, all taken.
        self.assertEqual(create.status, 0, create)
        self.assertEqual(sorted(create.groups()),
                         sorted(("sg-state-processed", [self.snapshot_name(m, "un1")])
                                for m in mounts))
        for mount in mounts:
            system, volume, _ = self.FILE_SYSTEMS[mount]
            self.assertIn("un1", self.snapshots(system, volume))
        self.assert_clean(mounts)
        self.remove_all(mounts, "un1")

    def test_c_fallback_snapshots(self):
        self.configure('create-vbbs-fallback-snaps="on"')
        mounts = ["/mnt/a", "/mnt/b"]
        # Best effort takes each snapshot through Snapshot::create: the fallback first.
        create = self.create(mounts, "fb1", opts=(("nofilerfence", "1"),))
        self.assertEqual(create.status, 0, create)
        for mount in mounts:
            system, volume, _ = self.FILE_SYSTEMS[mount]
            snaps = self.snapshots(system, volume)
            self.assertIn("fb1", snaps)
            self.assertIn("fb1-kvxvbbsfallback", snaps)
            self.assertLessEqual(snaps["fb1-kvxvbbsfallback"], snaps["fb1"])
        self.remove_all(mounts, "fb1")

    def test_c_group_of_a_restore_writes_recovery_records(self):
        # The rollback snapshots of a restore of rb0: one group, made with the print flag false.
        mounts = ["/mnt/a", "/mnt/b"]
        self.assertEqual(self.create(mounts, "rb0").status, 0)
        before = self.recovery_log()
        create = self.create(mounts, "rb1", print_flag=0, cmdtype=SNAP_RESTORE, restored="rb0")
        self.assertEqual(create.status, 0, create)
        written = self.recovery_log()[len(before):]
        self.assertIn("create snapshot: ", written)
        self.assertIn("successful", written)
        # A snapshot command of another type writes none.
        before = self.recovery_log()
        self.create(mounts, "rb2")
        self.assertEqual(self.recovery_log(), before)
        self.remove_all(mounts, "rb0", "rb1", "rb2")

    # ----- remove, rename, clone, show --------------------------------------------------------

    def test_d_remove_rename_clone_show(self):
        mounts = ["/mnt/a", "/mnt/b"]
        self.assertEqual(self.create(mounts, "sh1").status, 0)
        a, b = self.snapshot_name("/mnt/a", "sh1"), self.snapshot_name("/mnt/b", "sh1")
        # A snapshot without a table of contents, taken on the storage side directly.
        self.api("sys1", "snapshot-create", volume="vola", snapshot="foreign1")
        foreign = self.snapshot_name("/mnt/a", "foreign1")
        gone = self.snapshot_name("/mnt/a", "nosuch")
        named, _ = self.helper(SNAP_CREATE, "show", ",".join([a, foreign, gone]),
                               "showws", ",".join([a, foreign, gone]))
        show, showws = named["show"], named["showws"]
        self.assertEqual(show.status, 0, show)
        text = show.output()
        self.assertEqual(text.count("snap name"), 1, text)
        self.assertIn("-" * 80, text)
        rows = {line.split()[0]: line for line in text.splitlines() if line.startswith("sys1:")}
        self.assertIn("/mnt/a", rows[a], text)
        self.assertIn("non-kelvane snapshot", rows[foreign], text)
        self.assertIn("not found", rows[gone], text)
        records = [r.split(" ", 4) for r in showws.values("record")]
        self.assertEqual([r[:3] for r in records],
                         [["sh1", "sys1", "vola"], ["foreign1", "sys1", "vola"],
                          ["nosuch", "sys1", "vola"]], showws)
        self.assertIn("6:/mnt/a", records[0][3].split(","), showws)
        self.assertEqual(records[1][4], "non-kelvane snapshot")
        self.assertEqual(records[2][4], "Snapshot not found")

        # Clone of a command's snapshot: the same storage files and filespec device list.
        _, steps = self.helper(SNAP_CREATE, "el", "fs", ",".join(mounts), "init", "snaps", "sh1",
                               "clone", a, "sh1copy", "clone", a, "sh1")
        clone, same = [s for s in steps if s.name == "clone"]
        self.assertEqual(clone.status, 0, clone)
        copy = self.snapshot_name("/mnt/a", "sh1copy")
        self.assertEqual(clone.values("clone"), [copy])
        self.assertEqual(sorted(v.split()[1] for v in clone.values("fsdev") if v.startswith(copy)),
                         sorted(mounts))
        self.assertEqual(same.status, 207010, same)

        # Rename, then (a later command) remove under the new name; a second remove finds
        # nothing and says so.
        _, steps = self.helper(SNAP_CREATE, "rename", a, "sh1new")
        self.assertEqual((steps[0].status, steps[0].reports), (0, []), steps)
        self.assertIn("sh1new", self.snapshots("sys1", "vola"))
        renamed = self.snapshot_name("/mnt/a", "sh1new")
        _, steps = self.helper(SNAP_CREATE, "remove", renamed, "remove", renamed, "remove", b)
        removed, again, other = steps
        self.assertEqual((removed.status, other.status), (0, 0), steps)
        self.assertEqual((again.status, again.msgnos()), (207006, [1091]), again)
        self.assertEqual(again.reports[0][3],
                         "snapshot sh1new doesn't exist on a storage system volume "
                         "sys1:/vol/vola\n")
        self.assertNotIn("sh1", self.snapshots("sys1", "vola"))
        self.assertNotIn("sh1new", self.snapshots("sys1", "vola"))
        self.assertNotIn("sh1", self.snapshots("sys2", "volb"))
        self.remove_all(["/mnt/a"], "foreign1")

    # ----- group creation under faults --------------------------------------------------------

    def test_e_group_creation_fault_table(self):
        mounts = ["/mnt/a", "/mnt/b"]
        fenced, nofence = (), (("nofilerfence", "1"),)
        cases = [
            # (what, storage faults (system, call, times[, pattern]), host fault, options,
            #  status (None: any failure), warnings, errors, snapshots kept, retry lines)
            ("strafs-sync fails: not checked", [("sys1", "strafs-sync", 1)], None, fenced,
             0, [], [], True, 0),
            ("cg-start fails on sys1", [("sys1", "cg-start", 1)], None, fenced,
             0, [WARN_FENCE], [], True, 0),
            ("cg-start fails on sys2", [("sys2", "cg-start", 1)], None, fenced,
             0, [WARN_FENCE], [], True, 0),
            ("cg-commit fails on sys1", [("sys1", "cg-commit", 1)], None, fenced,
             0, [WARN_FENCE], [], True, 0),
            ("cg-commit fails on sys2", [("sys2", "cg-commit", 1)], None, fenced,
             0, [WARN_FENCE], [], True, 0),
            ("a table's file-write-file fails once", [("sys2", "file-write-file", 1)], None,
             fenced, 0, [WARN_FENCE], [], True, 0),
            ("a table's file-write-file fails twice", [("sys2", "file-write-file", 2)], None,
             fenced, None, [WARN_FENCE], None, False, 0),
            # Best effort keeps the snapshots when only the table clean-up failed.
            ("the table clean-up's file-delete-file fails",
             [("sys2", "file-delete-file", 0, "*.stoc.xml")], None, nofence, None, [], None,
             True, 0),
            ("best effort's snapshot-create fails", [("sys2", "snapshot-create", 1)], None,
             nofence, None, [], None, False, 0),
            ("best effort's lun-stats-list-info fails", [("sys1", "lun-stats-list-info", 0)],
             None, nofence, None, [], None, False, 0),
            ("lockfs -w fails: best effort takes them unfrozen after a retry", [],
             r"^lockfs -w .*/mnt/b$", fenced, 0, [WARN_FENCE], [], True, 1),
        ]
        for n, (what, faults, host, opts, status, warnings, errors, kept, retries) in \
                enumerate(cases):
            with self.subTest(what):
                short = "ft%d" % n
                self.clear_faults()
                for fault in faults:
                    self.storage_fault(*fault)
                if host is not None:
                    self.host_fault(host)
                create = self.create(mounts, short, opts=opts)
                self.clear_faults()
                if status is None:
                    self.assertNotEqual(create.status, 0, create)
                    self.assertEqual(create.groups()[0][0], "sg-state-failed", create)
                else:
                    self.assertEqual(create.status, status, create)
                    self.assertEqual(create.groups()[0][0], "sg-state-processed", create)
                self.assertEqual(create.warnnos(), warnings, create)
                if errors is not None:
                    self.assertEqual(create.msgnos(), errors, create)
                self.assertEqual(create.output().count(RETRY_LINE), retries, create)
                for mount in mounts:
                    system, volume, _ = self.FILE_SYSTEMS[mount]
                    self.assertEqual(short in self.snapshots(system, volume), kept,
                                     (mount, create))
                # Every file system unlocked; no table or lock file on a live volume unless
                # its clean-up was what failed.
                self.assertEqual(self.locked(), [], create)
                if "file-delete-file" not in what:
                    self.assert_clean(mounts, what)
                else:
                    for mount in mounts:
                        system, volume, _ = self.FILE_SYSTEMS[mount]
                        for name in (".stoc.xml", ".kelvane_lock"):
                            path = self.volume_file(system, volume, name)
                            if os.path.exists(path):
                                os.remove(path)
                self.remove_all(mounts, short)

    def test_e_unlock_failure_left_to_the_watchdog(self):
        # The thaw's lockfs -u fails once: the attempt fails (its snapshots deleted) and best
        # effort takes over; the freeze's watchdog lifts what the failed unlock left.
        self.configure('freeze-timeout="3"')
        mounts = ["/mnt/a", "/mnt/b"]
        self.host_fault(r"^lockfs -u .*/mnt/b$", times="once")
        create = self.create(mounts, "wd1")
        self.clear_faults()
        self.assertIn(WARN_FENCE, create.warnnos(), create)
        deadline = time.monotonic() + 30
        while self.locked() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(self.locked(), [])
        self.assert_clean(mounts)
        self.remove_all(mounts, "wd1")

    def test_f_best_effort_with_written_luns(self):
        mounts = ["/mnt/a", "/mnt/b"]
        cases = [
            # (retries, retry lines)
            (2, 2),
            (0, 0),
        ]
        for retries, lines in cases:
            with self.subTest(retries=retries):
                self.configure('snapcreate-consistency-retries="%d"' % retries,
                               'snapcreate-consistency-retry-sleep="0"')
                self.clear_faults()
                self.add_writes("sys1", "/vol/vola/luna")
                short = "wr%d" % retries
                create = self.create(mounts, short, opts=(("nofilerfence", "1"),))
                self.clear_faults()
                self.assertEqual(create.status % 1000, 22, create)
                self.assertEqual(create.msgnos(), [ERR_IO_DETECTED], create)
                self.assertEqual(create.reports[0][0] % 1000, 22, create)
                self.assertEqual(create.output().count(RETRY_LINE), lines, create)
                for mount in mounts:
                    system, volume, _ = self.FILE_SYSTEMS[mount]
                    self.assertNotIn(short, self.snapshots(system, volume))
                self.assert_clean(mounts)

    def add_writes(self, system, lun):
        """Written blocks added to the LUN whenever a snapshot is taken on its system."""
        self.sim_call(system, "<sim-fault-add><call>snapshot-create</call>"
                      "<action>write-blocks</action><lun-path>%s</lun-path>"
                      "<write-blocks>8</write-blocks><times>0</times></sim-fault-add>" % lun)


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM and FS_HELPER))
