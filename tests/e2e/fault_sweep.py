"""Fault sweeps: a command failed at each of its storage calls in turn, with both sides of the
host compared with before after every row.

One clean run of the command counts the storage calls it makes at each storage system
(storage-sim's call counts). Then for every system and k = 1 .. that count a row runs the
command once more with the rule <call>*</call><action>fail</action><nth>k</nth><times>1</times>
on that system, so that only its k-th call fails (errno 13114); the rule names the call it
failed. After each row the host (mount table, vfstab, disk sets, device nodes, file-system locks,
files under /tmp, /etc and /opt/TSLYkelvane) and the storage systems (volumes, snapshots, LUNs
and their attributes, maps, igroups, consistency groups, files on the volumes) are compared with
the state before the row. A row passes when

- the command failed (non-zero status) with a numbered report, printed no success line and left
  both sides as they were (a sweep may name differences it tolerates, such as a rollback
  snapshot kept on purpose); or
- it succeeded (status 0) and its effect is there (the sweep's `verify`), and taking that effect
  away (`undo`) leaves both sides as they were.

A removal (`Sweep.removal`) is judged against its clean run instead: a success passes when both
sides changed as the clean run changed them; a failure passes when both sides are as before, or
when it left only what its output names together with the command that finishes (a line
"\t\tstorage delete -lun ..."), which the sweep then runs: both sides must then have changed as
after a clean run.

The rows run on a pool of simulated hosts, each row on a host whose state is its bring-up
state: a host that a row left changed is replaced by a fresh one. A sweep is built from a
scenario's host class (a sanhost.SanHostCase), so its set-up is the scenario's own.

Environment: KV_SWEEP_HOSTS (hosts per sweep, default 4); KV_SWEEP_ROWS, a regular expression,
runs only the rows whose name ("sys1 #12") it matches; KV_SWEEP_TRACES, a directory that gets
what the product's trace files gained during each row that failed (SWEEP/ROW/FILE).
"""

import concurrent.futures
import json
import os
import queue
import re
import threading
import time
import xml.etree.ElementTree as ET

import kvhost

HOSTS = int(os.environ.get("KV_SWEEP_HOSTS", "4"))
ROWS = os.environ.get("KV_SWEEP_ROWS", "")
TRACES = os.environ.get("KV_SWEEP_TRACES", "")
TRACE_DIR = "var/log"  # below the host's root: kelvane.trace, kelvaned.trace, ...

# How long the pool's other hosts wait for the first one's clean run (bring-up included).
CLEAN_RUN_WAIT = 1800
# The failure every row injects.
ERRNO = 13114
NUMBERED = re.compile(r"\b\d{4}-\d{3}\b")
# The command a failed removal names to finish what it left, one to a line below its report
# (one command may name several LUNs: those of a volume clone go together with it).
FINISH = re.compile(r"^\t\t((?:storage delete|storage disconnect|snap disconnect)"
                    r" -lun \S+(?: \S+)*|snap delete \S+)$", re.M)

# Host directories whose file names are compared (contents change with every command: logs,
# traces); the mount table and vfstab are compared line by line.
HOST_TREES = ("tmp", "etc", "opt/TSLYkelvane", "dev/dsk", "dev/rdsk", "dev/md")
# Names below those trees that every command may add or rotate.
HOST_NOISE = re.compile(r"^opt/TSLYkelvane/(?:log|var|tmp)/|^etc/mnttab$|^tmp/\.simhost")


