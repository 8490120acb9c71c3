#!/usr/bin/python3
"""End to end: adding, listing and removing dataset members inside a simulated host, through the
in-host dataset helper (the dataset commands run as the daemon runs their jobs), against the
storage system sys1 and the management server owm1 of storage-sim.

The host (iSCSI) has, made beforehand as an administrator would: a disk set dg1 with the host
volumes d10 (UFS at /mnt/db) and d20 on LUNs of sys1:/vol/vol1, one of them in qtree qt1; a UFS
on a raw LUN of sys1:/vol/vol2 at /mnt/raw; an NFS mount of sys1:/vol/nfsv/qtn at /mnt/nfs; the
mapped LUN sys1:/vol/vol2/lunX and the LUN sys1:/vol/vol2/lunY that no initiator of the host
sees. owm1 holds the dataset ds1 with one application field.

- add /mnt/db: one record for the whole disk group in "__KVX__:0", its qtrees as server members
  in one edit; the member iteration lists it; then /mnt/raw, /mnt/nfs and lunX;
- refusals before any server change: a LUN of dg1 (already recorded), unknown names, a LUN the
  host does not see, a mount point holding a metadata tag;
- remove /mnt/raw and /mnt/nfs: what no member needs leaves, the rest renumbered; an access
  point in no member, an unknown volume-manager type;
- a fault at each management-server call of an add and of a removal: the edit rolled back, the
  metadata and the members as they were.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, DATASET_HELPER,
FILE_SYSTEMS_HELPER. Needs root and namespaces.
"""

import os
import re
import textwrap

import dataset_rename_test
import dataset_test
import kvhost
import sanhost
import selftests_test

