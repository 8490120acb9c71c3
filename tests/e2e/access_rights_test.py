#!/usr/bin/python3
"""End to end: access rights inside a simulated host, against storage-sim.

One host reaches the classic system fs1 and the holmrack hr1 (release 8.3, cluster cl1 with
its admin server cs1). Both keep the host's access files as ordinary files in the directory
kvprbac of their root volume vol0.

Native rights: access_rights_helper reads the files as a command's access check does, under
one operation: the host's own file, else the generic one, else no rights (or all of them when
the configuration says so). A failing read of the host's file falls back to the generic file
and leaves the operation's earlier reports in place.

Management-server rights: with rbac-method "owm" and no management server reachable, an
ordinary user's `config list` sent to the running daemon is refused with the report that names
each storage system and the missing cache record; root's is listed without any question to the
storage systems.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, ACCESS_RIGHTS_HELPER,
KVXCLI_CLIENT. Needs root and namespaces.
"""

import os
import re
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
ACCESS_RIGHTS_HELPER = os.environ.get("ACCESS_RIGHTS_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")

TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
    "cs1": ("127.0.0.30:8080", "admin", "cs1 secret"),
}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol0" size="1g"/>
        <volume name="vol1" size="1g"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026">
        <volume name="vol0" size="1g"/>
        <volume name="vol1" size="1g"/>
      </system>
      <admin-server name="cs1" address="127.0.0.30" user="admin" password="cs1 secret"
                    cluster="cl1" http-port="8080" https-port="443">
        <node name="cl1-01"/>
      </admin-server>
    </storage-sim>
    """)

# Simulator-only calls, sent from inside the host (the systems live in its network).
SIM_CALL = textwrap.dedent("""\
    import sys, urllib.request
    body = ('<qapi version="1.3">%s</qapi>' % sys.argv[2]).encode()
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)


