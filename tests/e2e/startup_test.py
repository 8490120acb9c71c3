#!/usr/bin/env python3
"""kelvaned's real start-up inside simulated hosts: the assistants initialised and their
versions checked, the guest detection and the host storage-stack selection, as the host's
profile and faults make them come out.

Each scenario runs in a simulated host of its own (a fresh directory in the hosts' directory, always destroyed):
the product is installed with its CMake install rules and started with `kelvaned start`.

    startup_test.py SCENARIO...      (SIMHOST and KV_BUILD_DIR from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root or no namespaces).
"""
import json
import os
import shutil
import subprocess
import sys
import time

import kvhost
from kvhost import Failure, check, say

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_PROFILE = os.path.join(SOURCE, "sim", "host", "profiles", "default.json")
KVD = "/opt/TSLYkelvane/bin/kelvaned"
CONF = "/opt/TSLYkelvane/kelvane.conf"
STACK_XML = "/opt/TSLYkelvane/xml/storagestack.xml"
INIT_TRACE = "/var/log/kv-trace.log.init"
DAEMON_TRACE = "/var/log/kelvaned.trace"

# Quick start and stop; one start attempt, so that a refused start-up runs once.
BASE_CONF = {
    "daemon-start-wait-interval": "1",
    "daemon-accept-timeout": "1",
    "daemon-start-retry-attempts": "1",
    "daemon-status-retry-attempts": "2",
    "trace-enabled": "on",
    "trace-level": "7",
}

# The progress of the assistant initialisation, in the order the trace must show it.
PROGRESS = [
    "-Initializing VM Assistants", "-Initializing File System Assistants",
    "-Initializing OS Assistants", "-Initializing Host Cluster Assistants",
    "-Initializing Multipathing Assistants", "-Initializing HBA Assistants",
    "-Verifying VM Assistant versions", "-Verifying File System Assistant version",
    "-Verifying Multipathing Assistant version", "-Verifying Host Cluster Assistant version",
    "-Verifying OS Assistant version", "-Verifying HBA Assistant version",
    "-Initializing CadmosI", "Running in a non-virtual environment",
    "Virtual FC HBA not loaded", "-Initialization complete",
]

NO_SAN_STACK = ("WARNING!!! Unable to find a SAN storage stack. Please verify that the "
                "appropriate transport protocol, volume manager, file system and multipathing "
                "type are installed and configured in the system. If NFS is being used, this "
                "warning message can be ignored. \n")

# Run inside the host: become a subreaper, run the command, then report the exit status of
# every descendant that ended (the detached daemon included) as JSON.
REAPER = r"""
import ctypes, json, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = subprocess.Popen(sys.argv[1:])
statuses = []
deadline = time.time() + 30
while time.time() < deadline:
    try:
        pid, status = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if pid == 0:
        time.sleep(0.1)
        continue
    statuses.append({'main': pid == child.pid, 'status': os.waitstatus_to_exitcode(status)})
sys.stderr.flush()
print(json.dumps(statuses))
"""


# Run inside the host: the pids of the processes started as the program given.
PROCS = r"""
import os, sys
for d in os.listdir('/proc'):
    try:
        with open('/proc/%s/cmdline' % d, 'rb') as f:
            argv = f.read().split(b'\0')
        with open('/proc/%s/stat' % d) as f:
            zombie = f.read().rsplit(')', 1)[1].split()[0] == 'Z'
    except (OSError, IndexError):
        continue
    if argv and argv[0].decode(errors='replace') == sys.argv[1] and not zombie:
        print(d)
"""


def profile(**changes):
    with open(DEFAULT_PROFILE) as f:
        p = json.load(f)
    p.update(changes)
    return p


