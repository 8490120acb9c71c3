#!/usr/bin/python3
"""End to end: file systems inside a simulated host, against storage-sim.

The host has two FC initiator ports (multipathing off) in an igroup of the classic system fs1,
where three LUNs are mapped. file_systems_helper starts as the daemon does and works under one
operation per run. A new LUN is labelled and gets a persistent UFS at /mnt/raw; a later
operation finds its LUN, freezes and thaws it, and deactivates and activates it as a list of
one with its data intact. A UFS on the volume of a disk set over the two other LUNs is made,
described by the host-volume record and removed; before that, its group is taken off the host
and brought back as lists (deported and imported) with the data intact. A file below a
directory that is no NFS mount does not translate. Nested UFS mounts go off inner first and
come back outer first. NFS exports of the classic system and of the cluster-mode holmrack cm1
(mounted from a junction path) are unmounted and mounted again from where they came.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER.
Needs root and namespaces.
"""

import json
import os
import textwrap

import kvhost
import sanhost
import xml.etree.ElementTree as ET

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sanhost.TOOLS

PORTS = ["21:00:0a:5e:02:00:00:01", "21:00:0a:5e:02:00:00:02"]
RAW = "/vol/vol1/lunr"
SET_LUNS = ["/vol/vol1/lun0", "/vol/vol1/lun1"]
NESTED_LUNS = ["/vol/vol1/lun2", "/vol/vol1/lun3"]
VOLUME = "/dev/md/acct/dsk/d10"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret">
        <volume name="vol1" size="1g"/>
        <volume name="nfsv" size="1g">
          <file path="dir/notes">some text</file>
        </volume>
        <export pathname="/vol/nfsv">
          <read-write all-hosts="true"/>
          <root all-hosts="true"/>
        </export>
        <igroup name="host_fcp" type="fcp" os-type="solaris">
          <initiator name="%s"/>
          <initiator name="%s"/>
        </igroup>
      </system>
      <system name="cm1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-01"
              user="vsadmin" password="cm1 secret" api="1.30"
              release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026">
        <volume name="cmv" size="1g" junction-path="/cmdata" export-policy="open">
          <file path="dir/notes">cluster text</file>
        </volume>
        <export-policy name="open">
          <rule client-match="0.0.0.0/0" ro-rule="sys" rw-rule="sys" super-user="sys"/>
        </export-policy>
      </system>
    </storage-sim>
    """) % tuple(PORTS)

API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    call, args = sys.argv[1], sys.argv[2:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    req = urllib.request.Request("http://127.0.0.2/qapi/storage", data=body, headers={
        "Content-Type": "text/xml",
        "Authorization": "Basic " + base64.b64encode(b"root:fs1 secret").decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)


def profile():
    with open(os.path.join(SOURCE, "sim", "host", "profiles", "default.json")) as f:
        p = json.load(f)
    p["fc_ports"] = [{"wwpn": w, "wwnn": "20" + w[2:], "driver": "qlc"} for w in PORTS]
    p["mpxio"] = False
    p["mpxio_names"] = False
    return p


class FileSystems(sanhost.SanHostCase):
    PREFIX = "e2e-file-systems-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret"),
               "cm1": ("127.0.0.21", "vsadmin", "cm1 secret")}
    PROFILE = profile()

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(API)
        for lun in [RAW] + SET_LUNS + NESTED_LUNS:
            cls.api("lun-create-by-size", path=lun, size=str(64 << 20))
            cls.api("lun-map", path=lun, initiator_group="host_fcp")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")

    @classmethod
    def api(cls, call, **children):
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py", call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (call, res.stdout))
        return results

    def helper(self, *args, system="fs1", code=0):
        res = self.enter(TOOLS + "/file_systems_helper", system, *args, timeout=300)
        self.assertEqual(res.returncode, code, res.stdout + res.stderr)
        return res.stdout.splitlines()

    def must_enter(self, *args, **kw):
        res = self.enter(*args, **kw)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        return res.stdout

    def vfstab(self):
        with open(os.path.join(self.sim, "root", "etc", "vfstab")) as f:
            return [line.split() for line in f if line.strip() and not line.startswith("#")]

    def cmdlog(self):
        with open(os.path.join(self.sim, "state", "cmdlog")) as f:
            return [json.loads(line) for line in f]

    def calls(self, mark, command):
        return [r["argv"][1:] for r in self.cmdlog()[mark:] if r["command"] == command]

    def mounted(self, mount_point):
        return any(len(fields) > 1 and fields[1] == mount_point
                   for fields in (line.split() for line in
                                  self.must_enter("cat", "/etc/mnttab").splitlines()))

    def commands_since(self, mark, *names):
        return [r for r in self.cmdlog()[mark:] if r["command"] in names]

    def test_a_raw_lun_file_system(self):
        out = self.helper("prepare", RAW, "rawfs", RAW, "/mnt/raw")
        self.assertEqual(out, ["fs /mnt/raw"])
        entries = [e for e in self.vfstab() if len(e) > 2 and e[2] == "/mnt/raw"]
        self.assertEqual(len(entries), 1, self.vfstab())
        self.assertEqual(entries[0][3], "ufs")
        self.assertTrue(self.mounted("/mnt/raw"))
        self.must_enter("sh", "-c", "echo kept > /mnt/raw/data")

        # A later operation: its LUN, and the host's write lock set and cleared.
        mark = len(self.cmdlog())
        out = self.helper("luns", "/mnt/raw", "freeze", "/mnt/raw", "thaw", "/mnt/raw")
        self.assertEqual(out, ["lun fs1:" + RAW])
        locks = self.calls(mark, "lockfs")
        self.assertTrue(any("-w" in a for a in locks), locks)
        self.assertTrue(any("-u" in a for a in locks), locks)
        # Off and on again in one operation (the unmounted file system keeps what it knows).
        mark = len(self.cmdlog())
        self.helper("off", "/mnt/raw", "on", "/mnt/raw")
        self.assertTrue(any("/mnt/raw" in a for a in self.calls(mark, "umount")))
        self.assertTrue(any("/mnt/raw" in a for a in self.calls(mark, "mount")))
        self.assertTrue(self.mounted("/mnt/raw"))
        self.assertEqual(self.must_enter("cat", "/mnt/raw/data"), "kept\n")

        # As the file-spec engine does: translated first, then taken off.
        self.helper("luns", "/mnt/raw", "disconnect", "/mnt/raw")
        self.assertFalse(self.mounted("/mnt/raw"))
        self.assertFalse(any(len(e) > 2 and e[2] == "/mnt/raw" for e in self.vfstab()))

    def test_b_host_volume_file_system(self):
        # The group goes off and comes back in the operation that made it (a later one would
        # first have to link its metadevices).
        mark = len(self.cmdlog())
        out = self.helper("create-dg", "acct", ",".join(SET_LUNS), "create-hv", "acct", "d10",
                          "hvfs", "acct/d10", "/mnt/hv", "hvinfo", "acct/d10",
                          "write", "/mnt/hv/data", "kept on the set",
                          "off", "dg:acct", "cat", "/mnt/hv/data",
                          "on", "dg:acct,/mnt/hv", "cat", "/mnt/hv/data")
        self.assertIn("fs /mnt/hv", out)
        self.assertIn("hvinfo acct/d10 2 /dev/md/acct /mnt/hv", out)
        self.assertIn("\tImporting acct", out)
        self.assertEqual([line for line in out if line.startswith("cat ")],
                         ["cat -", "cat kept on the set"])
        # Off: unmounted, then the set released and purged from the host; on: imported, then
        # mounted again (after the mount that made it).
        log = [(r["command"], r["argv"][1:]) for r in self.cmdlog()[mark:]]
        made = log.index(("mount", ["-F", "ufs", VOLUME, "/mnt/hv"]))

        def first(after, command, test):
            found = [i for i, (c, a) in enumerate(log) if i > after and c == command and test(a)]
            self.assertTrue(found, (command, log))
            return found[0]

        at = first(made, "umount", lambda a: a == ["/mnt/hv"])
        at = first(at, "metaset", lambda a: a == ["-s", "acct", "-r"])
        at = first(at, "metaset", lambda a: a == ["-s", "acct", "-P"])
        at = first(at, "metaimport", lambda a: a[:2] == ["-s", "acct"])
        first(at, "mount", lambda a: a[-2:] == [VOLUME, "/mnt/hv"])
        self.assertTrue(self.mounted("/mnt/hv"))
        self.assertTrue(any(len(e) > 2 and e[2] == "/mnt/hv" for e in self.vfstab()))
        out = self.helper("hvdelfs", "acct/d10", "/mnt/hv", "hvinfo", "acct/d10")
        self.assertIn("hvinfo acct/d10 2 /dev/md/acct -", out)
        self.assertFalse(self.mounted("/mnt/hv"))
        self.assertFalse(any(len(e) > 2 and e[2] == "/mnt/hv" for e in self.vfstab()))
        self.assertFalse(os.path.exists(os.path.join(self.sim, "root", "mnt", "hv")))

    def test_e_nested_mounts_go_off_inner_first_and_come_back_outer_first(self):
        self.helper("prepare", ",".join(NESTED_LUNS), "recursive", "1",
                    "rawfs", NESTED_LUNS[0], "/mnt/n", "rawfs", NESTED_LUNS[1], "/mnt/n/in",
                    "write", "/mnt/n/in/data", "inner")
        self.assertTrue(self.mounted("/mnt/n") and self.mounted("/mnt/n/in"))
        # Both listed outer first for going off and inner first for coming back: the order is
        # the nesting's, not the list's. (Off and on in one operation: a new operation does
        # not yet find an unmounted file system again.)
        mark = len(self.cmdlog())
        out = self.helper("recursive", "1", "off", "/mnt/n,/mnt/n/in", "cat", "/mnt/n/in/data",
                          "on", "/mnt/n/in,/mnt/n", "cat", "/mnt/n/in/data")
        self.assertEqual(out, ["cat -", "cat inner"])
        log = self.commands_since(mark, "umount", "mount")
        self.assertEqual([(r["command"], r["argv"][-1]) for r in log],
                         [("umount", "/mnt/n/in"), ("umount", "/mnt/n"),
                          ("mount", "/mnt/n"), ("mount", "/mnt/n/in")])
        self.assertTrue(self.mounted("/mnt/n") and self.mounted("/mnt/n/in"))

    def test_c_host_file_outside_nfs(self):
        out = self.helper("hostfile", "/var/tmp/file", "hostfile", "/file")
        self.assertEqual(out, ["file - 6", "file - 6"])

    def test_d_nfs_mount_and_host_file(self):
        self.must_enter("mkdir", "-p", "/mnt/nfs")
        self.must_enter("mount", "-F", "nfs", "fs1:/vol/nfsv", "/mnt/nfs")
        try:
            self.assertEqual(self.must_enter("cat", "/mnt/nfs/dir/notes"), "some text")
            out = self.helper("hostfile", "/mnt/nfs/dir/notes")
            self.assertEqual(out, ["file fs1:/vol/nfsv/dir/notes"])
            mark = len(self.cmdlog())
            self.helper("off", "/mnt/nfs", "on", "/mnt/nfs")
            self.assertTrue(any("/mnt/nfs" in a for a in self.calls(mark, "umount")))
            self.assertTrue(any("fs1:/vol/nfsv" in a for a in self.calls(mark, "mount")),
                            self.calls(mark, "mount"))
            self.assertTrue(self.mounted("/mnt/nfs"))
        finally:
            self.enter("umount", "/mnt/nfs")

    def test_f_cluster_mode_nfs_mount_from_its_junction_path(self):
        self.must_enter("mkdir", "-p", "/mnt/cm")
        self.must_enter("mount", "-F", "nfs", "cm1:/cmdata", "/mnt/cm")
        try:
            self.assertEqual(self.must_enter("cat", "/mnt/cm/dir/notes"), "cluster text")
            # The junction path is turned into the volume's path on the storage side.
            self.assertEqual(self.helper("hostfile", "/mnt/cm/dir/notes", system="cm1"),
                             ["file cm1:/vol/cmv/dir/notes"])
            mark = len(self.cmdlog())
            self.helper("off", "/mnt/cm", "on", "/mnt/cm", system="cm1")
            self.assertTrue(any("/mnt/cm" in a for a in self.calls(mark, "umount")))
            self.assertTrue(any("cm1:/cmdata" in a for a in self.calls(mark, "mount")),
                            self.calls(mark, "mount"))
            self.assertTrue(self.mounted("/mnt/cm"))
            self.assertEqual(self.must_enter("cat", "/mnt/cm/dir/notes"), "cluster text")
        finally:
            self.enter("umount", "/mnt/cm")


if __name__ == "__main__":
    kvhost.main(ready=bool(HELPER and STORAGE_SIM))
