#!/usr/bin/env python3
"""Figures of the daemon under hostile load, in a simulated host (not a test: it prints).

    KV_BUILD_DIR=BUILD SIMHOST=... service_figures.py

Peak resident size of the master daemon before and after eight concurrent 50 MB requests
(declared length, then without one), the daemon's threads while 300 connections hold
unfinished requests, and how long the next status request takes after each.
"""
import subprocess
import sys
import time

import daemon_lifecycle_test as lc
import daemon_service_test as svc
import kvhost


def timed_status(host):
    start = time.time()
    ok, r = svc.status_answered(host)
    return ("%.2f s" % (time.time() - start)) if ok else ("not answered: %s" % r.stdout.strip())


def main():
    if not lc.can_run():
        print("needs root, namespaces and a built kelvaned")
        return 77
    with svc.started_host() as h:
        hwm, rss = svc.daemon_memory(h)
        print("master daemon at rest: peak %d kB, resident %d kB" % (hwm, rss))
        for declared in (50 << 20, 0):
            r = h.enter("/usr/bin/python3", "-c", svc.FLOOD, svc.DAEMON_PASSWORD,
                        str(svc.PORT), "8", str(declared), timeout=600)
            try:
                hwm, rss = svc.daemon_memory(h)
            except Exception:
                print("the daemon is gone")
                return 0
            print("after 8 x 50 MB (%s): answers [%s], peak %d kB, resident %d kB, "
                  "next status %s" % ("declared" if declared else "chunked", r.stdout.strip(),
                                      hwm, rss, timed_status(h)))
        holders = subprocess.Popen(
            [lc.SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c",
             "import socket,time\n"
             "s=[socket.create_connection(('localhost', %d)) for _ in range(300)]\n"
             "[c.sendall(b'POST / HTTP/1.1\\r\\nContent-Length: 1000\\r\\n') for c in s]\n"
             "print('held', flush=True); time.sleep(30)" % svc.PORT],
            stdout=subprocess.PIPE, text=True)
        try:
            kvhost.readline_within(holders.stdout, "the connection holders' line")
            time.sleep(1)
            threads = h.py("import os; print(len(os.listdir('/proc/%d/task')))" %
                           h.master_pid()).strip()
            print("300 held connections (root): daemon threads %s, next status %s" %
                  (threads, timed_status(h)))
        finally:
            holders.kill()
            holders.wait(timeout=60)
    return 0


if __name__ == "__main__":
    sys.exit(main())
