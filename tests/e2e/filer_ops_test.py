#!/usr/bin/python3
"""End to end: the storage-system object's operations inside a simulated host, against storage-sim.

One host reaches four storage-sim systems: the classic system fs1, the holmracks hr1 (release
8.2) and hr2 (release 8.3) of the cluster cl1, and cl1's admin server cs1. The product is
installed in the host; filer_ops_helper loads its configuration as the daemon does, takes the
credentials from the product's store (written by pwset_helper) and speaks verified HTTPS. The
same table of cases runs against fs1 and hr1; where the two dialects answer differently a case
says what each must answer. Each case runs the helper once and checks both sides: what the
helper printed and its exit status, and what the simulator holds and was sent.

The daemon, started in the same host, lists every system with its release text, and a
phone-home event of hr2 goes through the admin server to the cluster's first node.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILER_OPS_HELPER, KVXCLI_CLIENT.
Needs root and namespaces.
"""

import os
import textwrap
import unittest

import kvhost
import sanhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
FILER_OPS_HELPER = os.environ.get("FILER_OPS_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")

TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"

FS1_RELEASE = "Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026"
HR1_RELEASE = "Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026"
HR2_RELEASE = "Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026"

# name: (address, user, password); cs1's plain HTTP port is moved away from the product's, so
# an event that reaches it came over HTTPS.
SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "pw with blanks"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
    "hr2": ("127.0.0.22", "vsadmin", "hr2 secret"),
    "cs1": ("127.0.0.30:8080", "admin", "cs1 secret"),
}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="pw with blanks"
              cifs="started" release="%(fs1)s">
        <volume name="vol1" size="1g">
          <qtree name="q1"/>
          <file path="etc/notes">seeded text</file>
        </volume>
        <volume name="vol2" size="2g"/>
        <igroup name="ig_seed" type="iscsi" os-type="solaris">
          <initiator name="iqn.1986-03.com.example:seed"/>
        </igroup>
        <echoline source-location="fs1:vol1" destination-location="fs2:vol1_m"
                  state="mirrored" status="idle"/>
        <echoline source-location="fs1:/vol/vol1/q1" destination-location="fs2:/vol/m/q1"
                  state="broken-off" status="idle"/>
        <failover partner="fs1b" state="CONNECTED"/>
        <export pathname="/vol/vol1">
          <read-write name="10.1.1.5"/>
          <read-write name="10.1.1.6" negate="true"/>
          <root all-hosts="true"/>
        </export>
        <cifs-share name="share1" mount-point="/vol/vol1"/>
        <cifs-share name="other" mount-point="/vol/vol2"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30" release="%(hr1)s">
        <volume name="vol1" size="1g">
          <qtree name="q1"/>
          <file path="etc/notes">seeded text</file>
        </volume>
        <volume name="vol2" size="2g"/>
        <igroup name="ig_seed" type="iscsi" os-type="solaris">
          <initiator name="iqn.1986-03.com.example:seed"/>
        </igroup>
        <echoline source-location="hr1:vol1" destination-location="hr9:vol1_m"
                  state="mirrored" status="idle"/>
        <echoline source-location="hr1:/vol/vol1/q1" destination-location="hr9:/vol/m/q1"
                  state="broken-off" status="idle"/>
        <export pathname="/vol1">
          <read-write name="10.1.1.5"/>
          <read-write name="10.1.1.6" negate="true"/>
          <root all-hosts="true"/>
        </export>
        <cifs-share name="share1" mount-point="/vol1"/>
        <cifs-share name="other" mount-point="/vol2"/>
      </system>
      <system name="hr2" address="127.0.0.22" mode="cluster" cluster="cl1" node="cl1-02"
              user="vsadmin" password="hr2 secret" api="1.30" release="%(hr2)s">
        <volume name="vol3" size="1g"/>
      </system>
      <admin-server name="cs1" address="127.0.0.30" user="admin" password="cs1 secret"
                    cluster="cl1" http-port="8080" https-port="443">
        <node name="cl1-01"/>
        <node name="cl1-02"/>
      </admin-server>
    </storage-sim>
    """) % {"fs1": FS1_RELEASE, "hr1": HR1_RELEASE, "hr2": HR2_RELEASE}

DUMP = textwrap.dedent("""\
    import sys, urllib.request
    body = b'<qapi version="1.3"><sim-state-dump/></qapi>'
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

MIB = 1024 * 1024


class By:
    """A value that differs between the dialects: what the classic system and what a holmrack
    answers (or is asked)."""

    def __init__(self, classic, cluster):
        self.classic, self.cluster = classic, cluster