class SweepHost:
    """One host of a sweep's pool: the scenario's host class brought up once, its bring-up
    state kept to tell whether a row left it changed."""

    def __init__(self, host_class, name, systems):
        # The driver's pid in the name tells whose host a directory is.
        self.cls = type(name, (host_class,),
                        {"PREFIX": "%ssweep%d-" % (host_class.PREFIX, os.getpid())})
        self.cls.setUpClass()
        self.case = self.cls()
        self.systems = systems

    def close(self):
        self.cls.tearDownClass()

    @property
    def sim(self):
        return self.case.sim

    def enter(self, *args, **kw):
        return kvhost.run(self.case.SIMHOST, "enter", self.sim, "--", *args, **kw)

    def read(self, path):
        """A file's text inside the host, or None."""
        return self.cls.relay.read(path)

    def post(self, address, body, login=None):
        """The answer of a simulator call (no login) or a storage call, from inside the host."""
        return self.cls.relay.post(address, "/qapi/storage" if login else "/sim",
                                   '<qapi version="1.15">%s</qapi>' % body, login)

    def lockfs(self):
        """lockfs of the mounted UFS file systems, as the host's lockfs prints it."""
        with open(os.path.join(self.sim, "root", "etc", "mnttab")) as f:
            ufs = [l.split("\t")[1] for l in f if len(l.split("\t")) > 2 and
                   l.split("\t")[2] == "ufs"]
        return self.cls.relay.run(["lockfs"] + sorted(ufs), timeout=60).stdout if ufs else ""

    def trace_sizes(self):
        top = os.path.join(self.sim, "root", TRACE_DIR)
        return {n: os.path.getsize(os.path.join(top, n)) for n in os.listdir(top)
                if n.startswith("kelvane") and os.path.isfile(os.path.join(top, n))}

    def keep_traces(self, sizes, where):
        """What the trace files gained since sizes were taken, written below where."""
        top = os.path.join(self.sim, "root", TRACE_DIR)
        os.makedirs(where, exist_ok=True)
        for name, size in self.trace_sizes().items():
            with open(os.path.join(top, name), "rb") as f:
                f.seek(sizes.get(name, 0) if sizes.get(name, 0) <= size else 0)
                data = f.read()
            with open(os.path.join(where, name), "wb") as f:
                f.write(data)

    def sim_call(self, system, body):
        results = ET.fromstring(self.post(self.systems[system][0], body)).find("results")
        if results.get("status") != "passed":
            raise kvhost.Failure("%s: %s" % (body, ET.tostring(results).decode()))
        return results

    def api(self, system, call, **children):
        """A storage call; its results element (passed or not)."""
        address, user, password = self.systems[system]
        kids = "".join("<%s>%s</%s>" % (k.replace("_", "-"), v, k.replace("_", "-"))
                       for k, v in children.items())
        text = self.post(address, "<%s>%s</%s>" % (call, kids, call), user + ":" + password)
        return ET.fromstring(text).find("results")

    # ----- the two sides ----------------------------------------------------------------------

    def state(self):
        """Both sides as the sweep compares them, and the call counts by system."""
        dumps = {a: self.post(a, "<sim-state-dump/>") for a, _, _ in self.systems.values()}
        dumps["lockfs"] = self.lockfs()
        storage, counts = {}, {}
        for system, (address, _, _) in self.systems.items():
            state = ET.fromstring(dumps[address]).find("results").find("state")
            storage[system] = storage_state(state, self.volume_files(system))
            counts[system] = sum(int(c.findtext("count")) for c in state.find("call-counts")
                                 if not c.findtext("name").startswith("sim-"))
        return {"host": self.host_state(dumps["lockfs"]), "storage": storage}, counts

    def host_state(self, lockfs):
        root = os.path.join(self.sim, "root")

        def lines(name, keep):
            try:
                with open(os.path.join(root, "etc", name)) as f:
                    return sorted(keep(l.rstrip("\n")) for l in f
                                  if l.strip() and not l.startswith("#"))
            except FileNotFoundError:
                return []

        names = set()
        for tree in HOST_TREES:
            top = os.path.join(root, tree)
            for where, dirs, files in os.walk(top):
                for n in dirs + files:
                    rel = os.path.relpath(os.path.join(where, n), root)
                    if not HOST_NOISE.search(rel):
                        names.add(rel)
        try:
            with open(os.path.join(self.sim, "state", "svm.json")) as f:
                svm = json.load(f)
        except FileNotFoundError:
            svm = {}
        sets = svm.get("sets", {}) if isinstance(svm, dict) else {}
        # A set taken down and brought up again gets a new id: what it holds is what counts.
        sets = {name: {k: v for k, v in body.items() if k != "id"} if isinstance(body, dict)
                else body for name, body in sets.items()}
        return {
            # Special, mount point and type: the mount time changes with a remount.
            "mnttab": lines("mnttab", lambda l: "\t".join(l.split("\t")[:3])),
            "vfstab": lines("vfstab", lambda l: l),
            "disk sets": json.dumps(sets, sort_keys=True),
            "locked": sorted(l for l in lockfs.splitlines()[1:]
                             if len(l.split()) > 1 and l.split()[1] != "unlock"),
            "files": sorted(names),
        }

    def volume_files(self, system):
        base = os.path.join(self.sim, "san", "systems", system, "volumes")
        out = set()
        if not os.path.isdir(base):
            return out
        for volume in os.listdir(base):
            top = os.path.join(base, volume, "files")
            for where, dirs, files in os.walk(top):
                for n in dirs + files:
                    out.add("%s:%s" % (volume, os.path.relpath(os.path.join(where, n), top)))
        return out


