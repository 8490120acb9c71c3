"""A simulated host with storage-sim running inside it, for scenarios that drive the storage
objects against simulated storage systems.

A test class derives from SanHostCase and sets PREFIX (its temporary directory's prefix),
PROGRAMS (files copied to TOOLS inside the host; storage-sim and pwset_helper among them),
SIM_CONFIG (storage-sim's configuration) and SYSTEMS (name -> (address[:port], user, password):
each gets an /etc/hosts line and a stored credential; the admin server "cs1" goes into the
second credential store under its admin-server key).

The class's `relay` (a Relay) makes the scenario's own calls inside the host: `api` and the
scenarios' simulator calls, reads of files the host's mounts hold, and short commands
(`in_host_run`), one process for all of them.

DaemonSanHostCase goes on to store the daemon password DAEMON_PASSWORD, append the settings
DAEMON_CONF to the product's configuration and start kelvaned, which it stops at the end (the
web-service scenarios).
"""

import json
import os
import select
import shutil
import subprocess
import textwrap
import threading
import time
import unittest
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import kvhost
from kvhost import run

TOOLS = "/opt/kvtest"  # inside the host

# A storage-API call from inside the host: api.py ADDRESS USER PASSWORD CALL [NAME=VALUE...];
# "sim-" calls go to the simulator's own path.
STORAGE_API = textwrap.dedent("""\
    import base64, sys, urllib.request
    from xml.sax.saxutils import escape
    address, user, password, call, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], \\
        sys.argv[5:]
    kids = "".join("<%s>%s</%s>" % (k, escape(v), k) for k, v in (a.split("=", 1) for a in args))
    body = ('<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)).encode()
    path = "/sim" if call.startswith("sim-") else "/qapi/storage"
    req = urllib.request.Request("http://" + address + path, data=body, headers={
        "Content-Type": "text/xml",
        "Authorization": "Basic " + base64.b64encode((user + ":" + password).encode()).decode()})
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    sys.stdout.write(opener.open(req, timeout=60).read().decode())
    """)


def qapi_body(call, children):
    """A storage-API request of one call with its children (names with "_" as "-")."""
    kids = "".join("<%s>%s</%s>" % (k.replace("_", "-"), escape(str(v)), k.replace("_", "-"))
                   for k, v in children.items())
    return '<qapi version="1.15"><%s>%s</%s></qapi>' % (call, kids, call)


# Undoes the escapes an in-host helper puts into a printed line (a backslash before n, t or
# another backslash).
def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


# The relay inside a host: the scenario's own storage and simulator calls, file reads and short
# host commands go through one process started once per host, each request one JSON line on
# its input and each answer one on its output, instead of a `simhost enter` and an interpreter
# start per call. A command runs as `enter` runs it: the host's environment (the relay's own,
# which `enter` gave it), its exit status or 128 + the signal that ended it, 127 when it is not
# found.
RELAY = textwrap.dedent("""\
    import base64, json, signal, subprocess, sys, urllib.request
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def post(req):
        headers = {"Content-Type": "text/xml"}
        if req.get("login") is not None:
            headers["Authorization"] = "Basic " + base64.b64encode(
                req["login"].encode()).decode()
        r = urllib.request.Request("http://" + req["address"] + req["path"],
                                   data=req["body"].encode(), headers=headers)
        return {"text": opener.open(r, timeout=req.get("timeout", 60)).read().decode()}

    def run(req):
        try:
            # Never the relay's own input, which carries the requests.
            stdin = {} if req.get("input") is not None else {"stdin": subprocess.DEVNULL}
            res = subprocess.run(req["argv"], input=req.get("input"), capture_output=True,
                                 text=True, timeout=req.get("timeout", 180), **stdin)
        except FileNotFoundError as e:
            return {"status": 127, "stdout": "", "stderr": "simhost: %s: %s\\n" % (
                req["argv"][0], e.strerror)}
        except PermissionError as e:
            return {"status": 126, "stdout": "", "stderr": "simhost: %s: %s\\n" % (
                req["argv"][0], e.strerror)}
        status = res.returncode if res.returncode >= 0 else 128 - res.returncode
        return {"status": status, "stdout": res.stdout, "stderr": res.stderr}

    def read(req):
        try:
            with open(req["path"], encoding="utf-8", errors="surrogateescape") as f:
                return {"text": f.read()}
        except OSError as e:
            return {"missing": e.strerror}

    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    for line in sys.stdin:
        req = json.loads(line)
        try:
            out = {"post": post, "run": run, "read": read}[req["op"]](req)
        except Exception as e:
            out = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(out) + "\\n")
        sys.stdout.flush()
    """)
