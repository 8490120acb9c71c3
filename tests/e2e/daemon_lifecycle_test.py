#!/usr/bin/env python3
"""kelvaned's life cycle inside simulated hosts.

Each scenario runs in a simulated host of its own (a fresh directory in the hosts' directory, always destroyed):
the product is installed with its CMake install rules and driven through its command words.
What a scenario checks inside the host (processes, semaphores, shared memory) is read from
/proc and /proc/sysvipc of the host's namespaces.

    daemon_lifecycle_test.py SCENARIO      (SIMHOST and KV_BUILD_DIR from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root or no namespaces).
"""
import json
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

import kvhost
from kvhost import Failure, check, say

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
KVD = "/opt/TSLYkelvane/bin/kelvaned"
KVXSET = "/opt/TSLYkelvane/bin/kvxset"
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
PRODUCT_DIR = "/opt/TSLYkelvane"
CONF = "/opt/TSLYkelvane/kelvane.conf"
PIDFILE = "/opt/TSLYkelvane/.kelvaned.pid"
DAEMON_TRACE = "/var/log/kelvaned.trace"
STORAGE_TRACE = "/var/log/kelvane.trace"  # the storage layer's, the child daemons' too
# The trace of a start, up to the discovery job: the daemon renames it once it has bound.
INIT_TRACE = "/var/log/kv-trace.log.init"

# Quick settings so that a start and a stop take about a second; parallel operations and the
# access-check cache are on, so that there are semaphores and a segment to remove.
BASE_CONF = {
    "daemon-start-wait-interval": "1",
    "daemon-accept-timeout": "1",
    "enable-parallel-operations": "on",
    "rbac-method": "owm",
    "rbac-cache": "on",
}

PARALLEL_KEYS = "BFVPpi"
CACHE_SIZE = 33554432

# Run inside the host: "1" when the signal (its number; 0: print the masks) is pending for the
# process, for the process as a whole or for one of its threads, else "0".
PENDING = r"""
import os, sys
pid, signo = sys.argv[1], int(sys.argv[2])
masks = {}
try:
    for t in os.listdir('/proc/%s/task' % pid):
        for line in open('/proc/%s/task/%s/status' % (pid, t)):
            name, _, value = line.partition(':')
            if name in ('SigPnd', 'ShdPnd'):
                masks['%s %s' % (t, name)] = int(value, 16)
except OSError:
    pass
if signo == 0:
    print(masks)
else:
    print(1 if any(m >> (signo - 1) & 1 for m in masks.values()) else 0)
"""

# Run inside the host: the processes, semaphore sets and segments it has, as JSON. A process
# that has ended (state Z, no thread left) is not listed; one whose leader thread has ended
# while another thread lives shows state Z too, but it is alive and listed, its command line
# read through a living thread.
PROBE = r"""
import json, os
def argv_of(path):
    with open(path + '/cmdline', 'rb') as f:
        return [a.decode(errors='replace') for a in f.read().split(b'\0') if a]
def state_of(path):
    with open(path + '/stat') as f:
        return f.read().rsplit(')', 1)[1].split()[0]
procs = {}
for d in os.listdir('/proc'):
    if d.isdigit():
        try:
            path = '/proc/' + d
            argv = argv_of(path)
            if state_of(path) == 'Z':
                argv = []
                for t in os.listdir(path + '/task'):
                    task = '%s/task/%s' % (path, t)
                    if state_of(task) != 'Z':
                        argv = argv_of(task)
                        break
        except OSError:
            continue
        if argv:
            procs[d] = argv
def table(path):
    with open(path) as f:
        lines = f.read().split('\n')
    head = lines[0].split()
    return [dict(zip(head, l.split())) for l in lines[1:] if l.strip()]
print(json.dumps({'procs': procs, 'sem': table('/proc/sysvipc/sem'),
                  'shm': table('/proc/sysvipc/shm')}))
"""

# Run inside the host: ftok("/tmp", letter) for every letter given, as JSON.
FTOK = r"""
import ctypes, json, sys
libc = ctypes.CDLL(None)
print(json.dumps({c: libc.ftok(b'/tmp', ord(c)) for c in sys.argv[1]}))
"""

# Run inside the host: take (value 0) or read the semaphore of a letter.
SEMCTL = r"""
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
key = libc.ftok(b'/tmp', ord(sys.argv[2]))
semid = libc.semget(key, 1, 0)
if semid < 0:
    print('absent'); sys.exit(0)
if sys.argv[1] == 'take':
    libc.semctl(semid, 0, 16, ctypes.c_int(0))  # SETVAL 0
print(libc.semctl(semid, 0, 12))  # GETVAL
"""

# Run inside the host (as another user): make the semaphore set of a letter first, printing its
# id, or remove it again.
FOREIGN_SET = r"""
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
key = libc.ftok(b'/tmp', ord(sys.argv[2]))
if sys.argv[1] == 'make':
    print(libc.semget(key, 1, 0o1000 | 0o700))  # IPC_CREAT
else:
    print(libc.semctl(libc.semget(key, 1, 0), 0, 0))  # IPC_RMID
"""

# Run inside the host: what an HTTP basic-auth daemon-status request is answered with.
RAW_STATUS = r"""
import base64, socket, sys
user, password, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
body = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
        'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
        'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0"><SOAP-ENV:Body>'
        '<KVXCLI:DaemonStatusRequest/></SOAP-ENV:Body></SOAP-ENV:Envelope>').encode()
auth = base64.b64encode(('%s:%s' % (user, password)).encode()).decode()
head = ('POST / HTTP/1.1\r\nHost: localhost:%d\r\nContent-Type: text/xml; charset=utf-8\r\n'
        'Content-Length: %d\r\nAuthorization: Basic %s\r\nConnection: close\r\n'
        'SOAPAction: ""\r\n\r\n' % (port, len(body), auth)).encode()
s = socket.create_connection(('localhost', port), timeout=10)
s.sendall(head + body)
reply = b''
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    reply += chunk
print(reply.split(b'\r\n', 1)[0].decode())
"""

# Run inside the host: become a subreaper, run the command, then report the exit status of
# every descendant that ended (the detached ones included) as JSON lines.
REAPER = r"""
import ctypes, json, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = subprocess.Popen(sys.argv[1:])
statuses = []
deadline = time.time() + float(os.environ.get('REAP_SECONDS', '20'))
while time.time() < deadline:
    try:
        pid, status = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if pid == 0:
        time.sleep(0.1)
        continue
    statuses.append({'pid': pid, 'main': pid == child.pid,
                     'status': os.waitstatus_to_exitcode(status)})
print(json.dumps(statuses))
"""


# The storage systems of the scenarios whose jobs are real commands: sys1's own and DNS names
# are "sys1", so config set of it a second time asks one question only; its access-rights file
# grants this host everything. sys2 is configured where a second system is needed.
SYS1 = ("127.0.0.2", "root", "sys1 secret")
SYS2 = ("127.0.0.3", "root", "sys2 secret")
SAN_CONFIG = """<storage-sim>
  <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
    <volume name="vol0" size="1g">
      <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
    </volume>
    <volume name="vol1" size="1g"/>
  </system>
  <system name="sys2" address="127.0.0.3" user="root" password="sys2 secret"/>
</storage-sim>
"""
ADDRESSES = {"sys1": SYS1[0], "sys2": SYS2[0]}
# Storage calls in plain HTTP: the scenarios need no certificates.
SAN_CONF = {"use-https-to-storage-system": "off"}
BIN = "/usr/local/bin"
QUESTION = "The storage system name is already configured.\nDo you want to continue? (y/n) "
OVERWRITTEN = "An existing storage system name is overwritten with sys1"
ABORTED = "Operation aborted at user request\n"

# Run inside the host: one simulator-only call (its body's element) of the system at an address,
# which must pass.
SIM_CALL = r"""
import sys, urllib.request
body = ('<qapi version="1.3">%s</qapi>' % sys.argv[1]).encode()
req = urllib.request.Request('http://%s/sim' % sys.argv[2], data=body,
                             headers={'Content-Type': 'text/xml'})
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
reply = opener.open(req, timeout=60).read().decode()
print(reply)
sys.exit(0 if 'status="passed"' in reply else 1)
"""


