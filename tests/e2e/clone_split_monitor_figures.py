#!/usr/bin/env python3
"""Figures of the clone-split service's split monitor (not a test: it prints). In the clone
split scenario's host, with LUN clones of snap1 split through kelvane clone split start:

- the child daemons the daemon forks per minute while 1 and while 10 split jobs are followed
  (each monitor runs a status job once a second), from the daemon's count of commands run
  (kelvaned status) over a window;
- the delay from a split's end on storage-sim to KVCloneSplitStatus by job id showing it at
  100% (a split that ends at its start, timed from the start's answer), over a few splits.

    SIMHOST=... KV_BUILD_DIR=... STORAGE_SIM=... PWSET_HELPER=... FILE_SYSTEMS_HELPER=...
    CLONE_SPLIT_HELPER=... clone_split_monitor_figures.py
"""
import re
import time

import kvhost
import snap_commands_test as base
import clone_split_test as cs
import clone_split_figures as figures

WINDOW = 30  # seconds each fork count is taken over
DELAYS = 5  # splits timed for the delay


class MonitorFigures(cs.ServiceHost):
    PREFIX = "e2e-clone-split-monitor-figures-"
    lun_clones = figures.Figures.lun_clones

    def commands(self):
        res = self.enter(base.KVD, "status")
        m = re.search(r"Total Commands Executed\s*:\s*(\d+)", res.stdout)
        self.assertTrue(m, res.stdout)
        return int(m.group(1))

    def start(self, word):
        """The job id of a split start, or None (its output printed) when none was made."""
        r = self.kelvane("start", "-lun", word.split("=", 1)[1], "-f")
        m = re.search(r"^Job ID: (\S+)$", r.stdout, re.M)
        if r.returncode != 0 or not m:
            print("\n  a start made no job (%d): %s%s" % (r.returncode, r.stdout, r.stderr))
            return None
        return m.group(1)

    def forks_per_minute(self, n):
        self.split_steps(100000)  # longer than the window
        jobs = [j for j in (self.start(w) for w in self.lun_clones(n)) if j]
        time.sleep(3)  # every monitor polling
        before, t0 = self.commands(), time.time()
        time.sleep(WINDOW)
        after, t1 = self.commands(), time.time()
        for job in jobs:
            self.kelvane("stop", "-job", job)
        self.put_back()
        # kelvaned status itself is one command of the count
        rate = (after - before - 1) * 60.0 / (t1 - t0)
        print("\n  %d split jobs started of %d: %.1f child daemons per minute" % (len(jobs), n, rate))
        return rate

    def delay(self):
        """Seconds from the start's answer (with steps 0 the split has ended on storage-sim by
        then) to the first status by job id that shows it at 100%."""
        self.split_steps(0)
        word = self.lun_clones(1)[0]
        job = self.start(word)
        t0 = time.time()
        seen = None
        for _ in range(600):
            if "100% Complete" in self.kelvane("status", "-job", job).stdout:
                seen = time.time()
                break
            time.sleep(0.1)
        self.assertIsNotNone(seen)
        self.kelvane("result", "-job", job)
        self.put_back()
        return seen - t0

    def test_figures(self):
        one = self.forks_per_minute(1)
        ten = self.forks_per_minute(10)
        print("\nchild daemons forked per minute by the split monitors")
        print("  1 split job   %6.1f" % one)
        print("  10 split jobs %6.1f (the jobs that started, above)" % ten)
        print("\ndelay from a split's end on storage-sim to KVCloneSplitStatus showing it (s)")
        for _ in range(DELAYS):
            print("  %.2f" % self.delay())


if __name__ == "__main__":
    kvhost.main(ready=all((base.STORAGE_SIM, base.PWSET_HELPER, base.FS_HELPER, cs.HELPER)),
                why="clone split figures need root, namespaces and the test programs")
