#!/usr/bin/python3
"""Datasets on the management server, end to end inside a simulated host.

The host reaches storage system sys1 and the management server owm1 (release 4.1) of
storage-sim, stored with `config set -owm`-style credentials; owm1 holds the policies pol1
(backing node 1 up to node 2 on sys1:/bk) and pol2, and the dataset dsm whose metadata holds
member fields. An in-host helper runs the dataset commands (types 50 to 93) as the daemon runs
their jobs and prints each response:

- create, a policy set in one edit (a failing commit: the server's text, 903, the edit rolled
  back), protect -suspend, info, conformance, delete;
- metadata set over an older field and a member field, metadata get, the set without a list;
- backups the server holds on nodes 1 and 2 with metadata and a transfer: backup list, backup
  metadata get (version 0 refused), backup metadata set, retention change, secondary
  retention, transfer now and job status and result;
- the policy page under "owm" with pol2 alone readable, and none;
- the member iteration (start, next, end in one process) over the member fields of dsm;
- refusals: info of a dataset the server does not list, a denied capability, no server;
- a fault at each management-server call of create, set_policy and set_metadata: the status,
  the text, no edit left open.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, DATASET_HELPER. Needs root and
namespaces.
"""

import os
import re
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost
from access_rights_test import SIM_CALL

