#!/usr/bin/python3
"""Figures of storage show through the running daemon in a simulated host (run by hand, not a
test): the storage calls (storage-sim's call counts) and host commands (the host's cmdlog) of
one command, by name, and its wall time.

- `storage show -all` and `storage show -fs` of one file system, with one file system on the
  host (a UFS on its own disk group, made by storage create);
- the same two with ten such file systems: what grows with the host's file systems shows in
  the difference ("ten minus one").

Everything made is deleted again (storage delete -full) at the end.

    python3 bench/commands/storage_show_figures.py

Environment as for tests/e2e/storage_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, KVXCLI_CLIENT, STORAGE_PROFILE). Needs root and namespaces.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))
import storage_commands_test as sct  # noqa: E402
import storage_create_figures as scf  # noqa: E402


class Figures(sct.StorageHost):
    PREFIX = "bench-storage-show-"

    def runTest(self):
        pass


def difference(many, one):
    """What the figures of `many` have more than those of `one`, by name."""
    return {name: many[name] - one.get(name, 0) for name in many
            if many[name] != one.get(name, 0)} or "none"


def main():
    if not sct.kvhost.usable():
        print("needs root and namespaces")
        return 77
    case = Figures()
    Figures.setUpClass()
    made = []
    try:
        figures = {}
        for count in (1, 10):
            while len(made) < count:
                mount = "/mnt/s%d" % len(made)
                res = case.enter(sct.KELVANE, "storage", "create", "-fs", mount, "-filervol",
                                 "sys1:/vol/vol1", "-dgsize", "40m", timeout=900)
                if res.returncode != 0:
                    print("storage create -fs %s ended with %d:\n%s%s"
                          % (mount, res.returncode, res.stdout, res.stderr))
                    return 1
                made.append(mount)
            for words in (["-all"], ["-fs", "/mnt/s0"]):
                title = "storage show %s with %d file system(s)" % (" ".join(words), count)
                figures[(words[0], count)] = scf.measure(case, "storage", "show", *words)
                scf.show(title, figures[(words[0], count)])
        for what in ("-all", "-fs"):
            ten, one = figures[(what, 10)], figures[(what, 1)]
            print("\nstorage show %s, ten minus one: storage calls %s; host commands %s"
                  % (what, difference(ten[2], one[2]), difference(ten[3], one[3])))
    finally:
        for mount in made:
            case.enter(sct.KELVANE, "storage", "delete", "-fs", mount, "-full", timeout=900)
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
