#!/usr/bin/env python3
"""Clone split commands end to end: the LUN clone and the volume clone that snap connect makes
of snap1 (/mnt/acct) in the snapshot commands' host, estimated, started, followed to their end,
stopped and collected by an in-host helper that runs the commands (types 100 to 104) as the
daemon runs their jobs, beside a keep-alive job holding the split bookkeeping of the start; the
refusals; a fault at each storage call of a clean start; and the daemon's clone-split service on
such clones through kelvane clone split and a standard SOAP client (CloneSplitService).

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
CLONE_SPLIT_HELPER. Needs root and namespaces. CLONE_SPLIT_ROWS (a regular expression) limits
the fault rows run.
"""
import os
import re
import time
import xml.etree.ElementTree as ET

import kvhost
import sanhost
import snap_commands_test as base
import snap_connect_test as connect

HELPER = os.environ.get("CLONE_SPLIT_HELPER", "")
ROWS = os.environ.get("CLONE_SPLIT_ROWS", "")
SNAP1 = connect.SNAP1
SPLIT_OFF = ('enable-split-clone="off"',)


def local(tag):
    return tag.split("}")[-1]


def records(root, name):
    """The result records of a reply: dicts of their leaves, the message flattened."""
    out = []
    for e in root.iter():
        if local(e.tag) != name:
            continue
        row = {}
        for leaf in e:
            if local(leaf.tag) == "Message":
                for m in leaf:
                    row[local(m.tag)] = (m.text or "").strip()
            else:
                row[local(leaf.tag)] = (leaf.text or "").strip()
        out.append(row)
    return out


def message_of(root):
    for e in root:
        if local(e.tag) == "Message":
            return {local(m.tag): (m.text or "").strip() for m in e}
    return {}


class SplitHost(connect.ConnectHost):
    PREFIX = "e2e-clone-split-"
    PROGRAMS = connect.ConnectHost.PROGRAMS + ((HELPER,) if HELPER else ())

    def run_steps(self, *steps):
        """Runs the steps (lists of words) in one helper: [(status, reply root)]."""
        if not HELPER:
            self.skipTest("needs clone_split_helper")
        words = []
        for step in steps:
            words += (["--"] if words else []) + [str(w) for w in step]
        res = self.enter(base.TOOLS + "/" + os.path.basename(HELPER), *words, timeout=900)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        out = []
        for m in re.finditer(r"(?ms)^step (\d+) status (-?\d+)\nreply\n(.*?)(?=^step \d+ |\Z)",
                             res.stdout):
            xml = m.group(3).strip()
            xml = xml[xml.index("<"):xml.rindex(">") + 1]
            out.append((int(m.group(2)), ET.fromstring(xml)))
        self.assertEqual(len(out), len(steps), res.stdout)
        return out

    def split_steps(self, steps):
        self.sim_call("sys1", "<sim-clone-split-set><steps>%d</steps></sim-clone-split-set>"
                      % steps)
        self.addCleanup(self.sim_call, "sys1",
                        "<sim-clone-split-set><steps>0</steps></sim-clone-split-set>")

    def clone(self, mount, method):
        self.configure('san-clone-method="%s"' % method, *SPLIT_OFF)
        res = self.connect("-fs", "/mnt/acct", mount, "-snapname", SNAP1)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def lun_rows(self):
        return {r.findtext("path"): r.findtext("backing-snapshot") or ""
                for r in self.state("sys1").find("luns") if not r.findtext("snapshot")}

    def added_luns(self):
        return [p for p in self.lun_rows() if p not in self.baseline["storage"]["sys1"]["luns"]]

    def added_volumes(self):
        return [v for v in self.left().get("sys1 volumes added", [])]