def storage_state(state, files):
    def rows(section, *fields, keep=lambda r: True):
        el = state.find(section)
        return sorted(tuple(r.findtext(f) or "" for f in fields) for r in el
                      if keep(r)) if el is not None else []

    active = lambda r: not r.findtext("snapshot")
    return {
        "volumes": rows("volumes", "name", "state", "clone-parent"),
        "snapshots": rows("snapshots", "volume", "name"),
        "luns": rows("luns", "path", "size", "online", "type", keep=active),
        "lun attributes": rows("lun-attributes", "key", "name", "value", keep=active),
        "igroups": rows("igroups", "name", "type", "os-type", "portset"),
        "initiators": rows("initiators", "igroup", "name"),
        "maps": rows("maps", "path", "igroup"),
        "consistency groups": rows("consistency-groups", "snapshot", "volumes"),
        "files": sorted(files),
    }


def difference(before, after):
    """What changed between two states: {"side kind": {"added": [...], "gone": [...]}}."""
    out = {}

    def cmp(key, a, b):
        a = set(a) if isinstance(a, list) else {a}
        b = set(b) if isinstance(b, list) else {b}
        if a != b:
            out[key] = {"added": sorted(b - a), "gone": sorted(a - b)}

    for kind in before["host"]:
        cmp("host " + kind, before["host"][kind], after["host"][kind])
    for system, kinds in before["storage"].items():
        for kind in kinds:
            cmp("%s %s" % (system, kind), kinds[kind], after["storage"][system][kind])
    return out


class Row:
    def __init__(self, system, k):
        self.system, self.k = system, k
        self.call = ""
        self.status = None
        self.output = ""
        self.left = {}
        self.problems = []

    @property
    def name(self):
        return "%s #%d" % (self.system, self.k)

    def __str__(self):
        text = "%s %s: status %s" % (self.name, self.call or "(not reached)", self.status)
        if self.problems:
            text += "; " + "; ".join(self.problems)
        return text