class Host:
    """One simulated host with the product installed and its configuration written."""

    def __init__(self, prof=None, conf=None):
        self.top = kvhost.host_dir("kvd-start.")
        self.sim = os.path.join(self.top, "host")
        self.root = os.path.join(self.sim, "root")
        try:
            args = ["create", self.sim]
            if prof is not None:
                path = os.path.join(self.top, "profile.json")
                with open(path, "w") as f:
                    json.dump(prof, f)
                args += ["--profile", path]
            self._simhost(*args)
            self._simhost("install", self.sim, BUILD)
            self._simhost("start", self.sim)
            settings = dict(BASE_CONF)
            settings.update(conf or {})
            with open(self.root + CONF, "w") as f:
                for k, v in settings.items():
                    f.write('%s="%s"\n' % (k, v))
        except BaseException:
            self.destroy()
            raise

    def _simhost(self, *args):
        r = subprocess.run([SIMHOST] + list(args), capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise Failure("simhost %s failed: %s%s" % (args[0], r.stdout, r.stderr))

    def destroy(self):
        try:
            subprocess.run([SIMHOST, "destroy", self.sim], capture_output=True, timeout=120)
        finally:
            shutil.rmtree(self.top, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.destroy()

    def enter(self, *argv, timeout=120):
        return subprocess.run([SIMHOST, "enter", self.sim, "--"] + list(argv),
                              capture_output=True, text=True, timeout=timeout)

    def read(self, path):
        try:
            with open(self.root + path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def start(self, *env):
        """kelvaned start (with NAME=value environment entries); the result and the host
        commands the start ran."""
        cmdlog = os.path.join(self.sim, "state", "cmdlog")
        open(cmdlog, "w").close()
        argv = (["/usr/bin/env"] + list(env) if env else []) + [KVD, "start"]
        r = self.enter(*argv)
        with open(cmdlog) as f:
            commands = [json.loads(line) for line in f if line.strip()]
        return r, commands

    def stop(self):
        r = self.enter(KVD, "stop")
        check(r.returncode == 0 and "Successfully stopped daemon\n" in r.stderr, "stop", r)

    def daemons(self):
        """Pids of the host's kelvaned processes."""
        r = self.enter("/usr/bin/python3", "-c", PROCS, KVD)
        return r.stdout.split()


def started(r):
    check(r.returncode == 0 and "Successfully started daemon\n" in r.stdout,
          "kelvaned start did not start the daemon", r)


def in_order(text, items, what):
    at = 0
    for item in items:
        found = text.find('"%s\n"' % item, at)
        check(found >= 0, "%s: progress text %r missing or out of order" % (what, item))
        at = found


def selected_stack(host):
    lines = [l for l in host.read(DAEMON_TRACE).splitlines() if "kelvaned:stackInit(): " in l]
    check(lines, "no stack selection in the daemon trace")
    return lines[-1].split("kelvaned:stackInit(): ", 1)[1]


# ----- scenarios ----------------------------------------------------------------------------


def scenario_default():
    """The default host: every kind initialised in order, versions checked, no warning, the
    MPxIO stack over iSCSI selected; the volume manager does no host work at start-up."""
    with Host() as h:
        r, commands = h.start("CORBEL_TRACE_ASSISTANT_COMMANDS=1")
        started(r)
        in_order(h.read(INIT_TRACE), PROGRESS, "default host")
        check("WARNING" not in r.stderr, "no warning on the default host", r.stderr)
        check(selected_stack(h) ==
              "Selected default stack :fs=ufs; vm = solarissvm, mp = solarismpxio",
              "default stack", selected_stack(h))
        for flavour in ("SolarissvmVm", "UfsFs", "SolarisnullMp", "SolarismpxioMp", "SolarisOs",
                        "SolarisiscsiHba"):
            check("Asst %s func isVersionOkay\n" % flavour in r.stdout,
                  "version of %s checked" % flavour, r.stdout)
        check("Asst SunCluster func isVersionOkay" not in r.stdout,
              "no cluster flavour without the cluster package")
        names = [c["command"] for c in commands]
        check(not [n for n in names if n.startswith("meta")],
              "no volume-manager command at start-up", names)
        h.stop()


def scenario_profiles():
    """Profiles change the outcome: MPxIO off, the cluster package, a virtual guest."""
    cluster_pkg = {"PKG": "SUNWscr", "NAME": "Cluster framework", "ARCH": "i386",
                   "VERSION": "3.2.0,REV=2006.12.05.22.58", "BASEDIR": "/",
                   "CATEGORY": "system", "DESC": "Cluster framework software",
                   "PKGINST": "SUNWscr", "STATUS": "completely installed"}
    with_cluster = profile()
    with_cluster["packages"]["SUNWscr"] = cluster_pkg
    cases = [
        ("MPxIO off", profile(mpxio=False),
         "Selected default stack :fs=ufs; vm = solarissvm, mp = solarisnull"),
        ("cluster package", with_cluster,
         "Selected default stack :fs=ufs; vm = solarissvm, mp = solarismpxio"),
        ("virtual guest", profile(virtual_guest=True),
         "Selected default stack :fs=ufs; vm = solarissvm, mp = solarismpxio"),
    ]
    for what, prof, stack in cases:
        with Host(prof) as h:
            r, _ = h.start("CORBEL_TRACE_ASSISTANT_COMMANDS=1")
            started(r)
            trace = h.read(INIT_TRACE)
            in_order(trace, PROGRESS, what)
            check(selected_stack(h) == stack, what + ": stack", selected_stack(h))
            check("Asst SolarissvmVm func isVersionOkay\n" in r.stdout,
                  what + ": the volume manager registers", r.stdout)
            check(("Asst SunCluster func isVersionOkay\n" in r.stdout) ==
                  (what == "cluster package"), what + ": cluster flavour", r.stdout)
            if what == "MPxIO off":
                check("Asst SolarismpxioMp func isVersionOkay" not in r.stdout,
                      what + ": no MPxIO flavour")
            if what == "virtual guest":
                # VMware is detected and its client made, but with the default transport
                # iSCSI the guest is no supported one.
                check("isVirtualEnvi virtual OS = VMware" in trace, what + ": detected")
                check("KVX not running in virtualization supported Guest OS." in trace,
                      what + ": not FCP")
                check("loadVirtualInstance: Did not get virtual interface." in trace,
                      what + ": no client")
            h.stop()


# The daemon's start line when the environment arms test points.
ARMED_LINE = "kelvaned: fault injection is armed: CORBEL_TESTPOINTS="


def scenario_failures():
    """What does not stop the start (the test point, an unusable description) and what does
    (a refused OS release: the report on standard output, the daemon ends with 13)."""
    with Host() as h:
        r, _ = h.start("CORBEL_TESTPOINTS=sblapi:disableVmAsstant")
        started(r)
        trace = h.read(INIT_TRACE)
        check('"-Disable VM Assistant: solarissvm \n"' in trace, "test point's progress text")
        check(NO_SAN_STACK in r.stderr, "no SAN stack without a volume manager", r.stderr)
        armed = h.read(DAEMON_TRACE).count(ARMED_LINE + "sblapi:disableVmAsstant\n")
        check(armed == 1, "the daemon's start line names the armed test point", armed)
        h.stop()

        # Unarmed, the same host has its stack again.
        r, _ = h.start()
        started(r)
        check("WARNING" not in r.stderr, "no warning without the test point", r.stderr)
        check(h.read(DAEMON_TRACE).count(ARMED_LINE) == armed, "no armed line without it")
        h.stop()

        with open(h.root + STACK_XML, "w") as f:
            f.write("<storagestack><filesystems>")
        r, _ = h.start()
        started(r)
        check(NO_SAN_STACK in r.stderr, "unusable description", r.stderr)
        check("kelvaned:stackInit(): storage stack description: " in h.read(DAEMON_TRACE),
              "the unusable description is traced")
        h.stop()

        with open(os.path.join(h.sim, "state", "faults"), "w") as f:
            f.write(json.dumps({"match": "^uname -r$", "status": 0, "stdout": "5.7\n"}) + "\n")
        r = h.enter("/usr/bin/python3", "-c", REAPER, KVD, "start")
        check(r.returncode == 0, "reaper", r)
        ended = json.loads(r.stdout.strip().splitlines()[-1])
        out = "\n".join(r.stdout.strip().splitlines()[:-1])
        check("0001-175 Admin error: Failed OS solaris version check : " in out,
              "the refused version's report line on standard output", r.stdout)
        check([e for e in ended if not e["main"] and e["status"] == 13],
              "the daemon ends with 13", ended)
        check([e for e in ended if e["main"] and e["status"] != 0], "the start fails", ended)
        deadline = time.monotonic() + 30
        while h.daemons() and time.monotonic() < deadline:
            time.sleep(0.2)
        check(not h.daemons(), "no daemon left after the refused start-up", h.daemons())


SCENARIOS = {
    "default": scenario_default,
    "profiles": scenario_profiles,
    "failures": scenario_failures,
}


def can_run():
    if os.geteuid() != 0 or not SIMHOST or not BUILD:
        return False
    r = subprocess.run(["unshare", "--mount", "--ipc", "--pid", "--fork", "true"],
                       capture_output=True, timeout=60)
    return r.returncode == 0


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces and a built kelvaned")


if __name__ == "__main__":
    sys.exit(main())