class CloneSplit(SplitHost):
    def test_a_lun_clone_from_estimate_to_result(self):
        self.clone("/mnt/lc", "lunclone")
        self.split_steps(4)
        (est_status, est), = self.run_steps([102, "fs=/mnt/lc"])
        rows = records(est, "SplitEstimateResult")
        self.assertEqual(rows[0]["ResourceName"], "/mnt/lc", rows)
        self.assertEqual(rows[0]["returnCode"], "0", rows)
        self.assertEqual(rows[0]["ContainerName"], "sys1:/vol/vol1", rows)
        self.assertEqual(message_of(est).get("returnCode"), "0")
        steps = [[100, "fs=/mnt/lc"]] + [[103, "fs=/mnt/lc"]] * 4 + [[104, "jobid=start"]]
        replies = self.run_steps(*steps)
        start_status, start = replies[0]
        self.assertEqual(start_status, 0)
        self.assertEqual([(r["ResourceName"], r["returnCode"], r["text"])
                          for r in records(start, "SplitStartResult")],
                         [("/mnt/lc", "0", "lun-clone")])
        job = [e.text for e in start if local(e.tag) == "JobId"]
        self.assertTrue(job and job[0], ET.tostring(start))
        percents = [int(records(r, "SplitStatusResult")[0]["PercentDone"])
                    for _, r in replies[1:5]]
        self.assertEqual(percents, [25, 50, 75, 100])
        status, result = replies[5]
        self.assertEqual([(r["ResourceName"], r["text"]) for r in
                          records(result, "SplitJobResult")], [("/mnt/lc", "succeeded")])
        # The clone is an ordinary LUN now.
        for path in self.added_luns():
            self.assertEqual(self.lun_rows()[path], "", path)

    def test_b_volume_clone_from_estimate_to_result(self):
        self.clone("/mnt/vc", "optimal")
        self.split_steps(2)
        replies = self.run_steps([102, "fs=/mnt/vc"], [100, "fs=/mnt/vc"], [103, "fs=/mnt/vc"],
                                 [103, "fs=/mnt/vc"], [104, "jobid=start"])
        rows = records(replies[0][1], "SplitEstimateResult")
        self.assertEqual((rows[0]["returnCode"], rows[0]["ContainerName"]), ("0", "sys1:aggr0"),
                         rows)
        self.assertEqual(replies[1][0], 0)
        self.assertEqual(records(replies[1][1], "SplitStartResult")[0]["text"], "twinvol")
        self.assertEqual(records(replies[3][1], "SplitStatusResult")[0]["PercentDone"], "100")
        self.assertEqual(records(replies[4][1], "SplitJobResult")[0]["text"], "succeeded")
        for name in self.added_volumes():
            self.assertEqual(self.volume("sys1", name)["clone-parent"], "", name)

    def test_c_refusals(self):
        self.clone("/mnt/lc", "lunclone")
        replies = self.run_steps([100, "fs=/mnt/acct"], [100], [103, "jobid=nosuch",
                                 "fs=/mnt/lc"], [103], [101], [101, "jobid=nosuch",
                                 "fs=/mnt/lc"], [104, "jobid=nosuch"], [102])
        (s0, plain), (s1, empty), (_, status_job), (_, status_none), (_, stop_none), \
            (_, stop_job), (_, result_job), (s7, est_none) = replies
        self.assertEqual(s0, 920)
        self.assertEqual([(r["returnCode"], r["text"]) for r in
                          records(plain, "SplitStartResult")],
                         [("805", "Not a valid Volume-clone or LUN-clone.")])
        self.assertEqual(s1, 920)
        self.assertEqual([(r["returnCode"], r["text"]) for r in
                          records(empty, "SplitStartResult")], [("801", "No filespec passed.")])
        self.assertEqual(message_of(status_job), {"returnCode": "809",
                                                  "text": "Job Id is not valid"})
        self.assertEqual(message_of(status_none), {"returnCode": "801",
                                                   "text": "No filespec passed."})
        self.assertEqual(message_of(stop_none)["text"], "No valid Filespecs passed")
        self.assertEqual(message_of(stop_job), {"returnCode": "807",
                                                "text": "Job Id is not valid"})
        self.assertEqual(message_of(result_job)["returnCode"], "807")
        self.assertEqual(s7, 920)
        self.assertEqual(message_of(est_none)["returnCode"], "801")
        # Nothing was split.
        for path in self.added_luns():
            self.assertNotEqual(self.lun_rows()[path], "", path)

    def test_d_stop_and_an_unfinished_split(self):
        self.clone("/mnt/lc", "lunclone")
        self.split_steps(10)
        replies = self.run_steps([100, "fs=/mnt/lc"], [103, "fs=/mnt/lc"],
                                 [101, "jobid=start", "fs=/mnt/lc"], [104, "jobid=start"])
        self.assertEqual(replies[0][0], 0)
        self.assertEqual([(r["ResourceName"], r["Success"]) for r in
                          records(replies[2][1], "SplitStopResult")], [("/mnt/lc", "1")])
        self.assertEqual(records(replies[3][1], "SplitJobResult"), [])  # stopped left the job
        for path in self.added_luns():
            self.assertNotEqual(self.lun_rows()[path], "", "stopped: still a clone")
        # A split that ends without finishing, as one out of space does.
        self.sim_call("sys1", "<sim-clone-split-set><steps>0</steps><unfinished>1</unfinished>"
                      "</sim-clone-split-set>")
        replies = self.run_steps([100, "fs=/mnt/lc"], [103, "fs=/mnt/lc"])
        rows = records(replies[1][1], "SplitStatusResult")
        self.assertEqual((rows[0]["returnCode"], rows[0]["text"]),
                         ("809", "Insufficient storage space"), rows)


    def test_e_holmrack_volume_clone_and_lun_clone(self):
        snap = self.snapshot_of(["-fs", "/mnt/hacct"], "hsplit")
        self.configure('san-clone-method="optimal"', *SPLIT_OFF)
        res = self.connect("-fs", "/mnt/hacct", "/mnt/hvc", "-snapname",
                           "holm1:/vol/hvol1:" + snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        replies = self.run_steps([102, "fs=/mnt/hvc"], [100, "fs=/mnt/hvc"],
                                 [103, "fs=/mnt/hvc"], [104, "jobid=start"])
        rows = records(replies[0][1], "SplitEstimateResult")
        self.assertEqual(rows[0]["returnCode"], "0", rows)
        self.assertTrue(rows[0]["ContainerName"].startswith("holm1:"), rows)
        self.assertEqual(replies[1][0], 0)
        self.assertEqual(records(replies[1][1], "SplitStartResult")[0]["text"], "twinvol")
        self.assertEqual(records(replies[2][1], "SplitStatusResult")[0]["PercentDone"], "100")
        self.assertEqual(records(replies[3][1], "SplitJobResult")[0]["text"], "succeeded")
        self.put_back()
        # A LUN clone on the cluster-mode system cannot be split.
        self.configure('san-clone-method="lunclone"', *SPLIT_OFF)
        res = self.connect("-fs", "/mnt/hacct", "/mnt/hlc", "-snapname",
                           "holm1:/vol/hvol1:" + snap)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        (status, start), = self.run_steps([100, "fs=/mnt/hlc"])
        self.assertEqual(status, 920)
        self.assertEqual([(r["returnCode"], r["text"]) for r in
                          records(start, "SplitStartResult")],
                         [("805", "Not a valid Volume-clone or LUN-clone.")])


DAEMON_PASSWORD = "Split-pass 54"
WSDL_DIR = "/opt/TSLYkelvane/wsdl"

# Runs inside the host: the clone-split service as a standard SOAP client (python3-zeep, strict,
# from the installed WSDL) sees it, on the volume clone /mnt/vc. Prints one line per step and
# exits non-zero at the first failure.
ZEEP_CLIENT = r'''
import sys, time
import requests
from requests.auth import HTTPBasicAuth
import zeep

where, password = sys.argv[1], sys.argv[2]
session = requests.Session()
session.auth = HTTPBasicAuth('root', password)
client = zeep.Client(where + '/KVCloneSplitHttp.wsdl', settings=zeep.Settings(strict=True),
                     transport=zeep.Transport(session=session, timeout=600))
split = client.create_service(
    '{http://localhost/Kelvane/CloneSplit/v_1.0/KVCloneSplitHttp}KVCloneSplitHttp',
    'http://localhost:4094')
vc = {'KVStorageResource': [{'ResourceType': 6, 'ResourceName': '/mnt/vc'}]}

def ok(cond, what, *details):
    if not cond:
        sys.exit('FAILED: %s %r' % (what, details))
    print('ok', what, flush=True)

none = split.KVCloneSplitStatus()
ok(none.Message.returnCode == 809 and none.Message.text == 'No Split is currently in progress.',
   'nothing running', none.Message)
bad = split.KVCloneSplitStatus(JobId='Znotajob00')
ok(bad.Message.returnCode == 809 and bad.Message.text == 'Job Id is not valid'
   and bad.OverallPercent == 0, 'an unknown job id', bad.Message)
start = split.KVCloneSplitStart(StorageResources=vc, Force=True)
job = start.JobId
ok(job and job != '-1' and [(r.ResourceName, r.Message.returnCode, r.Message.text)
                            for r in start.Results.SplitStartResult] == [('/mnt/vc', 0, 'twinvol')],
   'start: a job id and a result of code 0', start)
again = split.KVCloneSplitStart(StorageResources=vc)
ok(again.JobId is None and [(r.Message.returnCode, r.Message.text)
                            for r in again.Results.SplitStartResult]
   == [(801, 'Split is already in progress')], 'a second start is refused', again)
est = split.KVCloneSplitEstimate(StorageResources=vc)
ok(est.Message.returnCode == 812 and [r.Message.returnCode for r in
                                      est.Results.SplitEstimateResult] == [801],
   'an estimate of a running split', est.Message)
for _ in range(120):
    by_job = split.KVCloneSplitStatus(JobId=job)
    if by_job.OverallPercent == 100:
        break
    time.sleep(1)
ok(by_job.OverallPercent == 100 and by_job.Results.SplitStatusResult[0].PercentDone == 100,
   'the monitor saw the split end', by_job)
by_name = split.KVCloneSplitStatus(StorageResources=vc)
ok([r.PercentDone for r in by_name.Results.SplitStatusResult] == [100], 'status by resource',
   by_name)
every = split.KVCloneSplitStatus()
ok(job in [r.JobId for r in every.Results.SplitStatusResult], 'status of all splits', every)
stop = split.KVCloneSplitStop(StorageResources=vc)
ok([(r.Message.returnCode, r.Message.text) for r in stop.Results.SplitStopResult]
   == [(808, '100% complete')] and not stop.Stopped, 'a stop of a split at 100%', stop)
result = split.KVCloneSplitResult(JobId=job)
ok([(r.ResourceName, r.Value, r.Message.text) for r in result.Results.SplitJobResult]
   == [('/mnt/vc', 100, 'succeeded')], 'the result', result)
for _ in range(30):
    gone = split.KVCloneSplitStatus(JobId=job)
    if gone.Message.text == 'Job Id is not valid':
        break
    time.sleep(1)
ok(gone.Message.returnCode == 809 and gone.Message.text == 'Job Id is not valid',
   'the job is released after its result', gone.Message)
'''


class ServiceHost(SplitHost):
    """The split host with a daemon password stored, for kelvane and SOAP clients alike."""

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", base.TOOLS + "/pwset_helper",
                 "KVX_DAEMON", "kvx-daemon", "1", input=DAEMON_PASSWORD + "\n")

    def kelvane(self, *words):
        return self.enter(base.KELVANE, "clone", "split", *words, timeout=600)

    def wait_for(self, what, probe, seconds=120):
        """Calls probe once a second until it answers true (at most seconds times)."""
        self.last = None
        for _ in range(seconds):
            res = probe()
            if res:
                return res
            time.sleep(1)
        daemon = self.enter(base.KVD, "status").stdout
        self.fail("%s: not within %d s (%r)\n%s" % (what, seconds, self.last, daemon))

    def split_status(self, *words):
        """kelvane clone split status WORDS, kept as the last answer seen."""
        self.last = self.kelvane("status", *words)
        return self.last


