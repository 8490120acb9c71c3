"""A simulated host with storage-sim running inside it, for scenarios that drive the storage
objects against simulated storage systems.

A test class derives from SanHostCase and sets PREFIX (its temporary directory's prefix),
PROGRAMS (files copied to TOOLS inside the host; storage-sim and pwset_helper among them),
SIM_CONFIG (storage-sim's configuration) and SYSTEMS (name -> (address[:port], user, password):
each gets an /etc/hosts line and a stored credential; the admin server "cs1" goes into the
second credential store under its admin-server key).

DaemonSanHostCase goes on to store the daemon password DAEMON_PASSWORD, append the settings
DAEMON_CONF to the product's configuration and start kelvaned, which it stops at the end (the
web-service scenarios).
"""

import json
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest
import xml.etree.ElementTree as ET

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
        cls.tmp = tempfile.mkdtemp(prefix=cls.PREFIX)
        cls.sim = os.path.join(cls.tmp, "host")
        cls.storage = None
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
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", "python3", TOOLS + "/api.py",
                       address, user, password, api_call,
                       *("%s=%s" % (k.replace("_", "-"), v) for k, v in children.items()))
        results = ET.fromstring(res.stdout).find("results")
        if results.get("status") != "passed":
            raise RuntimeError("%s: %s" % (api_call, res.stdout))
        return results

    def enter(self, *args, **kw):
        return run(self.SIMHOST, "enter", self.sim, "--", *args, **kw)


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
