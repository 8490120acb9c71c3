#!/usr/bin/python3
"""The SCSI emulation of the simulated host's disk nodes, run directly as the SCSI interposer
runs it (no host needed): what a LUN answers to the standard inquiry and to the storage
system's LUN information request, an offline LUN, the per-node fault rules and the request
log. The disk model and the fake fabric are standin_test's."""

import errno
import json
import os
import struct
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import standin_test as st  # noqa: E402

SCSI = os.path.join(st.STANDIN_DIR, "scsi")
INQUIRY = "120000006000"
LUN_INFO = "c00000" + "0a980a" + "00" + "1000" + "00"
READ_CAPACITY = "25000000000000000000"


def elements(data):
    """{kind: value} of a LUN information answer."""
    total = struct.unpack(">I", data[:4])[0]
    out, at = {}, 8
    while at < min(total, len(data)):
        kind, size = data[at], struct.unpack(">H", data[at + 2:at + 4])[0]
        out[kind] = data[at + 4:at + size]
        at += size
    return out


def ctext(value):
    return value.split(b"\0")[0].decode()


class ScsiEmulation(st.DiskCase):
    PROFILE = dict(st.DISK_PROFILE, preferred_controllers=[3])

    def setUp(self):
        super().setUp()
        self.iscsi(lun_id=0, serial="lunA0000001")
        self.fabric.map(st.FC_WWPN, 0, "lunF0000001")
        self.rescan()

    def phys(self, disk):
        link = os.readlink(self.node("/dev/rdsk/%ss2" % disk))
        return "/devices" + link.split("/devices", 1)[1]

    def uscsi(self, disk, cdb, buflen=4096):
        """(status, sense hex, data) or ("error", errno)."""
        env = {"PATH": "/usr/bin:/bin", "SIMHOST_STATE": self.state, "SIMHOST_ROOT": self.root}
        res = subprocess.run([SCSI, "uscsi", self.phys(disk), cdb, str(buflen), "0x8"],
                             stdout=subprocess.PIPE, env=env, timeout=60)
        header, _, data = res.stdout.partition(b"\n")
        f = header.decode().split()
        if f[0] == "error":
            return ("error", int(f[1]))
        return (int(f[1]), f[2], data[:int(f[3])])

    def faults(self, rules):
        with open(os.path.join(self.state, "scsi_faults"), "w") as f:
            json.dump(rules, f)

    def test_lun_identity_and_attributes(self):
        status, _, data = self.uscsi("c2t1d0", INQUIRY)
        self.assertEqual(status, 0)
        self.assertEqual(data[8:16], b"TESSALY ")
        self.assertEqual(data[16:19], b"LUN")
        self.assertEqual(data[36:42], b"CADMOS")
        # The preferred flag follows the profile's controllers: c2 (iSCSI) is not one, c3 is.
        for disk, flag in (("c2t1d0", 0), ("c3t1d0", 1)):
            status, _, data = self.uscsi(disk, LUN_INFO)
            self.assertEqual(status, 0)
            e = elements(data)
            self.assertEqual(ctext(e[0]), "fs1")
            self.assertTrue(ctext(e[16]).startswith("/vol/vol1/lun"))
            self.assertEqual(struct.unpack(">I", e[2])[0], 1)
            self.assertEqual(struct.unpack(">I", e[3])[0], flag, disk)
        # The local disk is no storage system's LUN.
        status, _, data = self.uscsi("c0t0d0", INQUIRY)
        self.assertEqual(data[8:16], b"KVSIM   ")
        self.assertEqual(data[36:56], bytes(20))

    def test_offline_lun_answers_without_path(self):
        for lun in self.fabric.maps[self.fabric.key(st.PROFILE["iscsi_initiator_name"])].values():
            lun["online"] = "false"
        status, _, data = self.uscsi("c2t1d0", INQUIRY)
        self.assertEqual((status, data[8:15]), (0, b"TESSALY"))
        status, _, data = self.uscsi("c2t1d0", LUN_INFO)
        e = elements(data)
        self.assertEqual((status, ctext(e[0]), ctext(e[16])), (0, "fs1", ""))
        self.assertEqual(struct.unpack(">I", e[2])[0], 0)
        status, sense, _ = self.uscsi("c2t1d0", READ_CAPACITY)
        self.assertEqual(status, 2)
        self.assertEqual(sense[4:6], "02")  # NOT READY
        self.assertEqual(self.open_errno("/dev/rdsk/c2t1d0s2"), "opened")

    def test_fault_rules_per_node(self):
        self.faults([{"node": "c2t1d0", "fault": "noanswer"},
                     {"node": "c3t1d0", "fault": "vendor", "value": "OTHERCO"},
                     {"node": "c3t1d0", "fault": "nosystem"},
                     {"node": "no such node", "fault": "fail"},
                     {"node": "(", "fault": "fail"},
                     {"fault": "unknown kind"}])
        self.assertEqual(self.uscsi("c2t1d0", INQUIRY), ("error", errno.ETIMEDOUT))
        status, _, data = self.uscsi("c3t1d0", INQUIRY)
        self.assertEqual((status, data[8:16]), (0, b"OTHERCO "))
        status, _, data = self.uscsi("c3t1d0", LUN_INFO)
        e = elements(data)
        self.assertEqual((ctext(e[0]), ctext(e[16])), ("", "/vol/vol1/lunF0000001"))
        self.faults([{"node": "c3t1d0", "fault": "fail"}])
        status, sense, data = self.uscsi("c3t1d0", INQUIRY)
        self.assertEqual((status, sense[4:6], data), (2, "04", b""))  # HARDWARE ERROR

    def test_requests_are_logged_whole_under_parallel_probes(self):
        self.faults([{"node": "c[23]t1d0", "fault": "delay", "seconds": 0.2}])
        with ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda i: self.uscsi("c2t1d0" if i % 2 else "c3t1d0",
                                                         INQUIRY), range(8)))
        self.assertTrue(all(a[0] == 0 for a in answers), answers)
        with open(os.path.join(self.state, "scsilog")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 8)
        for line in lines:
            node, cdb, answer = line.split(" ", 2)
            self.assertTrue(node.startswith("/devices/"), line)
            self.assertEqual(cdb, INQUIRY)
            self.assertEqual(answer, "0 - 96")


if __name__ == "__main__":
    unittest.main()
