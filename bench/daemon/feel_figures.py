#!/usr/bin/env python3
"""Figures of the speed a user feels, in a simulated host (a measurement, not a test). Every
command is timed inside the host by one timer (a `simhost enter` costs some 20 ms, more than
most of what is measured); each pair runs A B A B, so a busy machine slows both alike, and the
ratio is that of the medians.

- `kelvane help` (no daemon call) against `kelvaned status` (one status call of the daemon's
  own program);
- a quick job as the client sees it: `kelvane config list` against `kelvaned status`;
- `execute` of that listing through the test client against one `daemon-status`;
- a discovery get-info (a synchronous web-service job) against one `daemon-status`;
- the end's lag: `kelvane config list -version` with the storage system's version call held
  D ms longer by a delay rule (D = 30, 1300, 2500), as wall(D) - wall(0) - D: what the client
  adds between the job's end and its own exit, at any length of job;
- the host commands one `kelvaned start` runs, from the host's cmdlog;
- the calls one execute of the listing takes, from the daemon trace: the client's status polls
  (those the daemon held until the job changed, and those it answered before the job's end),
  the master's status and stop calls to the child daemon, and the job ends the child handed
  over with its word (each one a status call to the child not made);
- how often the daemon password file is opened for one execute of the listing, and for one
  `kelvane config list` (strace on the master daemon and its children);
- synchronous web-service jobs (discovery get-info) and whole listings as their callers see
  them, one after another for a few seconds (daemon_bench, when built): calls per second and
  milliseconds per call.

    feel_figures.py [--runs N]
        (SIMHOST and KV_BUILD_DIR as for the end-to-end tests; needs root)
"""
import argparse
import collections
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import daemon_lifecycle_test as life  # noqa: E402  (the scenarios' host helper)

KELVANE = "/opt/TSLYkelvane/bin/kelvane"
LISTING = ("execute", "18", "cmd_line=kelvane config list")
PWFILE = ".kvxpwfile"
BENCH = "/usr/local/bin/daemon_bench"
LAGS_MS = (30, 1300, 2500)
EXECUTE_GOAL = 1.3  # the test client's execute of the listing against one daemon-status

# Runs inside the host: times each command of every group in turn (A B A B ...), `runs`
# times, and prints the medians in seconds. A failed command ends the timer with its text.
TIMER = r"""
import json, statistics, subprocess, sys, time
groups, runs = json.loads(sys.argv[1]), int(sys.argv[2])
out = []
for group in groups:
    times = [[] for _ in group]
    for _ in range(runs):
        for i, argv in enumerate(group):
            begin = time.monotonic()
            r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            times[i].append(time.monotonic() - begin)
            if r.returncode != 0:
                sys.exit("%s failed with %d: %s%s" % (" ".join(argv), r.returncode,
                                                       r.stdout.decode(), r.stderr.decode()))
    out.append([statistics.median(t) for t in times])
print(json.dumps(out))
"""


def timed_in_host(host, runs, *groups):
    """Medians (seconds) of each command of each group, timed inside the host, A B A B."""
    r = host.enter("/usr/bin/python3", "-c", TIMER, json.dumps([list(map(list, g))
                                                                  for g in groups]),
                   str(runs), timeout=1800)
    if r.returncode != 0:
        raise SystemExit("timing in the host failed: %s%s" % (r.stdout, r.stderr))
    return json.loads(r.stdout)


def line(label, a, b, against, goal=None):
    print("%-44s %7.4f s  vs %-16s %7.4f s  ratio %5.2f%s"
          % (label, a, against, b, a / b, "  (goal <= %.1f)" % goal if goal else ""))