def pick(value, dialect):
    return getattr(value, dialect.mode) if isinstance(value, By) else value


class Dialect:
    def __init__(self, mode, system, connecting):
        self.mode, self.system = mode, system
        # What every run of the helper asks while it connects.
        self.connecting = connecting


DIALECTS = [
    # The API version, the identity, the start-up probe of the file calls, and the volume and
    # igroup lists the storage-system object caches when it is acquired.
    Dialect("classic", "fs1", {"system-get-cadmosi-version", "system-get-info",
                               "system-get-version", "file-read-file",
                               "volume-list-info-iter-start", "volume-list-info-iter-next",
                               "volume-list-info-iter-end", "igroup-list-info"}),
    Dialect("cluster", "hr1", {"system-get-cadmosi-version", "system-get-version",
                               "holmrack-get", "file-read-file", "volume-get-iter",
                               "igroup-get-iter"}),
]


class Case:
    """The helper's commands; the lines it prints (a list: exactly these, a set: at least
    these); its exit status; the storage API calls it makes (a set: at least these, a dict:
    exactly these, with how often, beyond those of connecting); and a check of the simulator's
    state afterwards (None: the calls say enough). Any of them may be a By."""

    def __init__(self, what, args, lines, calls, check=None, status=0):
        self.what, self.args, self.lines, self.calls = what, args, lines, calls
        self.check, self.status = check, status


def rows(state, table, *columns):
    return sorted(tuple(r.findtext(c) for c in columns) for r in state.find(table))


def exported_hosts(state, pathname):
    return [h.findtext("name") for r in state.find("nfs-exports")
            if r.findtext("pathname") == pathname for h in r.iter("exports-hostname-info")]