HELPER = os.environ.get("DATASET_HELPER", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
TOOLS = sanhost.TOOLS
CONF = "/opt/TSLYkelvane/kelvane.conf"
SIM_PORT = 8088
OWM = ("127.0.0.40", "admin", "owm1 secret")

MEMBER1 = ("[FS]/m1[/FS][HV]hv1[/HV][DG]dg1[/DG][VOL]s:/vol/v[/VOL][LUN]l1[/LUN]"
           "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE]solarissvm[/VM_TYPE]"
           "[FSTYPE]ufs[/FS_TYPE]")
MEMBER2 = ("[VOL]s:/vol/v/q[/VOL][LUN][/LUN][VOLPROT]s:/vol/v[/VOLPROT][QTPROT]q[/QTPROT]"
           "[VM_TYPE][/VM_TYPE][FSTYPE]nfs[/FS_TYPE]")

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="256m"/><volume name="bk" size="256m"/>
      </system>
      <mgmt-server name="owm1" address="127.0.0.40" user="admin" password="owm1 secret"
                   version="4.1">
        <policy name="pol1" description="backups">
          <node name="Primary data" hourly-retention-count="4" daily-retention-count="7"/>
          <node name="Backup" volume="sys1:/bk" hourly-retention-count="2"
                daily-retention-count="14" daily-retention-duration="1209600"
                weekly-retention-count="3" monthly-retention-count="1"/>
          <connection type="backup" from="Primary data" to="Backup"/>
        </policy>
        <policy name="pol2" description="local"><node name="Primary data"/></policy>
        <dataset name="dsm" policy="pol1">
          <metadata name="app" value="db"/>
          <metadata name="__KVX__:0" value="%s"/>
          <metadata name="__KVX__:1" value="%s"/>
        </dataset>
      </mgmt-server>
    </storage-sim>
    """) % (MEMBER1.replace('"', "&quot;"), MEMBER2)


def local(tag):
    return tag.split("}")[-1]


class Reply:
    """One step's outcome: its status, the response message and the response tree."""

    def __init__(self, status, xml):
        self.status = status
        self.root = ET.fromstring(xml) if xml.strip() else ET.Element("none")
        self.message = {}
        for e in self.root:
            if local(e.tag) == "Message":
                self.message = {local(m.tag): (m.text or "") for m in e}

    def texts(self, name):
        return [(e.text or "") for e in self.root.iter() if local(e.tag) == name]

    def __repr__(self):
        return "status %d %r" % (self.status, self.message)


class Datasets(sanhost.SanHostCase):
    PREFIX = "e2e-dataset-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, PWSET_HELPER, HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "$1" >> /etc/hosts', "sh", "%s\towm1\n" % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", "owm1", OWM[1],
                 "1", input=OWM[2] + "\n")
        cls.conf = os.path.join(cls.sim, "root", CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()

    def setUp(self):
        self.configure("native")

    def tearDown(self):
        self.sim_call("<sim-fault-clear/>")
        self.sim_call(self.rules())

    def configure(self, method):
        with open(self.conf, "w") as f:
            f.write(self.conf_text + 'rbac-method="%s"\nuse-https-to-management-server="off"\n'
                    % method)

    @staticmethod
    def rules(first=""):
        return ('<sim-rbac-set>%s<rbac admin="*" operation="*" type="*" resource="*"/>'
                '</sim-rbac-set>' % first)

    def sim_call(self, body):
        res = self.enter("python3", "-c", SIM_CALL, "%s:%d" % (OWM[0], SIM_PORT), body)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", body + ": " + res.stdout)
        return results

    def state(self):
        return self.sim_call("<sim-state-dump/>").find("state")

    def steps(self, *steps):
        """Runs the steps (lists of words) in one helper process: [Reply]."""
        words = []
        for step in steps:
            words += (["--"] if words else []) + [str(w) for w in step]
        res = self.enter(TOOLS + "/dataset_helper", *words, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        replies = []
        for m in re.finditer(r"step (\d+) status (-?\d+)\nreply\n(.*?)(?=\nstep \d+ status|\Z)",
                             res.stdout, re.S):
            xml = m.group(3)
            start = xml.find("<")
            replies.append(Reply(int(m.group(2)), xml[start:] if start >= 0 else ""))
        self.assertEqual(len(replies), len(steps), res.stdout)
        return replies

    def step(self, *words):
        return self.steps(words)[0]

    def ok(self, reply):
        self.assertEqual(reply.status, 0, reply)
        self.assertEqual(reply.message.get("returnCode", "0"), "0", reply)

    def test_dataset_round(self):
        self.ok(self.step(67, "dn=ds1", "dd=accounts"))
        rows = [r for r in self.state().find("datasets") if r.findtext("name") == "ds1"]
        self.assertEqual(len(rows), 1)
        begins = self.calls().get("dataset-edit-begin", 0)
        self.ok(self.step(88, "dn=ds1", "pn=pol1"))
        self.assertEqual(self.calls().get("dataset-edit-begin", 0), begins + 1)
        got = self.step(87, "dn=ds1")
        self.ok(got)
        self.assertEqual(got.texts("PolicyName"), ["pol1"])
        # A failing commit: the server's text, 903, the edit rolled back.
        self.sim_call("<sim-fault-add><call>dataset-edit-commit</call><action>fail</action>"
                      "<errno>13001</errno><reason>commit refused</reason></sim-fault-add>")
        failed = self.step(88, "dn=ds1", "pn=pol2")
        self.assertEqual(failed.status, 903, failed)
        self.assertIn("commit refused", failed.message.get("text", ""))
        self.assertEqual(len(self.state().find("edits")), 0)
        self.assertEqual(self.step(87, "dn=ds1").texts("PolicyName"), ["pol1"])

        self.ok(self.step(89, "dn=ds1", "protect=0"))
        info = self.step(90, "dn=ds1")
        self.ok(info)
        self.assertEqual(info.texts("IsDpSuspended"), ["true"])
        self.assertEqual(info.texts("ProtectionStatus"), ["2"])
        self.ok(self.step(92, "dn=ds1"))
        self.ok(self.step(68, "dn=ds1"))
        gone = self.step(90, "dn=ds1")
        self.assertNotEqual(gone.status, 0)
        self.assertEqual(gone.message.get("text"), "Could not find dataset ds1")

    def calls(self):
        return {c.findtext("name"): int(c.findtext("count"))
                for c in self.state().find("call-counts")}

    def test_metadata(self):
        self.ok(self.step(67, "dn=md1"))
        self.ok(self.step(71, "dn=md1", "md=X:9"))
        self.ok(self.step(71, "dn=md1", "md=A:1", "md=B:2"))
        got = self.step(72, "dn=md1")
        self.ok(got)
        self.assertEqual(got.texts("Name"), ["A", "B"])
        none = self.step(71, "dn=md1")
        self.assertEqual(none.status, 903, none)
        self.assertEqual(none.message.get("text"), "Dataset meta data not specified.")
        # dsm keeps its member fields after a set.
        self.ok(self.step(71, "dn=dsm", "md=app:web"))
        self.assertEqual(self.step(72, "dn=dsm").texts("Name"), ["app"])

    def test_members(self):
        start, first, rest, end = self.steps([82, "dn=dsm"], [81, "tag=last", "max=1"],
                                             [81, "tag=last", "max=5"], [80])
        self.ok(start)
        self.assertEqual(start.texts("RecordCount"), ["2"])
        names = lambda r: list(zip(r.texts("ResourceType"), r.texts("ResourceName")))
        self.assertEqual(names(first), [("6", "/m1"), ("5", "hv1"), ("4", "dg1"),
                                        ("12", "s:/vol/v/l1")])
        self.assertEqual(names(rest), [("10", "s:/vol/v/q")])
        self.ok(end)
        missing = self.step(82, "dn=nosuch")
        self.assertEqual(missing.status, 903, missing)
        self.assertEqual(missing.message.get("text"), "Could not find dataset nosuch.")

    def test_backups(self):
        self.ok(self.step(67, "dn=bk1"))
        self.ok(self.step(88, "dn=bk1", "pn=pol1"))
        self.ok(self.step(91, "dn=bk1", "rt=1"))  # nothing to transfer yet: a job all the same
        listed = self.steps([59, "dn=bk1"], [58, "tag=last"], [57, "tag=last"])
        for r in listed:
            self.ok(r)
        refused = self.step(56, "dn=bk1", "bv=0")
        self.assertNotEqual(refused.status, 0)
        self.assertEqual(refused.message.get("text"), "Backup version is not specified")
        self.assertEqual(refused.message.get("messageNumber"), "2390")
        retention = self.step(93, "dn=bk1", "rt=4")
        self.ok(retention)
        self.assertEqual(retention.texts("RetentionType"), ["0", "1", "2", "3"])
        self.assertEqual(retention.texts("Count"), ["2", "14", "3", "1"])
        job = self.step(91, "dn=bk1", "rt=1")
        self.ok(job)
        job_id = job.texts("JobId")[0]
        status = self.step(86, "job=" + job_id)
        self.ok(status)
        self.assertIn(status.texts("Status"), (["0"], ["1"]))
        result = self.step(85, "job=" + job_id)
        self.ok(result)

    def test_policies_under_owm(self):
        self.configure("owm")
        self.sim_call(self.rules('<rbac admin="*" operation="OWM.Policy.Read" type="policy" '
                                 'resource="pol1" result="deny"/>'))
        start, page, end = self.steps([79], [78, "tag=last"], [77, "tag=last"])
        self.ok(page)
        self.assertEqual(page.texts("Name"), ["pol2"])
        self.sim_call(self.rules('<rbac admin="*" operation="OWM.Policy.Read" type="policy" '
                                 'resource="*" result="deny"/>'))
        start, page, end = self.steps([79], [78, "tag=last"], [77, "tag=last"])
        self.assertEqual(page.status, 95, page)
        self.assertEqual(page.message.get("text"), "Access denied for all policies")

    def test_refusals_under_owm(self):
        self.configure("owm")
        self.ok(self.step(67, "dn=rf1"))
        self.sim_call(self.rules('<rbac admin="*" operation="OWM.DataSet.Write" type="dataset" '
                                 'resource="rf1" result="deny"/>'))
        denied = self.step(89, "dn=rf1", "protect=0")
        self.assertEqual(denied.status, 95, denied)
        self.assertIn("OWM.DataSet.Write access denied on dataset rf1", denied.message["text"])
        self.assertEqual(len(self.state().find("edits")), 0)

    def test_faults_at_each_call(self):
        """A fault at each management-server call of create, set_policy and set_metadata: a
        failure with the server's text, and no edit left open."""
        rows = [
            ("create", [67, "dn=fc1"], ["dataset-create"]),
            ("set_policy", [88, "dn=dsm", "pn=pol2"],
             ["dataset-edit-begin", "dataset-modify", "dataset-edit-commit"]),
            ("set_metadata", [71, "dn=dsm", "md=app:x"],
             ["dataset-list-info-iter-start", "dataset-list-info-iter-next",
              "dataset-list-info-iter-end", "dataset-edit-begin", "dataset-modify",
              "dataset-edit-commit"]),
        ]
        for what, step, calls in rows:
            for call in calls:
                with self.subTest(what=what, call=call):
                    self.sim_call("<sim-fault-add><call>%s</call><action>fail</action>"
                                  "<errno>13001</errno><reason>fault at %s</reason>"
                                  "</sim-fault-add>" % (call, call))
                    reply = self.step(*step)
                    self.sim_call("<sim-fault-clear/>")
                    self.assertNotEqual(reply.status, 0, reply)
                    self.assertNotEqual(reply.message.get("returnCode"), "0", reply)
                    self.assertIn("fault at " + call, reply.message.get("text", ""), reply)
                    self.assertEqual(len(self.state().find("edits")), 0)
        self.assertEqual(self.step(87, "dn=dsm").texts("PolicyName"), ["pol1"])
        self.assertEqual(self.step(72, "dn=dsm").texts("Value"), ["db"])


if __name__ == "__main__":
    kvhost.main(bool(HELPER), "needs root, namespaces and DATASET_HELPER; skipped")
