#!/usr/bin/python3
"""End to end: kvxconf installed in simulated hosts: version, command-line errors, detect
with its log, check against the installed configurations (from the product configuration
file, the command line, a local or a downloaded file) and the import of signed data bundles.

Environment: SIMHOST, KV_BUILD_DIR, KVX_DATAENC, KVX_BUNDLER, KVX_BUNDLE_KEY, KVX_DATA_TREE.
Needs root and namespaces.
"""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kvhost  # noqa: E402
from kvhost import run  # noqa: E402

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")
INSTALL = "/opt/TSLYkelvane"
KVXCONF = INSTALL + "/bin/kvxconf"
LOG = "/var/log/kvconfcheck.out"
REPORT = "Problem Description  : "
SUPPORTED = "Supported configurations of Kelvane version "
RULE = "-" * 60


def profile(**extra):
    with open(DEFAULT_PROFILE) as f:
        p = json.load(f)
    p.update(extra)
    return p


class Host:
    def __init__(self, tmp, name, prof):
        self.sim = os.path.join(tmp, name)
        self.root = os.path.join(self.sim, "root")
        path = os.path.join(tmp, name + ".json")
        with open(path, "w") as f:
            json.dump(prof, f)
        for args in (["create", self.sim, "--profile", path], ["install", self.sim, BUILD],
                     ["start", self.sim]):
            res = run(SIMHOST, *args, timeout=300)
            if res.returncode != 0:
                raise RuntimeError("%s: %s%s" % (args[0], res.stdout, res.stderr))

    def path(self, p):
        return os.path.join(self.root, p.lstrip("/"))

    def sh(self, script, *args):
        """Runs a shell script in the host; (status, output with errors)."""
        res = run(SIMHOST, "enter", self.sim, "--", "/bin/sh", "-c", script, "sh", *args)
        return res.returncode, res.stdout + res.stderr

    def kvxconf(self, *args, cwd="/tmp", program=KVXCONF):
        return self.sh('cd "$1" && shift && exec "$@"', cwd, program, *args)

    def serve(self, name, source):
        """Puts a document where the host's wget stand-in finds http://web/<name>."""
        target = os.path.join(self.sim, "state", "web", "web", name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)

    def destroy(self):
        run(SIMHOST, "destroy", self.sim)


def detected_lines(output):
    return [l for l in output.splitlines() if ":" in l and not l.startswith(" ")]


