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
- The user's snap create of a UFS on a LUN of fs1:/vol/vol1 (/mnt/db, made beforehand over
  the host's FC ports) is made when owm1 grants KV.SnapShot.Write on the volume; refused with
  nothing made when it denies; refused naming both servers' words when each answers neither.
- A volume of fs2, which owm1 does not know yet, is refreshed once at owm1 and asked again at
  most owm-rbac-retries times; a filer check of fs2 is not refreshed.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import os
import textwrap
import time
import xml.etree.ElementTree as ET

import kvhost
import sanhost
# Simulator-only calls sent from inside the host: ADDRESS[:PORT] BODY.
from access_rights_test import SIM_CALL
# The host's FC ports, in an igroup of the systems holding its LUNs.
from snap_commands_test import IGROUP, profile

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")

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
DB_LUN = "/vol/vol1/db_lun"
# Command types and element slots of the daemon's requests.
SNAP_SHOW, SNAP_CREATE, CONFIG_LIST = 1, 2, 18
FILERVOL, FS, SNAPNAME, ELEMENT_SLOTS = 3, 4, 10, 17
# Sends after a refresh, and the seconds before each: small, so that the waits stay short.
RETRIES, RETRY_SLEEP = 2, 1


def rule(operation, kind, resource, result="allow"):
    return ('<rbac admin="*\\kvuser" operation="%s" type="%s" resource="%s" result="%s"/>'
            % (operation, kind, resource, result))


