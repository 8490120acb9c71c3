#!/usr/bin/python3
"""End to end: the self-tests called from a script through the script binding, in simulated
hosts, by kv-selftest-runner (the daemon's start-up, then the script).

- IscsiSvmHost: an iSCSI initiator, Solaris Volume Manager, MPxIO off (one multipath flavour),
  against the classic system sys1 (vol1 with directories, an NFS export, a snapshot s1 holding
  a table of contents): LUNs made for other tests with one failing, the LUN and igroup tests,
  the disk-group tests on three LUNs the host sees, host volumes, the NFS directory walk, the
  table-of-contents reader, the device probes and the disk-group id test.
- DefaultHost: the default profile, whose two multipath flavours the probe test refuses.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, SELFTEST_RUNNER and
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import json
import os
import re
import sys
import textwrap
import unittest

import kvhost
import sanhost
from sanhost import TOOLS

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
RUNNER = os.environ.get("SELFTEST_RUNNER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")

SYS1 = ("127.0.0.2", "root", "sys1 secret")
LUNS = ["sys1:/vol/vol1/st%d" % i for i in (1, 2, 3)]

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="8g">
          <file path=".stoc.xml">table of contents of s1
    </file>
          <file path="a/b/notes">some text</file>
        </volume>
        <export pathname="/vol/vol1">
          <read-write all-hosts="true"/>
          <root all-hosts="true"/>
        </export>
        <igroup name="hostig" type="iscsi" os-type="solaris">
          <initiator name="{iqn}"/>
        </igroup>
      </system>
    </storage-sim>
    """)


def default_profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        return json.load(f)


