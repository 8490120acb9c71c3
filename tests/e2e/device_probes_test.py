#!/usr/bin/python3
"""End to end: a command reads each device's label once, whatever the number of devices, in a
simulated host through the running daemon (the host of tests/e2e/storage_commands_test.py).

storage show -all with 2 and with 20 connected LUNs (made by one storage create -lun each,
beside a file system on a disk set): the host commands it runs, from the host's cmdlog, hold
one label listing (prtvtoc) per device at most, the same release and module queries (uname,
modinfo) once, and every LUN is listed. The LUNs are deleted again.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE.
Needs root and namespaces.
"""

import collections
import json
import os
import unittest

import storage_commands_test as sct


class DeviceProbes(sct.StorageHost):
    PREFIX = "e2e-device-probes-"

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        res = sct.kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", sct.KELVANE, "storage",
                             "create", "-fs", "/mnt/probed", "-filervol", "sys1:/vol/vol1",
                             "-dgsize", "40m", timeout=900)
        if res.returncode != 0:
            raise RuntimeError("storage create -fs: " + res.stdout + res.stderr)

    def cmdlog(self):
        path = os.path.join(self.sim, "state", "cmdlog")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def show_all_with(self, count):
        luns = ["sys1:/vol/vol1/probe%d_%d" % (count, i) for i in range(count)]
        res = self.kv("storage", "create", "-lun", *luns, "-lunsize", "4m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "storage", "delete", "-lun", *luns)
        mark = len(self.cmdlog())
        res = self.kv("storage", "show", "-all")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        for lun in luns:
            self.assertIn(lun.split(":", 1)[1], res.stdout)
        commands = self.cmdlog()[mark:]
        labels = collections.Counter(tuple(c["argv"][1:]) for c in commands
                                     if c.get("command") == "prtvtoc")
        self.assertTrue(labels, "no label read")
        for words, times in labels.items():
            self.assertEqual(times, 1, "prtvtoc %s read %d times" % (" ".join(words), times))
        # The release and the modules do not change under a command: asked once each.
        queries = collections.Counter(tuple(c["argv"]) for c in commands
                                      if c.get("command") in ("uname", "modinfo"))
        for words, times in queries.items():
            self.assertEqual(times, 1, "%s run %d times" % (" ".join(words), times))
        return labels

    def test_storage_show_all_reads_each_label_once_at_2_and_at_20_luns(self):
        few = self.show_all_with(2)
        self.doCleanups()
        many = self.show_all_with(20)
        # Linear: eighteen more devices, eighteen more labels.
        self.assertEqual(len(many) - len(few), 18, (sorted(few), sorted(many)))


if __name__ == "__main__":
    unittest.main()
