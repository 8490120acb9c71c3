#!/usr/bin/python3
"""Where the test command and the demo make simulated hosts, and whether a directory's mount
can carry one.

A host's tree holds device nodes that must open, or fail as a device without a driver does
(ENXIO), and set-uid programs that must run with their owner's rights. A mount with the
options nodev or nosuid (a tmpfs /tmp as systemd mounts it) breaks both without a word: every
node fails with EACCES and a set-uid program runs as its caller. So hosts and stand-in trees
go to a directory of their own, the build tree's hosts/ unless KV_HOST_DIR names another, and
that directory's mount is checked before anything is made there; `simhost create` warns of
such a mount wherever it is asked to make a host.

    hostdir.py [DIR]    makes DIR (default: the directory above) and prints it; when its mount
                        cannot carry hosts, prints what it lacks on standard error, exit 1
"""

import os
import sys
import tempfile

# The setting that moves the hosts' directory.
SETTING = "KV_HOST_DIR"

# Mount options a host cannot live with, by the statvfs flag that shows them, each with what
# the mount does not allow and what a host there loses.
_NEEDS = ((os.ST_NODEV, "nodev", "device nodes", "their disk nodes would not open"),
          (os.ST_NOSUID, "nosuid", "set-uid programs",
           "their set-uid programs would run as their caller"))


def default_dir():
    """KV_HOST_DIR; else hosts/ in the build tree (KV_BUILD_DIR, which every test entry gets);
    else the temporary directory, whose mount check() then judges."""
    named = os.environ.get(SETTING, "")
    if named:
        return os.path.abspath(named)
    build = os.environ.get("KV_BUILD_DIR", "")
    if build:
        return os.path.join(os.path.abspath(build), "hosts")
    return tempfile.gettempdir()


def mount_of(path):
    """The mount point of the file system path lies on (path's nearest existing ancestor)."""
    path = os.path.realpath(path)
    while not os.path.exists(path):
        path = os.path.dirname(path)
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return path


def lacks(path):
    """What path's mount does not allow a host: [(option, what, loss)], empty when it can
    carry one."""
    where = path
    while not os.path.exists(where):
        where = os.path.dirname(where)
    flags = os.statvfs(where).f_flag
    return [need[1:] for need in _NEEDS if flags & need[0]]


def problem(path):
    """One sentence naming path's mount and what it lacks, or None when it can carry hosts."""
    missing = lacks(path)
    if not missing:
        return None
    return ("%s lies on the mount %s, mounted %s: it does not allow %s, which simulated hosts "
            "need (%s)" % (path, mount_of(path), ",".join(n[0] for n in missing),
                           " or ".join(n[1] for n in missing), ", ".join(n[2] for n in missing)))


class Unusable(Exception):
    """The hosts' directory lies on a mount that cannot carry hosts."""


_CHECKED = set()


def checked_dir():
    """The hosts' directory, made when missing and checked once per process; Unusable names
    the mount, what it lacks and the setting that moves the directory."""
    top = default_dir()
    if top not in _CHECKED:
        os.makedirs(top, exist_ok=True)
        text = problem(top)
        if text:
            raise Unusable("%s; set %s to a directory on another mount" % (text, SETTING))
        _CHECKED.add(top)
    return top


def make(prefix):
    """A new directory for hosts or a stand-in tree, in the hosts' directory; the caller
    removes it."""
    return tempfile.mkdtemp(prefix=prefix, dir=checked_dir())


def main(argv):
    if len(argv) > 1:
        os.environ[SETTING] = argv[1]
    try:
        print(checked_dir())
    except Unusable as e:
        print("hosts' directory: %s" % e, file=sys.stderr)
        return 1
    except OSError as e:
        print("hosts' directory %s: %s" % (default_dir(), e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