class Kvxconf(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-kvxconf-")
        cls.host = Host(cls.tmp, "host", profile(host_utilities_version="6.0"))

    @classmethod
    def tearDownClass(cls):
        cls.host.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        # Every test starts from the data tree and configuration file as installed.
        h = self.host
        data = h.path(INSTALL + "/data")
        shutil.rmtree(data, ignore_errors=True)
        shutil.copytree(os.environ["KVX_DATA_TREE"], data)
        with open(h.path(INSTALL + "/kelvane.conf"), "w") as f:
            f.write("# configuration file laid by the test\n")

    def test_version_and_command_line_errors(self):
        status, out = self.host.kvxconf("version")
        self.assertEqual((status, out), (0, "Kelvane Configuration Checker Version 1.2.0\n"))
        for args in ([], ["version", "extra"], ["check", "-foo"]):
            status, out = self.host.kvxconf(*args)
            self.assertEqual(status, 1, args)
            self.assertIn(REPORT, out, args)
            self.assertNotIn("Version 1.2.0", out)

    def test_detect_prints_and_logs(self):
        h = self.host
        for n in (0, 1, 3):  # a gap at 2 moves up with the rest
            with open(h.path(LOG + ".%d" % n), "w") as f:
                f.write("old %d" % n)
        status, first = h.kvxconf("detect")
        self.assertEqual(status, 0, first)
        lines = first.splitlines()
        self.assertIn("ARCH      : x86 processor (i86pc)", lines)
        self.assertIn("OSTYPE    : SunOS kernel", lines)
        self.assertIn("OS        : Solaris 10", lines)
        self.assertIn("PROTOCOL  : iSCSI", lines)
        self.assertIn("FSTYPE    : UFS file system", lines)
        self.assertIn("VMTYPE    : Solaris Volume Manager", lines)
        self.assertIn("MPTYPE    : MPxIO multipathing", lines)
        self.assertIn("CLTYPE    : no cluster software was detected.", lines)
        self.assertIn("HU        : Host Utilities 6.0", lines)
        with open(h.path(LOG)) as f:
            log = f.read()
        head, rule, body = log.partition("\n==========================\n")
        self.assertTrue(rule, log)
        self.assertTrue(head.endswith("\n" + KVXCONF + " detect"), head)
        self.assertEqual(body, first)
        for n, text in ((1, "old 0"), (2, "old 1"), (4, "old 3")):
            with open(h.path(LOG + ".%d" % n)) as f:
                self.assertEqual(f.read(), text)
        self.assertFalse(os.path.exists(h.path(LOG + ".3")))

        status, second = h.kvxconf("detect")
        self.assertEqual(status, 0)
        with open(h.path(LOG + ".0")) as f:
            self.assertEqual(f.read(), log)

    def test_the_same_data_tree_however_started(self):
        h = self.host
        status, out = h.sh("ln -sf %s /usr/bin/kvxconf" % KVXCONF)
        self.assertEqual(status, 0, out)
        expected = h.kvxconf("check", "-kvxver", "9.9")
        self.assertEqual(expected[0], 1)
        self.assertIn("The checker has no supported configurations", expected[1])
        for how in (dict(program="/usr/bin/kvxconf"), dict(program="kvxconf"),
                    dict(program="./kvxconf", cwd=INSTALL + "/bin")):
            self.assertEqual(h.kvxconf("check", "-kvxver", "9.9", **how), expected, how)
        h.sh("rm -f /usr/bin/kvxconf")

    def test_check_with_the_configuration_file(self):
        h = self.host
        # The comment-only file has no version: every version is checked.
        status, out = h.kvxconf("check")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.1\n" + RULE + "\n", out)
        self.assertIn(SUPPORTED + "5.2\n" + RULE + "\n", out)
        self.assertFalse(os.path.exists(h.path(INSTALL + "/kelvane.conf.gunzip")))

        # As kvxset writes it: its header names the version.
        os.remove(h.path(INSTALL + "/kelvane.conf"))
        status, out = h.sh(INSTALL + "/bin/kvxset fstype=ufs")
        self.assertEqual(status, 0, out)
        with open(h.path(INSTALL + "/kelvane.conf")) as f:
            self.assertIn("# Version 5.2\n", f.read())
        status, out = h.kvxconf("check")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.2\n" + RULE + "\n"
                      "Solaris 10 x86, FCP or iSCSI, UFS on SVM, MPxIO\n"
                      "Solaris 10 x86, iSCSI, UFS, MPxIO\n"
                      "Solaris 10 x86, NFS\n", out)
        self.assertNotIn("version 5.1", out)
        self.assertFalse(os.path.exists(h.path(INSTALL + "/kelvane.conf.gunzip")))
        self.assertTrue(os.path.exists(h.path(INSTALL + "/kelvane.conf")))

    def test_check_selections_and_their_errors(self):
        h = self.host
        status, out = h.kvxconf("check", "-fstype", "ufs", "-prot", "fcp,iscsi", "-kvxver", "5.2")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.2\n", out)
        status, out = h.kvxconf("check", "-kvxver", "5.1")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.1\n" + RULE + "\n"
                      "Solaris 10 x86, FCP, UFS on SVM, MPxIO, Host Utilities 6.0\n", out)

        conf = "/tmp/other.conf"
        with open(h.path(conf), "w") as f:
            f.write("# Version 5.2\ndefault-transport=\"iscsi\"\n")
        status, out = h.kvxconf("check", "-conf", conf)
        self.assertEqual(status, 0, out)
        self.assertIn("PROTOCOL  : iSCSI", out)
        self.assertIn(SUPPORTED + "5.2\n", out)
        self.assertTrue(os.path.exists(h.path(conf)))
        self.assertFalse(os.path.exists(h.path(conf + ".gunzip")))

        for args, text in ((["-fstype", "nofs"], "file-system type asked for"),
                           (["-kvxver", "9.9"], "no supported configurations of the product")):
            status, out = h.kvxconf("check", *args)
            self.assertEqual(status, 1, out)
            self.assertIn(text, out)
            self.assertNotIn("ARCH      :", out)  # refused before anything was detected

        for name in ("5.1.xml.enc", "5.2.xml.enc"):
            os.remove(h.path(INSTALL + "/data/support/" + name))
        status, out = h.kvxconf("check")
        self.assertEqual(status, 1, out)
        self.assertIn("ARCH      :", out)
        self.assertIn("No supported configurations are installed", out)

    def test_check_with_a_downloaded_configuration(self):
        h = self.host
        source = os.path.join(self.tmp, "remote.conf")
        with open(source, "w") as f:
            f.write("# Version 5.2\nvmtype=\"svm\"\n")
        h.serve("conf/kelvane.conf", source)
        status, out = h.kvxconf("check", "-conf", "http://web/conf/kelvane.conf")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.2\n", out)
        self.assertFalse(os.path.exists(h.path("/tmp/kelvane.conftemp")))
        self.assertFalse(os.path.exists(h.path("/tmp/kelvane.conftemp.gunzip")))
        status, out = h.kvxconf("check", "-conf", "http://web/conf/missing.conf")
        self.assertEqual(status, 1, out)
        self.assertIn("could not be downloaded", out)
        self.assertFalse(os.path.exists(h.path("/tmp/missing.conftemp")))

    def newer_bundle(self, version):
        """The installed tree plus a configuration file of `version`, packed and signed."""
        tree = os.path.join(self.tmp, "newtree", "data")
        shutil.rmtree(os.path.dirname(tree), ignore_errors=True)
        shutil.copytree(os.environ["KVX_DATA_TREE"], tree)
        plain = os.path.join(SOURCE, "confchecker", "data", "records", "5.2.xml")
        subprocess.run([os.environ["KVX_DATAENC"], plain,
                        os.path.join(tree, "support", version + ".xml.enc")], check=True)
        bundle = os.path.join(self.tmp, "new.bundle")
        subprocess.run([os.environ["KVX_BUNDLER"], tree, bundle], check=True)
        subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey",
                        os.environ["KVX_BUNDLE_KEY"], "-in", bundle, "-out", bundle + ".sig"],
                       check=True)
        return bundle

    def test_import_of_signed_bundles(self):
        h = self.host
        bundle = self.newer_bundle("5.3")
        h.serve("b/new.bundle", bundle)
        h.serve("b/new.bundle.sig", bundle + ".sig")
        status, out = h.kvxconf("import", "-file", "http://web/b/new.bundle")
        self.assertEqual(status, 0, out)
        self.assertEqual(out, "The data bundle was downloaded.\n"
                              "The data bundle was imported: the checker now uses its data files.\n")
        for left in ("/tmp/new.bundletemp", "/tmp/new.bundletemp.gunzip",
                     "/tmp/new.bundle.sigtemp"):
            self.assertFalse(os.path.exists(h.path(left)), left)
        self.assertTrue(os.path.exists(h.path(INSTALL + "/data/support/5.3.xml.enc")))
        status, out = h.kvxconf("check", "-kvxver", "5.3")
        self.assertEqual(status, 0, out)
        self.assertIn(SUPPORTED + "5.3\n", out)

        # A local bundle: only the import message, the file stays.
        shutil.copy(bundle, h.path("/tmp/local.bundle"))
        shutil.copy(bundle + ".sig", h.path("/tmp/local.bundle.sig"))
        status, out = h.kvxconf("import", "-file", "/tmp/local.bundle")
        self.assertEqual((status, out), (0, "The data bundle was imported: the checker now "
                                            "uses its data files.\n"))
        self.assertTrue(os.path.exists(h.path("/tmp/local.bundle")))
        self.assertFalse(os.path.exists(h.path("/tmp/local.bundle.gunzip")))

    def test_an_unsigned_bundle_is_refused(self):
        h = self.host
        bundle = self.newer_bundle("5.4")
        with open(bundle, "ab") as f:
            f.write(b"tampered")
        h.serve("b/bad.bundle", bundle)
        h.serve("b/bad.bundle.sig", bundle + ".sig")
        status, out = h.kvxconf("import", "-file", "http://web/b/bad.bundle")
        self.assertEqual(status, 1, out)
        self.assertIn("no valid signature", out)
        self.assertFalse(os.path.exists(h.path(INSTALL + "/data/support/5.4.xml.enc")))
        for left in ("/tmp/bad.bundletemp", "/tmp/bad.bundle.sigtemp"):
            self.assertFalse(os.path.exists(h.path(left)), left)
        # Without its signature beside it, a local bundle is refused and kept.
        shutil.copy(self.newer_bundle("5.4"), h.path("/tmp/nosig.bundle"))
        status, out = h.kvxconf("import", "-file", "/tmp/nosig.bundle")
        self.assertEqual(status, 1, out)
        self.assertFalse(os.path.exists(h.path(INSTALL + "/data/support/5.4.xml.enc")))
        self.assertTrue(os.path.exists(h.path("/tmp/nosig.bundle")))


class KvxconfElsewhere(unittest.TestCase):
    """A host without the volume manager's packages and with MPxIO off detects otherwise."""

    def test_detect_differs(self):
        tmp = kvhost.host_dir("e2e-kvxconf2-")
        host = None
        try:
            host = Host(tmp, "bare", profile(packages={}, mpxio=False))
            status, out = host.kvxconf("detect")
            self.assertEqual(status, 0, out)
            self.assertIn("VMTYPE    : no supported volume manager was detected.", out)
            self.assertIn("MPTYPE    : no supported multipathing was detected.", out)
            self.assertNotIn("Solaris Volume Manager", out)
            self.assertIn("HU        : no supported Host Utilities kit was detected.", out)
            # Three optional misses: 5.1's configuration is not even recommended.
            status, out = host.kvxconf("check", "-kvxver", "5.1")
            self.assertEqual(status, 0, out)
            self.assertIn("This host runs no configuration supported by Kelvane version 5.1.",
                          out)
            self.assertNotIn(SUPPORTED, out)
        finally:
            if host is not None:
                host.destroy()
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    kvhost.main(ready=bool(SIMHOST and BUILD))
