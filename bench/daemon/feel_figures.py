#!/usr/bin/env python3
"""Figures of the speed a user feels, in a simulated host (a measurement, not a test). Each
pair is run side by side, one after the other, so a busy machine slows both alike; the ratio
is that of the medians.

- `kelvane help` (no daemon call) against one `daemon-status` of the test client;
- a quick job as the client sees it: `kelvane config list` (it ends before the client's first
  poll) against one `daemon-status`;
- a 30 ms job as the client sees it: `kelvane config list -version` with the storage system's
  version call held 30 ms (the job has not ended at the first poll) against one
  `daemon-status`;
- `execute` of that listing through the test client against one `daemon-status`;
- how often the daemon password file is opened for one execute of the listing, and for one
  `kelvane config list` (strace on the master daemon and its children);
- synchronous web-service jobs (discovery get-info) and whole listings as their callers see
  them, one after another for a few seconds (daemon_bench, when built): calls per second and
  milliseconds per call.

    feel_figures.py [--runs N]
        (SIMHOST and KV_BUILD_DIR as for the end-to-end tests; needs root)
"""
import argparse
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


def timed(host, *argv):
    begin = time.monotonic()
    r = host.enter(*argv)
    if r.returncode != 0:
        raise SystemExit("%s failed with %d: %s%s" % (" ".join(argv), r.returncode, r.stdout,
                                                      r.stderr))
    return time.monotonic() - begin


def pair(host, runs, first, second):
    a, b = [], []
    for _ in range(runs):
        a.append(timed(host, *first))
        b.append(timed(host, *second))
    return statistics.median(a), statistics.median(b)


def line(label, a, b):
    print("%-44s %7.3f s  vs daemon-status %7.3f s  ratio %5.2f" % (label, a, b, a / b))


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
    timed(host, *argv)
    time.sleep(0.5)
    tracer_pid = host.py("print(open(%r).read())" % pidfile).strip()
    host.enter("/bin/kill", "-INT", tracer_pid)
    tracer.wait(timeout=30)
    text = host.py("print(open(%r).read())" % trace)
    return sum(1 for l in text.splitlines() if PWFILE in l)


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
        h.sim_call("<sim-fault-add><call>%s</call><action>delay</action><delay-ms>30"
                   "</delay-ms><nth>1</nth><times>0</times></sim-fault-add>" % life.VERSION_CALL)
        h.start()
        status = (life.CLIENT, "daemon-status")
        timed(h, KELVANE, "config", "list")  # warm the page cache
        line("kelvane help", *pair(h, args.runs, (KELVANE, "help"), status))
        line("kelvane config list (a quick job)",
             *pair(h, args.runs, (KELVANE, "config", "list"), status))
        line("kelvane config list -version (a 30 ms job)",
             *pair(h, args.runs, (KELVANE, "config", "list", "-version"), status))
        line("test client execute of the listing",
             *pair(h, args.runs, (life.CLIENT,) + LISTING, status))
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