class Host:
    """One simulated host with the product installed."""

    def __init__(self, conf=None):
        self.top = kvhost.host_dir("kvd-e2e.")
        self.sim = os.path.join(self.top, "host")
        self.root = os.path.join(self.sim, "root")
        try:
            self._simhost("create", self.sim)
            self._simhost("install", self.sim, BUILD)
            self._simhost("start", self.sim)
            settings = dict(BASE_CONF)
            settings.update(conf or {})
            self.write_conf(settings)
        except BaseException:
            self.destroy()
            raise

    def _simhost(self, *args):
        r = subprocess.run([SIMHOST] + list(args), capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise Failure("simhost %s failed: %s%s" % (args[0], r.stdout, r.stderr))

    def write_conf(self, settings):
        with open(self.root + CONF, "w") as f:
            for k, v in settings.items():
                f.write('%s="%s"\n' % (k, v))

    def destroy(self):
        try:
            subprocess.run([SIMHOST, "destroy", self.sim], capture_output=True, timeout=120)
            if getattr(self, "storage", None) is not None:
                self.storage.wait(timeout=30)
                self.storage.stdout.close()
        finally:
            shutil.rmtree(self.top, ignore_errors=True)

    def san(self):
        """storage-sim inside the host serving sys1, named in /etc/hosts, its credential
        stored as config set stores it."""
        for name, built in (("storage-sim", os.path.join(BUILD, "sim", "storage", "storage-sim")),
                            ("pwset_helper", os.path.join(BUILD, "tests", "e2e",
                                                          "pwset_helper"))):
            check(os.path.exists(built), name + " is not built")
            shutil.copy(built, self.root + BIN + "/" + name)
        with open(os.path.join(self.sim, "san", "systems.xml"), "w") as f:
            f.write(SAN_CONFIG)
        self.enter("/bin/sh", "-c", 'printf "%s\\tsys1\\n%s\\tsys2\\n" >> /etc/hosts'
                   % (SYS1[0], SYS2[0]))
        self.start_san()
        self.store("sys1", SYS1[1], SYS1[2])

    def start_san(self):
        """storage-sim up (again) on the host's SAN state."""
        self.storage = subprocess.Popen(
            [SIMHOST, "enter", self.sim, "--", BIN + "/storage-sim", "--state", "/.simhost/san",
             "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen = ""
        while "storage-sim: ready" not in seen:
            line = kvhost.readline_within(self.storage.stdout, "storage-sim to come up", 60)
            check(line, "storage-sim did not come up", seen)
            seen += line
        # Its log goes on: read, so that a full pipe never holds the simulator.
        out = self.storage.stdout
        threading.Thread(target=lambda: [None for _ in out], daemon=True).start()

    def stop_san(self):
        """The storage systems go down (their state stays)."""
        for pid, argv in self.probe()["procs"].items():
            if argv and argv[0].endswith("/storage-sim"):
                self.enter("/bin/kill", "-TERM", pid)
        self.storage.wait(timeout=60)

    def store(self, name, user, password):
        r = self.enter(BIN + "/pwset_helper", name, user, input=password + "\n")
        check(r.returncode == 0, "credential of " + name, r)

    def stored_user(self, name):
        """The user config list shows for the storage system, or None."""
        r = self.enter(CLIENT, "execute", "18", "cmd_line=kelvane config list")
        check(r.returncode == 0, "config list", r)
        for line in r.stdout.splitlines():
            words = line.split()
            if len(words) >= 2 and words[1] == name:
                return words[0]
        return None

    def sim_call(self, body, system="sys1"):
        r = self.enter("/usr/bin/python3", "-c", SIM_CALL, body, ADDRESSES[system])
        check(r.returncode == 0, "simulator call of " + system, body, r)
        return r.stdout

    def delay(self, call, seconds, nth=1, times=0, system="sys1"):
        """Holds the nth and later calls of the system (times 0: all of them) for seconds
        each."""
        self.sim_call("<sim-fault-add><call>%s</call><action>delay</action><delay-ms>%d"
                      "</delay-ms><nth>%d</nth><times>%d</times></sim-fault-add>"
                      % (call, seconds * 1000, nth, times), system)

    def clear_delays(self):
        for system in ADDRESSES:
            self.sim_call("<sim-fault-clear/>", system)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.destroy()

    def enter(self, *argv, input=None, timeout=120):
        return subprocess.run([SIMHOST, "enter", self.sim, "--"] + list(argv), input=input,
                              capture_output=True, text=True, timeout=timeout)

    def kvd(self, *words, **kw):
        return self.enter(KVD, *words, **kw)

    def py(self, script, *args):
        r = self.enter("/usr/bin/python3", "-c", script, *args)
        check(r.returncode == 0, "probe failed", r.stdout, r.stderr)
        return r.stdout

    def probe(self):
        return json.loads(self.py(PROBE))

    def keys(self, letters):
        return {c: int(k) & 0xFFFFFFFF for c, k in json.loads(self.py(FTOK, letters)).items()}

    def daemons(self):
        """Pids of kelvaned processes (master and children)."""
        procs = self.probe()["procs"]
        return sorted(int(p) for p, argv in procs.items() if argv[0].endswith("kelvaned"))

    def ipc(self):
        """Semaphore and segment keys of the daemon's letters that exist in the host."""
        keys = self.keys(PARALLEL_KEYS + "R")
        snap = self.probe()
        sems = {int(s["key"]) & 0xFFFFFFFF for s in snap["sem"]}
        shms = {int(s["key"]) & 0xFFFFFFFF: int(s["size"]) for s in snap["shm"]}
        return ({c for c, k in keys.items() if k in sems},
                {c: shms[k] for c, k in keys.items() if k in shms})

    def signal_pending(self, pid, signo):
        """Whether the signal waits to be delivered to the process (false once it is gone)."""
        return self.py(PENDING, str(pid), str(int(signo))).strip() == "1"

    def fired(self):
        """How often the fault rules of every storage system have fired so far."""
        return sum(int(n) for system in ADDRESSES
                   for n in re.findall(r"<fired>(\d+)</fired>",
                                       self.sim_call("<sim-fault-list/>", system)))

    def master_pid(self):
        """Holder of the pid-file lock, from the host's lock table."""
        with_locks = self.py("print(open('/proc/locks').read())")
        inode = self.py("import os; print(os.stat(%r).st_ino)" % PIDFILE).strip()
        for line in with_locks.splitlines():
            f = line.split()
            if len(f) >= 8 and f[1] == "POSIX" and f[3] == "WRITE" and \
                    f[5].split(":")[-1] == inode:
                return int(f[4])
        return None

    def start(self):
        r = self.kvd("start")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "kelvaned start did not start the daemon", r)
        pid = self.master_pid()
        check(pid is not None, "no process holds the pid-file lock after a start")
        return pid

    def wait_gone(self, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if not self.daemons():
                return True
            time.sleep(0.2)
        return False


def expect_all_removed(host, what):
    check(host.wait_gone(), what + ": kelvaned processes left", host.daemons())
    sems, shms = host.ipc()
    check(not sems and not shms, what + ": IPC objects left", sems, shms)


# ----- scenarios ----------------------------------------------------------------------------


def scenario_lifecycle():
    """start, status, second start, stop (normal and forced), stop without a daemon."""
    with Host() as h:
        r = h.kvd("stop")
        check(r.returncode == 0 and "Kelvane daemon not running.\n" in r.stderr,
              "stop without a daemon", r)

        pid = h.start()
        say("started, master %d" % pid)
        sems, shms = h.ipc()
        check(sems == set(PARALLEL_KEYS + "R"), "semaphore sets after start", sems)
        check(shms == {"R": CACHE_SIZE}, "cache segment after start", shms)

        r = h.kvd("status")
        check(r.returncode == 0 and r.stdout.startswith("Kelvane Daemon Version    : 5.2"),
              "status report", r)
        check("Job Status:\n" in r.stdout, "status report has the job section", r.stdout)

        r = h.kvd("start")
        check(r.returncode == 73, "second start exits 73", r)
        check("Kelvane daemon already running as process %d\n" % pid in r.stderr,
              "second start names the running daemon", r)
        check(h.master_pid() == pid, "the first daemon keeps running")

        r = h.kvd("stop")
        check(r.returncode == 0 and "Successfully stopped daemon\n" in r.stderr, "stop", r)
        expect_all_removed(h, "stop")

        h.start()
        r = h.kvd("-force", "stop")
        check(r.returncode == 0 and "Successfully stopped daemon\n" in r.stderr,
              "forced stop", r)
        expect_all_removed(h, "forced stop")


def scenario_signals():
    """SIGTERM and SIGINT make the master shut down in order: no process, semaphore or
    segment is left behind."""
    with Host() as h:
        for sig in (signal.SIGTERM, signal.SIGINT):
            pid = h.start()
            r = h.enter("/bin/kill", "-%d" % sig, str(pid))
            check(r.returncode == 0, "kill", r)
            expect_all_removed(h, "after signal %d" % sig)
            check(h.master_pid() is None, "pid-file lock released after signal %d" % sig)
        # SIGHUP is routed to the same handler and changes nothing: once the master has taken
        # the signal (it is no longer pending), the master is the same and answers.
        pid = h.start()
        r = h.enter("/bin/kill", "-HUP", str(pid))
        check(r.returncode == 0, "kill -HUP", r)
        check(wait_for(lambda: not h.signal_pending(pid, signal.SIGHUP)),
              "the master took the SIGHUP", h.py(PENDING, str(pid), "0"))
        check(h.master_pid() == pid, "SIGHUP leaves the daemon running")
        check(h.kvd("status").returncode == 0, "status after SIGHUP")


def key_files(host):
    """The configuration file and the credential files as they are now."""
    found = {}
    for name in [CONF] + [PRODUCT_DIR + "/" + n for n in os.listdir(host.root + PRODUCT_DIR)
                          if n.endswith("pwfile")]:
        with open(host.root + name, "rb") as f:
            found[name] = f.read()
    return found


def serves(host, what):
    """status and a command through the daemon both answer."""
    check(host.kvd("status").returncode == 0, what + ": status")
    r = host.enter(KELVANE, "config", "list")
    check(r.returncode == 0 and "appliance name" in r.stdout, what + ": config list", r)


def scenario_restart():
    """restart and -force restart replace a running daemon; restart without one starts it. A
    new pass phrase is refused while a daemon runs (it reads its own password with the old
    one), changing no file; once the daemon is stopped it goes through."""
    with Host() as h:
        r = h.kvd("restart")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "restart without a daemon starts one", r)
        for words in (["restart"], ["-force", "restart"]):
            old = h.master_pid()
            r = h.kvd(*words)
            check(r.returncode == 0, " ".join(words), r)
            check("Successfully stopped daemon\n" in r.stderr and
                  "Successfully started daemon\n" in r.stdout, " ".join(words) + " output", r)
            new = h.master_pid()
            check(new is not None and new != old, " ".join(words) + " gives a new master",
                  old, new)
            sems, shms = h.ipc()
            check(sems == set(PARALLEL_KEYS + "R") and "R" in shms,
                  "the new daemon has its IPC objects", sems, shms)

        before = key_files(h)
        check(any(n.endswith("kvxpwfile") for n in before), "the daemon password is stored",
              sorted(before))
        r = h.enter(KVXSET, "credential-passphrase=A phrase of our own")
        check(r.returncode == 1 and
              "the Kelvane daemon is running (process %d)" % h.master_pid() in r.stderr and
              "Stop it first (kelvaned stop)" in r.stderr, "kvxset under a running daemon", r)
        check(key_files(h) == before, "the refused change wrote no file")
        serves(h, "after the refused change")
        r = h.kvd("restart")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "restart after the refused change", r)
        serves(h, "after the restart")

        check(h.kvd("stop").returncode == 0, "stop before the change")
        expect_all_removed(h, "stop before the change")
        r = h.enter(KVXSET, "credential-passphrase=A phrase of our own")
        check(r.returncode == 0, "kvxset without a daemon", r)
        after = key_files(h)
        check(all(after[n] != before[n] for n in before), "every file follows the new key")
        h.start()
        serves(h, "a daemon started with the new pass phrase")
        h.kvd("stop")
        expect_all_removed(h, "stop after restart")


def scenario_recover():
    """recover releases taken semaphores locally; -force recover replaces the daemon; with
    parallel operations off recover does nothing."""
    with Host() as h:
        pid = h.start()
        for letter in "BFi":
            check(h.py(SEMCTL, "take", letter).strip() == "0", "take %s" % letter)
        r = h.kvd("recover")
        check(r.returncode == 0 and r.stdout == "" and r.stderr == "", "plain recover", r)
        for letter in PARALLEL_KEYS:
            check(h.py(SEMCTL, "get", letter).strip() == "1",
                  "semaphore %s released by recover" % letter)
        check(h.master_pid() == pid, "plain recover leaves the daemon alone")

        r = h.kvd("-force", "recover")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "forced recover starts a daemon", r)
        new = h.master_pid()
        check(new is not None and new != pid, "forced recover replaces the daemon", pid, new)
        h.kvd("-force", "stop")
        expect_all_removed(h, "stop after forced recover")

        r = h.kvd("-force", "recover")
        check(r.returncode == 127, "forced recover without a daemon fails with 127", r)

    with Host({"enable-parallel-operations": "off"}) as h:
        r = h.kvd("recover")
        check(r.returncode == 0 and r.stdout == "", "recover with parallel operations off", r)
        sems, _ = h.ipc()
        check(not sems, "recover with parallel operations off creates nothing", sems)


