#!/usr/bin/python3
"""Figures of what a VMware guest adds to storage create and delete (run by hand, not a test):
storage create -lun and storage delete -lun of 1 and 4 LUNs through kelvane, in the guest of
guest_virtualization_test.py (FCP, the plug-in service via1) and in a physical FC host with
the same ports and sys1. Printed per run: seconds of the command, the service's requests by
name (none on the physical host) and the time the guest added (guest minus physical).

    python3 tests/e2e/guest_virtualization_figures.py [--runs N]

Environment as for guest_virtualization_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER). Needs root and namespaces.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_virtualization_test as gvt  # noqa: E402
import kvhost  # noqa: E402

CALLS = ("AttributeList", "VIzizPassThruCreateAndAttach", "OperationQuery",
         "VIzizPassThruDetachAndDelete", "VIzizDiscover")


def physical_profile():
    p = gvt.profile()
    p["virtual_guest"] = False
    p.pop("uuid", None)
    return p


class Guest(gvt.GuestHost):
    def runTest(self):
        pass


class Physical(gvt.GuestHost):
    PROFILE = physical_profile()

    def runTest(self):
        pass


def requests(case, guest):
    return case.via_state()[1] if guest else {}


def timed(case, guest, *words):
    before = requests(case, guest)
    start = time.monotonic()
    res = case.kv(*words)
    seconds = time.monotonic() - start
    if res.returncode != 0:
        raise RuntimeError("%s: %s%s" % (" ".join(words), res.stdout, res.stderr))
    after = requests(case, guest)
    return seconds, {c: after.get(c, 0) - before.get(c, 0) for c in CALLS
                     if after.get(c, 0) != before.get(c, 0)}


def measure(cls, guest, runs, serial):
    """{(count, step): (mean seconds, requests of the last run)} for one host."""
    cls.setUpClass()
    out = {}
    try:
        case = cls()
        if guest:
            status, text = case.config_set_viadmin(gvt.VIA[2])
            if status != 0:
                raise RuntimeError("config set -viadmin: " + text)
        for count in (1, 4):
            totals = {"create": 0.0, "delete": 0.0}
            calls = {}
            for _ in range(runs):
                luns = ["sys1:/vol/vol1/fig%d" % next(serial) for _ in range(count)]
                for step, words in (("create", ("storage", "create", "-lun", *luns,
                                                "-lunsize", "20m")),
                                    ("delete", ("storage", "delete", "-lun", *luns))):
                    seconds, calls[step] = timed(case, guest, *words)
                    totals[step] += seconds
            for step in totals:
                out[(count, step)] = (totals[step] / runs, calls[step])
    finally:
        cls.tearDownClass()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=2)
    opts = parser.parse_args()
    if not kvhost.usable() or not all((gvt.STORAGE_SIM, gvt.PWSET_HELPER)):
        sys.exit("needs root, namespaces and the environment of guest_virtualization_test.py")
    serial = iter(range(1 << 30))
    guest = measure(Guest, True, opts.runs, serial)
    physical = measure(Physical, False, opts.runs, serial)
    print("storage create and delete -lun, mean of %d run(s):" % opts.runs)
    for key in sorted(guest):
        g, p = guest[key][0], physical[key][0]
        listed = ", ".join("%s %d" % kv for kv in sorted(guest[key][1].items()))
        print("  %d LUN(s) %-6s guest %6.2f s  physical FC %6.2f s  added %6.2f s   "
              "service requests: %s" % (key[0], key[1], g, p, g - p, listed or "none"))


if __name__ == "__main__":
    main()
