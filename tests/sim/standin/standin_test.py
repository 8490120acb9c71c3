#!/usr/bin/python3
"""Tests of the simulated host's stand-in commands and Solaris identity.

    python3 standin_test.py [GROUP...]      groups: Commands Faults Install Host

Commands and Faults run the stand-in program directly on a state and root directory of their
own; Install runs the installer on a scratch host tree; Host needs root, namespaces and the
build tree's simhost (SIMHOST), installer (STANDIN_INSTALL) and embedded-Perl harness
(PERL_EMBED), and skips without them. Every directory is a fresh temporary one, removed at the
end, and every host is destroyed.
"""

import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
STANDIN_DIR = os.path.join(SOURCE, "sim", "host", "standin")
STANDIN = os.path.join(STANDIN_DIR, "standin")
INSTALLER = os.path.join(STANDIN_DIR, "install")
SIMHOST = os.environ.get("SIMHOST", "")
BUILD_INSTALLER = os.environ.get("STANDIN_INSTALL", "")
PERL_EMBED = os.environ.get("PERL_EMBED", "")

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


class StandinCase(unittest.TestCase):
    """A state and a root directory of the test's own, and links to the stand-in program."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="standin-test.")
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

    def test_shadowed_iscli_fails_but_its_listing_pipeline_succeeds(self):
        # The hardware iSCSI flavour's start-up check only needs the tool readable and the
        # pipeline's last command to succeed; the tool itself stays not simulated.
        res = self.run_cmd("iscli", "-i")
        self.assertEqual(res.returncode, 99)
        self.assertIn(b"iscli: not simulated", res.stderr)
        res = self.shell('iscli -i |grep "iSCSI Name:" | awk \'{print $3}\'', "iscli")
        self.assertEqual((res.returncode, res.stdout), (0, b""))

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
        for args in (["metaset", "-s", "kvset"], ["mount", "-F", "ufs", "/dev/dsk/c1t0d0s2", "/mnt"],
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
        self.run_cmd("metaset", *args, stdin=b"y\nsecond line\n")
        rec = self.records()[-1]
        self.assertEqual(rec["command"], "metaset")
        self.assertEqual(rec["argv"][0], os.path.join(self.bin, "metaset"))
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
        link = os.path.join(self.bin, "format")
        os.symlink(STANDIN, link)
        env = {"SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        proc = subprocess.Popen([link], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        try:
            self.assertEqual(proc.wait(timeout=10), 99)
        finally:
            proc.kill()
            proc.wait()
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
        self.tmp = tempfile.mkdtemp(prefix="standin-install.")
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

    def test_adapter_tool_is_a_readable_standin(self):
        # Its readability is what the hardware iSCSI flavour's start-up check tests.
        self.assertEqual(self.install(PROFILE, "--shim", self.shim).returncode, 0)
        self.assertTrue(self.resolves_to_standin("/usr/bin/iscli"))
        self.assertTrue(os.access(self.host(self.resolve("/usr/bin/iscli")), os.R_OK))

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
        cls.tmp = tempfile.mkdtemp(prefix="standin-host.")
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
        out = self.enter("/bin/sh", "-c", script, "sh", *calls)
        wrong = [l for l in out.splitlines() if not l.endswith(" 42")]
        self.assertEqual(wrong, [])

    def test_not_simulated_inside_and_logged(self):
        res = simhost("enter", self.sim, "--", "mount", "-F", "ufs", "/dev/dsk/c1t0d0s2", "/mnt")
        self.assertEqual(res.returncode, 99)
        self.assertIn("mount: not simulated", res.stderr)
        with open(os.path.join(self.sim, "state", "cmdlog")) as f:
            rec = [json.loads(l) for l in f][-1]
        self.assertEqual(rec["argv"], ["/usr/sbin/mount", "-F", "ufs", "/dev/dsk/c1t0d0s2", "/mnt"])
        self.assertFalse(rec["simulated"])

    def test_iscsi_initiator_and_adapter_tool_inside(self):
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
    groups = sys.argv[1:] or ["Commands", "Faults", "Install", "Host"]
    if "Host" in groups:
        why = host_available()
        if why:
            print("Host: skipped (%s)" % why)
            groups = [g for g in groups if g != "Host"]
            if not groups:
                sys.exit(77)
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for g in groups:
        suite.addTests(loader.loadTestsFromTestCase(globals()[g]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