def opens_of_pwfile(host, argv):
    """Opens of the daemon password file by the daemons while argv runs once."""
    pid = host.master_pid()
    trace, pidfile = "/tmp/feel-figures.strace", "/tmp/feel-figures.pid"
    # The tracer's pid inside the host, so that it alone is stopped afterwards.
    tracer = subprocess.Popen([life.SIMHOST, "enter", host.sim, "--", "/bin/sh", "-c",
                               'echo $$ > %s; exec strace -f -qq -e trace=open,openat -o %s '
                               '-p %d' % (pidfile, trace, pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached
    host.enter(*argv)
    time.sleep(0.5)
    tracer_pid = host.py("print(open(%r).read())" % pidfile).strip()
    host.enter("/bin/kill", "-INT", tracer_pid)
    tracer.wait(timeout=30)
    text = host.py("print(open(%r).read())" % trace)
    return sum(1 for l in text.splitlines() if PWFILE in l)


DAEMON_TRACE = "/var/log/kelvaned.trace"
# Lines of the daemon trace that mark the calls of an execute (master and child daemon both
# write to it): a status request received, by the master or a child; its child's answer; a
# held poll's answer before the job's end; a stop received by a child.
CALL_MARKS = {
    "status requests": "kelvaned:__KVXCLI__KVXCommandStatus: stared",
    "answered by a child": "soap_call__KVXCLI__KVXCommandStatus rcvd by child job",
    "held, answered running": ", status 1\n",
    "stops received by a child": "kelvaned:__KVXCLI__KVXDaemonStop[Child]: rcved",
    "ends handed over": "the job's end handed to the master with the child's word",
}


def calls_per_execute(host, argv, times):
    """The calls one run of argv (an execute) takes on average, from the daemon trace."""
    path = host.root + DAEMON_TRACE
    before = os.path.getsize(path) if os.path.exists(path) else 0
    for _ in range(times):
        r = host.enter(*argv)
        if r.returncode != 0:
            raise SystemExit("%s failed: %s%s" % (" ".join(argv), r.stdout, r.stderr))
    time.sleep(0.5)  # the children's stop calls go after the client has its answer
    with open(path, errors="replace") as f:
        if os.path.getsize(path) >= before:  # else rotated meanwhile: the new file is all
            f.seek(before)
        text = f.read()
    counts = {name: text.count(mark) for name, mark in CALL_MARKS.items()}
    polls = counts["status requests"] - counts["answered by a child"]
    return {"client polls": polls / times,
            "held polls answered running": counts["held, answered running"] / times,
            "status calls to the child": counts["answered by a child"] / times,
            "stop calls to the child": counts["stops received by a child"] / times,
            "ends handed over with the child's word": counts["ends handed over"] / times}


def cmdlog(host):
    path = os.path.join(host.sim, "state", "cmdlog")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(l) for l in f if l.strip()]


def start_commands(host):
    """The host commands one `kelvaned start` runs (the daemon is stopped first)."""
    host.kvd("stop")
    host.wait_gone()
    mark = len(cmdlog(host))
    host.start()
    time.sleep(2.0)  # the start-up discovery job runs on after the start has answered
    return [tuple(c.get("argv") or [c.get("command", "?")]) for c in cmdlog(host)[mark:]]


def held_listing(host, runs, ms):
    """Median wall time (inside the host) of `kelvane config list -version` with the job held
    ms longer: a rule delays the next version call (the listing asks more than once) only."""
    walls = []
    for _ in range(runs):
        host.clear_delays()
        if ms > 0:
            host.sim_call("<sim-fault-add><call>%s</call><action>delay</action><delay-ms>%d"
                          "</delay-ms><nth>1</nth><times>1</times></sim-fault-add>"
                          % (life.VERSION_CALL, ms))
        (wall,), = timed_in_host(host, 1, [(KELVANE, "config", "list", "-version")])
        walls.append(wall)
    host.clear_delays()
    return statistics.median(walls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="seconds per daemon_bench figure")
    args = parser.parse_args()
    if not life.can_run():
        print("needs root, namespaces and a built kelvaned (SIMHOST, KV_BUILD_DIR)")
        return 77
    with life.Host(dict(life.SAN_CONF, **{"rbac-method": "native"})) as h:
        life.install_client(h)
        h.san()
        h.start()
        kvd_status = (life.KVD, "status")
        status = (life.CLIENT, "daemon-status")
        timed_in_host(h, 1, [(KELVANE, "config", "list")])  # warm the page cache
        (help_, s1), (listing, s2) = timed_in_host(
            h, args.runs, [(KELVANE, "help"), kvd_status],
            [(KELVANE, "config", "list"), kvd_status])
        line("kelvane help", help_, s1, "kelvaned status")
        line("kelvane config list (a quick job)", listing, s2, "kelvaned status")
        (execute, s3), (info, s4) = timed_in_host(
            h, args.runs, [(life.CLIENT,) + LISTING, status], [(life.CLIENT, "get-info"), status])
        line("test client execute of the listing", execute, s3, "daemon-status", EXECUTE_GOAL)
        line("discovery get-info", info, s4, "daemon-status")
        calls = calls_per_execute(h, (life.CLIENT,) + LISTING, args.runs)
        print("calls per test-client execute of the listing: %s"
              % ", ".join("%s %.1f" % (k, v) for k, v in calls.items()))

        walls = {ms: held_listing(h, args.runs, ms) for ms in (0,) + LAGS_MS}
        print("kelvane config list -version, no delay: %.4f s" % walls[0])
        for ms in LAGS_MS:
            print("end's lag, job held %4d ms longer: wall %.4f s, lag %+7.1f ms"
                  % (ms, walls[ms], 1000 * (walls[ms] - walls[0]) - ms))

        commands = start_commands(h)
        counts = collections.Counter(commands)
        print("host commands one kelvaned start runs: %d (%d distinct)"
              % (len(commands), len(counts)))
        for words, times in sorted(counts.items()):
            print("  %2d x %s" % (times, " ".join(words)))

        if subprocess.run(["which", "strace"], capture_output=True).returncode == 0:
            print("daemon password file opened per test-client execute: %d"
                  % opens_of_pwfile(h, (life.CLIENT,) + LISTING))
            print("daemon password file opened per kelvane config list: %d"
                  % opens_of_pwfile(h, (KELVANE, "config", "list")))
        built = os.path.join(life.BUILD, "bench", "daemon", "daemon_bench")
        if os.path.exists(built):
            shutil.copy(built, h.root + BENCH)
            r = h.enter(BENCH, str(args.seconds), timeout=600)
            print("--- web-service jobs and listings, one after another (daemon_bench)")
            print(r.stdout + r.stderr, end="")
        h.kvd("stop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