class CloneSplitService(ServiceHost):
    """The daemon's clone-split service end to end: kelvane clone split on a LUN clone, and a
    standard SOAP client on a volume clone; the monitor follows each split to its end."""

    PREFIX = "e2e-clone-split-service-"

    def test_a_kelvane_lun_clone_start_status_result(self):
        self.clone("/mnt/lc", "lunclone")
        self.split_steps(6)
        r = self.kelvane("start", "-fs", "/mnt/lc")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        job = re.search(r"^Job ID: (\S+)$", r.stdout, re.M)
        self.assertTrue(job, r.stdout)
        job = job.group(1)
        self.assertIn('\tClone-Split for "/mnt/lc" is started\n', r.stdout)
        r = self.kelvane("start", "-fs", "/mnt/lc")
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertIn("Split is already in progress", r.stdout + r.stderr)
        done = self.wait_for("the split's end", lambda: (lambda res: res.returncode == 0 and
                             "/mnt/lc is 100% Complete" in res.stdout and res)(
                                 self.split_status("-job", job)))
        self.assertEqual(done.stdout, "\tClone-Split-Status for /mnt/lc is 100% Complete \n")
        r = self.kelvane("status", "-all")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertTrue(r.stdout.startswith("Job ID: %s:\n" % job), r.stdout)
        r = self.kelvane("status", "-fs", "/mnt/lc")
        self.assertIn("/mnt/lc is 100% Complete", r.stdout)
        r = self.kelvane("result", "-job", job)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout, '\tClone-Split for "/mnt/lc" is 100% completed and '
                                   'succeeded\n')
        self.wait_for("the job's release", lambda: self.split_status("-job", job).stdout
                      == "\nJob Id is not valid\n", seconds=30)
        self.wait_for("no split left", lambda: "No Split is currently in progress." in
                      self.split_status("-all").stdout, seconds=30)
        for path in self.added_luns():
            self.assertEqual(self.lun_rows()[path], "", "split: an ordinary LUN " + path)
        # The estimate, the start, each poll of the monitor and the result ran as jobs: each
        # child daemon has ended and been reaped (the start's job, once released, is gone too).
        usage = kvhost.children_gone(self.enter)
        self.assertEqual(usage["children"], [], "a child daemon was left after the split")

    def test_b_kelvane_stop_of_a_running_split(self):
        self.clone("/mnt/lc", "lunclone")
        self.split_steps(1000)
        r = self.kelvane("start", "-fs", "/mnt/lc")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        job = re.search(r"^Job ID: (\S+)$", r.stdout, re.M).group(1)
        self.wait_for("the start merged", lambda: "% Complete" in
                      self.split_status("-job", job).stdout)
        r = self.kelvane("stop", "-fs", "/mnt/lc")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r'Clone-Split for "/mnt/lc" is \d+% Completed and Stopped\.')
        # Every split of the job stopped: the job is released.
        self.wait_for("the stopped job's release", lambda: self.split_status(
            "-job", job).stdout == "\nJob Id is not valid\n", seconds=30)
        for path in self.added_luns():
            self.assertNotEqual(self.lun_rows()[path], "", "stopped: still a clone")

    def test_c_standard_soap_client_on_a_volume_clone(self):
        if not sanhost.zeep_present():
            self.skipTest("needs python3-zeep")
        self.clone("/mnt/vc", "optimal")
        self.split_steps(3)
        r = self.enter("/usr/bin/python3", "-c", ZEEP_CLIENT, WSDL_DIR, DAEMON_PASSWORD,
                       timeout=900)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name in self.added_volumes():
            self.assertEqual(self.volume("sys1", name)["clone-parent"], "", name)


