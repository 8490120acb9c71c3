#!/usr/bin/python3
"""End to end: the igroup and portset commands and the LUN preparation commands as a user
types them, inside a simulated host (an iSCSI initiator), through the running daemon
(kelvaned start) and the command-line client (kelvane), against the classic system sys1.

The igroup and portset cases check the output, the exit status and the host's files; the LUN
preparation cases the summary and update texts and the refusal of a count past 16 bits (the
limited-id arithmetic, reboot and unmapped-target answers are the unit tests', over doubles).

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root and namespaces.
"""

import os
import textwrap
import unittest

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"
IQN = "iqn.1986-03.com.example:01:kvprep1"

SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="1g"/>
        <igroup name="ig1" type="iscsi" os-type="solaris">
          <initiator name="%s"/>
        </igroup>
        <igroup name="ig_linux" type="iscsi" os-type="linux">
          <initiator name="%s"/>
        </igroup>
        <igroup name="ig_empty" type="iscsi" os-type="solaris"/>
        <portset name="ps1" type="mixed" ports="2"/>
      </system>
    </storage-sim>
    """) % (IQN, IQN)


def message(number):
    """A report's number as the user sees it."""
    return "%04d-%03d" % (number // 1000, number % 1000)


def profile():
    import json
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["iscsi_initiator_name"] = IQN
    p["fc_ports"] = []
    return p


class ConfigLunsIgroups(sanhost.SanHostCase):
    PREFIX = "e2e-config-luns-igroups-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(conf, "a") as f:
            f.write('daemon-accept-timeout="1"\ndaemon-start-wait-interval="1"\n')
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
        super().tearDownClass()

    def kv(self, *words):
        return self.enter(KELVANE, *words, timeout=600)

    def host_file(self, path):
        full = os.path.join(self.sim, "root", path.lstrip("/"))
        if not os.path.exists(full):
            return None
        with open(full) as f:
            return f.read()

    def remove_host_file(self, path):
        full = os.path.join(self.sim, "root", path.lstrip("/"))
        if os.path.exists(full):
            os.unlink(full)

    def test_igroup_add_list_delete(self):
        path = "/opt/TSLYkelvane/.igroup"
        self.remove_host_file(path)
        r = self.kv("igroup", "add", "ig1", "sys1")
        self.assertEqual((r.returncode, r.stdout), (0, "Added igroup configuration for appliance: "
                                                       "sys1 \n"), r.stderr)
        self.assertEqual(self.host_file(path), "sys1\tig1\n")
        r = self.kv("igroup", "list")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "appliance name   igroup name\n" + "-" * 28 +
                         "\nsys1             ig1        \n")
        # An address of the system is not the key the add stored.
        r = self.kv("igroup", "delete", "127.0.0.2")
        self.assertEqual(r.returncode, 72, r.stdout + r.stderr)
        self.assertIn(message(9190), r.stdout + r.stderr)
        self.assertEqual(self.host_file(path), "sys1\tig1\n")
        r = self.kv("igroup", "delete", "sys1")
        self.assertEqual((r.returncode, r.stdout), (0, "Deleted igroup configuration for "
                                                       "appliance: sys1 \n"), r.stderr)
        self.assertEqual(self.host_file(path), "")

    def test_refused_igroups_and_portsets_store_nothing(self):
        cases = [
            # (words, exit status, message, file)
            (["igroup", "add", "ig_linux", "sys1"], 3, 9187, "/opt/TSLYkelvane/.igroup"),
            (["igroup", "add", "ig_empty", "sys1"], 6, 9188, "/opt/TSLYkelvane/.igroup"),
            (["igroup", "add", "ig_none", "sys1"], 6, 9185, "/opt/TSLYkelvane/.igroup"),
            (["portset", "add", "ps_none", "sys1"], 6, 9078, "/opt/TSLYkelvane/.portset"),
        ]
        for words, status, number, path in cases:
            with self.subTest(" ".join(words)):
                self.remove_host_file(path)
                r = self.kv(*words)
                self.assertEqual(r.returncode, status, r.stdout + r.stderr)
                self.assertIn(message(number), r.stdout + r.stderr)
                self.assertNotIn("Added", r.stdout)
                self.assertEqual(self.host_file(path), "")

    def test_portset_add(self):
        path = "/opt/TSLYkelvane/.portset"
        self.remove_host_file(path)
        r = self.kv("portset", "add", "ps1", "sys1")
        self.assertEqual((r.returncode, r.stdout), (0, "Added portset configuration for "
                                                       "appliance: sys1 \n"), r.stderr)
        self.assertEqual(self.host_file(path), "sys1\tps1\n")

    def test_lun_preparation(self):
        # The host's iSCSI target has no LUN id limit: both commands print the unlimited line.
        r = self.kv("config", "check", "luns")
        self.assertEqual((r.returncode, r.stdout), (0, "LUN ID summary:\n\tavailable (prepared, "
                                                       "unreserved and not in use): unlimited\n"),
                         r.stderr)
        r = self.kv("config", "prepare", "luns", "-count", "16")
        self.assertEqual((r.returncode, r.stdout),
                         (0, "LUN ID update:\n\tnow available (prepared, unreserved and not in "
                             "use): unlimited\n\n"), r.stderr)
        r = self.kv("config", "prepare", "luns", "-count", "65536")
        self.assertEqual(r.returncode, 3, r.stdout + r.stderr)
        self.assertIn(message(1704), r.stdout + r.stderr)
        self.assertIn("65536", r.stdout + r.stderr)

if __name__ == "__main__":
    if os.geteuid() != 0 or not ConfigLunsIgroups.SIMHOST:
        print("skipped: needs root and SIMHOST")
        raise SystemExit(77)
    unittest.main()