class AccessRights(sanhost.SanHostCase):
    PREFIX = "e2e-access-rights-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, ACCESS_RIGHTS_HELPER, KVXCLI_CLIENT)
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

    def tearDown(self):
        with open(self.conf, "w") as f:
            f.write(self.conf_text)
        for system in ("fs1", "hr1"):
            self.sim_call(system, "<sim-fault-clear/>")
            self.put(system, None, None)

    def configure(self, *lines):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + "".join(line + "\n" for line in lines))

    def sim_call(self, system, body):
        res = self.enter("python3", "-c", SIM_CALL, SYSTEMS[system][0], body)
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results")

    def calls(self, system):
        state = self.sim_call(system, "<sim-state-dump/>").find("state")
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def put(self, system, host_text, generic_text):
        """The access files on the system's root volume: None for none."""
        directory = os.path.join(self.san, "systems", system, "volumes", "vol0", "files",
                                 "kvprbac")
        os.makedirs(directory, exist_ok=True)
        for name, text in (("kv%s.prbac" % self.host, host_text), ("kvgeneric.prbac", generic_text)):
            path = os.path.join(directory, name)
            if os.path.exists(path):
                os.remove(path)
            if text is not None:
                with open(path, "w") as f:
                    f.write(text)

    def helper(self, system, *args):
        return self.enter(TOOLS + "/access_rights_helper", system, *args, timeout=90)

    def test_native_rights_come_from_the_files_on_the_root_volume(self):
        host_file = "/vol/vol0/kvprbac/kv%s.prbac or kvgeneric.prbac" % self.host
        cases = [
            ("the host's file", "snap all\n", "STORAGE ALL", False, "levels 123",
             "This host has the following access permission to filer, {sys}:\n\tSNAP ALL\n"
             "\tCommands allowed:\n\t\tsnap create\n\t\tsnap restore\n\t\tsnap delete\n"
             "\t\tsnap rename\n"),
            ("the generic file", None, "storage use", False, "levels 5", None),
            ("a keyword that is none", "SNAPSHOT ALL", "ALL ACCESS", False, "levels ",
             "The access permission file, %s, on filer, {sys}, is not in the correct format.\n"
             "Granting no permissions to filer, {sys}.\n" % host_file),
            ("no file", None, None, False, "levels ",
             "Unable to read the access permission file, %s, on filer, {sys}.  Verify that the "
             "file is present.\nGranting no permissions to filer, {sys}.\n" % host_file),
            ("no file, all access configured", None, None, True, "levels 1234567", None),
        ]
        for system in ("fs1", "hr1"):
            for what, host_text, generic_text, all_access, levels, report in cases:
                with self.subTest(system + ": " + what):
                    self.configure('all-access-if-rbac-unspecified="%s"'
                                   % ("on" if all_access else "off"))
                    self.put(system, host_text, generic_text)
                    res = self.helper(system, "levels", "show", "reports")
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    lines = res.stdout.split("\n", 1)
                    self.assertEqual(lines[0], levels)
                    if report is not None:
                        self.assertEqual(lines[1], report.format(sys=system), res.stdout)
                    # Missing files leave no report behind.
                    self.assertNotIn("report ", res.stdout)

    def test_a_failing_read_of_the_hosts_file_falls_back_to_the_generic_one(self):
        for system in ("fs1", "hr1"):
            with self.subTest(system):
                self.put(system, "NONE", "STORAGE ALL")
                fault = ("<sim-fault-add><call>file-read-file</call><pattern>*kv%s.prbac"
                         "</pattern><action>fail</action><errno>13114</errno><reason>disk "
                         "error</reason><times>0</times></sim-fault-add>" % self.host)
                self.assertIsNotNone(self.sim_call(system, fault).findtext("fault-id"))
                res = self.helper(system, "seed", "levels", "reports")
                self.assertEqual((res.returncode, res.stdout),
                                 (0, "levels 456\nreport 6 1104 earlier report\n"), res.stderr)
                faults = self.sim_call(system, "<sim-fault-list/>").find("faults")
                self.assertGreater(int(faults.find("fault").findtext("fired")), 0)

    def test_an_ordinary_user_is_refused_by_the_management_server_check(self):
        self.configure('rbac-method="owm"', 'rbac-cache="on"', 'daemon-start-wait-interval="1"',
                       'daemon-accept-timeout="1"')
        # A management server is configured, but none can be reached.
        self.must(self.SIMHOST, "enter", self.sim, "--", TOOLS + "/pwset_helper", "owm1",
                  "admin", "1", input="owm secret\n")
        res = self.enter(KVD, "start")
        self.assertIn("Successfully started daemon\n", res.stdout, res.stdout + res.stderr)
        try:
            before = {s: self.calls(s) for s in ("fs1", "hr1")}
            as_root = self.enter(TOOLS + "/kvxcli-test-client", "-user", "root", "execute", "18",
                                 "cmd_line=kelvane config list")
            after_root = {s: self.calls(s) for s in ("fs1", "hr1")}
            as_user = self.enter(TOOLS + "/kvxcli-test-client", "-user", "kvuser", "execute",
                                 "18", "cmd_line=kelvane config list")
        finally:
            stopped = self.enter(KVD, "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stdout + stopped.stderr)

        # Root gets the listing and no storage system is asked anything for it.
        self.assertEqual(as_root.returncode, 0, as_root.stdout + as_root.stderr)
        self.assertIn("fs1", as_root.stdout)
        for system in ("fs1", "hr1"):
            changed = {k for k, v in after_root[system].items()
                       if v != before[system].get(k, 0) and k != "sim-state-dump"}
            self.assertEqual(changed, set(), system)

        # The user is refused: the report names every storage system, the missing cache
        # record and what to do; the listing is not shown.
        self.assertNotEqual(as_user.returncode, 0, as_user.stdout + as_user.stderr)
        self.assertNotIn("fs1", as_user.stdout)
        refusal = ("Could not check KV.Config.Read access on filer %s for user \\S+\\\\kvuser "
                   "from RBAC cache, reason: No record exists in cache")
        for system in ("fs1", "hr1"):
            self.assertRegex(as_user.stderr, refusal % system)
        self.assertIn("0002-670", as_user.stderr)
        self.assertIn("Obtain access on at least one of the storage system(s) and retry.",
                      as_user.stderr)
        self.assertIsNone(re.search("root.*from RBAC cache", as_user.stderr))


if __name__ == "__main__":
    kvhost.main()
