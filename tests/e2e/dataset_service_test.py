#!/usr/bin/python3
"""End to end: kelvane's dataset commands through the daemon's dataset service, inside a
simulated host, against the management server owm1 of storage-sim.

Each command is one or more operations of the service; the daemon runs the dataset command of
each in a job and answers with its response.

- A dataset's round: create, info, set_policy and get_policy, delete; info of a dataset the
  server no longer lists fails with the server's text.
- The member iteration runs in a child daemon of its own: list_members shows the members of
  the dataset's member fields, and no child is left afterwards, also when the start fails;
  nor after a dataset command (get_policy, a synchronous job) or a backup listing.
- Job status and job result: a management-server job (an id beginning with a digit) is asked
  through the dataset command; a daemon job (a restore's tag) from the job table and its child,
  which is stopped once its result has been collected; afterwards the tag is unknown.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root and namespaces.
"""

import os
import re
import textwrap
import time

import kvhost
import sanhost
from dataset_test import MEMBER1, MEMBER2

KELVANE = "/opt/TSLYkelvane/bin/kelvane"
OWM = ("127.0.0.40", "owmadmin", "owm1 secret")
SUCCESS = "The operation completed successfully.\n"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="256m"/><volume name="bk" size="256m"/>
      </system>
      <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owm1 secret"
                   version="4.1">
        <policy name="pol1" description="backups">
          <node name="Primary data"/>
          <node name="Backup" volume="sys1:/bk"/>
          <connection type="backup" from="Primary data" to="Backup"/>
        </policy>
        <dataset name="dsm" policy="pol1">
          <metadata name="__KVX__:0" value="%s"/>
          <metadata name="__KVX__:1" value="%s"/>
        </dataset>
      </mgmt-server>
    </storage-sim>
    """) % (MEMBER1.replace('"', "&quot;"), MEMBER2)


def kelvane_exit(status):
    return 0 if status == 0 else (status & 127) or 127


DATASET_FAILED = kelvane_exit(903)


class DatasetService(sanhost.DaemonSanHostCase):
    PREFIX = "e2e-dataset-service-"
    PROGRAMS = (sanhost.SanHostCase.STORAGE_SIM, os.environ.get("PWSET_HELPER", ""))
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", "/bin/sh", "-c",
                 'printf "%s\\towm1\\n" >> /etc/hosts' % OWM[0])
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", sanhost.TOOLS + "/pwset_helper", "owm1",
                 OWM[1], "1", input=OWM[2] + "\n")

    def kv(self, *words):
        return self.enter(KELVANE, "dataset", *words, timeout=300)

    def ok(self, *words):
        res = self.kv(*words)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertTrue(res.stdout.endswith(SUCCESS), res.stdout + res.stderr)
        return res.stdout

    def daemons(self):
        """The pids of the daemon processes of the host (the master and its children)."""
        res = self.enter("/bin/sh", "-c", "for d in /proc/[0-9]*; do "
                         "[ \"$(cat $d/comm 2>/dev/null)\" = kelvaned ] && echo ${d#/proc/}; "
                         "done; true")
        return sorted(res.stdout.split())

    def settles(self, expected):
        """The host's daemon processes become the expected ones (bounded wait)."""
        deadline = time.monotonic() + 30
        while self.daemons() != expected and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.daemons(), expected, "a child daemon was left")

    def no_child_left(self, what):
        """Within a bounded wait the master has no child in any state: each job's child daemon
        has ended and been reaped."""
        usage = kvhost.children_gone(self.enter)
        self.assertEqual(usage["children"], [], what + ": a child daemon was left")

    def test_a_dataset_round_through_the_service(self):
        self.ok("create", "-dn", "ds1", "-dd", "accounts")
        info = self.ok("info", "-dn", "ds1")
        self.assertIn("Dataset: ds1\n", info)
        self.assertIn("Member count: 0\n", info)
        self.ok("set_policy", "-dn", "ds1", "-pn", "pol1")
        self.assertIn("pol1\n", self.ok("get_policy", "-dn", "ds1"))
        self.no_child_left("dataset get_policy")
        self.ok("delete", "-dn", "ds1")
        gone = self.kv("info", "-dn", "ds1")
        self.assertEqual(gone.returncode, DATASET_FAILED, gone.stdout + gone.stderr)
        self.assertEqual(gone.stderr, "Could not find dataset ds1\n")

    def test_members_are_listed_by_a_child_of_their_own(self):
        before = self.daemons()
        listed = self.ok("list_members", "-dn", "dsm")
        members = re.findall(r"Member: (\d+)\n((?:\tResource [^\n]*\n)*)", listed)
        self.assertEqual([m[0] for m in members], ["1", "2"], listed)
        self.assertIn("\tResource Name: /m1\n", members[0][1])
        self.assertIn("\tResource Name: dg1\n", members[0][1])
        self.assertIn("\tResource Name: s:/vol/v/q\n", members[1][1])
        self.settles(before)
        self.no_child_left("list_members")
        missing = self.kv("list_members", "-dn", "nosuch")
        self.assertEqual(missing.returncode, DATASET_FAILED, missing.stdout + missing.stderr)
        self.assertEqual(missing.stderr, "Could not find dataset nosuch.\n")
        self.settles(before)
        self.no_child_left("list_members of a missing dataset")
        listed = self.kv("backup_list", "-dn", "dsm")
        self.assertNotEqual(listed.returncode, 127, listed.stdout + listed.stderr)
        self.no_child_left("backup_list")

    def test_job_status_and_result_of_both_kinds_of_job(self):
        started = self.ok("transfer_now", "-dn", "dsm", "-rt", "hourly")
        job = re.search(r"job-id \((\d+)\)", started).group(1)
        status = self.ok("job_status", "-job", job)
        self.assertRegex(status, r"Job status : (running|completed)\n")
        self.ok("job_status", "-job", job, "-result")

        before = self.daemons()
        res = self.kv("restore", "-dn", "dsm", "-bv", "1", "-s", "sys1:/vol/vol1:snapX", "-sap",
                      "-mp", "/m1")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        tag = re.search(r"The operation started successfully with job id (\w+)\n",
                        res.stdout).group(1)
        self.assertFalse(tag[0].isdigit(), tag)
        deadline = time.monotonic() + 120
        while True:
            state = self.ok("job_status", "-job", tag)
            if "running" not in state or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        self.assertRegex(state, r"Job status : (completed|failed)\n")
        # The version has no backup: the job's result is the restore's failure text, never
        # the success line.
        result = self.kv("job_status", "-job", tag, "-result")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (DATASET_FAILED, "", "No backup found for backup version 1 of dataset "
                          "dsm.\n"))
        self.settles(before)
        self.no_child_left("a restore whose result was collected")
        again = self.kv("job_status", "-job", tag)
        self.assertEqual(again.returncode, DATASET_FAILED, again.stdout + again.stderr)
        self.assertEqual(again.stderr, "Job not found\n")


if __name__ == "__main__":
    kvhost.main()
