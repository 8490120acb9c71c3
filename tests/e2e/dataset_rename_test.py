#!/usr/bin/python3
"""End to end: the renames of a storage system and of a storage volume in a dataset's member
metadata (kelvane dataset changehostname, changevolumename), inside a simulated host, through
the running daemon and the management server owm1 of storage-sim.

owm1 holds ds1, whose member fields name the storage systems s1 and s10 among foreign fields,
and ds2, whose members name the volumes s:/vol/a, s:/vol/a/q and s:/vol/ab. Each case checks the
command's output and exit status and the metadata as the server then lists it: the changed
values, every field's name and place kept, and no edit left open.

- changehostname s1 -> s2 changes only s1's values; a second run finds nothing to change.
- changevolumename s:/vol/a -> s:/vol/b changes the volume and its qtree, not s:/vol/ab; a
  qtree path is refused before any server call.
- A dataset the server does not list is "Could not find dataset".
- A failure of each call of the read and of the save, once: the server's text, the edit rolled
  back, the metadata as it was.
- dataset rename ds2 -> ds3 keeps the fields; a failure of each of its server calls in turn
  leaves ds2 as it was.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root and namespaces.
"""

import os
import textwrap
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

import kvhost
import sanhost
from access_rights_test import SIM_CALL

KELVANE = "/opt/TSLYkelvane/bin/kelvane"
OWM = ("127.0.0.40", "owmadmin", "owm1 secret")
SIM_PORT = 8088

# The management API from inside the host: mgmt.py ADDRESS USER PASSWORD BODY.
MGMT_API = textwrap.dedent("""\
    import base64, sys, urllib.request
    address, user, password, body = sys.argv[1:5]
    req = urllib.request.Request(
        "http://%s:8088/qapi/mgmt" % address, data=('<qapi version="1.0">%s</qapi>' % body).encode(),
        headers={"Content-Type": "text/xml", "Authorization": "Basic " +
                 base64.b64encode((user + ":" + password).encode()).decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)

TAIL = "[VOLPROT]%s[/VOLPROT][QTPROT]%s[/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE]%s[/FS_TYPE]"


def lun_member(*dirs):
    body = "".join("[VOL]%s[/VOL][LUN]l%d[/LUN]" % (d, i) for i, d in enumerate(dirs))
    return "[FS]/m[/FS][HV]hv[/HV][DG]dg[/DG]" + body + TAIL % ("", "", "ufs")


def nfs_member(directory, volume, qtree):
    return "[FS]/n[/FS][HV][/HV][VOL]%s[/VOL][LUN][/LUN]" % directory + TAIL % (volume, qtree,
                                                                                "nfs")


DS1 = [
    ("X", "9"),
    ("__KVX__:0", lun_member("s1:/vol/a", "s10:/vol/b", "s1:/vol/a/q")),
    ("note", "[VOL]s1:/vol/a[/VOL]"),
    ("__KVX__:1", nfs_member("s1:/vol/c/q", "s1:/vol/c", "q")),
    ("__KVX__:2", lun_member("s10:/vol/d")),
]
DS2 = [
    ("__KVX__:0", lun_member("s:/vol/a", "s:/vol/a/q", "s:/vol/ab")),
    ("Z", "s:/vol/a"),
]


def dataset(name, fields):
    return '<dataset name="%s">%s</dataset>' % (name, "".join(
        "<metadata name=%s value=%s/>" % (quoteattr(n), quoteattr(v)) for n, v in fields))


SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owm1 secret"
                   version="4.1">
        %s
        %s
      </mgmt-server>
    </storage-sim>
    """) % (dataset("ds1", DS1), dataset("ds2", DS2))


