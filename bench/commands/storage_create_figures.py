#!/usr/bin/python3
"""Figures of storage create through the running daemon in a simulated host (run by hand, not
a test): the storage calls (storage-sim's call counts) and host commands (the host's cmdlog) of
one command, by name, and its wall time.

- one `storage create -fs /mnt/b0 -filervol sys1:/vol/vol1 -dgsize 100m`;
- the first and the tenth of ten such creates on one host, each kept connected: what grows
  with what the host already has connected shows in the difference;
- `storage create -lun` of 1 and of 10 named LUNs, and `storage delete -lun` of them.

Each command's identical read-only queries (host commands and storage calls) asked again with
nothing changed between are listed (repeated_queries.py). Everything made is deleted again
(storage delete -full) at the end.

    python3 bench/commands/storage_create_figures.py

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


def main():
    if not sct.kvhost.usable():
        print("needs root and namespaces")
        return 77
    case = Figures()
    Figures.setUpClass()
    made = []
    try:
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
        for count in (1, 10):
            luns = ["sys1:/vol/vol1/bl%d_%d" % (count, i) for i in range(count)]
            show("storage create -lun with %d LUN(s)" % count,
                 measure(case, "storage", "create", "-lun", *luns, "-lunsize", "10m"))
            made.append(["-lun"] + luns)
        for spec in [spec for spec in made if spec[0] == "-lun"]:
            show("storage delete -lun with %d LUN(s)" % (len(spec) - 1),
                 measure(case, "storage", "delete", *spec))
            made.remove(spec)
    finally:
        for spec in made:
            full = ["-full"] if spec[0] == "-fs" else []
            case.enter(sct.KELVANE, "storage", "delete", *spec, *full, timeout=900)
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