HELPER = os.environ.get("DATASET_HELPER", "")
FS_HELPER = os.environ.get("FILE_SYSTEMS_HELPER", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
TOOLS = sanhost.TOOLS
CONF = "/opt/TSLYkelvane/kelvane.conf"
# The server's address and credentials of the rename scenario, whose server calls are reused.
OWM = dataset_rename_test.OWM
IQN = "iqn.1986-03.com.example:01:kvhost1"

DG_LUNS = ["/vol/vol1/dg_lun0", "/vol/vol1/qt1/dg_lun1"]
RAW_LUN = "/vol/vol2/raw_lun"
LUN_X = "/vol/vol2/lunX"
LUN_Y = "/vol/vol2/lunY"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
        <volume name="vol2" size="1g"/>
        <volume name="nfsv" size="256m"><qtree name="qtn"/></volume>
        <export pathname="/vol/nfsv/qtn"><read-write all-hosts="true"/><root all-hosts="true"/>
        </export>
        <igroup name="host_iscsi" type="iscsi" os-type="solaris"><initiator name="%s"/></igroup>
      </system>
      <mgmt-server name="owm1" address="%s" user="%s" password="%s" version="4.1">
        <dataset name="ds1"><metadata name="app" value="db"/></dataset>
      </mgmt-server>
    </storage-sim>
    """) % ((IQN,) + OWM)


def tail(vp="", qt="", vm="", fs=""):
    return ("[VOLPROT]%s[/VOLPROT][QTPROT]%s[/QTPROT][VM_TYPE]%s[/VM_TYPE][FSTYPE]%s[/FS_TYPE]"
            % (vp, qt, vm, fs))


DG1 = ("[FS]/mnt/db[/FS][HV]d10[/HV][FS][/FS][HV]d20[/HV][DG]dg1[/DG]"
       "[VOL]sys1:/vol/vol1[/VOL][LUN]dg_lun0[/LUN][VOL]sys1:/vol/vol1/qt1[/VOL][LUN]dg_lun1[/LUN]"
       + tail(vm="solarissvm", fs="ufs"))
RAW = "[FS]/mnt/raw[/FS][HV][/HV][VOL]sys1:/vol/vol2[/VOL][LUN]raw_lun[/LUN]" + tail(fs="ufs")
NFS = ("[FS]/mnt/nfs[/FS][HV][/HV][VOL]sys1:/vol/nfsv/qtn[/VOL][LUN][/LUN]"
       + tail(vp="sys1:/vol/nfsv", qt="qtn"))
LUNX = "[VOL]sys1:/vol/vol2[/VOL][LUN]lunX[/LUN]" + tail()


def fields(*texts):
    return [("app", "db")] + [("__KVX__:%d" % i, t) for i, t in enumerate(texts)]


class DatasetMembers(sanhost.SanHostCase):
    PREFIX = "e2e-dataset-members-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, PWSET_HELPER, HELPER, FS_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)
        with open(os.path.join(cls.tools, "mgmt.py"), "w") as f:
            f.write(dataset_rename_test.MGMT_API)
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", "%s\towm1\n" % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", "owm1", OWM[1],
                 "1", input=OWM[2] + "\n")
        conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(conf, "a") as f:
            f.write('rbac-method="native"\nuse-https-to-management-server="off"\n')
        for lun in DG_LUNS + [RAW_LUN, LUN_X, LUN_Y]:
            cls.api("sys1", "lun-create-by-size", path=lun, size=str(32 << 20), ostype="solaris")
        for lun in DG_LUNS + [RAW_LUN, LUN_X]:
            cls.api("sys1", "lun-map", path=lun, initiator_group="host_iscsi")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "devfsadm", "-Cv")
        cls.fs_helper("prepare", ",".join(DG_LUNS + [RAW_LUN, LUN_X]), "rawfs", RAW_LUN,
                      "/mnt/raw")
        cls.fs_helper("create-dg", "dg1", ",".join(DG_LUNS))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metaset", "-s", "dg1")
        drives = re.findall(r"^\s*(c\d+t\w+d\d+)\b", res.stdout, re.M)
        if len(drives) != 2:
            raise RuntimeError("metaset -s dg1: %s" % res.stdout)
        # One host volume on each LUN of the set.
        for volume, drive in (("d10", drives[0]), ("d20", drives[1])):
            cls.must(cls.SIMHOST, "enter", cls.sim, "--", "metainit", "-s", "dg1", volume, "1",
                     "1", drive + "s0")
        cls.fs_helper("hvfs", "dg1/d10", "/mnt/db")
        # A directory that is no file system, for an access point that does not exist.
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", "/mnt/none")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mkdir", "-p", "/mnt/nfs")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "mount", "-F", "nfs",
                 "sys1:/vol/nfsv/qtn", "/mnt/nfs")
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "%s\t-\t%s\tnfs\t-\tyes\t-\n" "$1" "$2" >> /etc/vfstab', "sh",
                 "sys1:/vol/nfsv/qtn", "/mnt/nfs")

    # The host's file systems, and both sides as the earlier dataset scenarios read them.
    fs_helper = classmethod(selftests_test.IscsiSvmHost.fs_helper.__func__)
    sim_call = dataset_test.Datasets.sim_call
    state = dataset_test.Datasets.state
    calls = dataset_test.Datasets.calls
    steps = dataset_test.Datasets.steps
    step = dataset_test.Datasets.step
    mgmt = dataset_rename_test.DatasetRename.mgmt
    server_calls = dataset_rename_test.DatasetRename.server_calls

    def tearDown(self):
        self.sim_call("<sim-fault-clear/>")

    def metadata(self):
        return dataset_rename_test.DatasetRename.metadata(self, "ds1")

    def server(self):
        """ds1's metadata fields, its server members (sorted) and the number of open edits."""
        state = self.state()
        members = sorted(r.findtext("name") for r in state.find("dataset-members"))
        edits = len(list(state.find("edits")))
        return self.metadata(), members, edits

    ok = dataset_test.Datasets.ok

    def refused(self, reply, status, text):
        self.assertEqual(reply.status, status, reply)
        self.assertIn(text, reply.message.get("text", ""), reply)

    def listed(self):
        """The member iteration's storage resources, one (type, name) list per member."""
        start, page, _ = self.steps((82, "dn=ds1"), (81, "tag=last", "max=100"),
                                    (80, "tag=last"))
        self.ok(start)
        members = []
        for info in page.root.iter():
            if info.tag.split("}")[-1] != "DatasetMemberInfo":
                continue
            members.append([(int(r.findtext("{*}ResourceType") or r.findtext("ResourceType")),
                             r.findtext("{*}ResourceName") or r.findtext("ResourceName"))
                            for r in info.iter() if r.tag.split("}")[-1] == "KVStorageResource"])
        return members

    def add(self, *points, **options):
        return self.step(83, "dn=ds1", *("ap=%s" % p for p in points),
                         *("%s=%s" % kv for kv in options.items()))

    def remove(self, *points, **options):
        return self.step(84, "dn=ds1", *("ap=%s" % p for p in points),
                         *("%s=%s" % kv for kv in options.items()))

    def test_a_members_are_added_listed_and_removed(self):
        self.ok(self.add("6:/mnt/db"))
        self.assertEqual(self.server(),
                         (fields(DG1), ["sys1:/vol1/-", "sys1:/vol1/qt1"], 0))
        self.assertEqual(self.listed(), [[(6, "/mnt/db"), (5, "d10"), (5, "d20"), (4, "dg1"),
                                          (12, "sys1:/vol/vol1/dg_lun0"),
                                          (12, "sys1:/vol/vol1/qt1/dg_lun1")]])

        # The other kinds in one request; the disk group named again is rebuilt (unchanged, now
        # first: a rebuilt record goes before the new ones).
        self.ok(self.add("6:/mnt/raw", "6:/mnt/nfs", "12:sys1:" + LUN_X, "4:dg1"))
        members = ["sys1:/nfsv/qtn", "sys1:/vol1/-", "sys1:/vol1/qt1", "sys1:/vol2/-"]
        self.assertEqual(self.server(), (fields(DG1, RAW, NFS, LUNX), members, 0))

        # Refusals before any server change.
        begins = self.calls().get("dataset-edit-begin", 0)
        cases = [
            (("12:sys1:" + DG_LUNS[1],), 903,
             "The access points: sys1:/vol/vol1/qt1/dg_lun1  already exist in the dataset."),
            (("6:/mnt/none", "4:nodg"), 903, "do not exist."),
            (("12:sys1:" + LUN_Y,), 903,
             "The following luns are not present in the host. sys1:/vol/vol2/lunY ."),
            (("10:sys1:/vol/nfsv/qtn",), 903, "Not a valid Access Point Type 10."),
        ]
        for points, status, text in cases:
            with self.subTest(points=points):
                self.refused(self.add(*points), status, text)
        self.assertEqual(self.calls().get("dataset-edit-begin", 0), begins, "no edit begun")
        self.assertEqual(self.server(), (fields(DG1, RAW, NFS, LUNX), members, 0))

        # Removal: vol2 stays for lunX; nfsv's qtree leaves with its only member.
        self.ok(self.remove("6:/mnt/raw", "10:sys1:/vol/nfsv/qtn"))
        members = ["sys1:/vol1/-", "sys1:/vol1/qt1", "sys1:/vol2/-"]
        self.assertEqual(self.server(), (fields(DG1, LUNX), members, 0))
        cases = [
            (("6:/mnt/raw",), {}, 903,
             "The access points: /mnt/raw  not present in the dataset ds1."),
            # The command's set-up refuses a type the storage stack does not know first.
            (("4:dg1",), {"vmtype": "nosuchvm"}, 6,
             "Could not identify the volume manager type: nosuchvm"),
        ]
        for points, options, status, text in cases:
            with self.subTest(points=points):
                self.refused(self.remove(*points, **options), status, text)
        self.assertEqual(self.server(), (fields(DG1, LUNX), members, 0))

        # Back to the disk group alone for the later cases.
        self.ok(self.remove("12:sys1:" + LUN_X))
        self.assertEqual(self.server(), (fields(DG1), ["sys1:/vol1/-", "sys1:/vol1/qt1"], 0))

    def test_b_a_fault_at_each_server_call_rolls_the_edit_back(self):
        reason = "Injected failure of the call"
        for what, command, points in (("add", 83, ("6:/mnt/raw", "6:/mnt/nfs")),
                                      ("remove", 84, ("6:/mnt/db",))):
            before = self.server()
            mark = self.server_calls()
            self.ok(self.step(command, "dn=ds1", *("ap=%s" % p for p in points)))
            made = self.server_calls() - mark
            after = self.server()
            self.assertNotEqual(after, before)
            self.ok(self.step(84 if command == 83 else 83, "dn=ds1",
                              *("ap=%s" % p for p in points)))
            self.assertEqual(self.server()[1:], before[1:])
            self.assertGreater(made, 4)
            for k in range(1, made + 1):
                with self.subTest(command=what, call=k):
                    start = self.server()
                    self.sim_call("<sim-fault-add><call>*</call><nth>%d</nth><errno>13001</errno>"
                                  "<reason>%s</reason></sim-fault-add>" % (k, reason))
                    res = self.step(command, "dn=ds1", *("ap=%s" % p for p in points))
                    self.sim_call("<sim-fault-clear/>")
                    self.assertNotEqual(res.status, 0, res)
                    self.assertIn(reason, res.message.get("text", ""), res)
                    self.assertEqual(self.server(), start, "nothing changed, no edit open")


if __name__ == "__main__":
    kvhost.main()