def message(number):
    return "%04d-%03d" % (number // 1000, number % 1000)


def kelvane_exit(status):
    return 0 if status == 0 else (status & 127) or 127


def renamed(fields, old, new):
    return [(n, v.replace(old, new) if n.startswith("__KVX__") else v) for n, v in fields]


class DatasetRename(sanhost.DaemonSanHostCase):
    PREFIX = "e2e-dataset-rename-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, os.environ.get("PWSET_HELPER", ""))
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "%s\\towm1\\n" >> /etc/hosts' % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", sanhost.TOOLS + "/pwset_helper", "owm1",
                 OWM[1], "1", input=OWM[2] + "\n")
        with open(os.path.join(cls.tools, "mgmt.py"), "w") as f:
            f.write(MGMT_API)

    def setUp(self):
        self.before = {name: self.metadata(name) for name in ("ds1", "ds2")}

    def tearDown(self):
        self.sim_call("<sim-fault-clear/>")
        self.assertEqual(self.open_edits(), 0, "no edit is left open")
        for name, fields in self.before.items():
            if self.metadata(name) != fields:
                self.put_metadata(name, fields)

    def sim_call(self, body):
        res = self.enter("python3", "-c", SIM_CALL, "%s:%d" % (OWM[0], SIM_PORT), body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + res.stdout)
        return results

    def mgmt(self, body):
        res = self.enter("python3", sanhost.TOOLS + "/mgmt.py", *OWM, body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + res.stdout)
        return results

    def metadata(self, name):
        """The dataset's metadata fields as the server lists them, in order."""
        start = self.mgmt("<dataset-list-info-iter-start><object-name-or-id>%s"
                          "</object-name-or-id></dataset-list-info-iter-start>" % name)
        tag = start.findtext("tag")
        page = self.mgmt("<dataset-list-info-iter-next><maximum>10</maximum><tag>%s</tag>"
                         "</dataset-list-info-iter-next>" % tag)
        self.mgmt("<dataset-list-info-iter-end><tag>%s</tag></dataset-list-info-iter-end>" % tag)
        info = [d for d in page.find("datasets") if d.findtext("dataset-name") == name][0]
        return [(f.findtext("field-name"), f.findtext("field-value") or "")
                for f in info.find("dataset-metadata") or []]

    def put_metadata(self, name, fields):
        lock = self.mgmt("<dataset-edit-begin><dataset-name-or-id>%s</dataset-name-or-id>"
                         "<force>false</force></dataset-edit-begin>" % name).findtext(
                             "edit-lock-id")
        escape = lambda t: t.replace("&", "&amp;").replace("<", "&lt;")
        body = "".join("<owm-metadata-field><field-name>%s</field-name><field-value>%s"
                       "</field-value></owm-metadata-field>" % (escape(n), escape(v))
                       for n, v in fields)
        self.mgmt("<dataset-modify><edit-lock-id>%s</edit-lock-id><dataset-metadata>%s"
                  "</dataset-metadata></dataset-modify>" % (lock, body))
        self.mgmt("<dataset-edit-commit><edit-lock-id>%s</edit-lock-id><dry-run>false</dry-run>"
                  "</dataset-edit-commit>" % lock)

    def state(self):
        return self.sim_call("<sim-state-dump/>").find("state")

    def open_edits(self):
        edits = self.state().find("edits")
        return 0 if edits is None else len(list(edits))

    def calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.state().find("call-counts")}

    def kv(self, *words):
        return self.enter(KELVANE, "dataset", *words, timeout=300)

    def test_a_storage_system_is_renamed_in_the_member_texts_only(self):
        res = self.kv("changehostname", "-dn", "ds1", "-oldname", "s1", "-newname", "s2")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("The operation completed successfully.", res.stdout)
        self.assertEqual(self.metadata("ds1"), renamed(DS1, "s1:", "s2:"))
        self.assertEqual(self.metadata("ds2"), DS2)

        # Nothing names s1 any more: refused, nothing saved.
        begins = self.calls().get("dataset-edit-begin", 0)
        again = self.kv("changehostname", "-dn", "ds1", "-oldname", "s1", "-newname", "s2")
        self.assertEqual(again.returncode, kelvane_exit(6), again.stdout + again.stderr)
        self.assertIn("Could not find host s1 in dataset ds1 metadata", again.stderr)
        self.assertIn(message(9720), again.stderr)
        self.assertNotIn("The operation completed successfully.", again.stdout)
        self.assertEqual(self.calls().get("dataset-edit-begin", 0), begins)

    def test_a_storage_volume_is_renamed_with_its_qtrees(self):
        res = self.kv("changevolumename", "-dn", "ds2", "-oldname", "s:/vol/a", "-newname",
                      "t:/vol/b")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("The operation completed successfully.", res.stdout)
        self.assertEqual(self.metadata("ds2"), [
            ("__KVX__:0", lun_member("t:/vol/b", "t:/vol/b/q", "s:/vol/ab")),
            ("Z", "s:/vol/a"),
        ])

    def test_refusals_before_any_change(self):
        self.before_calls = self.calls()
        lists = self.before_calls.get("dataset-list-info-iter-start", 0)
        cases = [
            (("changevolumename", "-dn", "ds2", "-oldname", "s:/vol/a/q", "-newname", "s:/vol/b"),
             "oldname is not of format storagesystemX:/vol/volX", 9750),
            (("changevolumename", "-dn", "ds2", "-oldname", "s:/vol/a", "-newname", "s:/b"),
             "newname is not of format storagesystemY:/vol/volY", 9751),
            # The six characters after the colon must be ":/vol/" and a volume must follow.
            (("changevolumename", "-dn", "ds2", "-oldname", "s:/xyz/a", "-newname", "s:/vol/b"),
             "oldname is not of format storagesystemX:/vol/volX", 9750),
            (("changevolumename", "-dn", "ds2", "-oldname", "s:/vol/a", "-newname", "s:/vol/"),
             "newname is not of format storagesystemY:/vol/volY", 9751),
        ]
        for words, text, number in cases:
            with self.subTest(words=words):
                res = self.kv(*words)
                self.assertEqual(res.returncode, kelvane_exit(903), res.stdout + res.stderr)
                self.assertIn(text, res.stderr)
                self.assertIn(message(number), res.stderr)
        self.assertEqual(self.calls().get("dataset-list-info-iter-start", 0), lists,
                         "no server call")

        res = self.kv("changehostname", "-dn", "nods", "-oldname", "s1", "-newname", "s2")
        self.assertEqual(res.returncode, kelvane_exit(903), res.stdout + res.stderr)
        self.assertIn("Could not find dataset nods.", res.stderr)
        self.assertIn(message(9717), res.stderr)
        self.assertNotIn("Could not find host", res.stderr)
        self.assertEqual(self.calls().get("dataset-edit-begin", 0),
                         self.before_calls.get("dataset-edit-begin", 0))

    def test_a_failing_call_leaves_the_metadata_as_it_was(self):
        reason = "Injected failure of the call"
        cases = [
            # call, message number of its report, whether "Could not find host" follows
            ("dataset-list-info-iter-start", 9719, True),
            ("dataset-list-info-iter-next", 9719, True),
            ("dataset-list-info-iter-end", 9719, True),
            ("dataset-edit-begin", 9718, False),
            ("dataset-modify", 9718, False),
            ("dataset-edit-commit", 9718, False),
        ]
        for call, number, not_found in cases:
            with self.subTest(call=call):
                self.sim_call("<sim-fault-add><call>%s</call><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (call, reason))
                res = self.kv("changehostname", "-dn", "ds1", "-oldname", "s1", "-newname", "s2")
                self.sim_call("<sim-fault-clear/>")
                self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn(reason, res.stderr)
                self.assertIn(message(number), res.stderr)
                self.assertEqual("Could not find host s1 in dataset ds1 metadata" in res.stderr,
                                 not_found, res.stderr)
                if not_found:
                    self.assertEqual(res.returncode, kelvane_exit(6))
                self.assertNotIn("The operation completed successfully.", res.stdout)
                self.assertEqual(self.open_edits(), 0, "the edit is rolled back")
                self.assertEqual(self.metadata("ds1"), DS1)

    def datasets(self):
        """The names of the datasets the server lists, sorted."""
        start = self.mgmt("<dataset-list-info-iter-start></dataset-list-info-iter-start>")
        tag = start.findtext("tag")
        page = self.mgmt("<dataset-list-info-iter-next><maximum>100</maximum><tag>%s</tag>"
                         "</dataset-list-info-iter-next>" % tag)
        self.mgmt("<dataset-list-info-iter-end><tag>%s</tag></dataset-list-info-iter-end>" % tag)
        return sorted(d.findtext("dataset-name") for d in page.find("datasets"))

    def server_calls(self):
        return sum(n for name, n in self.calls().items() if not name.startswith("sim-"))

    def test_a_dataset_is_renamed_and_a_failing_call_leaves_it_as_it_was(self):
        before = self.server_calls()
        res = self.kv("rename", "-dn", "ds2", "-newdn", "ds3")
        made = self.server_calls() - before
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("The operation completed successfully.", res.stdout)
        self.assertEqual(self.datasets(), ["ds1", "ds3"])
        self.assertEqual(self.metadata("ds3"), DS2, "the fields go with the new name")
        back = self.kv("rename", "-dn", "ds3", "-newdn", "ds2")
        self.assertEqual(back.returncode, 0, back.stdout + back.stderr)
        self.assertGreater(made, 0)

        # Each server call of the rename fails once, in turn: the command fails with the
        # server's text, the dataset keeps its name and fields, no edit stays open.
        reason = "Injected failure of the call"
        for k in range(1, made + 1):
            with self.subTest(call=k):
                self.sim_call("<sim-fault-add><call>*</call><nth>%d</nth><errno>22255</errno>"
                              "<reason>%s</reason></sim-fault-add>" % (k, reason))
                res = self.kv("rename", "-dn", "ds2", "-newdn", "ds3")
                self.sim_call("<sim-fault-clear/>")
                if res.returncode == 0:
                    self.kv("rename", "-dn", "ds3", "-newdn", "ds2")
                self.assertNotEqual(res.returncode, 0, res.stdout + res.stderr)
                self.assertIn(reason, res.stderr)
                self.assertNotIn("The operation completed successfully.", res.stdout)
                self.assertEqual(self.open_edits(), 0, "the edit is rolled back")
                self.assertEqual(self.datasets(), ["ds1", "ds2"])
                self.assertEqual(self.metadata("ds2"), DS2)


if __name__ == "__main__":
    kvhost.main()
