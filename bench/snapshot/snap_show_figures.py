#!/usr/bin/python3
"""Figures of snap show at scale through the running daemon in a simulated host (run by hand,
not a test): `snap show -filervol` of a volume holding 10 and of one holding 1,000 snapshots
(each with a volume's table of contents), the counts shown in turn (A B A B), its wall time, the CPU time of the command's child daemon
(what the product spends; the rest of the wall time is mostly the storage system's answers),
the storage calls by kind (storage-sim's call counts), and the ratio of the two runs beside its
goal. Then the storage-call rate inside the largest show (its calls over its wall time) beside
that of a raw loop from inside the host to the same storage system: one kept-alive HTTPS
connection (the product's transport) posting the table-of-contents reads the show makes, one
after another, with nothing else between; and their ratio beside its goal. Each run takes its
turn with the shows (A B A B), and the best of each is kept.

    python3 bench/snapshot/snap_show_figures.py [--counts 10,1000] [--runs 3] [--profile FILE]

--profile FILE records with perf (call graphs) the host's master daemon, the child daemons it
starts and the storage simulator during the last show of the largest count, into FILE; `perf
report -i FILE --comm kelvaned` then shows where the command's child daemon spent its time,
`--comm storage-sim` the simulator's share.

Environment as for tests/e2e/snap_commands_test.py (SIMHOST, KV_BUILD_DIR, STORAGE_SIM,
PWSET_HELPER, FILE_SYSTEMS_HELPER). Needs root and namespaces.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
import snap_commands_test as sct  # noqa: E402


class Figures(sct.SnapShowScale):
    PREFIX = "bench-snap-show-"
    # A volume per count, so that the shows of the counts take turns.
    SIM_CONFIG = sct.SnapShowScale.SIM_CONFIG.replace(
        '<volume name="showv" size="1g"/>',
        "".join('<volume name="%s" size="1g"/>' % v for v in ("showv", "showw", "showx")), 1)

    def runTest(self):
        pass


VOLUMES = ["showv", "showw", "showx"]
# Goals: the largest show against the smallest, wall time; the product's storage-call rate
# inside the largest against the raw loop's.
RATIO_GOAL = 3.0
RATE_GOAL = 0.5

# Runs inside the host: the table-of-contents reads of the named snapshots of a volume, each
# once, over one kept-alive HTTPS connection; prints the calls and the seconds they took.
RAW_LOOP = r"""
import base64, http.client, ssl, sys, time
address, user, password, volume, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], \
    sys.argv[5:]
auth = "Basic " + base64.b64encode((user + ":" + password).encode()).decode()
# A measurement only: the storage system's certificate is the simulator's own.
connection = http.client.HTTPSConnection(address, 443, timeout=60,
                                         context=ssl._create_unverified_context())
headers = {"Content-Type": "text/xml; charset=utf-8", "Authorization": auth}
def call(body):
    connection.request("POST", "/qapi/storage", '<qapi version="1.15">%s</qapi>' % body,
                       headers)
    reply = connection.getresponse().read().decode()
    if 'status="passed"' not in reply:
        sys.exit(body + ": " + reply)
call("<system-get-version/>")  # the connection is made and kept before the clock starts
begin = time.monotonic()
for name in names:
    call("<file-read-file><length>1024</length><offset>0</offset><path>/vol/%s/.snapshot/%s/"
         ".stoc.xml</path></file-read-file>" % (volume, name))
