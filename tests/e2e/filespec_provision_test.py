#!/usr/bin/python3
"""End to end: the file-spec engine's provisioning inside a simulated host, against storage-sim.

The host has two FC initiator ports (multipathing off); the classic system fs1 has a volume for
new LUNs, an igroup with the host's ports under a name of its own and one with another host's
port. filespec_provision_helper starts as the daemon does and runs the engine's members under
one operation, printing each member's output, status and reports; the storage and snapshot
commands call the same members.

- New LUNs, one and three, are created, mapped through the host's generated igroup or the
  named one and discovered: the progress pieces, the maps, the host's new device nodes; their
  removal takes LUNs, maps, the generated igroup and the nodes again.
- A named igroup without the host's ports fails the mapping with 71 (report 2049) and the new
  LUNs go; a creation failing at the third LUN, a map failing at the second and a failed
  device scan (devfsadm) leave no new LUN, map or device node; a failed label step still ends
  with "done." and leaves its reports; with the clean-up switched off nothing is taken back.
- The other cluster nodes run the storage disconnect one after another, each LUN name one word
  on the node; a node that fails with the device marker stops the walk with success; a node
  that times out ends the process with 63 once the job's result is 63.
- With the clone-split setting "off", a volume clone whose parent snapshot holds the product's
  table of contents is destroyed; the parent volume and a clone of a plain snapshot are not.
- Restored LUNs lose the mappings to this host and keep foreign ones when asked, and are renamed
  with one random suffix; the dataset lock file is taken, refreshed and released on a path.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILESPEC_PROVISION_HELPER. Needs
root and namespaces.
"""

