#!/usr/bin/python3
"""End to end: the configuration checker's built-in checks and executors in simulated hosts,
answering from the host's identity, package records and stand-ins (pkg, the host-utilities
version tool, HBA libraries), through a small runner copied into each host.

Environment: SIMHOST, KVXCHECK_RUN, KVX_FIXTURES, KVX_CHECK_LIBRARY, HBACHECK_TWO,
HBACHECK_ZERO, HBACHECK_NONE. Needs root and namespaces.
"""

import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvhost  # noqa: E402
from kvhost import run  # noqa: E402

SIMHOST = os.environ.get("SIMHOST", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")
TOOLS = "/opt/kvtest"
RUNNER = TOOLS + "/kvxcheck-run"
HU_TOOL = "/opt/KVhu/bin/kvhu-version"

PACKAGES = {
    "KVXmp": {"VERSION": "5.2,REV=2011.01.01", "PSTAMP": "kvxmp5.2MP1RP2"},
    "KVXrp": {"VERSION": "5.1,REV=2011.01.01", "PSTAMP": "kvxrp5.1RP3_HF4"},
    "KVXplain": {"VERSION": "5.1,REV=2011.01.01", "PSTAMP": "kvx5.1"},
    "KVXsp": {"VERSION": "6.0,REV=2012.01.01", "PSTAMP": "kvx6.0SP2"},
}


def profile(**extra):
    with open(DEFAULT_PROFILE) as f:
        p = json.load(f)
    for name, fields in PACKAGES.items():
        p["packages"][name] = dict(fields, PKG=name, PKGINST=name, NAME=name, ARCH="i386")
    p.update(extra)
    return p


class Host:
    def __init__(self, tmp, name, prof):
        self.sim = os.path.join(tmp, name)
        path = os.path.join(tmp, name + ".json")
        with open(path, "w") as f:
            json.dump(prof, f)
        res = run(SIMHOST, "create", self.sim, "--profile", path)
        if res.returncode != 0:
            raise RuntimeError("create: %s%s" % (res.stdout, res.stderr))
        tools = os.path.join(self.sim, "root", TOOLS.lstrip("/"))
        os.makedirs(tools)
        shutil.copy(os.environ["KVXCHECK_RUN"], tools)
        for f in ("checks.sh", "checks.pl", "broken.pl", "prog.sh"):
            shutil.copy(os.path.join(os.environ["KVX_FIXTURES"], f), tools)
        for var, name in (("KVX_CHECK_LIBRARY", "check.so"), ("HBACHECK_TWO", "hba2.so"),
                          ("HBACHECK_ZERO", "hba0.so"), ("HBACHECK_NONE", "hbanone.so")):
            shutil.copy(os.environ[var], os.path.join(tools, name))
        res = run(SIMHOST, "start", self.sim)
        if res.returncode != 0:
            raise RuntimeError("start: " + res.stderr)

    def answers(self, calls, shell="/bin/bash", env=()):
        """Runs the calls in one runner process; one integer per call."""
        args = []
        for c in calls:
            if args:
                args.append(",")
            args += list(c)
        res = run(SIMHOST, "enter", self.sim, "--", "env", "SHELL=" + shell, *env, RUNNER, *args)
        if res.returncode != 0:
            raise AssertionError("runner failed: %s%s" % (res.stdout, res.stderr))
        return [int(x) for x in res.stdout.split()], res

    def destroy(self):
        run(SIMHOST, "destroy", self.sim)


def internal(name, *a):
    return ("internal", "", name) + tuple(a)


def a10(value, *a):
    """Arguments A1.. with A10 set to the pass value."""
    a = list(a) + [""] * (9 - len(a))
    return tuple(a) + (value,)


class CheckerChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-kvx-")
        cls.sol10 = Host(cls.tmp, "sol10", profile(host_utilities_version="5.1.2"))
        cls.sol11 = Host(cls.tmp, "sol11", profile(pkg_list=[
            {"name": "system/storage/multipath-utilities", "version": "0.5.11-0.175.1"},
            {"name": "system/storage/kvx-volume", "version": "1.0"}]))

    @classmethod
    def tearDownClass(cls):
        for h in (cls.sol10, cls.sol11):
            h.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def table(self, host, cases, **kw):
        got, res = host.answers([c[1] for c in cases], **kw)
        self.assertEqual(len(got), len(cases), res.stderr)
        for (what, _, expected), answer in zip(cases, got):
            with self.subTest(what):
                self.assertEqual(answer, expected, what)

    def test_identity_file_and_command_checks(self):
        self.table(self.sol10, [
            ("uname name", internal("InternalUNAME", *a10("3", "SunOS")), 3),
            ("uname other case", internal("InternalUNAME", *a10("3", "sunos")), 0),
            ("arch X86 any case", internal("InternalArch", *a10("3", "X86", "I86PC")), 3),
            ("arch x86 lower", internal("InternalArch", *a10("3", "x86", "i86pc")), 0),
            ("arch SPARC uname -a", internal("InternalArch", *a10("3", "SPARC", "SunOS .* 5.10")), 3),
            ("arch SPARC case kept", internal("InternalArch", *a10("3", "SPARC", "sunos")), 0),
            ("file exists", internal("isFileExists", *a10("2", "/etc/release")), 2),
            ("directory exists", internal("isFileExists", *a10("2", "/var/sadm/pkg")), 2),
            ("file missing", internal("isFileExists", *a10("2", "/etc/nonexistent")), -1),
            ("release pattern", internal("isPatternInFile",
                                         *a10("4", "/etc/release", "Solaris ([0-9]+) ([0-9]+)/", "10", "8")), 4),
            ("release other", internal("isPatternInFile",
                                       *a10("4", "/etc/release", "Solaris ([0-9]+)", "11")), 0),
            ("command output", internal("CheckPatternInCmd", *a10("5", "uname -sr", "^SunOS 5.10")), 5),
            ("command output no match", internal("CheckPatternInCmd", *a10("5", "uname -s", "^Linux")), -1),
            ("pkg absent on 10", internal("CheckSolaris11VmMp", *a10("6", "multipath")), -1),
        ])

    def test_package_checks(self):
        self.table(self.sol10, [
            ("record, no version", internal("isPackageInstalled", *a10("1", "SUNWmdr")), 1),
            ("major only", internal("isPackageInstalled", *a10("1", "SUNWmdr", "11")), 1),
            ("major and minor", internal("isPackageInstalled", *a10("1", "SUNWmdr", "11", "10")), 1),
            ("other minor", internal("isPackageInstalled", *a10("1", "SUNWmdr", "11", "9")), -1),
            ("empty major", internal("isPackageInstalled", *a10("1", "SUNWmdr", "", "10")), -1),
            ("not installed", internal("isPackageInstalled", *a10("1", "KVXabsent")), -1),
            ("MP and RP asked", internal("isPackagePatchInstalled", *a10("7", "KVXmp", "5", "2", "1", "2")), 7),
            ("MP only asked, MP and RP found", internal("isPackagePatchInstalled",
                                                        *a10("7", "KVXmp", "5", "2", "1")), -1),
            ("version differs", internal("isPackagePatchInstalled",
                                         *a10("7", "KVXmp", "5", "3", "1", "2")), -1),
            ("RP and HF", internal("isPackagePatchInstalled",
                                   *a10("7", "KVXrp", "5", "1", "", "3", "4")), 7),
            ("no marker, none asked", internal("isPackagePatchInstalled", *a10("7", "KVXplain", "5", "1")), 7),
            ("marker found, none asked", internal("isPackagePatchInstalled", *a10("7", "KVXmp", "5", "2")), -1),
            ("SP level", internal("isPackagePatchInstalled",
                                  *a10("7", "KVXsp", "6", "0", "", "", "", "", "2")), 7),
            ("SP other level", internal("isPackagePatchInstalled",
                                        *a10("7", "KVXsp", "6", "0", "", "", "", "", "3")), -1),
        ])

    def test_host_utilities_and_hba_libraries(self):
        t = TOOLS
        self.table(self.sol10, [
            ("two components", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1")), 9),
            ("three components", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1", "2")), 9),
            ("other version", internal("isSANVersion", *a10("9", HU_TOOL, "", "6", "0")), -1),
            ("tool at a2", internal("isSANVersion", *a10("9", "/opt/none", HU_TOOL, "5", "1")), 9),
            ("two adapters", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1", "", t + "/hba2.so")), 9),
            ("no adapter", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1", "", t + "/hba0.so")), -1),
            ("no calls", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1", "", t + "/hbanone.so")), 9),
            ("common HBA library", internal("isSANVersion",
                                            *a10("9", HU_TOOL, "", "5", "1", "", "/usr/lib/libHBAAPI.so")), 9),
        ])
        # Without the kit the tool is absent, and so is pkg's answer on a host without pkg.
        self.table(self.sol11, [
            ("no kit", internal("isSANVersion", *a10("9", HU_TOOL, "", "5", "1")), -1),
            ("pkg answers", internal("CheckSolaris11VmMp", *a10("6", "multipath")), 6),
            ("pkg again", internal("CheckSolaris11VmMp", *a10("6", "multipath")), 6),
            ("other name", internal("CheckSolaris11VmMp", *a10("6", "nosuch")), -1),
            ("name quoted", internal("CheckSolaris11VmMp", *a10("6", "x; touch /tmp/kvx-injected")), -1),
        ])
        res = run(SIMHOST, "enter", self.sol11.sim, "--", "ls", "/tmp/kvx-injected")
        self.assertNotEqual(res.returncode, 0, "the package name ran as a command")

    def test_executor_kinds(self):
        t = TOOLS
        hostile = ["$(touch /tmp/kvx-ran)", "`touch /tmp/kvx-ran`", "'; touch /tmp/kvx-ran; '",
                   "\"; touch /tmp/kvx-ran; \""]
        env = ["KVX_EXPECT_%d=%s" % (i + 1, v) for i, v in enumerate(hostile)]
        self.table(self.sol10, [
            ("shell, ten arguments", ("shell", t + "/checks.sh", "count_args", "x"), 10),
            ("shell, literal arguments", ("shell", t + "/checks.sh", "same_args") + tuple(hostile), 0),
            ("library", ("library", t + "/check.so", "kvx_sum_check", "2", "3"), 5),
            ("library without symbol", ("library", t + "/check.so", "kvx_absent"), 0),
            ("perl 7", ("perl", t + "/checks.pl", "seven"), 7),
            ("perl text", ("perl", t + "/checks.pl", "text"), 0),
            ("perl dies", ("perl", t + "/checks.pl", "dies"), 0),
            ("perl does not parse", ("perl", t + "/broken.pl", "broken"), 0),
            ("perl again", ("perl", t + "/checks.pl", "sum", "1", "2"), 3),
        ], env=env)
        res = run(SIMHOST, "enter", self.sol10.sim, "--", "ls", "/tmp/kvx-ran")
        self.assertNotEqual(res.returncode, 0, "an argument ran as a command")
        # A shell without "bash" on a host naming itself SunOS runs the script as a program.
        self.table(self.sol10, [
            ("script as program", ("shell", t + "/prog.sh", "ignored", "x", "y"), 40),
        ], shell="/bin/sh")


if __name__ == "__main__":
    kvhost.main()
