#!/usr/bin/python3
"""End to end: the assistant kinds start in a simulated host as the daemon starts them, and
single operations go through the native flavour, its bridge and the Perl flavour object to the
host's commands.

Environment: SIMHOST (the build tree's simhost), KV_BUILD_DIR (a built tree to install from),
ASST_CALLER (kv-assistant-caller, copied into each host). Needs root and namespaces.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

import kvhost
from kvhost import run

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
CALLER = os.environ.get("ASST_CALLER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")

INSIDE = "/opt/kvtest/kv-assistant-caller"


class Host:
    """A started host with the product and the caller in it."""

    def __init__(self, tmp, name, profile=None):
        self.sim = os.path.join(tmp, name)
        args = [SIMHOST, "create", self.sim]
        if profile is not None:
            path = os.path.join(tmp, name + ".json")
            with open(path, "w") as f:
                json.dump(profile, f)
            args += ["--profile", path]
        for a in (args, [SIMHOST, "install", self.sim, BUILD]):
            res = run(*a)
            if res.returncode != 0:
                raise RuntimeError("%s: %s%s" % (" ".join(a), res.stdout, res.stderr))
        tools = os.path.join(self.sim, "root", "opt", "kvtest")
        os.makedirs(tools)
        shutil.copy(CALLER, tools)
        res = run(SIMHOST, "start", self.sim)
        if res.returncode != 0:
            raise RuntimeError("start: " + res.stderr)

    def call(self, *args):
        return run(SIMHOST, "enter", self.sim, "--", INSIDE, *args)

    def registries(self):
        res = self.call("init")
        kinds = {}
        for line in res.stdout.splitlines():
            if not line.startswith(" "):
                name, rest = line.split(":", 1)
                words = rest.split()
                kinds[name] = (int(words[0]), words[1:])
        return res, kinds

    def destroy(self):
        run(SIMHOST, "destroy", self.sim)


def values(stdout):
    out = {}
    for line in stdout.splitlines():
        key, _, value = line.partition(": ")
        out[key] = value
    return out


class Assistants(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-asst-")
        cls.hosts = []
        with open(DEFAULT_PROFILE) as f:
            default = json.load(f)
        # A host that differs in every fact the flavours look at: an older release (no UFS
        # flavour), no MPxIO, no iSCSI initiator, and the cluster software installed. It keeps
        # the default's Fibre Channel port.
        other = json.loads(json.dumps(default))
        other["hostname"] = "solhost2"
        other["release"] = "5.8"
        other["mpxio"] = False
        other.pop("iscsi_initiator_name", None)
        other["packages"]["SUNWscr"] = {
            "PKG": "SUNWscr", "NAME": "Cluster framework", "ARCH": "i386",
            "VERSION": "3.2.0,REV=2006.12.05.22.58", "BASEDIR": "/", "CATEGORY": "system",
            "DESC": "Cluster framework software", "PKGINST": "SUNWscr",
            "STATUS": "completely installed"}
        try:
            cls.default = Host(cls.tmp, "default")
            cls.hosts.append(cls.default)
            cls.other = Host(cls.tmp, "other", other)
            cls.hosts.append(cls.other)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for h in cls.hosts:
            h.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_registries_follow_the_host(self):
        cases = [
            (self.default, {"vm": (0, ["solarissvm"]), "fs": (0, ["nfs4", "ufs", "nfs"]),
                            "os": (0, ["solaris"]), "cluster": (6, []),
                            "mp": (0, ["solarisnull", "solarismpxio"]),
                            "hba": (0, ["solarishwiscsi", "solarisfcp", "solarisiscsi"])}),
            (self.other, {"vm": (0, ["solarissvm"]), "fs": (0, ["nfs4", "nfs"]),
                          "os": (0, ["solaris"]), "cluster": (0, ["sun"]),
                          "mp": (0, ["solarisnull"]),
                          "hba": (0, ["solarishwiscsi", "solarisfcp"])}),
        ]
        for host, expected in cases:
            res, kinds = host.registries()
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            self.assertEqual(kinds, expected, res.stdout)
        # No cluster software: the one flavour's refusal is the kind's report.
        res, _ = self.default.registries()
        self.assertIn("report 1082 (status 6): Initialization of ClusterAssistant failed:",
                      res.stdout)

    def test_host_identity_and_network(self):
        res = self.default.call("os", "solaris", "getHostNetworkAddresses")
        self.assertEqual(res.returncode, 0, res.stderr)
        v = values(res.stdout)
        self.assertEqual([v.get("netAddrs[%d]" % i) for i in range(3)],
                         ["192.0.2.10", "192.0.2.11", "198.51.100.10"])
        self.assertEqual([v.get("netInterfaces[%d]" % i) for i in range(3)],
                         ["e1000g0", "e1000g0:1", "e1000g1"])
        for args, key, expected in [
            (("getLocalHostname",), "hostname", "solhost1.lab.example"),
            (("getType",), "type", "solaris"),
            (("isVersionOkay",), "okp", "1"),
            (("hasCapability", "2"), "hasCap", "1"),
        ]:
            res = self.default.call("os", "solaris", *args)
            self.assertEqual((res.returncode, values(res.stdout).get(key)), (0, expected),
                             res.stdout + res.stderr)
        res = self.default.call("hba", "solarisiscsi", "getEndpointId", "0")
        self.assertEqual(values(res.stdout).get("hostEptId"), "iqn.1986-03.com.example:01:kvhost1")

    def test_error_log_reaches_the_system_log(self):
        text = "assistant test $(touch /tmp/pwned); 'quoted'"
        res = self.default.call("os", "solaris", "logError", "3", text)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        with open(os.path.join(self.default.sim, "state", "syslog")) as f:
            log = f.read()
        self.assertIn(text, log)
        self.assertFalse(os.path.exists(os.path.join(self.default.sim, "root", "tmp", "pwned")))

    def test_rmdir_refuses_a_mounted_tree(self):
        res = self.default.call("os", "solaris", "rmdir", "/", "0")
        self.assertNotEqual(res.returncode, 0)
        self.assertTrue(os.path.isdir(os.path.join(self.default.sim, "root", "etc")))
        made = self.default.call("os", "solaris", "mkdir", "/export/kv test/a b", "1")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertTrue(os.path.isdir(os.path.join(self.default.sim, "root", "export",
                                                   "kv test", "a b")))
        gone = self.default.call("os", "solaris", "rmdir", "/export/kv test", "0")
        self.assertEqual(gone.returncode, 0, gone.stdout + gone.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.default.sim, "root", "export",
                                                     "kv test")))


if __name__ == "__main__":
    kvhost.main()
