#!/usr/bin/env python3
"""kelvane's dataset and clone-split commands against kelvaned inside simulated hosts.

The client carries these commands out itself through the daemon's dataset and clone-split
services (not as jobs). On a host with no management server configured, each dataset operation
runs its command, which refuses before any server call; the client shows the answer and ends
with a failure status. The clone-split service answers for splits
that do not exist (the splits themselves are in clone_split_test.py). A daemon that cannot be
reached is a failure too, with the transport-error line.

    client_services_test.py SCENARIO      (SIMHOST, KV_BUILD_DIR from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root, no namespaces or nothing built).
"""
import os
import sys
import time

import kvhost
from kvhost import check
import daemon_lifecycle_test as lifecycle
from daemon_lifecycle_test import Host

BUILD = os.environ.get("KV_BUILD_DIR", "")
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
CONNECTION_LINE = ("9000-015 SOAP ERROR : 28 : A connection error occured. Please check if "
                   "kelvaned is running \n")
NO_SERVER = ("OWM server is not configured. Please configure OWM server using kelvane config set "
             "-owm user_name appliance_name [appliance_name ...]\n")

# Exit statuses: the command's status s gives s & 127.
DATASET_FAILED = 903 & 127
CLONE_SPLIT_FAILED = 920 & 127


def scenario_dataset():
    """Dataset commands reach the dataset service: its command's answer on standard error, the
    dataset failure status; with the daemon stopped, the transport-error line and a failure."""
    with Host() as h:
        h.start()
        for words in (["dataset", "info", "-dn", "ds1"],
                      ["dataset", "get_available_policies"]):
            r = h.enter(KELVANE, *words)
            check(r.returncode == DATASET_FAILED, "exit status of kelvane %s" % " ".join(words), r)
            check(r.stderr == NO_SERVER, "the command's answer", r)
        # A restore is a job of its own: answered at once with its tag, its outcome collected
        # with job_status.
        r = h.enter(KELVANE, "dataset", "restore", "-dn", "ds1", "-bv", "3", "-s", "snap1", "-sap",
                    "-mp", "/mnt/a")
        check(r.returncode == 0, "a restore is started", r)
        check(r.stdout.startswith("The operation started successfully with job id "),
              "the restore's job tag", r)
        tag = r.stdout.split()[-1]
        for _ in range(300):
            r = h.enter(KELVANE, "dataset", "job_status", "-job", tag)
            if "running" not in r.stdout:
                break
            time.sleep(0.2)
        check(r.returncode == 0 and r.stdout.startswith("Job status : "), "the job's status", r)
        # Without a management server the restore fails: its result is the failure's text.
        r = h.enter(KELVANE, "dataset", "job_status", "-job", tag, "-result")
        check(r.returncode == DATASET_FAILED and r.stdout == "" and r.stderr.strip(),
              "the failed job's result collected", r)
        # refused by the client before any call
        r = h.enter(KELVANE, "dataset", "transfer_now", "-dn", "ds1", "-rt", "Hourly")
        check(r.returncode == DATASET_FAILED, "unknown retention type", r)
        check(r.stderr == "Unable to recognize the retention type Hourly.\n", "its message", r)
        h.kvd("stop")
        h.wait_gone()
        r = h.enter(KELVANE, "dataset", "delete", "-dn", "ds1")
        check(r.stdout == CONNECTION_LINE, "transport-error line", r)
        check(r.returncode == 28, "a failed exchange is not a success", r)


def scenario_clonesplit():
    """Clone-split commands reach the clone-split service: a start of a LUN no storage system
    has stops at its estimate; the result and status of a job nobody has are refused."""
    with Host() as h:
        h.start()
        r = h.enter(KELVANE, "clone", "split", "start", "-lun", "sys1:/vol/vol1/lun1")
        check(r.returncode == CLONE_SPLIT_FAILED, "start refused", r)
        check(r.stdout.endswith("Clone split start failed\n"), "the start's failure", r)
        check("not available" not in r.stdout + r.stderr, "the service is served", r)
        r = h.enter(KELVANE, "clone", "split", "result", "-job", "J1")
        check(r.returncode == CLONE_SPLIT_FAILED, "result refused", r)
        check(r.stdout == "Job Id is not valid\n", "the service's answer", r)
        r = h.enter(KELVANE, "clone", "split", "status", "-job", "J1")
        check(r.returncode == CLONE_SPLIT_FAILED, "status refused", r)
        check(r.stdout == "\nJob Id is not valid\n", "the service's answer", r)


SCENARIOS = {
    "dataset": scenario_dataset,
    "clonesplit": scenario_clonesplit,
}


def can_run():
    return lifecycle.can_run() and os.path.exists(os.path.join(BUILD, "cli", "kelvane", "kelvane"))


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces, kelvaned and kelvane built")


if __name__ == "__main__":
    sys.exit(main())
