"""What the end-to-end scenarios share: running a program with its output collected, and
whether this machine can make simulated hosts at all (root and namespaces)."""

import atexit
import io
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "host"))
import hostdir  # noqa: E402


def host_dir(prefix):
    """A new directory for simulated hosts, in the hosts' directory of the test command (not
    the temporary directory, whose mount may not allow device nodes or set-uid programs); the
    caller removes it."""
    return hostdir.make(prefix)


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


_STRIPPED = {}  # (path, size, mtime) -> its copy without debugging sections
_STRIPPED_LOCK = threading.Lock()


def _stripped(path):
    """A copy of the ELF file at path without its debugging sections, made once per driver
    (the hosts of a sweep all carry the same programs), removed when the driver ends."""
    st = os.stat(path)
    key = (os.path.abspath(path), st.st_size, st.st_mtime_ns)
    with _STRIPPED_LOCK:
        if key not in _STRIPPED:
            if not _STRIPPED:
                top = tempfile.mkdtemp(prefix="kv-stripped-")
                atexit.register(shutil.rmtree, top, True)
                _STRIPPED[None] = top
            where = tempfile.mkdtemp(dir=_STRIPPED[None])
            copy = os.path.join(where, os.path.basename(path))
            shutil.copy(path, copy)
            subprocess.run(["strip", "--strip-debug", copy], check=True, timeout=120)
            _STRIPPED[key] = copy
        return _STRIPPED[key]


def copy_program(path, directory):
    """Copies a built program into a host's directory without its debugging sections (an
    ELF file is stripped of them; a script is copied as it is): every host of a sweep carries
    its own copies, and the debugging sections are most of their size."""
    target = os.path.join(directory, os.path.basename(path))
    with open(path, "rb") as f:
        elf = f.read(4) == b"\x7fELF"
    shutil.copy(_stripped(path) if elf else path, target)
    return target


def usable():
    """Root, and the namespaces a simulated host is made of."""
    if os.geteuid() != 0:
        return False
    return run("unshare", "--pid", "--fork", "--mount", "--uts", "--net", "--ipc",
               "true").returncode == 0


def cases_part(names, part):
    """The test cases to run for the command line's names: with a part (i, n), each name of a
    test class stands for the i-th of n equal runs of its test cases in their order (an entry
    that runs one long class as several); other names stay as they are."""
    if not part:
        return names
    main_module = sys.modules["__main__"]
    out = []
    for name in names:
        cls = getattr(main_module, name, None)
        if isinstance(cls, type) and issubclass(cls, unittest.TestCase):
            out += ["%s.%s" % (name, case) for case in share_of(
                unittest.defaultTestLoader.getTestCaseNames(cls), part)]
        else:
            out.append(name)
    return out


def main(ready=True, why="end-to-end tests need root and namespaces; skipped"):
    """Runs the calling script's test cases, or skips (77) where a host cannot be made.
    KV_ROWS_PART with a class named on the command line runs that part of its test cases; the
    tables those cases run then run whole."""
    if not usable() or not ready:
        print(why)
        sys.exit(77)
    names = sys.argv[1:]
    part = rows_part()
    if part and names and all(n.isidentifier() for n in names):
        names = cases_part(names, part)
        os.environ.pop("KV_ROWS_PART")
    unittest.main(argv=[sys.argv[0], "-v"] + names)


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


# Run inside a host (python3 -c DAEMON_USAGE [MASTER_PID]): the daemon master's threads,
# descriptors and resident size, and its children in any state, as JSON. Without a pid the
# master is the kelvaned process whose parent is no kelvaned. A process whose leader thread
# has ended while another of its threads lives shows state Z but is alive: it counts as a
# child like any other, and so does one that has ended and is not reaped yet.
DAEMON_USAGE = r"""
import json, os, sys
def stat(pid):
    with open('/proc/%s/stat' % pid) as f:
        text = f.read()
    fields = text.rsplit(')', 1)[1].split()
    return text.split('(', 1)[1].rsplit(')', 1)[0], fields[0], int(fields[1])
table = {}
for d in os.listdir('/proc'):
    if d.isdigit():
        try:
            table[int(d)] = stat(d)
        except OSError:
            pass
master = int(sys.argv[1]) if len(sys.argv) > 1 else None
if master is None:
    for pid, (comm, state, ppid) in sorted(table.items()):
        if comm == 'kelvaned' and state != 'Z' and table.get(ppid, ('',))[0] != 'kelvaned':
            master = pid
            break
out = {'master': master, 'threads': 0, 'fds': 0, 'rss_kb': 0, 'children': []}
if master is not None and master in table:
    try:
        out['threads'] = len(os.listdir('/proc/%d/task' % master))
        out['fds'] = len(os.listdir('/proc/%d/fd' % master))
        for line in open('/proc/%d/status' % master):
            if line.startswith('VmRSS:'):
                out['rss_kb'] = int(line.split()[1])
    except OSError:
        pass
    for pid, (comm, state, ppid) in sorted(table.items()):
        if ppid != master:
            continue
        try:
            tasks = os.listdir('/proc/%d/task' % pid)
        except OSError:
            tasks = []
        out['children'].append({'pid': pid, 'comm': comm, 'state': state,
                                'threads': len(tasks)})
print(json.dumps(out))
"""


def daemon_usage(enter, master=None):
    """DAEMON_USAGE through enter(argv...) -> CompletedProcess (a host's own way in)."""
    import json
    argv = ["/usr/bin/python3", "-c", DAEMON_USAGE] + ([str(master)] if master else [])
    r = enter(*argv)
    check(r.returncode == 0, "daemon usage probe failed", r.stdout, r.stderr)
    return json.loads(r.stdout)


# Run inside a host: how many connections to the local TCP port the kernel has established that
# no process has accepted yet. Such a connection has no socket file yet, so /proc/net shows it
# with inode 0; an accepted one has its inode, and one the server has closed leaves
# ESTABLISHED (state 01).
ACCEPT_QUEUE = r"""
import sys
port = int(sys.argv[1])
waiting = 0
for table in ('/proc/net/tcp', '/proc/net/tcp6'):
    try:
        lines = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for line in lines:
        f = line.split()
        if int(f[1].rsplit(':', 1)[1], 16) == port and f[3] == '01' and f[9] == '0':
            waiting += 1
print(waiting)
"""


def all_accepted(enter, port, seconds=60):
    """Waits (bounded) until the server on the local TCP port has accepted every connection made
    to it so far: what a test then sees of the server (its threads, its answers) is what those
    connections made of it, not a guess of how long accepting takes. False at the limit."""
    deadline = time.monotonic() + seconds
    while True:
        r = enter("/usr/bin/python3", "-c", ACCEPT_QUEUE, str(port))
        check(r.returncode == 0, "accept queue probe failed", r.stdout, r.stderr)
        if int(r.stdout) == 0:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)


def children_gone(enter, master=None, seconds=30):
    """Waits (bounded) until the daemon master has no child in any state; returns the last
    probe. A child still there after the wait fails the caller's check."""
    deadline = time.monotonic() + seconds
    while True:
        usage = daemon_usage(enter, master)
        if not usage["children"] or time.monotonic() >= deadline:
            return usage
        time.sleep(0.2)