def pty_run(host, argv, answers, interrupt_after=None, timeout=30):
    """Runs argv inside the host on a pseudo-terminal, typing each answer after the prompt
    that precedes it. Returns (status, output, echo flag of the terminal afterwards)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([SIMHOST, "enter", host.sim, "--"] + argv, stdin=slave,
                            stdout=slave, stderr=slave, close_fds=True)
    output = b""
    pending = list(answers)
    deadline = time.time() + timeout
    prompts = 0
    try:
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                output += chunk
                now = output.count(b"Password:")
                while prompts < now:
                    prompts += 1
                    if interrupt_after is not None and prompts > interrupt_after:
                        # The terminal is not the prompting process's controlling terminal:
                        # interrupt it the way its terminal would.
                        for pid, argv in host.probe()["procs"].items():
                            if argv[:2] == [KVD, "passwd"]:
                                host.enter("/bin/kill", "-INT", pid)
                    elif pending:
                        os.write(master, pending.pop(0).encode() + b"\n")
            if proc.poll() is not None:
                break
        status = proc.wait(timeout=max(1, deadline - time.time()))
        echo = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(master)
        os.close(slave)
    return status, output.decode(errors="replace"), echo


def raw_status(host, password):
    return host.py(RAW_STATUS, "root", password, "4094").strip()


def scenario_passwd():
    """passwd on a terminal: stored password is the one the daemon then demands; mismatch and
    three blank entries store nothing; the terminal echoes again in every case."""
    with Host() as h:
        h.start()
        status, out, echo = pty_run(h, [KVD, "passwd"], ["Demo-pass 1", "Demo-pass 1"])
        check(status == 0, "passwd with matching entries", out)
        check("Password:" in out and "Retype Password:" in out, "passwd prompts", out)
        check("Demo-pass 1" not in out, "the password is not echoed", out)
        check(echo, "terminal echoes after passwd")
        check(raw_status(h, "Demo-pass 1").endswith("200 OK"),
              "the daemon accepts the new password", raw_status(h, "Demo-pass 1"))
        check(" 401 " in raw_status(h, "wrong") + " ", "the daemon refuses another password")
        check(h.kvd("status").returncode == 0, "status with the new password")

        status, out, echo = pty_run(h, [KVD, "passwd"], ["one", "two"])
        check(status == 17 and "Password typed does not match" in out, "mismatch", status, out)
        check(echo, "terminal echoes after a mismatch")
        check(raw_status(h, "Demo-pass 1").endswith("200 OK"), "mismatch stored nothing")

        status, out, echo = pty_run(h, [KVD, "passwd"], ["", "", "", "", "", ""])
        check(status == 17, "three blank entries", status, out)
        check(out.count("The password field shouldnot be blank") == 2, "blank warnings", out)
        check(echo, "terminal echoes after blank entries")
        check(raw_status(h, "Demo-pass 1").endswith("200 OK"), "blanks stored nothing")

        status, out, echo = pty_run(h, [KVD, "passwd"], [], interrupt_after=0)
        check(status is not None and echo, "terminal echoes after an interrupted prompt",
              status, out)
        check(raw_status(h, "Demo-pass 1").endswith("200 OK"), "interrupt stored nothing")

        r = h.kvd("passwd", input="x\nx\n")
        check(r.returncode != 0, "passwd without a terminal is refused", r)
        h.kvd("stop")


def scenario_words():
    """version forms, bad words (usage, 1) and a non-root caller (17)."""
    usage = ("usage: kelvaned { start | status | passwd } \n"
             "       kelvaned [ -force ] { stop | restart } \n")
    with Host() as h:
        r = h.kvd("version")
        check(r.returncode == 0 and r.stdout == "Kelvane Daemon Version 5.2\n", "version", r)
        r = h.kvd("-verbose", "version")
        check(r.returncode == 0 and r.stdout.startswith("Kelvane Daemon Version 5.2   (") and
              r.stdout.endswith(")\n"), "-verbose version", r)
        for words in ([], ["stopped"], ["STOP"], ["stop", "-force"], ["-force", "start"],
                      ["-force", "status"], ["-verbose", "status"], ["start", "now", "x"],
                      ["version", "-verbose"], [""]):
            r = h.kvd(*words)
            check(r.returncode == 1 and r.stdout == usage, "usage for %r" % words, r)
        check(not h.daemons(), "bad words start nothing")

        for words in (["status"], ["start"], ["version"], ["nonsense"]):
            r = h.enter("/usr/bin/setpriv", "--reuid=1001", "--regid=10", "--clear-groups",
                        KVD, *words)
            check(r.returncode == 17, "non-root %r exits 17" % words, r)
            check(r.stderr == "Error (Command error 9000-016): only superuser (root) can run "
                  "kelvaned daemon\n", "non-root message", r.stderr)
        os.symlink("kelvaned", h.root + "/opt/TSLYkelvane/bin/kvd-alias")
        r = h.enter("/usr/bin/setpriv", "--reuid=1001", "--regid=10", "--clear-groups",
                    "/opt/TSLYkelvane/bin/kvd-alias", "status")
        check(r.returncode == 17 and "can run kvd-alias daemon" in r.stderr,
              "the message names the program's base name", r)
        check(not h.daemons(), "non-root callers start nothing")


def scenario_failures():
    """Failed starts end non-zero: port taken (retries used up), pid file unusable (the
    detached daemon ends non-zero), a semaphore set another user made first (named on the
    terminal with the command that removes it), unusable configuration (13)."""
    with Host({"daemon-start-retry-attempts": "1", "daemon-status-retry-attempts": "2"}) as h:
        as_user = ("/usr/bin/setpriv", "--reuid=1001", "--regid=10", "--clear-groups",
                   "/usr/bin/python3", "-c", FOREIGN_SET)
        r = h.enter(*as_user, "make", "F")
        check(r.returncode == 0 and int(r.stdout) >= 0, "a user makes the F set first", r)
        semid = r.stdout.strip()
        r = h.kvd("start")
        check(r.returncode != 0, "a start with another user's semaphore set fails", r)
        check("Unable to start daemon: semaphore set %s (key letter F) belongs to uid 1001 "
              "(creator uid 1001, mode 700), not to root with mode 0700; remove it (ipcrm -s "
              "%s)\n" % (semid, semid) in r.stderr,
              "the set, its owner and mode and ipcrm on the terminal", r)
        check(h.wait_gone(), "no daemon left after the refused set")
        r = h.enter(*as_user, "remove", "F")
        check(r.returncode == 0 and r.stdout.strip() == "0", "the user's set removed", r)

        holder = subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c",
             "import socket,time; s=socket.socket(socket.AF_INET6); "
             "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0); s.bind(('::', 4094)); "
             "s.listen(); print('ready', flush=True); time.sleep(60)"],
            stdout=subprocess.PIPE, text=True)
        try:
            check(kvhost.readline_within(holder.stdout, "the port holder's ready line").strip()
                  == "ready", "port holder")
            r = h.kvd("start")
            check("kelvane daemon port 4094 is in use ...\n" in r.stderr,
                  "port in use is reported on the terminal", r)
            check("Unable to start daemon...check daemon log file for more details\n"
                  in r.stderr, "failed start message", r)
            check(r.returncode != 0, "a start whose daemon never answers ends non-zero", r)
        finally:
            holder.kill()
            holder.wait(timeout=60)
        check(h.wait_gone(), "no daemon left after the failed start")

        if os.path.exists(h.root + PIDFILE):
            os.remove(h.root + PIDFILE)
        os.mkdir(h.root + PIDFILE)
        r = h.enter("/usr/bin/python3", "-c", REAPER, KVD, "start")
        check(r.returncode == 0, "reaper", r)
        ended = json.loads(r.stdout)
        main = [e for e in ended if e["main"]]
        detached = [e for e in ended if not e["main"]]
        check(main and main[0]["status"] != 0, "start with an unusable pid file fails", ended)
        check(any(e["status"] != 0 for e in detached),
              "the detached daemon that cannot open its pid file ends non-zero", ended)
        os.rmdir(h.root + PIDFILE)

        xml = h.root + "/opt/TSLYkelvane/etc/kelvane.conf.xml"
        with open(xml, "w") as f:
            f.write("<not a description")
        r = h.kvd("start")
        check(r.returncode == 13, "start with an unusable configuration exits 13", r)
        check(not h.daemons(), "nothing started without a configuration")


HTTPS_FAILED = "kelvaned:main(): server HTTPS certificate server context failed \n"


def https_files(work):
    """The key and certificate files of the HTTPS table, made by openssl outside the host:
    RSA-2048 and RSA-1024 pairs for localhost."""
    files = {}
    for bits in (2048, 1024):
        key, cert = "%s/key%d.pem" % (work, bits), "%s/cert%d.pem" % (work, bits)
        r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:%d" % bits, "-nodes",
                            "-days", "2", "-subj", "/CN=localhost",
                            "-addext", "subjectAltName=DNS:localhost",
                            "-keyout", key, "-out", cert],
                           capture_output=True, text=True, timeout=120)
        check(r.returncode == 0, "certificate", r)
        with open(key) as f:
            files["key%d" % bits] = f.read()
        with open(cert) as f:
            files["cert%d" % bits] = f.read()
    return files


# Run inside the host: the TLS 1.2 suites the daemon on PORT accepts, one handshake per suite
# this machine's TLS library knows, as one line of names.
TLS12_SUITES = r"""
import socket, ssl, sys
port = int(sys.argv[1])
def context(ciphers):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.minimum_version = ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers(ciphers + ':@SECLEVEL=0')
    return ctx
names = sorted({c['name'] for c in context('ALL:COMPLEMENTOFALL').get_ciphers()
                if not c['name'].startswith('TLS_')})
offered = []
for name in names:
    try:
        ctx = context(name)
    except ssl.SSLError:
        continue
    try:
        with socket.create_connection(('localhost', port), timeout=10) as s:
            with ctx.wrap_socket(s, server_hostname='localhost') as t:
                offered.append(t.cipher()[0])
    except (ssl.SSLError, OSError):
        pass
