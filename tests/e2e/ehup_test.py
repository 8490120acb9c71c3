#!/usr/bin/python3
"""End to end: ehup inside a simulated host with the product installed, against storage-sim.

Environment: SIMHOST (the build tree's simhost), KV_BUILD_DIR (a built tree to install from),
STORAGE_SIM and PWSET_HELPER (programs copied into the host). Needs root and namespaces.

Storage systems of the host (names in its /etc/hosts):
  fs1  127.0.0.2  HTTP and HTTPS     the good case
  fs2  127.0.0.3  HTTP only          ehup must not fall back to plain HTTP
  fs3  127.0.0.4  HTTP and HTTPS     the stored password is wrong
  fs1alias -> 127.0.0.2              a name fs1's certificate was not issued for
"""

import os
import shutil
import subprocess
import sys
import textwrap
import unittest

import kvhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")

EHUP = "/opt/TSLYkelvane/bin/ehup"
TOOLS = "/opt/kvtest"  # inside the host

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="s3cret with blanks">
        <volume name="vol1" aggregate="aggr0" size="1g"><qtree name="q1"/></volume>
      </system>
      <system name="fs2" address="127.0.0.3" user="root" password="plain" https-port="0"/>
      <system name="fs3" address="127.0.0.4" user="root" password="right"/>
    </storage-sim>
    """)
HOSTS = "127.0.0.2\tfs1\n127.0.0.3\tfs2\n127.0.0.4\tfs3\n127.0.0.2\tfs1alias\n"

# Asks one simulated system for its state (the simulator-only call, over its HTTP port).
DUMP = textwrap.dedent("""\
    import sys, urllib.request
    body = b'<qapi version="1.3"><sim-state-dump/></qapi>'
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)

WRONG = "Xq7-not-the-password"
NO_ENTRY = ("Could not get password for the filer.\n"
            "Use kelvane config set command to set the password for the filer.\n")