import glob
import json
import os
import re
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("FILESPEC_PROVISION_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS
NODES = TOOLS + "/nodes"
NODE_LOG = "tmp/nodes.log"
CONF = "/opt/TSLYkelvane/kelvane.conf"

STORAGE_CREATE, STORAGE_DELETE, SNAP_DISCONNECT, SNAP_RESTORE = 9, 10, 6, 7

PORTS = ["21:00:0a:5e:03:00:00:01", "21:00:0a:5e:03:00:00:02"]
FOREIGN_PORT = "21:00:0a:5e:03:00:00:99"
SIZE = str(32 << 20)

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="2g"/>
        <volume name="cvol" size="1g"/>
        <igroup name="named_ig" type="fcp" os-type="solaris">
          <initiator name="{p0}"/>
          <initiator name="{p1}"/>
        </igroup>
        <igroup name="foreign_ig" type="fcp" os-type="solaris">
          <initiator name="{foreign}"/>
        </igroup>
      </system>
    </storage-sim>
    """).format(p0=PORTS[0], p1=PORTS[1], foreign=FOREIGN_PORT)

# A storage-API call from inside the host: api.py CALL [NAME=VALUE...]; "sim-" calls go to the
# simulator's own path.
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

# The kelvane of the other nodes: records each node's words; "slow-NODE" makes the node miss
# its time, "fail-NODE" makes it fail with the file's text as its output.
NODE_KELVANE = textwrap.dedent("""\
    #!/bin/sh
    { echo "node=$KV_NODE"; for a in "$@"; do echo "arg=$a"; done; } >> /tmp/nodes.log
    if [ -e "/tmp/slow-$KV_NODE" ]; then sleep 20; fi
    if [ -e "/tmp/fail-$KV_NODE" ]; then cat "/tmp/fail-$KV_NODE"; exit 1; fi
    echo "done on $KV_NODE"
    """)


unescape = sanhost.unescape


STEPS = {"create", "remove", "cleanup", "nodes", "twinvols", "unmaprestored", "rename", "lock",
         "refresh", "release", "exists"}


class Step:
    def __init__(self, name, status, out):
        self.name, self.status, self.out = name, status, out
        self.lines, self.reports = [], []

    def values(self, tag):
        return [line[len(tag) + 1:] for line in self.lines if line.startswith(tag + " ")]

    def msgnos(self):
        return [r[2] for r in self.reports]

    def __repr__(self):
        return "Step(%s %d out=%r %r %r)" % (self.name, self.status, self.out, self.lines,
                                              self.reports)


def parse(stdout):
    steps, pending = [], ""
    for line in stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "out":
            pending += unescape(rest)
        elif word in STEPS and re.fullmatch(r"-?\d+", rest):
            steps.append(Step(word, int(rest), pending))
            pending = ""
        elif word == "report" and steps:
            code, severity, msgno, text = (rest.split(" ", 3) + [""])[:4]
            steps[-1].reports.append((int(code), int(severity), int(msgno), unescape(text)))
        elif steps:
            steps[-1].lines.append(line)
    return steps


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in PORTS]
    p.pop("iscsi_initiator_name", None)
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


def lun(name):
    return "/vol/vol1/" + name


class Provision(sanhost.SanHostCase):
    PREFIX = "e2e-filespec-provision-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        # The host's igroups are FCP ones: both transports' assistants answer on the host.
        with open(os.path.join(cls.sim, "root", CONF.lstrip("/")), "a") as f:
            f.write('default-transport="fcp"\n')
        nodes = os.path.join(cls.tools, "nodes")
        os.makedirs(nodes)
        with open(os.path.join(nodes, "kelvane"), "w") as f:
            f.write(NODE_KELVANE)
        os.chmod(os.path.join(nodes, "kelvane"), 0o755)

    def setUp(self):
        self.root = os.path.join(self.sim, "root")
        for name in glob.glob(os.path.join(self.root, "tmp", "slow-*")) + \
                glob.glob(os.path.join(self.root, "tmp", "fail-*")) + \
                [os.path.join(self.root, NODE_LOG)]:
            if os.path.exists(name):
                os.remove(name)

    def tearDown(self):
        self.api("sim-fault-clear")
        with open(os.path.join(self.sim, "state", "faults"), "w"):
            pass

    @classmethod
    def api(cls, api_call, **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py",
                       api_call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, res.stdout))
        return results

    def helper(self, *args, cmdtype=STORAGE_CREATE, code=0):
        res = self.enter(TOOLS + "/filespec_provision_helper", "fs1@%d" % cmdtype, *args,
                         timeout=300)
        self.assertEqual(res.returncode, code, res.stdout + res.stderr)
        return parse(res.stdout) if code == 0 else res.stdout

    def state(self):
        return self.api("sim-state-dump").find("state")

    def rows(self, table, *columns):
        return {tuple(r.findtext(c) for c in columns) for r in self.state().find(table)}

    def luns(self):
        return {p for (p,) in self.rows("luns", "path")}

    def maps(self):
        return self.rows("maps", "path", "igroup")

    def igroups(self):
        return {n for (n,) in self.rows("igroups", "name")}

    def lun_nodes(self):
        res = self.enter("/bin/sh", "-c", "ls -1 /dev/dsk/ 2>/dev/null")
        return sorted(n for n in res.stdout.split() if not n.startswith("c0t0d0"))

    def host_faults(self, *rules):
        with open(os.path.join(self.sim, "state", "faults"), "w") as f:
            for rule in rules:
                f.write(json.dumps(rule) + "\n")

    def sim_fault(self, call, nth):
        self.api("sim-fault-add", call=call, action="fail", errno="9006", nth=str(nth))

    def node_log(self):
        path = os.path.join(self.root, NODE_LOG)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    # ----- new LUNs ------------------------------------------------------------------------

    def test_one_and_three_luns_are_made_mapped_and_seen_then_removed(self):
        nodes_before, igroups_before = self.lun_nodes(), self.igroups()
        (one,) = self.helper("create", lun("one"), SIZE)
        self.assertEqual(one.status, 0, one)
        self.assertEqual(one.out, "\tLUN fs1:%s ... created\n\n\tmapping new lun(s) ... done\n"
                                  "\tdiscovering new lun(s) ... done.\n" % lun("one"))
        self.assertEqual(one.values("lun"), ["fs1:" + lun("one")])
        self.assertEqual(one.reports, [])
        generated = self.igroups() - igroups_before
        self.assertEqual(len(generated), 1, generated)
        (host_igroup,) = generated
        self.assertIn("_fcp", host_igroup)
        self.assertEqual(self.maps(), {(lun("one"), host_igroup)})
        with_one = self.lun_nodes()
        self.assertGreater(len(with_one), len(nodes_before))

        three = [lun("t1"), lun("t2"), lun("t3")]
        (made,) = self.helper("igroups", "named_ig", "create", ",".join(three), SIZE)
        self.assertEqual(made.status, 0, made)
        self.assertEqual(made.out, "".join("\tLUN fs1:%s ... created\n" % p for p in three) +
                         "\n\tmapping new lun(s) ... done\n\tdiscovering new lun(s) ... done.\n")
        self.assertEqual(self.maps(), {(lun("one"), host_igroup)} |
                         {(p, "named_ig") for p in three})
        self.assertGreater(len(self.lun_nodes()), len(with_one))

        (removed,) = self.helper("remove", ",".join([lun("one")] + three), "-",
                                 cmdtype=STORAGE_DELETE)
        self.assertEqual(removed.status, 0, removed)
        self.assertEqual(removed.reports, [])
        self.assertEqual(removed.out, "".join("\t - LUN fs1:%s ... deleted\n" % p
                                              for p in [lun("one")] + three))
        self.assertEqual(self.maps(), set())
        self.assertFalse(self.luns() & set([lun("one")] + three))
        # The generated igroup goes with its last LUN; the named one stays.
        self.assertEqual(self.igroups(), igroups_before)
        self.assertEqual(self.lun_nodes(), nodes_before)

    def test_a_named_igroup_without_the_hosts_ports_gives_71_and_the_luns_go(self):
        (step,) = self.helper("igroups", "foreign_ig", "create", lun("f1") + "," + lun("f2"),
                              SIZE)
        self.assertEqual(step.status, 71, step)
        self.assertIn(2049, step.msgnos())
        self.assertTrue(step.out.endswith(
            "\n\tmapping new lun(s) ... *failed*\n\n\tCleaning up ...\n"
            "\t - LUN fs1:%s ... deleted\n\t - LUN fs1:%s ... deleted\n" % (lun("f1"), lun("f2"))),
            step.out)
        self.assertFalse(self.luns() & {lun("f1"), lun("f2")})

    def test_a_failed_step_leaves_no_new_lun_map_or_device_node(self):
        paths = [lun("x1"), lun("x2"), lun("x3")]
        cases = [
            ("creation fails at the third LUN", lambda: self.sim_fault("lun-create-by-size", 3),
             "\tLUN fs1:%s ... *creation failed*\n" % paths[2]),
            ("a map fails at the second LUN", lambda: self.sim_fault("lun-map", 2),
             "\n\tmapping new lun(s) ... *failed*\n"),
            ("the device scan fails once",
             lambda: self.host_faults({"match": "^devfsadm", "times": "once", "status": 1,
                                       "stderr": "devfsadm: cannot scan\n"}),
             "\tdiscovering new lun(s) ... *failed*\n"),
        ]
        for what, fault, piece in cases:
            with self.subTest(what):
                nodes, maps, luns = self.lun_nodes(), self.maps(), self.luns()
                fault()
                (step,) = self.helper("create", ",".join(paths), SIZE)
                self.assertNotEqual(step.status, 0, step)
                self.assertIn(piece + "\n\tCleaning up ...\n", step.out)
                self.assertEqual(self.luns(), luns)
                self.assertEqual(self.maps(), maps)
                self.assertEqual(self.lun_nodes(), nodes)
                self.tearDown()

    def test_a_failed_label_step_ends_with_done_and_leaves_its_reports(self):
        self.host_faults({"match": "^format", "times": "always", "status": 1,
                          "stderr": "format: cannot label\n"})
        (step,) = self.helper("create", lun("lb1"), SIZE)
        self.assertEqual(step.status, 0, step)
        self.assertTrue(step.out.endswith("\tdiscovering new lun(s) ... done.\n"), step.out)
        self.assertNotEqual(step.reports, [])
        self.assertIn(lun("lb1"), self.luns())
        self.host_faults()
        (removed,) = self.helper("remove", lun("lb1"), "-", cmdtype=STORAGE_DELETE)
        self.assertEqual(removed.status, 0, removed)
        self.assertNotIn(lun("lb1"), self.luns())

    def test_with_the_cleanup_off_nothing_is_taken_back(self):
        self.sim_fault("lun-map", 2)
        paths = [lun("k1"), lun("k2")]
        (step,) = self.helper("cleanup-on", "0", "create", ",".join(paths), SIZE)
        self.assertNotEqual(step.status, 0, step)
        self.assertNotIn("Cleaning up", step.out)
        self.assertTrue(set(paths) <= self.luns())
        self.api("sim-fault-clear")
        (removed,) = self.helper("remove", ",".join(paths), "-", cmdtype=STORAGE_DELETE)
        self.assertEqual(removed.status, 0, removed)
        self.assertFalse(self.luns() & set(paths))

    # ----- other cluster nodes -------------------------------------------------------------

    def test_other_nodes_run_the_disconnect_one_after_another(self):
        names = ["fs1:" + lun("c1"), "fs1:" + lun("c 2")]
        (step,) = self.helper("cluster", NODES, "30", "n3,n2,n3", "nodes",
                              lun("c1") + "," + lun("c 2"), "disconnect", cmdtype=STORAGE_DELETE)
        self.assertEqual(step.status, 0, step)
        self.assertEqual(step.out, " Disconnecting cluster node: n2\ndone on n2\n"
                                   " Disconnecting cluster node: n3\ndone on n3\n")
        words = ["arg=storage", "arg=disconnect", "arg=-lun"] + ["arg=" + n for n in names]
        self.assertEqual(self.node_log(), ["node=n2"] + words + ["node=n3"] + words)

    def test_a_node_failing_with_the_device_marker_stops_the_walk_with_success(self):
        with open(os.path.join(self.root, "tmp", "fail-n2"), "w") as f:
            f.write("kept text\n0001-488 Admin error: cannot identify the devices\n")
        (step,) = self.helper("cluster", NODES, "30", "n2,n3", "nodes", lun("c1"), "connect",
                              cmdtype=STORAGE_DELETE)
        self.assertEqual(step.status, 0, step)
        self.assertEqual(step.out, " Connecting cluster node: n2\nkept text\n")
        self.assertEqual([w for w in self.node_log() if w.startswith("node=")], ["node=n2"])

    def test_a_node_that_times_out_ends_the_process_with_63(self):
        open(os.path.join(self.root, "tmp", "slow-n2"), "w").close()
        out = self.helper("cluster", NODES, "1", "n2,n3", "nodes", lun("c1"), "disconnect",
                          cmdtype=STORAGE_DELETE, code=63)
        self.assertIn("job failed 63\n", out)
        self.assertEqual([w for w in self.node_log() if w.startswith("node=")], ["node=n2"])

    # ----- product-made volume clones ------------------------------------------------------

    def test_only_a_clone_the_product_made_is_destroyed(self):
        self.api("file-write-file", path="/vol/cvol/.stoc.xml", data="<stoc/>".encode().hex())
        self.api("snapshot-create", volume="cvol", snapshot="kvsnap")
        self.api("file-delete-file", path="/vol/cvol/.stoc.xml")
        self.api("snapshot-create", volume="cvol", snapshot="plain")
        self.api("volume-clone-create", parent_volume="cvol", parent_snapshot="kvsnap",
                 volume="kvclone")
        self.api("volume-clone-create", parent_volume="cvol", parent_snapshot="plain",
                 volume="otherclone")
        snaps = self.rows("snapshots", "volume", "name")
        # The clone sees its parent's snapshots up to its backing one.
        self.assertIn(("kvclone", "kvsnap"), snaps)
        self.assertNotIn(("kvclone", "plain"), snaps)
        (step,) = self.helper("twinvols", "/vol/cvol,/vol/kvclone,/vol/otherclone",
                              cmdtype=SNAP_DISCONNECT)
        self.assertEqual(step.status, 0, step)
        self.assertEqual(step.values("twinvol"), ["fs1:/vol/kvclone"])
        # The clone holds only the table of contents, which its listing leaves out: "empty".
        self.assertEqual(step.out,
                         " skipping filer volume fs1:/vol/cvol\n\t(not a twinvol)\n"
                         " skipping filer volume fs1:/vol/otherclone\n"
                         "\t(does not look Kelvane-generated)\n"
                         " destroying empty kelvane-generated twinvol fs1:/vol/kvclone ... done\n")
        volumes = {n for (n,) in self.rows("volumes", "name")}
        self.assertNotIn("kvclone", volumes)
        self.assertIn("otherclone", volumes)
        self.assertIn("cvol", volumes)

    # ----- restored LUNs and the dataset lock ----------------------------------------------

    def test_restored_luns_are_unmapped_and_renamed(self):
        self.api("lun-create-by-size", path=lun("r1"), size=SIZE)
        for group in ("named_ig", "foreign_ig"):
            self.api("lun-map", path=lun("r1"), initiator_group=group)
        (unmapped,) = self.helper("unmaprestored", lun("r1"), "1", cmdtype=SNAP_RESTORE)
        self.assertEqual(unmapped.status, 0, unmapped)
        self.assertEqual({m for m in self.maps() if m[0] == lun("r1")},
                         {(lun("r1"), "foreign_ig")})
        (renamed,) = self.helper("rename", lun("r1"), "-", cmdtype=SNAP_RESTORE)
        self.assertEqual(renamed.status, 0, renamed)
        (name,) = renamed.values("name")
        match = re.fullmatch(r"fs1:/vol/vol1/r1_(\d+)", name)
        self.assertTrue(match, name)
        self.assertTrue(1 <= int(match.group(1)) <= 10000)
        self.assertIn(name[len("fs1:"):], self.luns())
        (short,) = self.helper("rename", name[len("fs1:"):] + "," + lun("none"), "a",
                               cmdtype=SNAP_RESTORE)
        self.assertNotEqual(short.status, 0, short)
        self.assertIn(2819, short.msgnos())
        self.assertIn(name[len("fs1:"):], self.luns())

    def test_the_dataset_lock_is_taken_refreshed_and_released(self):
        where, lock = "/vol/vol1/some/dir", "/vol/vol1/.dataset_lock"
        steps = self.helper("lock", where, "exists", lock, "refresh", where, "exists", lock,
                            "release", where, "exists", lock, "lock", "/vol/novol/x",
                            cmdtype=SNAP_RESTORE)
        self.assertEqual([(s.name, s.status) for s in steps[:6]],
                         [("lock", 0), ("exists", 0), ("refresh", 0), ("exists", 0),
                          ("release", 0), ("exists", 0)])
        self.assertEqual(steps[0].values("acquired"), ["1"])
        self.assertEqual([s.values("present") for s in steps[1:6:2]], [["1"], ["1"], ["0"]])
        self.assertNotEqual(steps[6].status, 0)
        self.assertIn(2840, steps[6].msgnos())

if __name__ == "__main__":
    kvhost.main()
