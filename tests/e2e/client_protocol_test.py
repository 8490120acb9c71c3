#!/usr/bin/env python3
"""kelvane, the command-line client, against kelvaned inside simulated hosts.

Each scenario runs in a simulated host of its own with the product installed, and with a
storage system (storage-sim) where its command needs one. The installed kelvane runs the
commands; client_job_helper sends a command through the client's own protocol code where the
protocol itself is looked at (transport, daemon password, HTTPS, diagnostics).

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
from kvhost import check
import daemon_lifecycle_test as lifecycle
from daemon_lifecycle_test import Host, wait_for
from client_language_test import talk

SIMHOST = os.environ.get("SIMHOST", "")
BUILD = os.environ.get("KV_BUILD_DIR", "")
HELPER_BUILT = os.environ.get("JOB_HELPER", "")
KELVANE = "/opt/TSLYkelvane/bin/kelvane"
HELPER = "/usr/local/bin/client_job_helper"
KVX_PASSWORD_FILE = "/opt/TSLYkelvane/.kvxpwfile"
CONNECTION_LINE = ("9000-015 SOAP ERROR : 28 : A connection error occured. Please check if "
                   "kelvaned is running \n")


def install_helper(host):
    shutil.copy(HELPER_BUILT, host.root + HELPER)


def client_pids(host):
    return [int(p) for p, argv in host.probe()["procs"].items()
            if argv and os.path.basename(argv[0]) == "kelvane"]


def scenario_listing():
    """kelvane config list runs as a job through the daemon and exits with its status."""
    with Host() as h:
        h.start()
        r = h.enter(KELVANE, "config", "list")
        check(r.returncode == 0, "listing through the daemon", r)
        check(r.stdout.strip() != "", "the listing printed something", r)


def scenario_prompt():
    """kelvane config set root sys1 a second time, on a terminal: after the password (twice in
    the client) the job's question reaches the terminal and the typed line the job: "y"
    overwrites the entry with a warning; "n", and the end of the terminal's input (Ctrl-D),
    abort with the entry unchanged."""
    password = lifecycle.SYS1[2]
    with Host(lifecycle.SAN_CONF) as h:
        lifecycle.install_client(h)
        h.san()
        h.start()
        for typed, replaced in (("y", True), ("n", False), ("\x04", False)):
            h.store("sys1", "olduser", "old secret")
            status, text = talk([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "set", "root",
                                 "sys1"],
                                [("Password for root: ", password),
                                 ("Retype password: ", password), ("(y/n) ", typed)])
            check(lifecycle.QUESTION.replace("\n", "\r\n") in text, "the question was shown",
                  typed, text)
            check(password not in text, "the password was not echoed", text)
            if replaced:
                check(status == 0 and lifecycle.OVERWRITTEN in text, "yes: the warning", text)
                check(h.stored_user("sys1") == "root", "yes: the entry replaced")
            else:
                check(status != 0 and "Operation aborted at user request" in text and
                      lifecycle.OVERWRITTEN not in text, "no: aborted", typed, status, text)
                check(h.stored_user("sys1") == "olduser", "no: the entry unchanged", typed)


def scenario_interrupt():
    """SIGINT while a job runs (config list -version, held by a delay on sys1's version
    call): the job is cancelled, the client says so and exits with 1, and no child daemon is
    left."""
    with Host(lifecycle.SAN_CONF) as h:
        h.san()
        h.delay(lifecycle.VERSION_CALL, 120)
        h.start()
        proc = subprocess.Popen([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "list",
                                 "-version"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            check(wait_for(lambda: len(h.daemons()) >= 2 and client_pids(h)),
                  "the job's child daemon runs", h.daemons())
            for pid in client_pids(h):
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


HELD = "held poll answered as the job changed, status %d"
HOLD_BEGINS = "poll held until the job changes"


def run_in(host, argv, timeout=120):
    return subprocess.run([SIMHOST, "enter", host.sim, "--"] + list(argv), capture_output=True,
                          text=True, timeout=timeout)


def trace_after(host, mark):
    return lifecycle.read_trace(host)[mark:]


def answered_at_the_change(trace, state):
    """Whether the reply that reported the state was sent because of the change: a held poll
    answered as the job changed with that state; or, for an end, the job's last text woke the
    held poll just before the job ended, and the poll the client then makes at once found the
    end (not held, as the job had ended) and no held poll waited for it to the heart-beat."""
    if HELD % state in trace:
        return True
    return state != 1 and HELD % 1 in trace and \
        "held poll answered at the heart-beat, status %d" % state not in trace


def held_lines(trace):
    return "".join(l + "\n" for l in trace.splitlines() if "poll" in l and "held" in l or
                   "statusCode" in l)[-4000:]


def scenario_held():
    """The daemon answers a client's poll when the job changes: a job that ends between two
    heart-beats, a failed one, output in pieces and a question are seen as today (texts and
    statuses of the run without a delay) and, from the daemon's trace, the reply that reports
    the change was sent because of it. SIGINT during a held poll cancels the job as today. A
    command while every connection of the cap is a held poll is served."""
    password = lifecycle.SYS1[2]
    with Host(dict(lifecycle.SAN_CONF, **{"daemon-max-connections": "2",
                                          "rbac-method": "native"})) as h:
        h.san()
        h.start()
        r = run_in(h, (KELVANE, "storage", "create", "-lun", "sys1:/vol/vol1/piece0", "-lunsize",
                       "4m"))
        check(r.returncode == 0, "a LUN to show", r)
        # name, delay rule (call, ms), command, status as today, reported state
        cases = [
            ("output in pieces", ("lun-list-info", 1300), (KELVANE, "storage", "show", "-all"),
             0, 1),
            ("a job ending between two heart-beats", (lifecycle.VERSION_CALL, 1300),
             (KELVANE, "config", "list", "-version"), 0, 2),
            ("a failed job", ("lun-list-info", 1300),
             (KELVANE, "storage", "show", "-lun", "sys1:/vol/vol1/nothing"), None, 3),
        ]
        for name, (call, ms), argv, status, state in cases:
            today = run_in(h, argv)
            check(status is None and today.returncode != 0 or today.returncode == status,
                  name + ": status without a delay", today)
            h.sim_call("<sim-fault-add><call>%s</call><action>delay</action><delay-ms>%d"
                       "</delay-ms><nth>1</nth><times>0</times></sim-fault-add>" % (call, ms))
            mark = len(lifecycle.read_trace(h))
            held = run_in(h, argv)
            h.clear_delays()
            check((held.returncode, held.stdout, held.stderr) ==
                  (today.returncode, today.stdout, today.stderr), name + ": as today", today,
                  held)
            check(answered_at_the_change(trace_after(h, mark), state),
                  name + ": answered at the change", held_lines(trace_after(h, mark)))

        # A question after the job's storage call, held: the held poll is answered with the
        # question, and the answer reaches the job.
        h.store("sys1", "olduser", "old secret")
        h.delay(lifecycle.VERSION_CALL, 1.3)
        mark = len(lifecycle.read_trace(h))
        code, text = talk([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "set", "root",
                           "sys1"],
                          [("Password for root: ", password), ("Retype password: ", password),
                           ("(y/n) ", "y")])
        check(code == 0 and lifecycle.QUESTION.replace("\n", "\r\n") in text and
              lifecycle.OVERWRITTEN in text, "question: asked and answered", code, text)
        h.clear_delays()
        check(HELD % 5 in trace_after(h, mark), "question: the held poll answered with it",
              held_lines(trace_after(h, mark)))

        # Two held commands take every connection of the cap (2): a third is served, and
        # SIGINT ends a held exchange and cancels the job.
        h.delay(lifecycle.VERSION_CALL, 120)
        mark = len(lifecycle.read_trace(h))
        procs = [subprocess.Popen([SIMHOST, "enter", h.sim, "--", KELVANE, "config", "list",
                                   "-version"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for _ in range(2)]
        try:
            check(wait_for(lambda: trace_after(h, mark).count(HOLD_BEGINS) >= 2 and
                           len(client_pids(h)) == 2),
                  "both commands' polls are held", held_lines(trace_after(h, mark)))
            r = run_in(h, (KELVANE, "config", "list"))
            check(r.returncode == 0 and r.stdout.strip(), "a third command is served", r)
            mark = len(lifecycle.read_trace(h))
            check(wait_for(lambda: trace_after(h, mark).count(HOLD_BEGINS) >= 2),
                  "both polls are held again", held_lines(trace_after(h, mark)))
            for pid in client_pids(h):
                h.enter("/bin/kill", "-INT", str(pid))
            results = [p.communicate(timeout=30) for p in procs]
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
        for p, (out, err) in zip(procs, results):
            check(p.returncode == 1 and out.endswith("cancel succeeded\n"),
                  "SIGINT during a held poll: cancelled", p.returncode, out, err)
        check("held poll answered as its client has gone" in trace_after(h, mark),
              "the held exchange ended with its client", held_lines(trace_after(h, mark)))
        h.clear_delays()
        check(wait_for(lambda: len(h.daemons()) == 1), "no child daemon left", h.daemons())
        check(h.kvd("stop").returncode == 0, "stop")


def scenario_transport():
    """No daemon running: the connection line, status 28, for kelvane and the protocol alike."""
    with Host() as h:
        install_helper(h)
        h.start()
        check(h.kvd("stop").returncode == 0, "stop")
        r = h.enter(HELPER, "18", "cmd_line=kelvane config list")
        check(r.returncode == 28 and r.stdout == CONNECTION_LINE, "helper: connection line", r)
        r = h.enter(KELVANE, "config", "list")
        check(r.returncode == 28 and r.stdout == CONNECTION_LINE, "kelvane: connection line", r)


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
    "held": scenario_held,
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
