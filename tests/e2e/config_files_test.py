#!/usr/bin/env python3
"""The installed product against configuration and credential files that are wrong: a file
that is not read as a whole, a FIFO or a device in the configuration file's place, and a
credential file that does not decipher or is no file at all. Each scenario runs in a simulated
host of its own.

    config_files_test.py [SCENARIO...]      (SIMHOST and KV_BUILD_DIR from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root or no namespaces).
"""
import os
import shutil
import subprocess
import sys

import daemon_lifecycle_test as lifecycle
import kvhost
from kvhost import Failure, check

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
BIN = "/opt/TSLYkelvane/bin/"
CONF = "/opt/TSLYkelvane/kelvane.conf"
KVX_PWFILE = "/opt/TSLYkelvane/.kvxpwfile"
PWFILE = "/opt/TSLYkelvane/.pwfile"
QUICK = 'daemon-start-wait-interval="1"\ndaemon-accept-timeout="1"\n'
# A program that hangs or reads without end fails the scenario at this limit.
LIMIT = 30


class Host:
    """One simulated host with the product installed and started."""

    def __init__(self):
        self.top = kvhost.host_dir("kvconf-e2e.")
        self.sim = os.path.join(self.top, "host")
        self.root = os.path.join(self.sim, "root")
        try:
            for args in (["create", self.sim], ["install", self.sim, BUILD], ["start", self.sim]):
                r = subprocess.run([SIMHOST] + args, capture_output=True, text=True, timeout=120)
                if r.returncode != 0:
                    raise Failure("simhost %s failed: %s%s" % (args[0], r.stdout, r.stderr))
        except BaseException:
            self.destroy()
            raise

    def destroy(self):
        try:
            subprocess.run([SIMHOST, "destroy", self.sim], capture_output=True, timeout=120)
        finally:
            shutil.rmtree(self.top, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.destroy()

    def run(self, program, *args):
        return subprocess.run([SIMHOST, "enter", self.sim, "--", BIN + program] + list(args),
                              capture_output=True, text=True, timeout=LIMIT)

    def conf(self, text=None, link=None):
        path = self.root + CONF
        if os.path.lexists(path):
            os.remove(path)
        if link:
            os.symlink(link, path)
        else:
            with open(path, "w") as f:
                f.write(text)


def scenario_unreadable_configuration():
    """A configuration file not read as a whole, or not a regular file, fails kelvaned start,
    kvxshow and kvxset at once (no daemon, nothing rewritten), naming the file."""
    with Host() as h:
        cases = (
            ("malformed line", QUICK + "not a setting\n", None, CONF + ":3: malformed line"),
            ("invalid value", QUICK + 'trace-level="loud"\n', None, CONF + ":3: invalid value"),
            ("FIFO", None, "/tmp/conf.fifo", "is a FIFO, not a regular file"),
            ("device", None, "/dev/zero", "is a character device"),
        )
        os.mkfifo(h.root + "/tmp/conf.fifo")
        for label, text, link, message in cases:
            h.conf(text, link)
            r = h.run("kelvaned", "start")
            check(r.returncode == 13, label + ": start fails", r)
            check(message in r.stderr, label + ": start names the file and the line", r)
            check(h.run("kelvaned", "status").returncode != 0, label + ": no daemon runs", r)
            r = h.run("kvxshow")
            check(r.returncode == 2 and message in r.stderr and r.stdout == "",
                  label + ": kvxshow fails", r)
            r = h.run("kvxset", "vmtype=vxvm")
            check(r.returncode == 2 and message in r.stderr, label + ": kvxset fails", r)
            if text is not None:
                with open(h.root + CONF) as f:
                    check(f.read() == text, label + ": kvxset left the file as it was")

        # Warnings alone start the daemon.
        h.conf(QUICK + 'vmtyp="svm"\n')
        r = h.run("kelvaned", "start")
        check(r.returncode == 0, "start with a warning only", r)
        check(CONF + ':3: unknown variable "vmtyp" (did you mean "vmtype"?)' in r.stderr,
              "the warning names the line", r)
        check(h.run("kelvaned", "stop").returncode == 0, "stop")


def scenario_undecipherable_credentials():
    """A daemon-password file that does not decipher is named as unreadable, not read as
    "No entry found", and no start or status writes over it."""
    with Host() as h:
        h.conf(QUICK)
        r = h.run("kelvaned", "start")
        check(r.returncode == 0, "start", r)
        check(h.run("kelvaned", "stop").returncode == 0, "stop")
        path = h.root + KVX_PWFILE
        with open(path, "rb") as f:
            good = f.read()
        check(len(good) == 4096, "the start stored the daemon password", len(good))
        damaged = bytes((b ^ 0x5A) if i >= 64 else b for i, b in enumerate(good))
        with open(path, "wb") as f:
            f.write(damaged)
        r = h.run("kelvaned", "status")
        check(r.returncode != 0, "status fails", r)
        check("the credential file %s cannot be read" % KVX_PWFILE in r.stderr,
              "status names the unreadable file", r)
        check("No entry found" not in r.stderr, "not reported as a missing entry", r)
        try:
            h.run("kelvaned", "start")  # whatever it answers, it must not replace the file
        except subprocess.TimeoutExpired:
            pass
        with open(path, "rb") as f:
            check(f.read() == damaged, "the file is left as it was")

    # The storage systems' file, damaged in each way: config list fails naming the file and
    # why, config set refuses to write over it and says why; moved aside, config set stores.
    not_deciphering = "it does not decipher with the configured pass phrase and vector"
    damages = (
        ("truncated", lambda good: good[:4001], "it is empty or truncated"),
        ("bit-flipped", lambda good: good[:10] + bytes([good[10] ^ 0x04]) + good[11:],
         not_deciphering),
        ("garbage", lambda good: bytes((i * 151 + 7) % 256 for i in range(len(good))),
         not_deciphering),
        ("FIFO", "fifo", "it is not a regular file"),
        ("symlink to /dev/zero", "/dev/zero", "it is not a regular file"),
    )
    with lifecycle.Host(lifecycle.SAN_CONF) as h:
        lifecycle.install_client(h)
        h.san()
        h.start()
        path = h.root + PWFILE
        with open(path, "rb") as f:
            good = f.read()
        for label, damage, why in damages:
            os.remove(path)
            if damage == "fifo":
                os.mkfifo(path)
            elif isinstance(damage, str):
                os.symlink(damage, path)
            else:
                with open(path, "wb") as f:
                    f.write(damage(good))
            kept = os.readlink(path) if os.path.islink(path) else \
                "FIFO" if damage == "fifo" else open(path, "rb").read()
            reported = "0002-375 Admin error: The credential file %s cannot be read: %s" % (
                PWFILE, why)
            r = h.enter(lifecycle.KELVANE, "config", "list")
            out = r.stdout + r.stderr
            check(r.returncode != 0, label + ": config list fails", r)
            check(reported in out, label + ": config list names the file and why", r)
            check(" sys1 " not in out, label + ": no entry of the file is shown", r)
            r = h.enter(lifecycle.CLIENT, "execute", *lifecycle.CONFIG_SET, input="y\n")
            out = r.stdout + r.stderr
            check(r.returncode != 0 and "0002-370" in out, label + ": config set refuses", r)
            check(reported in out, label + ": config set says why", r)
            now = os.readlink(path) if os.path.islink(path) else \
                "FIFO" if damage == "fifo" else open(path, "rb").read()
            check(now == kept, label + ": the file is left as it was")
        os.rename(path, path + ".damaged")
        r = h.enter(lifecycle.CLIENT, "execute", *lifecycle.CONFIG_SET, input="y\n")
        check(r.returncode == 0, "config set once the file is moved aside", r)
        check(h.stored_user("sys1") == "root", "the entry is stored")
        check(h.kvd("stop").returncode == 0, "stop")


SCENARIOS = {
    "unreadable": scenario_unreadable_configuration,
    "credentials": scenario_undecipherable_credentials,
}


def can_run():
    if os.geteuid() != 0 or not SIMHOST or not BUILD:
        return False
    if not os.path.exists(os.path.join(BUILD, "sbl", "kelvaned")):
        return False
    r = subprocess.run(["unshare", "--mount", "--ipc", "--pid", "--fork", "true"],
                       capture_output=True, timeout=60)
    return r.returncode == 0


if __name__ == "__main__":
    sys.exit(kvhost.run_scenarios(SCENARIOS, can_run(),
                                  "skipped: needs root, namespaces and a built kelvaned"))
