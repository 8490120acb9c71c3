#!/usr/bin/env python3
"""kelvane, the command-line client, against kelvaned inside simulated hosts.

Each scenario runs in a simulated host of its own with the product installed. The daemon's
hidden test operations (900 asks a question, 901 runs for a while) are sent through the
client's own protocol code by client_job_helper; everything else runs the installed kelvane.

    client_protocol_test.py SCENARIO      (SIMHOST, KV_BUILD_DIR, JOB_HELPER from the environment)

Exit 0 passed, 1 failed, 77 skipped (no root, no namespaces or nothing built).
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import kvhost
from kvhost import check, say
import daemon_lifecycle_test as lifecycle
from daemon_lifecycle_test import Host, wait_for

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
HELPER_BUILT = os.environ.get("JOB_HELPER", "")
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
HELPER = "/usr/local/bin/client_job_helper"
KVX_PASSWORD_FILE = "/opt/TSLYkelvane/.kvxpwfile"
CONNECTION_LINE = ("9000-015 SOAP ERROR : 28 : A connection error occured. Please check if "
                   "kelvaned is running \n")
INTERIM_PARSER = "The command language is not available in this build."
TEST_OPS = {"enable-test-operations": "on"}


def install_helper(host):
    shutil.copy(HELPER_BUILT, host.root + HELPER)


def helper_pids(host):
    return [int(p) for p, argv in host.probe()["procs"].items()
            if argv and argv[0].endswith("client_job_helper")]


def scenario_listing():
    """kelvane config list runs as a job through the daemon and exits with its status."""
    with Host() as h:
        h.start()
        r = h.enter(KELVANE, "config", "list")
        if INTERIM_PARSER in r.stderr:
            say("note: the command language is not built yet; the listing runs through the "
                "client's protocol code instead")
            install_helper(h)
            r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 0, "listing through the daemon", r)
        check(r.stdout.strip() != "", "the listing printed something", r)


def scenario_prompt():
    """A job's question reaches the terminal and the typed line reaches the job."""
    with Host(TEST_OPS) as h:
        install_helper(h)
        h.start()
        r = h.enter(HELPER, "900", "cmd_line=Proceed with the test?", input="yes\n")
        check(r.returncode == 0, "prompting job completed", r)
        check("Proceed with the test?" in r.stdout, "the question was shown", r)
        check("Test answer: yes" in r.stdout, "the typed line reached the job", r)


def scenario_interrupt():
    """SIGINT while a job runs: the job is cancelled, the client says so and exits with 1, and
    no child daemon is left."""
    with Host(TEST_OPS) as h:
        install_helper(h)
        h.start()
        proc = subprocess.Popen([SIMHOST, "enter", h.sim, "--", HELPER, "901", "count=60"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            check(wait_for(lambda: len(h.daemons()) >= 2 and helper_pids(h)),
                  "the job's child daemon runs", h.daemons())
            for pid in helper_pids(h):
                h.enter("/bin/kill", "-INT", str(pid))
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
        check(proc.returncode == 1, "interrupted client exits with 1", proc.returncode, out, err)
        check(out.endswith("cancel succeeded\n"), "the cancel outcome is shown", out, err)
        check(wait_for(lambda: len(h.daemons()) == 1), "no child daemon left", h.daemons())
        r = h.kvd("stop")
        check(r.returncode == 0, "stop after the interrupt", r)


def scenario_transport():
    """No daemon running: the connection line, status 28, for kelvane and the protocol alike."""
    with Host() as h:
        install_helper(h)
        h.start()
        check(h.kvd("stop").returncode == 0, "stop")
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 28 and r.stdout == CONNECTION_LINE, "helper: connection line", r)
        r = h.enter(KELVANE, "config", "list")
        if INTERIM_PARSER not in r.stderr:
            check(r.returncode == 28 and r.stdout == CONNECTION_LINE, "kelvane: connection line",
                  r)


def scenario_password():
    """No daemon password stored: the advice line and status 13, nothing sent."""
    with Host() as h:
        install_helper(h)
        h.start()
        os.remove(h.root + KVX_PASSWORD_FILE)
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 13, "status 13 without a daemon password", r)
        check(r.stderr == "No entry found for daemon password. Please run kelvaned passwd.\n",
              "the advice line", r)


def make_certificate(directory, name):
    r = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                        "-keyout", os.path.join(directory, name + ".key"),
                        "-out", os.path.join(directory, name + ".crt")],
                       capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, "certificate", r)
    with open(os.path.join(directory, name + ".key")) as k, \
            open(os.path.join(directory, name + ".crt")) as c:
        return k.read() + c.read()


