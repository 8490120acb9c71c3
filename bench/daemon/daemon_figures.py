#!/usr/bin/env python3
"""Figures of kelvaned in a simulated host (a measurement, not a test):

- wall time of `kelvaned start` and `kelvaned stop` with the default settings;
- daemon status calls, configuration listings and discovery get-info calls (a synchronous
  web-service job) per second (daemon_bench),
  on a quiet host and with many TIME_WAIT sockets on it.

    daemon_figures.py [--runs N] [--seconds S] [--timewait N]
        (SIMHOST and KV_BUILD_DIR as for the end-to-end tests; needs root)

A `simhost enter` of /bin/true is timed too: the start and stop times include one.
"""
import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--timewait", type=int, default=3000)
    args = parser.parse_args()
    if not life.can_run():
        print("needs root, namespaces and a built kelvaned (SIMHOST, KV_BUILD_DIR)")
        return 77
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