class Ehup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-ehup-")
        cls.sim = os.path.join(cls.tmp, "host")
        cls.storage = None
        try:
            cls._bring_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _bring_up(cls):
        sim = cls.sim
        cls.must(SIMHOST, "create", sim)
        cls.must(SIMHOST, "install", sim, BUILD)
        tools = os.path.join(sim, "root", TOOLS.lstrip("/"))
        os.makedirs(tools)
        for prog in (STORAGE_SIM, PWSET_HELPER):
            shutil.copy(prog, tools)
        san = os.path.join(sim, "san")
        with open(os.path.join(san, "systems.xml"), "w") as f:
            f.write(SIM_CONFIG)
        cls.must(STORAGE_SIM, "--make-ca", san)
        cls.must(SIMHOST, "add-ca", sim, os.path.join(san, "ca", "ca.crt"))
        cls.must(SIMHOST, "start", sim)
        cls.must(SIMHOST, "enter", sim, "--", "/bin/sh", "-c", 'printf "$1" >> /etc/hosts', "sh",
                 HOSTS)
        cls.storage = subprocess.Popen(
            [SIMHOST, "enter", sim, "--", TOOLS + "/storage-sim", "--state", "/.simhost/san",
             "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen = ""
        while "storage-sim: ready" not in seen:
            line = kvhost.readline_within(cls.storage.stdout, "storage-sim's ready line", 30)
            if not line:
                raise RuntimeError("storage-sim did not come up: " + seen)
            seen += line

        cls.pwset("fs10", "root", "not-fs1")  # a longer name first: not to be taken for fs1
        cls.pwset("fs1", "root", "s3cret with blanks")
        cls.pwset("fs1alias", "root", "s3cret with blanks")
        cls.pwset("fs2", "root", "plain")
        cls.pwset("fs3", "root", WRONG)

    @classmethod
    def tearDownClass(cls):
        if os.path.isdir(os.path.join(cls.sim, "root")):
            run(SIMHOST, "destroy", cls.sim)
        if cls.storage is not None:
            cls.storage.wait(timeout=30)
            cls.storage.stdout.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def must(cls, *args, **kw):
        res = run(*args, **kw)
        if res.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(args), res.returncode,
                                                         res.stdout, res.stderr))
        return res

    @classmethod
    def pwset(cls, name, user, password):
        cls.must(SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", name, user,
                 input=password + "\n")

    def ehup(self, *args):
        return run(SIMHOST, "enter", self.sim, "--", EHUP, *args, timeout=90)

    def state(self, address):
        res = run(SIMHOST, "enter", self.sim, "--", "python3", "-c", DUMP, address)
        self.assertEqual(res.returncode, 0, res.stderr)
        return ET.fromstring(res.stdout).find("results/state")

    def transfers(self, address):
        return sorted((t.findtext("kind"), t.findtext("target"), t.findtext("count"))
                      for t in self.state(address).find("transfers"))

    def calls(self, address):
        return {c.findtext("name"): c.findtext("count")
                for c in self.state(address).find("call-counts")}

    def test_updates_reach_the_storage_system(self):
        before = self.transfers("127.0.0.2")
        res = self.ehup("ECHOLINE", "Update", "fs1:/vol/vol1/q1")
        self.assertEqual((res.returncode, res.stdout), (0, "\nEcholine update Success.\n"),
                         res.stderr)
        res = self.ehup("holdfast", "update", "fs1:/vol/vol1/q1")
        self.assertEqual((res.returncode, res.stdout), (0, "\nHoldfast update Success.\n"),
                         res.stderr)
        # Echoline names the whole target, Holdfast only the path after the last colon.
        after = self.transfers("127.0.0.2")
        self.assertEqual(sorted(set(after) - set(before)),
                         [("echoline", "fs1:/vol/vol1/q1", "1"),
                          ("holdfast", "/vol/vol1/q1", "1")])

    def test_wrong_password_is_refused(self):
        res = self.ehup("echoline", "update", "fs3:/vol/vol1")
        self.assertEqual(res.returncode, 255)
        self.assertTrue(res.stdout.startswith("Echoline update failed:"), res.stdout)
        self.assertTrue(res.stdout.endswith(" errno:13002\n"), res.stdout)
        self.assertNotIn(WRONG, res.stdout + res.stderr)
        self.assertEqual(self.transfers("127.0.0.4"), [])

    def test_unknown_system_fails_at_once(self):
        for target in ("nosuch:/vol/vol1", ":/vol/vol1", "fs1:/vol/v:x"):
            res = self.ehup("echoline", "update", target)
            self.assertEqual((res.returncode, res.stdout), (255, "Invalid Filer\n"), target)

    def test_password_goes_over_verified_https_only(self):
        # fs2 serves plain HTTP only: the call is not made there at all.
        res = self.ehup("echoline", "update", "fs2:/vol/vol0")
        self.assertEqual(res.returncode, 255)
        self.assertTrue(res.stdout.startswith("Echoline update failed:"), res.stdout)
        self.assertTrue(res.stdout.endswith(" errno:111\n"), res.stdout)
        self.assertNotIn("echoline-update", self.calls("127.0.0.3"))
        # fs1 under a name its certificate does not carry: the peer check refuses it.
        before = self.transfers("127.0.0.2")
        res = self.ehup("holdfast", "update", "fs1alias:/vol/vol1/alias")
        self.assertEqual(res.returncode, 255)
        self.assertTrue(res.stdout.startswith("Holdfast update failed:"), res.stdout)
        self.assertTrue(res.stdout.endswith(" errno:79\n"), res.stdout)
        self.assertEqual(self.transfers("127.0.0.2"), before)

    def test_system_without_credentials(self):
        res = self.ehup("echoline", "update", "localhost:/vol/vol1")
        self.assertEqual((res.returncode, res.stdout), (255, NO_ENTRY))


if __name__ == "__main__":
    kvhost.main()
