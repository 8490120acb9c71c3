#!/usr/bin/env python3
"""Figures of kelvaned in a simulated host (a measurement, not a test):

- wall time of `kelvaned start` and `kelvaned stop` with the default settings;
- daemon status calls, configuration listings and discovery get-info calls (a synchronous
  web-service job) per second (daemon_bench),
  on a quiet host and with many TIME_WAIT sockets on it;
- jobs of each kind per second, one after another from inside the host: get-info (a
  synchronous web-service job), the command-line configuration listing (a command-line job)
  and `kelvane dataset get_policy` (the dataset service's synchronous job, against the
  dataset scenarios' management server); then the master's threads, descriptors, resident
  size and children before and after --jobs jobs of the three kinds in turn. A job that has no
  answer within 30 s ends its run there (the figures say where); the daemon is started anew
  for the next run.

    daemon_figures.py [--runs N] [--seconds S] [--timewait N] [--rate-jobs N] [--jobs N]
                      [--only-jobs]
        (SIMHOST and KV_BUILD_DIR as for the end-to-end tests, STORAGE_SIM and PWSET_HELPER
        taken from the build when not set; needs root)

A `simhost enter` of /bin/true is timed too: the start and stop times include one.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import daemon_lifecycle_test as life  # noqa: E402  (the scenarios' host helper)

BENCH = "/usr/local/bin/daemon_bench"

# Run inside the host: leave N loopback sockets in TIME_WAIT (the closing side keeps them).
TIMEWAIT = r"""
import socket, sys
n = int(sys.argv[1])
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(128)
for _ in range(n):
    c = socket.create_connection(srv.getsockname())
    a, _ = srv.accept()
    c.close()
    a.close()
print(sum(1 for l in open('/proc/net/tcp').read().splitlines()[1:] if l.split()[3] == '06'))
"""


def timed(host, *argv):
    begin = time.monotonic()
    r = host.enter(*argv)
    return time.monotonic() - begin, r


def summary(values):
    return "median %.3f s  (min %.3f, max %.3f, %d runs)" % (
        statistics.median(values), min(values), max(values), len(values))


# Run inside the host: the jobs given as JSON [[kind, argv...], ...] one after another, each
# within a bound; prints how many ended well and the seconds they took (up to the end of the
# last of them), and the first that did not, as JSON.
RUN_JOBS = r"""
import json, subprocess, sys, time
jobs, bound = json.loads(sys.argv[1]), float(sys.argv[2])
began = last = time.monotonic()
done, stuck = 0, None
for n, (kind, *argv) in enumerate(jobs, 1):
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=bound)
        if r.returncode != 0:
            stuck = {'n': n, 'kind': kind, 'why': 'exit %d: %s' % (r.returncode,
                                                                     (r.stdout + r.stderr)[-200:])}
            break
    except subprocess.TimeoutExpired:
        stuck = {'n': n, 'kind': kind, 'why': 'no answer within %g s' % bound}
        break
    done += 1
    last = time.monotonic()
