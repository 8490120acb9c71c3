#!/usr/bin/python3
"""End to end: access checks through management servers, inside a simulated host.

The host reaches the classic systems fs1, fs2 and fs3 and two management servers of
storage-sim, owm1 (release 4.1, allowing KV.Config.Read on fs3 only) and owm2 (release 3.7,
denying everything), both stored with `config set -owm` and reached over HTTPS (verified
against the simulator's CA). The daemon runs with rbac-method "owm" and the answer cache on.

- `config list -version` shows owm1's release as its "owm-about" tells it.
- An ordinary user's `config list` is listed when one storage system grants the right; when
  none does, the report names each system, the user and the deciding server.
- A grant decided in one job's child daemon answers a later job's check once both servers drop
  every connection; with the cache off that listing is refused.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT. Needs root and
namespaces.
"""

import os
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost
# Simulator-only calls sent from inside the host: ADDRESS[:PORT] BODY.
from access_rights_test import SIM_CALL

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")

TOOLS = sanhost.TOOLS
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"

SYSTEMS = {
    "fs1": ("127.0.0.2", "root", "fs1 secret"),
    "fs2": ("127.0.0.3", "root", "fs2 secret"),
    "fs3": ("127.0.0.4", "root", "fs3 secret"),
}
SERVERS = {
    "owm1": ("127.0.0.40", "owmadmin", "owm1 secret"),
    "owm2": ("127.0.0.41", "owmadmin", "owm2 secret"),
}
SIM_PORT = 8088

GRANT_FS3 = ('<rbac admin="*\\kvuser" operation="KV.Config.Read" type="filer" resource="fs3" '
             'result="allow"/>')

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"/>
      <system name="fs2" address="127.0.0.3" user="root" password="fs2 secret"/>
      <system name="fs3" address="127.0.0.4" user="root" password="fs3 secret"/>
      <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owm1 secret"
                   version="4.1">
        %s
      </mgmt-server>
      <mgmt-server name="owm2" address="127.0.0.41" user="owmadmin" password="owm2 secret"
                   version="3.7"/>
    </storage-sim>
    """) % GRANT_FS3

class OwmAccess(sanhost.SanHostCase):
    PREFIX = "e2e-owm-access-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        hosts = "".join("%s\t%s\n" % (a, n) for n, (a, _, _) in SERVERS.items())
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", hosts)
        for name, (_, user, password) in SERVERS.items():
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", name, user,
                     "1", input=password + "\n")
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    def setUp(self):
        self.configure("on")

    def tearDown(self):
        self.enter(KVD, "stop")
        for server in SERVERS:
            self.sim_call(server, "<sim-fault-clear/>")
        self.sim_call("owm1", "<sim-rbac-set>%s</sim-rbac-set>" % GRANT_FS3)

    def configure(self, cache):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + 'rbac-method="owm"\nrbac-cache="%s"\n'
                    'daemon-start-wait-interval="1"\ndaemon-accept-timeout="1"\n' % cache)

    def start(self):
        res = self.enter(KVD, "start")
        self.assertIn("Successfully started daemon\n", res.stdout, res.stdout + res.stderr)

    def sim_call(self, server, body):
        res = self.enter("python3", "-c", SIM_CALL, "%s:%d" % (SERVERS[server][0], SIM_PORT),
                         body)
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results")

    def kelvane(self, user, words, *fields):
        return self.enter(TOOLS + "/kvxcli-test-client", "-user", user, "execute", "18",
                          "cmd_line=kelvane " + words, *fields, timeout=120)

    def test_the_version_listing_shows_the_servers_release(self):
        self.start()
        res = self.kelvane("root", "config list -version", "verbose=1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        rows = [line for line in res.stdout.splitlines() if " owm1 " in line]
        self.assertEqual(len(rows), 1, res.stdout)
        self.assertIn("4.1", rows[0])
        self.assertNotIn("Host not reachable", rows[0])

    def test_the_listing_needs_one_system_that_grants(self):
        self.start()
        listed = self.kelvane("kvuser", "config list")
        self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        self.assertIn("fs3", listed.stdout)
        self.assertNotIn("0002-670", listed.stderr)

        self.sim_call("owm1", "<sim-rbac-set/>")
        refused = self.kelvane("kvuser", "config list")
        self.assertNotEqual(refused.returncode, 0, refused.stdout + refused.stderr)
        self.assertIn("0002-670", refused.stderr)
        for system in SYSTEMS:
            self.assertRegex(refused.stderr,
                             r"KV.Config.Read access denied on filer %s for user \S+\\kvuser on "
                             r"Overwatch server owm1" % system)
        self.assertIn("Obtain access on at least one of the storage system(s) and retry.",
                      refused.stderr)

    def test_a_decided_grant_answers_later_jobs_while_no_server_answers(self):
        self.start()
        first = self.kelvane("kvuser", "config list")
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        for server in SERVERS:
            self.sim_call(server, "<sim-fault-add><call>*</call><action>drop</action>"
                                  "<times>0</times></sim-fault-add>")
        cached = self.kelvane("kvuser", "config list")
        self.assertEqual(cached.returncode, 0, cached.stdout + cached.stderr)
        self.assertIn("fs3", cached.stdout)

        # Without the cache nothing answers: each system's check fails (its report gives way
        # to the listing's own) and the listing is refused.
        self.enter(KVD, "stop")
        self.configure("off")
        self.start()
        refused = self.kelvane("kvuser", "config list")
        self.assertNotEqual(refused.returncode, 0, refused.stdout + refused.stderr)
        self.assertIn("0002-670", refused.stderr)
        self.assertIn("Obtain access on at least one of the storage system(s) and retry.",
                      refused.stderr)
        self.assertNotIn("fs3", refused.stdout)


if __name__ == "__main__":
    kvhost.main()