print(' '.join(offered))
"""

# Run inside the host: one TCP connection that sends nothing and one that sends a byte a second,
# held for 300 s (until the scenario kills it); prints "held" once both are open.
SLOW_TLS_PEERS = r"""
import socket, sys, time
port = int(sys.argv[1])
silent = socket.create_connection(('localhost', port))
slow = socket.create_connection(('localhost', port))
print('held', flush=True)
for _ in range(300):
    try:
        slow.send(b'\x16')
    except OSError:
        pass
    time.sleep(1)
"""


def tls12_suites(host):
    return host.py(TLS12_SUITES, "4095").split()


def scenario_https():
    """The daemon's key and certificate file: a start whose file is missing, is no regular
    file (a FIFO, a directory, a device), holds a key alone or an RSA-1024 certificate fails and
    returns, its trace naming the file and the reason; a key file every user can read is used
    with a warning; with strong ciphers enforced the daemon serves its own command words,
    refuses TLS versions older than 1.2 and offers only TLS 1.2 suites with forward secrecy and
    authenticated encryption, a subset of those it offers without; a silent or slow TLS peer
    holds up no other caller."""
    pem = "/opt/TSLYkelvane/kelvaned.pem"
    conf = {"use-https-to-daemon": "on", "enforce-strong-ciphers": "on",
            "kvx-daemon-certificate-path": pem, "daemon-start-retry-attempts": "1",
            "daemon-status-retry-attempts": "2"}
    warning = ("Warning: the HTTPS key file %s can be read by every user (mode 0644); it should "
               "be readable by its owner only (mode 0600)\n" % pem)
    with Host(conf) as h:
        files = https_files(tempfile.mkdtemp(dir=h.top))
        def device(path):
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 5))  # reads as endless zeros
        # file contents (None: no file; a function: makes what stands at the path), mode, the
        # reason the trace names (None: the start succeeds)
        rows = (("missing", None, 0o600, "No such file or directory"),
                ("FIFO", os.mkfifo, 0o600, "it is a FIFO, not a regular file"),
                ("directory", os.mkdir, 0o700, "it is a directory, not a regular file"),
                ("device", device, 0o600, "it is a device, not a regular file"),
                ("key only", files["key2048"], 0o600, "no start line"),
                ("RSA-1024", files["key1024"] + files["cert1024"], 0o600, "ee key too small"),
                ("mode 0600", files["key2048"] + files["cert2048"], 0o600, None),
                ("mode 0644", files["key2048"] + files["cert2048"], 0o644, None))
        quiet = None  # what the start with a key file of mode 0600 said on standard error
        for name, content, mode, reason in rows:
            for log in (DAEMON_TRACE, INIT_TRACE):
                if os.path.exists(h.root + log):
                    os.remove(h.root + log)
            if os.path.isdir(h.root + pem):
                os.rmdir(h.root + pem)
            elif os.path.lexists(h.root + pem):
                os.remove(h.root + pem)
            if callable(content):
                content(h.root + pem)
            elif content is not None:
                with open(h.root + pem, "w") as out:
                    out.write(content)
            if content is not None:
                os.chmod(h.root + pem, mode)
            # A start that hangs (blocked on the file, its detached daemon keeping the
            # terminal's output open) fails here.
            r = h.kvd("start", timeout=90)
            trace = read_trace(h, INIT_TRACE) + read_trace(h)
            if reason is not None:
                check(r.returncode != 0 and "Unable to start daemon" in r.stderr,
                      name + ": the start fails", r)
                check(h.wait_gone(), name + ": no daemon left")
                line = "kelvaned:main(): HTTPS certificate file %s: " % pem
                check(HTTPS_FAILED in trace and line in trace,
                      name + ": the trace names the failure and the file", trace[-2000:])
                detail = trace[trace.index(line):].split("\n", 1)[0]
                check(reason in detail, name + ": the trace gives the reason " + reason, detail)
                say("%s: %s" % (name, detail))
                continue
            check(r.returncode == 0 and r.stdout == "Successfully started daemon\n",
                  name + ": the start succeeds", r)
            if mode == 0o600:
                quiet = r.stderr
                check(warning not in quiet, name + ": no warning", r)
            else:
                check(r.stderr.count(warning) == 1 and r.stderr.replace(warning, "") == quiet,
                      name + ": the warning on standard error, the rest as with mode 0600",
                      r, quiet)
            check(("can be read by every user" in trace) == (mode == 0o644),
                  name + ": the warning in the trace", trace[-2000:])
            check(HTTPS_FAILED not in trace, name + ": no failure traced", trace[-2000:])
            r = h.kvd("status")
            check(r.returncode == 0 and r.stdout.startswith("Kelvane Daemon Version"),
                  name + ": status over HTTPS", r)
            if mode == 0o600:
                for version, accepted in (("-tls1_1", False), ("-tls1_2", True),
                                          ("-tls1_3", True)):
                    r = h.enter("/usr/bin/openssl", "s_client", "-connect", "localhost:4095",
                                version, "-CAfile", pem, input="", timeout=30)
                    handshake = "New, TLSv1" in r.stdout and "Cipher is (NONE)" not in r.stdout
                    check(handshake == accepted, "TLS %s accepted=%s" % (version, accepted),
                          r.stdout[-600:], r.stderr[-600:])
                # A user's silent connection and one that sends a byte a second: root's status
                # is answered while both are held (a handshake that held the accept loop would
                # keep it 60 s each).
                peers = subprocess.Popen(
                    [SIMHOST, "enter", h.sim, "--", "/usr/bin/setpriv", "--reuid=1001",
                     "--regid=10", "--clear-groups", "/usr/bin/python3", "-c", SLOW_TLS_PEERS,
                     "4095"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    line = kvhost.readline_within(peers.stdout, "the slow peers' line").strip()
                    check(line == "held", "a silent and a slow TLS peer", line, peers.poll())
                    check(kvhost.all_accepted(h.enter, 4095),
                          "the daemon accepted the silent and the slow peer", peers.poll())
                    for _ in range(2):
                        r = h.kvd("status", timeout=20)
                        check(r.returncode == 0 and r.stdout.startswith("Kelvane Daemon"),
                              "status over HTTPS while a silent and a slow peer are held", r)
                    check(peers.poll() is None, "the slow peers were held meanwhile")
                finally:
                    peers.kill()
                    peers.wait(timeout=60)
                strong = tls12_suites(h)
            r = h.kvd("stop")
            check(r.returncode == 0, name + ": stop over HTTPS", r)
            expect_all_removed(h, name + ": stop over HTTPS")
        # The TLS 1.2 suites offered without strong ciphers enforced, with the last good file.
        h.write_conf(dict(BASE_CONF, **dict(conf, **{"enforce-strong-ciphers": "off"})))
        with open(h.root + pem, "w") as out:
            out.write(files["key2048"] + files["cert2048"])
        os.chmod(h.root + pem, 0o600)
        h.start()
        default = tls12_suites(h)
        r = h.kvd("stop")
        check(r.returncode == 0, "stop over HTTPS without strong ciphers", r)
        say("TLS 1.2 suites with strong ciphers enforced (%d): %s" % (len(strong),
                                                                      " ".join(strong)))
        say("TLS 1.2 suites without (%d): %s" % (len(default), " ".join(default)))
        check(strong and set(strong) <= set(default),
              "the strong suites are a subset of the default ones", strong, default)
        weak = [c for c in strong if not (c.startswith("ECDHE-") or c.startswith("DHE-")) or
                not ("GCM" in c or "CHACHA20" in c or ("CCM" in c and "CCM8" not in c))]
        check(not weak, "the strong suites all have forward secrecy and authenticated "
              "encryption", weak)
        check(len(default) > len(strong), "the default list is wider", default)


CLIENT = "/usr/local/bin/kvxcli-test-client"


def install_client(host):
    built = os.path.join(BUILD, "sim", "kvxcli", "kvxcli-test-client")
    check(os.path.exists(built), "kvxcli-test-client is not built")
    shutil.copy(built, host.root + CLIENT)


def scenario_jobs():
    """Commands through the service run as jobs in child daemons: the configuration listing,
    several at once, and a stop that leaves no child daemon behind."""
    with Host() as h:
        install_client(h)
        master = h.start()
        r = h.enter(CLIENT, "execute", "18", "cmd_line=kelvane config list")
        check(r.returncode == 0, "configuration listing through the service", r)
        check(r.stdout.strip() != "", "the listing printed something", r)

        runs = [subprocess.Popen([SIMHOST, "enter", h.sim, "--", CLIENT, "execute", "18",
                                  "cmd_line=kelvane config list"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(4)]
        results = []
        for p in runs:
            out, err = p.communicate(timeout=120)
            results.append((p.returncode, out, err))
        for status, out, err in results:
            check(status == 0 and out.strip() != "", "concurrent listing", status, out, err)
        check(h.kvd("status").returncode == 0, "status after the jobs")
        check(h.master_pid() == master, "the master survived the jobs")

        # A storage command's entry traces its job's tag in its own words, whatever its set-up
        # then finds (no storage system is configured here).
        proc, tag = start_job(h, str(STORAGE_SHOW), "cmd_line=kelvane storage show -all")
        proc.communicate(timeout=120)
        check("storageCommand:Job tag %s \n" % tag in read_trace(h, STORAGE_TRACE),
              "the storage entry's job tag line", tag)
        check("kelvaned:main(): pthread_detach done with status: 0\n" in read_trace(h),
              "the accept loop lets go of each connection thread")

        r = h.kvd("stop")
        check(r.returncode == 0, "stop after jobs", r)
        expect_all_removed(h, "stop after jobs")


def start_job(host, *fields, options=()):
    """A command-line client running a job through kvxcli-test-client (with its options
    before the command word); returns the client process and the job's tag. Its standard input
    stays open (a question waits)."""
    proc = subprocess.Popen([SIMHOST, "enter", host.sim, "--", CLIENT] + list(options) +
                            ["execute"] + list(fields),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    line = kvhost.readline_within(proc.stdout, "the client's job tag")
    check(line.startswith("tag "), "job started", line, proc.poll())
    return proc, line.split()[1]


STORAGE_SHOW = 8  # the command type of storage show

# A read-only command that asks every configured storage system for its release: a delay rule
# on sys1's version call holds it as long as a scenario needs, with nothing to clean up.
HELD_LIST = ("18", "cmd_line=kelvane config list -version", "verbose=1")
VERSION_CALL = "system-get-version"


def held_job(host):
    return start_job(host, *HELD_LIST)


def elements(index, names):
    """kvxcli-test-client's elem fields that put names in the record's element slot index (the
    slots travel in order, so the ones before it are sent empty)."""
    return ["elem=%d:" % i for i in range(index)] + ["elem=%d:%s" % (index, names)]


# config set root sys1 of the existing entry: the question, then the answer's outcome.
CONFIG_SET = ("19", "cmd_line=kelvane config set root sys1", "user=root",
              "password=" + SYS1[2], *elements(2, "sys1"))


def read_until(stream, text, seconds):
    """Reads a child's output pipe until text has come (a prompt ends without a line feed);
    fails the test when it has not within seconds."""
    fd = stream.fileno()
    deadline = time.monotonic() + seconds
    seen = b""
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure("no %r within %d s (so far %r)" % (text, seconds, seen))
        byte = os.read(fd, 1)
        if not byte:
            raise Failure("output ended before %r (so far %r)" % (text, seen))
        seen += byte
    return seen.decode(errors="replace")


def wait_for(predicate, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def scenario_load():
    """Cancel of a running job; forced stop, SIGTERM and normal stop while jobs run: the
    children end with the master and nothing is left behind. The jobs are held read-only
    commands; the one a normal stop lets complete is a write, storage create of one LUN whose
    mapping is held 3 s: it ends with 0, its LUN mapped, and its output reaches the client
    while it runs."""
    # Access rights from the storage system's file: the create's checks pass there.
    with Host(dict(SAN_CONF, **{"rbac-method": "native"})) as h:
        install_client(h)
        h.san()
        h.delay(VERSION_CALL, 120)
        master = h.start()
        proc, tag = held_job(h)
        check(wait_for(lambda: len(h.daemons()) == 2), "a child daemon runs the job",
              h.daemons())
        r = h.enter(CLIENT, "cancel", tag)
        check(r.returncode == 0 and r.stdout.startswith("cancel 1 "), "cancel", r)
        check(wait_for(lambda: h.daemons() == [master]), "the cancelled child is gone",
              h.daemons())
        # A cancelled job is finished with: its client's next poll no longer finds it.
        out, err = proc.communicate(timeout=60)
        check("Job not found" in err + out,
              "the cancelled job is no longer found")

        jobs = [held_job(h)[0] for _ in range(3)]
        check(wait_for(lambda: len(h.daemons()) == 4), "three children", h.daemons())
        r = h.kvd("-force", "stop")
        check(r.returncode == 0, "forced stop under load", r)
        expect_all_removed(h, "forced stop under load")
        for p in jobs:
            p.kill()
            p.wait(timeout=60)

        master = h.start()
        jobs = [held_job(h)[0] for _ in range(2)]
        check(wait_for(lambda: len(h.daemons()) == 3), "two children", h.daemons())
        h.enter("/bin/kill", "-TERM", str(master))
        expect_all_removed(h, "SIGTERM under load")
        for p in jobs:
            p.kill()
            p.wait(timeout=60)

        h.clear_delays()
        h.delay("lun-map", 3, times=1)
        h.start()
        lun = "/vol/vol1/held"
        proc, tag = start_job(h, "9", "cmd_line=kelvane storage create -lun sys1:%s -lunsize "
                              "10m" % lun, "lunsize=10485760", *elements(7, "sys1:" + lun))
        shown = ""
        while "created\n" not in shown:
            line = kvhost.readline_within(proc.stdout, "the create's output", 60)
            check(line, "the create's output ended early", shown, proc.poll())
            shown += line
        check("\tLUN sys1:%s ... " % lun in shown, "the LUN's line", shown)
        check(len(h.daemons()) == 2, "the output came while the job still runs", h.daemons())
        r = h.kvd("stop")
        check(r.returncode == 0, "normal stop with a running job", r)
        out, err = proc.communicate(timeout=60)
        check(proc.returncode == 0, "a normal stop lets the running job complete", shown + out,
              err)
        expect_all_removed(h, "normal stop after the job")
        dump = h.sim_call("<sim-state-dump/>")
        maps = [m for m in dump.split("<maps>", 1)[-1].split("</maps>", 1)[0].split("</row>")
                if "<path>%s</path>" % lun in m]
        check(maps, "the created LUN is mapped", dump[-3000:])


def scenario_prompt():
    """A job that asks its user (config set of a system already configured): the question
    reaches the client through the status poll and the answer read there reaches the command
    in the child daemon: "y" replaces the entry with a warning, "n" and the end of the input
    abort with the entry unchanged. A normal stop answers a waiting question no. 900, the
    former test-only prompt, is refused like any type without an operation, also where the
    configuration still names the old switch of the test commands."""
    with Host(SAN_CONF) as h:
        install_client(h)
        h.san()
        h.start()
        for answer, replaced in (("y\n", True), ("n\n", False), ("", False), ("\ny\n", True)):
            h.store("sys1", "olduser", "old secret")
            r = h.enter(CLIENT, "execute", *CONFIG_SET, input=answer)
            text = r.stdout + r.stderr
            check(text.count(QUESTION) == 1 + answer.startswith("\n"),
                  "the question reached the client (again after an empty line)", answer, r)
            if replaced:
                check(r.returncode == 0 and OVERWRITTEN in text, "yes: the warning", answer, r)
                check(h.stored_user("sys1") == "root", "yes: the entry replaced", answer)
            else:
                check(r.returncode != 0 and ABORTED in text and OVERWRITTEN not in text,
                      "no: the command aborted", answer, r)
                check(h.stored_user("sys1") == "olduser", "no: the entry unchanged", answer)

        # A stop while the question waits (its client reads its input, polling nothing):
        # answered no, the command ends, the stop completes.
        h.store("sys1", "olduser", "old secret")
        proc, _ = start_job(h, *CONFIG_SET)
        try:
            read_until(proc.stdout, "(y/n) ", 60)
            r = h.kvd("stop", timeout=120)
            check(r.returncode == 0, "stop while a question waits", r)
            expect_all_removed(h, "stop while a question waits")
        finally:
            proc.kill()
            proc.wait(timeout=60)
        check("answering the job's question with no" in read_trace(h),
              "the stop answered the question", read_trace(h)[-3000:])
        h.start()
        check(h.stored_user("sys1") == "olduser", "the stop's no changed nothing")
        check(h.kvd("stop").returncode == 0, "stop")

        for settings in (dict(BASE_CONF, **SAN_CONF),
                         dict(BASE_CONF, **SAN_CONF, **{"enable-test-operations": "on"})):
            h.write_conf(settings)
            h.start()
            for old_type in ("900", "901"):
                r = h.enter(CLIENT, "execute", old_type, "cmd_line=old test %s" % old_type,
                            "count=1", input="yes\n")
                check(r.returncode == 202001 & 255, "%s refused" % old_type, settings, r)
                check(r.stdout.startswith("tag ") and r.stdout.count("\n") == 1,
                      "nothing ran", r)
            r = h.kvd("stop")
            check(r.returncode == 0, "stop after the refusal", r)
            expect_all_removed(h, "stop after the refusal")
            with open(h.root + "/var/log/kelvane.audit", errors="replace") as f:
                audit = f.read()
            check("old test 900" in audit and "old test 901" in audit, "refusals audited",
                  audit[-2000:])


def read_trace(host, path=DAEMON_TRACE):
    try:
        with open(host.root + path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def kill_master_during_jobs(host, *holds):
    """Starts a daemon and runs one held job per hold (each called before its job starts, to
    set the delay rules that hold it), then kills the master with SIGKILL while they run;
    returns the pids of the child daemons left behind."""
    host.clear_delays()
    master = host.start()
    clients = []
    for n, hold in enumerate(holds):
        fired = host.fired()
        hold()
        clients.append(held_job(host)[0])
        check(wait_for(lambda: len(host.daemons()) == 2 + n), "a child daemon runs job %d" % n,
              host.daemons())
        # The job has read the configured systems and its call is held.
        check(wait_for(lambda: host.fired() > fired, 120), "job %d's storage call is held" % n,
              host.daemons())
    children = [p for p in host.daemons() if p != master]
    check(host.enter("/bin/kill", "-KILL", str(master)).returncode == 0, "kill -9 of the master")
    check(wait_for(lambda: master not in host.daemons(), 10), "the killed master is gone")
    for p in clients:
        p.kill()
        p.wait(timeout=60)
    return children


def hold_all(host, seconds, system="sys1"):
    return lambda: host.delay("*", seconds, system=system)


def scenario_orphans():
    """Child daemons of a killed master end on their own: a child whose job has ended goes at
    once, one whose job runs on goes when the hung-child time has passed."""
    # The first job must still run when the second job's call is held and the master is
    # killed (a loaded host takes many seconds for that), and end well before the hung-child
    # time. The waits below are bounds measured from those two times, not timings.
    first_hold, hung = 25, 50
    with Host(dict(SAN_CONF, **{"hung-child-daemon-wait-time": str(hung)})) as h:
        install_client(h)
        h.san()
        # The first job asks sys1 only, its first call held; the second asks sys2 too
        # (configured after the first job has read the list), whose calls are held 120 s.
        children = kill_master_during_jobs(
            h, lambda: h.delay("*", first_hold, times=1),
            lambda: (h.store("sys2", SYS2[1], SYS2[2]), hold_all(h, 120, "sys2")()))
        check(len(children) == 2, "both jobs still run when the master is killed (the first "
              "one's call is held %d s)" % first_hold, children)
        short, long_ = children
        check(wait_for(lambda: short not in h.daemons(), first_hold + 15),
              "the child daemon whose job ended is gone", h.daemons())
        check(long_ in h.daemons(), "the child daemon of a running job waits for its job",
              h.daemons())
        check(wait_for(lambda: not h.daemons(), hung + 15),
              "the child daemon of the running job is gone after the hung-child time",
              h.daemons())
        trace = read_trace(h)
        check("job ended, stopping the child daemon of a gone master" in trace and
              "ending the child daemon of a gone master" in trace,
              "the child daemons trace why they end", trace[-3000:])


def scenario_sweep():
    """stop, start and recover stop the child daemons that a killed master left behind, with a
    trace line each, and leave the children of a live master alone."""
    with Host(SAN_CONF) as h:
        install_client(h)
        h.san()
        for words in (["stop"], ["start"], ["recover"]):
            left = kill_master_during_jobs(h, hold_all(h, 120))
            r = h.kvd(*words)
            check(r.returncode == 0, " ".join(words) + " after a killed master", r)
            check(wait_for(lambda: not set(left) & set(h.daemons()), 10),
                  " ".join(words) + " stops the child daemon of the killed master", left,
                  h.daemons())
            trace = read_trace(h)
            check("stopping child daemon %d of an earlier master" % left[0] in trace,
                  " ".join(words) + " traces the child daemon it stops", trace[-2000:])
            if words == ["start"]:
                check(h.master_pid() is not None, "start runs a new master")
                h.kvd("-force", "stop")
            check(wait_for(lambda: not h.daemons(), 20), "nothing left", h.daemons())

        master = h.start()
        proc, _ = held_job(h)
        check(wait_for(lambda: len(h.daemons()) == 2), "a child daemon of the live master")
        child = [p for p in h.daemons() if p != master][0]
        r = h.kvd("recover")
        check(r.returncode == 0, "recover with a live master", r)
        # recover stops a child daemon it judges stale before it ends (traced before the
        # signal, then waited for): once it has ended, the child's fate is settled.
        trace = read_trace(h)
        check("stopping child daemon %d " % child not in trace,
              "recover does not stop the live master's child daemon", trace[-2000:])
        check(child in h.daemons(), "recover leaves the live master's child daemon alone",
              h.daemons())
        h.kvd("-force", "stop")
        proc.kill()
        proc.wait(timeout=60)
        expect_all_removed(h, "forced stop after the sweep")


def scenario_syncjobs():
    """Synchronous web-service jobs are answered once their command has ended, not at the
    master's next look: with its heart-beat at ten minutes (the longest wait between two
    looks), each call comes back and its child daemon is reaped. The limits below stop a hang;
    they are not timings."""
    with Host({"daemon-heartbeat-sync-request": "600"}) as h:
        install_client(h)
        master = h.start()
        for n in range(3):
            r = h.enter(CLIENT, "get-info", timeout=120)
            check(r.returncode == 0 and "returnCode 0" in r.stdout,
                  "synchronous job %d answered" % (n + 1), r)
        deadline = time.time() + 60
        while h.daemons() != [master] and time.time() < deadline:
            time.sleep(0.2)
        check(h.daemons() == [master], "the child daemons of the answered jobs are gone",
              h.daemons())
        r = h.kvd("stop")
        check(r.returncode == 0, "stop after the synchronous jobs", r)
        expect_all_removed(h, "stop after the synchronous jobs")


# Run inside the host: the jobs given as JSON [[kind, expected text, argv...], ...], one after
# another, each within a bound; one JSON line per job. Stops at the first job that fails or
# does not end within its bound, naming it.
DRIVE = r"""
import json, subprocess, sys
jobs, bound = json.loads(sys.argv[1]), float(sys.argv[2])
for n, (kind, expected, *argv) in enumerate(jobs, 1):
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=bound)
        ok = r.returncode != 127 and expected in r.stdout
        if kind == 'config list':
            ok = ok and r.returncode == 0
        line = {'n': n, 'kind': kind, 'ok': ok, 'status': r.returncode,
                'out': r.stdout[-300:], 'err': r.stderr[-300:]}
    except subprocess.TimeoutExpired:
        line = {'n': n, 'kind': kind, 'ok': False, 'status': None,
                'out': 'no answer within %g s' % bound, 'err': ''}
    print(json.dumps(line), flush=True)
    if not line['ok']:
        sys.exit(1)
