#!/usr/bin/env python3
"""Figures of kelvaned's start-up in a simulated host (a measurement, not a test): how long
`kelvaned start` takes and which host commands the start-up runs (from the host's cmdlog).

    startup_figures.py [--runs N] [--interval SECONDS]   (SIMHOST and KV_BUILD_DIR as for the
                                                          end-to-end tests; needs root)

A start returns once the daemon answers (daemon-start-wait-interval only bounds how long the
starting process asks), so its wall time is mostly the daemon's set-up; the
figures also give the daemon's set-up after it detached (interpreter, SOAP bind, start-up
discovery, stack selection) and the part of it that this start-up is (the discovery job and
stackInit), timed by watching the daemon trace from outside the host.
"""
import argparse
import collections
import datetime
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import startup_test  # noqa: E402  (the scenarios' host helper)


def stamp(entry):
    return datetime.datetime.fromisoformat(entry["time"]).timestamp()


# Lines of the daemon trace that mark the set-up's steps, watched from outside the host while
# the start runs (their own time stamps have whole seconds only).
MARKS = [("set-up begins", "Daemon start continuing"),
         ("interpreter started", "kelvaned:main(): perl init done"),
         ("stack selected", "kelvaned:stackInit(): ")]


def start_watched(host):
    """One kelvaned start: its wall time, when each mark appeared (seconds after the start
    began), and the host commands it ran."""
    cmdlog = os.path.join(host.sim, "state", "cmdlog")
    open(cmdlog, "w").close()
    trace = host.root + startup_test.DAEMON_TRACE
    offset = os.path.getsize(trace) if os.path.exists(trace) else 0
    begin = time.monotonic()
    proc = subprocess.Popen([startup_test.SIMHOST, "enter", host.sim, "--", startup_test.KVD,
                             "start"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = {}
    while proc.poll() is None or len(seen) < len(MARKS):
        try:
            with open(trace, errors="replace") as f:
                f.seek(offset)
                text = f.read()
        except FileNotFoundError:
            text = ""
        now = time.monotonic() - begin
        for name, line in MARKS:
            if name not in seen and line in text:
                seen[name] = now
        if proc.poll() is not None and len(seen) < len(MARKS) and now > 60:
            break
        if now > 180:  # a start that never returns: give up on it rather than hang
            proc.kill()
            break
        time.sleep(0.002)
    out, err = proc.communicate(timeout=120)
    wall = time.monotonic() - begin
    if proc.returncode != 0:
        raise SystemExit("start failed: %s%s" % (out, err))
    with open(cmdlog) as f:
        log = [json.loads(line) for line in f if line.strip()]
    return wall, seen, log


def measure(host, runs):
    walls, setups, startups, spans, counts = [], [], [], [], []
    commands = collections.Counter()
    for _ in range(runs):
        wall, seen, log = start_watched(host)
        walls.append(wall)
        setups.append(seen["stack selected"] - seen["set-up begins"])
        startups.append(seen["stack selected"] - seen["interpreter started"])
        counts.append(len(log))
        spans.append(stamp(log[-1]) - stamp(log[0]) if len(log) > 1 else 0.0)
        commands.update(" ".join([e["command"]] + e["argv"][1:])[:60] for e in log)
        host.stop()
    return walls, setups, startups, spans, counts, commands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--interval", type=int, default=1)
    args = parser.parse_args()
    if not startup_test.can_run():
        print("needs root, namespaces, SIMHOST and KV_BUILD_DIR")
        return 77
    startup_test.BASE_CONF["daemon-start-wait-interval"] = str(args.interval)
    profiles = [("default host", None)]
    cluster = startup_test.profile()
    cluster["packages"]["SUNWscr"] = {"PKG": "SUNWscr", "NAME": "Cluster framework",
                                      "VERSION": "3.2.0", "STATUS": "completely installed"}
    profiles.append(("cluster node, MPxIO off", dict(cluster, mpxio=False)))
    profiles.append(("virtual guest", startup_test.profile(virtual_guest=True)))
    for name, prof in profiles:
        with startup_test.Host(prof) as host:
            walls, setups, startups, spans, counts, commands = measure(host, args.runs)
        med = statistics.median
        print("%s, %d starts, daemon-start-wait-interval %d s:" % (name, args.runs, args.interval))
        print("  kelvaned start, wall time           median %.3f s (min %.3f, max %.3f)" %
              (med(walls), min(walls), max(walls)))
        print("  daemon set-up after its wait         median %.3f s (min %.3f, max %.3f)" %
              (med(setups), min(setups), max(setups)))
        print("  of it discovery job and stackInit    median %.3f s (min %.3f, max %.3f)" %
              (med(startups), min(startups), max(startups)))
        print("  first to last host command           median %.3f s" % med(spans))
        print("  host commands per start              %s" % sorted(set(counts)))
        for command, n in sorted(commands.items()):
            print("    %2d x %s" % (n // args.runs, command))
    return 0


if __name__ == "__main__":
    sys.exit(main())