CASES = [
    Case("LUN created, mapped to a new igroup and listed with its map",
         ["lun-create", "/vol/vol1/lun0", str(20 * MIB), "solaris",
          "igroup-create", "ig_host", "iscsi", "solaris",
          "lun-map", "/vol/vol1/lun0", "ig_host",
          "lun-maps", "/vol/vol1/lun0",
          "lun-info", "/vol/vol1/lun0"],
         ["lun-id 0", "ig_host 0", "/vol/vol1/lun0 %d online mapped" % (20 * MIB)],
         By({"lun-create-by-size", "igroup-create", "lun-map", "lun-map-list-info",
             "lun-list-info"},
            {"lun-create-by-size", "igroup-create", "lun-map", "lun-map-list-info",
             "lun-get-iter"}),
         lambda t, s, d: (
             t.assertIn(("/vol/vol1/lun0", str(20 * MIB), "solaris", "1"),
                        rows(s, "luns", "path", "size", "type", "online")),
             t.assertIn(("/vol/vol1/lun0", "ig_host", "0"),
                        rows(s, "maps", "path", "igroup", "lun-id")))),
    Case("LUN unmapped and destroyed",
         ["lun-create", "/vol/vol2/gone", str(4 * MIB), "solaris",
          "lun-map", "/vol/vol2/gone", "ig_seed",
          "lun-unmap", "/vol/vol2/gone", "ig_seed",
          "lun-maps", "/vol/vol2/gone",
          "lun-destroy", "/vol/vol2/gone"],
         ["lun-id 0"],
         {"lun-unmap", "lun-destroy"},
         lambda t, s, d: t.assertNotIn("/vol/vol2/gone", [p for (p,) in rows(s, "luns", "path")])),
    # Without an exact path a holmrack lists the LUNs of the named volume only.
    Case("LUNs of the storage system, or of one volume",
         ["lun-create", "/vol/vol2/other", str(4 * MIB), "solaris", "lun-list", "vol1"],
         By({"/vol/vol1/lun0 %d online mapped" % (20 * MIB),
             "/vol/vol2/other %d online unmapped" % (4 * MIB)},
            ["/vol/vol1/lun0 %d online mapped" % (20 * MIB)]),
         By({"lun-list-info"}, {"lun-get-iter"})),
    # A holmrack answers for a LUN it does not find with the counters left as they were.
    Case("LUN counters, of a LUN and of none",
         ["lun-stats", "/vol/vol1/lun0", "lun-stats", "/vol/vol1/none"],
         By(["read 0 write 0", "error 218046 1538 Failed to get LUNs stats on storage system "
             "fs1 : LUN /vol/vol1/none does not exist"],
            ["read 0 write 0", "read - write -"]),
         By({"lun-stats-list-info"}, {"lun-stats-get-iter": 2}),
         status=By(1, 0)),
    Case("LUN cloned from a snapshot of its volume",
         ["snapshot-create", "vol1", "cs.1",
          "lun-clone", "/vol/vol1/.snapshot/cs.1/lun0", "/vol/vol1/lun0c",
          "lun-info", "/vol/vol1/lun0c"],
         ["/vol/vol1/lun0c %d online unmapped" % (20 * MIB)],
         By({"lun-create-from-snapshot"}, {"clone-create"}),
         lambda t, s, d: t.assertIn(
             ("/vol/vol1/lun0c", "solaris", "/vol/vol1/.snapshot/cs.1/lun0"),
             rows(s, "luns", "path", "type", "backing-snapshot"))),
    Case("igroup made with an initiator and listed beside the seeded one",
         ["igroup-create", "ig_fc", "fcp", "solaris",
          "igroup-add", "ig_fc", "10:00:00:00:c9:aa:bb:cc",
          "igroup-list"],
         {"ig_fc fcp solaris 10:00:00:00:c9:aa:bb:cc",
          "ig_seed iscsi solaris iqn.1986-03.com.example:seed"},
         By({"igroup-create", "igroup-add", "igroup-list-info"},
            {"igroup-create", "igroup-add", "igroup-get-iter"}),
         lambda t, s, d: (
             t.assertIn(("ig_fc", "fcp", "solaris"), rows(s, "igroups", "name", "type", "os-type")),
             t.assertIn(("ig_fc", "10:00:00:00:c9:aa:bb:cc"),
                        rows(s, "initiators", "igroup", "name")))),
    Case("volumes listed, a qtree made and listed",
         ["volume-list", "qtree-create", "vol2", "q7", "qtree-list", "vol2"],
         ["vol0 online %d" % (1024 * MIB), "vol1 online %d" % (1024 * MIB),
          "vol2 online %d" % (2048 * MIB), "q7 normal"],
         By({"volume-list-info-iter-start", "qtree-create", "qtree-list"},
            {"volume-get-iter", "qtree-create", "qtree-list-iter"}),
         lambda t, s, d: t.assertIn(("vol2", "q7"), rows(s, "qtrees", "volume", "name"))),
    Case("directory listed",
         ["dir-list", "/vol/vol1/etc"],
         [". directory", ".. directory", "notes file"],
         By({"file-list-directory-iter-start", "file-list-directory-iter-next"},
            {"file-list-directory-iter"})),
    Case("snapshots made, one deleted, the other listed",
         ["snapshot-create", "vol2", "s.1", "snapshot-create", "vol2", "s.2",
          "snapshot-delete", "vol2", "s.1", "snapshot-list", "vol2"],
         ["s.2"],
         {"snapshot-create", "snapshot-delete", "snapshot-list-info"},
         lambda t, s, d: t.assertEqual([n for (v, n) in rows(s, "snapshots", "volume", "name")
                                        if v == "vol2"], ["s.2"])),
    Case("file written and read back in pieces, a seeded file read",
         ["file-write", "/vol/vol1/etc/kv-note", "a line, with blanks & <marks>",
          "file-read", "/vol/vol1/etc/kv-note", "file-read", "/vol/vol1/etc/notes"],
         ["a line, with blanks & <marks>", "seeded text"],
         {"file-write-file", "file-read-file"},
         lambda t, s, d: t.assertEqual(t.volume_file(d, "vol1", "etc/kv-note"),
                                       "a line, with blanks & <marks>")),
    Case("replication status of a volume and of a qtree",
         By(["echoline-status", "fs1:vol1", "echoline-status", "fs1:/vol/vol1/q1"],
            ["echoline-status", "hr1:vol1", "echoline-status", "hr1:/vol/vol1/q1"]),
         By(["fs1:vol1 fs2:vol1_m mirrored idle",
             "fs1:/vol/vol1/q1 fs2:/vol/m/q1 broken-off idle"],
            ["hr1:vol1 hr9:vol1_m mirrored idle",
             "hr1:/vol/vol1/q1 hr9:/vol/m/q1 broken-off idle"]),
         By({"echoline-get-status"}, {"echoline-get-iter"})),
    # A holmrack has no failover state of its own to report: the operation is not supported
    # there and nothing is asked.
    Case("failover state",
         ["cf-status"],
         By(["enabled fs1b CONNECTED"], ["error 1 0 (no report)"]),
         By({"cf-status"}, dict()),
         status=By(0, 1)),
    Case("NFS: seeded rule listed, a new export added and checked",
         By(["nfs-rules", "/vol/vol1", "nfs-export", "/vol/vol2", "10.1.1.9",
             "nfs-rules", "/vol/vol2", "nfs-check", "10.1.1.9", "/vol/vol2",
             "nfs-check", "10.1.1.6", "/vol/vol1"],
            ["nfs-rules", "/vol1", "nfs-export", "/vol2", "10.1.1.9",
             "nfs-rules", "/vol2", "nfs-check", "10.1.1.9", "/vol2",
             "nfs-check", "10.1.1.6", "/vol1"]),
         By(["/vol/vol1 ro=- rw=10.1.1.5,-10.1.1.6 root=*", "/vol/vol2 ro=- rw=10.1.1.9 root=-",
             "read-write", "denied"],
            ["/vol1 ro=- rw=10.1.1.5,-10.1.1.6 root=*", "/vol2 ro=- rw=10.1.1.9 root=-",
             "read-write", "denied"]),
         By({"nfs-exportfs-list-rules", "nfs-exportfs-append-rules",
             "nfs-exportfs-check-permission"},
            {"nfs-exportfs-list-rules-2", "nfs-exportfs-append-rules",
             "nfs-exportfs-check-permission"}),
         lambda t, s, d: t.assertIn("10.1.1.9",
                                    exported_hosts(s, pick(By("/vol/vol2", "/vol2"), d)))),
    # A holmrack's CIFS state is whether it serves shares, in capitals.
    Case("CIFS state and the shares of one mount point",
         By(["cifs-status", "cifs-shares", "/vol/vol1"], ["cifs-status", "cifs-shares", "/vol1"]),
         By(["started", "share1"], ["STARTED", "share1"]),
         By({"cifs-status", "cifs-share-list-iter-start"}, {"cifs-share-get-iter"})),
]