RELAY_NAME = "relay.py"


class RelayError(kvhost.Failure, RuntimeError):
    """A request the relay could not answer (a refused connection, an HTTP error status, a
    command that ran past its time), or a relay that ended: a failed check, as a failed
    `enter` of the same call would be."""


class Relay:
    """One host's relay process, started on first use; requests one at a time."""

    def __init__(self, simhost, sim, tools):
        self.argv = [simhost, "enter", sim, "--", "python3", TOOLS + "/" + RELAY_NAME]
        self.script = os.path.join(tools, RELAY_NAME)
        self.proc = None
        self.lock = threading.Lock()

    def ask(self, seconds, **req):
        with self.lock:
            for attempt in (1, 2):
                if self.proc is None or self.proc.poll() is not None:
                    # A host restarted (stop, reboot) takes its relay with it: a new one.
                    self.stop()
                    with open(self.script, "w") as f:
                        f.write(RELAY)
                    self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE,
                                                 stdout=subprocess.PIPE,
                                                 stderr=subprocess.DEVNULL, text=True,
                                                 bufsize=1)
                try:
                    self.proc.stdin.write(json.dumps(req) + "\n")
                    self.proc.stdin.flush()
                    break
                except BrokenPipeError:
                    # A relay that ended before it read the request: sent again to a new one.
                    self.proc.wait(timeout=30)
                    if attempt == 2:
                        raise RelayError("the host's relay does not start")
            try:
                line = self.answer(req["op"], seconds)
            except kvhost.Failure as e:
                # Its answer may still come: the next request gets a relay of its own.
                self.proc.kill()
                self.stop()
                raise RelayError(str(e))
        if not line:
            raise RelayError("the host's relay ended during %s" % req["op"])
        out = json.loads(line)
        if "error" in out:
            raise RelayError("relay %s: %s" % (req["op"], out["error"]))
        return out

    def answer(self, what, seconds):
        """The relay's answer line, waiting at most `seconds`. Read in large pieces, as a state
        dump is long: the relay writes nothing more before the next request, so nothing past
        the line is taken."""
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + seconds
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise kvhost.Failure("the host's relay: %s: no answer within %d s" % (
                    what, seconds))
            piece = os.read(fd, 1 << 16)
            if not piece:
                break
            data += piece
        return data.decode()

    def post(self, address, path, body, login=None):
        """The body of the answer to an HTTP POST from inside the host."""
        return self.ask(90, op="post", address=address, path=path, body=body,
                        login=login)["text"]

    def run(self, argv, input=None, timeout=180):
        """A command inside the host, as a CompletedProcess."""
        out = self.ask(timeout + 30, op="run", argv=list(argv), input=input, timeout=timeout)
        return subprocess.CompletedProcess(list(argv), out["status"], out["stdout"],
                                           out["stderr"])

    def read(self, path):
        """A file's text inside the host (its mounts included), or None."""
        return self.ask(90, op="read", path=path).get("text")

    def stop(self):
        if self.proc is None:
            return
        proc, self.proc = self.proc, None
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=30)
        proc.stdout.close()