"""

# The part of an in-host script that makes root's request: body (the SOAP envelope around the
# element root_post is given), auth and head, from the script's password and port.
_ROOT_POST = r"""
body = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
        'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
        'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0"><SOAP-ENV:Body>'
        'ELEMENT</SOAP-ENV:Body></SOAP-ENV:Envelope>').encode()
auth = base64.b64encode(('root:%s' % password).encode()).decode()
head = ('POST / HTTP/1.1\r\nHost: localhost:%d\r\nContent-Type: text/xml; charset=utf-8\r\n'
        'Content-Length: %d\r\nAuthorization: Basic %s\r\nConnection: close\r\n'
        'SOAPAction: ""\r\n\r\n' % (port, len(body), auth)).encode()
"""


def root_post(element):
    return _ROOT_POST.replace("ELEMENT", element)


# Run inside the host: N daemon status calls at once, their connections all open before the
# first request is sent; the first line of each answer, as JSON.
BURST = r"""
import base64, json, socket, sys
password, port, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
""" + root_post("<KVXCLI:DaemonStatusRequest/>") + r"""
socks = [socket.create_connection(('localhost', port), timeout=30) for _ in range(n)]
for s in socks:
    s.sendall(head + body)
answers = []
for s in socks:
    reply = b''
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    except OSError as e:
        reply = ('(%s)' % e).encode()
    answers.append(reply.split(b'\r\n', 1)[0].decode(errors='replace'))