GRANT_FS3 = rule("KV.Config.Read", "filer", "fs3")

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="1g"/>
        %s
      </system>
      <system name="fs2" address="127.0.0.3" user="root" password="fs2 secret">
        <volume name="vol2" size="1g"/>
      </system>
      <system name="fs3" address="127.0.0.4" user="root" password="fs3 secret"/>
      <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owm1 secret"
                   version="4.1">
        %s
      </mgmt-server>
      <mgmt-server name="owm2" address="127.0.0.41" user="owmadmin" password="owm2 secret"
                   version="3.7"/>
    </storage-sim>
    """) % (IGROUP, GRANT_FS3)


def counter(call, pattern):
    """A fault rule that changes no answer (a delay of 1 ms): its "seen" counts the calls
    matching."""
    return ("<sim-fault-add><call>%s</call><pattern>%s</pattern><action>delay</action>"
            "<delay-ms>1</delay-ms><times>0</times></sim-fault-add>" % (call, pattern))


class OwmAccess(sanhost.SanHostCase):
    PREFIX = "e2e-owm-access-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        hosts = "".join("%s\t%s\n" % (a, n) for n, (a, _, _) in SERVERS.items())
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", hosts)
        for name, (_, user, password) in SERVERS.items():
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", name, user,
                     "1", input=password + "\n")
        # /mnt/db: a UFS on a LUN of fs1:/vol/vol1, as an administrator makes it.
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        cls.api("fs1", "lun-create-by-size", path=DB_LUN, size=str(32 << 20), ostype="solaris")
        cls.api("fs1", "lun-map", path=DB_LUN, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper", "fs1",
                 "prepare", DB_LUN, "rawfs", DB_LUN, "/mnt/db", timeout=300)
        # A snapshot of fs2:/vol/vol2 for the listing of its snapshots.
        cls.api("fs2", "snapshot-create", volume="vol2", snapshot="base")
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    def setUp(self):
        self.configure("on")

    def tearDown(self):
        self.enter(KVD, "stop")
        for server in SERVERS:
            self.sim_call(server, "<sim-fault-clear/>")
        self.sim_call("owm1", "<sim-rbac-set>%s<unknown/></sim-rbac-set>" % GRANT_FS3)
        self.sim_call("owm2", "<sim-rbac-set><unknown/></sim-rbac-set>")

    def configure(self, cache):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + 'rbac-method="owm"\nrbac-cache="%s"\n'
                    'daemon-start-wait-interval="1"\ndaemon-accept-timeout="1"\n'
                    'owm-rbac-retries="%d"\nowm-rbac-retry-sleep="%d"\n'
                    % (cache, RETRIES, RETRY_SLEEP))

    def start(self):
        res = self.enter(KVD, "start")
        self.assertIn("Successfully started daemon\n", res.stdout, res.stdout + res.stderr)

    def sim_call(self, name, body):
        """A simulator call of a management server or of a storage system."""
        target = "%s:%d" % (SERVERS[name][0], SIM_PORT) if name in SERVERS else SYSTEMS[name][0]
        res = self.enter("python3", "-c", SIM_CALL, target, body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + res.stdout)
        return results

    def seen(self, server, fault_id):
        """The calls a fault rule of the server has matched."""
        faults = self.sim_call(server, "<sim-fault-list/>").find("faults")
        return {f.findtext("fault-id"): int(f.findtext("seen")) for f in faults}[fault_id]

    def calls(self, server):
        state = self.sim_call(server, "<sim-state-dump/>").find("state")
        return {c.findtext("name"): int(c.findtext("count")) for c in state.find("call-counts")}

    def snapshots(self, system, volume):
        state = self.sim_call(system, "<sim-state-dump/>").find("state")
        return {row.findtext("name") for row in state.find("snapshots")
                if row.findtext("volume") == volume}

    def kelvane(self, user, words, *fields, cmd_type=CONFIG_LIST, elements=None):
        """The command as kelvane sends it for the user: its type, its line, the fields and
        every element slot in order (ELEMENTS: slot -> names)."""
        slots = ["elem=%d:%s" % (kind, ",".join((elements or {}).get(kind, ())))
                 for kind in range(ELEMENT_SLOTS)]
        return self.enter(TOOLS + "/kvxcli-test-client", "-user", user, "execute",
                          str(cmd_type), "cmd_line=kelvane " + words, *fields, *slots,
                          timeout=120)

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

    def test_a_snapshot_needs_the_write_right_on_its_volume(self):
        self.start()
        write = "KV.SnapShot.Write"
        create = "snap create -fs /mnt/db -snapname s1"
        how = {"cmd_type": SNAP_CREATE, "elements": {FS: ["/mnt/db"], SNAPNAME: ["s1"]}}
        # The command's own check first asks KV.Config.Read on the systems: fs3 grants it.
        self.sim_call("owm1", "<sim-rbac-set>%s%s</sim-rbac-set>"
                      % (GRANT_FS3, rule(write, "volume", "fs1:/vol/vol1")))
        made = self.kelvane("kvuser", create, **how)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertIn("s1", self.snapshots("fs1", "vol1"))
        self.api("fs1", "snapshot-delete", volume="vol1", snapshot="s1")

        user = r"\S+\\kvuser"
        denied = ("%s access denied on volume fs1:/vol/vol1 for user %s on Overwatch server owm1"
                  % (write, user))
        undecided = ("Could not check %s access on volume fs1:/vol/vol1 for user %s on Overwatch "
                     "server\\(s\\) owm1, owm2\nReason: maybe on Overwatch server owm1\n"
                     "maybe on Overwatch server owm2\n" % (write, user))
        cases = [
            # case, owm1's rules, owm2's rules, the report
            ("denied", "", "", denied),
            ("neither word", rule(write, "volume", "fs1:/vol/*", "maybe"),
             rule(write, "volume", "fs1:/vol/vol1", "maybe"), undecided),
        ]
        for case, owm1, owm2, report in cases:
            with self.subTest(case):
                self.sim_call("owm1", "<sim-rbac-set>%s%s</sim-rbac-set>" % (GRANT_FS3, owm1))
                self.sim_call("owm2", "<sim-rbac-set>%s</sim-rbac-set>" % owm2)
                refused = self.kelvane("kvuser", create, **how)
                self.assertEqual(refused.returncode, 95, refused.stdout + refused.stderr)
                self.assertIn("0002-332", refused.stderr)
                self.assertRegex(refused.stderr, report)
                self.assertNotIn("s1", self.snapshots("fs1", "vol1"))

    def test_a_volume_the_server_does_not_know_is_refreshed_once(self):
        read = "KV.SnapShot.Read"
        self.sim_call("owm1", "<sim-rbac-set>%s%s<unknown system=\"fs2\"/></sim-rbac-set>"
                      % (GRANT_FS3, rule(read, "volume", "fs2:/vol/vol2")))
        fs2_checks = self.sim_call("owm1", counter("rbac-access-check", "fs2")).findtext(
            "fault-id")
        self.start()

        # A filer check is answered 21041 and not refreshed.
        listed = self.kelvane("kvuser", "config list")
        self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        self.assertEqual(self.calls("owm1").get("owm-object-refresh", 0), 0)
        self.assertEqual(self.seen("owm1", fs2_checks), 1)

        show = {"cmd_type": SNAP_SHOW, "elements": {FILERVOL: ["fs2:/vol/vol2"]}}
        # The volume: 21041, one refresh of fs2, then the send again, which it now answers.
        shown = self.kelvane("kvuser", "snap show -filervol fs2:/vol/vol2", **show)
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        self.assertIn("base", shown.stdout)
        self.assertEqual(self.calls("owm1").get("owm-object-refresh", 0), 1)
        request = self.sim_call("owm1", "<sim-last-request><call>owm-object-refresh</call>"
                                        "</sim-last-request>").find("request")[0]
        self.assertEqual(request.findtext("object-name-or-id"), "fs2")
        self.assertEqual([m.text for m in request.iter("monitor-name")],
                         ["lun", "qtree", "file_system"])
        self.assertEqual(self.seen("owm1", fs2_checks), 3)

        # A server still answering 21041 after the refresh is asked RETRIES more times,
        # RETRY_SLEEP seconds apart, and the next server decides.
        self.sim_call("owm1", "<sim-fault-add><call>rbac-access-check</call><pattern>fs2"
                              "</pattern><action>fail</action><errno>21041</errno><times>0</times>"
                              "</sim-fault-add>")
        started = time.monotonic()
        refused = self.kelvane("kvuser", "snap show -filervol fs2:/vol/vol2", **show)
        took = time.monotonic() - started
        self.assertNotEqual(refused.returncode, 0, refused.stdout + refused.stderr)
        self.assertRegex(refused.stderr, r"%s access denied on volume fs2:/vol/vol2 for user "
                                         r"\S+\\kvuser on Overwatch server owm2" % read)
        self.assertEqual(self.calls("owm1").get("owm-object-refresh", 0), 2)
        self.assertEqual(self.seen("owm1", fs2_checks), 3 + 1 + RETRIES)
        self.assertGreaterEqual(took, RETRIES * RETRY_SLEEP)


if __name__ == "__main__":
    kvhost.main()
