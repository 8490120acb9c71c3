#!/usr/bin/python3
"""End to end: kelvane storage wizard create and delete as a user answers them on a terminal,
inside the simulated host of the storage commands (sys1 and hr1 configured, sys2 reachable and
not configured), through the running daemon.

Each dialogue checks what the wizard printed (on a pseudo-terminal every "\\n" shows as
"\\r\\n") and its exit status, then both sides: the LUNs and maps of sys1, the host's devices,
mounts and disk sets. What a case creates it deletes again.

    storage_wizard_test.py [CLASS...]   (the environment of storage_commands_test.py)
"""

import os
import unittest

import client_language_test
import kvhost
import storage_commands_test as storage
from daemon_lifecycle_test import wait_for
from storage_commands_test import KELVANE, SYS2, StorageHost

MiB = 1 << 20


def shown(text):
    """A text as the terminal shows it."""
    return text.replace("\n", "\r\n")


class Interrupt(str):
    """An answer that is not typed: when its prompt comes, the wizard gets SIGINT from inside
    the host (talk then sends a newline the ended wizard never reads). talk answers as soon as
    the output ends with a prompt, before the echo of the last answer: the prompt of an
    interrupt must differ from the one before it, or it would come at the earlier asking."""

    def __new__(cls, case):
        answer = super().__new__(cls, "")
        answer.case = case
        return answer

    def encode(self, *args):
        self.case.interrupt_kelvane()
        return b""


class WizardHost(StorageHost):
    """A host of the storage commands with the wizards' dialogues."""
    PREFIX = "e2e-storage-wizard-"

    def talk(self, words, answers, timeout=180):
        """kelvane WORDS on a terminal; answers are (prompt as printed, line) pairs."""
        status, text = client_language_test.talk(
            [self.SIMHOST, "enter", self.sim, "--", KELVANE, *words],
            [(shown(prompt), line) for prompt, line in answers], timeout=timeout)
        return status, text

    def create(self, answers, timeout=180):
        return self.talk(["storage", "wizard", "create"], answers, timeout)

    def delete(self, answers, timeout=300):
        return self.talk(["storage", "wizard", "delete"], answers, timeout)

    def interrupt_kelvane(self):
        res = self.enter("/bin/sh", "-c",
                         "for p in /proc/[0-9]*; do [ \"$(cat $p/comm 2>/dev/null)\" = kelvane ]"
                         " && kill -INT ${p#/proc/}; done; true")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def assertShown(self, text, *parts):
        for part in parts:
            self.assertIn(shown(part), text)

    def lun_cleanup(self, *paths):
        self.addCleanup(self.kv, "storage", "delete", "-lun", *("sys1:" + p for p in paths))


KIND = "\nWhat kind of storage do you want to create {LUN, diskgroup, hostvol, filesys, ?}?[LUN]: "
SYSTEM = "\nEnter the storage system name: "
VOLUME = "\nEnter the storage volume name or press <enter> to list them: "
QTREE = "Enter the qtree name: "
NAMES = "Enter the LUN name(s): "
LUN_SIZE = "Enter the LUN size: "
DG_SIZE = "Enter the disk group size: "
CONFIRM = "\nDo you want to create storage based on this configuration{y, n}[y]?: "
MORE = "\n\nDo you want to create more storage {y, n}[y]?: "
NAMES_AS_A_PART = "created as a \npart of this wizard: {y, n}[n]?: "
NAMES_AS_PART = "created as \na part of this wizard: {y, n}[n]?: "
LVM = "\n\nDo you want to create a file system with lvm {y, n}[y]?: "
MOUNT = "\nEnter the mount path: "
DEFAULT_HV = "format or press <enter> to use \ndefault name: "
DEFAULT_DG = "\nEnter the disk group name or press <enter> to use default name: "


