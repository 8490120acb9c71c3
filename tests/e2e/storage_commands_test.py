#!/usr/bin/python3
"""End to end: the storage and credential commands as a user types them, inside a simulated
host, through the running daemon (kelvaned start) and the command-line client (kelvane).

The host reaches the classic system sys1 (and sys2, whose credential config set stores) and
the holmrack hr1 with its cluster's admin server (named as the cluster, cl1) and the
management server owm1. The profile (STORAGE_PROFILE) is "iscsi" (the software initiator only)
or "fc" (two FC initiator ports, MPxIO on).

Each case checks both sides: the command's output piece by piece and its exit status, the
storage systems' state (LUNs, maps, igroups, from storage-sim's state dump) and the host's
(device nodes, mounts, vfstab lines, disk sets, data on the LUNs). storage create of a file
system on a disk group, of a file system on a raw LUN, of named LUNs in a disk group and of
LUNs only (and a mount point with a blank refused); data kept through storage disconnect and
connect; host connect and disconnect of LUNs mapped by hand; storage delete -full; snap disconnect of a LUN clone; refusals before any
change, sent through kvxcli-test-client where kelvane itself refuses first; faults of storage
calls and host commands of a create, with nothing left behind.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE.
Needs root and namespaces.
"""

import contextlib
import json
import os
import re
import sys
import textwrap
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import client_language_test
import kvhost
import sanhost

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "bench", "commands"))
import repeated_queries  # noqa: E402

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
KVXCLI_CLIENT = os.environ.get("KVXCLI_CLIENT", "")
PROFILE_NAME = os.environ.get("STORAGE_PROFILE", "iscsi")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

TOOLS = sanhost.TOOLS
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"

PORTS = ["21:00:0a:5e:03:00:00:21", "21:00:0a:5e:03:00:00:22"]
IQN = "iqn.1986-03.com.example:01:kvstorage1"

# Command types and element types of the command record, for kvxcli-test-client.
STORAGE_CREATE, STORAGE_DELETE, STORAGE_CONNECT = 9, 10, 12
EL_DG, EL_FILERVOL, EL_FS, EL_HVOL, EL_LUN = 1, 3, 4, 6, 7

