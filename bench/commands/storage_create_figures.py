#!/usr/bin/python3
"""Figures of storage create through the running daemon in a simulated host (run by hand, not
a test): the storage calls (storage-sim's call counts) and host commands (the host's cmdlog) of
one command, by name, and its wall time.

- one `storage create -fs /mnt/b0 -filervol sys1:/vol/vol1 -dgsize 100m`;
- the first and the tenth of ten such creates on one host, each kept connected: what grows
  with what the host already has connected shows in the difference;
- `storage create -lun` of 1 and of 10 named LUNs, and `storage delete -lun` of them, on the
  classic system and on the holmrack, with the LUN listings each asked for (classic
  "lun-list-info", cluster mode "lun-get-iter") beside the goal: one before and one after the
  batch, 2 at most;
- one provisioning round (storage create -fs, snap create, snap connect, snap disconnect,
  storage delete -full): the host commands of each command and each host question (fstyp,
  prtvtoc, luxadm) asked again of one device, apart those the command changed the device
  between (goal: none without).

Each command's identical read-only queries (host commands and storage calls) asked again with
nothing changed between are listed (repeated_queries.py). Everything made is deleted again
(storage delete -full) at the end.

    python3 bench/commands/storage_create_figures.py [--only fs|luns|round]

Environment as for tests/e2e/storage_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE). Needs root and namespaces.
"""

import collections
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import storage_commands_test as sct  # noqa: E402

sys.path.insert(0, HERE)
import repeated_queries  # noqa: E402


class Figures(sct.StorageHost):
    PREFIX = "bench-storage-create-"

    def runTest(self):
        pass


def cmdlog(case):
    path = os.path.join(case.sim, "state", "cmdlog")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def measure(case, *words):
    """Runs kelvane WORDS; (status, seconds, storage calls by name, host commands by name,
    the queries and changes in order)."""
    marks = repeated_queries.Marks(case)
    before_calls = {s: case.storage_state(s)["counts"] for s in ("sys1", "hr1")}
    before_log = len(cmdlog(case))
    start = time.monotonic()
    res = case.enter(sct.KELVANE, *words, timeout=900)
    seconds = time.monotonic() - start
    calls = collections.Counter()
    for system in ("sys1", "hr1"):
        after = case.storage_state(system)["counts"]
        for name, count in after.items():
            delta = count - before_calls[system].get(name, 0)
            # The state dumps taken around the command are not the command's; the other
            # simulator-only calls are the host's disk stand-ins asking what their initiators
            # see, shown apart.
            if delta and name != "sim-state-dump":
                calls[name if not name.startswith("sim-") else "(host) " + name] += delta
    commands = collections.Counter(entry.get("command", "?")
                                   for entry in cmdlog(case)[before_log:])
    if res.returncode != 0:
        print("  %s ended with %d:\n%s%s" % (" ".join(words), res.returncode, res.stdout,
                                             res.stderr))
    return res.returncode, seconds, calls, commands, marks.since()


