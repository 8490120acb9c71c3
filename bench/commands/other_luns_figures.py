#!/usr/bin/python3
"""Figures of what grows with the host (run by hand, not a test): the storage calls
(storage-sim's call counts) and host commands (the host's cmdlog) of one `storage create -fs`
(a disk set), one `snap restore` of one file system and one `snap connect`, on each dialect,
first on the snapshot commands' host as it is and then with 16 other LUNs connected that none
of the commands names (tests/e2e/snap_restore_test.py OtherLuns: per system 8, half in the
volume the commands work on). Each figure stands beside its goal: the storage calls with the
other LUNs ÷ without at most 1.2. Each command's identical read-only queries asked again with
nothing changed between are listed (repeated_queries.py), and the host questions (fstyp,
prtvtoc, luxadm) asked more than once of one device.

    python3 bench/commands/other_luns_figures.py

Environment as for tests/e2e/snap_restore_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import repeated_queries  # noqa: E402
import snap_connect_restore_figures as scrf  # noqa: E402
import snap_restore_test as srt  # noqa: E402

GOAL = 1.2
# Host questions that should be asked once per device per command.
HOST_QUESTIONS = ("fstyp", "prtvtoc", "luxadm")


class Figures(srt.OtherLuns):
    PREFIX = "bench-other-luns-"

    def runTest(self):
        pass


def asked_twice(case, start):
    """{argv: times} of the host questions asked more than once since the cmdlog entry."""
    asked = collections.Counter(" ".join([os.path.basename(e["argv"][0])] + e["argv"][1:])
                                for e in case.cmdlog()[start:]
                                if e.get("argv") and
                                os.path.basename(e["argv"][0]) in HOST_QUESTIONS)
    return {argv: n for argv, n in asked.items() if n > 1}


def measure(case, words):
    """(status, storage calls, by name, host commands by name, repeats, questions twice)."""
    marks = repeated_queries.Marks(case)
    start = len(case.cmdlog())
    status, _, calls, commands, out = scrf.run(case, words)
    if status != 0:
        print("  %s ended with %d:\n%s" % (" ".join(words), status, out))
    product = collections.Counter({n: c for n, c in calls.items() if not n.startswith("(host)")})
    return (status, product, commands, repeated_queries.repeats(marks.since()),
            asked_twice(case, start))


def commands_of(dialect):
    """The measured commands of a dialect, each with what puts the host back after it."""
    system, volume, restored, connected = srt.ROUNDS[dialect]
    snapshot = "fig_" + dialect
    return [
        ("storage create -fs", ("storage", "create", "-fs", "/mnt/fig_new", "-filervol",
                                "%s:/vol/%s" % (system, volume), "-dgsize", "40m"),
         None, ("storage", "delete", "-fs", "/mnt/fig_new", "-full")),
        ("snap restore", ("snap", "restore", "-fs", restored, "-snapname", snapshot),
         ("snap", "create", "-fs", restored, connected, "-snapname", snapshot), None),
        ("snap connect", ("snap", "connect", "-fs", connected, connected + "_fig", "-snapname",
                          "%s:/vol/%s:%s" % (system, volume, snapshot)),
         None, ("snap", "disconnect", "-fs", connected + "_fig")),
    ], (system, volume, snapshot)


def round_of(case):
    figures = {}
    for dialect in srt.ROUNDS:
        commands, (system, volume, snapshot) = commands_of(dialect)
        try:
            for title, words, before, after in commands:
                if before:
                    case.kv(*before)
                figures[(dialect, title)] = measure(case, words)
                if after:
                    case.kv(*after)
        finally:
            case.drop_all(system, volume, snapshot)
    return figures


def show(alone, others):
    print("\n%-34s %8s %8s %7s %6s" % ("storage calls", "0 other", "16 other", "ratio", "goal"))
    for key in alone:
        a, b = sum(alone[key][1].values()), sum(others[key][1].values())
        ratio = b / a if a else float("inf")
        print("%-34s %8d %8d %7.2f %6s %s" % ("%s (%s)" % (key[1], key[0]), a, b, ratio,
                                            "<= %.1f" % GOAL, "ok" if ratio <= GOAL else "MISSED"))
    for label, figures in (("0 other LUNs", alone), ("16 other LUNs", others)):
        for key, (status, calls, commands, repeats, twice) in figures.items():
            print("\n%s (%s), %s: status %d, %d storage calls, %d host commands"
                  % (key[1], key[0], label, status, sum(calls.values()),
                     sum(commands.values())))
            print("  storage calls: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
            grown = {n: c - alone[key][1].get(n, 0) for n, c in calls.items()
                     if c != alone[key][1].get(n, 0)}
            if figures is others:
                print("  grown with the other LUNs: %s" % (grown or "none"))
            print("  identical read-only queries repeated, nothing changed between: %d (goal 0)"
                  % sum(repeats.values()))
            for text, count in sorted(repeats.items(), key=lambda kv: (-kv[1], kv[0])):
                print("    %d x %s" % (count, text if len(text) <= 150 else text[:147] + "..."))
            print("  host questions asked again of one device: %d (goal 0)"
                  % sum(n - 1 for n in twice.values()))
            for argv, count in sorted(twice.items()):
                print("    %d x %s" % (count, argv))


def main():
    if not srt.kvhost.usable():
        print("needs root and namespaces")
        return 77
    case = Figures()
    Figures.setUpClass()
    try:
        alone = round_of(case)
        case.connect_others()
        others = round_of(case)
        show(alone, others)
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