SYSTEMS = {
    "sys1": ("127.0.0.2", "root", "sys1 secret"),
    "hr1": ("127.0.0.21", "vsadmin", "hr1 secret"),
}
# The cluster's admin server, named as the cluster it serves; config set -cserver stores it.
ADMIN = ("127.0.0.30", "admin", "cl1 secret")
SYS2 = ("127.0.0.3", "root", "sys2 secret")

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol0" size="1g">
          <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
        </volume>
        <volume name="vol1" size="8g"/>
        %(failover)s
      </system>
      <system name="sys2" address="127.0.0.3" user="root" password="sys2 secret">
        <volume name="vol0" size="1g"/>
      </system>
      <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="hr1 secret" api="1.30"
              release="Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026">
        <volume name="vol0" size="1g">
          <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
        </volume>
        <volume name="vol1" size="8g"/>
      </system>
      <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owm secret"/>
      <admin-server name="cl1" address="127.0.0.30" user="admin" password="cl1 secret"
                    cluster="cl1" http-port="8080" https-port="443">
        <node name="cl1-01"/>
      </admin-server>
    </storage-sim>
    """) % {
    # An igroup of FC initiators behind MPxIO needs ALUA, which a classic system allows only
    # in a failover pair.
    "failover": '<failover partner="sys1b"/>' if PROFILE_NAME == "fc" else ""}

def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    if PROFILE_NAME == "fc":
        p.pop("iscsi_initiator_name", None)
        p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in PORTS]
        p["mpxio"] = True
        p["mpxio_names"] = True
    else:
        p["iscsi_initiator_name"] = IQN
        p["fc_ports"] = []
    return p


# Faults of the product that a table row shows and that are not mended yet. While a row shows
# its fault the row is reported as skipped with this description (and what it made is removed);
# once the fault is gone the row's checks hold in full.
KNOWN_FAULTS = {}


def message(number):
    """A report's number as the user sees it."""
    return "%04d-%03d" % (number // 1000, number % 1000)


def kelvane_exit(status):
    """kelvane's exit status for a command status: its low seven bits, 127 when they are 0."""
    return 0 if status == 0 else (status & 127) or 127


def rows(section):
    """The rows of a state-dump section as dicts of their leaves."""
    if section is None:
        return []
    return [{leaf.tag: (leaf.text or "") for leaf in row} for row in section]


class StorageHost(sanhost.SanHostCase):
    """The host with the daemon running, the storage systems, and both sides' state."""
    PREFIX = "e2e-storage-commands-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS
    PROFILE = profile()
    # Configuration lines beyond the scenarios' own (a fault sweep's single attempt per call).
    SETTINGS = ()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "%s\\tsys2\\n127.0.0.40\\towm1\\n127.0.0.30\\tcl1\\n" >> /etc/hosts'
                 % SYS2[0])
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()
        settings = ['daemon-accept-timeout="1"', 'daemon-start-wait-interval="1"']
        # The FC host keeps the shipped default-transport (iscsi): its ports alone choose FCP,
        # with the hardware iSCSI tool installed and no card.
        if PROFILE_NAME == "fc":
            settings += ['multipathing-type="mpxio"']
        settings += list(cls.SETTINGS)
        with open(cls.conf, "w") as f:
            f.write(cls.conf_text + "".join(s + "\n" for s in settings))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True
        cls.initiator = IQN if PROFILE_NAME != "fc" else PORTS[0]

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KVD, "stop")
        super().tearDownClass()

    def setUp(self):
        self.host_before = self.host_state()
        self.storage_before = {s: self.storage_state(s) for s in ("sys1", "hr1")}

    def tearDown(self):
        for system in ("sys1", "hr1"):
            self.sim_call(system, "sim-fault-clear")
        with open(os.path.join(self.sim, "state", "faults"), "w"):
            pass

    # ----- the two sides ------------------------------------------------------------------

    def kv(self, *words, input=None):
        """kelvane WORDS inside the host."""
        return self.enter(KELVANE, *words, input=input, timeout=600)

    def via_record(self, cmd_type, *fields):
        """The command record sent as it stands, past kelvane's own checks. Its elements
        ("elem=TYPE:NAME,...") go into the slot of their type, as kelvane sends them."""
        slots = {}
        for field in fields:
            if field.startswith("elem="):
                kind, names = field[5:].split(":", 1)
                slots[int(kind)] = names
        elements = ["elem=%d:%s" % (kind, slots.get(kind, "")) for kind in range(17)]
        others = [f for f in fields if not f.startswith("elem=")]
        return self.enter(TOOLS + "/kvxcli-test-client", "-user", "root", "execute",
                          str(cmd_type), *others, *elements, timeout=600)

    def api(self, system, where, call, *args):
        """A storage call (where "storage") or a simulator call ("sim") of the system, args
        "name=value"; its results element."""
        address, user, password = (SYSTEMS.get(system) or SYS2)
        kids = "".join("<%s>%s</%s>" % (k, escape(v), k)
                       for k, v in (a.split("=", 1) for a in args))
        text = self.relay.post(address.split(":")[0],
                               "/qapi/storage" if where == "storage" else "/sim",
                               '<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call),
                               "%s:%s" % (user, password) if where == "storage" else None)
        return ET.fromstring(text).find("results")

    def sim_call(self, system, call, *args):
        return self.api(system, "sim", call, *args)

    def storage_call(self, call, *args):
        results = self.api("sys1", "storage", call, *args)
        self.assertEqual(results.get("status"), "passed", ET.tostring(results).decode())
        return results

    def storage_state(self, system):
        """LUN paths (with sizes), maps (path, igroup), igroups (name -> initiators) and their
        types (name -> type)."""
        state = self.sim_call(system, "sim-state-dump").find("state")
        luns = {r["path"]: int(r.get("size") or 0) for r in rows(state.find("luns"))
                if r.get("path") and not r.get("snapshot")}
        maps = {(r.get("path"), r.get("igroup")) for r in rows(state.find("maps"))}
        igroups = {r.get("name"): set() for r in rows(state.find("igroups"))}
        types = {r.get("name"): r.get("type") for r in rows(state.find("igroups"))}
        for r in rows(state.find("initiators")):
            igroups.setdefault(r.get("igroup"), set()).add((r.get("name") or "").lower())
        counts = {r.get("name"): int(r.get("count") or 0)
                  for r in rows(state.find("call-counts"))}
        return {"luns": luns, "maps": maps, "igroups": igroups, "types": types,
                "counts": counts}

    def host_state(self):
        """Device nodes, mounts below /mnt, vfstab lines below /mnt and the disk sets."""
        root = os.path.join(self.sim, "root")
        nodes = set(os.listdir(os.path.join(root, "dev", "dsk")))
        with open(os.path.join(root, "etc", "mnttab")) as f:
            mounts = {line.split("\t")[1] for line in f
                      if len(line.split("\t")) > 1 and line.split("\t")[1].startswith("/mnt")}
        with open(os.path.join(root, "etc", "vfstab")) as f:
            vfstab = {line.rstrip("\n") for line in f
                      if not line.startswith("#") and " /mnt" in line.replace("\t", " ")}
        sets = set()
        svm = os.path.join(self.sim, "state", "svm.json")
        if os.path.exists(svm):
            with open(svm) as f:
                data = json.load(f)
            sets = set(data.get("sets", data) if isinstance(data, dict) else [])
        return {"nodes": nodes, "mounts": mounts, "vfstab": vfstab, "sets": sets}

    def assertNothingLeft(self, what):
        """Both sides as they were before the case (the call counts aside)."""
        host = self.host_state()
        for key in ("nodes", "mounts", "vfstab", "sets"):
            self.assertEqual(host[key], self.host_before[key], "%s: host %s" % (what, key))
        for system in ("sys1", "hr1"):
            now = self.storage_state(system)
            for key in ("luns", "maps", "igroups"):
                self.assertEqual(now[key], self.storage_before[system][key],
                                 "%s: %s %s" % (what, system, key))

    def assertHostIgroup(self, system, lun):
        """The LUN is mapped to the igroup made for the host's transport: named and typed after
        it, holding every port of that transport and nothing else."""
        state = self.storage_state(system)
        mapped_to = {ig for path, ig in state["maps"] if path == lun}
        kind = "fcp" if PROFILE_NAME == "fc" else "iscsi"
        name = "%s_%s_KvIg" % (self.PROFILE["hostname"], kind)
        self.assertEqual(mapped_to, {name}, state["maps"])
        self.assertEqual(state["types"][name], kind)
        ports = PORTS if PROFILE_NAME == "fc" else [IQN]
        self.assertEqual(state["igroups"][name], {p.lower() for p in ports})

    def host_igroups(self, system):
        state = self.storage_state(system)
        return {name for name, members in state["igroups"].items()
                if self.initiator.lower() in members}

    @contextlib.contextmanager
    def known_fault(self, key, undo=None):
        try:
            yield
        except AssertionError:
            if key not in KNOWN_FAULTS:
                raise
            if undo is not None:
                undo()
            self.skipTest("known fault: " + KNOWN_FAULTS[key])

    def drop_new_host_igroups(self):
        """The host's igroups made since the case began: an igroup made before a failed first
        map is kept on purpose."""
        for name in self.host_igroups("sys1") - set(self.storage_before["sys1"]["igroups"]):
            self.storage_call("igroup-destroy", "initiator-group-name=" + name)

    def fault(self, match, stderr="", status=1):
        """A fault rule for the host's stand-in commands (fires once)."""
        with open(os.path.join(self.sim, "state", "faults"), "a") as f:
            f.write(json.dumps({"match": match, "status": status, "stderr": stderr,
                                "times": "once"}) + "\n")

    def in_host(self, script):
        res = self.in_host_run("/bin/sh", "-c", script)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    # ----- what a storage create prints ---------------------------------------------------

    CREATE_FS = re.compile(
        r"\A\n\tLUN (?P<lun>\S+) \.\.\. created\n"
        r"\n\tmapping new lun\(s\) \.\.\. done\n"
        r"\tdiscovering new lun\(s\) \.\.\. done\n\n"
        r"\tLUN to device file mappings:"
        r"\n\t- (?P<system>[^:\s]+):(?P<path>/vol/\S+) => (?P<devices>[^\n]+)\n\n"
        r"(?:\tdisk group (?P<dg>\S+) created\n)?"
        r"(?:\thost volume (?P<hv>\S+) created\n)?"
        r"(?:\tfile system (?P<fs>\S+) created\n)?"
        r"\n\Z")

    def created(self, res, mount=None):
        """The pieces of a successful create of one LUN; the match."""
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        m = self.CREATE_FS.match(res.stdout)
        self.assertIsNotNone(m, repr(res.stdout))
        if mount is not None:
            self.assertEqual(m.group("fs"), mount)
        devices = m.group("devices").split(", ")
        self.assertEqual(len(devices), 1, "one path per LUN with either profile")
        for device in devices:
            self.assertTrue(device.startswith("/dev/rdsk/") or device.startswith("/dev/dsk/"),
                            device)
            self.assertTrue(os.path.exists(os.path.join(self.sim, "root", device.lstrip("/"))),
                            device)
        return m


    def hand_mapped_lun(self, name, igroup="hand_ig"):
        """A LUN made and mapped on sys1 by hand, to an igroup holding the host's initiator."""
        kind = "fcp" if PROFILE_NAME == "fc" else "iscsi"
        if igroup not in self.storage_state("sys1")["igroups"]:
            self.storage_call("igroup-create", "initiator-group-name=" + igroup,
                              "initiator-group-type=" + kind, "os-type=solaris")
            self.storage_call("igroup-add", "initiator-group-name=" + igroup,
                              "initiator=" + self.initiator)
            # Runs after the LUNs' own clean-ups: an igroup of the host left over would serve
            # the later creates in place of the one they make.
            self.addCleanup(self.storage_call, "igroup-destroy", "initiator-group-name=" + igroup)
        path = "/vol/vol1/" + name
        self.storage_call("lun-create-by-size", "path=" + path, "size=%d" % (16 << 20),
                          "ostype=solaris")
        self.storage_call("lun-map", "path=" + path, "initiator-group=" + igroup)
        return path