print(len(names), time.monotonic() - begin)
"""


def master_daemon(case):
    """The pid of the host's master daemon: the kelvaned whose parent is no kelvaned of the
    host."""
    root = os.path.realpath(os.path.join(case.sim, "root"))
    mine = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                head, rest = f.read().rsplit(")", 1)
            if head.split("(", 1)[1] == "kelvaned" and \
                    os.readlink("/proc/%s/root" % pid).endswith(root.lstrip("/")):
                mine[pid] = rest.split()[1]
        except (OSError, IndexError):
            continue
    masters = [pid for pid, parent in mine.items() if parent not in mine]
    return masters[0] if len(masters) == 1 else None


def descendants_named(ancestor, name):
    """The pids of the processes called name that descend from the process ancestor."""
    table = processes()
    found = []
    for pid, (comm, up) in table.items():
        while comm == name and up in table:
            if up == str(ancestor):
                found.append(pid)
                break
            up = table[up][1]
    return found


def children_cpu(pid):
    """The CPU seconds of the ended children of pid (the child daemons it has reaped)."""
    if pid is None:
        return 0.0
    with open("/proc/%s/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")


def processes():
    """Every process of the machine: pid -> (name, parent pid)."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        found[pid] = (head.split("(", 1)[1], rest.split()[1])
    return found


def kelvaned_children(pid):
    """The pids of the kelvaned processes whose parent is pid."""
    return {child for child, (name, parent) in processes().items()
            if name == "kelvaned" and parent == pid} if pid is not None else set()


def wait_for_reaping(master, standing, limit=10.0):
    """Waits (at most limit seconds) until every kelvaned child of the master that was not
    standing before the command is gone, so that its CPU time is the master's children's."""
    deadline = time.monotonic() + limit
    while kelvaned_children(master) - standing and time.monotonic() < deadline:
        time.sleep(0.02)


def fill(case, volume, count):
    made = len(case.snapshots("sys1", volume))
    case.make_snapshots("sys1", volume, ["many%04d" % i for i in range(made, count)])


def raw_loop(case, volume, count):
    """(calls, seconds) of the raw loop over the count snapshots of the volume."""
    address, user, password = case.SYSTEMS["sys1"]
    res = case.enter("python3", "-c", RAW_LOOP, address, user, password, volume,
                     *["many%04d" % i for i in range(count)], timeout=900)
    if res.returncode != 0:
        raise RuntimeError("the raw loop failed: %s%s" % (res.stdout, res.stderr))
    calls, seconds = res.stdout.split()
    return int(calls), float(seconds)


def show_once(case, volume, master, profile=None):
    """One show of the volume: (wall time, the child daemon's CPU time, the calls), recorded
    by perf into profile when given; None when it failed."""
    before = case.calls()["sys1"]
    standing = kelvaned_children(master)
    cpu_before = children_cpu(master)
    perf = None
    if profile:
        # The host's master daemon (with the child daemon it starts) and the storage
        # simulator only: the machine runs other builds and tests meanwhile.
        pids = [master] + descendants_named(case.storage.pid, "storage-sim")
        target = ["-p", ",".join(p for p in pids if p)] if master else ["-a"]
        perf = subprocess.Popen(["perf", "record", "-g", "-q", "-o", profile] + target,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    started = time.monotonic()
    res = case.enter(sct.KELVANE, "snap", "show", "-filervol", "sys1:/vol/" + volume,
                     timeout=3600)
    wall = time.monotonic() - started
    if perf:
        perf.send_signal(signal.SIGINT)
        perf.wait(timeout=120)
    after = case.calls()["sys1"]
    if res.returncode != 0:
        print("snap show ended with %d:\n%s%s" % (res.returncode, res.stdout, res.stderr))
        return None
    # The child daemon is reaped once the client has its result, at times after the client
    # ended: its CPU time counts only once it is gone (else it fell into the next show's).
    wait_for_reaping(master, standing)
    spent = children_cpu(master) - cpu_before
    calls = {c: n - before.get(c, 0) for c, n in after.items()
             if n != before.get(c, 0) and not c.startswith("sim-")}
    return wall, spent, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="10,1000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--profile", help="perf data file for the last show of the largest count")
    args = parser.parse_args()
    if not kvhost.usable() or not (sct.STORAGE_SIM and sct.PWSET_HELPER and sct.FS_HELPER):
        print("needs root, namespaces and the environment of snap_commands_test.py")
        return 77
    counts = [int(n) for n in args.counts.split(",")][:len(VOLUMES)]
    Figures.setUpClass()
    try:
        case = Figures()
        case.setUp()
        for volume, count in zip(VOLUMES, counts):
            fill(case, volume, count)
        master = master_daemon(case)
        # The counts take turns, so that what drifts in the machine meanwhile touches both;
        # each count's best run is kept, with its child daemon's CPU time.
        results = {}
        raw = None  # (calls, seconds) of the fastest raw loop
        largest = max(counts)
        for run in range(args.runs):
            for volume, count in zip(VOLUMES, counts):
                last = run == args.runs - 1 and count == largest
                got = show_once(case, volume, master, args.profile if last else None)
                if got is None:
                    return 1
                if count not in results or got[0] < results[count][0]:
                    results[count] = got
            loop = raw_loop(case, VOLUMES[counts.index(largest)], largest)
            if raw is None or loop[0] / loop[1] > raw[0] / raw[1]:
                raw = loop
        for count in counts:
            wall, cpu, calls = results[count]
            identifying = sum(calls.get(c, 0) for c in sct.IDENTIFYING_CALLS)
            print("snap show -filervol, %d snapshots: %.2f s (best of %d; child daemon CPU "
                  "%.2f s), %d storage calls (%d identifying the system)"
                  % (count, wall, args.runs, cpu, sum(calls.values()), identifying))
            print("  by kind: " + ", ".join("%s %d" % kv for kv in sorted(calls.items())))
        low, high = counts[0], counts[-1]
        if low != high:
            print("ratio %d / %d snapshots: wall %.2f x (goal <= %.1f), child daemon CPU %.2f x, "
                  "storage calls %.2f x" % (high, low, results[high][0] / results[low][0],
                                            RATIO_GOAL,
                                            results[high][1] / max(0.01, results[low][1]),
                                            sum(results[high][2].values()) /
                                            max(1, sum(results[low][2].values()))))
        wall, cpu, calls = results[largest]
        product = sum(calls.values()) / wall
        loop = raw[0] / raw[1]
        print("storage-call rate inside snap show of %d: %.0f calls/s; raw kept-alive HTTPS "
              "POST loop to the same system: %.0f calls/s (%d calls, %.3f s); ratio %.2f "
              "(goal >= %.1f)" % (largest, product, loop, raw[0], raw[1], product / loop,
                                  RATE_GOAL))
        print("  per snapshot: %.3f ms of the show's wall time, %.3f ms of the raw loop's, "
              "%.3f ms of the child daemon's CPU"
              % (1000 * wall / largest, 1000 * raw[1] / raw[0], 1000 * cpu / largest))
    finally:
        Figures.tearDownClass()
    return 0


if __name__ == "__main__":
    sys.exit(main())