class FilerOps(sanhost.SanHostCase):
    PREFIX = "e2e-filer-ops-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, FILER_OPS_HELPER, KVXCLI_CLIENT)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    def helper(self, system, *args):
        return self.enter(TOOLS + "/filer_ops_helper", system, *args, timeout=90)

    def state(self, system):
        res = self.enter("python3", "-c", DUMP, SYSTEMS[system][0])
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results/state")

    @staticmethod
    def calls(state):
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def sent(self, before, after):
        """The storage API calls made between two dumps, with how often (not the dumps)."""
        b, a = self.calls(before), self.calls(after)
        return {name: n - b.get(name, 0) for name, n in a.items()
                if n != b.get(name, 0) and name != "sim-state-dump"}

    def sent_beyond_connecting(self, dialect, before, after):
        return {k: v for k, v in self.sent(before, after).items() if k not in dialect.connecting}

    def volume_file(self, dialect, volume, path):
        with open(os.path.join(self.san, "systems", dialect.system, "volumes", volume, "files",
                               path)) as f:
            return f.read()

    def test_operations_reach_the_storage_system(self):
        for d in DIALECTS:
            for case in CASES:
                with self.subTest(d.mode + ": " + case.what):
                    before = self.state(d.system)
                    res = self.helper(d.system, *pick(case.args, d))
                    self.assertEqual(res.returncode, pick(case.status, d),
                                     res.stdout + res.stderr)
                    got = res.stdout.splitlines()
                    lines = pick(case.lines, d)
                    if isinstance(lines, set):
                        self.assertLessEqual(lines, set(got), got)
                    else:
                        self.assertEqual(got, lines)
                    after = self.state(d.system)
                    calls = pick(case.calls, d)
                    if isinstance(calls, dict):
                        self.assertEqual(self.sent_beyond_connecting(d, before, after), calls)
                    else:
                        sent = self.sent(before, after)
                        self.assertLessEqual(calls, set(sent), sent)
                    if case.check is not None:
                        case.check(self, after, d)

    def test_a_refused_call_reports_and_changes_nothing(self):
        # Each: the commands, the one report line (a pattern), the call that was refused, and
        # the LUN that must not be there afterwards. A holmrack names a clone it could not make
        # by its path inside the volume, as it was asked for it.
        cases = [
            (["lun-create", "/vol/novol/lun1", str(MIB), "solaris", "lun-info", "/vol/novol/lun1"],
             By(r"error 218\d{3} 1360 Failed to create LUN /vol/novol/lun1 on storage system "
                r"fs1 : \S",
                r"error 218\d{3} 9057 Failed to create LUN /vol/novol/lun1 on storage system "
                r"hr1 : \S"),
             "lun-create-by-size", "/vol/novol/lun1"),
            (["lun-clone", "/vol/vol1/.snapshot/nosnap/lun0", "/vol/vol1/lunx",
              "lun-info", "/vol/vol1/lunx"],
             By(r"error 218\d{3} 1361 Failed to create LUN /vol/vol1/lunx on storage system "
                r"fs1 : \S",
                r"error 218\d{3} 3358 Failed to clone LUN lunx on storage system hr1 : \S"),
             By("lun-create-from-snapshot", "clone-create"), "/vol/vol1/lunx"),
        ]
        for d in DIALECTS:
            for args, report, call, lun in cases:
                with self.subTest(d.mode + ": " + args[0]):
                    before = self.state(d.system)
                    res = self.helper(d.system, *args)
                    self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                    # The run stops at the failure: the listing after it is not made.
                    out = res.stdout.splitlines()
                    self.assertEqual(len(out), 1, res.stdout)
                    self.assertRegex(out[0], "^" + pick(report, d))
                    after = self.state(d.system)
                    self.assertEqual(self.sent_beyond_connecting(d, before, after),
                                     {pick(call, d): 1})
                    self.assertNotIn(lun, [p for (p,) in rows(after, "luns", "path")])

    def test_an_empty_name_is_refused_before_anything_is_sent(self):
        cases = [
            (["lun-create", "", str(MIB), "solaris"],
             By("error 241260 1360 Failed to create LUN on storage system %s : no LUN path given",
                "error 242260 9057 Failed to create LUN  on storage system %s : "
                "no LUN path given")),
            (["igroup-create", "", "iscsi", "solaris"],
             By("error 241260 1364 Failed to create igroup  on storage system %s: "
                "no igroup name given",
                "error 242260 9065 Failed to create igroup  on storage system %s: "
                "no igroup name given")),
            (["snapshot-create", "vol1", ""],
             By("error 241260 1123 Failed to create snapshot  on storage system %s volume vol1 : "
                "no snapshot name given",
                "error 242260 9045 Failed to create snapshot  on storage system %s volume vol1 : "
                "no snapshot name given")),
        ]
        for d in DIALECTS:
            for args, expected in cases:
                with self.subTest(d.mode + ": " + args[0]):
                    before = self.state(d.system)
                    res = self.helper(d.system, *args)
                    self.assertEqual((res.returncode, res.stdout),
                                     (1, pick(expected, d) % d.system + "\n"), res.stderr)
                    self.assertEqual(self.sent_beyond_connecting(d, before, self.state(d.system)),
                                     {})

    def test_the_daemon_lists_every_system_with_its_release(self):
        with open(os.path.join(self.sim, "root", CONF.lstrip("/")), "a") as f:
            f.write('daemon-start-wait-interval="1"\ndaemon-accept-timeout="1"\n')
        res = self.enter(KVD, "start")
        self.assertIn("Successfully started daemon\n", res.stdout, res.stdout + res.stderr)
        try:
            res = self.enter(TOOLS + "/kvxcli-test-client", "execute", "18",
                             "cmd_line=kelvane config list -version", "verbose=1")
        finally:
            stopped = self.enter(KVD, "stop")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(stopped.returncode, 0, stopped.stdout + stopped.stderr)
        listed = {}
        for line in res.stdout.splitlines():
            words = line.split(None, 3)
            if len(words) == 4 and words[1] in SYSTEMS:
                listed[words[1]] = (words[0], words[3].strip())
        # The admin server is a credential entry, not a storage system: it has no row.
        self.assertEqual(listed, {"fs1": ("root", FS1_RELEASE), "hr1": ("vsadmin", HR1_RELEASE),
                                  "hr2": ("vsadmin", HR2_RELEASE)}, res.stdout)

    def test_a_phone_home_event_reaches_the_first_node_of_the_cluster(self):
        before = self.state("cs1")
        res = self.helper("hr2", "cserver-homecall", "disk full\n\tsee the log")
        self.assertEqual((res.returncode, res.stdout), (0, "sent through cs1\n"), res.stderr)
        events = self.state("cs1").find("node-homecall-events")
        new = [r for r in events
               if r.findtext("seq") not in {e.findtext("seq")
                                            for e in before.find("node-homecall-events")}]
        # hr2 lives on cl1-02, but the event goes to the node the admin server lists first.
        self.assertEqual([(r.findtext("node"), r.findtext("event-description"),
                           r.findtext("computer-name")) for r in new],
                         [("cl1-01", "disk full\n\tsee the log", "kvhost1")])
        # Nothing of it went to the holmrack itself.
        self.assertEqual(len(self.state("hr2").find("homecall-events")), 0)


if __name__ == "__main__":
    kvhost.main()
