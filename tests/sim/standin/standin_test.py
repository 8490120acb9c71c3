#!/usr/bin/python3
"""Tests of the simulated host's stand-in commands and Solaris identity.

    python3 standin_test.py [GROUP...]
        groups: Commands Faults Install Host Disks Mounts Discovery Fabric Svm SvmHost
                Multipath HwIscsi

Commands, Faults, Disks, Mounts and Discovery run the stand-in program directly on a state and
root directory of their own (Disks, Mounts and Discovery against a storage system's view call
answered on a loopback port); Install runs the installer on a scratch host tree; Host and Fabric
need root, namespaces and the build tree's simhost (SIMHOST), installer (STANDIN_INSTALL) and
embedded-Perl harness (PERL_EMBED), Fabric also storage-sim (STORAGE_SIM), and skip without them. Every directory is a fresh one in the hosts' directory (sim/host/hostdir.py), removed at the
end, and every host is destroyed. Svm (the volume manager's disk sets), Multipath (MPxIO's names,
luxadm display, iostat) and HwIscsi (the hardware iSCSI tool) run as Disks does; SvmHost, a disk
set found again on clones of its LUNs, needs what Fabric needs, as does HwIscsi's device-instance
file check.
"""

import base64
import errno
import hashlib
import http.server
import importlib.util
import json
import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import sys
import textwrap
import threading
import time
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape as xml_escape

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
STANDIN_DIR = os.path.join(SOURCE, "sim", "host", "standin")
sys.path.insert(0, os.path.join(SOURCE, "sim", "host"))
import hostdir  # noqa: E402
STANDIN = os.path.join(STANDIN_DIR, "standin")
INSTALLER = os.path.join(STANDIN_DIR, "install")
SIMHOST = os.environ.get("SIMHOST", "")
BUILD_INSTALLER = os.environ.get("STANDIN_INSTALL", "")
PERL_EMBED = os.environ.get("PERL_EMBED", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")

PROFILE = {
    "hostname": "node1",
    "domain": "lab.example",
    "release": "5.10",
    "version": "Generic_147441-01",
    "boot_time": "2026-12-01T08:05:00",
    "uuid": "564d7a1c-3e5b-8f21-0a6c-12ab34cd56ef",
    "interfaces": [
        {"name": "e1000g0", "address": "192.0.2.10", "netmask": "255.255.255.0", "mtu": 1500,
         "ether": "0:c:29:aa:bb:cc"},
        {"name": "e1000g0:1", "address": "192.0.2.11", "netmask": "255.255.255.0"},
    ],
    "nis": {"domain": "nis.example",
            "maps": {"passwd.byname": {"kvuser": "kvuser:x:1001:10::/export/home/kvuser:/bin/sh"}}},
    "adapters": [
        {"driver": "qlc", "module_id": 196, "description": "SunFC Qlogic FCA v20110321-1.01"},
        {"driver": "lpfc", "module_id": 201, "description": "Emulex LightPulse FC HBA 6.21"},
    ],
    "packages": {"SUNWmdr": {"NAME": "Solaris Volume Manager, (Root)", "CATEGORY": "system",
                             "ARCH": "i386", "VERSION": "11.10.0,REV=2006.05.18.01.46"}},
    "iscsi_initiator_name": "iqn.1986-03.com.example:01:node1",
    "virtual_guest": False,
}

UNAME_FILE = ("sysname=SunOS\nnodename=node1\nrelease=5.10\nversion=Generic_147441-01\n"
              "machine=i86pc\nprocessor=i386\nplatform=i86pc\n")
# Two hardware iSCSI adapters (instances 0 and 1), the first bound to two targets.
HW_ADAPTERS = [
    {"iscsi_name": "iqn.2000-04.com.example:hw0", "model": "KV-HBA-100",
     "ip_address": "192.0.2.40",
     "targets": [{"iscsi_name": "iqn.1992-08.com.example:sn.101", "target_id": 3},
                 {"iscsi_name": "iqn.1992-08.com.example:sn.102", "target_id": 12}]},
    {"iscsi_name": "iqn.2000-04.com.example:hw1", "targets": []},
]


class StandinCase(unittest.TestCase):
    """A state and a root directory of the test's own, and links to the stand-in program."""

    def setUp(self):
        self.tmp = hostdir.make("standin-test.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.state = os.path.join(self.tmp, "state")
        self.root = os.path.join(self.tmp, "root")
        self.bin = os.path.join(self.tmp, "bin")
        for d in (self.state, self.root, self.bin):
            os.makedirs(d)
        self.set_profile(PROFILE)
        self.put("/etc/.simhost-uname", UNAME_FILE)
        self.put("/var/sadm/pkg/SUNWmdr/pkginfo",
                 "PKG=SUNWmdr\nNAME=Solaris Volume Manager, (Root)\nCATEGORY=system\n"
                 "ARCH=i386\nVERSION=11.10.0,REV=2006.05.18.01.46\nBASEDIR=/\n")

    def set_profile(self, profile):
        with open(os.path.join(self.state, "profile.json"), "w") as f:
            json.dump(profile, f)

    def put(self, path, text):
        full = os.path.join(self.root, path.lstrip("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_cmd(self, name, *args, stdin=None, **kw):
        """Runs NAME through a link to the stand-in, as a host's shell would find it."""
        link = os.path.join(self.bin, name)
        if not os.path.lexists(link):
            os.symlink(STANDIN, link)
        env = {"PATH": "/usr/bin:/bin", "SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        return subprocess.run([os.fsencode(link)] + [a if isinstance(a, bytes) else os.fsencode(a)
                                                     for a in args],
                              input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, timeout=30, **kw)

    def shell(self, script, *names):
        """Runs a shell script that finds the stand-ins NAMES first on its search path."""
        for name in names:
            link = os.path.join(self.bin, name)
            if not os.path.lexists(link):
                os.symlink(STANDIN, link)
        env = {"PATH": self.bin + ":/usr/bin:/bin", "SIMHOST_STATE": self.state,
               "SIMHOST_ROOT": self.root}
        return subprocess.run(["/bin/sh", "-c", script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=30)

    def out(self, name, *args, status=0, **kw):
        res = self.run_cmd(name, *args, **kw)
        self.assertEqual(res.returncode, status, "%s %s: %s" % (name, args, res.stderr))
        return res.stdout.decode()

    def records(self):
        with open(os.path.join(self.state, "cmdlog")) as f:
            return [json.loads(line) for line in f]


class Commands(StandinCase):
    def test_uname_forms(self):
        cases = [
            ([], "SunOS\n"),
            (["-a"], "SunOS node1 5.10 Generic_147441-01 i86pc i386 i86pc\n"),
            (["-s"], "SunOS\n"), (["-n"], "node1\n"), (["-r"], "5.10\n"),
            (["-v"], "Generic_147441-01\n"), (["-m"], "i86pc\n"), (["-p"], "i386\n"),
            (["-i"], "i86pc\n"),
            # Fields come in their fixed order, whatever order the options came in.
            (["-rs"], "SunOS 5.10\n"), (["-p", "-n"], "node1 i386\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.out("uname", *args), expected)
        x = self.out("uname", "-X")
        self.assertIn("System = SunOS\nNode = node1\nRelease = 5.10\nKernelID = Generic_147441-01\n"
                      "Machine = i86pc\n", x)
        bad = self.run_cmd("uname", "-z")
        self.assertEqual(bad.returncode, 1)
        self.assertIn(b"uname: illegal option -- z", bad.stderr)

    def test_host_facts(self):
        self.assertEqual(self.out("hostname"), "node1\n")
        self.assertEqual(self.out("domainname"), "nis.example\n")
        self.assertEqual(self.out("who", "-b"), "   .       system boot  Dec  1 08:05\n")
        # The UUID as "smbios | grep UUID" split at ": " gives it.
        uuid_lines = [l for l in self.out("smbios").splitlines(True) if "UUID" in l]
        self.assertEqual("".join(uuid_lines).split(": ")[1].rstrip("\n"), PROFILE["uuid"])

    def test_modinfo_lists_each_adapter_in_solaris_columns(self):
        lines = self.out("modinfo").splitlines()
        self.assertEqual(lines[0].split(), ["Id", "Loadaddr", "Size", "Info", "Rev", "Module",
                                            "Name"])
        by_module = {l.split()[5]: l for l in lines[1:]}
        for a in PROFILE["adapters"]:
            with self.subTest(driver=a["driver"]):
                line = by_module[a["driver"]]
                self.assertEqual(int(line.split()[0]), a["module_id"])
                self.assertTrue(line.endswith("(%s)" % a["description"]))
        # The lookups the host's driver checks make.
        self.assertTrue([l for l in lines if "lpfc" in l and "emulex" in l.lower()])
        self.assertTrue([l for l in lines if "qlc " in l and "SunFC" in l])
        self.assertFalse([l for l in lines if "emlxs" in l or "qla4" in l])

    def test_ifconfig_solaris_form(self):
        inet = re.compile(r"^\s*inet\s+(?:addr:)?\s*(\S+)")
        for name, address in (("e1000g0", "192.0.2.10"), ("e1000g0:1", "192.0.2.11")):
            with self.subTest(interface=name):
                text = self.out("ifconfig", name)
                self.assertTrue(text.startswith(name + ": flags="))
                found = [m.group(1) for m in map(inet.match, text.splitlines()) if m]
                self.assertEqual(found, [address])
        self.assertIn("\tinet 192.0.2.10 netmask ffffff00 broadcast 192.0.2.255\n",
                      self.out("ifconfig", "e1000g0"))
        missing = self.run_cmd("ifconfig", "e1000g7")
        self.assertEqual(missing.returncode, 1)
        self.assertIn(b"e1000g7: no such interface", missing.stderr)

    def test_ypmatch(self):
        self.assertEqual(self.out("ypmatch", "kvuser", "passwd"),
                         PROFILE["nis"]["maps"]["passwd.byname"]["kvuser"] + "\n")
        for args, text in ((["nobody", "passwd.byname"], "no such key in map"),
                           (["kvuser", "auto.home"], "no such map")):
            with self.subTest(args=args):
                res = self.run_cmd("ypmatch", *args)
                self.assertEqual(res.returncode, 1)
                self.assertIn(text.encode(), res.stderr)
        self.set_profile({k: v for k, v in PROFILE.items() if k != "nis"})
        self.assertEqual(self.run_cmd("ypmatch", "kvuser", "passwd.byname").returncode, 1)
        self.assertEqual(self.out("domainname"), "\n")

    def test_pkginfo(self):
        text = self.out("pkginfo", "-l", "SUNWmdr")
        self.assertIn("   PKGINST:  SUNWmdr\n", text)
        self.assertIn("    STATUS:  completely installed\n", text)
        # The version as the package-version reader finds it.
        m = re.search(r"^\s*VERSION(?::\s*|=)(.*)$", text, re.M)
        self.assertEqual(m.group(1), "11.10.0,REV=2006.05.18.01.46")
        self.assertEqual(self.out("pkginfo", "SUNWmdr"),
                         "system      SUNWmdr        Solaris Volume Manager, (Root)\n")

    def test_missing_package_answers_as_solaris(self):
        for args in (["SUNWscr"], ["-l", "SUNWscr"], ["-l", "../../etc"]):
            with self.subTest(args=args):
                res = self.run_cmd("pkginfo", *args)
                self.assertEqual(res.returncode, 1)
                self.assertEqual(res.stdout, b"")
                self.assertEqual(res.stderr.decode(),
                                 'ERROR: information for "%s" was not found\n' % args[-1])
        # Found packages are still listed beside a missing one; the status tells of the miss.
        res = self.run_cmd("pkginfo", "-l", "SUNWmdr", "SUNWscr")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"PKGINST:  SUNWmdr", res.stdout)
        self.assertIn(b'"SUNWscr" was not found', res.stderr)
        self.assertEqual(self.run_cmd("pkginfo", "-q", "SUNWscr").stderr, b"")
        self.assertEqual(self.run_cmd("pkginfo", "-q", "SUNWscr").returncode, 1)

    def test_iscsiadm_lists_the_initiator_node(self):
        name = PROFILE["iscsi_initiator_name"]
        text = self.out("iscsiadm", "list", "initiator-node")
        self.assertTrue(text.startswith("Initiator node name: %s\nInitiator node alias: -\n"
                                        % name), text)
        self.assertIn("        Configured Sessions: 1\n", text)
        # Exactly one line holds the name, and its fourth field is the name: the software
        # initiator flavour reads it so.
        res = self.shell('iscsiadm list initiator-node|grep "Initiator node name:"|'
                         "awk '{print $4}'", "iscsiadm")
        self.assertEqual((res.returncode, res.stdout), (0, (name + "\n").encode()))
        self.assertTrue(self.records()[-1]["simulated"])

    def test_iscsiadm_without_an_initiator_fails(self):
        for profile in ({k: v for k, v in PROFILE.items() if k != "iscsi_initiator_name"},
                        dict(PROFILE, iscsi_initiator_name="")):
            with self.subTest(name=profile.get("iscsi_initiator_name")):
                self.set_profile(profile)
                res = self.run_cmd("iscsiadm", "list", "initiator-node")
                self.assertEqual(res.returncode, 1)
                self.assertEqual(res.stdout, b"")
                self.assertTrue(res.stderr.startswith(b"iscsiadm: "), res.stderr)
                rec = self.records()[-1]
                self.assertTrue(rec["simulated"])
                self.assertEqual(rec["status"], 1)

    def test_iscsiadm_other_forms_are_not_simulated(self):
        for args in ([], ["list"], ["list", "target"], ["list", "initiator-node", "-v"],
                     ["modify", "initiator-node", "-N", "iqn.1986-03.com.example:01:other"]):
            with self.subTest(args=args):
                res = self.run_cmd("iscsiadm", *args)
                self.assertEqual(res.returncode, 99)
                self.assertEqual(res.stdout, b"")
                self.assertIn(b"iscsiadm: not simulated", res.stderr)
                self.assertFalse(self.records()[-1]["simulated"])

    def test_logger_sends_to_dev_log(self):
        os.makedirs(os.path.join(self.root, "dev"))
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(self.root, "dev", "log"))
        sock.settimeout(5)
        message = "disk c1t0d0 failed; $(rm -rf /) 'quoted'"
        self.out("logger", "-p", "3", "-t", "kelvaned[4242]", message)
        self.assertRegex(sock.recv(4096).decode(),
                         r"^<11>\w{3} [ \d]\d \d\d:\d\d:\d\d kelvaned\[4242\]: " +
                         re.escape(message) + "$")
        self.out("logger", "-p", "daemon.err", "-t", "t", "x")
        self.assertTrue(sock.recv(4096).startswith(b"<27>"))
        # Without a message each input line is one message, and the input is in the record.
        self.out("logger", "-t", "t", stdin=b"first\nsecond\n")
        self.assertTrue(sock.recv(4096).endswith(b"t: first"))
        self.assertTrue(sock.recv(4096).endswith(b"t: second"))
        self.assertEqual(self.records()[-1]["stdin"], "first\nsecond\n")
        bad = self.run_cmd("logger", "-p", "bogus.level", "x")
        self.assertEqual(bad.returncode, 1)
        sock.close()
        os.unlink(os.path.join(self.root, "dev", "log"))
        res = self.run_cmd("logger", "x")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"cannot send to /dev/log", res.stderr)

    def test_not_simulated_fails_visibly(self):
        for args in (["metadb", "-i"], ["metastat", "-s", "kvset", "-p"],
                     ["mount", "-F", "vxfs", "/dev/dsk/c1t0d0s2", "/mnt"],
                     ["uname", "-S", "other"], ["hostname", "other"], ["who"]):
            with self.subTest(args=args):
                res = self.run_cmd(*args)
                self.assertEqual(res.returncode, 99)
                self.assertEqual(res.stdout, b"")
                self.assertIn(("%s: not simulated" % args[0]).encode(), res.stderr)
                rec = self.records()[-1]
                self.assertFalse(rec["simulated"])
                self.assertEqual(rec["argv"][1:], args[1:])

    def test_cmdlog_keeps_arguments_and_input_exactly(self):
        args = ["a b", "it's", '"q"', "", "new\nline", "tab\tx", "$HOME", "*", "-", "--",
                os.fsdecode(b"\xff\xfe")]
        self.run_cmd("metadb", *args, stdin=b"y\nsecond line\n")
        rec = self.records()[-1]
        self.assertEqual(rec["command"], "metadb")
        self.assertEqual(rec["argv"][0], os.path.join(self.bin, "metadb"))
        self.assertEqual(rec["argv"][1:], args)
        self.assertEqual(rec["stdin"], "y\nsecond line\n")
        self.assertEqual(rec["status"], 99)
        # Input that is not text is kept byte for byte.
        self.run_cmd("fdisk", "/dev/rdsk/c1t0d0p0", stdin=b"\x00\xff\n")
        rec = self.records()[-1]
        self.assertIsNone(rec["stdin"])
        self.assertEqual(base64.b64decode(rec["stdin_base64"]), b"\x00\xff\n")
        # A simulated command that takes no input records none.
        self.run_cmd("uname", "-r", stdin=b"ignored")
        self.assertIsNone(self.records()[-1]["stdin"])

    def test_open_input_without_writer_does_not_hang(self):
        link = os.path.join(self.bin, "metadb")
        os.symlink(STANDIN, link)
        env = {"SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        proc = subprocess.Popen([link], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        try:
            self.assertEqual(proc.wait(timeout=10), 99)
        finally:
            proc.kill()
            proc.wait(timeout=60)
            for pipe in (proc.stdin, proc.stdout, proc.stderr):
                pipe.close()

    def test_concurrent_calls_each_leave_one_whole_record(self):
        procs = []
        link = os.path.join(self.bin, "uname")
        os.symlink(STANDIN, link)
        env = {"SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        for i in range(16):
            procs.append(subprocess.Popen([link, "-n", "x" * 5000 + str(i)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          env=env))
        for p in procs:
            p.wait(timeout=30)
        seen = sorted(r["argv"][2] for r in self.records())
        self.assertEqual(seen, sorted("x" * 5000 + str(i) for i in range(16)))


class Faults(StandinCase):
    def write_faults(self, *lines):
        with open(os.path.join(self.state, "faults"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def test_once_rule_fires_once_and_leaves_the_others(self):
        self.write_faults("# canned failures",
                          json.dumps({"match": "^pkginfo -l SUNWmdr$", "status": 3,
                                      "stdout": "partial\n", "stderr": "pkginfo: boom\n",
                                      "times": "once"}),
                          json.dumps({"match": "^never$"}))
        first = self.run_cmd("pkginfo", "-l", "SUNWmdr")
        self.assertEqual((first.returncode, first.stdout, first.stderr),
                         (3, b"partial\n", b"pkginfo: boom\n"))
        self.assertTrue(self.records()[-1]["fault"])
        second = self.run_cmd("pkginfo", "-l", "SUNWmdr")
        self.assertEqual(second.returncode, 0)
        self.assertIn(b"VERSION:", second.stdout)
        self.assertFalse(self.records()[-1]["fault"])
        with open(os.path.join(self.state, "faults")) as f:
            left = f.read()
        self.assertIn("# canned failures", left)
        self.assertIn("^never$", left)
        self.assertNotIn("SUNWmdr", left)

    def test_always_rule_and_first_match(self):
        self.write_faults(json.dumps({"match": "^uname -r$", "status": 0, "stdout": "5.9\n"}),
                          json.dumps({"match": "^uname", "status": 5}),
                          json.dumps({"match": "^iscsiadm list target$", "status": 0,
                                      "stdout": "Target: iqn.x\n"}))
        for _ in range(2):
            self.assertEqual(self.out("uname", "-r"), "5.9\n")
        self.assertEqual(self.run_cmd("uname", "-a").returncode, 5)
        # The pattern is on the arguments too: another form is not caught.
        self.assertEqual(self.run_cmd("uname", "-r", "-s").returncode, 5)
        # A rule gives even a command that is not simulated the result a test needs.
        self.assertEqual(self.out("iscsiadm", "list", "target"), "Target: iqn.x\n")
        self.assertEqual(self.run_cmd("iscsiadm", "list", "discovery").returncode, 99)

    def test_bad_rule_fails_the_call_naming_the_line(self):
        for bad in ("{not json", json.dumps({"status": 1}), json.dumps({"match": "("}),
                    json.dumps({"match": "x", "times": "twice"}),
                    json.dumps({"match": "x", "status": 300})):
            with self.subTest(rule=bad):
                self.write_faults("", bad)
                res = self.run_cmd("hostname")
                self.assertEqual(res.returncode, 70)
                self.assertIn(b"faults line 2", res.stderr)


class Install(unittest.TestCase):
    """The installer on a scratch host tree: what it lays, and that it stays inside the tree."""

    def setUp(self):
        self.tmp = hostdir.make("standin-install.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = os.path.join(self.tmp, "root")
        self.state = os.path.join(self.tmp, "state")
        os.makedirs(os.path.join(self.root, "etc"))
        os.makedirs(os.path.join(self.root, "usr"))
        os.makedirs(self.state)
        self.shim = os.path.join(self.tmp, "libshim.so")
        with open(self.shim, "w") as f:
            f.write("not a library; the installer only copies it\n")

    def install(self, profile, *extra):
        with open(os.path.join(self.state, "profile.json"), "w") as f:
            json.dump(profile, f)
        return subprocess.run([sys.executable, INSTALLER] + list(extra) +
                              [self.root, self.state],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=60)

    def host(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def resolve(self, path, hops=0):
        """The host path that `path` leads to, its links followed as inside the host."""
        self.assertLess(hops, 40, path)
        done = []
        parts = [p for p in path.split("/") if p]
        for i, part in enumerate(parts):
            full = self.host("/".join(done + [part]))
            if os.path.islink(full):
                target = os.readlink(full)
                if not target.startswith("/"):
                    target = "/".join([""] + done + [target])
                return self.resolve(os.path.normpath(target + "/" + "/".join(parts[i + 1:])),
                                    hops + 1)
            done.append(part)
        return "/" + "/".join(done)

    def resolves_to_standin(self, path):
        return self.resolve(path) == "/usr/lib/simhost/standin/standin"

    def test_lays_every_name_and_the_identity(self):
        res = self.install(PROFILE, "--shim", self.shim)
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(os.path.join(STANDIN_DIR, "shadowed")) as f:
            names = {l.split()[0]: l.split()[1:] for l in f if l.strip() and l[0] != "#"}
        for name, paths in names.items():
            for p in paths + ["/usr/bin/" + name, "/usr/sbin/" + name]:
                with self.subTest(path=p):
                    self.assertTrue(self.resolves_to_standin(p), p)
        with open(self.host("/etc/.simhost-uname")) as f:
            facts = dict(l.rstrip("\n").split("=", 1) for l in f)
        self.assertEqual((facts["sysname"], facts["nodename"], facts["release"],
                          facts["version"], facts["machine"]),
                         ("SunOS", "node1", "5.10", "Generic_147441-01", "i86pc"))
        with open(self.host("/etc/perl/Simhost/Solaris.pm")) as f:
            self.assertIn("$^O = 'solaris'", f.read())
        with open(self.host("/var/sadm/pkg/SUNWmdr/pkginfo")) as f:
            self.assertIn("VERSION=11.10.0,REV=2006.05.18.01.46\n", f.read())
        # Installing again changes nothing that is already right.
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        with open(self.host("/etc/ld.so.preload")) as f:
            self.assertEqual(f.read(), "/usr/lib/simhost/libsimhost_shim.so\n")

    def test_adapter_tool_only_where_the_profile_lists_adapters(self):
        # Its readability is what the hardware iSCSI flavour's start-up check tests; an empty
        # list is the tool installed without a card.
        for hbas in (None, [], HW_ADAPTERS):
            with self.subTest(adapters=hbas):
                profile = dict(PROFILE) if hbas is None else dict(PROFILE, hw_iscsi_adapters=hbas)
                if os.path.lexists(self.host("/usr/bin/iscli")):
                    os.unlink(self.host("/usr/bin/iscli"))
                self.assertEqual(self.install(profile, "--shim", self.shim).returncode, 0)
                self.assertEqual(os.path.lexists(self.host("/usr/bin/iscli")), hbas is not None)
                if hbas is not None:
                    self.assertTrue(self.resolves_to_standin("/usr/bin/iscli"))
                    self.assertTrue(os.access(self.host(self.resolve("/usr/bin/iscli")),
                                              os.R_OK))

    def test_lays_the_boot_disk_and_the_disk_modules(self):
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        for path in ("/usr/lib/simhost/standin/commands/_disks.py",
                     "/usr/lib/simhost/standin/boot"):
            self.assertTrue(os.path.isfile(self.host(path)), path)
        self.assertTrue(os.access(self.host("/usr/lib/simhost/standin/boot"), os.X_OK))
        minors = ["p%d" % i for i in range(5)] + ["s%d" % i for i in range(8)]
        for kind in ("dsk", "rdsk"):
            self.assertEqual(sorted(os.listdir(self.host("/dev/" + kind))),
                             ["c0t0d0" + m for m in minors])
        self.assertEqual(self.resolve("/dev/rdsk/c0t0d0s0"),
                         "/devices/pci@0,0/pci15ad,1976@10/sd@0,0:a,raw")
        # Again it changes nothing; a profile without a boot disk gets none.
        with open(os.path.join(self.state, "disks.json")) as f:
            table = f.read()
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        with open(os.path.join(self.state, "disks.json")) as f:
            self.assertEqual(f.read(), table)
        shutil.rmtree(self.host("/dev"))
        shutil.rmtree(self.host("/devices"))
        for name in os.listdir(self.state):
            if name.startswith("disk"):
                path = os.path.join(self.state, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
        self.assertEqual(self.install(dict(PROFILE, boot_disk=False), "--shim",
                                      self.shim).returncode, 0)
        self.assertFalse(os.path.exists(self.host("/dev/dsk")))

    def test_guest_tool_only_on_a_guest(self):
        for guest in (False, True):
            with self.subTest(virtual_guest=guest):
                profile = dict(PROFILE, virtual_guest=guest)
                self.assertEqual(self.install(profile, "--shim", self.shim).returncode, 0)
                self.assertEqual(os.path.lexists(self.host("/usr/sbin/vmware-checkvm")), guest)

    def test_links_of_the_tree_never_lead_out_of_it(self):
        # Absolute links, as a copy of a machine's top level may hold, mean a path inside the
        # host. They point at decoy directories here, so that a fault cannot touch the machine.
        decoys = {}
        for top, names in (("bin", ["who"]), ("sbin", ["ifconfig", "mount"])):
            outside = os.path.join(self.tmp, "machine", top)
            os.makedirs(outside)
            os.makedirs(self.host(outside))
            os.symlink(outside, self.host("/" + top))
            for n in names:
                decoys[os.path.join(outside, n)] = "/%s/%s" % (top, n)
                with open(os.path.join(outside, n), "w") as f:
                    f.write("machine's own\n")
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        for outside, path in decoys.items():
            with self.subTest(path=path):
                self.assertFalse(os.path.islink(outside))
                with open(outside) as f:
                    self.assertEqual(f.read(), "machine's own\n")
                self.assertTrue(self.resolves_to_standin(path))

    def test_existing_package_record_is_kept_and_missing_shim_refused(self):
        os.makedirs(self.host("/var/sadm/pkg/SUNWmdr"))
        with open(self.host("/var/sadm/pkg/SUNWmdr/pkginfo"), "w") as f:
            f.write("PKG=SUNWmdr\nVERSION=1.0,REV=laid\n")
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        with open(self.host("/var/sadm/pkg/SUNWmdr/pkginfo")) as f:
            self.assertIn("REV=laid", f.read())
        res = self.install(PROFILE, "--shim", os.path.join(self.tmp, "missing.so"))
        self.assertEqual(res.returncode, 1)
        self.assertIn("shim", res.stderr)


FC_WWPN = "21:00:0a:5e:01:00:00:01"
DISK_PROFILE = dict(PROFILE, fc_ports=[{"wwpn": FC_WWPN, "driver": "qlc"}],
                    swap="/dev/dsk/c0t0d0s1", root_device="/dev/dsk/c0t0d0s0")
MNTTAB = ("/dev/dsk/c0t0d0s0\t/\tufs\trw,intr,largefiles,logging,xattr,onerror=panic,"
          "dev=1980000\t1796112000\n"
          "proc\t/proc\tproc\tdev=4a80000\t1796112000\n")
SD_CONF = '#\n# sd configuration\n#\nname="sd" class="scsi" class_prop="atapi"\n\ttarget=0 lun=0;\n'
LUN_SIZE = 64 << 20
# The keystroke scripts the OS assistant writes to format, and the mode of each.
SCRIPT_NEW_UNLABELLED = "label\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n"
SCRIPT_NEW_LABELLED = "type\n0\n\n\n\n\nl\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n"
SCRIPT_OLD_UNLABELLED = "label\nyes\nquit\n"
SCRIPT_OLD_LABELLED = "type\n0\np\nm\n1\n\n\n\n\n\n\n\n\n\nMyPart\ny\n\nq\nquit\n"
LIST_DISKS = "\x04\n"


def readline_within(stream, what, seconds=120):
    """One line from a child's output pipe, waiting at most `seconds`: a silent child fails
    the test naming what was awaited instead of hanging it. Reads the pipe itself, a byte at
    a time, so nothing is left in the stream's buffer for a later select to miss."""
    fd = stream.fileno()
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("%s: no line within %d s (so far %r)" % (what, seconds, line))
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace")

def load_disks_module():
    spec = importlib.util.spec_from_file_location("standin_disks",
                                                  os.path.join(STANDIN_DIR, "commands",
                                                               "_disks.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class FakeFabric:
    """One storage system's simulator-only view call, answered from what the test maps, on a
    loopback port of its own; LUN contents are directories of the test's SAN. Like the
    simulator it names its view's generation (here a digest of everything mapped, so that any
    change a test makes to the maps gives another) and confirms a known one without the list,
    so every test also shows that the host's kept views follow each change."""

    NODE = "iqn.1992-08.com.example:sn.4242"

    def __init__(self, san):
        self.san = san
        self.maps = {}  # initiator (lower case, no colons) -> {lun id: lun}
        self.answer = None  # a reply text to give instead, for the refusal tests
        fabric = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                doc = ET.fromstring(body)
                ini = doc.findtext("sim-initiator-view/initiator") or ""
                known = doc.findtext("sim-initiator-view/known-generation")
                reply = (fabric.answer or fabric.reply(ini, known)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.port = self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    @staticmethod
    def key(initiator):
        return initiator.replace(":", "").lower()

    def map(self, initiator, lun_id, serial, key=None, size=LUN_SIZE):
        """Maps a LUN (its content directory made when new) and answers its content path."""
        content = "systems/fs1/volumes/vol1/luns/%s" % (key or serial)
        os.makedirs(os.path.join(self.san, content), exist_ok=True)
        self.maps.setdefault(self.key(initiator), {})[lun_id] = {
            "path": "/vol/vol1/" + serial, "lun-id": str(lun_id), "serial-number": serial,
            "size": str(size), "content-dir": content}
        return os.path.join(self.san, content)

    def unmap(self, initiator, lun_id):
        del self.maps[self.key(initiator)][lun_id]

    def reply(self, initiator, known=None):
        generation = hashlib.sha256(json.dumps(self.maps, sort_keys=True).encode()).hexdigest()
        head = ('<qapi version="1.3"><results status="passed"><system-name>fs1</system-name>'
                "<node-name>%s</node-name><view-generation>%s</view-generation>"
                % (self.NODE, generation))
        if known == generation:
            return head + "<unchanged>true</unchanged></results></qapi>"
        luns = "".join("<lun>%s</lun>" % "".join("<%s>%s</%s>" % (k, xml_escape(v), k)
                                                 for k, v in lun.items())
                       for _, lun in sorted(self.maps.get(self.key(initiator), {}).items()))
        return head + "<luns>%s</luns></results></qapi>" % luns


def vtoc(text):
    """The slice lines of a prtvtoc listing: (slice, tag, flags, first, count, last, mount)."""
    rows = []
    for line in text.splitlines():
        f = line.split()
        if f and not line.startswith("*"):
            rows.append((int(f[0]), int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5]),
                         f[6] if len(f) > 6 else None))
    return rows


def efi_slice(text):
    """The slice the EFI lookup of the multipathing flavours picks: the first line whose fourth
    field is 34 and whose second is 4."""
    for line in text.splitlines():
        f = line.split()
        if len(f) >= 4 and f[3] == "34" and f[1] == "4":
            return f[0][0]
    return None


class DiskCase(StandinCase):
    """A host tree with a boot disk, its mount table and sd.conf, and a storage system the host's
    initiators (iSCSI and one FC port) reach on a loopback port."""

    PROFILE = DISK_PROFILE

    def setUp(self):
        super().setUp()
        self.set_profile(self.PROFILE)
        self.put("/etc/mnttab", MNTTAB)
        self.put("/kernel/drv/sd.conf", SD_CONF)
        self.san = os.path.join(self.root, ".simhost", "san")
        os.makedirs(self.san)
        os.makedirs(os.path.join(self.root, "mnt", "a"))
        os.makedirs(os.path.join(self.root, "proc"))
        load_disks_module().lay_boot_disk(self.root, self.state, self.PROFILE)
        self.fabric = FakeFabric(self.san)
        self.addCleanup(self.fabric.close)
        self.put("/.simhost/san/systems.xml",
                 '<storage-sim><system name="fs1" address="127.0.0.1" http-port="%d" '
                 'https-port="0"/></storage-sim>\n' % self.fabric.port)

    def iscsi(self, lun_id=0, serial="lunA0000001", **kw):
        return self.fabric.map(PROFILE["iscsi_initiator_name"], lun_id, serial, **kw)

    def node(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def open_errno(self, path):
        try:
            fd = os.open(self.node(path), os.O_RDONLY | os.O_NONBLOCK)
        except OSError as e:
            return errno.errorcode[e.errno]
        os.close(fd)
        return "opened"

    def rescan(self, *flags):
        """The whole-disk links devfsadm reports, as the rescan reads its output."""
        out = self.out("devfsadm", *(flags or ("-Cv",)))
        return re.findall(r"devfsadm\[\d+\]: verbose: symlink (/dev/dsk/c\d+t\d+d\d+s2)\b", out)

    def label(self, disk, script, *mode):
        res = self.run_cmd("format", *mode, "-d", disk, stdin=script.encode())
        self.assertEqual(res.returncode, 0, res.stderr)

    def slices(self, disk):
        return vtoc(self.out("prtvtoc", "-h", "/dev/rdsk/%ss2" % disk))

    def cfgadm_rows(self, *args):
        return [l.split() for l in self.out("cfgadm", *args).splitlines()[1:]]

    def boot(self):
        env = {"SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        res = subprocess.run([os.path.join(STANDIN_DIR, "boot")], env=env,
                             stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(res.returncode, 0, res.stderr)


class Disks(DiskCase):
    def test_boot_disk_label_swap_and_device_numbers(self):
        text = self.out("prtvtoc", "/dev/rdsk/c0t0d0s2")
        self.assertTrue(text.startswith("* /dev/rdsk/c0t0d0s2 partition map\n"))
        rows = {r[0]: r for r in vtoc(text)}
        self.assertEqual((rows[0][1], rows[0][6]), (2, "/"))  # root, mounted on /
        self.assertEqual((rows[1][1], rows[1][6]), (3, None))  # swap
        self.assertEqual(self.out("fstyp", "/dev/dsk/c0t0d0s0"), "ufs\n")
        # Slice 0's line starts with seven blanks and 0; its fifth word is the sector count.
        line = [l for l in text.splitlines() if l.startswith("       0")][0]
        self.assertEqual(int(line.split()[4]), rows[0][4])
        listing = self.out("swap", "-l").splitlines()
        self.assertTrue(re.match(r"^swapfile\s+dev", listing[0]))
        self.assertEqual(listing[1].split()[0], "/dev/dsk/c0t0d0s1")
        if os.geteuid() == 0:
            # The swap check: a block device and its raw twin share a device number, which no
            # other disk node has.
            rdev = lambda p: os.stat(self.node(p)).st_rdev
            self.assertEqual(rdev("/dev/dsk/c0t0d0s1"), rdev("/dev/rdsk/c0t0d0s1"))
            self.assertEqual(listing[1].split()[1], "%d,%d" % (os.major(rdev("/dev/dsk/c0t0d0s1")),
                                                             os.minor(rdev("/dev/dsk/c0t0d0s1"))))
            self.iscsi()
            self.rescan()
            for other in ("/dev/rdsk/c0t0d0s0", "/dev/rdsk/c0t0d0s2", "/dev/rdsk/c2t1d0s2"):
                self.assertNotEqual(rdev(other), rdev("/dev/dsk/c0t0d0s1"), other)

    def test_format_scripts_give_the_expected_labels(self):
        sectors = LUN_SIZE // 512
        cases = [
            # (label before, script, mode, tag of each slice, EFI slice)
            (None, SCRIPT_NEW_UNLABELLED, ["-e"], {6: 4, 8: 11}, "6"),
            (SCRIPT_OLD_UNLABELLED, SCRIPT_NEW_LABELLED, ["-e"], {6: 4, 8: 11}, "6"),
            (None, SCRIPT_OLD_UNLABELLED, ["-s"], {0: 2, 1: 3, 2: 5, 6: 4, 8: 1}, None),
            (SCRIPT_NEW_UNLABELLED, SCRIPT_OLD_LABELLED, ["-s"], {2: 5, 6: 4, 8: 1}, None),
        ]
        for i, (before, script, mode, tags, efi) in enumerate(cases):
            with self.subTest(script=script, mode=mode):
                self.iscsi(lun_id=i, serial="lunS%07d" % i)
                self.rescan()
                disk = "c2t1d%d" % i
                if before:
                    self.label(disk, before, "-e")
                self.label(disk, script, *mode)
                text = self.out("prtvtoc", "-h", "/dev/rdsk/%ss2" % disk)
                rows = {r[0]: r for r in vtoc(text)}
                self.assertEqual({n: r[1] for n, r in rows.items()}, tags)
                self.assertEqual(efi_slice(text), efi)
                for r in rows.values():
                    self.assertEqual(r[3] + r[4] - 1, r[5])
                    self.assertLessEqual(r[5], sectors - 1)
                data = sorted((r for r in rows.values() if r[1] not in (1, 5, 11)),
                              key=lambda r: r[3])
                for a, b in zip(data, data[1:]):
                    self.assertLess(a[5], b[3], "slices %d and %d overlap" % (a[0], b[0]))
                if efi:
                    # The usable sectors from 34, the reserved slice right after the hog.
                    self.assertEqual((rows[6][3], rows[6][5] + 1), (34, rows[8][3]))
                    self.assertEqual(rows[8][5], sectors - 34)
                else:
                    # Slice 2 is the whole disk and the last data slice ends with it; slice 8
                    # is the boot cylinder, where the first data slice begins.
                    self.assertEqual(rows[2][3], 0)
                    self.assertEqual(data[-1][5], rows[2][5])
                    self.assertEqual(data[0][3], rows[8][4])
        # The table made under a name keeps it.
        res = self.run_cmd("format", "-d", "c2t1d3", stdin=b"partition\nprint\nquit\nquit\n")
        self.assertIn(b"Current partition table (MyPart):", res.stdout)
        # Silent mode says nothing.
        res = self.run_cmd("format", "-s", "-d", "c2t1d3", stdin=SCRIPT_OLD_LABELLED.encode())
        self.assertEqual((res.returncode, res.stdout), (0, b""))
        # A disk with a mounted slice is not labelled.
        self.out("newfs", "/dev/rdsk/c2t1d0s6", stdin=b"y\n")
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        res = self.run_cmd("format", "-s", "-d", "c2t1d0", stdin=SCRIPT_OLD_LABELLED.encode())
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"mounted partitions", res.stderr)
        self.assertEqual(efi_slice(self.out("prtvtoc", "-h", "/dev/rdsk/c2t1d0s2")), "6")

    def test_listing_marks_disks_it_cannot_tell(self):
        self.iscsi(lun_id=0, serial="lunL0000000")
        self.iscsi(lun_id=1, serial="lunL0000001")
        self.iscsi(lun_id=2, serial="lunL0000002")
        self.rescan()
        self.label("c2t1d1", SCRIPT_NEW_UNLABELLED, "-e")
        self.fabric.unmap(PROFILE["iscsi_initiator_name"], 2)
        out = self.out("format", stdin=LIST_DISKS.encode())
        self.assertGreaterEqual(len(out.splitlines()), 4)
        marked = re.findall(r"(c\d+t\d+d\d+)\s*<drive", out)
        self.assertEqual(marked, ["c2t1d0", "c2t1d2"])
        self.assertIn("c2t1d0 <drive type unknown>", out)
        self.assertIn("c2t1d2 <drive not available>", out)
        self.assertRegex(out, r"c2t1d1 <TESSALY-LUN-1\.0-64\.00MB>")
        # The active-LUN check: an unlabelled disk opens but cannot be read, a gone one does not
        # open at all, a labelled one reads.
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d2s2"), "ENXIO")
        fd = os.open(self.node("/dev/rdsk/c2t1d0s2"), os.O_RDONLY | os.O_NONBLOCK)
        with self.assertRaises(OSError):
            os.read(fd, 512)
        os.close(fd)
        fd = os.open(self.node("/dev/rdsk/c2t1d1s2"), os.O_RDONLY | os.O_NONBLOCK)
        self.assertEqual(len(os.read(fd, 512)), 512)
        os.close(fd)
        # The listing of whole-disk block nodes names every disk, the unlabelled one too (not
        # the contents of a directory standing in its place).
        dsk = self.node("/dev/dsk")
        res = subprocess.run("ls %s/*s2" % shlex.quote(dsk), shell=True,
                             stdout=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(res.stdout.splitlines(),
                         ["%s/%ss2" % (dsk, d) for d in ("c0t0d0", "c2t1d0", "c2t1d1", "c2t1d2")])

    def test_file_system_found_on_its_slice(self):
        content = self.iscsi()
        self.rescan()
        res = self.run_cmd("prtvtoc", "/dev/rdsk/c2t1d0s2")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"Unable to read", res.stderr)
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        res = self.run_cmd("fstyp", "/dev/dsk/c2t1d0s6")
        self.assertEqual((res.returncode, res.stdout), (1, b""))
        self.assertIn(b"unknown_fstyp", res.stderr.lower())
        # A refused confirmation makes nothing.
        self.assertEqual(self.run_cmd("newfs", "/dev/rdsk/c2t1d0s6", stdin=b"n\n").returncode, 1)
        self.assertEqual(self.run_cmd("fstyp", "/dev/dsk/c2t1d0s6").returncode, 1)
        out = self.out("newfs", "/dev/rdsk/c2t1d0s6", stdin=b"y\n")
        self.assertIn("super-block backups", out)
        self.assertEqual(self.out("fstyp", "/dev/dsk/c2t1d0s6"), "ufs\n")
        self.assertEqual(self.out("fstyp", "/dev/rdsk/c2t1d0s6"), "ufs\n")
        # The whole disk holds no file system of its own (an EFI label has no slice 2): the
        # file system is found by trying the listed slices, as the OS assistant does.
        res = self.run_cmd("fstyp", "/dev/dsk/c2t1d0s2")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"Unknown_fstyp", res.stderr)
        res = self.shell("for s in `prtvtoc -h /dev/rdsk/c2t1d0s2 | awk '$1 ~ /[0-7]/ "
                         "{print \"s\"$1}'`; do fstyp /dev/dsk/c2t1d0$s >/dev/null 2>&1 && "
                         "echo $s; done", "prtvtoc", "fstyp")
        self.assertEqual(res.stdout, b"s6\n")
        # The file system's files are on the LUN; a new file system starts empty.
        data = os.path.join(content, "fs", "34")
        self.assertTrue(os.path.isdir(os.path.join(data, "lost+found")))
        with open(os.path.join(data, "old"), "w") as f:
            f.write("old\n")
        out = self.out("fsck", "-y", "-F", "ufs", "/dev/rdsk/c2t1d0s6")
        self.assertIn("** Phase 5 - Check Cylinder Groups\n", out)
        self.out("newfs", "/dev/dsk/c2t1d0s6", stdin=b"y\n")
        self.assertEqual(os.listdir(data), ["lost+found"])
        # Without a file system the check fails.
        self.label("c2t1d0", SCRIPT_OLD_LABELLED, "-s")
        self.assertEqual(self.run_cmd("fsck", "-y", "-F", "ufs", "/dev/rdsk/c2t1d0s6").returncode,
                         39)

    def test_fdisk_default_partition(self):
        content = self.iscsi()
        self.rescan()
        text = self.out("fdisk", "/dev/rdsk/c2t1d0p0", stdin=b"n\n")
        self.assertIn('No fdisk table exists', text)
        self.assertIn("No fdisk table exists", self.out("fdisk", "/dev/rdsk/c2t1d0p0",
                                                        stdin=b"y\n"))
        self.assertIn("Solaris2", self.out("fdisk", "/dev/rdsk/c2t1d0p0", stdin=b"y\n"))
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        self.assertIn("EFI", self.out("fdisk", "/dev/rdsk/c2t1d0p0", stdin=b"y\n"))
        self.assertTrue(os.path.islink(self.node("/dev/rdsk/c2t1d0p0")))
        self.assertTrue(os.path.exists(os.path.join(content, "fdisk.json")))

    def test_bad_devices_are_refused(self):
        self.iscsi()
        self.rescan()
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        cases = [
            (["prtvtoc", "/dev/rdsk/c9t9d9s2"], 1, "No such file or directory"),
            (["prtvtoc", "/dev/rdsk/../../etc/passwd"], 1, "No such file or directory"),
            (["fstyp", "/dev/dsk/c2t1d0s2; rm -rf /"], 1, "cannot open"),
            (["format", "-d", "c2t1d0;rm"], 1, "No such disk"),
            (["format", "-d", "../c2t1d0"], 1, "No such disk"),
            (["newfs", "/dev/rdsk/c2t1d0s3"], 1, "partition size is 0"),
            (["newfs", "/dev/rdsk/c0t0d0s0"], 1, "is mounted"),
            (["newfs", "/dev/rdsk/c0t0d0s1"], 1, "swap device"),
            (["fsck", "-y", "-F", "ufs", "/dev/rdsk/c0t0d0s0"], 33, "CURRENTLY MOUNTED"),
            (["fsck", "-y", "-F", "ufs", "/dev/rdsk/c7t0d0s0"], 34, "cannot open"),
            (["fdisk", "/dev/rdsk/c2t1d0s6"], 1, "not a whole-disk node"),
            (["luxadm", "-e", "offline", "/dev/rdsk/c0t0d0s2"], 1, "busy"),
            (["luxadm", "-e", "offline", "/etc/passwd"], 1, "Invalid path"),
        ]
        for argv, status, text in cases:
            with self.subTest(argv=argv):
                res = self.run_cmd(*argv, stdin=b"y\n")
                self.assertEqual(res.returncode, status, res.stderr)
                self.assertIn(text, res.stderr.decode())
        for argv in (["fsck", "-F", "vxfs", "/dev/rdsk/c2t1d0s6"], ["luxadm", "probe"],
                     ["swap", "-a", "/dev/dsk/c2t1d0s6"], ["format", "-f", "cmds"]):
            with self.subTest(argv=argv):
                self.assertEqual(self.run_cmd(*argv).returncode, 99)


class Mounts(DiskCase):
    """Mounts outside a running host are recorded; inside one (Fabric) they are bound."""

    def setUp(self):
        super().setUp()
        self.iscsi()
        self.rescan()
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        self.out("newfs", "/dev/rdsk/c2t1d0s6", stdin=b"y\n")

    def mnttab(self):
        with open(self.node("/etc/mnttab")) as f:
            return [l.rstrip("\n").split("\t") for l in f]

    def test_mount_table_and_listing(self):
        self.out("mount", "-F", "ufs", "-o", "nologging,ro", "/dev/dsk/c2t1d0s6", "/mnt/a")
        os.makedirs(self.node("/mnt/n"))
        self.out("mount", "-F", "nfs", "-o", "vers=4", "fs1:/vol/vol1/q1", "/mnt/n")
        rows = {r[1]: r for r in self.mnttab()}
        self.assertEqual(rows["/mnt/a"][:3], ["/dev/dsk/c2t1d0s6", "/mnt/a", "ufs"])
        self.assertRegex(rows["/mnt/a"][3],
                         r"^ro,intr,largefiles,nologging,xattr,onerror=panic,dev=[0-9a-f]+$")
        self.assertRegex(rows["/mnt/n"][3], r"^rw,xattr,vers=4,dev=[0-9a-f]+$")
        self.assertRegex(rows["/mnt/a"][4], r"^\d+$")
        self.assertNotEqual(rows["/mnt/a"][3].split("dev=")[1], rows["/"][3].split("dev=")[1])
        listing = self.out("mount")
        self.assertRegex(listing, r"(?m)^/ on /dev/dsk/c0t0d0s0 read/write/setuid/devices/intr/"
                         r"largefiles/logging/xattr/onerror=panic/dev=1980000 on "
                         r"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
        self.assertRegex(listing, r"(?m)^/mnt/a on /dev/dsk/c2t1d0s6 read only/setuid/devices/"
                         r"intr/largefiles/nologging/xattr/onerror=panic/dev=[0-9a-f]+ on ")
        self.assertRegex(listing, r"(?m)^/mnt/n on fs1:/vol/vol1/q1 remote/read/write/setuid/"
                         r"devices/xattr/vers=4/dev=[0-9a-f]+ on ")
        # The remote-mount listing of the OS assistant: third field holds a colon.
        res = self.shell("mount |awk '$3 ~ /[:alnum:]*:/ {print $1}' ", "mount")
        self.assertEqual(res.stdout, b"/mnt/n\n")
        # The slice's mount point is the seventh field of its prtvtoc line.
        self.assertEqual([r[6] for r in self.slices("c2t1d0") if r[0] == 6], ["/mnt/a"])
        # Busy, missing and wrong names.
        for argv, text in ((["-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/n"], "already mounted"),
                           (["-F", "ufs", "/dev/dsk/c2t1d0s0", "/mnt/b"], "does not exist"),
                           (["-F", "ufs", "/dev/rdsk/c2t1d0s6", "/mnt/a"], "not a block device"),
                           (["-F", "ufs", "/dev/dsk/c2t1d0s2", "/mnt"], "not this fstype"),
                           (["-F", "nfs", "fs1:vol1", "/mnt"], "bad resource name")):
            with self.subTest(argv=argv):
                res = self.run_cmd("mount", *argv)
                self.assertEqual(res.returncode, 32)
                self.assertIn(text, res.stderr.decode())
        # Unmounting by mount point or by device; the host's own file systems stay.
        self.out("umount", "/dev/dsk/c2t1d0s6")
        self.out("umount", "/mnt/n")
        self.assertEqual([r[1] for r in self.mnttab()], ["/", "/proc"])
        for what, text in (("/mnt/a", "not mounted"), ("/", "busy"), ("/proc", "busy")):
            with self.subTest(umount=what):
                res = self.run_cmd("umount", what)
                self.assertEqual(res.returncode, 1)
                self.assertIn(text, res.stderr.decode())

    def test_umount_is_busy_while_a_process_works_below(self):
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        os.makedirs(self.node("/mnt/a/sub"))
        proc = subprocess.Popen(["sleep", "60"], cwd=self.node("/mnt/a/sub"))
        try:
            res = self.run_cmd("umount", "/mnt/a")
            self.assertEqual(res.returncode, 1)
            self.assertEqual(res.stderr, b"umount: /mnt/a busy\n")
            self.assertIn("/mnt/a", [r[1] for r in self.mnttab()])
        finally:
            proc.kill()
            proc.wait(timeout=60)
        self.out("umount", "/mnt/a")

    def lock_log(self):
        with open(os.path.join(self.state, "lockfs.log")) as f:
            return [json.loads(l) for l in f]

    def test_lockfs_records_the_write_lock(self):
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        self.out("lockfs", "-w", "-c", "Locked by kelvane.", "/mnt/a")
        self.assertEqual(self.out("lockfs", "/mnt/a"),
                         "Filesystem           Locktype   Comment\n"
                         "/mnt/a               write      Locked by kelvane.\n")
        self.out("lockfs", "-f", "/mnt/a")
        self.out("lockfs", "-u", "/mnt/a")
        # Unlocking an unlocked file system succeeds and says nothing.
        res = self.run_cmd("lockfs", "-u", "/mnt/a")
        self.assertEqual((res.returncode, res.stdout, res.stderr), (0, b"", b""))
        self.assertEqual([(r["op"], r["before"], r["mount"]) for r in self.lock_log()],
                         [("write", "unlock", "/mnt/a"), ("flush", "write", "/mnt/a"),
                          ("unlock", "write", "/mnt/a"), ("unlock", "unlock", "/mnt/a")])
        self.assertEqual(self.lock_log()[0]["comment"], "Locked by kelvane.")
        # A path below the mount point locks its file system; / is UFS too; others are not.
        os.makedirs(self.node("/mnt/a/sub"))
        self.out("lockfs", "-w", "/mnt/a/sub")
        self.assertIn("/mnt/a               write", self.out("lockfs"))
        for path, text in (("/proc", "Inappropriate ioctl"), ("/mnt/none", "No such file")):
            with self.subTest(path=path):
                res = self.run_cmd("lockfs", "-w", path)
                self.assertEqual(res.returncode, 1)
                self.assertIn(text, res.stderr.decode())
        # An unmount ends the lock.
        self.out("umount", "/mnt/a")
        self.assertEqual(self.lock_log()[-1]["op"], "unmount")
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        self.assertIn("/mnt/a               unlock", self.out("lockfs", "/mnt/a"))

    def test_boot_forgets_mounts_and_locks_and_reloads_sd_conf(self):
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        self.out("lockfs", "-w", "/mnt/a")
        with open(os.path.join(self.state, "boot.json"), "w") as f:
            json.dump({"boot_time": "2027-01-02T03:04:05"}, f)
        self.boot()
        self.assertEqual([r[1] for r in self.mnttab()], ["/", "/proc"])
        self.assertEqual(self.out("lockfs"), "Filesystem           Locktype   Comment\n"
                                             "/                    unlock     \n")
        self.assertEqual(self.out("who", "-b"), "   .       system boot  Jan  2 03:04\n")


class Discovery(DiskCase):
    def test_rescan_reports_the_whole_disk_links_it_made(self):
        self.iscsi(lun_id=5, serial="lunD0000005")
        self.fabric.map(FC_WWPN, 0, "lunD0000100")
        self.assertEqual(self.rescan(), ["/dev/dsk/c2t1d5s2", "/dev/dsk/c3t1d0s2"])
        self.assertEqual(self.rescan(), [])
        out = self.out("devfsadm", "-v")
        self.assertEqual(out, "")
        # Every slice and fdisk partition has its block and raw link into /devices.
        for kind in ("dsk", "rdsk"):
            names = sorted(n for n in os.listdir(self.node("/dev/" + kind)) if "c2t1d5" in n)
            self.assertEqual(names, ["c2t1d5p%d" % i for i in range(5)] +
                             ["c2t1d5s%d" % i for i in range(8)])
        self.assertEqual(sorted(n for n in os.listdir(self.node("/dev/dsk")) if n.endswith("s2")),
                         ["c0t0d0s2", "c2t1d5s2", "c3t1d0s2"])
        # The storage system keeps its target number; a second one gets the next.
        self.put("/.simhost/san/systems.xml",
                 '<storage-sim><system name="fs1" address="127.0.0.1" http-port="%d" '
                 'https-port="0"/><system name="fs2" address="127.0.0.1" http-port="%d" '
                 'https-port="0" fcp="false"/></storage-sim>\n'
                 % (self.fabric.port, self.fabric.port))
        self.assertEqual(self.rescan(), ["/dev/dsk/c2t2d5s2"])

    def test_unmapped_lun_fails_with_enxio_until_cleaned_up(self):
        content = self.iscsi()
        self.rescan()
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "opened")
        self.fabric.unmap(PROFILE["iscsi_initiator_name"], 0)
        self.assertIn("c2t1d0 <drive not available>", self.out("format", stdin=b"\x04\n"))
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "ENXIO")
        self.assertEqual(self.open_errno("/dev/dsk/c2t1d0s6"), "ENXIO")
        for argv in (["prtvtoc", "/dev/rdsk/c2t1d0s2"], ["fstyp", "/dev/dsk/c2t1d0s6"],
                     ["mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a"]):
            with self.subTest(argv=argv):
                res = self.run_cmd(*argv)
                self.assertNotEqual(res.returncode, 0)
                self.assertIn(b"No such device or address", res.stderr)
        # A rescan without -C leaves the node; the cleanup removes it and says so.
        self.assertEqual(self.rescan("-v"), [])
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "ENXIO")
        self.assertIn(["c2::dsk/c2t1d0", "disk", "connected", "configured", "unusable"],
                      self.cfgadm_rows("-al"))
        out = self.out("devfsadm", "-Cv")
        removed = re.findall(r"devfsadm\[\d+\]: verbose: removing file: (\S+)\n", out)
        self.assertEqual(len(removed), 26)
        self.assertIn("/dev/rdsk/c2t1d0s2", removed)
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "ENOENT")
        self.assertNotIn("c2t1d0", self.out("cfgadm", "-al"))
        # Mapped again, the LUN comes back with its label: it lives on the LUN.
        self.iscsi()
        self.rescan()
        self.assertEqual(efi_slice(self.out("prtvtoc", "-h", "/dev/rdsk/c2t1d0s2")), "6")
        self.assertTrue(os.path.exists(os.path.join(content, "label.json")))

    def read_errno(self, path):
        try:
            with open(self.node(path), "rb") as f:
                f.read(1)
        except OSError as e:
            return errno.errorcode[e.errno]
        return "read"

    def test_nodes_follow_what_changed_behind_the_hosts_back(self):
        # Nothing changes on the fabric here: every disk command after the rescan finds the
        # table in line with it, and must still bring each node in line with its LUN and
        # with what a test did to the node tree by hand, also after commands that found
        # everything in line a while after the last change.
        self.iscsi(lun_id=0, serial="lunH0000000")
        other = self.iscsi(lun_id=1, serial="lunH0000001")
        self.rescan()
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        with open(os.path.join(other, "label.json"), "w") as f:
            f.write("{}\n")  # no label a disk reads
        for _ in range(2):
            time.sleep(0.3)
            self.slices("c2t1d0")
        self.assertEqual(self.read_errno("/dev/rdsk/c2t1d1s2"), "EISDIR")
        # Labelled from elsewhere (another host, a restore on the storage system), the file
        # written in place.
        with open(os.path.join(os.path.dirname(other), "lunH0000000", "label.json")) as f:
            label = f.read()
        with open(os.path.join(other, "label.json"), "r+") as f:
            f.write(label)
        raw_s2 = os.path.realpath(self.node("/dev/rdsk/c2t1d0s2"))
        block_s0 = os.path.realpath(self.node("/dev/dsk/c2t1d1s0"))
        os.unlink(raw_s2)
        os.unlink(block_s0)
        os.mkdir(block_s0)
        os.unlink(self.node("/dev/rdsk/c2t1d1s6"))
        self.slices("c2t1d0")
        self.assertEqual(self.read_errno("/dev/rdsk/c2t1d1s2"), "read")
        self.assertEqual(self.read_errno("/dev/rdsk/c2t1d0s2"), "read")
        self.assertTrue(os.path.isfile(block_s0) and not os.path.islink(block_s0))
        # A link removed by hand stays gone: the disk keeps its other nodes, no rescan
        # remakes it, and a command naming it finds nothing.
        self.assertEqual(self.rescan("-v"), [])
        self.assertFalse(os.path.lexists(self.node("/dev/rdsk/c2t1d1s6")))
        res = self.run_cmd("prtvtoc", "/dev/rdsk/c2t1d1s6")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"No such file or directory", res.stderr)
        self.assertEqual(vtoc(self.out("prtvtoc", "/dev/rdsk/c2t1d1s2")), self.slices("c2t1d0"))
        # Removed by hand a while after the last command found it in line, an entry is
        # still made again by the next.
        time.sleep(0.3)
        self.slices("c2t1d0")
        os.unlink(raw_s2)
        self.slices("c2t1d1")
        self.assertEqual(self.read_errno("/dev/rdsk/c2t1d0s2"), "read")

    def test_offline_lun_stays_away_until_configured(self):
        self.iscsi()
        self.rescan()
        self.out("luxadm", "-e", "offline", "/dev/rdsk/c2t1d0s2")
        self.assertFalse(os.path.lexists(self.node("/dev/dsk/c2t1d0s2")))
        self.assertEqual(self.rescan(), [])
        self.assertIn(["c2::dsk/c2t1d0", "disk", "connected", "unconfigured", "unknown"],
                      self.cfgadm_rows("-al"))
        self.out("cfgadm", "-c", "configure", "c2")
        self.assertTrue(os.path.islink(self.node("/dev/dsk/c2t1d0s2")))
        # Unconfigured the same way; a new LUN at the same address is a new disk and appears.
        self.out("cfgadm", "-c", "unconfigure", "c2::dsk/c2t1d0")
        self.assertEqual(self.rescan(), [])
        self.iscsi(serial="lunNEW000001")
        self.assertEqual(self.rescan(), ["/dev/dsk/c2t1d0s2"])
        # A disk with a mounted slice is busy.
        self.label("c2t1d0", SCRIPT_NEW_UNLABELLED, "-e")
        self.out("newfs", "/dev/rdsk/c2t1d0s6", stdin=b"y\n")
        self.out("mount", "-F", "ufs", "/dev/dsk/c2t1d0s6", "/mnt/a")
        for argv in (["luxadm", "-e", "offline", "/dev/rdsk/c2t1d0s2"],
                     ["cfgadm", "-c", "unconfigure", "c2::dsk/c2t1d0"]):
            with self.subTest(argv=argv):
                res = self.run_cmd(*argv)
                self.assertEqual(res.returncode, 1)
                self.assertIn(b"busy", res.stderr)
        self.assertTrue(os.path.islink(self.node("/dev/dsk/c2t1d0s2")))

    def test_cfgadm_fabric_forms(self):
        self.fabric.map(FC_WWPN, 0, "lunF0000000")
        self.fabric.map(FC_WWPN, 3, "lunF0000003")
        self.rescan()
        port = [r[0] for r in self.cfgadm_rows("-al") if r[0].startswith("c3::")]
        self.assertEqual(len(port), 1)
        self.assertRegex(port[0], r"^c3::[0-9a-f]{16}$")
        self.assertIn(["c3", "fc-fabric", "connected", "configured", "unknown"],
                      self.cfgadm_rows("-al"))
        self.assertEqual([r[0] for r in self.cfgadm_rows("-alo", "show_SCSI_LUN")
                          if r[0].startswith("c3::")], [port[0] + ",0", port[0] + ",3"])
        self.assertEqual({r[1] for r in self.cfgadm_rows("-al", "-s", "select=type(disk)")},
                         {"disk"})
        # An unmapped LUN is unusable; the clearance takes the port's unusable LUNs away.
        self.fabric.unmap(FC_WWPN, 3)
        res = self.shell("cfgadm -alo show_SCSI_LUN | grep -i unusable | awk '{print $1}' | "
                         "cut -d, -f1 | sort -u", "cfgadm")
        self.assertEqual(res.stdout.decode(), port[0] + "\n")
        self.out("cfgadm", "-c", "unconfigure", "-o", "unusable_SCSI_LUN", port[0])
        self.assertFalse(os.path.lexists(self.node("/dev/dsk/c3t1d3s2")))
        self.assertTrue(os.path.islink(self.node("/dev/dsk/c3t1d0s2")))
        # The forced discovery configures the adapters' attachment points.
        self.fabric.map(FC_WWPN, 4, "lunF0000004")
        self.out("cfgadm", "-c", "configure", "c3")
        self.assertTrue(os.path.islink(self.node("/dev/dsk/c3t1d4s2")))
        for argv, status in ((["-c", "configure", "c9"], 2), (["-c", "configure"], 3),
                             (["-c", "configure", "c3::dsk/c3t1d0"], 2),
                             (["-x", "remove_device", port[0]], 2),
                             (["-c", "unconfigure", "c0::dsk/c0t0d0"], 1)):
            with self.subTest(argv=argv):
                self.assertEqual(self.run_cmd("cfgadm", *argv).returncode, status)

    def test_virtual_guest_disks_on_scsi_buses(self):
        self.set_profile(dict(self.PROFILE, virtual_guest=True))
        self.fabric.map(FC_WWPN, 2, "lunV0000002")
        self.fabric.map(FC_WWPN, 5, "lunV0000005")
        self.rescan()
        self.out("cfgadm", "-c", "unconfigure", "c3::dsk/c3t1d5")
        rows = self.cfgadm_rows("-al", "-s", "select=type(disk)")
        self.assertIn(["c3::dsk/c3t1d2", "disk", "connected", "configured", "unknown"], rows)
        # The guest reconfiguration takes the first unconfigured disk.
        first = [r[0] for r in rows if "unconfigured" in r][0]
        self.assertEqual(first, "c3::dsk/c3t1d5")
        self.out("cfgadm", "-c", "configure", first)
        self.assertTrue(os.path.islink(self.node("/dev/dsk/c3t1d5s2")))
        # The forced removal: the hot-plug removal, then the unconfiguration.
        out = self.out("cfgadm", "-fyx", "remove_device", "c3::dsk/c3t1d2")
        self.assertIn("Removing SCSI device", out)
        self.assertFalse(os.path.lexists(self.node("/dev/dsk/c3t1d2s2")))
        self.out("cfgadm", "-f", "-c", "unconfigure", "c3::dsk/c3t1d2")

    def test_sd_conf_entries_gate_luns_behind_adapters_that_need_them(self):
        self.set_profile(dict(self.PROFILE, fc_ports=[{"wwpn": FC_WWPN, "driver": "lpfc"}]))
        for release in ("5.10", "5.8"):
            with self.subTest(release=release):
                self.put("/etc/.simhost-uname", UNAME_FILE.replace("5.10", release))
                self.put("/kernel/drv/sd.conf", SD_CONF)
                self.boot()
                self.fabric.map(FC_WWPN, 7, "lunG%s" % release)
                self.assertEqual(self.rescan(), [])
                # An entry counts once the driver has read the file.
                self.put("/kernel/drv/sd.conf",
                         SD_CONF + 'name="sd" parent="lpfc" target=1 lun=7;\n')
                self.assertEqual(self.rescan(), [])
                self.out("update_drv", "-f", "sd")
                if release == "5.8":
                    self.assertEqual(self.rescan(), [])
                    self.boot()
                self.assertEqual(self.rescan(), ["/dev/dsk/c3t1d7s2"])
                self.fabric.unmap(FC_WWPN, 7)
                self.rescan()
        # The Solaris FC stack needs no entries.
        self.set_profile(self.PROFILE)
        self.put("/kernel/drv/sd.conf", SD_CONF)
        self.boot()
        self.fabric.map(FC_WWPN, 8, "lunG0000008")
        self.assertEqual(self.rescan(), ["/dev/dsk/c3t1d8s2"])
        res = self.run_cmd("update_drv", "-f", "nosuchdrv")
        self.assertEqual((res.returncode, res.stderr), (1, b"Driver (nosuchdrv) not installed.\n"))

    def test_unsafe_fabric_answers_are_refused(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(self.san, "escape"))
        lun = {"lun-id": "0", "path": "/vol/vol1/x", "serial-number": "lunX0000001",
               "size": str(LUN_SIZE), "content-dir": "systems/fs1/volumes/vol1/luns/x"}
        cases = [{"content-dir": "../../../etc"}, {"content-dir": "systems/../../x"},
                 {"content-dir": "escape"}, {"content-dir": "escape/luns/1"},
                 {"content-dir": "systems/./fs1/x"},
                 {"content-dir": "/abs/dir"}, {"serial-number": "two words"},
                 {"lun-id": "4096"}, {"path": "/vol/vol1/x\nname"}, {"size": "-1"}]
        key = FakeFabric.key(PROFILE["iscsi_initiator_name"])
        for change in cases:
            with self.subTest(change=change):
                self.fabric.maps = {key: {0: dict(lun, **change)}}
                res = self.run_cmd("devfsadm", "-Cv")
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertNotIn(b"symlink", res.stdout)
                self.assertIn(b"refused", res.stderr)
        self.assertEqual(os.listdir(outside), [])
        # A content directory that turns into a way out later: the disk can no longer be read.
        os.makedirs(os.path.join(self.san, "systems", "fs1", "volumes", "vol1", "luns"))
        self.fabric.maps = {key: {0: lun}}
        self.assertEqual(self.rescan(), ["/dev/dsk/c2t1d0s2"])
        os.symlink(outside, os.path.join(self.san, "systems", "fs1", "volumes", "vol1", "luns",
                                         "x"))
        res = self.run_cmd("prtvtoc", "/dev/rdsk/c2t1d0s2")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn(b"No such device or address", res.stderr)
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "ENXIO")
        res = self.run_cmd("format", "-e", "-d", "c2t1d0", stdin=SCRIPT_NEW_UNLABELLED.encode())
        self.assertNotEqual(res.returncode, 0)
        self.assertEqual(os.listdir(outside), [])
        # An answer that is not the call's reply shows nothing.
        self.fabric.answer = "<html>no</html>"
        self.assertEqual(self.rescan(), [])


# Readers of the volume manager's listings, as the volume-manager flavour reads them: set names,
# the disks of a set, the shared test, metadevice names and the size of slice 0.
def set_names(listing):
    return [l.split()[3].replace(",", "") for l in listing.splitlines() if "Set name = " in l]


def set_disks(listing):
    lines = listing.splitlines()
    found = [l.split()[0] + "s2" for l in lines if "/dev/dsk/" in l]
    return found or ["/dev/dsk/%ss2" % l.split()[0] for l in lines
                     if re.match(r"c[0-9A-F]*t[0-9A-F]", l)]


def is_shared(listing):
    host, marks = 0, ""
    for n, line in enumerate(listing.splitlines(), 1):
        if "Host" in line:
            host = n
        if "Drive" in line:
            marks += "1" if n - host > 3 else "0"
    return marks == "1"


def metadevices(listing, name):
    return [l[len(name) + 1:].split()[0][:-1] for l in listing.splitlines()
            if l.startswith(name + "/")]


def slice0_blocks(vtoc_text):
    for line in vtoc_text.splitlines():
        if line.startswith("       0"):
            return int(re.match(r"\d*", line.split()[4]).group() or 0)
    return 0


class Svm(DiskCase):
    """Disk sets of the volume manager over three LUNs of the fabric (c2t1d0 to c2t1d2)."""

    def setUp(self):
        super().setUp()
        for i in range(3):
            self.iscsi(lun_id=i, serial="lunV000000%d" % i)
        self.rescan()

    def new_set(self, name, *drives):
        self.out("metaset", "-s", name, "-a", "-h", "node1")
        if drives:
            self.out("metaset", "-s", name, "-a", *drives)

    def test_set_listing_through_its_life(self):
        head = "\nSet name = kvset, Set number = 1\n\nHost                Owner\n"
        drives = "\nDrive    Dbase\n\nc2t1d0   Yes\n\nc2t1d1   Yes\n"
        steps = [
            (["-a", "-h", "node1"], head + "  node1\n", False),
            (["-A", "enable"], head + "  node1\n", False),
            (["-a", "c2t1d0", "/dev/dsk/c2t1d1"], head + "  node1             Yes (auto)\n" +
             drives, False),
            (["-A", "disable"], head + "  node1             Yes\n" + drives, False),
            (["-a", "-h", "node2"], head + "  node1             Yes\n  node2\n" + drives, True),
            (["-d", "-h", "node2"], head + "  node1             Yes\n" + drives, False),
            (["-r"], head + "  node1\n" + drives, False),
        ]
        for args, listing, shared in steps:
            with self.subTest(step=args):
                self.assertEqual(self.out("metaset", "-s", "kvset", *args), "")
                text = self.out("metaset", "-s", "kvset")
                self.assertEqual(text, listing)
                self.assertEqual(is_shared(text), shared)
                self.assertEqual(set_disks(text), ["/dev/dsk/c2t1d0s2", "/dev/dsk/c2t1d1s2"]
                                 if "Drive" in listing else [])
        # Every set, one block after another in the order of their numbers.
        self.new_set("other", "c2t1d2")
        self.assertEqual(set_names(self.out("metaset")), ["kvset", "other"])
        self.assertIn("\nSet name = other, Set number = 2\n", self.out("metaset"))
        # Purged, the set leaves the host; its drives still carry it.
        self.out("metaset", "-s", "kvset", "-P")
        self.assertEqual(set_names(self.out("metaset")), ["other"])
        self.assertEqual(self.run_cmd("metaset", "-s", "kvset").returncode, 1)
        self.assertEqual(self.out("metaimport", "-r"),
                         "Drives in regular diskset including disk c2t1d0:\n  c2t1d0\n  c2t1d1\n"
                         "More info:\n  metaimport -r -v c2t1d0\n")

    def test_metadevices_and_their_listing(self):
        self.new_set("kvset", "c2t1d0", "c2t1d1", "c2t1d2")
        sizes = [slice0_blocks(self.out("prtvtoc", "/dev/rdsk/c2t1d%ds2" % i)) for i in range(3)]
        self.assertTrue(all(sizes), sizes)
        self.assertEqual(self.out("metainit", "-s", "kvset", "d3", "2", "1", "c2t1d0s0", "1",
                                  "c2t1d1s0"), "kvset/d3: Concat/Stripe is setup\n")
        # Leading zeros name the same unit.
        self.out("metainit", "-s", "kvset", "d0010", "1", "1", "/dev/dsk/c2t1d2s0")
        text = self.out("metastat", "-s", "kvset")
        comp = "        %s          0     No            Okay   Yes "
        expected = [
            "kvset/d3: Concat/Stripe",
            "    Size: %d blocks (%d MB)" % (sizes[0] + sizes[1], (sizes[0] + sizes[1]) // 2048),
            "    Stripe 0:",
            "        Device     Start Block  Dbase        State Reloc Hot Spare",
            comp % "c2t1d0s0",
            "    Stripe 1:",
            "        Device     Start Block  Dbase        State Reloc Hot Spare",
            comp % "c2t1d1s0",
            "",
            "kvset/d10: Concat/Stripe",
            "    Size: %d blocks (%d MB)" % (sizes[2], sizes[2] // 2048),
            "    Stripe 0:",
            "        Device     Start Block  Dbase        State Reloc Hot Spare",
            comp % "c2t1d2s0",
            "",
            "Device Relocation Information:",
            "Device   Reloc  Device ID",
        ]
        lines = text.splitlines()
        self.assertEqual(lines[:len(expected)], expected)
        ids = lines[len(expected):]
        self.assertEqual([l[:16] for l in ids], ["c2t1d%d   Yes    " % i for i in range(3)])
        for line in ids:
            self.assertRegex(line, r"^c2t1d\d   Yes    id1,sd@n6[0-9a-f]{31}$")
        self.assertEqual(len({l.split()[2] for l in ids}), 3)
        self.assertEqual(metadevices(text, "kvset"), ["d3", "d10"])
        self.assertNotIn("kvset/d1:", text)
        # Nodes of the owned set's metadevices; renamed and cleared, they follow.
        self.assertTrue(os.path.isfile(self.node("/dev/md/kvset/rdsk/d3")))
        self.out("metarename", "-s", "kvset", "d3", "d2")
        self.out("metaclear", "-s", "kvset", "d10")
        self.assertEqual(metadevices(self.out("metastat", "-s", "kvset"), "kvset"), ["d2"])
        self.assertEqual(sorted(os.listdir(self.node("/dev/md/kvset/dsk"))), ["d2"])
        # A stripe takes its width times its smallest slice, in whole interlaces.
        self.out("metaclear", "-s", "kvset", "d2")
        self.out("metainit", "-s", "kvset", "d4", "1", "3", "c2t1d0s0", "c2t1d1s0", "c2t1d2s0",
                 "-i", "64k")
        text = self.out("metastat", "-s", "kvset")
        self.assertIn("    Size: %d blocks" % (min(sizes) // 128 * 128 * 3), text)
        self.assertIn("    Stripe 0: (interlace: 128 blocks)\n", text)
        # Released, the set's metadevices have no nodes here.
        self.out("metaset", "-s", "kvset", "-r")
        self.assertFalse(os.path.lexists(self.node("/dev/md/kvset")))

    def test_refusals_change_nothing(self):
        self.new_set("kvset", "c2t1d0", "c2t1d1")
        self.out("metainit", "-s", "kvset", "d3", "1", "1", "c2t1d0s0")
        self.out("metaset", "-s", "kvset", "-A", "enable")
        before = (self.out("metaset"), self.out("metastat", "-s", "kvset"))
        init = ["metainit", "-s", "kvset"]
        cases = [
            (["metaset", "-s", "a b", "-a", "-h", "node1"], "a b: invalid set name"),
            (["metaset", "-s", "local", "-a", "-h", "node1"], "local: invalid set name"),
            (["metaset", "-s", "s" * 51, "-a", "-h", "node1"], "invalid set name"),
            (["metaset", "-s", "new", "-a", "-h", "node9"], "must be one of the hosts"),
            (["metaset", "-s", "nosuch"], "nosuch: no such set"),
            (["metaset", "-s", "kvset", "-a", "c2t1d0"], "c2t1d0: drive is in use in set kvset"),
            (["metaset", "-s", "kvset", "-a", "c0t0d0"], "c0t0d0s0 is mounted on /"),
            (["metaset", "-s", "kvset", "-a", "c2t1d9"], "c2t1d9: No such file or directory"),
            (["metaset", "-s", "kvset", "-a", "c2t1d2s0"], "No such file or directory"),
            (["metaset", "-s", "kvset", "-a", "-h", "node2"], "auto-take is enabled"),
            (["metaset", "-s", "kvset", "-r"], "auto-take is enabled"),
            (["metaset", "-s", "kvset", "-P"], "owned by this host"),
            (["metaset", "-s", "kvset", "-d", "-f", "c2t1d0"], "c2t1d0: drive is in use by "
                                                              "kvset/d3"),
            (["metaset", "-s", "kvset", "-d", "-h", "node1"], "the set has drives"),
            (init + ["d3", "1", "1", "c2t1d1s0"], "kvset/d3: unit already set up"),
            (init + ["d4", "1", "1", "c2t1d0s0"], "c2t1d0s0: component in use by kvset/d3"),
            (init + ["d4", "1", "1", "c2t1d1s7"], "c2t1d1s7: overlaps with device in metadb"),
            (init + ["d4", "1", "1", "c2t1d1s2"], "c2t1d1s2: overlaps with device in metadb"),
            (init + ["d4", "1", "1", "c2t1d2s0"], "c2t1d2: drive is not in set kvset"),
            (init + ["d4", "1", "1", "c2t1d1s5"], "c2t1d1s5: slice has no blocks"),
            (init + ["d4", "1", "1", "c2t1d1s0", "extra"], "do not match"),
            (init + ["d4", "2", "1", "c2t1d1s0"], "do not match"),
            (init + ["d4", "2", "1", "c2t1d1s0", "1", "c2t1d1s0"], "appeared more than once"),
            (init + ["d4", "0"], "invalid number of stripes"),
            (init + ["d4"], "no components given"),
            (init + ["d8192", "1", "1", "c2t1d1s0"], "d8192: invalid metadevice name"),
            (init + ["D4", "1", "1", "c2t1d1s0"], "D4: invalid metadevice name"),
            (init + ["other/d4", "1", "1", "c2t1d1s0"], "invalid metadevice name"),
            (["metaclear", "-s", "kvset", "d9"], "kvset/d9: unit not set up"),
            (["metarename", "-s", "kvset", "d9", "d4"], "kvset/d9: unit not set up"),
            (["metarename", "-s", "kvset", "d3", "d3"], "kvset/d3: unit already set up"),
            (["metastat", "-s", "nosuch"], "nosuch: no such set"),
            (["metaimport", "-r", "c2t1d0"], "c2t1d0: no unconfigured disk set"),
            (["metaimport", "-s", "kvset", "c2t1d2"], "kvset: set name is in use"),
            (["metaimport", "-s", "new", "c2t1d2"], "c2t1d2: no unconfigured disk set"),
        ]
        for argv, text in cases:
            with self.subTest(argv=argv):
                res = self.run_cmd(*argv)
                self.assertEqual((res.returncode, res.stdout), (1, b""))
                self.assertIn(text, res.stderr.decode())
                self.assertTrue(res.stderr.decode().startswith("%s: node1: " % argv[0]))
        self.assertEqual((self.out("metaset"), self.out("metastat", "-s", "kvset")), before)

    def test_open_metadevice_is_kept(self):
        self.new_set("kvset", "c2t1d0")
        self.out("metainit", "-s", "kvset", "d3", "1", "1", "c2t1d0s0")
        with open(self.node("/etc/mnttab"), "a") as f:
            f.write("/dev/md/kvset/dsk/d3\t/mnt/a\tufs\trw,dev=1540003\t1796112000\n")
        for argv in (["metaclear", "-s", "kvset", "d3"], ["metarename", "-s", "kvset", "d3", "d4"],
                     ["metaset", "-s", "kvset", "-r"]):
            with self.subTest(argv=argv):
                res = self.run_cmd(*argv)
                self.assertEqual(res.returncode, 1)
                self.assertIn(b"is open", res.stderr)
        self.assertEqual(metadevices(self.out("metastat", "-s", "kvset"), "kvset"), ["d3"])

    def test_drives_get_their_replica_and_data_slices(self):
        # c2t1d0 unlabelled, c2t1d1 with an EFI label, c2t1d2 already laid out for a set.
        self.label("c2t1d1", SCRIPT_NEW_UNLABELLED, "-e")
        self.new_set("kvset", "c2t1d2")
        self.out("metaset", "-s", "kvset", "-d", "-f", "c2t1d2")
        laid = self.slices("c2t1d2")
        self.out("metaset", "-s", "kvset", "-a", "c2t1d0", "c2t1d1", "c2t1d2")
        smi = {r[0]: r for r in self.slices("c2t1d0")}
        efi = {r[0]: r for r in self.slices("c2t1d1")}
        self.assertEqual(sorted(smi), [0, 2, 7, 8])
        self.assertEqual(smi[7][3], smi[8][4])  # the cylinder after the boot cylinder
        self.assertGreaterEqual(smi[7][4], 8192)
        self.assertEqual(smi[0][3], smi[7][5] + 1)
        self.assertEqual(smi[0][5], smi[2][5])
        self.assertEqual(sorted(efi), [0, 7, 8])
        self.assertEqual((efi[7][3], efi[7][4], efi[0][3]), (34, 8192, 34 + 8192))
        self.assertEqual(efi[0][5] + 1, efi[8][3])
        self.assertEqual(self.slices("c2t1d2"), laid)
        # Each drive's LUN carries the set; a drive removed carries nothing.
        self.out("metaset", "-s", "kvset", "-d", "c2t1d2")
        carried = [os.path.exists(os.path.join(self.san, lun["content-dir"], "svm.json"))
                   for _, lun in sorted(self.fabric.maps[FakeFabric.key(
                       PROFILE["iscsi_initiator_name"])].items())]
        self.assertEqual(carried, [True, True, False])

    def test_import_from_copies_of_the_drives(self):
        self.new_set("kvset", "c2t1d0", "c2t1d1")
        self.out("metainit", "-s", "kvset", "d2", "2", "1", "c2t1d0s0", "1", "c2t1d1s0")
        self.out("metaset", "-s", "kvset", "-r")
        self.out("metaset", "-s", "kvset", "-P")
        # Copies of both LUNs, as clones of a snapshot are, seen beside the LUNs themselves.
        luns = self.fabric.maps[FakeFabric.key(PROFILE["iscsi_initiator_name"])]
        for i in (0, 1):
            copy = self.iscsi(lun_id=10 + i, serial="lunC000000%d" % i)
            os.rmdir(copy)
            shutil.copytree(os.path.join(self.san, luns[i]["content-dir"]), copy)
        self.rescan()
        self.assertEqual(self.out("metaimport", "-r", "c2t1d11"),
                         "Drives in regular diskset including disk c2t1d11:\n  c2t1d10\n"
                         "  c2t1d11\nMore info:\n  metaimport -r -v c2t1d11\n")
        self.assertEqual(self.out("metaimport", "-s", "copy", "c2t1d11"), "")
        self.assertEqual(set_disks(self.out("metaset", "-s", "copy")),
                         ["/dev/dsk/c2t1d10s2", "/dev/dsk/c2t1d11s2"])
        stat = self.out("metastat", "-s", "copy")
        self.assertEqual(metadevices(stat, "copy"), ["d2"])
        self.assertEqual(re.findall(r"(?m)^        (c\S+) ", stat), ["c2t1d10s0", "c2t1d11s0"])
        self.assertIn("  node1             Yes\n", self.out("metaset", "-s", "copy"))
        # The set comes back from its own drives too, and both live side by side.
        self.out("metaimport", "-s", "kvset", "c2t1d0")
        self.assertEqual(set_disks(self.out("metaset", "-s", "kvset")),
                         ["/dev/dsk/c2t1d0s2", "/dev/dsk/c2t1d1s2"])
        self.assertEqual(set_names(self.out("metaset")), ["copy", "kvset"])
        res = self.run_cmd("metaimport", "-r")
        self.assertEqual((res.returncode, res.stdout), (1, b""))
        # A set one of whose drives is not seen is not imported.
        self.out("metaset", "-s", "copy", "-r")
        self.out("metaset", "-s", "copy", "-P")
        self.fabric.unmap(PROFILE["iscsi_initiator_name"], 11)
        res = self.run_cmd("metaimport", "-s", "again", "c2t1d10")
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"1 of the 2 drives of the set are not available", res.stderr)
        self.assertNotIn("again", set_names(self.out("metaset")))


class Multipath(DiskCase):
    """MPxIO's names for LUNs seen on two paths (iSCSI LUN 0 and FC LUN 4 of one LUN),
    luxadm display of their paths, and iostat's records."""

    PROFILE = dict(DISK_PROFILE, mpxio_names=True)

    def setUp(self):
        super().setUp()
        self.iscsi(lun_id=0, serial="lunM0000001", key="shared")
        self.fabric.map(FC_WWPN, 4, "lunM0000001", key="shared")

    def disks_seen(self):
        """The LUNs' whole-disk nodes after a rescan with cleanup."""
        self.out("devfsadm", "-C")
        return sorted(n[:-2] for n in os.listdir(self.node("/dev/dsk"))
                      if n.endswith("s2") and n != "c0t0d0s2")

    def test_one_disk_for_all_paths_named_by_the_world_wide_name(self):
        # As the profile says; without MPxIO's names every path is a disk of its own.
        for changes, pattern in (({"mpxio_names": False}, r"^c2t1d0,c3t1d4$"),
                                 ({"mpxio": False}, r"^c2t1d0,c3t1d4$"),
                                 ({}, r"^c4t6[0-9A-F]{31}d0$")):
            with self.subTest(profile=changes):
                self.set_profile(dict(self.PROFILE, **changes))
                self.assertRegex(",".join(self.disks_seen()), pattern)
        name = self.disks_seen()[0]
        # The listing the MPxIO flavour keeps, and the node in the multipathing driver's tree.
        kept = [n for n in sorted(os.listdir(self.node("/dev/dsk")))
                if re.search(r"c(\d)+t[0-9A-Fa-f]+d(\d)+s2", n)]
        self.assertEqual(kept, ["c0t0d0s2", name + "s2"])
        self.assertEqual(os.readlink(self.node("/dev/rdsk/%ss2" % name)),
                         "../../devices/scsi_vhci/disk@g%s:c,raw" % name[3:-2].lower())
        self.label(name, SCRIPT_NEW_UNLABELLED, "-e")
        self.assertEqual(efi_slice(self.out("prtvtoc", "-h", "/dev/rdsk/%ss2" % name)), "6")
        self.assertIn(name + " <TESSALY-LUN-1.0", self.out("format", stdin=LIST_DISKS.encode()))

    def test_display_names_each_path_controller(self):
        # Without MPxIO's names the paths' own nodes tell where each controller stands.
        self.set_profile(DISK_PROFILE)
        paths = self.disks_seen()
        controllers = [os.path.dirname(os.readlink(self.node("/dev/rdsk/%ss2" % p))[5:])
                       for p in paths]
        self.assertEqual(controllers[0], "/devices/iscsi")
        self.assertTrue(controllers[1].endswith("/fp@0,0"), controllers)
        shown = {}
        for profile in (DISK_PROFILE, self.PROFILE):
            self.set_profile(profile)
            for disk in self.disks_seen():
                text = self.out("luxadm", "display", "/dev/rdsk/%ss2" % disk)
                self.assertTrue(text.startswith("DEVICE PROPERTIES for disk: /dev/rdsk/%ss2\n"
                                                % disk), text)
                self.assertIn("  Serial Num:           lunM0000001\n", text)
                shown[disk] = [l.split()[1] for l in text.splitlines() if "Controller" in l]
        name = max(shown, key=len)
        self.assertEqual(shown, {paths[0]: controllers[:1], paths[1]: controllers[1:],
                                 name: controllers[::-1]})
        # The adapter lookup's pipeline on a multipathed disk: its FC path's port node.
        res = self.shell("luxadm display /dev/dsk/%ss0 2>/dev/null | grep Controller | head -1 | "
                         "awk '{print $2}'" % name, "luxadm")
        self.assertEqual(res.stdout.decode(), controllers[1] + "\n")
        res = self.run_cmd("luxadm", "display", "/dev/rdsk/c9t9d9s2")
        self.assertEqual((res.returncode, res.stdout), (1, b""))

    def test_volume_manager_takes_the_names_in_upper_case(self):
        name = self.disks_seen()[0]
        lower = "c4t%sd0" % name[3:-2].lower()
        self.out("metaset", "-s", "mp", "-a", "-h", "node1")
        res = self.run_cmd("metaset", "-s", "mp", "-a", lower)
        self.assertEqual(res.returncode, 1)
        self.assertIn(("%s: No such file or directory" % lower).encode(), res.stderr)
        self.out("metaset", "-s", "mp", "-a", name)
        self.assertEqual(set_disks(self.out("metaset", "-s", "mp")), ["/dev/dsk/%ss2" % name])
        self.out("metainit", "-s", "mp", "d1", "1", "1", name + "s0")
        stat = self.out("metastat", "-s", "mp")
        self.assertIn("\n        %ss0        0     No            Okay   Yes \n" % name, stat)
        self.assertRegex(stat, r"\n%s Yes    id1,sd@n%s\n" % (name, name[3:-2].lower()))

    def test_iostat_records(self):
        name = self.disks_seen()[0]
        out = self.out("iostat", "-xnrzT", "u", "1", "2")
        header = ("extended device statistics\n"
                  "r/s,w/s,kr/s,kw/s,wait,actv,wsvc_t,asvc_t,%w,%b,device")
        reports = re.split(r"(?m)^(\d+)\n%s\n" % re.escape(header), out)
        self.assertEqual(reports[0], "")
        stamps, bodies = reports[1::2], reports[2::2]
        self.assertEqual(len(stamps), 2)
        self.assertLessEqual(abs(int(stamps[0]) - time.time()), 10)
        self.assertIn(int(stamps[1]) - int(stamps[0]), (1, 2))
        devices = []
        for body in bodies:
            rows = [l.split(",") for l in body.splitlines()]
            for row in rows:
                self.assertEqual(len(row), 11, row)
                self.assertTrue(all(re.fullmatch(r"\d+\.\d", v) for v in row[:8]), row)
                self.assertTrue(all(re.fullmatch(r"\d+", v) for v in row[8:10]), row)
            devices.append([r[10] for r in rows])
        # Since boot every disk has done something; in the interval only the mounted root.
        self.assertEqual(devices, [["c0t0d0", name], ["c0t0d0"]])
        for args, lines in ((["-xnrzT", "u", "1", "2"], 1), (["-xnrT", "u", "1", "2"], 2)):
            with self.subTest(args=args):
                res = self.shell("iostat %s |grep %s" % (" ".join(args), name), "iostat")
                self.assertEqual(len(res.stdout.splitlines()), lines, res.stdout)
        self.assertEqual(self.run_cmd("iostat", "-x").returncode, 99)


def load_simhost():
    spec = importlib.util.spec_from_file_location("simhost_module",
                                                  os.path.join(SOURCE, "sim", "host",
                                                               "simhost.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class HwIscsi(StandinCase):
    """The hardware iSCSI adapters' tool on a host whose profile has two (HW_ADAPTERS)."""

    def setUp(self):
        super().setUp()
        self.set_profile(dict(PROFILE, hw_iscsi_adapters=HW_ADAPTERS))

    def test_listings_as_the_flavour_reads_them(self):
        names = "iqn.2000-04.com.example:hw0\niqn.2000-04.com.example:hw1\n"
        cases = [
            ('iscli -i |grep "iSCSI Name:" | awk \'{print $3}\'', names),
            ('iscli -i |grep "iSCSI Name:"|awk \'{print $3}\'', names),
            ('iscli -i 2>&1 | grep -c "iSCSI Name:"', "2\n"),
            ("iscli -t '0'  | grep \"TGT_iSCSI_Name\" | awk '{print $3}'",
             "iqn.1992-08.com.example:sn.101\niqn.1992-08.com.example:sn.102\n"),
            ("iscli -t '0'  | grep \"TGT_Target_ID\" | awk '{print $3}'", "3(0x3)\n12(0xc)\n"),
            ("iscli -t '1'  | grep \"TGT_iSCSI_Name\" | awk '{print $3}'", ""),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                res = self.shell(script, "iscli")
                self.assertEqual((res.returncode, res.stdout.decode()), (0, expected))
        self.assertEqual(self.out("iscli", "-i").split("\n\n")[0],
                         "Instance 0\n  Adapter Model     : KV-HBA-100\n"
                         "  iSCSI Name: iqn.2000-04.com.example:hw0\n"
                         "  IP Address        : 192.0.2.40")
        # An instance the host lacks fails with nothing on standard output.
        for word in ("2", "-1", "x", ""):
            with self.subTest(instance=word):
                res = self.run_cmd("iscli", "-t", word)
                self.assertNotEqual(res.returncode, 0)
                self.assertEqual(res.stdout, b"")
        self.assertEqual(self.run_cmd("iscli").returncode, 99)
        # The tool without a card lists nothing and fails, and so does the count.
        self.set_profile(dict(PROFILE, hw_iscsi_adapters=[]))
        res = self.shell('iscli -i 2>&1 | grep -c "iSCSI Name:"; iscli -i >/dev/null 2>&1; '
                         'echo $?', "iscli")
        self.assertEqual(res.stdout.decode(), "0\n1\n")

    def test_profile_fields_are_checked(self):
        simhost_module = load_simhost()
        target = {"iscsi_name": "iqn.1992-08.com.example:sn.101", "target_id": 3}
        good = {"hw_iscsi_adapters": HW_ADAPTERS, "mpxio_names": True}
        self.assertEqual(simhost_module.check_profile(dict(good)), good)
        bad = [
            {"hw_iscsi_adapters": {"iscsi_name": "iqn.2000-04.com.example:hw0"}},
            {"hw_iscsi_adapters": [{"iscsi_name": "IQN.2000-04.com.example:hw0"}]},
            {"hw_iscsi_adapters": [{"iscsi_name": "iqn.2000-04.com.example:a b"}]},
            {"hw_iscsi_adapters": [{"iscsi_name": "iqn.2000-04.com.example:a\n"}]},
            {"hw_iscsi_adapters": [dict(HW_ADAPTERS[0], model="two words")]},
            {"hw_iscsi_adapters": [dict(HW_ADAPTERS[0], ip_address="300.1.1.1")]},
            {"hw_iscsi_adapters": [dict(HW_ADAPTERS[0], targets=[dict(target, target_id=-1)])]},
            {"hw_iscsi_adapters": [dict(HW_ADAPTERS[0], targets=[dict(target, target_id="3")])]},
            {"hw_iscsi_adapters": [dict(HW_ADAPTERS[0], targets=[{"target_id": 3}])]},
            {"hw_iscsi_adapters": [HW_ADAPTERS[1]] * 17},
            {"mpxio_names": "yes"},
        ]
        for profile in bad:
            with self.subTest(profile=profile):
                with self.assertRaises(simhost_module.SimError):
                    simhost_module.check_profile(profile)

    def test_path_to_inst_has_each_instance(self):
        why = host_available()
        if why:
            self.skipTest(why)
        with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
            profile = json.load(f)
        profile["hw_iscsi_adapters"] = HW_ADAPTERS
        path = os.path.join(self.tmp, "profile.json")
        with open(path, "w") as f:
            json.dump(profile, f)
        sim = os.path.join(self.tmp, "h")
        res = simhost("create", sim, "--profile", path)
        self.addCleanup(simhost, "destroy", sim)
        self.assertEqual(res.returncode, 0, res.stderr)
        inst = os.path.join(sim, "root", "etc", "path_to_inst")
        res = subprocess.run("grep 'qla4xxx' %s | awk '{print $2;}'" % shlex.quote(inst),
                             shell=True, stdout=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(res.stdout, "0\n1\n")
        with open(inst) as f:
            lines = f.read().splitlines()
        for n in (0, 1):
            with self.subTest(instance=n):
                kept = [l for l in lines if re.search(r'%d "iscsi"' % n, l)]
                self.assertEqual(kept[0], '"/pci@0,0/kvbridge@9/kvhba@%d/iscsi@0" %d "iscsi"'
                                 % (n, n))
        self.assertTrue(os.path.islink(os.path.join(sim, "root", "usr", "bin", "iscli")))


def simhost(*args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 60)
    return subprocess.run([SIMHOST] + list(args), **kw)


class Host(unittest.TestCase):
    """Identity and stand-ins as processes inside a running simulated host see them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = hostdir.make("standin-host.")
        cls.sim = os.path.join(cls.tmp, "h")
        res = simhost("create", cls.sim)
        if res.returncode == 0:
            res = simhost("start", cls.sim)
        if res.returncode != 0:
            cls.tearDownClass()
            raise RuntimeError("simhost: %s" % res.stderr)
        shutil.copy(PERL_EMBED, os.path.join(cls.sim, "root", "tmp", "perl_embed"))
        with open(os.path.join(cls.sim, "state", "profile.json")) as f:
            cls.profile = json.load(f)

    @classmethod
    def tearDownClass(cls):
        simhost("destroy", cls.sim)
        shutil.rmtree(cls.tmp, True)

    def enter(self, *argv, status=0):
        res = simhost("enter", self.sim, "--", *argv)
        self.assertEqual(res.returncode, status, "%s: %s" % (argv, res.stderr))
        return res.stdout

    def test_identity_through_command_system_call_and_perl(self):
        p = self.profile
        self.assertEqual(self.enter("uname", "-a"), "SunOS %s 5.10 %s i86pc i386 i86pc\n"
                         % (p["hostname"], p["version"]))
        self.assertEqual(self.enter("/usr/bin/uname", "-p"), "i386\n")
        syscall = "import os; print(*os.uname(), sep=' ')"
        perl_uname = 'use POSIX; print join(" ", POSIX::uname()), "\\n"'
        expected = "SunOS %s 5.10 %s i86pc\n" % (p["hostname"], p["version"])
        # Each also with an empty environment: the identity must not come from it.
        for prefix in ([], ["env", "-i"]):
            with self.subTest(environment="cleared" if prefix else "host's"):
                self.assertEqual(self.enter(*prefix, "/usr/bin/python3", "-c", syscall), expected)
                self.assertEqual(self.enter(*prefix, "/usr/bin/perl", "-e", perl_uname), expected)
                self.assertEqual(self.enter(*prefix, "/usr/bin/perl", "-e", 'print "$^O\\n"'),
                                 "solaris\n")
                self.assertEqual(self.enter(*prefix, "/tmp/perl_embed"), "solaris\n")
        # An embedder that empties its own environment before it creates the interpreter.
        self.assertEqual(self.enter("/tmp/perl_embed", "--clearenv"), "solaris\n")

    def test_a_file_system_of_the_boot_disk_mounts(self):
        # The boot disk's contents lie in the host's state, not on a storage system.
        self.enter("sh", "-c", "echo y | newfs /dev/rdsk/c0t0d0s2")
        self.enter("mkdir", "-p", "/mnt/local")
        self.enter("mount", "-F", "ufs", "/dev/dsk/c0t0d0s2", "/mnt/local")
        self.enter("sh", "-c", "echo kept > /mnt/local/file")
        self.enter("umount", "/mnt/local")
        with open(os.path.join(self.sim, "state", "disks", "c0t0d0", "fs", "0", "file")) as f:
            self.assertEqual(f.read(), "kept\n")

    def test_fully_qualified_name_resolves(self):
        fqdn = "%s.%s" % (self.profile["hostname"], self.profile["domain"])
        self.assertEqual(self.enter("/usr/bin/perl", "-MNet::Domain=hostfqdn", "-e",
                                    'print hostfqdn(), "\\n"'), fqdn + "\n")
        self.assertEqual(self.enter("getent", "hosts", fqdn).split()[1:2], [fqdn])

    def test_every_shadowed_name_runs_the_standin(self):
        # A rule only the stand-in knows of answers 42 to the probe, wherever the name is run.
        faults = os.path.join(self.sim, "state", "faults")
        with open(faults, "w") as f:
            f.write(json.dumps({"match": r"^\S+ --standin-probe$", "status": 42}) + "\n")
        self.addCleanup(os.unlink, faults)
        with open(os.path.join(STANDIN_DIR, "shadowed")) as f:
            names = {l.split()[0]: l.split()[1:] for l in f if l.strip() and l[0] != "#"}
        calls = []
        for name, paths in sorted(names.items()):
            calls += [name] + paths + ["/usr/bin/" + name, "/usr/sbin/" + name,
                                       "/bin/" + name, "/sbin/" + name]
        script = 'for c in "$@"; do "$c" --standin-probe >/dev/null 2>&1; echo "$c $?"; done'
        # Some two hundred command starts: on a loaded machine that outlasts the usual minute.
        res = simhost("enter", self.sim, "--", "/bin/sh", "-c", script, "sh", *calls, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        wrong = [l for l in res.stdout.splitlines() if not l.endswith(" 42")]
        self.assertEqual(wrong, [])

    def test_not_simulated_inside_and_logged(self):
        res = simhost("enter", self.sim, "--", "mount", "-F", "vxfs", "/dev/dsk/c1t0d0s2", "/mnt")
        self.assertEqual(res.returncode, 99)
        self.assertIn("mount: not simulated", res.stderr)
        with open(os.path.join(self.sim, "state", "cmdlog")) as f:
            rec = [json.loads(l) for l in f][-1]
        self.assertEqual(rec["argv"], ["/usr/sbin/mount", "-F", "vxfs", "/dev/dsk/c1t0d0s2", "/mnt"])
        self.assertFalse(rec["simulated"])

    def test_iscsi_initiator_and_adapter_tool_inside(self):
        # The default host has the hardware adapters' tool but no card: the listing is empty.
        name = self.profile["iscsi_initiator_name"]
        out = self.enter("/bin/sh", "-c", 'iscsiadm list initiator-node|grep "Initiator node '
                         'name:"|awk \'{print $4}\'; [ -r /usr/bin/iscli ] && echo readable; '
                         '/usr/bin/iscli -i 2>/dev/null |grep "iSCSI Name:" | '
                         'awk \'{print $3}\'; echo "pipeline $?"')
        self.assertEqual(out, "%s\nreadable\npipeline 0\n" % name)

    def test_logger_lands_in_the_host_syslog(self):
        self.enter("logger", "-p", "3", "-t", "kelvaned[77]", "it's a test")
        with open(os.path.join(self.sim, "state", "syslog")) as f:
            self.assertRegex(f.read(), r"<11>.* kelvaned\[77\]: it's a test\n")


# Runs inside a host: one call to the storage system fs1 (its storage API, or a simulator-only
# call), printing the reply.
API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    call, args = sys.argv[1], sys.argv[2:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    path = "/sim" if call.startswith("sim-") else "/qapi/storage"
    req = urllib.request.Request("http://127.0.0.2" + path, data=body, headers={
        "Content-Type": "text/xml",
        "Authorization": "Basic " + base64.b64encode(b"root:secret").decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=30).read().decode())
    """)
# Runs inside a host: how opening a node read-only without waiting ends.
OPEN = ("import errno, os, sys\ntry:\n    os.close(os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK))"
        "\n    print('opened')\nexcept OSError as e:\n    print(errno.errorcode[e.errno])\n")


class Fabric(unittest.TestCase):
    """A running host, storage-sim inside it, and the way of a LUN from its map to a mounted
    file system and back."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = hostdir.make("standin-fabric.")
        cls.sim = os.path.join(cls.tmp, "h")
        cls.storage = None
        try:
            res = simhost("create", cls.sim)
            if res.returncode == 0:
                res = simhost("start", cls.sim)
            if res.returncode != 0:
                raise RuntimeError("simhost: %s" % res.stderr)
            with open(os.path.join(cls.sim, "state", "profile.json")) as f:
                cls.iqn = json.load(f)["iscsi_initiator_name"]
            tools = os.path.join(cls.sim, "root", "opt", "kvtest")
            os.makedirs(tools)
            shutil.copy(STORAGE_SIM, tools)
            for name, text in (("api.py", API), ("open.py", OPEN)):
                with open(os.path.join(tools, name), "w") as f:
                    f.write(text)
            with open(os.path.join(cls.sim, "san", "systems.xml"), "w") as f:
                f.write('<storage-sim><system name="fs1" address="127.0.0.2" user="root" '
                        'password="secret"><volume name="vol1" aggregate="aggr0" size="1g"/>'
                        '<igroup name="host_iscsi" type="iscsi" os-type="solaris">'
                        '<initiator name="%s"/></igroup></system></storage-sim>\n' % cls.iqn)
            cls.storage = subprocess.Popen(
                [SIMHOST, "enter", cls.sim, "--", "/opt/kvtest/storage-sim", "--state",
                 "/.simhost/san", "--config", "/.simhost/san/systems.xml"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            line = readline_within(cls.storage.stdout, "storage-sim's ready line")
            if "storage-sim: ready" not in line:
                raise RuntimeError("storage-sim did not come up: %s" % line)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        simhost("destroy", cls.sim)
        if cls.storage is not None:
            cls.storage.wait(timeout=30)
            cls.storage.stdout.close()
        shutil.rmtree(cls.tmp, True)

    def enter(self, *argv, status=0, **kw):
        res = simhost("enter", self.sim, "--", *argv, **kw)
        self.assertEqual(res.returncode, status, "%s: %s%s" % (argv, res.stdout, res.stderr))
        return res.stdout

    def api(self, call, **children):
        out = self.enter("python3", "/opt/kvtest/api.py", call,
                         *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(out).find("results")
        self.assertEqual(results.get("status"), "passed", out)
        return results

    def opens(self, node):
        return self.enter("python3", "/opt/kvtest/open.py", node).strip()

    def lock_ops(self):
        with open(os.path.join(self.sim, "state", "lockfs.log")) as f:
            return [(r["op"], r["mount"]) for r in map(json.loads, f)]

    def test_lun_from_map_to_mounted_file_system_and_back(self):
        path = "/vol/vol1/lunE"
        self.api("lun-create-by-size", path=path, size=str(64 << 20))
        lun_id = self.api("lun-map", path=path, initiator_group="host_iscsi").findtext(
            "lun-id-assigned")
        view = self.api("sim-initiator-view", initiator=self.iqn)
        content = os.path.join(self.sim, "san", [l.findtext("content-dir") for l in
                                                 view.iter("lun") if l.findtext("path") == path][0])
        disk = "c2t1d%s" % lun_id
        # The rescan makes its nodes; cfgadm lists it.
        out = self.enter("devfsadm", "-Cv")
        self.assertRegex(out, r"devfsadm\[\d+\]: verbose: symlink /dev/dsk/%ss2 -> "
                         r"\.\./\.\./devices/iscsi/disk@" % disk)
        self.assertIn("c2::dsk/%s " % disk, self.enter("cfgadm", "-al"))
        res = simhost("enter", self.sim, "--", "prtvtoc", "/dev/rdsk/%ss2" % disk)
        self.assertEqual(res.returncode, 1)
        self.assertIn("Unable to read", res.stderr)
        # Labelled as a new LUN is, a file system made on the EFI slice and mounted.
        self.enter("sh", "-c", "echo y | fdisk /dev/rdsk/%sp0" % disk)
        self.enter("format", "-e", "-d", disk, input=SCRIPT_NEW_UNLABELLED)
        self.assertEqual(efi_slice(self.enter("prtvtoc", "-h", "/dev/rdsk/%ss2" % disk)), "6")
        self.enter("sh", "-c", "echo y | newfs /dev/rdsk/%ss6" % disk)
        self.enter("mkdir", "-p", "/mnt/e")
        self.enter("mount", "-F", "ufs", "/dev/dsk/%ss6" % disk, "/mnt/e")
        self.enter("sh", "-c", "echo written inside > /mnt/e/file")
        # What was written lives on the LUN.
        with open(os.path.join(content, "fs", "34", "file")) as f:
            self.assertEqual(f.read(), "written inside\n")
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            self.assertRegex(f.read(), r"(?m)^/dev/dsk/%ss6\t/mnt/e\tufs\trw,[^\t]*dev=[0-9a-f]+\t"
                             % disk)
        # Frozen and thawed, as a snapshot takes it.
        self.enter("lockfs", "-w", "-c", "Locked by kelvane.", "/mnt/e")
        self.enter("lockfs", "-f", "/mnt/e")
        self.assertIn("/mnt/e               write      Locked by kelvane.",
                      self.enter("lockfs", "/mnt/e"))
        self.enter("lockfs", "-u", "/mnt/e")
        self.enter("lockfs", "-u", "/mnt/e")
        self.assertEqual(self.lock_ops()[-4:], [("write", "/mnt/e"), ("flush", "/mnt/e"),
                                                ("unlock", "/mnt/e"), ("unlock", "/mnt/e")])
        # Busy while a process of the host sits in the mount.
        sitter = subprocess.Popen([SIMHOST, "enter", self.sim, "--", "sh", "-c",
                                   "cd /mnt/e && echo in && exec sleep 60"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(readline_within(sitter.stdout, "the sitter's line"), "in\n")
            res = simhost("enter", self.sim, "--", "umount", "/mnt/e")
            self.assertEqual((res.returncode, res.stderr), (1, "umount: /mnt/e busy\n"))
        finally:
            sitter.terminate()
            sitter.wait(timeout=30)
            sitter.stdout.close()
        self.enter("umount", "/mnt/e")
        self.assertEqual(self.enter("ls", "-A", "/mnt/e"), "")
        self.assertTrue(os.path.exists(os.path.join(content, "fs", "34", "file")))
        # Unmapped, the node fails with ENXIO until the cleanup removes it.
        self.api("lun-unmap", path=path, initiator_group="host_iscsi")
        self.assertIn("%s <drive not available>" % disk, self.enter("format", input="\x04\n"))
        self.assertEqual(self.opens("/dev/rdsk/%ss2" % disk), "ENXIO")
        self.enter("devfsadm")
        self.assertEqual(self.opens("/dev/rdsk/%ss2" % disk), "ENXIO")
        self.assertIn("removing file: /dev/rdsk/%ss2\n" % disk, self.enter("devfsadm", "-Cv"))
        self.assertEqual(self.opens("/dev/rdsk/%ss2" % disk), "ENOENT")

    def test_freeze_watchdog_runs_on_the_machine_tools(self):
        # The watchdog of a freeze: a shell sleeping, then unlocking; the thaw kills its sleep
        # found through ps -ef, and the shell unlocks at once.
        script = "/tmp/kvx_-1798000000.sh"
        with open(os.path.join(self.sim, "root", script.lstrip("/")), "w") as f:
            f.write("sleep 300\nlockfs -u '/'\n")
        self.enter("lockfs", "-w", "-c", "Locked by kelvane.", "/")
        self.enter("sh", "-c", "/bin/sh %s >/dev/null 2>&1 &" % script)
        pid = ""
        for _ in range(100):
            pid = self.enter("sh", "-c", "ps -ef | grep %s | grep -v grep | awk '{print $2}'"
                             % script).strip()
            if pid:
                break
            time.sleep(0.05)
        self.assertRegex(pid, r"^\d+$")
        self.enter("pkill", "-9", "-P", pid)
        for _ in range(200):
            if self.lock_ops()[-1] == ("unlock", "/"):
                break
            time.sleep(0.05)
        self.assertEqual(self.lock_ops()[-2:], [("write", "/"), ("unlock", "/")])
        self.assertIn("/                    unlock", self.enter("lockfs", "/"))


class SvmHost(unittest.TestCase):
    """A running host with MPxIO's names and storage-sim inside it: a disk set over two LUNs,
    released, found again on clones of the LUNs beside the LUNs themselves."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = hostdir.make("standin-svm.")
        cls.sim = os.path.join(cls.tmp, "h")
        cls.storage = None
        try:
            with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
                profile = json.load(f)
            profile["mpxio_names"] = True
            path = os.path.join(cls.tmp, "profile.json")
            with open(path, "w") as f:
                json.dump(profile, f)
            res = simhost("create", cls.sim, "--profile", path)
            if res.returncode == 0:
                res = simhost("start", cls.sim)
            if res.returncode != 0:
                raise RuntimeError("simhost: %s" % res.stderr)
            tools = os.path.join(cls.sim, "root", "opt", "kvtest")
            os.makedirs(tools)
            shutil.copy(STORAGE_SIM, tools)
            with open(os.path.join(tools, "api.py"), "w") as f:
                f.write(API)
            with open(os.path.join(cls.sim, "san", "systems.xml"), "w") as f:
                f.write('<storage-sim><system name="fs1" address="127.0.0.2" user="root" '
                        'password="secret"><volume name="vol1" aggregate="aggr0" size="1g"/>'
                        '<igroup name="host_iscsi" type="iscsi" os-type="solaris">'
                        '<initiator name="%s"/></igroup></system></storage-sim>\n'
                        % profile["iscsi_initiator_name"])
            cls.storage = subprocess.Popen(
                [SIMHOST, "enter", cls.sim, "--", "/opt/kvtest/storage-sim", "--state",
                 "/.simhost/san", "--config", "/.simhost/san/systems.xml"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            line = readline_within(cls.storage.stdout, "storage-sim's ready line")
            if "storage-sim: ready" not in line:
                raise RuntimeError("storage-sim did not come up: %s" % line)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        simhost("destroy", cls.sim)
        if cls.storage is not None:
            cls.storage.wait(timeout=30)
            cls.storage.stdout.close()
        shutil.rmtree(cls.tmp, True)

    def enter(self, *argv, status=0):
        res = simhost("enter", self.sim, "--", *argv)
        self.assertEqual(res.returncode, status, "%s: %s%s" % (argv, res.stdout, res.stderr))
        return res.stdout

    def api(self, call, **children):
        out = self.enter("python3", "/opt/kvtest/api.py", call,
                         *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(out).find("results")
        self.assertEqual(results.get("status"), "passed", out)
        return results

    def new_disks(self, paths):
        """Maps the LUNs at these paths and answers their disks, in the order of the paths."""
        for path in paths:
            self.api("lun-map", path=path, initiator_group="host_iscsi")
        made = re.findall(r"symlink /dev/dsk/(c\w+d0)s2 ", self.enter("devfsadm", "-Cv"))
        serial = {}
        for disk in made:
            text = self.enter("luxadm", "display", "/dev/rdsk/%ss2" % disk)
            serial[re.search(r"Serial Num: +(\S+)", text).group(1)] = disk
        luns = {l.findtext("path"): l.findtext("serial-number") for l in
                self.api("sim-initiator-view", initiator=self.iqn()).iter("lun")}
        return [serial[luns[p]] for p in paths]

    def iqn(self):
        with open(os.path.join(self.sim, "state", "profile.json")) as f:
            return json.load(f)["iscsi_initiator_name"]

    def test_set_found_again_on_clones_of_its_luns(self):
        paths = ["/vol/vol1/svm0", "/vol/vol1/svm1"]
        for path in paths:
            self.api("lun-create-by-size", path=path, size=str(64 << 20))
        disks = self.new_disks(paths)
        for d in disks:
            self.assertRegex(d, r"^c4t6[0-9A-F]{31}d0$")
        host = self.enter("hostname").strip()
        for argv in (["metaset", "-s", "kvset", "-a", "-h", host],
                     ["metaset", "-s", "kvset", "-A", "enable"],
                     ["metaset", "-s", "kvset", "-a"] + disks,
                     ["metainit", "-s", "kvset", "d2", "2", "1", disks[0] + "s0", "1",
                      disks[1] + "s0"],
                     ["metarename", "-s", "kvset", "d2", "d7"],
                     ["metaset", "-s", "kvset", "-A", "disable"],
                     ["metaset", "-s", "kvset", "-r"],
                     ["metaset", "-s", "kvset", "-P"]):
            self.enter(*argv)
        self.assertEqual(self.enter("metaset"), "")
        # Clones of a snapshot of the volume, mapped beside the LUNs they were taken from.
        self.api("snapshot-create", volume="vol1", snapshot="snap1")
        for n in ("svm0", "svm1"):
            self.api("lun-create-from-snapshot", path="/vol/vol1/%sc" % n,
                     snapshot_lun_path="/vol/vol1/.snapshot/snap1/" + n)
        clones = self.new_disks(["/vol/vol1/svm0c", "/vol/vol1/svm1c"])
        self.assertEqual(set(clones) & set(disks), set())
        report = self.enter("metaimport", "-r", clones[1])
        self.assertEqual(report.splitlines()[1:3], ["  " + c for c in clones])
        self.enter("metaimport", "-s", "kvclone", clones[1])
        self.assertEqual(set_disks(self.enter("metaset", "-s", "kvclone")),
                         ["/dev/dsk/%ss2" % c for c in clones])
        stat = self.enter("metastat", "-s", "kvclone")
        self.assertEqual(metadevices(stat, "kvclone"), ["d7"])
        self.assertEqual(re.findall(r"(?m)^        (c\S+) ", stat), [c + "s0" for c in clones])
        self.enter("ls", "/dev/md/kvclone/dsk/d7")
        # The LUNs themselves give the set back under its own name, beside the clones' set.
        self.enter("metaimport", "-s", "kvset", disks[0])
        self.assertEqual(set_names(self.enter("metaset")), ["kvclone", "kvset"])
        stat = self.enter("metastat", "-s", "kvset")
        self.assertEqual(re.findall(r"(?m)^        (c\S+) ", stat), [d + "s0" for d in disks])
        self.assertEqual(self.enter("metaimport", "-r", status=1), "")

    def test_ufs_on_a_metadevice_stays_with_the_set(self):
        paths = ["/vol/vol1/ufs0", "/vol/vol1/ufs1"]
        for path in paths:
            self.api("lun-create-by-size", path=path, size=str(64 << 20))
        disks = self.new_disks(paths)
        host = self.enter("hostname").strip()
        for argv in (["metaset", "-s", "dataset", "-a", "-h", host],
                     ["metaset", "-s", "dataset", "-a"] + disks,
                     ["metainit", "-s", "dataset", "d0", "2", "1", disks[0] + "s0", "1",
                      disks[1] + "s0"],
                     ["mkdir", "-p", "/mnt/data"]):
            self.enter(*argv)
        res = simhost("enter", self.sim, "--", "newfs", "/dev/md/dataset/rdsk/d0", input="y\n")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.enter("mount", "-F", "ufs", "/dev/md/dataset/dsk/d0", "/mnt/data")
        self.enter("sh", "-c", "echo kept > /mnt/data/file")
        self.assertIn("/mnt/data\t", self.enter("cat", "/etc/mnttab"))
        self.enter("lockfs", "-w", "/mnt/data")
        self.enter("lockfs", "-u", "/mnt/data")
        # Mounted, the set cannot be released; unmounted it can, and comes back with its data.
        self.enter("metaset", "-s", "dataset", "-r", status=1)
        self.enter("umount", "/mnt/data")
        self.enter("test", "!", "-e", "/mnt/data/file")
        self.enter("metaset", "-s", "dataset", "-r")
        self.enter("metaset", "-s", "dataset", "-P")
        self.enter("mount", "-F", "ufs", "/dev/md/dataset/dsk/d0", "/mnt/data", status=32)
        self.enter("metaimport", "-s", "dataset", disks[0])
        self.enter("mount", "-F", "ufs", "/dev/md/dataset/dsk/d0", "/mnt/data")
        self.assertEqual(self.enter("cat", "/mnt/data/file"), "kept\n")
        self.enter("umount", "/mnt/data")
        # A metadevice the set does not have does not mount.
        self.enter("mount", "-F", "ufs", "/dev/md/dataset/dsk/d9", "/mnt/data", status=32)


def host_available():
    if os.geteuid() != 0 or not SIMHOST or not os.access(SIMHOST, os.X_OK):
        return "needs root and SIMHOST"
    if not PERL_EMBED or not os.access(PERL_EMBED, os.X_OK):
        return "needs PERL_EMBED"
    try:
        subprocess.run(["unshare", "--mount", "--pid", "--fork", "--uts", "--net", "--ipc",
                        "true"], check=True, stderr=subprocess.DEVNULL, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return "kernel namespaces are not available"
    return None


if __name__ == "__main__":
    groups = sys.argv[1:] or ["Commands", "Faults", "Install", "Host", "Disks", "Mounts",
                              "Discovery", "Fabric", "Svm", "SvmHost", "Multipath", "HwIscsi"]
    for g in ("Host", "Fabric", "SvmHost"):
        if g in groups:
            why = host_available()
            if not why and g != "Host" and not os.access(STORAGE_SIM, os.X_OK):
                why = "needs STORAGE_SIM"
            if why:
                print("%s: skipped (%s)" % (g, why))
                groups = [x for x in groups if x != g]
                if not groups:
                    sys.exit(77)
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for g in groups:
        suite.addTests(loader.loadTestsFromTestCase(globals()[g]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