print(json.dumps({'done': done, 'seconds': last - began, 'stuck': stuck}))
"""

JOB_KINDS = (
    ("get-info", ["/usr/local/bin/kvxcli-test-client", "get-info"]),
    ("command-line listing", ["/usr/local/bin/kvxcli-test-client", "execute", "18",
                              "cmd_line=kelvane config list"]),
    ("dataset get_policy", ["/opt/TSLYkelvane/bin/kelvane", "dataset", "get_policy", "-dn",
                            "dsm"]),
)


def usage_line(usage):
    states = {}
    for child in usage["children"]:
        states[child["state"]] = states.get(child["state"], 0) + 1
    return "threads %d  descriptors %d  RSS %.1f MB  children %d %s" % (
        usage["threads"], usage["fds"], usage["rss_kb"] / 1024.0, len(usage["children"]),
        " ".join("%s:%d" % item for item in sorted(states.items())))


def job_figures(args):
    """The job figures in the dataset service scenario's host (its management server owm1
    knows dataset dsm and its policy)."""
    import kvhost
    import dataset_service_test as dst
    os.environ.setdefault("STORAGE_SIM", os.path.join(life.BUILD, "sim", "storage",
                                                      "storage-sim"))
    os.environ.setdefault("PWSET_HELPER", os.path.join(life.BUILD, "tests", "e2e",
                                                       "pwset_helper"))
    case = dst.DatasetService
    case.STORAGE_SIM = os.environ["STORAGE_SIM"]
    case.PROGRAMS = (case.STORAGE_SIM, os.environ["PWSET_HELPER"])
    case.setUpClass()
    try:
        def enter(*argv, **kw):
            kw.setdefault("timeout", 3600)
            return kvhost.run(case.SIMHOST, "enter", case.sim, "--", *argv, **kw)

        shutil.copy(os.path.join(life.BUILD, "sim", "kvxcli", "kvxcli-test-client"),
                    os.path.join(case.sim, "root", "usr/local/bin/kvxcli-test-client"))

        def run(jobs):
            r = enter("/usr/bin/python3", "-c", RUN_JOBS, json.dumps(jobs), "30")
            return json.loads(r.stdout)

        def fresh_daemon():
            """After a run that hung, the daemon is stopped by its pids and started anew."""
            usage = kvhost.daemon_usage(enter)
            for pid in [c["pid"] for c in usage["children"]] + [usage["master"]]:
                if pid:
                    enter("/bin/kill", "-KILL", str(pid))
            enter(life.KVD, "start")

        for kind, argv in JOB_KINDS:
            result = run([[kind] + argv] * args.rate_jobs)
            rate = result["done"] / result["seconds"] if result["seconds"] > 0 else 0.0
            line = "%-22s %7.1f jobs/s  (%d jobs in %.1f s)" % (kind, rate, result["done"],
                                                                 result["seconds"])
            if result["stuck"]:
                line += "  stopped at job %(n)d: %(why)s" % result["stuck"]
            print(line, flush=True)
            if result["stuck"]:
                fresh_daemon()

        before = kvhost.children_gone(enter, seconds=10)
        print("before %4d jobs: %s" % (args.jobs, usage_line(before)), flush=True)
        jobs = [[JOB_KINDS[n % 3][0]] + JOB_KINDS[n % 3][1] for n in range(args.jobs)]
        result = run(jobs)
        after = kvhost.children_gone(enter, seconds=10)
        what = "after %4d jobs" % result["done"]
        if result["stuck"]:
            what += " (job %(n)d, %(kind)s: %(why)s)" % result["stuck"]
        print("%s: %s" % (what, usage_line(after)), flush=True)
        if result["stuck"]:
            fresh_daemon()
    finally:
        case.tearDownClass()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--timewait", type=int, default=3000)
    parser.add_argument("--rate-jobs", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=1000)
    parser.add_argument("--only-jobs", action="store_true")
    args = parser.parse_args()
    if not life.can_run():
        print("needs root, namespaces and a built kelvaned (SIMHOST, KV_BUILD_DIR)")
        return 77
    if args.only_jobs:
        return job_figures(args)
    built = os.path.join(life.BUILD, "bench", "daemon", "daemon_bench")
    with life.Host() as h:
        h.write_conf({"enable-parallel-operations": "on"})  # otherwise the defaults
        life.install_client(h)
        shutil.copy(built, h.root + BENCH)

        enter = [timed(h, "/bin/true")[0] for _ in range(args.runs)]
        starts, stops = [], []
        for _ in range(args.runs):
            t, r = timed(h, life.KVD, "start")
            if r.returncode != 0:
                print("start failed:", r.returncode, r.stdout, r.stderr)
                return 1
            starts.append(t)
            t, r = timed(h, life.KVD, "stop")
            if r.returncode != 0 or not h.wait_gone():
                print("stop failed:", r.returncode, r.stdout, r.stderr)
                return 1
            stops.append(t)
        print("simhost enter /bin/true  " + summary(enter))
        print("kelvaned start           " + summary(starts))
        print("kelvaned stop            " + summary(stops))

        h.start()
        for label, sockets in (("quiet host", 0), ("TIME_WAIT sockets", args.timewait)):
            if sockets:
                left = h.py(TIMEWAIT, str(sockets)).strip()
                label = "%s sockets in TIME_WAIT" % left
            r = h.enter(BENCH, str(args.seconds), timeout=600)
            print("--- %s" % label)
            print(r.stdout + r.stderr, end="")
            if r.returncode != 0:
                return 1
        h.kvd("stop")
    return job_figures(args)


if __name__ == "__main__":
    sys.exit(main())
