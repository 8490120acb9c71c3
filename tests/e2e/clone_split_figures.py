#!/usr/bin/env python3
"""Figures of the clone split commands (not a test: it prints). In the clone split scenario's
host, the storage calls by name that an estimate, a start and a status make over 1 and 20 LUN
clones of snap1 (named as LUNs; each reads its backing snapshot's table of contents) and over
1 and 5 volume clones (made by snap connect), with the ratio per call.

    SIMHOST=... KV_BUILD_DIR=... STORAGE_SIM=... PWSET_HELPER=... FILE_SYSTEMS_HELPER=...
    CLONE_SPLIT_HELPER=... clone_split_figures.py
"""
import kvhost
import snap_commands_test as base
import clone_split_test as cs

# A status finds a split only through the job of its start, so the two run in one helper.
PHASES = (([102], "estimate"), ([100, 103], "start+status"))


class Figures(cs.SplitHost):
    PREFIX = "e2e-clone-split-figures-"

    def counted(self, words):
        """Storage calls by name of each phase over the resources named by words."""
        out = {}
        for types, phase in PHASES:
            before = self.calls()["sys1"]
            self.run_steps(*[[t] + words for t in types])
            after = self.calls()["sys1"]
            out[phase] = {c: n - before.get(c, 0) for c, n in after.items()
                          if n > before.get(c, 0) and not c.startswith("sim-")}
        return out

    def lun_clones(self, n):
        names = []
        for i in range(n):
            path = "/vol/vol1/fig_c%d" % i
            self.api("sys1", "lun-create-from-snapshot", path=path,
                     snapshot_lun_path="/vol/vol1/.snapshot/snap1/acct_lun")
            names.append("lun=sys1:" + path)
        return names

    def volume_clones(self, n):
        self.configure('san-clone-method="optimal"', *cs.SPLIT_OFF)
        words = []
        for i in range(n):
            # A snapshot each: clones of one snapshot would get one generated name.
            snap = self.snapshot_of(["-fs", "/mnt/acct"], "fig%d" % i)
            res = self.connect("-fs", "/mnt/acct", "/mnt/fvc%d" % i, "-snapname",
                               "sys1:/vol/vol1:" + snap)
            self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
            words.append("fs=/mnt/fvc%d" % i)
        return words

    def show(self, what, small, large, n_small, n_large):
        print("\n%s: storage calls by name, %d and %d clones, ratio" % (what, n_small, n_large))
        for _, phase in PHASES:
            calls = sorted(set(small[phase]) | set(large[phase]))
            for call in calls:
                a, b = small[phase].get(call, 0), large[phase].get(call, 0)
                ratio = ("%.1f" % (b / a)) if a else "-"
                print("  %-12s %-40s %5d %5d %6s" % (phase, call, a, b, ratio))

    def test_figures(self):
        one = self.counted(self.lun_clones(1))
        self.put_back()
        twenty = self.counted(self.lun_clones(20))
        self.put_back()
        self.show("LUN clones of a snapshot", one, twenty, 1, 20)
        one = self.counted(self.volume_clones(1))
        self.put_back()
        self.drop_snapshots()
        self.drops = []
        five = self.counted(self.volume_clones(5))
        self.put_back()
        self.show("volume clones", one, five, 1, 5)


if __name__ == "__main__":
    kvhost.main(ready=all((base.STORAGE_SIM, base.PWSET_HELPER, base.FS_HELPER, cs.HELPER)),
                why="clone split figures need root, namespaces and the test programs")
