"""What the end-to-end scenarios share: running a program with its output collected, and
whether this machine can make simulated hosts at all (root and namespaces)."""

import io
import os
import select
import shutil
import subprocess
import sys
import time
import unittest


def run(*args, **kw):
    """Runs args to its end; texts of standard output and error collected."""
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 180)
    return subprocess.run(list(args), **kw)


def readline_within(stream, what, seconds=120):
    """One line from a child's output pipe, waiting at most `seconds`: a child that stays
    silent (or a process inside the host that holds the pipe open) fails the test naming what
    was awaited instead of hanging it. Reads the pipe directly, a byte at a time, so nothing
    is left in the stream's own buffer for a later select to miss."""
    fd = stream.fileno()
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready = select.select([fd], [], [], max(0, left))[0] if left > 0 else []
        if not ready:
            raise Failure("%s: no line within %d s (so far %r)" % (what, seconds, line))
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace") if isinstance(stream, io.TextIOBase) else line


def share_of(rows, part):
    """The `i`-th of `n` equal runs of `rows`, in their order, for part (i, n); all rows for
    None. The runs of 1..n together are the rows, each once."""
    if not part:
        return list(rows)
    i, n = part
    rows = list(rows)
    return rows[(i - 1) * len(rows) // n:i * len(rows) // n]


def rows_part():
    """The part of a table's rows a test entry runs, from KV_ROWS_PART ("2/3": the second
    third), so that one long table can run as several entries side by side; None (every
    row) without it."""
    text = os.environ.get("KV_ROWS_PART", "")
    if not text:
        return None
    i, _, n = text.partition("/")
    if not (i.isdigit() and n.isdigit() and 1 <= int(i) <= int(n)):
        raise ValueError("KV_ROWS_PART %r: not I/N with 1 <= I <= N" % text)
    return int(i), int(n)


def copy_program(path, directory):
    """Copies a built program into a host's directory without its debugging sections (an
    ELF file is stripped of them; a script is copied as it is): every host of a sweep carries
    its own copies, and the debugging sections are most of their size."""
    target = os.path.join(directory, os.path.basename(path))
    shutil.copy(path, target)
    with open(target, "rb") as f:
        elf = f.read(4) == b"\x7fELF"
    if elf:
        subprocess.run(["strip", "--strip-debug", target], check=True, timeout=120)
    return target


def usable():
    """Root, and the namespaces a simulated host is made of."""
    if os.geteuid() != 0:
        return False
    return run("unshare", "--pid", "--fork", "--mount", "--uts", "--net", "--ipc",
               "true").returncode == 0


def main(ready=True, why="end-to-end tests need root and namespaces; skipped"):
    """Runs the calling script's test cases, or skips (77) where a host cannot be made."""
    if not usable() or not ready:
        print(why)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])


# Scenario scripts (one scenario per CTest entry, named on the command line).
SKIP = 77


class Failure(Exception):
    pass


def check(cond, what, *details):
    if not cond:
        raise Failure(what + "".join("\n  " + str(d) for d in details))


def say(text):
    print(text, flush=True)


def run_scenarios(scenarios, ready, why):
    """Runs the scenarios named on the command line (all without names): 0, 1 when one
    failed, SKIP when ready is false."""
    names = sys.argv[1:] or list(scenarios)
    if not ready:
        print(why)
        return SKIP
    failed = 0
    for name in names:
        try:
            scenarios[name]()
            say("PASS %s" % name)
        except (Failure, subprocess.TimeoutExpired, OSError, ValueError, KeyError) as e:
            failed += 1
            say("FAIL %s: %s" % (name, e))
    return 1 if failed else 0