class StorageCommands(StorageHost):
    """The commands' cases, each on names of its own; setUp takes both sides' state."""

    def config_set(self, password, *words):
        """kelvane config set WORDS on a terminal, the password typed at both prompts."""
        user = words[-2]
        status, text = client_language_test.talk(
            [self.SIMHOST, "enter", self.sim, "--", KELVANE, "config", "set", *words],
            [("Password for %s: " % user, password), ("Retype password: ", password)])
        self.assertNotIn(password, text, "the password is not echoed")
        return status, text

    def write_conf(self, text):
        with open(self.conf, "w") as f:
            f.write(text)

    def appliances(self):
        """The storage systems config list names (each line: user name, appliance name)."""
        res = self.kv("config", "list")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return {word for line in res.stdout.splitlines()[1:] for word in line.split()}

    def test_config_set_stores_a_credential_that_logs_in_and_delete_removes_it(self):
        status, text = self.config_set("not the password", "root", "sys2")
        self.assertNotEqual(status, 0, text)
        self.assertNotIn("sys2", self.appliances(), "a refused password stores nothing")

        status, text = self.config_set(SYS2[2], "root", "sys2")
        self.assertEqual(status, 0, text)
        self.assertIn("sys2", self.appliances())

        res = self.kv("config", "delete", "sys2")
        self.assertEqual((res.returncode, res.stdout),
                         (0, "Deleted configuration for appliance: sys2 \n"), res.stderr)
        self.assertNotIn("sys2", self.appliances())

        res = self.kv("config", "delete", "KVX_DAEMON")
        self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
        self.assertIn(message(2360), res.stderr)

    def test_config_set_of_a_management_server_and_an_admin_server(self):
        status, text = self.config_set("not the password", "-owm", "owmadmin", "owm1")
        self.assertEqual(status, kelvane_exit(85), text)
        self.assertIn(message(2364), text)
        status, text = self.config_set("owm secret", "-owm", "owmadmin", "owm1")
        self.assertEqual(status, 0, text)
        status, text = self.config_set(ADMIN[2], "-cserver", "admin", "cl1")
        self.assertEqual(status, 0, text)

    def test_config_set_mgmtpath_refuses_an_address_the_system_lacks(self):
        with open(self.conf) as f:
            kept = f.read()
        self.addCleanup(self.write_conf, kept)
        with open(self.conf, "a") as f:
            f.write('validate-datapath="on"\n')
        res = self.kv("config", "set", "-mgmtpath", "sys1", "192.0.2.222")
        self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
        self.assertIn(message(9722), res.stderr)
        listing = self.kv("config", "list", "-mgmtpath")
        self.assertNotIn("192.0.2.222", listing.stdout, "nothing stored")

    def test_access_show_lists_the_rights_of_the_access_file(self):
        res = self.kv("config", "access", "show", "sys1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("sys1", res.stdout)
        self.assertIn("ALL ACCESS", res.stdout.upper())


    def test_a_file_system_on_a_disk_group_lives_through_disconnect_and_connect(self):
        res = self.kv("storage", "create", "-fs", "/mnt/db", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        m = self.created(res, "/mnt/db")
        lun = m.group("path")
        self.assertEqual((m.group("system"), m.group("dg")), ("sys1", "db_KvDg"))
        self.assertTrue(lun.startswith("/vol/vol1/") and lun.endswith("db_KvLun"), lun)
        hv = m.group("hv")
        self.assertTrue(hv, res.stdout)

        storage = self.storage_state("sys1")
        self.assertGreaterEqual(storage["luns"][lun], 100 * 1024 * 1024)
        self.assertHostIgroup("sys1", lun)
        host = self.host_state()
        self.assertIn("/mnt/db", host["mounts"])
        self.assertEqual(len(host["vfstab"] - self.host_before["vfstab"]), 1, host["vfstab"])
        self.assertRegex(next(iter(host["vfstab"] - self.host_before["vfstab"])),
                         r"^/dev/md/db_KvDg/dsk/\S+\s+/dev/md/db_KvDg/rdsk/\S+\s+/mnt/db\s+ufs")
        self.assertIn("db_KvDg", host["sets"])

        self.in_host("echo 'rows of the db' > /mnt/db/table.dat")
        res = self.kv("storage", "disconnect", "-fs", "/mnt/db")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(message(1669), res.stdout + res.stderr)
        self.assertIn("You will need it to re-connect disconnected filespecs.",
                      res.stdout + res.stderr)
        storage = self.storage_state("sys1")
        self.assertIn(lun, storage["luns"], "the LUN is kept")
        self.assertFalse({ig for path, ig in storage["maps"] if path == lun}, "and unmapped")
        host = self.host_state()
        for key in ("mounts", "vfstab", "sets"):
            self.assertEqual(host[key], self.host_before[key], key)

        res = self.kv("storage", "connect", "-fs", "/mnt/db", "-hostvol", "db_KvDg/" + hv,
                      "-lun", "sys1:" + lun)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(
            res.stdout,
            r"\A\n\tmapping lun\(s\) \.\.\. done\n\tdiscovering lun\(s\) \.\.\. done\n"
            r"(?:.|\n)*\n\tLUN sys1:%s connected\n\t\t- device filename\(s\): \S+" %
            re.escape(lun))
        self.assertIn("/mnt/db", self.host_state()["mounts"])
        self.assertEqual(self.in_host("cat /mnt/db/table.dat"), "rows of the db\n")

        res = self.kv("storage", "delete", "-fs", "/mnt/db", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNothingLeft("storage delete -full")

    def test_untyped_file_specs_are_detected_through_the_daemon(self):
        res = self.kv("storage", "create", "-fs", "/mnt/db", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        m = self.created(res, "/mnt/db")
        lun, dg, hv = m.group("path"), m.group("dg"), m.group("hv")
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/db", "-full")
        res = self.kv("storage", "create", "-lun", "sys1:/vol/vol1/detect2", "-lunsize", "10m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.addCleanup(self.kv, "storage", "delete", "-lun", "sys1:/vol/vol1/detect2")
        for snapshot in ("s1", "s2", "s3", "s4"):
            self.addCleanup(self.kv, "snap", "delete", "sys1:/vol/vol1:" + snapshot)
        banner = "Auto detection of file_spec(s) in progress ... \n"

        def detected(res, *lines):
            self.assertEqual(res.stdout[:len(banner)], banner, res.stdout + res.stderr)
            expected = "".join("\t\t- '%s' detected as %s\n" % line for line in lines)
            self.assertEqual(res.stdout[len(banner):len(banner) + len(expected)], expected,
                             res.stdout + res.stderr)

        res = self.kv("snap", "create", "/mnt/db", "-snapname", "s1")
        detected(res, ("/mnt/db", "file system"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "create", dg, "-snapname", "s2")
        detected(res, (dg, "disk group"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "create", dg + "/" + hv, "-snapname", "s3")
        detected(res, (dg + "/" + hv, "logical volume"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "show", "sys1:" + lun, "detect2")
        detected(res, ("sys1:" + lun, "LUN"), ("detect2", "LUN"))
        self.assertNotIn("9000-305", res.stderr)
        # A relative name is found by its resolved path and passed on as typed.
        res = self.enter("/bin/sh", "-c", "cd /mnt && %s snap create db -snapname s4" % KELVANE)
        detected(res, ("db", "file system"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # A file system made straight on a LUN: found by the daemon's file-system list too.
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/wsn", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "32m")
        self.created(res, "/mnt/wsn")
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/wsn")
        res = self.kv("snap", "create", "/mnt/wsn", "-snapname", "s6")
        detected(res, ("/mnt/wsn", "file system"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("snap", "delete", "sys1:/vol/vol1:s6")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.kv("storage", "delete", "/mnt/wsn")
        detected(res, ("/mnt/wsn", "file system"))
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("/mnt/wsn", self.host_state()["mounts"])
        res = self.kv("snap", "create", "-vg", dg, "-snapname", "s5")
        self.addCleanup(self.kv, "snap", "delete", "sys1:/vol/vol1:s5")
        self.assertNotIn(banner, res.stdout)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        res = self.kv("snap", "connect", "/mnt/db", "/mnt/db_copy", "-snapname",
                      "sys1:/vol/vol1:s1", "-autorename")
        self.assertIn("\t\t- '/mnt/db' detected as file system\n"
                      "\t\t- Taking '/mnt/db_copy' as destination entity name for '/mnt/db'.\n",
                      res.stdout)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("/mnt/db_copy", self.host_state()["mounts"])
        res = self.kv("snap", "disconnect", "-fs", "/mnt/db_copy")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        refusals = [
            (["snap", "create", "/mnt/none", "-snapname", "s9"], 101, None,
             "9000-305 Command error: Could not detect type of the entity /mnt/none. Provide a "
             "specific option (-lun, -dg, -fs or -lvol) if you know the type of the entity.\n"),
            (["storage", "resize", "/mnt/db", "-growby", "50m"], 1, "\n",
             "9000-124 Command error: /mnt/db is detected as keyword of type -fs, which is not "
             "supported with this command.\n"),
            (["storage", "delete", "/mnt/db", "-lun", "sys1:" + lun], 1, None,
             "9000-24 Command error: A LUN may not be combined with other file_spec(s).\n"),
            (["snap", "list", dg, "/mnt/db"], 1, None,
             "9000-27 Command error: Filespec of type disk group and file system cannot not be "
             "combined together with this command.\n"),
            (["storage", "resize", dg, "-dg", dg, "-growby", "50m"], 1, None,
             "9000-13 Command error: A file_spec of type -dg already detected in this command. "
             "Only one file_spec of this type can be given with this command.\n"),
        ]
        for words, status, out_end, err in refusals:
            res = self.kv(*words)
            self.assertEqual((res.returncode, res.stderr), (status, err), " ".join(words))
            if out_end is not None:
                self.assertTrue(res.stdout.endswith(out_end), res.stdout)
        # A word naming a disk group and, as ./WORD, a mounted file system.
        res = self.enter("/bin/sh", "-c", "mkdir -p /tmp/detect && cd /tmp/detect && "
                         "ln -sfn /mnt/db %s && %s snap create %s -snapname s9"
                         % (dg, KELVANE, dg))
        self.assertEqual(res.returncode, 303 & 127, res.stdout + res.stderr)
        self.assertIn("9000-303 Command Error: Multiple entities with the same name - /mnt/db "
                      "exist on this host.", res.stderr)
        self.in_host("rm -rf /tmp/detect")

        # The daemon stopped: each query reports its failure, then the word is undetected.
        kvhost.run(self.SIMHOST, "enter", self.sim, "--", KVD, "stop")
        try:
            res = self.kv("snap", "create", dg, "-snapname", "s9")
        finally:
            started = kvhost.run(self.SIMHOST, "enter", self.sim, "--", KVD, "start")
            self.assertIn("Successfully started daemon\n", started.stdout)
        self.assertEqual(res.returncode, 101, res.stdout + res.stderr)
        self.assertEqual(res.stdout, banner + "FS\n\n Error in auto-detection\n"
                         "DG\n\n Error in auto-detection\n")
        self.assertTrue(res.stderr.endswith(
            "9000-305 Command error: Could not detect type of the entity %s. Provide a specific "
            "option (-lun, -dg, -fs or -lvol) if you know the type of the entity.\n" % dg),
            res.stderr)
        self.assertNotEqual(res.stderr.find("9000-305"), 0, "the fault reports come first")

    def test_a_file_system_on_a_raw_lun_without_a_persistent_entry(self):
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/raw", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "50m", "-nopersist")
        m = self.created(res, "/mnt/raw")
        self.assertIsNone(m.group("dg"))
        self.assertIsNone(m.group("hv"))
        lun = m.group("path")
        self.assertTrue(lun.endswith("raw_KvLun"), lun)
        self.assertEqual(self.storage_state("sys1")["luns"][lun], 50 * 1024 * 1024)
        host = self.host_state()
        self.assertIn("/mnt/raw", host["mounts"])
        self.assertEqual(host["vfstab"], self.host_before["vfstab"], "-nopersist: no line")
        self.assertEqual(host["sets"], self.host_before["sets"])

        self.in_host("echo raw > /mnt/raw/r.txt")
        res = self.kv("storage", "disconnect", "-fs", "/mnt/raw")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("/mnt/raw", self.host_state()["mounts"])
        res = self.kv("storage", "connect", "-fs", "/mnt/raw", "-nolvm", "-lun", "sys1:" + lun)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.in_host("cat /mnt/raw/r.txt"), "raw\n")
        res = self.kv("storage", "delete", "-fs", "/mnt/raw", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNothingLeft("storage delete -full of the raw file system")

    def test_a_lun_with_a_file_system_on_its_raw_device_is_refused_mounted_or_not(self):
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/rawlun", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "30m")
        lun = "sys1:" + self.created(res, "/mnt/rawlun").group("path")
        refusal = ("\t - cannot delete LUN, %s, has file system on the raw device. \n\t   Use "
                   "the -fs option to delete file systems built on raw devices.\n" % lun)
        for state in ("mounted", "unmounted"):
            if state == "unmounted":
                self.in_host("umount /mnt/rawlun")
            busy = self.kv("storage", "delete", "-lun", lun)
            self.assertEqual(busy.returncode, kelvane_exit(12), busy.stdout + busy.stderr)
            self.assertIn(refusal, busy.stdout + busy.stderr, state)
            self.assertIn("LUN(s) in use, unable to delete.", busy.stderr, state)
            self.assertIn(lun.split(":", 1)[1], self.storage_state("sys1")["luns"], state)
        # Unmounted, as after a reboot: the file-system commands say so and how to go on, and
        # give no advice beside the cause.
        for words in (("storage", "delete", "-fs", "/mnt/rawlun", "-full"),
                      ("storage", "disconnect", "-fs", "/mnt/rawlun"),
                      ("storage", "show", "-fs", "/mnt/rawlun")):
            res = self.kv(*words)
            out = res.stdout + res.stderr
            self.assertNotEqual(res.returncode, 0, out)
            self.assertIn(message(1466) + " Command error: File system /mnt/rawlun is listed in "
                          "/etc/vfstab but not mounted. Mount it (mount <mount point>) and run "
                          "the command again.", out, words)
            for advice in (message(1465), message(1185), "trusted hosts"):
                self.assertNotIn(advice, out, words)
            self.assertIn(lun.split(":", 1)[1], self.storage_state("sys1")["luns"], words)
        self.in_host("set -- $(grep '/mnt/rawlun' /etc/vfstab); mount -F ufs $1 /mnt/rawlun")
        res = self.kv("storage", "delete", "-fs", "/mnt/rawlun", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNothingLeft("storage delete -full of the raw file system")

    def test_named_luns_in_a_named_disk_group_and_luns_only(self):
        names = ["/vol/vol1/named_a", "/vol/vol1/named_b"]
        res = self.kv("storage", "create", "-dg", "nameddg", "-lun",
                      *["sys1:" + n for n in names], "-lunsize", "20m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        for name in names:
            self.assertIn("\tLUN sys1:%s ... created\n" % name, res.stdout)
        self.assertIn("\tdisk group nameddg created\n", res.stdout)
        self.assertNotIn("host volume", res.stdout)
        storage = self.storage_state("sys1")
        for name in names:
            self.assertEqual(storage["luns"].get(name), 20 * 1024 * 1024, name)
        self.assertIn("nameddg", self.host_state()["sets"])
        # The same names again: refused, nothing made.
        again = self.kv("storage", "create", "-dg", "otherdg", "-lun", "sys1:" + names[0],
                        "-lunsize", "20m")
        self.assertNotEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("already exist and cannot be created", again.stderr)
        self.assertNotIn("otherdg", self.host_state()["sets"])
        # A LUN of the disk group is in use: its delete is refused, the LUN stays.
        busy = self.kv("storage", "delete", "-lun", "sys1:" + names[0])
        self.assertEqual(busy.returncode, kelvane_exit(12), busy.stdout + busy.stderr)
        self.assertIn(message(1486), busy.stderr)
        self.assertIn("LUN(s) in use, unable to delete.", busy.stderr)
        self.assertIn(names[0], self.storage_state("sys1")["luns"])
        res = self.kv("storage", "delete", "-dg", "nameddg", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        # Neither command asks the host or the storage system one read-only question twice
        # with nothing changed between, however many LUNs it names (each LUN's disk-set check
        # and existence check included).
        bare = ["sys1:/vol/vol1/bare", "sys1:/vol/vol1/bare2"]
        marks = repeated_queries.Marks(self)
        res = self.kv("storage", "create", "-lun", *bare, "-lunsize", "10m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertRegex(res.stdout, r"\n\t- sys1:/vol/vol1/bare => /dev/r?dsk/\S+\n")
        self.assertRegex(res.stdout, r"\n\t- sys1:/vol/vol1/bare2 => /dev/r?dsk/\S+\n")
        self.assertNotIn("disk group", res.stdout)
        self.assertIn("/vol/vol1/bare", self.storage_state("sys1")["luns"])
        self.assertEqual(repeated_queries.repeats(marks.since()), {}, "storage create -lun")
        marks = repeated_queries.Marks(self)
        res = self.kv("storage", "delete", "-lun", *bare)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(repeated_queries.repeats(marks.since()), {}, "storage delete -lun")
        self.assertNothingLeft("storage delete of the named LUNs")

    def test_create_and_delete_of_several_luns_on_each_dialect(self):
        """storage create -lun and storage delete -lun of three LUNs on the classic system and
        on the holmrack: a line per LUN in order, each LUN made, mapped and seen by the host,
        then all gone from both sides; the LUN listing asked at most once before and once after
        the LUNs. A create with a storage call failing for the second LUN (its create, its maps'
        query while it is checked, the listing after the creates) fails naming it and leaves
        nothing: the LUN before it is taken back, those after it too."""
        listing = {"sys1": "lun-list-info", "hr1": "lun-get-iter"}
        for system in ("sys1", "hr1"):
            names = ["%s:/vol/vol1/batch_%d" % (system, i) for i in range(3)]
            paths = [n.split(":", 1)[1] for n in names]
            with self.subTest(system=system, step="create"):
                self.setUp()
                before = self.storage_state(system)["counts"]
                res = self.kv("storage", "create", "-lun", *names, "-lunsize", "10m")
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("".join("\tLUN %s ... created\n" % n for n in names), res.stdout)
                for name in names:
                    self.assertRegex(res.stdout, r"\n\t- %s => /dev/r?dsk/\S+\n" % re.escape(name))
                storage = self.storage_state(system)
                for path in paths:
                    self.assertEqual(storage["luns"].get(path), 10 * 1024 * 1024, path)
                    self.assertTrue(any(p == path for p, _ in storage["maps"]), path)
                self.assertGreaterEqual(
                    len(self.host_state()["nodes"] - self.host_before["nodes"]), len(names))
                asked = self.storage_state(system)["counts"].get(listing[system], 0) - \
                    before.get(listing[system], 0)
                self.assertLessEqual(asked, 2, "LUN listings of a create of three LUNs")
            with self.subTest(system=system, step="delete"):
                before = self.storage_state(system)["counts"]
                res = self.kv("storage", "delete", "-lun", *names)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn("".join("\t - LUN %s ... deleted\n" % n for n in names),
                              res.stdout)
                asked = self.storage_state(system)["counts"].get(listing[system], 0) - \
                    before.get(listing[system], 0)
                self.assertLessEqual(asked, 2, "LUN listings of a delete of three LUNs")
                self.assertNothingLeft("storage delete -lun of three LUNs on " + system)
            faults = [
                ("the second create", ["call=lun-create-by-size", "nth=2"]),
                ("the second LUN's maps", ["call=lun-map-list-info",
                                           "pattern=" + paths[1]]),
                # One listing before the creates, one after.
                ("the listing after the creates", ["call=" + listing[system], "nth=2"]),
            ]
            for what, rule in faults:
                with self.subTest(system=system, fault=what):
                    self.setUp()
                    self.sim_call(system, "sim-fault-add", *rule, "action=fail", "errno=13114",
                                  "reason=injected fault")
                    res = self.kv("storage", "create", "-lun", *names, "-lunsize", "10m")
                    fired = [f.findtext("fired") for f in
                             self.sim_call(system, "sim-fault-list").iter("fault")]
                    self.tearDown()
                    self.assertEqual(fired, ["1"], "the fault fired once")
                    self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                    failed = names.index(next(n for n in names if
                                              "\tLUN %s ... *failed*\n" % n in res.stdout))
                    self.assertIn("".join("\tLUN %s ... created\n" % n for n in names[:failed])
                                  + "\tLUN %s ... *failed*\n" % names[failed], res.stdout)
                    self.assertNotIn("\tLUN %s ..." % names[-1], res.stdout
                                     if failed < len(names) - 1 else "")
                    self.assertNothingLeft("a create of three LUNs with %s failing on %s"
                                           % (what, system))

    def test_a_file_system_on_the_holmrack(self):
        res = self.kv("storage", "create", "-fs", "/mnt/hr", "-filervol", "hr1:/vol/vol1",
                      "-dgsize", "60m")
        m = self.created(res, "/mnt/hr")
        self.assertEqual(m.group("system"), "hr1")
        self.assertIn(m.group("path"), self.storage_state("hr1")["luns"])
        self.assertHostIgroup("hr1", m.group("path"))
        res = self.kv("storage", "delete", "-fs", "/mnt/hr", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNothingLeft("storage delete -full on the holmrack")

    def test_host_connect_and_disconnect_of_a_lun_mapped_by_hand(self):
        path = self.hand_mapped_lun("byhand")
        maps = self.storage_state("sys1")["maps"]
        self.addCleanup(self.storage_call, "lun-destroy", "path=" + path, "force=true")
        res = self.kv("host", "connect", "-lun", "sys1:" + path)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("mapping lun(s)", res.stdout)
        self.assertRegex(res.stdout, r"\tdiscovering lun\(s\) \.\.\. done\n"
                         r"(?:.|\n)*\n\tLUN sys1:%s connected\n\t\t- device filename\(s\): \S+"
                         % re.escape(path))
        self.assertEqual(self.storage_state("sys1")["maps"], maps, "host connect maps nothing")
        res = self.kv("host", "disconnect", "-lun", "sys1:" + path)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.storage_state("sys1")["maps"], maps, "the map is kept")
        self.assertEqual(self.host_state()["nodes"], self.host_before["nodes"])

    def test_snap_disconnect_destroys_a_lun_clone_and_refuses_a_plain_lun(self):
        path = self.hand_mapped_lun("plain")
        self.addCleanup(self.storage_call, "lun-destroy", "path=" + path, "force=true")
        self.storage_call("snapshot-create", "volume=vol1", "snapshot=kvsnap1")
        self.addCleanup(self.storage_call, "snapshot-delete", "volume=vol1", "snapshot=kvsnap1")
        self.storage_call("lun-create-from-snapshot", "path=/vol/vol1/plain_clone",
                          "snapshot-lun-path=/vol/vol1/.snapshot/kvsnap1/plain")
        self.storage_call("lun-map", "path=/vol/vol1/plain_clone", "initiator-group=hand_ig")
        res = self.kv("host", "connect", "-lun", "sys1:/vol/vol1/plain_clone")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        disk = re.search(r"device filename\(s\): /dev/r?dsk/(c\d+t\w+d\d+)", res.stdout)
        self.assertIsNotNone(disk, res.stdout)

        res = self.kv("snap", "disconnect", "-lun", "sys1:" + path)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertIn(message(2734), res.stderr)
        self.assertIn("Please use 'storage disconnect' or 'storage delete' to remove the luns.",
                      res.stderr)
        self.assertIn(path, self.storage_state("sys1")["luns"])

        res = self.kv("snap", "disconnect", "-lun", "sys1:/vol/vol1/plain_clone")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertNotIn("/vol/vol1/plain_clone", self.storage_state("sys1")["luns"])
        # The plain LUN stays mapped, and so seen; the clone's nodes are gone.
        self.assertFalse({n for n in self.host_state()["nodes"]
                          if re.match(disk.group(1) + "[sp]", n)})

    def test_refusals_change_nothing(self):
        """Each refusal: its report and status, both sides unchanged. Lines kelvane itself
        would refuse go to the daemon as command records."""
        self.in_host("mkdir -p /mnt/taken")
        existing = self.hand_mapped_lun("exists")
        self.addCleanup(self.storage_call, "lun-destroy", "path=" + existing, "force=true")
        self.setUp()
        cases = [
            ("a volume without /vol/", ["storage", "create", "-fs", "/mnt/x", "-filervol",
                                         "sys1:vol1", "-dgsize", "100m"], 1419, 206010),
            # An empty value names no volume, as a blank one names none.
            ("an empty volume name", ["storage", "create", "-fs", "/mnt/x", "-filervol", "",
                                      "-dgsize", "8m"], 1419, 206010),
            ("a blank volume name", ["storage", "create", "-fs", "/mnt/x", "-filervol", " ",
                                     "-dgsize", "8m"], 1419, 206010),
            ("-dgsize with -nolvm", [STORAGE_CREATE, "elem=%d:/mnt/x" % EL_FS,
                                     "elem=%d:sys1:/vol/vol1" % EL_FILERVOL, "nolvm=1",
                                     "dgsize=104857600"], 1766, 3),
            ("a size of zero", [STORAGE_CREATE, "elem=%d:sys1:/vol/vol1/z" % EL_LUN,
                                "lunsize=0"], 1418, 206003),
            ("two LUNs with -nolvm", [STORAGE_CREATE, "elem=%d:/mnt/x" % EL_FS,
                                      "elem=%d:sys1:/vol/vol1/n1,sys1:/vol/vol1/n2" % EL_LUN,
                                      "nolvm=1", "lunsize=10485760"], 1767, 3),
            ("an existing named LUN", ["storage", "create", "-lun", "sys1:" + existing,
                                       "-lunsize", "10m"], None, None),
            ("connect without a LUN", [STORAGE_CONNECT, "elem=%d:/mnt/x" % EL_FS,
                                       "elem=%d:dg/hv" % EL_HVOL], 1883, 3),
            ("connect of two file systems", [STORAGE_CONNECT, "elem=%d:/mnt/x,/mnt/y" % EL_FS,
                                             "elem=%d:sys1:%s" % (EL_LUN, existing)], 1840, 3),
            ("a short host-volume name", ["storage", "connect", "-fs", "/mnt/x", "-hostvol",
                                          "hv", "-lun", "sys1:" + existing], 1797, 3),
            ("an empty part of a long host-volume name",
             [STORAGE_CONNECT, "elem=%d:/mnt/x" % EL_FS, "elem=%d:dg/" % EL_HVOL,
              "elem=%d:sys1:%s" % (EL_LUN, existing)], 1797, 10),
            ("delete of a file system that does not exist",
             ["storage", "delete", "-fs", "/mnt/nowhere"], 1465, 6),
        ]
        for what, line, number, status in cases:
            with self.subTest(what):
                if isinstance(line[0], int):
                    res = self.via_record(*line)
                else:
                    res = self.kv(*line)
                    if "9000-" in res.stderr:
                        self.fail("kelvane refused %s itself: %s" % (line, res.stderr))
                if number is not None:
                    self.assertIn(message(number), res.stderr, res.stdout + res.stderr)
                if status is not None:
                    self.assertEqual(res.returncode, kelvane_exit(status) if line[0] == "storage"
                                     else status & 255, res.stdout + res.stderr)
                else:
                    self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertNotIn(" ... created", res.stdout)
                self.assertNothingLeft(what)

    def test_a_delete_without_the_right_to_delete_changes_nothing(self):
        """storage delete -full with "NONE" granted on the LUN's system is refused before the
        host side is taken down: the file system stays mounted, its LUN mapped."""
        res = self.kv("storage", "create", "-fs", "/mnt/db", "-filervol", "sys1:/vol/vol1",
                      "-dgsize", "100m")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        generic = os.path.join(self.sim, "san", "systems", "sys1", "volumes", "vol0", "files",
                               "kvprbac", "kvgeneric.prbac")
        with open(generic) as f:
            granted = f.read()

        def grant(text):
            with open(generic, "w") as f:
                f.write(text)
        self.addCleanup(self.kv, "storage", "delete", "-fs", "/mnt/db", "-full")
        self.addCleanup(grant, granted)
        grant("NONE")

        def storage():
            return {k: v for k, v in self.storage_state("sys1").items() if k != "counts"}
        host, before = self.host_state(), storage()
        res = self.kv("storage", "delete", "-fs", "/mnt/db", "-full")
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(message(1509), res.stderr, res.stdout + res.stderr)
        self.assertNotIn("deleted", res.stdout)
        self.assertEqual(self.host_state(), host)
        self.assertEqual(storage(), before)

    def test_a_mount_point_with_a_blank_is_refused_and_nothing_stays(self):
        """The host splits a vfstab line at blanks ("/mnt/kv" of type "data"): a mount point
        that is to get a persistent entry is refused before any LUN is made."""
        res = self.kv("storage", "create", "-fs", "/mnt/kv data", "-dg", "kvdg1", "-filervol",
                      "sys1:/vol/vol1", "-dgsize", "100m")
        self.assertIn(message(1501), res.stderr, res.stdout + res.stderr)
        self.assertIn("File system mount point /mnt/kv data is invalid.", res.stderr)
        self.assertEqual(res.returncode, kelvane_exit(10), res.stdout + res.stderr)
        self.assertNotIn(" ... created", res.stdout)
        self.assertNothingLeft("a blank in the mount point")
        self.assertFalse(os.path.exists(os.path.join(self.sim, "root", "mnt", "kv data")))

    def test_a_failed_mount_takes_the_directories_it_made(self):
        """/mnt/p/q made with its parent /mnt/p, then the mount fails: the create takes back
        both directories, not the last one alone."""
        self.fault("^mount -F ufs", "injected fault\n")
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/p/q", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "30m")
        self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn(message(1746), res.stderr, res.stdout + res.stderr)
        self.assertNothingLeft("a failed mount")
        for path in ("mnt/p/q", "mnt/p"):
            self.assertFalse(os.path.exists(os.path.join(self.sim, "root", path)), path)
        self.assertTrue(os.path.isdir(os.path.join(self.sim, "root", "mnt")))

    def test_a_fault_in_storage_connect_unmaps_what_it_mapped(self):
        """A raw file system disconnected, then connected with its map, the rescan or the mount
        failing: the LUN is unmapped again and the host keeps nothing; a clean connect then
        brings the data back."""
        res = self.kv("storage", "create", "-nolvm", "-fs", "/mnt/again", "-filervol",
                      "sys1:/vol/vol1", "-lunsize", "30m")
        lun = self.created(res, "/mnt/again").group("path")
        self.in_host("echo kept > /mnt/again/k.txt")
        res = self.kv("storage", "disconnect", "-fs", "/mnt/again")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.setUp()
        cases = [
            # (what, side, call or host-command pattern, a progress piece fails)
            ("the map", "storage", "lun-map", True),
            ("the rescan", "host", "^devfsadm", True),
            ("the mount", "host", "^mount -F ufs", False),
        ]
        for what, side, rule, piece in cases:
            with self.subTest(what):
                if side == "storage":
                    self.sim_call("sys1", "sim-fault-add", "call=" + rule, "action=fail",
                                  "errno=13114", "reason=injected fault")
                else:
                    self.fault(rule, "injected fault\n")
                res = self.kv("storage", "connect", "-fs", "/mnt/again", "-nolvm", "-lun",
                              "sys1:" + lun)
                self.tearDown()
                self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                if piece:
                    self.assertIn("*failed*", res.stdout + res.stderr)
                if side == "storage":
                    self.drop_new_host_igroups()
                left = {ig for path, ig in self.storage_state("sys1")["maps"] if path == lun}
                # What a failed row left mapped would make the next rows fail for it.
                for igroup in left:
                    self.storage_call("lun-unmap", "path=" + lun, "initiator-group=" + igroup)
                with self.known_fault("connect: " + what):
                    self.assertFalse(left, "a connect with a failing %s leaves the LUN mapped: %s"
                                     % (what, res.stdout + res.stderr))
                    self.assertNothingLeft("a connect with a failing " + what)
        res = self.kv("storage", "connect", "-fs", "/mnt/again", "-nolvm", "-lun", "sys1:" + lun)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(self.in_host("cat /mnt/again/k.txt"), "kept\n")
        res = self.kv("storage", "delete", "-fs", "/mnt/again", "-full")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def test_a_fault_at_each_step_of_a_create_leaves_nothing(self):
        """storage create -fs with a storage call or a host command failing: a failing status,
        "*failed*" in the output, and neither side keeps anything but what the clean-up keeps
        on purpose (the host's igroup made before a failed first map)."""
        cases = [
            # (what, side, call or host-command pattern, what may stay)
            ("the LUN's creation", "storage", "lun-create-by-size", ()),
            ("the igroup's creation", "storage", "igroup-create", ()),
            ("the first map", "storage", "lun-map", ("igroups",)),
            ("the bus rescan", "host", "^devfsadm", ()),
            ("the label", "host", "^format", ()),
            ("the disk set", "host", "^metaset -s \\S+_KvDg -a", ()),
            ("the file system", "host", "^newfs", ()),
            ("the mount", "host", "^mount -F ufs", ()),
        ]
        for i, (what, side, rule, keeps) in enumerate(cases):
            with self.subTest(what):
                self.setUp()
                if side == "storage":
                    self.sim_call("sys1", "sim-fault-add", "call=" + rule, "action=fail",
                                  "errno=13114", "reason=injected fault")
                else:
                    self.fault(rule, "injected fault\n")
                mount = "/mnt/fault%d" % i
                res = self.kv("storage", "create", "-fs", mount, "-filervol", "sys1:/vol/vol1",
                              "-dgsize", "40m")
                self.tearDown()
                with self.known_fault("create: " + what,
                                      lambda: self.kv("storage", "delete", "-fs", mount, "-full")):
                    self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                    self.assertIn("*failed*", res.stdout + res.stderr)
                    if "igroups" in keeps:
                        self.drop_new_host_igroups()
                    self.assertNothingLeft("a failing " + what)

def bare_profile():
    """A host with neither an FC port nor an iSCSI initiator."""
    p = profile()
    p["fc_ports"] = []
    p.pop("iscsi_initiator_name", None)
    p.pop("hw_iscsi_adapters", None)
    return p


@unittest.skipUnless(PROFILE_NAME == "iscsi", "runs once, with the iSCSI profile's entry")
class NoTransport(StorageHost):
    """host connect on a host with neither an FC port nor an iSCSI initiator."""
    PREFIX = "e2e-storage-bare-"
    PROFILE = bare_profile()

    def test_host_connect_without_an_hba_is_refused(self):
        self.initiator = IQN
        path = self.hand_mapped_lun("nowhere")
        self.addCleanup(self.storage_call, "lun-destroy", "path=" + path, "force=true")
        maps = self.storage_state("sys1")["maps"]
        res = self.kv("host", "connect", "-lun", "sys1:" + path)
        self.assertEqual(res.returncode, 6, res.stdout + res.stderr)
        # No HBA assistant registers on such a host, so the file-spec set-up refuses before
        # the transport is asked for.
        self.assertIn(message(1877), res.stderr)
        self.assertIn("HBA assistant not found.", res.stderr)
        self.assertEqual(self.storage_state("sys1")["maps"], maps)
        self.assertEqual(self.host_state()["nodes"], self.host_before["nodes"])



if __name__ == "__main__":
    kvhost.main(ready=all((STORAGE_SIM, PWSET_HELPER, KVXCLI_CLIENT)),
                why="storage command scenarios need root, namespaces and the test programs; "
                    "skipped")