class CloneSplitFaults(SplitHost):
    """Each storage call of a clean start of a LUN clone and a volume clone failing once: the
    clone it hits gets its refusal and stays a clone, the other is split."""

    PREFIX = "e2e-clone-split-faults-"

    def test_start_with_a_fault_at_each_storage_call(self):
        self.clone("/mnt/lc", "lunclone")
        self.clone("/mnt/vc", "optimal")
        before = self.calls()["sys1"]
        (status, _), = self.run_steps([100, "fs=/mnt/lc", "fs=/mnt/vc"])
        self.assertEqual(status, 0)
        after = self.calls()["sys1"]
        calls = sorted(c for c, n in after.items() if n > before.get(c, 0)
                       and not c.startswith("sim-"))
        self.assertTrue(calls)
        for call in kvhost.share_of(calls, kvhost.rows_part()):
            if ROWS and not re.search(ROWS, call):
                continue
            with self.subTest(call):
                self.put_back()
                self.clone("/mnt/lc", "lunclone")
                self.clone("/mnt/vc", "optimal")
                self.clear_faults()
                self.storage_fault("sys1", call, times=1)
                try:
                    (status, start), = self.run_steps([100, "fs=/mnt/lc", "fs=/mnt/vc"])
                finally:
                    self.clear_faults()
                rows = {r["ResourceName"]: r for r in records(start, "SplitStartResult")}
                self.assertEqual(set(rows), {"/mnt/lc", "/mnt/vc"}, (call, rows))
                for name, row in rows.items():
                    if row["returnCode"] != "0":
                        self.assertTrue(row["text"], (call, row))
                self.assertEqual(status == 0,
                                 any(r["returnCode"] == "0" for r in rows.values()), call)
                # A refused LUN clone was not split.
                if rows["/mnt/lc"]["returnCode"] != "0":
                    luns = self.lun_rows()
                    self.assertTrue(any(luns[p] for p in self.added_luns()), call)
        self.put_back()


if __name__ == "__main__":
    kvhost.main(ready=all((base.STORAGE_SIM, base.PWSET_HELPER, base.FS_HELPER)),
                why="clone split scenarios need root, namespaces and the test programs; skipped")
