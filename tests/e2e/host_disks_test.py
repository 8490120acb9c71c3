#!/usr/bin/python3
"""End to end: a LUN's way through the OS and UFS flavours in a simulated host with one storage
system, from its map on the storage system to a mounted, frozen and thawed file system and
back, and the preparation of LUN ids in sd.conf for an adapter driver that needs entries.

Every call goes through the assistant test caller (the native flavour, its bridge, the Perl
flavour object) to the host's stand-in commands; what the commands were given is read back
from the host's command log.

Environment: SIMHOST (the build tree's simhost), KV_BUILD_DIR (a built tree to install from),
ASST_CALLER (kv-assistant-caller) and STORAGE_SIM (storage-sim), both copied into the host.
Needs root and namespaces.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import textwrap
import time
import unittest

import kvhost
from kvhost import run
import xml.etree.ElementTree as ET

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
CALLER = os.environ.get("ASST_CALLER", "")
STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")

TOOLS = "/opt/kvtest"
FC_WWPN = "10:00:00:00:c9:5e:01:01"
SD_CONF = "/kernel/drv/sd.conf"
# A mount point that any unquoted use would split, expand or run.
MOUNT_POINT = "/mnt/kv data/it's $HOME;`touch /tmp/pwned`&*"
# The same for a vfstab entry, whose fields the host splits at blanks: no blank, so that the
# entry can be written.
ENTRY_MOUNT_POINT = MOUNT_POINT.replace(" ", "${IFS}")

# Status codes the scenario expects.
SUCCESS, NOT_SUPPORTED, NOT_FOUND, NOT_MOUNTED, BUSY, FREEZE_FAILED = 0, 1, 6, 7, 12, 22
FILE_ERROR, INVALID_ARGUMENTS, NOT_VOLMGR_PATH, ASSISTANT_PROGRAM = 38, 260, 823, 901
# idState of the LUN-id operations.
READY, PREP_NEEDED = 0, 2

# Runs inside the host: one call to the storage system, printing the reply.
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
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)
# Runs inside the host: binds a file or directory onto itself ("pin"; "ro" also makes it
# read-only), or ends that ("unpin"). A file that is a mount point cannot be replaced by a
# rename (EBUSY), as on a host whose file is held by another mount.
PIN = textwrap.dedent("""\
    import ctypes, os, sys
    libc = ctypes.CDLL(None, use_errno=True)
    MS_RDONLY, MS_REMOUNT, MS_BIND = 0x1, 0x20, 0x1000
    path = os.fsencode(sys.argv[2])
    if sys.argv[1] == "unpin":
        rc = libc.umount2(path, ctypes.c_int(0))
    else:
        rc = libc.mount(path, path, None, ctypes.c_ulong(MS_BIND), None)
        if rc == 0 and sys.argv[1] == "ro":
            rc = libc.mount(None, path, None, ctypes.c_ulong(MS_REMOUNT | MS_BIND | MS_RDONLY),
                            None)
    if rc != 0:
        sys.exit(os.strerror(ctypes.get_errno()))
    """)


def host_profile():
    """The default host with its Fibre Channel port behind the Emulex-style lpfc driver, whose
    LUNs the disk driver sees only through sd.conf entries; the iSCSI initiator stays."""
    with open(DEFAULT_PROFILE) as f:
        profile = json.load(f)
    profile["adapters"] = [a for a in profile["adapters"] if a["driver"] != "qlc"] + [
        {"driver": "lpfc", "module_id": 201,
         "description": "Emulex LightPulse FC SCSI/IP HBA 6.21g"}]
    profile["fc_ports"] = [{"wwpn": FC_WWPN, "wwnn": "20:00:00:00:c9:5e:01:01",
                            "driver": "lpfc"}]
    return profile


class Reply:
    """What the caller printed: the status and the out-values. format's dialogue, which the
    labelling leaves on the caller's output, comes before the status and is skipped."""

    def __init__(self, res):
        self.res = res
        out = res.stdout
        at = out.rfind("status: ")
        self.values = {}
        if at < 0:
            self.status = None
            return
        out = out[at:]
        lines = (out[:-1] if out.endswith("\n") else out).split("\n")
        for i, line in enumerate(lines):
            key, _, value = line.partition(": ")
            if key == "error_string":
                self.values[key] = "\n".join([value] + lines[i + 1:])
                break
            self.values[key] = value
        self.status = int(self.values.pop("status"))

    def __getitem__(self, key):
        return self.values[key]

    def list(self, key):
        found = []
        while "%s[%d]" % (key, len(found)) in self.values:
            found.append(self.values["%s[%d]" % (key, len(found))])
        return found

    def __repr__(self):
        return "status %s %r (stderr %r)" % (self.status, self.values, self.res.stderr[-400:])