def scenario_https():
    """Over HTTPS the client verifies the daemon's certificate: a command runs with the right
    authority file and fails with the SSL line with another one."""
    pem = "/opt/TSLYkelvane/kelvaned.pem"
    other = "/opt/TSLYkelvane/other.pem"
    conf = {"use-https-to-daemon": "on", "kvx-daemon-certificate-path": pem}
    with Host(conf) as h:
        install_helper(h)
        work = tempfile.mkdtemp(dir=h.top)
        for path, name in ((pem, "daemon"), (other, "other")):
            with open(h.root + path, "w") as f:
                f.write(make_certificate(work, name))
            os.chmod(h.root + path, 0o600)
        h.start()
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 0 and r.stdout.strip() != "", "listing over HTTPS", r)
        # The running daemon keeps its certificate; the client now trusts another authority.
        settings = dict(lifecycle.BASE_CONF)
        settings.update(conf)
        settings["kvx-daemon-certificate-path"] = other
        h.write_conf(settings)
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode != 0 and r.stdout.startswith("9000-015 SOAP ERROR : 30 : "),
              "an unverified daemon is refused", r)
        # No authority file at all: the client's context cannot be set up, the process ends 1.
        settings["kvx-daemon-certificate-path"] = "/opt/TSLYkelvane/missing.pem"
        h.write_conf(settings)
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 1 and r.stdout.startswith("9000-015 "),
              "no HTTPS set-up without an authority file", r)


def scenario_diagnostics():
    """dump and dumpall run the installed collector after the command: -s first, then whole."""
    with Host() as h:
        install_helper(h)
        h.start()
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list", "dump=1", "dumpall=1")
        check(r.returncode == 0, "command with diagnostics", r)
        check(r.stdout.count("\nExecuting kelvane.dc ...\n") == 2, "two collector runs", r)
        calls = []
        with open(os.path.join(h.sim, "state", "cmdlog")) as f:
            for line in f:
                record = json.loads(line)
                if record.get("command") == "kelvane.dc":
                    calls.append(record["argv"][1:])
        check(calls == [["-s"], []], "collector calls in order", calls)


def scenario_install():
    """kelvane is installed without the set-uid bit."""
    with Host() as h:
        mode = os.stat(h.root + KELVANE).st_mode
        check(mode & stat.S_IXUSR, "kelvane is executable", oct(mode))
        check(not mode & (stat.S_ISUID | stat.S_ISGID), "no set-id bits", oct(mode))


def scenario_sandbox():
    """A copy under a developer-sandbox path runs the sandbox's script only when its effective
    ids are its caller's: set-uid, it runs the installed command language instead."""
    planted = "/opt/dev/perl/Crbl/kelvane.pl"
    copy = "/opt/dev/verera/bin/kelvane"
    with Host() as h:
        os.makedirs(os.path.dirname(h.root + planted))
        os.makedirs(os.path.dirname(h.root + copy))
        with open(h.root + planted, "w") as f:
            f.write('print "SANDBOX SCRIPT RAN\\n"; $main::status = 0;\n')
        os.chmod(h.root + planted, 0o644)
        shutil.copy(h.root + KELVANE, h.root + copy)
        nobody = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        os.chmod(h.root + copy, 0o755)
        r = h.enter(*nobody, copy)
        check("SANDBOX SCRIPT RAN" in r.stdout, "the sandbox script runs for its own user", r)
        os.chmod(h.root + copy, 0o4755)
        r = h.enter(*nobody, copy)
        check("SANDBOX SCRIPT RAN" not in r.stdout + r.stderr,
              "a set-uid copy does not run the sandbox script", r)


SCENARIOS = {
    "sandbox": scenario_sandbox,
    "listing": scenario_listing,
    "prompt": scenario_prompt,
    "interrupt": scenario_interrupt,
    "transport": scenario_transport,
    "password": scenario_password,
    "https": scenario_https,
    "diagnostics": scenario_diagnostics,
    "install": scenario_install,
}


def can_run():
    return lifecycle.can_run() and bool(HELPER_BUILT) and os.path.exists(HELPER_BUILT) and \
        os.path.exists(os.path.join(BUILD, "cli", "kelvane", "kelvane"))


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces, kelvaned and kelvane built")


if __name__ == "__main__":
    sys.exit(main())