def show(title, figures):
    status, seconds, calls, commands, entries = figures
    product = sum(n for name, n in calls.items() if not name.startswith("(host)"))
    print("\n%s: status %d, %.2f s, %d storage calls, %d host commands"
          % (title, status, seconds, product, sum(commands.values())))
    print("  storage calls: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
    print("  host commands: " + ", ".join("%s %d" % kv for kv in sorted(commands.items())))
    repeated_queries.print_repeats(entries)


# The LUN listing of each dialect, and at most how many one create or delete of several LUNs on
# one volume asks: one before the batch and one after it.
LUN_LISTINGS = ("lun-list-info", "lun-get-iter")
LISTING_GOAL = 2


def show_luns(title, figures):
    show(title, figures)
    listings = sum(figures[2].get(name, 0) for name in LUN_LISTINGS)
    print("  LUN listings (%s): %d (goal <= %d) %s"
          % (" / ".join(LUN_LISTINGS), listings, LISTING_GOAL,
             "ok" if listings <= LISTING_GOAL else "MISSED"))


ROUND = [
    ("storage create", ["storage", "create", "-fs", "/mnt/round", "-filervol", "sys1:/vol/vol1",
                        "-dgsize", "40m"]),
    ("snap create", ["snap", "create", "-fs", "/mnt/round", "-snapname", "round1"]),
    ("snap connect", ["snap", "connect", "-fs", "/mnt/round", "/mnt/round_copy", "-snapname",
                      "sys1:/vol/vol1:round1", "-autorename"]),
    ("snap disconnect", ["snap", "disconnect", "-fs", "/mnt/round_copy"]),
    ("storage delete", ["storage", "delete", "-fs", "/mnt/round", "-full"]),
]


def provisioning_round(case):
    total = again_total = 0
    print("\nprovisioning round: host commands per command, and the host questions asked again "
          "of one device (goal: none unless the command changed the device between)")
    try:
        for title, words in ROUND:
            figures = measure(case, *words)
            commands = sum(figures[3].values())
            again = repeated_queries.host_questions_again(figures[4])
            unchanged = sum(n for (_, changed), n in again.items() if not changed)
            total += commands
            again_total += unchanged
            print("\n%s: status %d, %d host commands, %d host questions asked again with the "
                  "device unchanged (goal 0) %s"
                  % (title, figures[0], commands, unchanged, "ok" if not unchanged else "MISSED"))
            print("  host commands: " + ", ".join("%s %d" % kv
                                                  for kv in sorted(figures[3].items())))
            for (text, changed), count in sorted(again.items()):
                print("    %d x %s%s" % (count, text, " (the device changed between)"
                                         if changed else ""))
    finally:
        case.enter(sct.KELVANE, "snap", "disconnect", "-fs", "/mnt/round_copy", timeout=900)
        case.enter(sct.KELVANE, "storage", "delete", "-fs", "/mnt/round", "-full", timeout=900)
        case.enter(sct.KELVANE, "snap", "delete", "sys1:/vol/vol1:round1", timeout=900)
    print("\nprovisioning round: %d host commands, %d host questions asked again with the "
          "device unchanged" % (total, again_total))


def main():
    if not sct.kvhost.usable():
        print("needs root and namespaces")
        return 77
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    case = Figures()
    Figures.setUpClass()
    made = []
    try:
        if only in (None, "fs"):
            creates(case, made)
        if only in (None, "luns"):
            lun_batches(case, made)
        if only in (None, "round"):
            provisioning_round(case)
    finally:
        for spec in made:
            full = ["-full"] if spec[0] == "-fs" else []
            case.enter(sct.KELVANE, "storage", "delete", *spec, *full, timeout=900)
        Figures.tearDownClass()
    return 0


def creates(case, made):
    show("storage create -fs (one)",
         measure(case, "storage", "create", "-fs", "/mnt/b0", "-filervol", "sys1:/vol/vol1",
                 "-dgsize", "100m"))
    made.append(["-fs", "/mnt/b0"])
    ten = []
    for i in range(1, 11):
        ten.append(measure(case, "storage", "create", "-fs", "/mnt/c%d" % i, "-filervol",
                           "sys1:/vol/vol1", "-dgsize", "40m"))
        made.append(["-fs", "/mnt/c%d" % i])
    show("first of ten creates", ten[0])
    show("tenth of ten creates", ten[-1])
    grown = {name: ten[-1][2][name] - ten[0][2].get(name, 0) for name in ten[-1][2]
             if ten[-1][2][name] != ten[0][2].get(name, 0)}
    grown_cmds = {name: ten[-1][3][name] - ten[0][3].get(name, 0) for name in ten[-1][3]
                  if ten[-1][3][name] != ten[0][3].get(name, 0)}
    print("  tenth minus first: storage calls %s; host commands %s"
          % (grown or "none", grown_cmds or "none"))


def lun_batches(case, made):
    for system in ("sys1", "hr1"):
        for count in (1, 10):
            luns = ["%s:/vol/vol1/bl%d_%d" % (system, count, i) for i in range(count)]
            show_luns("storage create -lun with %d LUN(s) on %s" % (count, system),
                      measure(case, "storage", "create", "-lun", *luns, "-lunsize", "10m"))
            made.append(["-lun"] + luns)
        for spec in [spec for spec in made if spec[0] == "-lun"]:
            show_luns("storage delete -lun with %d LUN(s) on %s" % (len(spec) - 1, system),
                      measure(case, "storage", "delete", *spec))
            made.remove(spec)


if __name__ == "__main__":
    sys.exit(main())