class SanHostCase(unittest.TestCase):
    PREFIX = "e2e-san-"
    PROGRAMS = ()
    SIM_CONFIG = ""
    SYSTEMS = {}
    PROFILE = None  # a host profile (dict) in place of the default one
    SIMHOST = os.environ.get("SIMHOST", "")
    BUILD = os.environ.get("KV_BUILD_DIR", "")
    STORAGE_SIM = os.environ.get("STORAGE_SIM", "")

    @classmethod
    def setUpClass(cls):
        cls.tmp = kvhost.host_dir(cls.PREFIX)
        cls.sim = os.path.join(cls.tmp, "host")
        cls.storage = None
        cls.relay = None
        try:
            cls._bring_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _bring_up(cls):
        sim, simhost = cls.sim, cls.SIMHOST
        create = [simhost, "create", sim]
        if cls.PROFILE is not None:
            path = os.path.join(cls.tmp, "profile.json")
            with open(path, "w") as f:
                json.dump(cls.PROFILE, f)
            create += ["--profile", path]
        cls.must(*create)
        cls.must(simhost, "install", sim, cls.BUILD)
        cls.tools = os.path.join(sim, "root", TOOLS.lstrip("/"))
        os.makedirs(cls.tools)
        cls.relay = Relay(simhost, sim, cls.tools)
        for prog in cls.PROGRAMS:
            kvhost.copy_program(prog, cls.tools)
        cls.san = os.path.join(sim, "san")
        with open(os.path.join(cls.san, "systems.xml"), "w") as f:
            f.write(cls.SIM_CONFIG)
        cls.must(cls.STORAGE_SIM, "--make-ca", cls.san)
        cls.must(simhost, "add-ca", sim, os.path.join(cls.san, "ca", "ca.crt"))
        cls.must(simhost, "start", sim)
        hosts = "".join("%s\t%s\n" % (address.split(":")[0], name)
                        for name, (address, _, _) in cls.SYSTEMS.items())
        cls.must(simhost, "enter", sim, "--", "/bin/sh", "-c", 'printf "$1" >> /etc/hosts', "sh",
                 hosts)
        cls.storage = subprocess.Popen(
            [simhost, "enter", sim, "--", TOOLS + "/storage-sim", "--state", "/.simhost/san",
             "--config", "/.simhost/san/systems.xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        seen = ""
        while "storage-sim: ready" not in seen:
            line = kvhost.readline_within(cls.storage.stdout, "storage-sim to come up", 60)
            if not line:
                raise RuntimeError("storage-sim did not come up: " + seen)
            seen += line
        for name, (_, user, password) in cls.SYSTEMS.items():
            entry = ["__CSERVER__" + name, user, "1"] if name == "cs1" else [name, user]
            cls.must(simhost, "enter", sim, "--", TOOLS + "/pwset_helper", *entry,
                     input=password + "\n")

    @classmethod
    def tearDownClass(cls):
        if cls.relay is not None:
            cls.relay.stop()
        if os.path.isdir(os.path.join(cls.sim, "root")):
            run(cls.SIMHOST, "destroy", cls.sim)
        if cls.storage is not None:
            cls.storage.wait(timeout=30)
            cls.storage.stdout.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def must(cls, *args, **kw):
        res = run(*args, **kw)
        if res.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (" ".join(args), res.returncode,
                                                         res.stdout, res.stderr))
        return res

    @classmethod
    def api(cls, system, api_call, **children):
        """A storage-API call of a system from inside the host; its results element, which
        must say passed."""
        address, user, password = cls.SYSTEMS[system]
        text = cls.relay.post(address, "/sim" if api_call.startswith("sim-") else "/qapi/storage",
                              qapi_body(api_call, children), user + ":" + password)
        results = ET.fromstring(text).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, text))
        return results

    def enter(self, *args, **kw):
        return run(self.SIMHOST, "enter", self.sim, "--", *args, **kw)

    @classmethod
    def in_host_run(cls, *args, input=None, timeout=180):
        """A short command inside the host through its relay (a probe, a clean-up step): the
        same run and result as `enter`, without the start of one."""
        return cls.relay.run(args, input=input, timeout=timeout)


class DaemonSanHostCase(SanHostCase):
    KVD = "/opt/TSLYkelvane/bin/kelvaned"
    CONF = "/opt/TSLYkelvane/kelvane.conf"
    DAEMON_PASSWORD = ""
    DAEMON_CONF = {"daemon-accept-timeout": "1", "daemon-start-wait-interval": "1"}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", TOOLS + "/pwset_helper", "KVX_DAEMON",
                 "kvx-daemon", "1", input=cls.DAEMON_PASSWORD + "\n")
        with open(os.path.join(cls.sim, "root", cls.CONF.lstrip("/")), "a") as f:
            f.write("".join('%s="%s"\n' % item for item in cls.DAEMON_CONF.items()))
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", cls.KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)
        cls.daemon = True

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "daemon", False):
            run(cls.SIMHOST, "enter", cls.sim, "--", cls.KVD, "stop")
        super().tearDownClass()


def zeep_present():
    """Whether the host's Python has the standard SOAP client (python3-zeep)."""
    return subprocess.run(["/usr/bin/python3", "-c", "import zeep"], capture_output=True,
                          timeout=60).returncode == 0
