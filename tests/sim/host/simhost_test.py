#!/usr/bin/python3
"""Tests of simhost: isolation of hosts, life cycle, pass-through, tree, errors, install.

Run as root: python3 simhost_test.py [GROUP...] with SIMHOST pointing at the build tree's simhost.
Every host lives in a fresh directory of the hosts' directory (sim/host/hostdir.py: the build
tree's hosts/ or KV_HOST_DIR) and is destroyed when its test ends.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SIMHOST = os.environ.get("SIMHOST") or os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "sim", "host", "simhost.py")
DEFAULT_PROFILE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "sim", "host",
                               "profiles", "default.json")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "sim", "host"))
import hostdir  # noqa: E402

HOSTDIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "sim",
                       "host", "hostdir.py")
NAMESPACES = ("ipc", "uts", "net", "pid", "mnt")

# Runs inside a host: takes a SysV semaphore and message queue (exclusively, so a second host
# with the same keys fails unless its IPC is its own), serves its host name on a loopback port.
DAEMON = textwrap.dedent("""\
    import ctypes, os, socket, sys
    libc = ctypes.CDLL(None, use_errno=True)
    port, key = int(sys.argv[1]), int(sys.argv[2], 0)
    EXCL = 0o600 | 0o1000 | 0o2000          # IPC_CREAT | IPC_EXCL
    sem = libc.semget(key, 1, EXCL)
    queue = libc.msgget(libc.ftok(b"/tmp", ord("K")), EXCL)
    if sem < 0 or queue < 0:
        sys.exit("ipc: %s" % os.strerror(ctypes.get_errno()))
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen()
    open("/tmp/daemon.ready", "w").close()
    while True:
        c, _ = s.accept()
        c.sendall(socket.gethostname().encode())
        c.close()
""")
# Runs inside a host: asks the daemon, and says whether the daemon's IPC objects are there.
CLIENT = textwrap.dedent("""\
    import ctypes, socket, sys
    libc = ctypes.CDLL(None, use_errno=True)
    port, key = int(sys.argv[1]), int(sys.argv[2], 0)
    ipc = (libc.semget(key, 0, 0) >= 0, libc.msgget(libc.ftok(b"/tmp", ord("K")), 0) >= 0)
    try:
        c = socket.create_connection(("127.0.0.1", port), timeout=5)
        name = c.recv(100).decode()
    except OSError as e:
        name = "refused"
    print(name, *ipc)
