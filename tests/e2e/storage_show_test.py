#!/usr/bin/python3
"""End to end: storage show and storage resize as a user types them, inside a simulated host,
through the running daemon (kelvaned start) and the command-line client (kelvane).

The host is the one of tests/e2e/storage_commands_test.py (the classic system sys1 and the
holmrack hr1), with what its storage commands leave: a UFS on an SVM disk set at /mnt/db, a UFS
straight on a LUN at /mnt/raw, two LUNs on sys1:/vol/vol1 that are not connected, and NFS mounts
of an export of sys1 and of a junction path of hr1.

storage show of each kind of entity (disk group, raw LUN, NFS on either kind of system), of a
storage volume with -status, of LUN names with wildcards, of everything with -verbose
-capabilities and with a device type, of the devices, and of a volume that does not exist;
storage resize of the disk group by a new LUN, and its refusals, each changing nothing. The
web-service queries on the same host, run by storage_queries_helper as the daemon runs their
jobs, their replies as the service sends them: the host record, the resource list with its
links, an empty disk-group list, the can-create answer and its refusal of an existing LUN.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE,
STORAGE_QUERIES_HELPER.
Needs root and namespaces.
"""

import os
import re
import unittest

import xml.etree.ElementTree as ET

import storage_commands_test as sct

QUERIES_HELPER = os.environ.get("STORAGE_QUERIES_HELPER", "")
GET_INFO, RESOURCE_LIST, DISK_GROUPS, FILE_SYSTEMS, CAN_CREATE = 37, 38, 40, 42, 49

# sys1 exports a volume of its own; hr1 serves a volume under a junction path.
SIM_CONFIG = sct.SIM_CONFIG.replace(
    '<volume name="vol1" size="8g"/>\n',
    '<volume name="vol1" size="8g"/>\n'
    '    <volume name="nfsv" size="1g"><file path="notes">classic text</file></volume>\n'
    '    <export pathname="/vol/nfsv"><read-write all-hosts="true"/>'
    '<root all-hosts="true"/></export>\n', 1)
HR1_END = '<volume name="vol1" size="8g"/>\n  </system>\n  <mgmt-server'
assert HR1_END in SIM_CONFIG
SIM_CONFIG = SIM_CONFIG.replace(
    HR1_END,
    '<volume name="vol1" size="8g"/>\n'
    '    <volume name="hrv" size="1g" junction-path="/hrdata" export-policy="open">'
    '<file path="notes">cluster text</file></volume>\n'
    '    <export-policy name="open"><rule client-match="0.0.0.0/0" ro-rule="sys" '
    'rw-rule="sys" super-user="sys"/></export-policy>\n'
    '  </system>\n  <mgmt-server', 1)

DEVICE_HEADER = (" device filename   \tadapter\tpath\tsize\tproto\tstate\tclone      lun path"
                 "\t\t\tbacking snapshot\n"
                 "----------------   \t-------\t----\t----\t-----\t-----\t-----      --------"
                 "\t\t\t----------------\n")
WARNING = "\n WARNING: This operation can take several minutes\n          based on the configuration.\n"
FREE_LUNS = ["/vol/vol1/free1_KvLun", "/vol/vol1/free2_KvLun"]


def leaves(element, name):
    """The texts of every element of that local name below element, in document order."""
    return [e.text for e in element.findall(".//{*}" + name)]