class StorageCreateWizard(WizardHost):
    """LUNs, file systems, disk groups and host volumes made through the create wizard."""

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        # A LUN of the host's own for the whole class: on a host without any storage the
        # daemon's resource list fails (StorageCreateWizardSys2 shows it), and the disk group,
        # host volume and file system kinds end at their first step.
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", KELVANE, "storage", "create", "-lun",
                 "sys1:/vol/vol1/wbase", "-lunsize", "8m", timeout=600)

    def test_luns_named_and_sized_are_created_and_mapped(self):
        self.lun_cleanup("/vol/vol1/wl1", "/vol/vol1/wl2")
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, " wl2, wl1 ,wl1"),
            (LUN_SIZE, "20m"), (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "\nFollowing are the available storage systems: \n",
                         "\nChecking LUN name(s) availability. Please wait ... \n",
                         "LUN Name           \t: wl1, wl2\n", "LUN Size           \t: 20.0 MB\n",
                         "\nEquivalent CLI command is:\nkelvane storage create -lun "
                         "sys1:/vol/vol1/wl1 wl2 -lunsize 20.0m\n",
                         "\nCreating storage with the provided configuration. Please wait...\n\n",
                         "\nLUN sys1:/vol/vol1/wl1 to device file mapping => ")
        state = self.storage_state("sys1")
        igroups = self.host_igroups("sys1")
        for name in ("wl1", "wl2"):
            path = "/vol/vol1/" + name
            self.assertEqual(state["luns"].get(path), 20 * MiB, name)
            self.assertTrue(any(p == path and g in igroups for p, g in state["maps"]), name)
        device = text.split(shown("sys1:/vol/vol1/wl1 to device file mapping => "))[1].split()[0]
        self.assertTrue(os.path.exists(os.path.join(self.sim, "root", device.lstrip("/"))),
                        device)

        # The names again: the daemon's refusal, and the names asked again.
        status, text = self.create([
            (KIND, "lun"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wl1"), (NAMES, "."),
            (NAMES, "wl3"), (LUN_SIZE, "20000000t"), ("Invalid size entered. Please re-enter: ",
                                                     "8m"), (CONFIRM, "n"),
            (SYSTEM, ""), (SYSTEM, "sys1"), (VOLUME, ""), (VOLUME, "vol1"),
            (NAMES, "wl3"), (LUN_SIZE, "8m"), (CONFIRM, ""), (MORE, "n")])
        self.lun_cleanup("/vol/vol1/wl3")
        self.assertEqual(status, 0, text)
        first = text.index(shown("\nChecking LUN name(s) availability"))
        self.assertGreater(text.index(shown(NAMES), first), first, "the names are asked again")
        self.assertShown(text, "\nInvalid LUN name '.'\n",
                         "\nFollowing is a list of volumes in the storage system: \n")
        listing = text.split(shown("\nFollowing is a list of volumes in the storage system: \n"))[1]
        self.assertNotIn("vol0", listing.split("\r\n")[0], "the root volume is not listed")
        self.assertEqual(self.storage_state("sys1")["luns"].get("/vol/vol1/wl3"), 8 * MiB)

    def test_a_ufs_on_a_new_disk_group(self):
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/wfs", "-full")
        status, text = self.create([
            (KIND, "filesys"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""), (MOUNT, "/mnt/wfs"),
            (NAMES_AS_PART, ""), (DEFAULT_HV, ""), (DEFAULT_DG, "wdg"), (DG_SIZE, "100m"),
            (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "Taking 'UFS' as file system.", "Taking 'SVM' as volume manager.",
                         "File System Type   \t: UFS\n", " -fstype UFS",
                         "\n\tDisk group wdg created", "\n\tFile system /mnt/wfs created")
        host = self.host_state()
        self.assertIn("/mnt/wfs", host["mounts"])
        self.assertIn("wdg", host["sets"])
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            line = [l for l in f if "\t/mnt/wfs\t" in l][0]
        self.assertTrue(line.startswith("/dev/md/wdg/dsk/"), line)
        self.assertIn("\tufs\t", line)

        # The mount path now in use; an interrupt while the wizard asks.
        status, text = self.create([
            (KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""), (MOUNT, "/mnt/wfs"),
            ("/mnt/wfs name already in use\n\n" + MOUNT, Interrupt(self))])
        self.assertEqual(status, 1, text)
        self.assertShown(text, "/mnt/wfs name already in use\n", "\n^Ccancel succeeded\n")

    def test_without_lvm_one_lun_only_and_disk_group_and_host_volume_kinds(self):
        status, text = self.create([
            (KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, "n"), (MOUNT, "/mnt/wfs2"),
            (NAMES_AS_A_PART, "y"), (NAMES, "wn1,wn2"),
            ("volume manager.\n\nYou can provide comma separated multiple entity names e.g: "
             "lun1,lun2,\nlun3 etc.\n" + NAMES, Interrupt(self))])
        self.assertEqual(status, 1, text)
        self.assertShown(text, "\nFile system cannot be created over multiple LUNs without "
                               "specifying the \nvolume manager.\n")

        self.addCleanup(self.kv, "storage", "delete", "-dg", "wdg2", "-full")
        status, text = self.create([
            (KIND, "diskgroup"), (SYSTEM, "sys1"), (VOLUME, "vol1"),
            ("\n\nEnter the disk group name: ", "wdg2"), (NAMES_AS_A_PART, ""),
            (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, " -filervol sys1:/vol/vol1  -dgsize 50.0m -dg wdg2 -vmtype SVM",
                         "\n\tDisk group wdg2 created")
        self.assertIn("wdg2", self.host_state()["sets"])

        self.addCleanup(self.kv, "storage", "delete", "-dg", "wdg3", "-full")
        status, text = self.create([
            (KIND, "hostvol"), (SYSTEM, "sys1"), (VOLUME, "vol1"),
            ("\n\nEnter the host volume name in dg/hostvol format: ", "whv"),
            ("\n\nEnter the host volume name in dg/hostvol format: ", "wdg2/whv"),
            ("\n\nEnter the host volume name in dg/hostvol format: ", "wdg3/d10"),
            (NAMES_AS_A_PART, ""), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "\nInvalid format for host volume name\n",
                         "wdg2 name already in use\n", " -lvol wdg3/d10 -vmtype SVM",
                         "\n\tHost volume d10 created")
        self.assertIn("wdg3", self.host_state()["sets"])

    def test_help_unknown_words_and_interrupts(self):
        status, text = self.create([
            (KIND, "?"), (KIND, "bogus"), (MORE, ""), (KIND, Interrupt(self))])
        self.assertEqual(status, 1, text)
        self.assertShown(text, "Create a filesystem if you want to store files on the storage "
                               "system.\n", "Invalid storage entity entered.\n" + MORE,
                         "\n^Ccancel succeeded\n")

        # During the create the request cannot be taken back: the daemon goes on with it.
        self.sim_call("sys1", "sim-fault-add", "call=lun-create-by-size", "action=delay",
                      "delay-ms=8000", "nth=1", "times=1")
        self.lun_cleanup("/vol/vol1/wl5")
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wl5"), (LUN_SIZE, "8m"),
            (CONFIRM, ""),
            ("\nCreating storage with the provided configuration. Please wait...\n\n",
             Interrupt(self))])
        self.assertEqual(status, 1, text)
        self.assertShown(text, "\n^CRequest could not be cancelled.\n")
        self.assertNotIn("cancel succeeded", text)
        self.assertTrue(wait_for(
            lambda: any(p == "/vol/vol1/wl5" for p, _ in self.storage_state("sys1")["maps"]),
            120), "the daemon finishes the create")
        # The host's part of the create (the new device found) ends the daemon's job; the
        # clean-up deletes after it.
        self.assertTrue(wait_for(
            lambda: self.host_state()["nodes"] != self.host_before["nodes"], 120),
            "the daemon's job reaches the host")


    def test_a_failing_storage_call_fails_the_wizard(self):
        """One storage call failing under the create wizard of each kind and under the delete
        wizard, on its k-th call: the wizard shows the failure's numbered report (the one the
        equivalent command line shows) and ends with a failing status; the failed create
        leaves nothing behind."""
        dg_name = "\n\nEnter the disk group name: "
        hv_name = "\n\nEnter the host volume name in dg/hostvol format: "
        rows = (
            # (wizard, storage call failing, its k-th call, answers, report shown)
            ("LUN", "lun-map", 1,
             [(KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wz1"),
              (LUN_SIZE, "20m"), (CONFIRM, ""), (MORE, "n")],
             "\n0001-115 Failed to map LUN /vol/vol1/wz1 to igroup "),
            ("disk group", "lun-create-by-size", 1,
             [(KIND, "dg"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (dg_name, "wzdg"),
              (NAMES_AS_A_PART, ""), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], None),
            ("host volume", "lun-map", 1,
             [(KIND, "hostvol"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (hv_name, "wzdg2/d20"),
              (NAMES_AS_A_PART, ""), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], None),
            ("file system", "lun-create-by-size", 1,
             [(KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""),
              (MOUNT, "/mnt/wzfs"), (NAMES_AS_PART, ""), (DEFAULT_HV, ""),
              (DEFAULT_DG, "wzdg3"), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], None),
            ("delete", "lun-destroy", 1,
             [(DELETE_NAMES, "sys1:/vol/vol1/wzdel"), (DELETE_CONFIRM, "y")], None),
        )
        for what, call, nth, answers, report in rows:
            with self.subTest(what):
                if what == "delete":
                    res = self.kv("storage", "create", "-lun", "sys1:/vol/vol1/wzdel",
                                  "-lunsize", "8m")
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    self.lun_cleanup("/vol/vol1/wzdel")
                self.sim_call("sys1", "sim-fault-add", "call=" + call, "action=fail",
                              "nth=%d" % nth, "times=1", "reason=injected fault")
                try:
                    status, text = (self.delete if what == "delete" else self.create)(answers)
                finally:
                    self.sim_call("sys1", "sim-fault-clear")
                self.assertNotEqual(status, 0, text)
                self.assertRegex(text, r"\r\n\d{4}-\d{3} ", text)
                self.assertIn("injected fault", text)
                if report:
                    self.assertShown(text, report)
                if what != "delete":
                    self.assertNothingLeft("a failed create of the %s kind" % what)

    def test_a_failed_read_back_of_the_new_lun_is_told(self):
        """The storage system failing the read-back of the new LUN (its first
        lun-get-space-reservation-info after lun-create-by-size; the LUN kind's name check asks
        one before) under each kind of create: the wizard shows the numbered report of what
        failed and that nothing was kept, fails, and leaves nothing. A control character typed
        in a name is refused before anything is made."""
        dg_name = "\n\nEnter the disk group name: "
        hv_name = "\n\nEnter the host volume name in dg/hostvol format: "
        read_back = "Could not read back the information of new LUN sys1:/vol/vol1/"
        rows = (
            # (wizard, k-th call failing or None, answers, report number, text shown)
            ("LUN", 2,
             [(KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wr1"), (LUN_SIZE, "20m"),
              (CONFIRM, ""), (MORE, "n")], 2963, read_back),
            ("disk group", 1,
             [(KIND, "dg"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (dg_name, "wrdg"),
              (NAMES_AS_A_PART, ""), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], 2963,
             read_back),
            ("host volume", 1,
             [(KIND, "hostvol"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (hv_name, "wrdg2/d20"),
              (NAMES_AS_A_PART, ""), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], 2963,
             read_back),
            ("file system", 1,
             [(KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""),
              (MOUNT, "/mnt/wrfs"), (NAMES_AS_PART, ""), (DEFAULT_HV, ""),
              (DEFAULT_DG, "wrdg3"), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], 2963,
             read_back),
            ("a control character in the mount point", None,
             [(KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""),
              (MOUNT, "/mnt/wr\x01fs"), (NAMES_AS_PART, ""), (DEFAULT_HV, ""),
              (DEFAULT_DG, "wrdg4"), (DG_SIZE, "50m"), (CONFIRM, ""), (MORE, "n")], 2962,
             "A name may not hold a control character"),
        )
        for what, nth, answers, number, report in rows:
            with self.subTest(what):
                if nth is not None:
                    self.sim_call("sys1", "sim-fault-add",
                                  "call=lun-get-space-reservation-info", "action=fail",
                                  "nth=%d" % nth, "times=1", "reason=injected fault")
                try:
                    status, text = self.create(answers)
                finally:
                    self.sim_call("sys1", "sim-fault-clear")
                self.assertNothingLeft("a create of the %s kind" % what)
                self.assertNotEqual(status, 0, text)
                self.assertIn(shown("\n%04d-%03d " % (number // 1000, number % 1000)), text)
                self.assertIn(report, text)
                if number == 2963:
                    self.assertIn("Nothing this command made is kept", text)


class StorageCreateWizardSys2(WizardHost):
    """A storage system the host has no credentials for, configured from within the wizard;
    a qtree of sys1's vol1."""

    def test_a_qtree_of_the_volume_is_offered_and_used(self):
        # Here, not beside the other create dialogues: the qtree stays, and with it the qtree
        # question for every LUN named on vol1.
        self.storage_call("qtree-create", "volume=vol1", "qtree=wq1")
        self.lun_cleanup("/vol/vol1/wq1/wl4")
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (QTREE, "bogus"), (QTREE, "wq1"),
            (NAMES, "wl4"), (LUN_SIZE, "8m"), (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "\nFollowing is the list of qtree(s) available in the storage "
                               "volume you have selected: \n\nwq1",
                         "\nInvalid qtree name. \n", " -lun sys1:/vol/vol1/wq1/wl4 ")
        self.assertIn("/vol/vol1/wq1/wl4", self.storage_state("sys1")["luns"])

    def test_the_file_system_kind_on_a_host_without_storage(self):
        status, text = self.create([
            (KIND, "fs"), (SYSTEM, Interrupt(self)), (MORE, "n")])
        self.assertEqual(status, 1, text)
        self.assertShown(text, "\n^Ccancel succeeded\n")

    def test_three_refused_logins_end_the_step(self):
        wrong = [("User name: ", "root"), ("Password for root: ", "wrong"),
                 ("Retype password: ", "wrong")]
        status, text = self.create(
            [(KIND, ""), (SYSTEM, "sys2"), ("{y, n}[y]?: ", "")] + wrong +
            [(SYSTEM, "sys2")] + wrong + [(SYSTEM, "sys2")] + wrong + [(MORE, "n")])
        # The step failed with the refused login's status (218019), and the wizard with it.
        self.assertEqual(status, storage.kelvane_exit(218019), text)
        self.assertEqual(text.count("User name: "), 3, text)
        self.assertEqual(text.count("Would you like to"), 1, "the configure question once")
        self.assertIn(shown(MORE), text)
        self.assertNotIn("sys2", self.kv("config", "list").stdout)

    def test_a_new_storage_system_is_configured_and_used(self):
        self.addCleanup(self.kv, "config", "delete", "sys2")
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys2"),
            ("This storage system is not configured for the host. Would you like to \nconfigure "
             "it now {y, n}[y]?: ", ""),
            ("User name: ", "root"), ("Password for root: ", SYS2[2]),
            ("Retype password: ", SYS2[2]), (VOLUME, ""),
            ("Volume not found. \nPlease re-enter: ", "vol0"), (NAMES, Interrupt(self))])
        self.assertEqual(status, 1, text)
        self.assertNotIn(SYS2[2], text, "the password is not echoed")
        listing = text.split(shown("\nFollowing is a list of volumes in the storage system: \n"))
        self.assertEqual(len(listing), 2, text)
        # sys2's only volume is its root volume: nothing is listed, nothing asked but again.
        self.assertTrue(listing[1].startswith(shown("\nVolume not found. \nPlease re-enter: ")),
                        listing[1])
        self.assertIn("sys2", self.kv("config", "list").stdout)


DELETE_NAMES = "(separate multiple entities \nwith comma): "
DELETE_CONFIRM = "\nDo you want to delete storage based on this configuration {y, n} [n]?: "


class StorageDeleteWizard(WizardHost):
    """Host storage and LUNs deleted through the delete wizard."""

    def test_a_lun_and_a_disk_group_with_its_file_system(self):
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wl1"), (LUN_SIZE, "8m"),
            (CONFIRM, ""), (MORE, "y"),
            (KIND, "fs"), (SYSTEM, "sys1"), (VOLUME, "vol1"), (LVM, ""), (MOUNT, "/mnt/wdel"),
            (NAMES_AS_PART, ""), (DEFAULT_HV, ""), (DEFAULT_DG, "wdg"), (DG_SIZE, "50m"),
            (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertIn("/mnt/wdel", self.host_state()["mounts"], text)

        status, text = self.delete([
            (DELETE_NAMES, "wdg, sys1:/vol/vol1/wl1"),
            ("\nWould you like to proceed with full option?{y, n}[n]:", "y"),
            (DELETE_CONFIRM, "y")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "\nDetecting the entity type...\n",
                         "\n'sys1:/vol/vol1/wl1' detected as LUN\n\n",
                         "kelvane cannot delete wdg, deleting wdg \nwill destroy all of the "
                         "data on the following associated host entities\n\n",
                         "File System:   /mnt/wdel\n", "LUN(s)\t: sys1:/vol/vol1/wl1",
                         "\t'kelvane storage delete -lun sys1:/vol/vol1/wl1 '\n",
                         "\t'kelvane storage delete -dg wdg -full '\n")
        self.assertNothingLeft("the delete wizard")
        # The LUN command ran to its end before the host command started.
        after = text[text.rindex(shown(DELETE_CONFIRM)):]
        lun_done = after.index(shown("\t - LUN sys1:/vol/vol1/wl1 ... deleted\n"))
        self.assertLess(lun_done, after.index("deleting disk group wdg"), after)

    def test_a_file_system_made_straight_on_a_lun(self):
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/wraw", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "16m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/wraw")
        status, text = self.delete([(DELETE_NAMES, "/mnt/wraw"), (DELETE_CONFIRM, "y")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "\n'/mnt/wraw' detected as file system\n\n",
                         "\t'kelvane storage delete -fs /mnt/wraw '\n")
        self.assertNotIn("Auto detection failed", text)
        self.assertNothingLeft("the delete wizard on a raw file system")

    def test_an_unknown_name_typed_by_hand(self):
        status, text = self.delete([
            (DELETE_NAMES, "/mnt/nowhere"), ("\nEnter entity type: ", "bogus"),
            ("\nEnter entity type: ", "fs"), ("\nPlease enter the volume manager type:", "svm"),
            (DELETE_CONFIRM, "y")])
        # The command line finds no such file system: the wizard ends as it does.
        res = self.kv("storage", "delete", "-fs", "/mnt/nowhere", "-vmtype", "svm")
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(status, res.returncode, text)
        self.assertShown(text, "\nAuto detection failed for the entity /mnt/nowhere.\n",
                         "Invalid choice entered.\n",
                         "\t'kelvane storage delete -fs /mnt/nowhere -vmtype svm '\n")


def cluster_profile():
    p = storage.profile()
    p["packages"]["SUNWscr"] = {
        "PKG": "SUNWscr", "NAME": "Cluster framework", "ARCH": "i386",
        "VERSION": "3.2.0,REV=2006.12.05.22.58", "BASEDIR": "/", "CATEGORY": "system",
        "DESC": "Cluster framework software", "PKGINST": "SUNWscr",
        "STATUS": "completely installed"}
    return p


DEVICE_TYPE = "cluster? {dedicated, shared}[dedicated]?: "


class StorageCreateWizardCluster(WizardHost):
    """A cluster node: the wizard asks whether the storage is dedicated or shared."""
    PREFIX = "e2e-storage-wizard-cluster-"
    PROFILE = cluster_profile()

    def test_the_device_type_question(self):
        self.lun_cleanup("/vol/vol1/wc1")
        status, text = self.create([
            (KIND, ""), (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wc1"), (LUN_SIZE, "8m"),
            (DEVICE_TYPE, "?"), (DEVICE_TYPE, "shared"), (CONFIRM, "n"),
            (SYSTEM, "sys1"), (VOLUME, "vol1"), (NAMES, "wc1"), (LUN_SIZE, "8m"),
            (DEVICE_TYPE, ""), (CONFIRM, ""), (MORE, "n")])
        self.assertEqual(status, 0, text)
        self.assertShown(text, "Storage wizard help: You can create an entity on a specific "
                               "node by \nusing the device type",
                         "Device Type        \t: shared\n", " -devicetype shared ")
        second = text.rsplit(shown("\nConfiguration Summary:\n"), 1)[1]
        self.assertNotIn("devicetype", second)
        self.assertIn("/vol/vol1/wc1", self.storage_state("sys1")["luns"], text)


if __name__ == "__main__":
    kvhost.main(ready=all((storage.STORAGE_SIM, storage.PWSET_HELPER, storage.KVXCLI_CLIENT)),
                why="storage wizard scenarios need root, namespaces and the test programs; "
                    "skipped")
