#!/usr/bin/python3
"""Figures of the host-disk work in a simulated host (run by hand, not a test):

- how long a UFS freeze holds the write lock in a freeze and thaw through the bridge: from the
  host's lockfs log (its write and unlock records), with the wall time of each call;
- how long a rescan takes (os solaris rescanLuns through the caller, and devfsadm -Cv alone)
  with 1 and with 50 LUNs mapped: the rescan that makes the new disks' nodes and a steady one.

    python3 tests/e2e/host_disks_figures.py [--rounds N]

Environment as for host_disks_test.py (SIMHOST, KV_BUILD_DIR, ASST_CALLER, STORAGE_SIM).
Every call into the host is a new process (simhost enter, the caller's start-up with the six
assistant kinds); the "caller start-up" line gives that fixed part.
"""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_disks_test as hd  # noqa: E402
import kvhost  # noqa: E402


def timed(fn, *args):
    start = time.monotonic()
    result = fn(*args)
    return time.monotonic() - start, result


def show(label, seconds):
    seconds = list(seconds)
    if len(seconds) == 1:
        print("  %-44s %8.1f ms" % (label, seconds[0] * 1000))
        return
    print("  %-44s median %8.1f ms  min %8.1f  max %8.1f  (n=%d)"
          % (label, statistics.median(seconds) * 1000, min(seconds) * 1000,
             max(seconds) * 1000, len(seconds)))


def check(reply, what):
    if reply.status != 0:
        raise RuntimeError("%s: %r" % (what, reply))
    return reply


def stop_watchdogs(host, mount_point):
    """Ends the watchdogs of the mount point's freezes (each thaw runs in a process of its own
    and does not know them)."""
    flat = mount_point.replace("/", "_")
    res = host.enter("ps", "-eo", "pid=,args=")
    for line in res.stdout.splitlines():
        pid, _, args = line.strip().partition(" ")
        if args.startswith("/bin/sh ") and "/tmp/kvx%s-" % flat in args:
            host.enter("pkill", "-9", "-P", pid)


def freeze_figures(host, rounds):
    mount_point = "/mnt/figures"
    lun_id, _ = host.map_lun("lunFreeze", "host_iscsi")
    disk = "c2t1d%d" % lun_id
    check(host.call("os", "solaris", "rescanLuns", 0, "", ""), "rescan")
    check(host.call("os", "solaris", "prepareLunForUse", "/dev/dsk/%ss2" % disk, 1), "label")
    check(host.call("fs", "ufs", "makeFileSystem", "/dev/rdsk/%ss6" % disk, ""), "newfs")
    host.enter("mkdir", "-p", mount_point)
    check(host.call("os", "solaris", "mountFileSystem", mount_point, "/dev/dsk/%ss2" % disk,
                    "ufs", "", 0), "mount")
    held, flushed, freeze_calls, thaw_calls = [], [], [], []
    for _ in range(rounds):
        mark = len(host.lock_log())
        t, r = timed(host.call, "fs", "ufs", "freezeFileSystem", mount_point, 300)
        check(r, "freeze")
        freeze_calls.append(t)
        t, r = timed(host.call, "fs", "ufs", "thawFileSystem", mount_point, mount_point)
        check(r, "thaw")
        thaw_calls.append(t)
        records = {rec["op"]: rec for rec in host.lock_log()[mark:]}
        held.append(records["unlock"]["epoch"] - records["write"]["epoch"])
        flushed.append(records["flush"]["epoch"] - records["write"]["epoch"])
        stop_watchdogs(host, mount_point)
    startup = [timed(host.call, "os", "solaris", "getMaxSupportedLunId")[0]
               for _ in range(rounds)]
    print("UFS freeze and thaw through the bridge (%d rounds):" % rounds)
    show("write lock held (lockfs write -> unlock)", held)
    show("  of it: lock -> flush inside the freeze", flushed)
    show("freezeFileSystem call (caller wall time)", freeze_calls)
    show("thawFileSystem call (caller wall time)", thaw_calls)
    show("caller start-up (getMaxSupportedLunId)", startup)
    check(host.call("os", "solaris", "unmountFileSystem", mount_point, "", 0), "unmount")


def rescan_figures(host, rounds):
    def rescans(count, label):
        made_t, made = timed(host.call, "os", "solaris", "rescanLuns", 0, "", "")
        check(made, "rescan")
        steady = []
        for _ in range(rounds):
            t, r = timed(host.call, "os", "solaris", "rescanLuns", 0, "", "")
            check(r, "rescan")
            steady.append(t)
        direct = [timed(host.enter, "devfsadm", "-Cv")[0] for _ in range(rounds)]
        print("rescan with %s mapped (%d new whole-disk links reported):"
              % (label, len(made.list("array"))))
        show("rescanLuns making the new nodes", [made_t])
        show("rescanLuns, nothing new", steady)
        show("devfsadm -Cv alone (simhost enter)", direct)

    # A host of its own, so that no earlier LUN is counted.
    host.map_lun("lunScan0", "host_iscsi")
    rescans(1, "1 LUN")
    for n in range(1, 50):
        host.map_lun("lunScan%d" % n, "host_iscsi", size=16 << 20)
    rescans(50, "50 LUNs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=10)
    opts = parser.parse_args()
    if not kvhost.usable():
        sys.exit("needs root and namespaces")
    tmp = kvhost.host_dir("disks-figures-")
    hosts = []
    try:
        hosts.append(hd.Host(tmp, "freeze"))
        freeze_figures(hosts[-1], opts.rounds)
        hosts.append(hd.Host(tmp, "rescan"))
        rescan_figures(hosts[-1], opts.rounds)
    finally:
        for h in hosts:
            h.destroy()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