""")
PORT, KEY = 7411, "0x4b560001"


def simhost(*args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 60)
    return subprocess.run([SIMHOST] + list(args), **kw)


def holders(inodes):
    """Live machine pids that are still members of the given namespaces (a zombie has
    already let go of its mounts, IPC and sockets, and waits only for its parent)."""
    found = []
    for d in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % d) as f:
                if not d.isdigit() or f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        # Every process of a host is in all of its namespaces. Matching all of them, not any,
        # keeps a host started meanwhile by a parallel test from counting: the kernel hands
        # the freed namespace numbers out again, often several of them to one new host.
        try:
            if all(os.stat("/proc/%s/ns/%s" % (d, ns)).st_ino == inodes[ns] for ns in NAMESPACES):
                found.append(int(d))
        except OSError:
            pass
    return found


def mounts_below(path):
    with open("/proc/self/mountinfo") as f:
        return [l.split()[4] for l in f if l.split()[4].startswith(path)]


class HostCase(unittest.TestCase):
    def setUp(self):
        self.tmp = hostdir.make("simhost-test-")
        self.hosts = []

    def tearDown(self):
        for sim in self.hosts:
            simhost("destroy", sim)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def profile(self, **changes):
        with open(DEFAULT_PROFILE) as f:
            p = json.load(f)
        p.update(changes)
        path = tempfile.mkstemp(dir=self.tmp, suffix=".json")[1]
        with open(path, "w") as f:
            json.dump(p, f)
        return path

    def host(self, name="h", start=True, **profile):
        sim = os.path.join(self.tmp, name)
        self.hosts.append(sim)
        args = ["create", sim] + (["--profile", self.profile(**profile)] if profile else [])
        res = simhost(*args)
        self.assertEqual(res.returncode, 0, res.stderr)
        if start:
            res = simhost("start", sim)
            self.assertEqual(res.returncode, 0, res.stderr)
        for name, text in (("daemon.py", DAEMON), ("client.py", CLIENT)):
            with open(os.path.join(sim, "root", "var", "tmp", name), "w") as f:
                f.write(text)
        return sim

    def enter(self, sim, *cmd, **kw):
        return simhost("enter", sim, "--", *cmd, **kw)

    def start_daemon(self, sim):
        res = self.enter(sim, "sh", "-c",
                         "setsid python3 /var/tmp/daemon.py %d %s </dev/null "
                         ">/tmp/daemon.out 2>&1 &" % (PORT, KEY))
        self.assertEqual(res.returncode, 0, res.stderr)
        ready = os.path.join(sim, "root", "tmp", "daemon.ready")
        deadline = time.monotonic() + 20
        while not os.path.exists(ready):
            out = os.path.join(sim, "root", "tmp", "daemon.out")
            if time.monotonic() > deadline or (os.path.exists(out) and os.path.getsize(out)):
                with open(out) as f:
                    self.fail("daemon did not come up: %s" % f.read())
            time.sleep(0.02)

    def ask(self, sim):
        res = self.enter(sim, "python3", "/var/tmp/client.py", str(PORT), KEY)
        self.assertEqual(res.returncode, 0, res.stderr)
        return res.stdout.split()

    def record(self, sim):
        with open(os.path.join(sim, "work", "init.json")) as f:
            return json.load(f)


class Isolation(HostCase):
    def test_two_hosts_same_port_and_keys(self):
        a = self.host("a", hostname="hosta")
        b = self.host("b", hostname="hostb")
        # Both take the same port, semaphore key and ftok("/tmp") key exclusively at once.
        self.start_daemon(a)
        self.start_daemon(b)
        # A client of a later enter reaches its own host's daemon and IPC objects.
        self.assertEqual(self.ask(a), ["hosta", "True", "True"])
        self.assertEqual(self.ask(b), ["hostb", "True", "True"])
        ra, rb = self.record(a), self.record(b)
        for ns in NAMESPACES:
            self.assertNotEqual(ra["ns"][ns], rb["ns"][ns], ns)
        # Stopping one host leaves the other serving.
        self.assertEqual(simhost("stop", a).returncode, 0)
        self.assertEqual(self.ask(b), ["hostb", "True", "True"])


class Lifecycle(HostCase):
    def test_stop_and_destroy_leave_nothing(self):
        sim = self.host()
        self.start_daemon(sim)
        rec = self.record(sim)
        self.assertTrue(holders(rec["ns"]))
        res = simhost("stop", sim)
        self.assertEqual(res.returncode, 0, res.stderr)
        # No process keeps any of the host's namespaces, so its mounts and IPC objects are gone.
        self.assertEqual(holders(rec["ns"]), [])
        self.assertEqual(mounts_below(sim), [])
        self.assertFalse(os.path.exists(os.path.join(sim, "root", "dev", "log")))
        self.assertEqual(self.enter(sim, "true").returncode, 125)
        # Started again, the host has fresh IPC and a free port.
        self.assertEqual(simhost("start", sim).returncode, 0)
        self.assertEqual(self.ask(sim), ["refused", "False", "False"])
        os.unlink(os.path.join(sim, "root", "tmp", "daemon.ready"))
        self.start_daemon(sim)
        rec = self.record(sim)
        res = simhost("destroy", sim)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(holders(rec["ns"]), [])
        self.assertFalse(os.path.exists(sim))
        self.assertEqual(mounts_below(self.tmp), [])

    def test_reboot_ends_processes_and_mounts_and_shows_its_time(self):
        sim = self.host()
        self.start_daemon(sim)
        before = self.record(sim)
        self.assertEqual(self.enter(sim, "who", "-b").stdout, "   .       system boot  Dec  1 08:00\n")
        res = self.enter(sim, "sh", "-c", "mkdir -p /mnt/n && mount -F nfs fs1:/vol/vol1 /mnt/n "
                         "&& lockfs -w / && mount | grep -c /mnt/n")
        self.assertEqual((res.returncode, res.stdout), (0, "1\n"), res.stderr)
        res = simhost("reboot", sim)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(holders(before["ns"]), [])
        self.assertNotEqual(self.record(sim)["pid"], before["pid"])
        self.assertEqual(self.ask(sim), ["refused", "False", "False"])
        # The boot forgot the last life's mounts and locks; who -b shows when it happened.
        res = self.enter(sim, "sh", "-c", "mount | grep -c /mnt/n; lockfs /")
        self.assertEqual(res.stdout, "0\nFilesystem           Locktype   Comment\n"
                                     "/                    unlock     \n")
        now = time.gmtime()
        self.assertRegex(self.enter(sim, "who", "-b").stdout,
                         r"^   \.       system boot  %s %2d \d\d:\d\d\n$"
                         % (time.strftime("%b", now), now.tm_mday))
        # The local disk is as it was.
        self.assertEqual(self.enter(sim, "fstyp", "/dev/dsk/c0t0d0s0").stdout, "ufs\n")

    def test_start_twice_and_stop_twice(self):
        sim = self.host()
        res = simhost("start", sim)
        self.assertEqual(res.returncode, 1)
        self.assertIn("already running", res.stderr)
        self.assertEqual(simhost("stop", sim).returncode, 0)
        self.assertEqual(simhost("stop", sim).returncode, 0)

    def test_syslog_reaches_state(self):
        sim = self.host()
        res = self.enter(sim, "python3", "-c",
                         "import syslog; syslog.openlog('kelvaned', syslog.LOG_PID);"
                         "syslog.syslog(syslog.LOG_ERR, 'set dg1 failed')")
        self.assertEqual(res.returncode, 0, res.stderr)
        deadline = time.monotonic() + 10
        path = os.path.join(sim, "state", "syslog")

        def syslog():
            with open(path) as f:
                return f.read()
        while "set dg1 failed" not in syslog() and time.monotonic() < deadline:
            time.sleep(0.02)
        line = syslog().splitlines()[-1]
        self.assertRegex(line, r"^<11>.* kelvaned\[\d+\]: set dg1 failed$")


class Passthrough(HostCase):
    def test_exit_status(self):
        sim = self.host()
        for cmd, status in ((["true"], 0), (["sh", "-c", "exit 7"], 7),
                            (["sh", "-c", "kill -TERM $$"], 128 + 15),
                            (["/no/such/command"], 127), (["/etc/passwd"], 126)):
            self.assertEqual(self.enter(sim, *cmd).returncode, status, cmd)

    def test_streams_and_identity(self):
        sim = self.host()
        res = self.enter(sim, "sh", "-c", "cat; echo to-err >&2; id -u; pwd; echo $PATH",
                         input="line one\nline two\n")
        self.assertEqual(res.returncode, 0)
        self.assertEqual(res.stdout, "line one\nline two\n0\n/\n/usr/sbin:/usr/bin:/sbin:/bin\n")
        self.assertEqual(res.stderr, "to-err\n")
        # Arguments reach the command unsplit, as one word each.
        res = self.enter(sim, "printf", "[%s]", "a b", "", "$HOME;x")
        self.assertEqual(res.stdout, "[a b][][$HOME;x]")
        # Commands start with default signal dispositions: a writer to a closed pipe just ends.
        res = self.enter(sim, "sh", "-c", "yes | head -n 1")
        self.assertEqual((res.stdout, res.stderr), ("y\n", ""))

    def test_shell_without_terminal(self):
        sim = self.host()
        res = simhost("shell", sim, "--", "sh", "-c", "hostname; exit 4")
        self.assertEqual((res.returncode, res.stdout), (4, "solhost1\n"))


class Tree(HostCase):
    def test_profile_shapes_the_host(self):
        sim = self.host(
            hostname="oldbox", domain="corp.example", release="5.9", mpxio=False,
            interfaces=[{"name": "bge0", "address": "203.0.113.5", "netmask": "255.255.255.0"},
                        {"name": "bge0:2", "address": "203.0.113.6", "netmask": "255.255.255.0"}],
            packages={"SUNWmdi": {"NAME": "SVM drivers", "VERSION": "11.9.0,REV=2002.04.06"}},
            users=[{"name": "ops", "uid": 1002, "gid": 10, "home": "/export/home/ops",
                    "shell": "/bin/ksh"}])
        root = os.path.join(sim, "root")
        def read(path):
            with open(os.path.join(root, path)) as f:
                return f.read()
        self.assertIn("203.0.113.5\toldbox.corp.example oldbox", read("etc/hosts"))
        self.assertIn("127.0.0.1\tlocalhost", read("etc/hosts"))
        self.assertIn('mpxio-disable="yes";', read("kernel/drv/scsi_vhci.conf"))
        self.assertNotIn("mpxio", read("kernel/drv/fp.conf"))
        self.assertEqual(read("var/sadm/pkg/SUNWmdi/pkginfo"),
                         "PKG=SUNWmdi\nNAME=SVM drivers\nVERSION=11.9.0,REV=2002.04.06\n")
        passwd = read("etc/passwd").splitlines()
        self.assertEqual(passwd[0], "root:x:0:0:Super-User:/:/sbin/sh")
        self.assertIn("ops:x:1002:10::/export/home/ops:/bin/ksh", passwd)
        with open(os.path.join(sim, "state", "profile.json")) as f:
            self.assertEqual(json.load(f)["hostname"], "oldbox")
        res = self.enter(sim, "sh", "-c",
                         "hostname; ip -o -4 addr show; cat /.simhost/state/profile.json >/dev/null"
                         " && echo state; ls /.simhost/san >/dev/null && echo san;"
                         " set -- /proc/[0-9]*; echo procs $#; test -c /dev/null && echo devnull;"
                         " test -S /dev/log && echo devlog; test -r /etc/ssl/certs && echo certs;"
                         " mkdir /usr/sbin/probe && echo usr-writable")
        self.assertEqual(res.returncode, 0, res.stderr)
        out = res.stdout
        self.assertTrue(out.startswith("oldbox\n"), out)
        self.assertRegex(out, r"lo +inet 127\.0\.0\.1/8")
        self.assertRegex(out, r"bge0 +inet 203\.0\.113\.5/24")
        self.assertRegex(out, r"bge0 +inet 203\.0\.113\.6/24 .*bge0:2")
        # The host's /proc shows only the host's own processes: its init and the shell.
        self.assertIn("\nprocs 2\n", out)
        for word in ("state", "san", "devnull", "devlog", "certs", "usr-writable"):
            self.assertIn(word + "\n", out)
        # /usr writes land in the host's upper layer, never in the machine's /usr.
        self.assertTrue(os.path.isdir(os.path.join(root, "usr/sbin/probe")))
        self.assertFalse(os.path.exists("/usr/sbin/probe"))

    def test_release_510_multipath_files(self):
        sim = self.host(start=False)
        for conf in ("iscsi.conf", "fp.conf"):
            with open(os.path.join(sim, "root", "kernel", "drv", conf)) as f:
                self.assertIn('\nmpxio-disable="no";\n', f.read())
        with open(os.path.join(sim, "root", "etc", "release")) as f:
            self.assertIn("X86", f.readline())


class Errors(HostCase):
    def test_bad_profiles_are_refused_and_leave_nothing(self):
        cases = {
            "not json": "{",
            "hostname path": {"hostname": "../evil"},
            "package path": {"packages": {"../../etc": {"VERSION": "1"}}},
            "interface name": {"interfaces": [{"name": "eth0;rm", "address": "192.0.2.1"}]},
            "address": {"interfaces": [{"name": "e1000g0", "address": "192.0.2.300"}]},
            "release": {"release": "5.11"},
            "user line": {"users": [{"name": "x", "uid": 5, "home": "/h:0:0"}]},
            "package field line": {"packages": {"SUNWx": {"VERSION": "1\nPKG=other"}}},
            "fc port name": {"fc_ports": [{"wwpn": "21:00:0a:5e:01:00:00"}]},
            "fc port twice": {"fc_ports": [{"wwpn": "21000a5e01000001"},
                                           {"wwpn": "21:00:0A:5E:01:00:00:01"}]},
            "fc controller": {"fc_ports": [{"wwpn": "21000a5e01000001", "controller": 2}]},
            "fc driver": {"fc_ports": [{"wwpn": "21000a5e01000001", "driver": "../lpfc"}]},
            "boot disk": {"boot_disk": {"sectors": "big"}},
            "root device": {"root_device": "/dev/dsk/c0t0d0s0\n"},
        }
        for what, profile in cases.items():
            path = os.path.join(self.tmp, "p.json")
            with open(path, "w") as f:
                f.write(profile if isinstance(profile, str) else json.dumps(profile))
            sim = os.path.join(self.tmp, "bad")
            res = simhost("create", sim, "--profile", path)
            self.assertEqual(res.returncode, 1, what)
            self.assertIn("profile", res.stderr, what)
            self.assertFalse(os.path.exists(sim), what)

    def test_refusals(self):
        plain = os.path.join(self.tmp, "plain")
        os.makedirs(os.path.join(plain, "keep"))
        sim = self.host(start=False)
        for args, text in ((["destroy", plain], "not a simulated host"),
                           (["start", plain], "not a simulated host"),
                           (["create", sim], "already exists"),
                           (["create", os.path.join(self.tmp, "a,b")], "commas"),
                           (["enter", sim, "--", "true"], "not running")):
            res = simhost(*args)
            self.assertNotEqual(res.returncode, 0, args)
            self.assertIn(text, res.stderr, args)
        self.assertTrue(os.path.isdir(os.path.join(plain, "keep")))

    def test_start_without_proc_is_refused(self):
        # /proc covered by an empty file system in a mount namespace of the test's own.
        sim = self.host(start=False)
        res = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                              'mount -t tmpfs none /proc && exec "$0" start "$1"', SIMHOST, sim],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn("/proc is not mounted", res.stderr)
        self.assertFalse(os.path.exists(os.path.join(sim, "work", "init.json")))
        self.assertEqual(simhost("stop", sim).returncode, 0)

    def test_hosts_directory_on_a_mount_without_nodes_or_setuid(self):
        # A tmpfs mounted with each set of options in a mount namespace of the test's own: the
        # test command's check of the hosts' directory (hostdir.py, moved by KV_HOST_DIR)
        # fails naming the mount and what it lacks; simhost create warns the same way and
        # makes the host all the same.
        rows = (("nodev,nosuid", "device nodes or set-uid programs"),
                ("nodev", "device nodes"),
                ("nosuid", "set-uid programs"),
                ("", None))
        for options, lacking in rows:
            mnt = os.path.join(self.tmp, "mnt-" + (options.replace(",", "-") or "plain"))
            os.mkdir(mnt)
            hosts = os.path.join(mnt, "hosts")

            def in_mount(*cmd):
                return subprocess.run(
                    ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                     'mount -t tmpfs -o "size=1g${1:+,$1}" none "$2" && shift 2 && exec "$@"',
                     "sh", options, mnt] + list(cmd),
                    env=dict(os.environ, KV_HOST_DIR=hosts), stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, text=True, timeout=60)

            checked = in_mount("/usr/bin/python3", HOSTDIR)
            made = in_mount(SIMHOST, "create", os.path.join(hosts, "h"))
            self.assertEqual(made.returncode, 0, (options, made.stderr))
            if lacking is None:
                self.assertEqual((checked.returncode, checked.stdout, checked.stderr),
                                 (0, hosts + "\n", ""), options)
                self.assertNotIn("warning", made.stderr, options)
                continue
            self.assertEqual((checked.returncode, checked.stdout), (1, ""), options)
            said = ("%s lies on the mount %s, mounted %s: it does not allow %s, which simulated "
                    "hosts need" % (hosts, mnt, options, lacking))
            self.assertIn(said, checked.stderr, options)
            self.assertIn("set KV_HOST_DIR to a directory on another mount", checked.stderr)
            self.assertIn("simhost: warning: " + said.replace(hosts, os.path.join(hosts, "h")),
                          made.stderr, options)
            self.assertEqual(len(made.stderr.splitlines()), 1, (options, made.stderr))

    def test_needs_root(self):
        # The caller without rights may not reach the checkout (under root's home directory,
        # say): it runs a copy of the script, beside the module it reads, in a directory
        # anyone may enter.
        top = tempfile.mkdtemp(prefix="simhost-needs-root.")
        try:
            folder = os.path.join(top, "sim", "host")
            os.makedirs(folder)
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                  "sim", "host")
            for name in ("simhost.py", "hostdir.py"):
                shutil.copy(os.path.join(source, name), folder)
            for d, _, _ in os.walk(top):
                os.chmod(d, 0o755)
            res = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  sys.executable, os.path.join(folder, "simhost.py"), "create",
                                  os.path.join(top, "x")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 timeout=60)
        finally:
            shutil.rmtree(top)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertIn("needs root", res.stderr)


class Install(HostCase):
    def test_install_lays_product_component_and_default_config(self):
        src = os.path.join(self.tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(textwrap.dedent("""\
                cmake_minimum_required(VERSION 3.25)
                project(P NONE)
                set(KV_INSTALL_DIR "opt/TSLYkelvane" CACHE STRING "")
                file(WRITE ${CMAKE_BINARY_DIR}/kelvane "#!/bin/sh\\necho product\\n")
                install(PROGRAMS ${CMAKE_BINARY_DIR}/kelvane
                        DESTINATION ${KV_INSTALL_DIR}/bin COMPONENT product)
                install(FILES CMakeLists.txt DESTINATION share COMPONENT other)
                """))
        build = os.path.join(self.tmp, "build")
        subprocess.run(["cmake", "-S", src, "-B", build], check=True, stdout=subprocess.DEVNULL,
                       timeout=120)
        sim = self.host()
        res = simhost("install", sim, build)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(self.enter(sim, "/opt/TSLYkelvane/bin/kelvane").stdout, "product\n")
        self.assertTrue(os.path.isfile(os.path.join(sim, "root/opt/TSLYkelvane/kelvane.conf")))
        self.assertFalse(os.path.exists(os.path.join(sim, "root/share")))

    def test_added_ca_is_trusted_inside(self):
        sim = self.host()
        key, ca = os.path.join(self.tmp, "ca.key"), os.path.join(self.tmp, "sim-ca.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", ca,
                        "-subj", "/CN=storage simulator CA", "-days", "2"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
        shutil.copy(ca, os.path.join(sim, "root", "var", "tmp", "ca.pem"))
        verify = ["openssl", "verify", "-CApath", "/etc/ssl/certs", "/var/tmp/ca.pem"]
        self.assertNotEqual(self.enter(sim, *verify).returncode, 0)
        res = simhost("add-ca", sim, ca)
        self.assertEqual(res.returncode, 0, res.stderr)
        res = self.enter(sim, *verify)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        res = self.enter(sim, "openssl", "verify", "-CAfile", "/etc/ssl/certs/ca-certificates.crt",
                         "/var/tmp/ca.pem")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        # The machine's own trust store is untouched.
        with open(ca) as mine, open("/etc/ssl/certs/ca-certificates.crt") as machine:
            self.assertNotIn(mine.read(), machine.read())


def namespaces_available():
    return subprocess.run(["unshare", "--pid", "--fork", "--mount", "--uts", "--net", "--ipc",
                           "true"], stderr=subprocess.DEVNULL, timeout=60).returncode == 0


if __name__ == "__main__":
    if os.geteuid() != 0 or not namespaces_available():
        print("simhost tests need root and namespaces; skipped")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