print(json.dumps(answers))
"""

# Run inside the host: N connections to the daemon held open without a request while the
# command given runs; its exit status and output, as JSON. The command starts once the master
# serves them all (a thread each), not while some still wait to be accepted.
HOLDING = r"""
import json, os, socket, subprocess, sys, time
master, port, n, per, argv = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]),
                              sys.argv[5:])
threads = lambda: len(os.listdir('/proc/%s/task' % master))
before = threads()
# The connections come from as many local users as the per-caller cap asks, none above it.
holders = []
for k in range(0, n, per):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        for fd in [w] + [other for _, other in holders]:
            os.close(fd)  # each holder ends when its own pipe closes
        os.setgid(10)
        os.setuid(2001 + k // per)
        held = [socket.create_connection(('localhost', port), timeout=30)
                for _ in range(min(per, n - k))]
        os.read(r, 1)
        os._exit(0)
    os.close(r)
    holders.append((pid, w))
deadline = time.monotonic() + 60
while threads() < before + n and time.monotonic() < deadline:
    time.sleep(0.05)
try:
    if threads() < before + n:
        out = {'status': None, 'err': '',
               'out': 'the master serves %d of the %d connections' % (threads() - before, n)}
    else:
        try:
            r = subprocess.run(argv, capture_output=True, text=True, timeout=25)
            out = {'status': r.returncode, 'out': r.stdout[-300:], 'err': r.stderr[-300:]}
        except subprocess.TimeoutExpired:
            out = {'status': None, 'out': 'no answer within 25 s', 'err': ''}
    print(json.dumps(out))
finally:
    for pid, w in holders:
        os.close(w)
        os.waitpid(pid, 0)
"""

# The configuration's own defaults of daemon-max-connections and
# daemon-max-connections-per-peer.
DEFAULT_CONNECTION_CAP = 64
DEFAULT_PER_CALLER_CAP = 8
SOAK_PASSWORD = "Soak-pass 7"


def expect_jobs_settled(h, master, what):
    """Within a bounded wait the master has no child left, and its status report names no
    command in execution."""
    usage = kvhost.children_gone(h.enter, master)
    check(not usage["children"], "children of the master left after " + what,
          usage["children"])
    r = h.kvd("status")
    check(r.returncode == 0 and "No command in execution" in r.stdout + r.stderr,
          "status after %s: no command in execution" % what, r)


def scenario_soak():
    """Synchronous web-service jobs (get-info, the dataset backup preparation) and command-line
    jobs (config list), mixed, many more than the connection cap: each is answered, and
    afterwards, within a bounded wait, the master has no child in any state, its threads and
    descriptors are back where they were before the first job, as many concurrent status
    calls as root's cap are all answered, a job is still served with all but one slot of the
    cap held by other users (its child counts its own connections, not the master's), no
    command is in
    execution, and a stop ends at once.
    The bounds stop a hang; they are not timings."""
    with Host() as h:
        install_client(h)
        master = h.start()
        status, out, _ = pty_run(h, [KVD, "passwd"], [SOAK_PASSWORD, SOAK_PASSWORD])
        check(status == 0, "kelvaned passwd", out)
        kinds = [["get-info", "returnCode 0", CLIENT, "get-info"],
                 ["config list", "", CLIENT, "execute", "18", "cmd_line=kelvane config list"],
                 ["backup prepare", "returnCode", CLIENT, "vss-backup-prepare", "ds1"],
                 ["config list", "", CLIENT, "execute", "18", "cmd_line=kelvane config list"]]

        def drive(jobs, what):
            r = h.enter("/usr/bin/python3", "-c", DRIVE, json.dumps(jobs), "30", timeout=3600)
            lines = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
            if r.returncode != 0 or len(lines) != len(jobs):
                last = lines[-1] if lines else {}
                raise Failure("%s: job %s of %d (%s) failed: %s %s %s" % (
                    what, last.get("n", "?"), len(jobs), last.get("kind", "?"),
                    last.get("status"), last.get("out"), last.get("err") or r.stderr[-300:]))

        def settled():
            usage = kvhost.children_gone(h.enter, master)
            check(not usage["children"], "children of the master left after the jobs",
                  usage["children"])
            return usage

        idle = kvhost.daemon_usage(h.enter, master)
        jobs = [kinds[n % len(kinds)] for n in range(140)]  # 70 synchronous, 70 listings
        drive(jobs, "soak")
        usage = settled()
        deadline = time.time() + 30
        while (usage["threads"] > idle["threads"] or usage["fds"] > idle["fds"]) and \
                time.time() < deadline:
            time.sleep(0.2)
            usage = kvhost.daemon_usage(h.enter, master)
        check(usage["threads"] <= idle["threads"] and usage["fds"] <= idle["fds"],
              "the master's threads and descriptors are back at idle", idle, usage)

        # Root is one caller: as many of its status calls at once as its cap.
        answers = json.loads(h.py(BURST, SOAK_PASSWORD, "4094", str(DEFAULT_PER_CALLER_CAP)))
        refused = [a for a in answers if not a.endswith("200 OK")]
        check(not refused, "%d concurrent status calls all answered"
              % DEFAULT_PER_CALLER_CAP, refused)
        # With all but one slot of the cap held at the master, a job's request takes the last
        # one: the job's child, which counts its own connections, still takes the master's
        # polls.
        for kind, expected, *argv in kinds[:2]:
            held = json.loads(h.py(HOLDING, str(master), "4094",
                                   str(DEFAULT_CONNECTION_CAP - 1), str(DEFAULT_PER_CALLER_CAP),
                                   *argv))
            check(held["status"] == 0 and expected in held["out"],
                  "%s with %d connections held at the master"
                  % (kind, DEFAULT_CONNECTION_CAP - 1), held)
        expect_jobs_settled(h, master, "the held jobs")
        try:
            r = h.kvd("stop", timeout=5)
        except subprocess.TimeoutExpired:
            raise Failure("kelvaned stop did not end within 5 s after the jobs")
        check(r.returncode == 0, "stop after the jobs", r)
        expect_all_removed(h, "stop after the soak")


# Run inside the host: one client of the TLS soak. It runs its jobs one after another over
# HTTPS for the seconds given, each within a bound, and prints one JSON line per job: its kind,
# exit status and seconds. A job that gets no answer within the bound is printed with the
# status null; the client goes on with its next job.
TLS_CLIENT = r"""
import json, subprocess, sys, time
bound, seconds, argvs = float(sys.argv[1]), float(sys.argv[2]), json.loads(sys.argv[3])
end = time.monotonic() + seconds
while time.monotonic() < end:
    for kind, *argv in argvs:
        began = time.monotonic()
        try:
            status = subprocess.run(argv, capture_output=True, text=True,
                                    timeout=bound).returncode
        except subprocess.TimeoutExpired:
            status = None
        print(json.dumps({'kind': kind, 'status': status,
                          'seconds': round(time.monotonic() - began, 2)}), flush=True)
"""

# Run inside the host: kelvaned status every half second until the file given exists; one
# JSON line per probe (exit status, seconds; status null when it got no answer within the
# bound).
STATUS_PROBES = r"""
import json, os, subprocess, sys, time
kvd, stop_file, bound = sys.argv[1], sys.argv[2], float(sys.argv[3])
while not os.path.exists(stop_file):
    began = time.monotonic()
    try:
        status = subprocess.run([kvd, 'status'], capture_output=True, text=True,
                                timeout=bound).returncode
    except subprocess.TimeoutExpired:
        status = None
    print(json.dumps({'status': status, 'seconds': round(time.monotonic() - began, 2)}),
          flush=True)
    time.sleep(0.5)
"""

TLS_SOAK_CLIENTS = 16
TLS_SOAK_SECONDS = 70


def scenario_tlssoak():
    """The daemon over HTTPS, its jobs' storage calls over HTTPS, 16 clients of synchronous
    and command-line jobs at once while the storage system goes down and comes back, with
    clients that go away without polling their jobs (one right after the execute, one at its
    question): every job gets an answer, every status probe meanwhile is answered, the master
    is left with no child but those of the jobs whose clients went away, its threads and
    descriptors back at idle; a stop ends those jobs too and takes at most 5 s. The figures
    are printed; the bounds stop a hang, they are not timings."""
    pem = "/opt/TSLYkelvane/kelvaned.pem"
    # All the clients are root: its per-caller cap is raised above their number, so that the
    # soak loads the forks and the TLS calls rather than the cap (the hostile rows test that).
    conf = {"use-https-to-daemon": "on", "kvx-daemon-certificate-path": pem,
            "use-https-to-storage-system": "on", "storage-api-retry-sleep": "0",
            "daemon-max-connections-per-peer": "32"}
    with Host(conf) as h:
        files = https_files(tempfile.mkdtemp(dir=h.top))
        with open(h.root + pem, "w") as out:
            out.write(files["key2048"] + files["cert2048"])
        os.chmod(h.root + pem, 0o600)
        install_client(h)
        h.san()
        h._simhost("add-ca", h.sim, os.path.join(h.sim, "san", "ca", "ca.crt"))
        master = h.start()
        say("tlssoak: daemon started")
        idle = kvhost.daemon_usage(h.enter, master)
        https = [CLIENT, "-https"]
        kinds = [["get-info"] + https + ["get-info"],
                 ["config list"] + https + list(("execute",) + HELD_LIST)]
        stop_file = "/tmp/tls-soak-done"
        probes = subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", STATUS_PROBES, KVD,
             stop_file, "30"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        clients = [subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", TLS_CLIENT, "90",
             str(TLS_SOAK_SECONDS), json.dumps(kinds)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(TLS_SOAK_CLIENTS)]
        began = time.monotonic()
        # Clients that go away without polling: one right after its execute, one at the
        # question of its job (config set of a system already configured).
        gone = []
        proc, tag = start_job(h, *HELD_LIST, options=["-https"])
        proc.kill()
        proc.wait(timeout=60)
        gone.append(tag)
        h.store("sys1", "olduser", "old secret")
        proc, tag = start_job(h, *CONFIG_SET, options=["-https"])
        read_until(proc.stdout, "(y/n) ", 60)
        proc.kill()
        proc.wait(timeout=60)
        gone.append(tag)
        h.store("sys1", SYS1[1], SYS1[2])
        # The storage system goes down and comes back while the clients run.
        time.sleep(10)
        h.stop_san()
        time.sleep(15)
        h.start_san()
        results = []
        for p in clients:
            out, err = p.communicate(timeout=3600)
            results += [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        load_seconds = time.monotonic() - began
        h.enter("/usr/bin/touch", stop_file)
        out, _ = probes.communicate(timeout=120)
        probed = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        unanswered = [r for r in results if r["status"] is None or r["status"] == 127]
        slow_probes = [p for p in probed if p["status"] != 0]
        usage = kvhost.daemon_usage(h.enter, master)
        deadline = time.time() + 30
        while (usage["threads"] > idle["threads"] or usage["fds"] > idle["fds"] + len(gone)
               or len(usage["children"]) > len(gone)) and time.time() < deadline:
            time.sleep(0.2)
            usage = kvhost.daemon_usage(h.enter, master)
        began = time.monotonic()
        try:
            stopped = h.kvd("stop", timeout=60)
        except subprocess.TimeoutExpired:
            stopped = None
        stop_seconds = time.monotonic() - began
        say("tlssoak: %d jobs from %d clients in %.0f s, %d unanswered; %d status probes, "
            "%d unanswered, longest %.1f s; children left %d, %d of them zombies (%d clients "
            "gone); threads %d (idle %d), descriptors %d (idle %d); stop in %.1f s"
            % (len(results), TLS_SOAK_CLIENTS, load_seconds, len(unanswered), len(probed),
               len(slow_probes), max([p["seconds"] for p in probed] or [0]),
               len(usage["children"]), len([c for c in usage["children"] if c["state"] == "Z"]),
               len(gone), usage["threads"], idle["threads"], usage["fds"], idle["fds"],
               stop_seconds))
        check(len(results) >= TLS_SOAK_CLIENTS * len(kinds), "every client ran its jobs",
              len(results))
        check(not unanswered, "every job of the soak answered", unanswered[:5])
        check(probed and not slow_probes, "every status probe answered", slow_probes[:5])
        check(all(c["state"] != "Z" for c in usage["children"]) and
              len(usage["children"]) <= len(gone),
              "no child left but those of the clients gone, none a zombie", usage["children"])
        check(usage["threads"] <= idle["threads"],
              "the master's threads are back at idle", idle, usage)
        # A job whose client has gone keeps the end of its child's pipe until it is ended.
        check(usage["fds"] <= idle["fds"] + len(usage["children"]),
              "the master's descriptors are back at idle", idle, usage)
        check(stopped is not None and stop_seconds <= 5,
              "kelvaned stop ends within 5 s after the soak", stop_seconds)
        check(stopped.returncode == 0, "stop after the soak", stopped)
        expect_all_removed(h, "stop after the TLS soak")


# Run inside the host: N clients at once, each running the command given one run after another
# for the seconds given (at least twice), each run within a bound; one JSON list of the runs
# (client, exit status, seconds, its output). A run without an answer within the bound has the
# status null.
BUSY_CLIENTS = r"""
import json, subprocess, sys, threading, time
argv, n, seconds, bound = json.loads(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), \
    float(sys.argv[4])
gate = threading.Barrier(n)
runs, lock = [], threading.Lock()
def client(k):
    gate.wait()
    end, done = time.monotonic() + seconds, 0
    while done < 2 or time.monotonic() < end:
        done += 1
        began = time.monotonic()
        try:
            p = subprocess.run(argv, capture_output=True, text=True, timeout=bound)
            status, out, err = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired:
            status, out, err = None, '', 'no answer within %s s' % bound
        with lock:
            runs.append({'client': k, 'status': status, 'out': out, 'err': err[-300:],
                         'seconds': round(time.monotonic() - began, 2)})
threads = [threading.Thread(target=client, args=(k,)) for k in range(n)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps(runs))
"""

# Run inside the host: root's status request for a job that does not exist, once every 20 ms
# until the file given exists, each on a connection of its own (over TLS when asked, the
# daemon's certificate not checked); prints how many were refused for the caps (HTTP 503, or a
# close before the handshake) and how many answered, as JSON.
CAP_PROBES = r"""
import base64, json, os, socket, ssl, sys, time
password, port, tls, stop_file = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1', sys.argv[4]
""" + root_post("<KVXCLI:StatusTag><KVXCLI:tag>NoSuchJob0</KVXCLI:tag></KVXCLI:StatusTag>") + r"""
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
counts = {'refused': 0, 'answered': 0, 'other': 0}
while not os.path.exists(stop_file):
    try:
        s = socket.create_connection(('localhost', port), timeout=30)
        if tls:
            try:
                s = context.wrap_socket(s)
            except (ssl.SSLError, OSError):
                counts['refused'] += 1
                continue
        s.sendall(head + body)
        reply = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        s.close()
        line = reply.split(b'\r\n', 1)[0]
        kind = 'refused' if b' 503 ' in line else 'answered' if b' 200 ' in line else 'other'
        counts[kind] += 1
    except OSError:
        counts['other'] += 1
    time.sleep(0.02)
print(json.dumps(counts))
"""

# Run inside the host: N of root's connections that never complete a request (over TLS never
# begin the handshake), each holding one of root's slots until the receive time-out; "held"
# once they are open, then sleeps until it is killed.
HOLD_ROOT = r"""
import socket, sys, time
port, n, tls = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == '1'
held = [socket.create_connection(('localhost', port), timeout=30) for _ in range(n)]
if not tls:
    for s in held:
        s.sendall(b'POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n<')
print('held', flush=True)
time.sleep(600)
"""

BUSY_ROOT_CLIENTS = 64
BUSY_ROOT_SECONDS = 20
# Of root's 8 slots some are held (for the receive time-out, longer than the load), so that the
# commands meet the cap however slowly the machine runs them: 6 over HTTP, 4 over HTTPS, whose
# handshakes hold a slot longer.
BUSY_ROOT_HELD = {False: DEFAULT_PER_CALLER_CAP - 2, True: DEFAULT_PER_CALLER_CAP // 2}
BUSY_ROOT_PASSWORD = "Busy-root 9"


def busy_root(https):
    """64 of root's kelvane commands at once, for 20 s, under the default caps (8 connections
    of one caller, 64 in all) with 6 of root's 8 (4 over HTTPS) held by silent connections, over
    HTTP or HTTPS: root's connections meet the caps (a probe of root's is refused at times: 503,
    or over TLS a close before the handshake), and every command succeeds all the same with the
    output of one run alone; root's status is answered meanwhile, and afterwards the master has
    no child and no command in execution. It checks outcomes, not times: the bound on each
    command stops a hang."""
    conf = {}
    pem = "/opt/TSLYkelvane/kelvaned.pem"
    if https:
        conf = {"use-https-to-daemon": "on", "kvx-daemon-certificate-path": pem}
    with Host(conf) as h:
        if https:
            files = https_files(tempfile.mkdtemp(dir=h.top))
            with open(h.root + pem, "w") as out:
                out.write(files["key2048"] + files["cert2048"])
            os.chmod(h.root + pem, 0o600)
        master = h.start()
        status, out, _ = pty_run(h, [KVD, "passwd"], [BUSY_ROOT_PASSWORD] * 2)
        check(status == 0, "kelvaned passwd", out)
        alone = h.enter(KELVANE, "config", "list")
        check(alone.returncode == 0 and alone.stdout.strip(), "config list alone", alone)
        stop_file = "/tmp/busy-root-done"
        port = "4095" if https else "4094"
        holders = subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", HOLD_ROOT, port,
             str(BUSY_ROOT_HELD[https]), "1" if https else "0"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = kvhost.readline_within(holders.stdout, "the slot holders' line").strip()
        check(line == "held", "root's slots held", line, holders.poll())
        probes = subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", STATUS_PROBES, KVD,
             stop_file, "30"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        caps = subprocess.Popen(
            [SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", CAP_PROBES,
             BUSY_ROOT_PASSWORD, port, "1" if https else "0", stop_file],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        began = time.monotonic()
        r = h.enter("/usr/bin/python3", "-c", BUSY_CLIENTS, json.dumps([KELVANE, "config", "list"]),
                    str(BUSY_ROOT_CLIENTS), str(BUSY_ROOT_SECONDS), "120", timeout=1800)
        seconds = time.monotonic() - began
        h.enter("/usr/bin/touch", stop_file)
        out, _ = probes.communicate(timeout=120)
        probed = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        out, err = caps.communicate(timeout=120)
        holders.kill()
        holders.wait(timeout=60)
        check(caps.returncode == 0, "the cap probes ran", out, err)
        capped = json.loads(out)
        check(r.returncode == 0, "the clients ran", r)
        runs = json.loads(r.stdout)
        failed = [run for run in runs if run["status"] != 0 or run["out"] != alone.stdout]
        say("%s: %d commands of %d root clients in %.0f s, %d failed, longest %.1f s; root's "
            "probe connections meanwhile %s; %d status probes, longest %.1f s"
            % ("HTTPS" if https else "HTTP", len(runs), BUSY_ROOT_CLIENTS, seconds, len(failed),
               max(run["seconds"] for run in runs), capped, len(probed),
               max([p["seconds"] for p in probed] or [0])))
        check(len({run["client"] for run in runs}) == BUSY_ROOT_CLIENTS and
              len(runs) >= 2 * BUSY_ROOT_CLIENTS, "every client ran its commands", len(runs))
        check(not failed, "every command succeeded with the listing", failed[:3])
        # The load held root at its cap: the commands met the refusals they had to outlast.
        check(capped["refused"] > 0 and capped["answered"] > 0 and not capped["other"],
              "root's probe connections were refused for the cap at times, else answered",
              capped)
        check(probed and all(p["status"] == 0 for p in probed),
              "root's status answered during the load", probed[:5])
        expect_jobs_settled(h, master, "the commands")
        r = h.kvd("stop", timeout=60)
        check(r.returncode == 0, "stop after the commands", r)
        expect_all_removed(h, "stop after the busy root")


def scenario_busyroot():
    busy_root(False)


def scenario_busyroottls():
    busy_root(True)


KELVANE = "/opt/TSLYkelvane/bin/kelvane"

# Commands that name a storage system volume, a LUN, a disk group, a file system or a snapshot:
# (command words before the name, the option, bad names the command refuses, words after). A
# file system's name may be bad in two ways: naming nothing, or naming no possible path.
BAD_NAME_ROWS = (
    (["snap", "show"], "-filervol", ["sys1:"], []),
    (["snap", "show"], "-lun", ["sys1:/vol/"], []),
    (["snap", "show"], "-dg", ["no_such_dg"], []),
    (["snap", "show"], "-fs", ["/no/such/fs", "/etc/hosts/x"], []),
    (["snap", "show"], "-snapname", ["vol1snap"], []),
    (["storage", "show"], "-filervol", ["sys1:"], []),
    (["storage", "show"], "-lun", ["sys1:/vol/"], []),
    (["storage", "show"], "-dg", ["no_such_dg"], []),
    (["storage", "show"], "-fs", ["/no/such/fs", "/etc/hosts/x"], []),
    (["snap", "create"], "-fs", ["/no/such/fs", "/etc/hosts/x"], ["-snapname", "s1"]),
    (["snap", "create"], "-lun", ["sys1:/vol/"], ["-snapname", "s1"]),
    (["snap", "delete"], "", ["vol1snap"], []),
    (["storage", "delete"], "-lun", ["sys1:/vol/"], []),
    (["storage", "delete"], "-dg", ["no_such_dg"], []),
)


def refusal(r, name):
    """What a command's output refuses: its exit status, the message numbers, and line by line
    the report's severity and the head of its text (without the name, up to the first colon)."""
    kinds = set()
    numbers = set()
    for line in (r.stdout + r.stderr).splitlines():
        m = re.match(r"(\d{4}-\d{3}) ([A-Za-z ]+ error): (.*)", line)
        if m:
            numbers.add(m.group(1))
            text = m.group(3).replace(name, "") if name.strip() else m.group(3)
            kinds.add((m.group(2), text.split(":", 1)[0].strip()))
    return r.returncode, sorted(numbers), sorted(kinds)


