#!/usr/bin/python3
"""End to end: phone-home events of kelvaned inside a simulated host, against storage-sim.

The host has four storage systems configured: the classic systems fs1 and fs2, the holmrack
hr2 (release 8.3, cluster cl1, whose events go through its admin server cs1 to the cluster's
first node) and fs9, which nothing answers. With "homecall-enabled" on, `kelvaned start` sends
event 1 and `kelvaned restart` event 2 to every configured system that answers; each event
sent is a line of /tmp/.kelvane_hcal_sent, which a new daemon truncates and its child daemons
append to. A command that fails with a report sends event 4 to the systems its names name.
Off, nothing is sent. An event refused by one system leaves the other systems' events, the
daemon's start and the file's other lines as they are.

A failed command's event goes to the configured system its error text names, else to every
system its names name (homecall_helper sends it as the report printer does).

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, HOMECALL_HELPER.
Needs root and namespaces.
"""

import os
import re
import stat
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")
HOMECALL_HELPER = os.environ.get("HOMECALL_HELPER", "")

TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"
SENT = "/tmp/.kelvane_hcal_sent"

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "fs2": ("127.0.0.3", "root", "fs2 secret"),
    "hr2": ("127.0.0.22", "vsadmin", "hr2 secret"),
    "fs9": ("127.0.0.9", "root", "nobody answers"),
    "cs1": ("127.0.0.30:8080", "admin", "cs1 secret"),
}
ANSWERING = ("fs1", "fs2", "hr2")

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="fs2" address="127.0.0.3" user="root" password="fs2 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr2" address="127.0.0.22" mode="cluster" cluster="cl1" node="cl1-02"
              user="vsadmin" password="hr2 secret" api="1.30"
              release="Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026">
        <volume name="vol3" size="1g"/>
      </system>
      <admin-server name="cs1" address="127.0.0.30" user="admin" password="cs1 secret"
                    cluster="cl1" http-port="8080" https-port="443">
        <node name="cl1-01"/>
        <node name="cl1-02"/>
      </admin-server>
    </storage-sim>
    """)

SIM_CALL = textwrap.dedent("""\
    import sys, urllib.request
    body = ('<qapi version="1.3">%s</qapi>' % sys.argv[2]).encode()
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

# The record's element lists go by position: the LUN list is the eighth.
LUN_ELEMENTS = ["elem=%d:" % i for i in range(7)] + ["elem=7:fs1:/vol/vol1/lun_a"]

LINE = re.compile(r"^storage controller=(\S+), event_id=(\d+), category=([^,]*), subject:(.*), "
                  r"homecall=0, loglevel=(\d+)$")