class StorageShow(sct.StorageHost):
    PREFIX = "e2e-storage-show-"
    SIM_CONFIG = SIM_CONFIG
    PROGRAMS = sct.StorageHost.PROGRAMS + (QUERIES_HELPER,)

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.made = []
        for words in (["-fs", "/mnt/db", "-filervol", "sys1:/vol/vol1", "-dgsize", "100m"],
                      ["-nolvm", "-fs", "/mnt/raw", "-filervol", "sys1:/vol/vol1", "-lunsize",
                       "50m"]):
            res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", sct.KELVANE, "storage", "create",
                           *words, timeout=600)
            cls.made.append(words[words.index("-fs") + 1])
        for path in FREE_LUNS:
            text = cls.relay.post(sct.SYSTEMS["sys1"][0].split(":")[0], "/qapi/storage",
                                  sct.sanhost.qapi_body("lun-create-by-size", {
                                      "path": path, "size": 16 << 20, "ostype": "solaris"}),
                                  "root:" + sct.SYSTEMS["sys1"][2])
            if ET.fromstring(text).find("results").get("status") != "passed":
                raise RuntimeError("lun-create-by-size %s: %s" % (path, text))
        for source, mount in (("sys1:/vol/nfsv", "/mnt/nfs1"), ("hr1:/hrdata", "/mnt/nfs2")):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", mount)
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs", source, mount)
        cls.nfs_mounted = True

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "nfs_mounted", False):
            for mount in ("/mnt/nfs1", "/mnt/nfs2"):
                sct.kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", "umount", mount)
        for mount in getattr(cls, "made", []):
            sct.kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", sct.KELVANE, "storage", "delete",
                           "-fs", mount, "-full", timeout=600)
        super().tearDownClass()

    def show(self, *words, status=0):
        res = self.kv("storage", "show", *words)
        self.assertEqual(res.returncode, status, res.stdout + res.stderr)
        return res

    # ----- host entities ------------------------------------------------------------------

    def test_a_file_system_on_a_disk_group(self):
        out = self.show("-fs", "/mnt/db").stdout
        self.assertIn("dg: db_KvDg\t\tdgtype svm\n", out)
        self.assertRegex(out, r"hostvol: /dev/md/db_KvDg/dsk/\S+\t[^\n]*state: AVAIL")
        self.assertRegex(out, r"fs: /dev/md/db_KvDg/dsk/\S+\t[^\n]*mount point: /mnt/db "
                              r"\(persistent\) fstype ufs")
        self.assertIn(DEVICE_HEADER, out)
        self.assertRegex(out, r"\n/dev/r?dsk/\S+\s+\t  -  \tP\s+\S+\s+(?:iscsi|fcp)\s*online\t"
                              r"\S+\s+sys1:/vol/vol1/\S*db_KvLun")

    def test_a_file_system_on_a_raw_lun(self):
        out = self.show("-fs", "/mnt/raw").stdout
        self.assertRegex(out, r"raw device: /dev/dsk/\S+\tmount point: /mnt/raw \(persistent\) "
                              r"fstype ufs")
        self.assertIn(DEVICE_HEADER, out)

    def test_nfs_file_systems(self):
        out = self.show("-fs", "/mnt/nfs1").stdout
        self.assertRegex(out, r"NFS device: sys1:/vol/nfsv\tmount point: /mnt/nfs1 ")
        self.assertNotIn("device filename", out, "an NFS file system has no devices")
        out = self.show("-fs", "/mnt/nfs2").stdout
        self.assertRegex(out, r"NFS device: hr1:/hrdata\tmount point: /mnt/nfs2 ")
        self.assertNotIn("Actual Path: ", out)
        out = self.show("-fs", "/mnt/nfs2", "-verbose").stdout
        # The junction path is the holmrack volume behind it.
        self.assertRegex(out, r"Actual Path: [^\n]*:/vol/hrv")

    # ----- storage volumes and LUNs -------------------------------------------------------

    def test_a_storage_volume_with_its_status(self):
        out = self.show("-filervol", "sys1:/vol/vol1", "-status").stdout
        self.assertTrue(out.startswith("\n Filer volume: sys1:/vol/vol1\n"), repr(out[:80]))
        self.assertIn("LUNs not connected to this host:", out)
        for path in FREE_LUNS:
            self.assertIn(" sys1:" + path, out.split("LUNs not connected to this host:")[1])
        self.assertIn(" Clone: NO \n", out)

    def test_lun_names_with_wildcards(self):
        out = self.show("-lun", "sys1:/vol/vol1/*_KvLun").stdout
        for path in FREE_LUNS:
            self.assertIn(path, out)
        res = self.show("-lun", "sys1:/vol/vol1/*_*KvLun", status=10)
        self.assertIn(sct.message(1934), res.stderr)

    def test_only_a_missing_volume(self):
        res = self.kv("storage", "show", "-filervol", "sys1:/vol/nosuch")
        self.assertNotEqual(res.returncode, 0, res.stdout)
        self.assertIn("Filer volumes not found:\n sys1:/vol/nosuch\n", res.stdout)
        self.assertIn(sct.message(1185), res.stderr)

    # ----- everything -----------------------------------------------------------------------

    def test_everything_verbose_with_capabilities(self):
        out = self.show("-all", "-verbose", "-capabilities").stdout
        self.assertTrue(out.startswith(WARNING), repr(out[:120]))
        self.assertIn("allowed operations: ", out)
        self.assertIn("dg: db_KvDg", out)
        self.assertIn("mount point: /mnt/raw", out)

    def test_devices(self):
        out = self.show("-devices").stdout
        self.assertIn(DEVICE_HEADER, out)
        self.assertIn("db_KvLun", out)

    def test_everything_of_a_device_type(self):
        out = self.show("-all", "-devicetype", "dedicated").stdout
        self.assertIn("\tshared\n", out, "a device type adds the shared column")
        self.assertIn("dg: db_KvDg", out)

    # ----- storage resize ---------------------------------------------------------------------

    def test_resize_refusals_change_nothing(self):
        before = self.storage_state("sys1")["luns"]
        res = self.kv("storage", "resize", "-dg", "db_KvDg", "-growby", "50m")
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertIn(sct.message(1574), res.stderr)
        self.assertIn("VmAssistant solarissvm does not support resizing LUNs in disk groups",
                      res.stderr)
        res = self.kv("storage", "resize", "-dg", "db_KvDg", "-growto", "1m", "-addlun")
        self.assertNotEqual(res.returncode, 0, res.stdout)
        self.assertIn(sct.message(1571), res.stderr)
        self.assertEqual(self.storage_state("sys1")["luns"], before)

    def test_resize_by_a_new_lun(self):
        before = set(self.storage_state("sys1")["luns"])
        res = self.kv("storage", "resize", "-dg", "db_KvDg", "-growby", "50m", "-addlun")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("\tinitializing LUN(s) and adding to disk group db_KvDg", res.stdout)
        self.assertIn("Disk group db_KvDg has been resized\n", res.stdout)
        new = set(self.storage_state("sys1")["luns"]) - before
        self.assertEqual(len(new), 1, new)
        out = self.show("-fs", "/mnt/db").stdout
        self.assertIn(next(iter(new)), out, "the new LUN is in the disk group's listing")
        self.assertEqual(len(re.findall(r"sys1:/vol/vol1/\S+", out.split(DEVICE_HEADER)[-1])), 2,
                         out)

    # ----- web-service queries ------------------------------------------------------------

    def query(self, cmd_type, *words):
        """(status, report lines, reply element) of one query run as the daemon runs it."""
        res = self.enter(sct.TOOLS + "/storage_queries_helper", str(cmd_type), *words,
                         timeout=600)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        head, _, xml = res.stdout.partition("reply\n")
        status = int(re.search(r"^status (-?\d+)$", head, re.M).group(1))
        reports = [line for line in head.splitlines() if line.startswith("error ")]
        return status, reports, ET.fromstring(xml.strip())

    def test_host_information(self):
        status, reports, reply = self.query(GET_INFO, "all")
        self.assertEqual(status, 0, reports)
        host = reply.find("{*}Host")
        self.assertIsNotNone(host, ET.tostring(reply).decode())
        self.assertEqual(host.findtext("{*}OsName"), "SunOS")
        self.assertEqual(host.findtext("{*}OsVersion"), "5.10", "without the line end")
        self.assertEqual((host.findtext("{*}OsType"), host.findtext("{*}Architecture")),
                         ("0", "SPARC"))
        self.assertEqual(leaves(host.find("{*}FileSystemTypes"), "FileSystemType"),
                         ["7", "6", "7"], "nfs4, ufs, nfs")
        volume_type = host.find("{*}VolumeTypes/{*}VolumeType")
        self.assertEqual(volume_type.findtext("{*}Type"), "3")
        self.assertEqual(volume_type.findtext("{*}LogicalVolume/{*}VolumeManager"), "2")
        self.assertEqual(leaves(volume_type, "RaidType"), ["5"])
        port = host.find("{*}AdminPort")
        self.assertTrue(port.findtext("{*}Port"), ET.tostring(port).decode())
        self.assertEqual(leaves(port, "AdminProtocol"), ["HTTP"])
        resources = {(r.findtext("{*}ResourceType"), r.findtext("{*}ResourceName"))
                     for r in host.findall(".//{*}KVStorageResource")}
        self.assertIn(("4", "db_KvDg"), resources)
        self.assertIn(("6", "/mnt/raw"), resources)
        systems = {s.findtext("{*}SystemName"): s
                   for s in host.findall(".//{*}StorageSystemInfo")}
        self.assertIn("sys1", systems)
        self.assertEqual(systems["sys1"].findtext("{*}Vendor"), "Tessaly")
        self.assertIn("sys1:/vol/vol1", leaves(systems["sys1"], "LongName"))

    def test_resource_list_links_entities_upward(self):
        status, reports, reply = self.query(RESOURCE_LIST, "all")
        self.assertEqual(status, 0, reports)
        infos = {i.findtext("{*}Name"): i for i in reply.findall(".//{*}KVStorageResourceInfo")}
        dg = infos.get("db_KvDg")
        self.assertIsNotNone(dg, sorted(infos))
        parents = [(r.findtext("{*}ResourceType"), r.findtext("{*}ResourceName"))
                   for r in dg.findall("{*}Parents/{*}KVStorageResource")]
        self.assertTrue(parents and all(t == "0" for t, _ in parents), parents)
        for _, device in parents:
            self.assertIn(("4", "db_KvDg"),
                          [(r.findtext("{*}ResourceType"), r.findtext("{*}ResourceName"))
                           for r in infos[device].findall("{*}Children/{*}KVStorageResource")])
        hvs = [r.findtext("{*}ResourceName") for r in dg.findall("{*}Children/{*}KVStorageResource")]
        self.assertEqual(len(hvs), 1, hvs)
        hv = [i for name, i in infos.items() if i.findtext("{*}ResourceType") == "5"][0]
        self.assertEqual(hv.findtext("{*}SecondName"), "db_KvDg/" + hvs[0])
        self.assertEqual(hv.findtext("{*}Parents/{*}KVStorageResource/{*}ResourceName"),
                         "db_KvDg")
        self.assertEqual(infos["/mnt/db"].findtext("{*}Parents/{*}KVStorageResource/"
                                                    "{*}ResourceType"), "5")

    def test_file_system_list_with_each_parent(self):
        """The file system on a host volume has that volume above it, the one made straight on
        a LUN its device; the NFS mounts are not listed."""
        cases = [
            (("all",), {"/mnt/db": "5", "/mnt/raw": "0"}),
            (("fs=/mnt/raw",), {"/mnt/raw": "0"}),
            (("fs=/mnt/db",), {"/mnt/db": "5"}),
        ]
        for words, expected in cases:
            with self.subTest(words):
                status, reports, reply = self.query(FILE_SYSTEMS, *words)
                self.assertEqual(status, 0, reports)
                found = {}
                for fs in reply.findall(".//{*}KVFileSystem"):
                    parents = fs.findall("{*}ParentResources/{*}KVStorageResource")
                    self.assertEqual(len(parents), 1, ET.tostring(fs).decode())
                    found[fs.findtext("{*}Name")] = parents[0].findtext("{*}ResourceType")
                    if found[fs.findtext("{*}Name")] == "0":
                        self.assertRegex(parents[0].findtext("{*}ResourceName"), r"^/dev/dsk/")
                self.assertEqual(found, expected)

    def test_empty_disk_group_query(self):
        status, reports, reply = self.query(DISK_GROUPS, "dg=nosuch_dg")
        self.assertEqual(status, 206006, reports)
        message = reply.find("{*}Message")
        self.assertEqual(message.findtext("{*}messageNumber"), "206006")
        self.assertEqual(message.findtext("{*}text"), "API execution failed")
        self.assertFalse(reply.findall(".//{*}KVDiskGroup"))

    def test_can_create(self):
        status, reports, reply = self.query(CAN_CREATE, "lun=sys1:/vol/vol1/newlun")
        self.assertEqual(status, 0, reports)
        info = reply.find("{*}CreationInfo")
        self.assertEqual(leaves(info.find("{*}FileSystemTypes"), "FileSystemType"),
                         ["7", "5", "7"], "nfs4, ufs, nfs by the can-create table")
        self.assertEqual(leaves(info.find("{*}VolumeTypes"), "VolumeManager"), ["2"])
        minimum, maximum = (int(info.findtext("{*}MinimumLunSize")),
                            int(info.findtext("{*}MaximumLunSize")))
        self.assertEqual(minimum, 8 << 20, "the disk set's records on a LUN")
        self.assertGreater(maximum, 1 << 30)
        self.assertEqual(info.findtext("{*}LunInformation/{*}LunName"), "newlun")

        status, reports, reply = self.query(CAN_CREATE, "lun=sys1:" + FREE_LUNS[0])
        self.assertEqual(status, 206010, reports)
        self.assertEqual(reply.findtext("{*}Message/{*}messageNumber"), "2632")
        self.assertIn("already exists and hence cannot be created", reply.findtext(
            "{*}Message/{*}text"))


if __name__ == "__main__":
    sct.kvhost.main(ready=all((sct.STORAGE_SIM, sct.PWSET_HELPER, sct.KVXCLI_CLIENT,
                               QUERIES_HELPER)),
                    why="storage show scenarios need root, namespaces and the test programs; "
                        "skipped")