class Host:
    """A started host with one storage system served inside it, the product, the caller and
    the scripts the scenario runs there."""

    def __init__(self, tmp, name="disks"):
        self.sim = os.path.join(tmp, name)
        self.storage = None
        path = os.path.join(tmp, name + ".json")
        with open(path, "w") as f:
            json.dump(host_profile(), f)
        for a in ([SIMHOST, "create", self.sim, "--profile", path],
                  [SIMHOST, "install", self.sim, BUILD]):
            res = run(*a)
            if res.returncode != 0:
                raise RuntimeError("%s: %s%s" % (" ".join(a), res.stdout, res.stderr))
        tools = self.host_path(TOOLS)
        os.makedirs(tools)
        for program in (CALLER, STORAGE_SIM):
            shutil.copy(program, tools)
        for name, text in (("api.py", API), ("pin.py", PIN)):
            with open(os.path.join(tools, name), "w") as f:
                f.write(text)
        res = run(SIMHOST, "start", self.sim)
        if res.returncode != 0:
            raise RuntimeError("start: " + res.stderr)
        with open(self.state_path("profile.json")) as f:
            self.iqn = json.load(f)["iscsi_initiator_name"]
        with open(os.path.join(self.sim, "san", "systems.xml"), "w") as f:
            f.write('<storage-sim><system name="fs1" address="127.0.0.2" user="root" '
                    'password="secret"><volume name="vol1" aggregate="aggr0" size="20g"/>'
                    '<igroup name="host_iscsi" type="iscsi" os-type="solaris">'
                    '<initiator name="%s"/></igroup>'
                    '<igroup name="host_fcp" type="fcp" os-type="solaris">'
                    '<initiator name="%s"/></igroup></system></storage-sim>\n'
                    % (self.iqn, FC_WWPN))
        self.storage = subprocess.Popen(
            [SIMHOST, "enter", self.sim, "--", TOOLS + "/storage-sim", "--state",
             "/.simhost/san", "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = kvhost.readline_within(self.storage.stdout, "storage-sim's ready line")
        if "storage-sim: ready" not in line:
            raise RuntimeError("storage-sim did not come up: %s" % line)

    def destroy(self):
        run(SIMHOST, "destroy", self.sim)
        if self.storage is not None:
            self.storage.wait(timeout=30)
            self.storage.stdout.close()

    def host_path(self, path):
        return os.path.join(self.sim, "root", path.lstrip("/"))

    def state_path(self, name):
        return os.path.join(self.sim, "state", name)

    def enter(self, *argv, **kw):
        return run(SIMHOST, "enter", self.sim, "--", *argv, **kw)

    def call(self, *args):
        """One assistant operation: kind, flavour, operation, arguments."""
        return Reply(self.enter(TOOLS + "/kv-assistant-caller", *(str(a) for a in args)))

    def api(self, call, **children):
        res = self.enter("python3", TOOLS + "/api.py", call,
                         *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        if res.returncode != 0:
            raise RuntimeError("%s: %s" % (call, res.stderr))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (call, res.stdout))
        return results

    def map_lun(self, name, igroup, lun_id=None, size=64 << 20):
        """Creates and maps a LUN; (its id, its content directory as the host's machine path)."""
        path = "/vol/vol1/" + name
        self.api("lun-create-by-size", path=path, size=str(size))
        extra = {} if lun_id is None else {"lun_id": str(lun_id)}
        lun_id = self.api("lun-map", path=path, initiator_group=igroup,
                          **extra).findtext("lun-id-assigned")
        initiator = self.iqn if igroup == "host_iscsi" else FC_WWPN
        view = self.api("sim-initiator-view", initiator=initiator)
        content = [l.findtext("content-dir") for l in view.iter("lun")
                   if l.findtext("path") == path][0]
        return int(lun_id), os.path.join(self.sim, "san", content)

    def cmdlog(self):
        with open(self.state_path("cmdlog")) as f:
            return [json.loads(line) for line in f]

    def lock_log(self):
        try:
            with open(self.state_path("lockfs.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def read(self, path):
        with open(self.host_path(path)) as f:
            return f.read()


def calls_of(records, command):
    """The arguments (without argv[0]) of every logged call of a command."""
    return [r["argv"][1:] for r in records if r["command"] == command]


class HostDisks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir("e2e-disks-")
        cls.host = None
        try:
            cls.host = Host(cls.tmp)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.host is not None:
            cls.host.destroy()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def call(self, *args, status=SUCCESS):
        reply = self.host.call(*args)
        self.assertEqual(reply.status, status, "%s: %r" % (args, reply))
        return reply

    def log_since(self, mark):
        return self.host.cmdlog()[mark:]

    def wait_for(self, test, what, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            if test():
                return
            time.sleep(0.1)
        self.fail("no %s within %d s" % (what, seconds))

    def watchdogs(self):
        """(pid, command line) of the host's watchdog shells for the scenario's mount point."""
        flat = MOUNT_POINT.replace("/", "_")
        res = self.host.enter("ps", "-eo", "pid=,args=")
        return [(int(l.split(None, 1)[0]), l.split(None, 1)[1]) for l in res.stdout.splitlines()
                if "/tmp/kvx%s-" % flat in l and l.split(None, 1)[1].startswith("/bin/sh ")]

    def test_lun_from_map_to_mounted_file_system_and_back(self):
        h = self.host
        mark = len(h.cmdlog())
        lun_id, content = h.map_lun("lunA", "host_iscsi")
        disk = "c2t1d%d" % lun_id
        whole, raw_whole = "/dev/dsk/%ss2" % disk, "/dev/rdsk/%ss2" % disk
        slice6, raw_slice6 = "/dev/dsk/%ss6" % disk, "/dev/rdsk/%ss6" % disk

        # Discovery: the rescan reports the new disk's whole-disk link once; the disk list
        # names it (as a path, also while it has no label).
        self.assertIn(whole, self.call("os", "solaris", "rescanLuns", 0, "", "").list("array"))
        self.assertNotIn(whole, self.call("os", "solaris", "rescanLuns", 0, "", "").list("array"))
        devices = self.call("os", "solaris", "getAllDiscoveredDevices").list("devices")
        self.assertIn(whole, devices)
        self.assertTrue(all(re.fullmatch(r"/dev/dsk/c\d+t\d+d\d+s2", d) for d in devices),
                        devices)
        self.assertEqual(self.call("os", "solaris", "hasFileSystem", whole)["answer"], "0")

        # Labelled as a new LUN: an EFI label whose slice 6 starts at sector 34.
        self.call("os", "solaris", "prepareLunForUse", whole, 1)
        vtoc = h.enter("prtvtoc", "-h", raw_whole)
        self.assertEqual(vtoc.returncode, 0, vtoc.stderr)
        self.assertRegex(vtoc.stdout, r"(?m)^\s+6\s+4\s+00\s+34\s")
        self.call("os", "solaris", "getPartitionNames", whole, status=NOT_SUPPORTED)
        self.call("fs", "ufs", "makeFileSystem", raw_slice6, "-o ignored")
        # Found through the slice search from the whole-disk name.
        self.assertEqual(self.call("os", "solaris", "hasFileSystem", whole)["answer"], "1")

        # Mounted, and a persistent entry, both given the whole-disk name. A mount point with
        # a blank has no entry.
        vfstab_before = h.read("/etc/vfstab")
        self.assertEqual(h.enter("mkdir", "-p", MOUNT_POINT, ENTRY_MOUNT_POINT).returncode, 0)
        self.call("os", "solaris", "createMountEntry", MOUNT_POINT, whole, "UFS", "-o logging",
                  "1", 0, status=INVALID_ARGUMENTS)
        self.assertEqual(h.read("/etc/vfstab"), vfstab_before)
        self.call("os", "solaris", "createMountEntry", ENTRY_MOUNT_POINT, whole, "UFS",
                  "-o logging", "1", 0)
        self.assertEqual(h.read("/etc/vfstab"), vfstab_before
                         + "#The following entry has been added by Tessaly (KVX)\n"
                         + "\t".join([slice6, raw_slice6, ENTRY_MOUNT_POINT, "ufs", "-", "yes",
                                      "logging"]) + "\n")
        self.call("os", "solaris", "mountFileSystem", MOUNT_POINT, whole, "ufs", "", 0)
        self.assertIn("%s\t%s\tufs\trw," % (slice6, MOUNT_POINT), h.read("/etc/mnttab"))
        self.assertIn("%s on %s read/write" % (MOUNT_POINT, slice6), h.enter("mount").stdout)
        for args, key, expected in [
            (("getMountPoint", whole, 0), "mount_point", MOUNT_POINT),
            (("getMountPointForPhysicalDevice", whole), "mountPoint", MOUNT_POINT),
            (("getFileSystemDevice", MOUNT_POINT, 0), "specialPath", slice6),
            (("getFileSystemMountEntryDevice", ENTRY_MOUNT_POINT, 0), "specialPath", slice6),
            (("getFileSystemMountOptions", MOUNT_POINT, 0), "fsType", "ufs"),
            (("isBootDev", raw_slice6), "isBootDev", "0"),
            (("isSwapDev", raw_slice6), "isSwapDev", "0"),
            # The boot disk, for contrast: its root is mounted on /, its slice 1 is the swap.
            (("isBootDev", "/dev/rdsk/c0t0d0s0"), "isBootDev", "1"),
            (("isSwapDev", "/dev/rdsk/c0t0d0s1"), "isSwapDev", "1"),
        ]:
            with self.subTest(args=args):
                self.assertEqual(self.call("os", "solaris", *args)[key], expected)

        # What is written through the mount lives on the LUN.
        res = h.enter("sh", "-c", 'echo "written inside" > "$1/data"', "sh", MOUNT_POINT)
        self.assertEqual(res.returncode, 0, res.stderr)
        with open(os.path.join(content, "fs", "34", "data")) as f:
            self.assertEqual(f.read(), "written inside\n")

        # A freeze left alone: the watchdog lifts the lock after its time-out, with the mount
        # point quoted in its script. The script's first names are taken (links to a file of
        # the host, as anyone could place in /tmp): another name is used, the file untouched.
        flat = "kvx" + MOUNT_POINT.replace("/", "_")
        victim = h.host_path("/etc/kv-victim")
        with open(victim, "w") as f:
            f.write("untouched\n")
        now = int(time.time())
        planted = [h.host_path("/tmp/%s-%d.sh" % (flat, t)) for t in range(now, now + 30)]
        for link in planted:
            os.symlink("/etc/kv-victim", link)
        locks = len(h.lock_log())
        self.assertEqual(self.call("fs", "ufs", "freezeFileSystem", MOUNT_POINT, 2)
                         ["freeze_cookie"], MOUNT_POINT)
        frozen = h.lock_log()[locks:]
        self.assertEqual([(r["op"], r["mount"], r["comment"]) for r in frozen[:2]],
                         [("write", MOUNT_POINT, "Locked by kelvane."), ("flush", MOUNT_POINT, "")])
        self.wait_for(lambda: [r["op"] for r in h.lock_log()[locks:]][2:] == ["unlock"],
                      "unlock by the watchdog")
        released = h.lock_log()[locks + 2]
        self.assertEqual((released["mount"], released["before"]), (MOUNT_POINT, "write"))
        self.assertGreaterEqual(released["epoch"] - frozen[0]["epoch"], 2.0)
        with open(victim) as f:
            self.assertEqual(f.read(), "untouched\n")
        scripts = [n for n in os.listdir(h.host_path("/tmp")) if n.startswith("kvx")
                   and not os.path.islink(h.host_path("/tmp/" + n))]
        self.assertEqual(len(scripts), 1, scripts)
        self.assertRegex(scripts[0], r"^%s-\d+-1\.sh$" % re.escape(flat))
        for link in planted:
            os.unlink(link)
        script = h.host_path("/tmp/" + scripts[0])
        self.assertEqual(os.stat(script).st_mode & 0o777, 0o600)
        with open(script) as f:
            self.assertEqual(f.read(), "sleep 2\nlockfs -u '%s'\n"
                             % MOUNT_POINT.replace("'", "'\\''"))
        # The thaw of a released file system unlocks an unlocked one: a success.
        self.call("fs", "ufs", "thawFileSystem", MOUNT_POINT, MOUNT_POINT)

        # Frozen and thawed: write-locked in between, unlocked after.
        locks = len(h.lock_log())
        self.call("fs", "ufs", "freezeFileSystem", MOUNT_POINT, 300)
        self.assertRegex(h.enter("lockfs", MOUNT_POINT).stdout,
                         r"(?m)^%s\s+write\s+Locked by kelvane\.$" % re.escape(MOUNT_POINT))
        self.call("fs", "ufs", "thawFileSystem", MOUNT_POINT, MOUNT_POINT)
        self.assertEqual([(r["op"], r["mount"]) for r in h.lock_log()[locks:]],
                         [("write", MOUNT_POINT), ("flush", MOUNT_POINT),
                          ("unlock", MOUNT_POINT)])
        self.assertRegex(h.enter("lockfs", MOUNT_POINT).stdout,
                         r"(?m)^%s\s+unlock\s*$" % re.escape(MOUNT_POINT))
        # Each call is a process of its own, so that thaw did not know this freeze's watchdog:
        # it is ended here as a thaw in the freezing process ends it.
        for pid, _ in self.watchdogs():
            h.enter("pkill", "-9", "-P", str(pid))
        self.wait_for(lambda: not self.watchdogs(), "end of the watchdogs")
        # Without a watchdog there is no freeze: nothing is locked.
        locks = len(h.lock_log())
        self.assertEqual(h.enter("python3", TOOLS + "/pin.py", "ro", "/tmp").returncode, 0)
        try:
            failed = self.call("fs", "ufs", "freezeFileSystem", MOUNT_POINT, 300,
                               status=FREEZE_FAILED)
        finally:
            h.enter("python3", TOOLS + "/pin.py", "unpin", "/tmp")
        self.assertIn("could not write the watchdog script", failed["error_string"])
        self.assertEqual(h.lock_log()[locks:], [])

        # Busy while a process of the host sits in it: umount's own words, still mounted.
        sitter = subprocess.Popen([SIMHOST, "enter", h.sim, "--", "sh", "-c",
                                   'cd "$1" && echo in && exec sleep 120', "sh", MOUNT_POINT],
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(kvhost.readline_within(sitter.stdout, "the sitter's line"), "in\n")
            busy = self.call("os", "solaris", "unmountFileSystem", MOUNT_POINT, "", 0,
                             status=BUSY)
            self.assertEqual(busy["error_string"], "umount: %s busy\n" % MOUNT_POINT)
            self.assertIn("\t%s\tufs\t" % MOUNT_POINT, h.read("/etc/mnttab"))
            self.assertEqual(h.enter("cat", MOUNT_POINT + "/data").stdout, "written inside\n")
        finally:
            sitter.terminate()
            sitter.wait(timeout=30)
            sitter.stdout.close()
        self.call("os", "solaris", "unmountFileSystem", MOUNT_POINT, "", 0)
        self.assertNotIn("\t%s\t" % MOUNT_POINT, h.read("/etc/mnttab"))
        self.assertEqual(h.enter("ls", "-A", MOUNT_POINT).stdout, "")
        self.call("os", "solaris", "getMountPoint", whole, 0, status=NOT_MOUNTED)
        # Not mounted any more: nothing to unmount, and a success; the check finds the slice.
        self.call("os", "solaris", "unmountFileSystem", MOUNT_POINT, "", 0)
        self.call("os", "solaris", "fsck", whole, "ufs", "")

        # The entry goes with its marker, by device and by mount point.
        self.call("os", "solaris", "destroyMountEntry", ENTRY_MOUNT_POINT, slice6, 0)
        self.assertEqual(h.read("/etc/vfstab"), vfstab_before)
        self.call("os", "solaris", "getFileSystemMountEntryDevice", ENTRY_MOUNT_POINT, 0,
                  status=NOT_FOUND)
        self.call("os", "solaris", "createMountEntry", ENTRY_MOUNT_POINT, whole, "ufs", "", "1",
                  0)
        self.call("os", "solaris", "destroyMountEntryByMountPoint", ENTRY_MOUNT_POINT, 0)
        self.assertEqual(h.read("/etc/vfstab"), vfstab_before)
        with open(os.path.join(content, "fs", "34", "data")) as f:
            self.assertEqual(f.read(), "written inside\n")

        # Unmapped: the node stays (failing to open) until the rescan's clean-up takes it.
        h.api("lun-unmap", path="/vol/vol1/lunA", initiator_group="host_iscsi")
        self.assertIn(whole, self.call("os", "solaris", "getAllDiscoveredDevices")
                      .list("devices"))
        self.assertNotIn(whole, self.call("os", "solaris", "rescanLuns", 0, "", "")
                         .list("array"))
        self.assertNotIn(whole, self.call("os", "solaris", "getAllDiscoveredDevices")
                         .list("devices"))

        # The mount point reached every command as one word, and nothing it holds ran.
        log = self.log_since(mark)
        self.assertIn(["-F", "ufs", slice6, MOUNT_POINT], calls_of(log, "mount"))
        self.assertEqual(calls_of(log, "umount"), [[MOUNT_POINT]] * 2)
        for args in calls_of(log, "lockfs"):
            self.assertEqual(args[-1], MOUNT_POINT, args)
        self.assertIn(["-w", "-c", "Locked by kelvane.", MOUNT_POINT], calls_of(log, "lockfs"))
        self.assertIn(["-e", "-d", disk], calls_of(log, "format"))
        self.assertEqual(calls_of(log, "newfs"), [[raw_slice6]])
        self.assertEqual(calls_of(log, "fsck"), [["-y", "-F", "ufs", slice6]])
        self.assertFalse(os.path.exists(h.host_path("/tmp/pwned")))

    def test_lun_ids_prepared_in_sd_conf_for_a_driver_that_needs_entries(self):
        h = self.host
        original = h.read(SD_CONF)
        entry = 'name="sd" parent="lpfc" target=1 lun=%d;\n'
        drv = h.host_path("/kernel/drv")

        def backups():
            return sorted(n for n in os.listdir(drv) if n.startswith("sd.conf."))

        lun_id, _ = h.map_lun("lunF", "host_fcp", lun_id=7)
        whole = "/dev/dsk/c3t1d7s2"
        # Behind lpfc the disk driver does not see the LUN without an entry.
        self.assertNotIn(whole, self.call("os", "solaris", "rescanLuns", 0, "", "").list("array"))
        self.assertEqual(self.call("os", "solaris", "checkLunReadyOnHost", 1, 7)["idState"],
                         str(PREP_NEEDED))

        mark = len(h.cmdlog())
        prepared = self.call("os", "solaris", "prepareHostForLun", 1, 7, 1)
        self.assertEqual((prepared["lunIdUsed"], prepared["isRebootRequired"]), ("7", "0"))
        # No entry of the driver yet: after an empty line, before every line of the file.
        self.assertEqual(h.read(SD_CONF), "\n" + entry % 7 + original)
        made = backups()
        self.assertEqual(len(made), 1, made)
        self.assertRegex(made[0], r"^sd\.conf\.CADMOS\.\d{4}_\d{6}$")
        with open(os.path.join(drv, made[0])) as f:
            self.assertEqual(f.read(), original)
        self.assertEqual(calls_of(self.log_since(mark), "update_drv"), [["-f", "sd"]])
        # The driver has read the entry: the rescan finds the disk, whose id is then ready.
        self.assertIn(whole, self.call("os", "solaris", "rescanLuns", 0, "", "").list("array"))
        self.assertEqual(self.call("os", "solaris", "checkLunReadyOnHost", 1, 7)["idState"],
                         str(READY))

        # Two more ids go right after the target's entry for 7, before the lines after it.
        time.sleep(1.1)  # a backup of its own: its name holds the second
        self.call("os", "solaris", "prepareHostForLun", 1, 8, 2)
        with_ids = "\n" + entry % 7 + entry % 8 + entry % 9 + original
        self.assertEqual(h.read(SD_CONF), with_ids)
        kept = backups()
        self.assertEqual(len(kept), 2, kept)
        self.assertEqual(self.call("os", "solaris", "getNextLunReadyOnHost", 1, 7)["lunId"], "8")

        # Failures leave sd.conf as it was.
        self.call("os", "solaris", "prepareLunForUse", whole, 1)  # labelled, so in use
        busy = self.call("os", "solaris", "prepareHostForLun", 1, 7, 1, status=BUSY)
        self.assertEqual(busy["lunIdUsed"], "0")
        self.assertEqual((h.read(SD_CONF), backups()), (with_ids, kept))
        # The new text is written, but cannot take the file's place.
        time.sleep(1.1)
        pin = h.enter("python3", TOOLS + "/pin.py", "pin", SD_CONF)
        self.assertEqual(pin.returncode, 0, pin.stderr)
        try:
            mark = len(h.cmdlog())
            self.call("os", "solaris", "prepareHostForLun", 1, 20, 1, status=FILE_ERROR)
        finally:
            h.enter("python3", TOOLS + "/pin.py", "unpin", SD_CONF)
        self.assertEqual(h.read(SD_CONF), with_ids)
        # The backup stays, the new copy does not; the driver is not updated.
        self.assertEqual(len(backups()), 3, backups())
        self.assertFalse([n for n in backups() if ".new." in n])
        self.assertEqual(calls_of(self.log_since(mark), "update_drv"), [])

        # The lpfc driver takes its devices offline itself: nothing is run for it.
        mark = len(h.cmdlog())
        self.call("os", "solaris", "removeDeviceNode", whole)
        self.assertEqual(calls_of(self.log_since(mark), "luxadm"), [])
        self.assertTrue(os.path.islink(h.host_path(whole)))

    def test_bad_device_names_reach_each_command_as_one_word(self):
        h = self.host
        bad = "/dev/dsk/c2t1d9s2 $(touch /tmp/pwned);`touch /tmp/pwned`|x&"
        vfstab = h.read("/etc/vfstab")
        mark = len(h.cmdlog())
        # (operation, status, command run, its arguments)
        cases = [
            (("os", "solaris", "hasFileSystem", bad), ASSISTANT_PROGRAM, "fstyp", [bad]),
            (("fs", "ufs", "makeFileSystem", bad, ""), ASSISTANT_PROGRAM, "newfs", [bad]),
            (("os", "solaris", "fsck", bad, "ufs", ""), ASSISTANT_PROGRAM, "fsck",
             ["-y", "-F", "ufs", bad]),
            (("os", "solaris", "mountFileSystem", "/mnt", bad, "ufs", "", 0), NOT_MOUNTED,
             "mount", ["-F", "ufs", bad, "/mnt"]),
            (("os", "solaris", "createMountEntry", "/mnt", bad, "ufs", "", "1", 0),
             INVALID_ARGUMENTS, None, None),
            (("os", "solaris", "prepareLunForUse", "/dev/rdsk/c2t1d9s2", 1), NOT_VOLMGR_PATH,
             None, None),
        ]
        for args, status, command, argv in cases:
            with self.subTest(operation=args[2]):
                start = len(h.cmdlog())
                reply = self.call(*args, status=status)
                if status == NOT_VOLMGR_PATH:
                    self.assertEqual(reply["error_string"], "Pathname %s not of the format "
                                     "/dev/dsk/cNtNdNs2" % args[3])
                if command is not None:
                    self.assertIn(argv, calls_of(self.log_since(start), command))
        self.assertEqual(h.read("/etc/vfstab"), vfstab)
        self.assertFalse(os.path.exists(h.host_path("/tmp/pwned")))
        # No command got a piece of the name: only the whole name, its raw twin or the name
        # of another slice of the disk (the slice search).
        whole = {bad.replace("s2", "s%d" % n, 1) for n in range(8)}
        whole |= {w.replace("dsk", "rdsk", 1) for w in whole}
        for r in self.log_since(mark):
            for arg in r["argv"][1:]:
                if "touch" in arg:
                    self.assertIn(arg, whole, r["argv"])


if __name__ == "__main__":
    kvhost.main(all(os.access(p, os.X_OK) for p in (SIMHOST, CALLER, STORAGE_SIM)),
                "end-to-end tests need root, namespaces, SIMHOST, ASST_CALLER and STORAGE_SIM; "
                "skipped")