class Homecall(sanhost.SanHostCase):
    PREFIX = "e2e-homecall-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, HOMECALL_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                            "hostname").stdout.strip()
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    def setUp(self):
        self.sent_file = os.path.join(self.sim, "root", SENT.lstrip("/"))
        if os.path.lexists(self.sent_file):
            os.remove(self.sent_file)
        self.marks = {s: self.seqs(s) for s in ("fs1", "fs2", "hr2")}
        self.node_mark = {e.findtext("seq") for e in self.state("cs1").find("node-homecall-events")}

    def tearDown(self):
        self.enter(KVD, "stop")
        with open(self.conf, "w") as f:
            f.write(self.conf_text)
        for system in ("fs1", "fs2", "hr2"):
            self.sim_call(system, "<sim-fault-clear/>")

    def configure(self, enabled):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + 'homecall-enabled="%s"\n' % ("on" if enabled else "off")
                    + 'daemon-start-wait-interval="1"\ndaemon-accept-timeout="1"\n')

    def sim_call(self, system, body):
        res = self.enter("python3", "-c", SIM_CALL, SYSTEMS[system][0], body)
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results")

    def state(self, system):
        return self.sim_call(system, "<sim-state-dump/>").find("state")

    def seqs(self, system):
        return {e.findtext("seq") for e in self.state(system).find("homecall-events")}

    def new_events(self):
        """(system, event id, category) of every event since setUp; hr2's come from cs1."""
        found = []
        for system in ("fs1", "fs2"):
            for e in self.state(system).find("homecall-events"):
                if e.findtext("seq") not in self.marks[system]:
                    found.append((system, e.findtext("event-id"), e.findtext("category")))
        self.assertEqual(self.seqs("hr2"), self.marks["hr2"], "hr2 got an event directly")
        for e in self.state("cs1").find("node-homecall-events"):
            if e.findtext("seq") not in self.node_mark:
                found.append(("cs1/" + e.findtext("node"), e.findtext("event-id"),
                              e.findtext("category")))
        return sorted(found)

    def sent_lines(self):
        if not os.path.exists(self.sent_file):
            return None
        with open(self.sent_file) as f:
            return f.read().splitlines()

    def start(self, word="start"):
        res = self.enter(KVD, word, timeout=120)
        self.assertIn("Successfully started daemon\n", res.stdout, res.stdout + res.stderr)

    def check_lines(self, lines, expected):
        """expected: (system, event id, category, log level) per line, in any order."""
        self.assertIsNotNone(lines, "no sent-events file")
        got = []
        for line in lines:
            m = LINE.match(line)
            self.assertIsNotNone(m, line)
            system, event, category, subject, level = m.groups()
            self.assertTrue(subject.startswith("host_name=%s, host_os=" % self.host), subject)
            self.assertIn(", No of controller=4, SG/RBAC=native, ", subject)
            got.append((system, event, category, level))
        self.assertEqual(sorted(got), sorted(expected))

    def test_start_and_restart_reach_every_system_that_answers(self):
        self.configure(True)
        self.start()
        started = [(s, "1", "daemon started", "6") for s in ANSWERING]
        self.check_lines(self.sent_lines(), started)
        self.assertEqual(self.new_events(), sorted(
            [("cs1/cl1-01", "1", "daemon started"), ("fs1", "1", "daemon started"),
             ("fs2", "1", "daemon started")]))

        # The restarted daemon is a new process: its first event truncates the file.
        self.start("restart")
        self.check_lines(self.sent_lines(), [(s, "2", "daemon restarted", "6") for s in ANSWERING])
        self.assertEqual(len([e for e in self.new_events() if e[1] == "2"]), 3)

        # A command that fails with a report: event 4 to the system its LUN names, appended by
        # the child daemon to the lines its master wrote.
        res = self.enter(TOOLS + "/kvxcli-test-client", "-user", "root", "execute", "8",
                         "cmd_line=kelvane storage show -lun fs1:/vol/vol1/lun_a", *LUN_ELEMENTS)
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        lines = self.sent_lines()
        self.assertEqual(len(lines), 4, lines)
        self.check_lines(lines[3:], [("fs1", "4", "storage show failed", "3")])
        # The event tells the report: its number, then its text (on the line's one line).
        # The LUN is not on the host: show fails with 1185.
        self.assertIn(", Protocol=iscsi,1185: storage show failed: ", lines[3])
        self.assertTrue(lines[3].endswith(", homecall=0, loglevel=3"), lines[3])
        self.assertIn(("fs1", "4", "storage show failed"), self.new_events())

    def test_a_failed_commands_event_goes_to_the_systems_it_names(self):
        self.configure(True)
        cases = [
            ("the error text names a configured system",
             ["Could not create the LUN on storage system fs2 : volume full",
              "filer:fs1", "lun:hr2:/vol/vol3/lun_b"],
             [("fs2", "4", "snap create failed")]),
            ("only the record names systems",
             ["the disk group is busy", "volume:fs1:/vol/dbvol", "lun:fs1:/vol/dbvol/lun_a"],
             [("fs1", "4", "snap create failed")]),
            ("an unknown system in the text, two in the record",
             ["Could not reach storage system fs7 now", "filer:fs2", "volume:fs1:/vol/v"],
             [("fs1", "4", "snap create failed"), ("fs2", "4", "snap create failed")]),
        ]
        for what, args, expected in cases:
            with self.subTest(what):
                self.setUp()
                res = self.enter(TOOLS + "/homecall_helper", *args, timeout=90)
                self.assertEqual(res.stdout, "sent 0\n", res.stdout + res.stderr)
                self.assertEqual(self.new_events(), expected)

    def test_off_nothing_is_sent(self):
        self.configure(False)
        self.start()
        res = self.enter(TOOLS + "/kvxcli-test-client", "-user", "root", "execute", "8",
                         "cmd_line=kelvane storage show -lun fs1:/vol/vol1/lun_a", *LUN_ELEMENTS)
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.new_events(), [])
        self.assertIsNone(self.sent_lines())

    def test_a_system_refusing_the_event_leaves_the_others(self):
        self.configure(True)
        fault = ("<sim-fault-add><call>ems-homecall-log</call><action>fail</action>"
                 "<errno>13114</errno><reason>event log full</reason><times>0</times>"
                 "</sim-fault-add>")
        self.assertIsNotNone(self.sim_call("fs2", fault).findtext("fault-id"))
        self.start()
        self.assertEqual(self.new_events(), sorted(
            [("cs1/cl1-01", "1", "daemon started"), ("fs1", "1", "daemon started")]))
        self.check_lines(self.sent_lines(),
                         [("fs1", "1", "daemon started", "6"), ("hr2", "1", "daemon started", "6")])
        faults = self.sim_call("fs2", "<sim-fault-list/>").find("faults")
        self.assertGreater(int(faults.find("fault").findtext("fired")), 0)
        # The daemon runs on.
        status = self.enter(KVD, "status")
        self.assertEqual(status.returncode, 0, status.stdout + status.stderr)

    def test_a_link_planted_at_the_file_is_not_written_through(self):
        self.configure(True)
        victim = os.path.join(self.sim, "root", "etc", "kvvictim")
        with open(victim, "w") as f:
            f.write("keep\n")
        os.symlink("/etc/kvvictim", self.sent_file)
        try:
            self.start()
            with open(victim) as f:
                self.assertEqual(f.read(), "keep\n")
            # The events themselves still went out.
            self.assertEqual(len(self.new_events()), 3)
        finally:
            os.remove(victim)

    def test_a_fifo_planted_at_the_file_holds_nothing_up(self):
        self.configure(True)
        os.mkfifo(self.sent_file)
        # The start's first event replaces the FIFO (a start blocked in its open would never
        # answer).
        self.start()
        self.assertTrue(stat.S_ISREG(os.lstat(self.sent_file).st_mode))
        self.check_lines(self.sent_lines(), [(s, "1", "daemon started", "6") for s in ANSWERING])
        # Planted after the start: a child daemon's event appends, so it leaves the FIFO as it
        # is and its line unrecorded; the command ends, its event goes out, the daemon runs on.
        os.remove(self.sent_file)
        os.mkfifo(self.sent_file)
        res = self.enter(TOOLS + "/kvxcli-test-client", "-user", "root", "execute", "8",
                         "cmd_line=kelvane storage show -lun fs1:/vol/vol1/lun_a", *LUN_ELEMENTS,
                         timeout=120)
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.sent_file).st_mode))
        self.assertIn(("fs1", "4", "storage show failed"), self.new_events())
        status = self.enter(KVD, "status")
        self.assertEqual(status.returncode, 0, status.stdout + status.stderr)


if __name__ == "__main__":
    kvhost.main()