def same_refusal(got, expected):
    return got[0] == expected[0] and (got[1] == expected[1] or got[2] == expected[2])


def scenario_badnames():
    """Empty and blank names of the options that name storage and host entities get the
    refusal the command gives another bad name of the option (its message numbers and exit
    status), never an abort of the child daemon: no "Status call to KVX daemon failed", no
    assertion in the trace, no child left in any state. A child killed by a signal while its
    job runs is reaped at once, and its client is told that the command's process ended
    before it answered, with the job's tag."""
    with Host(SAN_CONF) as h:
        install_client(h)
        h.san()
        master = h.start()
        failures = []
        for words, option, bad_names, after in BAD_NAME_ROWS:
            argv = [KELVANE] + words + ([option] if option else [])
            refusals = []
            for bad in bad_names:
                refusals.append(refusal(h.enter(*(argv + [bad] + after), timeout=120), bad))
                check(refusals[-1][0] != 0, "the bad name is refused", argv, bad, refusals[-1])
            for name in ("", " ", "\t"):
                r = h.enter(*(argv + [name] + after), timeout=120)
                row = "%s %r" % (" ".join(words + [option]), name)
                got = refusal(r, name)
                # A tab is a control character, which a host entity's name may not hold: its
                # own refusal says so.
                control = name == "\t" and got[0] != 0 and "0002-962" in got[1]
                if not (control or any(same_refusal(got, expected) for expected in refusals)) \
                        or "Status call to KVX daemon failed" in r.stderr + r.stdout:
                    failures.append((row, got, refusals, r.stdout[-300:], r.stderr[-300:]))
                usage = kvhost.children_gone(h.enter, master, seconds=10)
                if usage["children"]:
                    failures.append((row, "children left", usage["children"]))
        trace = read_trace(h)
        check("Assertion detected" not in trace, "no assertion in the daemon's trace",
              trace[trace.find("Assertion detected") - 500:][:1500])
        check(not failures, "empty and blank names refused as bad names are", failures)

        # A child killed while its job runs: reaped at once, its client told.
        h.delay(VERSION_CALL, 60)
        proc, tag = held_job(h)
        check(wait_for(lambda: len(h.daemons()) == 2), "a child daemon runs the job",
              h.daemons())
        child = [p for p in h.daemons() if p != master][0]
        check(h.enter("/bin/kill", "-KILL", str(child)).returncode == 0, "kill -9 of the child")
        usage = kvhost.children_gone(h.enter, master, seconds=5)
        check(not usage["children"], "the killed child is reaped at once", usage["children"])
        out, err = proc.communicate(timeout=60)
        check(proc.returncode != 0, "the client's command failed", proc.returncode, out, err)
        check(("The command's process ended before it answered (job %s, killed by signal 9"
               % tag) in err, "the client is told the command's process ended", out, err)
        h.clear_delays()
        r = h.kvd("stop")
        check(r.returncode == 0, "stop", r)
        expect_all_removed(h, "stop after the bad names")