class Sweep:
    """One command's sweep on one pool of hosts.

    host_class: the scenario's host class; systems: name -> (address, user, password) of every
    storage system and admin server the host reaches; words: the command (a function of the
    row's tag, a text unique to the row, so that names do not meet across rows); conf: extra
    configuration lines; success: the command's success line. Hooks (methods of a subclass):
    prepare(host, tag) before the row's state is taken; verify(host, tag, res) on status 0 and
    failed(host, tag, res) on a failure, each a list of what is wrong; message_given(res) whether
    a failure's output tells why; undo(host, tag, res) takes a success's effect away; tolerate(diff, failed, tag) is the difference left once what the
    command may keep on purpose is taken out of it; tidy(host, tag) then takes that away too, so
    that the host is fit for the next row."""

    words = None
    conf = ()
    success = ""
    # Whether prepare changes the host (then each row's state is read after it).
    prepares = False
    # A removal: a row is judged by what its clean run changed (see the module's text).
    removal = False
    program = "/opt/TSLYkelvane/bin/kelvane"

    def __init__(self, name, host_class, systems):
        self.name, self.host_class, self.systems = name, host_class, systems
        self.lock = threading.Lock()
        self.made = 0
        # (i, n): only the i-th of n equal runs of the table's rows, in call order.
        self.part = None

    # Hooks.
    def prepare(self, host, tag):
        pass

    def verify(self, host, tag, res):
        return []

    def failed(self, host, tag, res):
        return []

    def undo(self, host, tag, res):
        pass

    def tidy(self, host, tag):
        pass

    def tolerate(self, diff, failed, tag):
        return diff

    def message_given(self, res):
        """Whether a failure told the user why: a numbered report, unless the command's own
        reports carry no number."""
        return bool(NUMBERED.search(res.stdout + res.stderr))

    # The pool.
    def new_host(self):
        with self.lock:
            self.made += 1
            n = self.made
        host = SweepHost(self.host_class, "%s_%d" % (re.sub(r"\W", "_", self.name), n),
                         self.systems)
        if self.conf and hasattr(host.case, "configure"):
            host.case.configure(*self.conf)
        host.baseline, _ = host.state()
        host.settled = host.baseline
        return host

    def run_command(self, host, tag):
        return host.enter(self.program, *self.words(tag), timeout=900)

    def clean_run(self, host):
        """The calls a clean run makes, by system."""
        self.prepare(host, "clean")
        _, before = host.state()
        res = self.run_command(host, "clean")
        end, after = host.state()
        out = res.stdout + res.stderr
        if res.returncode != 0 or self.verify(host, "clean", res):
            raise kvhost.Failure("%s: the clean run failed: %s %s" % (
                self.name, self.verify(host, "clean", res), out))
        if self.removal:
            self.clean_end = end
        else:
            self.undo(host, "clean", res)
        self.tidy(host, "clean")
        return {s: after[s] - before[s] for s in self.systems if after[s] > before[s]}

    def unlike_clean_end(self, state, tag):
        """How a state differs from the one the clean run ended in (the row's tag read as the
        clean run's)."""
        def named(value):
            if isinstance(value, str):
                return value.replace(tag, "clean")
            if isinstance(value, (list, tuple)):
                return type(value)(named(v) for v in value)
            if isinstance(value, dict):
                return {k: named(v) for k, v in value.items()}
            return value
        return self.tolerate(difference(self.clean_end, named(state)), False, tag)

    def judge_removal(self, host, row, tag, before, after, failed):
        """A removal's row against its clean run (see the module's text): the problem found,
        or None."""
        if not failed:
            wrong = self.unlike_clean_end(after, tag)
            return "left behind: not as after a clean run: " + json.dumps(
                wrong, sort_keys=True) if wrong else None
        left = self.tolerate(difference(before, after), True, tag)
        if not left:
            return None
        finish = FINISH.findall(row.output)
        if not finish:
            return "left behind: " + json.dumps(left, sort_keys=True)
        for words in finish:
            res = host.enter(self.program, *words.split(), timeout=600)
            if res.returncode != 0:
                return "left behind: %r failed: %s" % (words, (res.stdout + res.stderr)[-300:])
        finished, _ = host.state()
        wrong = self.unlike_clean_end(finished, tag)
        return "left behind: not as after a clean run once finished: " + json.dumps(
            wrong, sort_keys=True) if wrong else None

    def run_row(self, host, row):
        tag = "f%s%d" % (row.system[:2], row.k)
        self.prepare(host, tag)
        # A host that came out of its last row as it began it is read once between rows.
        before = host.settled if host.settled is not None and not self.prepares else \
            host.state()[0]
        host.settled = None
        traces = host.trace_sizes() if TRACES else {}
        host.sim_call(row.system, "<sim-fault-add><call>*</call><action>fail</action>"
                      "<errno>%d</errno><nth>%d</nth><times>1</times></sim-fault-add>"
                      % (ERRNO, row.k))
        try:
            res = self.run_command(host, tag)
        finally:
            faults = host.sim_call(row.system, "<sim-fault-list/>").find("faults")
            host.sim_call(row.system, "<sim-fault-clear/>")
        fault = faults[0] if len(faults) else None
        if fault is not None and fault.findtext("fired") == "1":
            row.call = fault.findtext("fired-call")
        row.status = res.returncode
        row.output = res.stdout + res.stderr
        failed = res.returncode != 0
        # The storage call the row failed, for the hooks.
        res.fault_call = row.call
        if failed:
            if not self.message_given(res):
                row.problems.append("no message")
            if self.success and self.success in res.stdout:
                row.problems.append("success line on a failure")
            row.problems += self.failed(host, tag, res)
        else:
            wrong = self.verify(host, tag, res)
            if wrong:
                row.problems.append("exit 0 wrongly: " + "; ".join(wrong))
            if not self.removal:
                self.undo(host, tag, res)
        after, _ = host.state()
        if self.removal:
            problem = self.judge_removal(host, row, tag, before, after, failed)
            if problem:
                row.problems.append(problem)
        else:
            row.left = self.tolerate(difference(before, after), failed, tag)
            if row.left:
                row.problems.append("left behind: " + json.dumps(row.left, sort_keys=True))
        if TRACES and row.problems:
            host.keep_traces(traces, os.path.join(TRACES, self.name, "%s_%d" % (row.system,
                                                                                 row.k)))
        self.tidy(host, tag)
        now, _ = host.state()
        # What the sweep tolerates may stay for the next row too: each row is compared with
        # the state it began in.
        if self.tolerate(difference(host.baseline, now), False, tag):
            return False
        host.settled = now
        return True

    def run(self):
        """Every row; the rows and the seconds the sweep took. The pool's hosts come up while
        the first of them makes the clean run."""
        start = time.monotonic()
        rows = []
        todo = queue.Queue()
        counted = threading.Event()  # the rows are queued, or the clean run failed

        def first_host():
            host = self.new_host()
            try:
                counts = self.clean_run(host)
            except BaseException:
                host.close()
                raise
            finally:
                counted.set()
            table = [Row(s, k) for s, n in sorted(counts.items()) for k in range(1, n + 1)]
            table = kvhost.share_of(table, self.part)
            rows.extend(r for r in table if not ROWS or re.search(ROWS, r.name))
            for r in rows:
                todo.put(r)
            if difference(host.baseline, host.state()[0]):
                host.close()
                return None
            return host

        def worker(i):
            host = None
            try:
                if i == 0:
                    host = first_host()
                else:
                    host = self.new_host()
                    if not counted.wait(CLEAN_RUN_WAIT):
                        raise kvhost.Failure("%s: no clean run within %d s" % (
                            self.name, CLEAN_RUN_WAIT))
                while True:
                    try:
                        row = todo.get_nowait()
                    except queue.Empty:
                        return
                    if host is None:
                        host = self.new_host()
                    try:
                        clean = self.run_row(host, row)
                    except (kvhost.Failure, OSError, ValueError, ET.ParseError,
                            kvhost.subprocess.TimeoutExpired) as e:
                        row.problems.append("row broke: %s" % e)
                        clean = False
                    kvhost.say("  row %s" % row)
                    if not clean:
                        host.close()
                        host = None
            finally:
                if host is not None:
                    host.close()

        with concurrent.futures.ThreadPoolExecutor(max_workers=HOSTS) as pool:
            futures = [pool.submit(worker, i) for i in range(HOSTS)]
            for f in futures:
                f.result()
        return rows, time.monotonic() - start


def figures(rows):
    """Rows with leftovers, rows that exit 0 wrongly, rows without a message."""
    return {
        "rows": len(rows),
        "left behind": sum(any(p.startswith("left behind") for p in r.problems) for r in rows),
        "exit 0 wrongly": sum(any(p.startswith("exit 0 wrongly") for p in r.problems)
                              for r in rows),
        "no message": sum("no message" in r.problems for r in rows),
        "broke": sum(any(p.startswith("row broke") for p in r.problems) for r in rows),
    }


def report(name, rows, seconds):
    """The sweep's table as text: every row with a problem (with the command's output), then
    the figures."""
    lines = ["sweep %s: %d rows in %.0f s" % (name, len(rows), seconds)]
    for r in rows:
        lines.append("  " + str(r))
        if r.problems:
            lines.extend("      | " + l for l in r.output.strip().splitlines()[-12:])
    lines.append("  figures: " + json.dumps(figures(rows), sort_keys=True))
    return "\n".join(lines)