def iscsi_profile():
    p = default_profile()
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class SelfTestCase(sanhost.SanHostCase):
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, RUNNER, FS_HELPER)
    SYSTEMS = {"sys1": SYS1}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)

    def script(self, text, verbosity=3):
        """Runs the Perl text after setting the verbosity; its output."""
        path = os.path.join(self.tools, "script.pl")
        with open(path, "w") as f:
            f.write("sblapi::sbltest_set_verbosity(%d);\n%s" % (verbosity, text))
        res = self.enter(TOOLS + "/kv-selftest-runner", TOOLS + "/script.pl", timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    def call(self, expression, verbosity=3):
        """One self-test call: (its result, the lines it wrote)."""
        out = self.script('my ($rc) = %s;\nprint "RESULT $rc\\n";\n' % expression, verbosity)
        m = re.search(r"^RESULT (-?\d+)$", out, re.M)
        self.assertIsNotNone(m, out)
        return int(m.group(1)), out[:m.start()]

    def luns_on_storage(self):
        state = self.api("sys1", "sim-state-dump")
        return sorted(e.findtext("path") for e in state.find("state").find("luns"))


def perl_list(items):
    return "[" + ", ".join("'%s'" % i for i in items) + "]"


class IscsiSvmHost(SelfTestCase):
    PREFIX = "e2e-selftest-iscsi-"
    PROFILE = iscsi_profile()
    SIM_CONFIG = SIM_CONFIG.format(iqn=PROFILE["iscsi_initiator_name"])

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.api("sys1", "snapshot-create", volume="vol1", snapshot="s1")

    def test_a_luns_for_other_tests(self):
        rc, out = self.call("sblapi::sbltest_lunCreate([], '1')", verbosity=1)
        self.assertEqual((rc, out), (821, "TEST ERROR: Input lun list is empty.\n"
                                          "Error code: 821\nNo error reports...\n"))
        # The third creation fails: the first two stay.
        self.api("sys1", "sim-fault-add", call="lun-create-by-size", nth="3", errno="9004",
                 reason="No space left on volume")
        rc, out = self.call("sblapi::sbltest_lunCreate(%s, '209715200')" % perl_list(LUNS))
        self.assertNotEqual(rc, 0, out)
        self.assertIn("Error code: %d\n" % rc, out)
        self.assertIn("Lun sys1:/vol/vol1/st1 created.\n", out)
        self.assertIn("Lun sys1:/vol/vol1/st2 created.\n", out)
        self.assertIn("TEST ERROR: Failed to create lun sys1:/vol/vol1/st3\n", out)
        self.assertNotIn("st3 created", out)
        self.api("sys1", "sim-fault-clear")
        # The LUNs the disk-group tests use, seen by the host.
        rc, out = self.call("sblapi::sbltest_lunCreate(%s, '209715200')" %
                            perl_list(LUNS[2:] + ["sys1:/vol/vol1/st4"]))
        self.assertEqual(rc, 0, out)
        for lun in LUNS + ["sys1:/vol/vol1/st4"]:
            self.api("sys1", "lun-map", path=lun.split(":", 1)[1], initiator_group="hostig")
        self.must(self.SIMHOST, "enter", self.sim, "--", "devfsadm", "-Cv")

    def test_b_lun_life(self):
        rc, out = self.call("sblapi::sbltest_lunBasicOps('sys1:/vol/vol1')")
        self.assertEqual(rc, 0, out)
        for label in ("Setup: ", "Create lun: ", "check soft pointer in fvol object: ",
                      "Acquire lun: ", "Grow lun: ", "Shrink lun: ", "Destroy lun: "):
            self.assertIn("Lun provisioning operations test: %ssucceeded.\n" % label, out)
        self.assertIn("Shrink lun to 1073741824 bytes\nNew lun size: 1073741824\n", out)
        self.assertNotIn("/vol/vol1/sbltestlun", self.luns_on_storage())
        rc, out = self.call("sblapi::sbltest_lunBasicOps('sys1:/vol/none')")
        self.assertEqual(rc, 6, out)
        self.assertIn("TEST ERROR: Failed to acquire filer volume\nError code: 6\n", out)

    def test_c_igroups(self):
        rc, out = self.call("sblapi::sbltest_igroupBasicOps('sys1:/vol/vol1', 'iscsi', 'solaris',"
                            " ['iqn.2026-01.com.example:b', 'iqn.2026-01.com.example:a'])")
        self.assertEqual(rc, 0, out)
        self.assertIn("Igroup provisioning operations test: Destroy igroup: succeeded.\n", out)
        rc, out = self.call("sblapi::sbltest_igroupHighLevelOps('sys1:/vol/vol1')")
        self.assertEqual(rc, 0, out)
        # The host's configured igroup is found, used and kept.
        self.assertIn("Got igroup name: ", out)
        self.assertIn("Igroup provisioning operations test: Clean up igroup: succeeded.\n", out)
        state = self.api("sys1", "sim-state-dump")
        self.assertNotIn("/vol/vol1/sbltestlun", self.luns_on_storage())
        self.assertNotIn("sbltestigroup", [e.findtext("name") for e in state.iter("igroup")])

    def test_c_igroup_list(self):
        generated = "solhost1_iscsi_KvIg"
        self.api("sys1", "igroup-create", initiator_group_name=generated,
                 initiator_group_type="iscsi", os_type="solaris")
        self.api("sys1", "igroup-add", initiator_group_name=generated,
                 initiator=self.PROFILE["iscsi_initiator_name"])
        rc, out = self.call("sblapi::sbltest_igroupListOps('sys1:/vol/vol1', ['%s', '%s', "
                            "'hostig'])" % (generated, generated))
        self.assertEqual(rc, 0, out)
        self.assertIn("Local Igroups: \n\thostig\n\t%s\n" % generated, out)
        self.assertIn("Igroup name hostig was not generated by kelvane\n", out)
        names = [e.findtext("name") for e in self.api("sys1", "sim-state-dump").iter("row")]
        self.assertIn("hostig", names)
        self.assertNotIn(generated, names)
        # An igroup the storage system does not have: the test LUN stays behind.
        rc, out = self.call("sblapi::sbltest_igroupListOps('sys1:/vol/vol1', ['nosuch'])")
        self.assertNotEqual(rc, 0, out)
        self.assertIn("TEST ERROR: Igroup check failed\n", out)
        self.assertIn("/vol/vol1/sbltestlun", self.luns_on_storage())
        self.api("sys1", "lun-destroy", path="/vol/vol1/sbltestlun", force="true")

    def test_d_disk_groups(self):
        rc, out = self.call("sblapi::sbltest_diskGroupProvisioning(%s)" % perl_list(LUNS))
        for line in ("Create disk group with bad MD: successfully returned "
                     "CRBL_ERROR_DEVICE_NOT_FOUND",
                     "create disk group with bad VM: successfully returned CRBL_ERROR_NOT_FOUND"):
            self.assertIn("Disk Group Provisioning Test: %s\n" % line, out)
        # The volume manager's name check lets the punctuation through and metaset refuses
        # the set name: the refusal comes back as a volume-manager error.
        self.assertIn("Disk Group Provisioning Test: create disk group with invalid name: "
                      "returned 9 not CRBL_ERROR_INVALID_NAME\n", out)
        self.assertIn("\nLast error report: \n", out)
        self.assertEqual(rc, 9, out)
        self.assertNotIn("sbltest_dg", self.enter("metaset").stdout)
        rc, out = self.call("sblapi::sbltest_diskGroupProvisioning(%s)" % perl_list(LUNS[:1]))
        self.assertEqual((rc, out), (821, "\tsys1:/vol/vol1/st1\nNo error reports...\n"))

        rc, out = self.call("sblapi::sbltest_diskGroupResizing(%s)" %
                            ", ".join("'%s'" % l for l in LUNS))
        self.assertEqual(rc, 0, out)
        self.assertIn("Calling sbltest_dgLunResize with assistant solarissvm\n", out)
        self.assertIn("sbltest_dgLunResize: Resize of lun in disk group failed as per assistant "
                      "advertising\n", out)
        self.assertIn("sbltest_dgLunAdd: Addition of non-existent LUN to disk group failed "
                      "correctly\n", out)
        # The group grows by what the new LUN's data slice holds: the volume manager's 8 MB
        # allowance against the replica and label the host's metaset takes off decides whether
        # the growth stays below the test's 1 MB tolerance.
        self.assertRegex(out, r"sbltest_dgLunAdd: (Addition of lun to disk group succeeded|\*\* "
                              r"Disk group size changed from \d+m -> \d+m and should have been "
                              r"\+200m\(\d+m\) after LUN sys1:/vol/vol1/st3 of size \d+m was "
                              r"added to disk group)\n")
        self.assertIn("sbltest_dgLunAdd: Cleanup\n", out)
        self.assertNotIn("sbltest_dg", self.enter("metaset").stdout)
        # The third LUN is back at its size.
        sizes = {r.findtext("path"): r.findtext("size")
                 for r in self.api("sys1", "sim-state-dump").find("state").find("luns")}
        self.assertEqual(sizes["/vol/vol1/st3"], "209715200")

    def test_e_host_volumes(self):
        self.fs_helper("create-dg", "hvdg", "/vol/vol1/st4")
        rc, out = self.call("sblapi::sbltest_hostVolumeProvisioning(['hvdg', 'd9'])")
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.count("successfully") + out.count("Test completed succesfully."),
                         3, out)
        rc, out = self.call("sblapi::sbltest_hostVolumeProvisioning(['nodg', 'd9'])")
        self.assertEqual(rc, 6, out)
        self.assertIn("Disk Group is not created?\n", out)
        rc, out = self.call("sblapi::sbltest_hostVolumeProvisioning(['hvdg'])")
        self.assertEqual(rc, 821, out)
        self.assertIn("argument diskGroup needs 2 entries, has 1", out)
        self.fs_helper("create-hv", "hvdg", "d11")
        # A UFS on a LUN translates to no storage directory: a finding, result 0.
        self.fs_helper("hvfs", "hvdg/d11", "/mnt/ufs")
        rc, out = self.call("sblapi::sbltest_fileOps('/mnt/ufs')")
        self.assertEqual(rc, 0, out)
        self.assertIn("Filer directory basic test: Translate file system to filer directory: "
                      "failed\n", out)
        self.assertNotIn("TEST ERROR", out)

    def test_f_nfs_directories(self):
        self.enter("mkdir", "-p", "/mnt/nfs", "/mnt/top")
        self.must(self.SIMHOST, "enter", self.sim, "--", "mount", "-F", "nfs",
                  "sys1:/vol/vol1/a/b", "/mnt/nfs")
        self.must(self.SIMHOST, "enter", self.sim, "--", "mount", "-F", "nfs", "sys1:/vol/vol1",
                  "/mnt/top")
        rc, out = self.call("sblapi::sbltest_fileOps('/mnt/nfs')")
        self.assertEqual(rc, 0, out)
        self.assertIn("\tFile system translated to filer directory sys1:/vol/vol1/a/b\n", out)
        self.assertIn("Filer directory basic test: List directory contents for: succeeded.\n", out)
        rc, out = self.call("sblapi::sbltest_fileOps('/mnt/top')")
        self.assertEqual(rc, 0, out)
        self.assertIn("\tFile system translated to filer volume sys1:/vol/vol1\n", out)

    def test_g_tables_of_contents_and_probes(self):
        rc, out = self.call("sblapi::sbltest_readStocFile(['sys1:/vol/vol1:s1', "
                            "'sys1:/vol/vol1:gone'])")
        self.assertEqual(rc, 6, out)
        self.assertIn("** STOC file from <sys1:/vol/vol1:s1> :\ntable of contents of s1\n", out)
        self.assertIn("sbltest_readStocFile: Snapshot sys1:/vol/vol1:gone NOT FOUND\n", out)
        rc, out = self.call("sblapi::sbltest_discoverScsiToLunsToScsi()")
        self.assertEqual(rc, 0, out)
        self.assertIn("sbltest_discoverScsiToLunsToScsi: TEST PASSED\n", out)
        rc, out = self.call("sblapi::sbltest_getPhysicalDeviceSoftPtrList(%s)" % perl_list(LUNS))
        self.assertEqual(rc, 0, out)
        devices = re.findall(r"^\t\[\d+\]=(\S+)$", out.split("Output: ")[1], re.M)
        self.assertEqual(len(devices), 3, out)
        rc, out = self.call("sblapi::sbltest_discoverMetaDevices(%s)" % perl_list(devices))
        self.assertEqual(rc, 0, out)
        self.assertIn("Output: 3 metaDeviceSps, 0 failedPhysDeviceSps\n", out)
        rc, out = self.call("sblapi::sbltest_prepareLunsForUse(%s, %s)" %
                            (perl_list(devices[:1]), perl_list(LUNS[:1])))
        self.assertEqual(rc, 0, out)
        self.assertIn("PhysicalDevice::prepareLunsForUse manual unit test:  SUCCEEDED!\n", out)

    def test_h_disk_group_ids(self):
        rc, out = self.call("sblapi::sbltest_detectDiskGroupIdConflict([])")
        self.assertEqual(rc, 0, out)
        self.assertIn("Detect DgId Conflict: Cannot generate test disk group id. Volume Manager "
                      "solarissvm does not have capability to get DgId on this system\n", out)
        rc, out = self.call("sblapi::sbltest_detectDiskGroupIdConflict(['vxvm'])")
        self.assertEqual(rc, 0, out)
        self.assertIn("Detect DgId Conflict: Could not generate test disk group id. Failed to "
                      "find Volume Manager vxvm on this system\n", out)

    @classmethod
    def fs_helper(cls, *args):
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/file_systems_helper",
                         "sys1", *args, timeout=300)
        if res.returncode != 0:
            raise RuntimeError("file_systems_helper %s: %s%s" % (args, res.stdout, res.stderr))
        return res.stdout.splitlines()


class DefaultHost(SelfTestCase):
    PREFIX = "e2e-selftest-default-"
    SIM_CONFIG = SIM_CONFIG.format(iqn=default_profile()["iscsi_initiator_name"])

    def test_probe_needs_one_multipath_flavour(self):
        rc, out = self.call("sblapi::sbltest_discoverScsiToLunsToScsi()")
        self.assertEqual(rc, 8, out)
        self.assertIn("sbltest_discoverScsiToLunsToScsi: needs exactly one multipath assistant, "
                      "the host has 2\n", out)
        # The process lives on: the next call in the same script runs.
        out = self.script("sblapi::sbltest_discoverScsiToLunsToScsi();\nprint \"alive\\n\";\n",
                          verbosity=0)
        self.assertEqual(out, "alive\n")


if __name__ == "__main__":
    kvhost.main(ready=bool(STORAGE_SIM and PWSET_HELPER and RUNNER and FS_HELPER))