def scenario_quickstart():
    """With a start interval of 0 a start still waits for the daemon to answer and succeeds;
    a start and a stop with the defaults succeed too (their times are figures, not checks:
    bench/daemon/daemon_figures.py)."""
    with Host({"daemon-start-wait-interval": "0"}) as h:
        r = h.kvd("start")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "start with interval 0", r)
        check(h.master_pid() is not None, "the daemon runs after a start with interval 0")
        check(h.kvd("status").returncode == 0, "status after a start with interval 0")
        r = h.kvd("stop")
        check(r.returncode == 0 and "Successfully stopped daemon\n" in r.stderr, "stop", r)
        expect_all_removed(h, "stop after a start with interval 0")

        h.write_conf({})
        h.start()
        r = h.kvd("stop")
        check(r.returncode == 0 and "Successfully stopped daemon\n" in r.stderr,
              "stop with the default settings", r)
        expect_all_removed(h, "stop with the default settings")
        r = h.kvd("-force", "recover")
        check(r.returncode == 127, "forced recover without a daemon", r)
        h.start()
        r = h.kvd("-force", "recover")
        check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
              "forced recover with the default accept time-out starts a new daemon", r)
        h.kvd("-force", "stop")
        expect_all_removed(h, "stop after the forced recover")


SCENARIOS = {
    "lifecycle": scenario_lifecycle,
    "signals": scenario_signals,
    "restart": scenario_restart,
    "recover": scenario_recover,
    "passwd": scenario_passwd,
    "words": scenario_words,
    "failures": scenario_failures,
    "https": scenario_https,
    "jobs": scenario_jobs,
    "load": scenario_load,
    "prompt": scenario_prompt,
    "orphans": scenario_orphans,
    "sweep": scenario_sweep,
    "quickstart": scenario_quickstart,
    "syncjobs": scenario_syncjobs,
    "soak": scenario_soak,
    "tlssoak": scenario_tlssoak,
    "busyroot": scenario_busyroot,
    "busyroottls": scenario_busyroottls,
    "badnames": scenario_badnames,
}


def can_run():
    if os.geteuid() != 0 or not SIMHOST or not BUILD:
        return False
    if not os.path.exists(os.path.join(BUILD, "sbl", "kelvaned")):
        return False
    r = subprocess.run(["unshare", "--mount", "--ipc", "--pid", "--fork", "true"],
                       capture_output=True, timeout=60)
    return r.returncode == 0


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces and a built kelvaned")


if __name__ == "__main__":
    sys.exit(main())
