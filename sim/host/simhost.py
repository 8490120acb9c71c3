#!/usr/bin/python3
"""simhost: throw-away simulated Solaris hosts for the tests and the demo.

A host is a directory SIM with
  SIM/root    the host's file tree (its /; /usr is an overlay of the machine's /usr with
              SIM/root/usr as the host's own upper layer)
  SIM/state   state the simulation keeps (profile.json, syslog, stand-in logs ...);
              /.simhost/state inside the host
  SIM/san     the storage systems' data; /.simhost/san inside the host
  SIM/work    private to simhost (overlay work directory, the running init's record)

A running host is one init process, pid 1 of its own PID, mount, UTS, network and IPC
namespaces. Every `enter` joins those namespaces and runs its command chrooted into SIM/root.
See README.md beside this file.
"""

import ctypes
import errno
import ipaddress
import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import termios
import time
import tty

# The build tree's copy of this script has these filled in by CMake; run from the source tree
# they stay as they are and the folders are found relative to the script.
_CONF_SOURCE_DIR = "@KV_SOURCE_DIR@"
_CONF_BINARY_DIR = "@KV_BINARY_DIR@"
SOURCE_DIR = (_CONF_SOURCE_DIR if not _CONF_SOURCE_DIR.startswith("@")
              else os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
BINARY_DIR = _CONF_BINARY_DIR if not _CONF_BINARY_DIR.startswith("@") else ""
DEFAULT_PROFILE = os.path.join(SOURCE_DIR, "sim", "host", "profiles", "default.json")
sys.path.insert(0, os.path.join(SOURCE_DIR, "sim", "host"))
import hostdir  # noqa: E402

PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

# Exit status of `enter` when simhost itself fails (CMD's own statuses pass through).
ENTER_FAILED = 125

CLONE_NEWNS = 0x00020000
CLONE_NEWUTS = 0x04000000
CLONE_NEWIPC = 0x08000000
CLONE_NEWPID = 0x20000000
CLONE_NEWNET = 0x40000000
HOST_NAMESPACES = CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWPID | CLONE_NEWNET
# Joined in this order: the mount namespace last, since joining it resets root and cwd.
NS_JOIN_ORDER = (("ipc", CLONE_NEWIPC), ("uts", CLONE_NEWUTS), ("net", CLONE_NEWNET),
                 ("pid", CLONE_NEWPID), ("mnt", CLONE_NEWNS))

MS_NOSUID = 0x2
MS_NODEV = 0x4
MS_NOEXEC = 0x8
MS_RDONLY = 0x1
MS_REMOUNT = 0x20
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000

_libc = ctypes.CDLL(None, use_errno=True)


class SimError(Exception):
    """A failure simhost reports in one line and exits on."""


def _sys(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def unshare(flags):
    _sys(_libc.unshare(ctypes.c_int(flags)), "unshare")


def setns(fd, nstype):
    _sys(_libc.setns(ctypes.c_int(fd), ctypes.c_int(nstype)), "setns")


def mount(source, target, fstype, flags=0, data=None):
    enc = lambda s: None if s is None else os.fsencode(s)
    _sys(_libc.mount(enc(source), enc(target), enc(fstype), ctypes.c_ulong(flags), enc(data)),
         "mount %s" % target)


def set_names(hostname, domainname):
    h, d = hostname.encode(), domainname.encode()
    _sys(_libc.sethostname(h, ctypes.c_size_t(len(h))), "sethostname")
    _sys(_libc.setdomainname(d, ctypes.c_size_t(len(d))), "setdomainname")


# ---------------------------------------------------------------------------------------------
# Profile

_NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9-]{0,62}$")
_DOMAIN_RE = re.compile(r"^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$")
_IFNAME_RE = re.compile(r"^([a-z][a-z0-9]{0,11}[0-9])(:[0-9]{1,3})?$")
_PKG_RE = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]{0,31}$")
_USER_RE = re.compile(r"^[a-z_][a-z0-9_-]{0,31}$")
_DRIVER_RE = re.compile(r"^[a-z][a-z0-9_]{0,31}$")
_DEV_RE = re.compile(r"^/dev/[A-Za-z0-9/_.-]+$")
_LINE_SAFE_RE = re.compile(r"^[^\n\r\0]*$")
# A world-wide port or node name: 16 hexadecimal digits, the bytes optionally joined by colons.
_WWN_RE = re.compile(r"^(?:[0-9A-Fa-f]{2}:){7}[0-9A-Fa-f]{2}$|^[0-9A-Fa-f]{16}$")
# An iSCSI name, as the initiator lists it: one word, so that its listing is read back whole.
_ISCSI_NAME_RE = re.compile(r"^(iqn\.[0-9]{4}-[0-9]{2}\.[a-z0-9.-]+(:[A-Za-z0-9.:_-]+)?"
                            r"|eui\.[0-9A-Fa-f]{16})$")


def _need(cond, text):
    if not cond:
        raise SimError("profile: " + text)


def check_profile(p):
    """Refuses a profile whose values would not make a sound host tree: names end up as path
    components, file lines and kernel names, so they must be plain."""
    _need(isinstance(p, dict), "top level must be a JSON object")
    _need(_NAME_RE.match(str(p.get("hostname", "solhost"))), "hostname must be a plain host name")
    if "domain" in p:
        _need(isinstance(p["domain"], str) and _DOMAIN_RE.match(p["domain"]),
              "domain must be a DNS domain")
    _need(str(p.get("release", "5.10")) in ("5.8", "5.9", "5.10"),
          "release must be 5.8, 5.9 or 5.10")
    for key in ("version", "release_line", "boot_time", "uuid", "swap"):
        if key in p:
            _need(isinstance(p[key], str) and _LINE_SAFE_RE.match(p[key]),
                  "%s must be a one-line text" % key)
    if "swap" in p:
        _need(_DEV_RE.match(p["swap"]), "swap must be a /dev path")
    if "boot_time" in p:
        boot_epoch(p)
    pkgs = p.get("packages", {})
    _need(isinstance(pkgs, dict), "packages must be an object")
    for name, fields in pkgs.items():
        _need(_PKG_RE.match(name), "bad package name %r" % name)
        _need(isinstance(fields, dict), "package %s must be an object of fields" % name)
        for k, v in fields.items():
            _need(re.match(r"^[A-Z][A-Z0-9_]*$", k) and isinstance(v, (str, int))
                  and _LINE_SAFE_RE.match(str(v)), "bad field %r of package %s" % (k, name))
    ifs = p.get("interfaces", [])
    _need(isinstance(ifs, list), "interfaces must be a list")
    for i in ifs:
        _need(isinstance(i, dict) and _IFNAME_RE.match(str(i.get("name", ""))),
              "interface needs a name like e1000g0 or e1000g0:1")
        try:
            ipaddress.IPv4Network("%s/%s" % (i["address"], i.get("netmask", "255.255.255.0")),
                                  strict=False)
        except (KeyError, ValueError):
            raise SimError("profile: interface %s needs an IPv4 address and netmask" % i["name"])
        if "mtu" in i:
            _need(isinstance(i["mtu"], int) and 68 <= i["mtu"] <= 65535, "bad mtu")
        if "ether" in i:
            _need(re.match(r"^[0-9a-fA-F]{1,2}(:[0-9a-fA-F]{1,2}){5}$", str(i["ether"])),
                  "bad ether address of %s" % i["name"])
    nis = p.get("nis")
    if nis is not None:
        _need(isinstance(nis, dict) and _DOMAIN_RE.match(str(nis.get("domain", ""))),
              "nis needs a domain")
    for a in p.get("adapters", []):
        _need(isinstance(a, dict) and _DRIVER_RE.match(str(a.get("driver", ""))),
              "adapter needs a driver name")
    if "iscsi_initiator_name" in p:
        _need(isinstance(p["iscsi_initiator_name"], str)
              and _ISCSI_NAME_RE.fullmatch(p["iscsi_initiator_name"]),
              "iscsi_initiator_name must be an iSCSI name (iqn.YYYY-MM.domain[:id] or eui.X16)")
    ports = p.get("fc_ports", [])
    _need(isinstance(ports, list), "fc_ports must be a list")
    seen_wwpns, seen_ctrls = set(), set()
    for i, port in enumerate(ports):
        _need(isinstance(port, dict) and _WWN_RE.match(str(port.get("wwpn", ""))),
              "fc port %d needs a wwpn of 16 hexadecimal digits (bytes may be joined by colons)"
              % i)
        wwpn = port["wwpn"].replace(":", "").lower()
        _need(wwpn not in seen_wwpns, "fc ports share the wwpn %s" % port["wwpn"])
        seen_wwpns.add(wwpn)
        if "wwnn" in port:
            _need(_WWN_RE.match(str(port["wwnn"])), "bad wwnn of fc port %d" % i)
        if "driver" in port:
            _need(_DRIVER_RE.match(str(port["driver"])), "bad driver of fc port %d" % i)
        ctrl = port.get("controller", 3 + i)
        # c0 is the local disk's controller, c2 the iSCSI initiator's.
        _need(isinstance(ctrl, int) and not isinstance(ctrl, bool) and 3 <= ctrl <= 999
              and ctrl not in seen_ctrls, "controller of fc port %d must be a free number "
              "from 3 to 999" % i)
        seen_ctrls.add(ctrl)
    if "mpxio_names" in p:
        _need(isinstance(p["mpxio_names"], bool), "mpxio_names must be true or false")
    check_hw_iscsi(p.get("hw_iscsi_adapters", []))
    if "root_device" in p:
        _need(isinstance(p["root_device"], str) and _DEV_RE.fullmatch(p["root_device"]),
              "root_device must be a /dev path")
    if "boot_disk" in p:
        b = p["boot_disk"]
        _need(b is False or (isinstance(b, dict) and set(b) <= {"sectors"} and
                             isinstance(b.get("sectors", 2**25), int) and
                             2**16 <= b.get("sectors", 2**25) <= 2**36),
              "boot_disk must be false or {\"sectors\": N} with N from 65536 to 2^36")
    users = p.get("users", [])
    _need(isinstance(users, list), "users must be a list")
    for u in users:
        _need(isinstance(u, dict) and _USER_RE.match(str(u.get("name", ""))), "bad user name")
        for k in ("uid", "gid"):
            _need(isinstance(u.get(k, 0), int) and 0 <= u.get(k, 0) < 2**31, "bad %s" % k)
        for k in ("home", "shell", "gecos"):
            _need(re.match(r"^[^:\n\r\0]*$", str(u.get(k, ""))), "bad %s of %s" % (k, u["name"]))
        _need(str(u.get("home", "/")).startswith("/") and ".." not in str(u.get("home", "/")),
              "home of %s must be an absolute path" % u["name"])
    return p


def check_hw_iscsi(hbas):
    """Hardware iSCSI adapters: their names and targets become lines of the adapter tool's
    listings, read back word by word."""
    _need(isinstance(hbas, list) and len(hbas) <= 16,
          "hw_iscsi_adapters must be a list of at most 16 adapters")
    for i, a in enumerate(hbas):
        _need(isinstance(a, dict) and isinstance(a.get("iscsi_name"), str)
              and _ISCSI_NAME_RE.fullmatch(a["iscsi_name"]),
              "hardware iSCSI adapter %d needs an iscsi_name (iqn.YYYY-MM.domain[:id] or eui.X16)"
              % i)
        if "model" in a:
            _need(isinstance(a["model"], str)
                  and re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]{0,31}", a["model"]),
                  "model of hardware iSCSI adapter %d must be one plain word" % i)
        if "ip_address" in a:
            try:
                ipaddress.IPv4Address(a["ip_address"])
            except (ValueError, TypeError):
                raise SimError("profile: ip_address of hardware iSCSI adapter %d must be an "
                               "IPv4 address" % i)
        targets = a.get("targets", [])
        _need(isinstance(targets, list), "targets of hardware iSCSI adapter %d must be a list" % i)
        for t in targets:
            _need(isinstance(t, dict) and isinstance(t.get("iscsi_name"), str)
                  and _ISCSI_NAME_RE.fullmatch(t["iscsi_name"])
                  and isinstance(t.get("target_id"), int) and not isinstance(t["target_id"], bool)
                  and 0 <= t["target_id"] <= 65535,
                  "a target of hardware iSCSI adapter %d needs an iscsi_name and a target_id "
                  "from 0 to 65535" % i)


def boot_epoch(p):
    try:
        return int(time.mktime(time.strptime(p.get("boot_time", "2026-12-01T08:00:00"),
                                             "%Y-%m-%dT%H:%M:%S")))
    except ValueError:
        raise SimError("profile: boot_time must look like 2026-12-01T08:00:00")


def load_profile(path):
    try:
        with open(path) as f:
            return check_profile(json.load(f))
    except OSError as e:
        raise SimError("cannot read profile %s: %s" % (path, e.strerror))
    except json.JSONDecodeError as e:
        raise SimError("profile %s is not valid JSON: %s" % (path, e))


def users_of(p):
    users = list(p.get("users", []))
    if not any(u["name"] == "root" for u in users):
        users.insert(0, {"name": "root", "uid": 0, "gid": 0, "home": "/", "shell": "/sbin/sh"})
    return users


def nis_domain(p):
    return (p.get("nis") or {}).get("domain", "")


# ---------------------------------------------------------------------------------------------
# The host directory


class Host:
    def __init__(self, sim):
        self.sim = os.path.abspath(sim)
        self.root = os.path.join(self.sim, "root")
        self.state = os.path.join(self.sim, "state")
        self.san = os.path.join(self.sim, "san")
        self.work = os.path.join(self.sim, "work")
        self.marker = os.path.join(self.sim, ".simhost")
        self.record = os.path.join(self.work, "init.json")

    def check_path(self):
        # The path goes into overlay mount options, where these characters separate values
        # (a blank does not: a checkout in a path with one carries hosts).
        if re.search(r"[,:\\]", self.sim):
            raise SimError("host path %s may not hold commas, colons or backslashes" % self.sim)

    def require(self):
        if not os.path.isfile(self.marker):
            raise SimError("%s is not a simulated host (no simhost create)" % self.sim)

    def profile(self):
        with open(os.path.join(self.state, "profile.json")) as f:
            return json.load(f)

    def running(self):
        """The record of the running init, or None when the host is down."""
        try:
            with open(self.record) as f:
                rec = json.load(f)
        except (OSError, ValueError):
            return None
        if _proc_start(rec["pid"]) != rec["start"] or _ns_inode(rec["pid"], "pid") != rec["ns"]["pid"]:
            return None
        return rec


def _proc_start(pid):
    """Start time of a live (not zombie) process, which tells a reused pid apart."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in ("Z", "X") else int(fields[19])


def _ns_inode(pid, ns):
    try:
        return os.stat("/proc/%s/ns/%s" % (pid, ns)).st_ino
    except OSError:
        return None


def processes_in(ns_name, inode):
    """Pids of the machine's live processes that are members of the given namespace."""
    found = []
    for d in os.listdir("/proc"):
        if d.isdigit() and _ns_inode(d, ns_name) == inode and _proc_start(int(d)) is not None:
            found.append(int(d))
    return found


def require_root():
    if os.geteuid() != 0:
        raise SimError("needs root: simulated hosts use namespaces, overlay mounts and chroot")


# ---------------------------------------------------------------------------------------------
# create: the host's tree


def _write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def _copy_from_machine(src, dst):
    if os.path.islink(src):
        os.symlink(os.readlink(src), dst)
    elif os.path.isdir(src):
        shutil.copytree(src, dst, symlinks=True)
    elif os.path.isfile(src):
        shutil.copy2(src, dst)


# What programs of the machine need from its /etc to run inside the host: the dynamic linker's
# cache, the alternatives that /usr/bin links point through, time zone, service names, Perl's
# site directory and the TLS trust store.
MACHINE_ETC = ("alternatives", "ld.so.cache", "ld.so.conf", "ld.so.conf.d", "localtime",
               "timezone", "protocols", "perl", "ssl", "ca-certificates.conf", "mime.types")
# Top-level links of a usr-merged machine; a real directory instead is bound read-only at start.
MACHINE_TOP = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
DEV_NODES = ("null", "zero", "full", "random", "urandom", "tty")


def lay_tree(h, p):
    r = h.root
    release = str(p.get("release", "5.10"))
    hostname = p.get("hostname", "solhost")
    domain = p.get("domain", "")
    fqdn = hostname + "." + domain if domain else hostname
    epoch = boot_epoch(p)
    swap = p.get("swap", "/dev/dsk/c0t0d0s1")
    rootdev = p.get("root_device", "/dev/dsk/c0t0d0s0")
    users = users_of(p)

    for d in ("etc/inet", "etc/default", "etc/opt", "etc/dfs", "etc/security", "kernel/drv",
              "dev/dsk", "dev/rdsk", "dev/md/dsk", "dev/md/rdsk", "dev/md/shared", "dev/pts",
              "dev/shm", "dev/rmt", "devices", "opt", "var/adm", "var/log", "var/run", "var/sadm/pkg",
              "proc", "usr/sbin", "export/home", "mnt", ".simhost/state", ".simhost/san",
              "system/contract", "system/object"):
        os.makedirs(os.path.join(r, d), exist_ok=True)
    for d in ("tmp", "var/tmp"):
        os.makedirs(os.path.join(r, d), exist_ok=True)
        os.chmod(os.path.join(r, d), 0o1777)
    for name in MACHINE_TOP:
        src = "/" + name
        if os.path.islink(src):
            os.symlink(os.readlink(src), os.path.join(r, name))
        elif os.path.isdir(src):
            os.makedirs(os.path.join(r, name), exist_ok=True)
    # Solaris root's shell is /sbin/sh; here /sbin leads into the overlaid /usr/sbin.
    if not os.path.exists("/usr/sbin/sh"):
        os.symlink("../bin/sh", os.path.join(r, "usr/sbin/sh"))
    for name in DEV_NODES:
        _write(os.path.join(r, "dev", name), "", 0o666)
    for link, target in (("ptmx", "pts/ptmx"), ("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                         ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
        os.symlink(target, os.path.join(r, "dev", link))

    etc = os.path.join(r, "etc")
    # Without them a host's programs cannot look protocols and services up by name (an ICMP
    # pinger fails, and a reachability check with it): a machine without netbase would fail
    # far from the cause.
    for name in ("protocols", "services"):
        if not os.path.isfile("/etc/" + name):
            raise SimError("the machine has no /etc/%s (Debian package netbase)" % name)
    for name in MACHINE_ETC:
        if os.path.lexists("/etc/" + name):
            _copy_from_machine("/etc/" + name, os.path.join(etc, name))
    os.makedirs(os.path.join(etc, "ssl", "simhost-ca"), exist_ok=True)
    if os.path.exists("/etc/services"):
        shutil.copy2("/etc/services", os.path.join(etc, "inet", "services"))
        os.symlink("./inet/services", os.path.join(etc, "services"))

    # Accounts.
    groups = [("root", 0, ""), ("other", 1, "root"), ("bin", 2, "root,daemon"),
              ("sys", 3, "root,bin,adm"), ("adm", 4, "root,daemon"), ("uucp", 5, "root"),
              ("mail", 6, "root"), ("tty", 7, "root,adm"), ("lp", 8, "root,adm"),
              ("nuucp", 9, "root"), ("staff", 10, ""), ("daemon", 12, "root"),
              ("sysadmin", 14, ""), ("nobody", 60001, ""), ("noaccess", 60002, ""),
              ("nogroup", 65534, "")]
    system_users = [("daemon", 1, 1, "", "/", ""), ("bin", 2, 2, "", "/usr/bin", ""),
                    ("sys", 3, 3, "", "/", ""), ("adm", 4, 4, "Admin", "/var/adm", ""),
                    ("lp", 71, 8, "Line Printer Admin", "/usr/spool/lp", ""),
                    ("nobody", 60001, 60001, "NFS Anonymous Access User", "/", ""),
                    ("noaccess", 60002, 60002, "No Access User", "/", "")]
    names = {u["name"] for u in users}
    pw, sh = [], []
    for u in users:
        gecos = u.get("gecos", "Super-User" if u["name"] == "root" else "")
        pw.append("%s:x:%d:%d:%s:%s:%s" % (u["name"], u.get("uid", 0), u.get("gid", 0), gecos,
                                           u.get("home", "/"), u.get("shell", "/bin/sh")))
        sh.append("%s:%s:6445::::::" % (u["name"], "NP" if u["name"] != "root" else "*LK*"))
        if u["name"] == "root":
            # System accounts follow root, as on an installed host.
            for n, uid, gid, g, home, shell in system_users:
                if n not in names:
                    pw.append("%s:x:%d:%d:%s:%s:%s" % (n, uid, gid, g, home, shell))
                    sh.append("%s:NP:6445::::::" % n)
    _write(os.path.join(etc, "passwd"), "\n".join(pw) + "\n")
    _write(os.path.join(etc, "shadow"), "\n".join(sh) + "\n", 0o400)
    _write(os.path.join(etc, "group"), "".join("%s::%d:%s\n" % g for g in groups))
    for u in users:
        home = u.get("home", "/")
        if home != "/":
            hd = os.path.join(r, home.lstrip("/"))
            os.makedirs(hd, exist_ok=True)
            os.chown(hd, u.get("uid", 0), u.get("gid", 0))

    # Names.
    hosts = ["#", "# Internet host table", "#", "::1\tlocalhost", "127.0.0.1\tlocalhost"]
    for i in p.get("interfaces", []):
        if ":" not in i["name"] and i is p["interfaces"][0]:
            hosts.append("%s\t%s %s loghost" % (i["address"], fqdn, hostname))
    if not p.get("interfaces"):
        hosts[-1] += "\t%s %s loghost" % (fqdn, hostname)
    _write(os.path.join(etc, "inet", "hosts"), "\n".join(hosts) + "\n")
    _write(os.path.join(etc, "inet", "ipnodes"), "\n".join(hosts) + "\n")
    for name in ("hosts", "ipnodes"):
        os.symlink("./inet/" + name, os.path.join(etc, name))
    masks = ["#", "# The netmasks file associates Internet Protocol (IP) address", "#"]
    for i in p.get("interfaces", []):
        net = ipaddress.IPv4Network("%s/%s" % (i["address"], i.get("netmask", "255.255.255.0")),
                                    strict=False)
        line = "%s\t%s" % (net.network_address, net.netmask)
        if line not in masks:
            masks.append(line)
    _write(os.path.join(etc, "inet", "netmasks"), "\n".join(masks) + "\n")
    os.symlink("./inet/netmasks", os.path.join(etc, "netmasks"))
    _write(os.path.join(etc, "nodename"), hostname + "\n")
    for i in p.get("interfaces", []):
        _write(os.path.join(etc, "hostname." + i["name"]),
               (hostname if i is p["interfaces"][0] else i["address"]) + "\n")
    nisdom = nis_domain(p)
    if nisdom:
        _write(os.path.join(etc, "defaultdomain"), nisdom + "\n")
    nis = " nis" if nisdom else ""
    _write(os.path.join(etc, "nsswitch.conf"), "".join("%s:\t%s\n" % kv for kv in (
        ("passwd", "files" + nis), ("group", "files" + nis), ("hosts", "files" + nis),
        ("ipnodes", "files"), ("networks", "files"), ("protocols", "files"), ("rpc", "files"),
        ("ethers", "files"), ("netmasks", "files"), ("bootparams", "files"),
        ("publickey", "files"), ("netgroup", "files" + nis), ("automount", "files"),
        ("aliases", "files"), ("services", "files"), ("printers", "user files"),
        ("auth_attr", "files"), ("prof_attr", "files"), ("project", "files"))))
    # Nothing answers DNS in the host's network; a refused local port fails lookups at once.
    _write(os.path.join(etc, "resolv.conf"),
           ("domain %s\n" % domain if domain else "") +
           "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")

    # Release and boot configuration.
    release_line = p.get("release_line", "                    Solaris 10 X86")
    _write(os.path.join(etc, "release"), release_line + "\n" +
           "                            Assembled %s\n" % time.strftime("%d %B %Y",
                                                                        time.localtime(epoch)))
    _write(os.path.join(etc, "default", "init"),
           "# Environment of the host's processes (simhost enter applies it).\n"
           "TZ=UTC\nCMASK=022\nLANG=C\n")
    _write(os.path.join(etc, "vfstab"), "".join(line + "\n" for line in (
        "#device\t\tdevice\t\tmount\t\tFS\tfsck\tmount\tmount",
        "#to mount\tto fsck\t\tpoint\t\ttype\tpass\tat boot\toptions",
        "#",
        "fd\t-\t/dev/fd\tfd\t-\tno\t-",
        "/proc\t-\t/proc\tproc\t-\tno\t-",
        "%s\t-\t-\tswap\t-\tno\t-" % swap,
        "%s\t%s\t/\tufs\t1\tno\t-" % (rootdev, rootdev.replace("/dsk/", "/rdsk/")),
        "/devices\t-\t/devices\tdevfs\t-\tno\t-",
        "sharefs\t-\t/etc/dfs/sharetab\tsharefs\t-\tno\t-",
        "ctfs\t-\t/system/contract\tctfs\t-\tno\t-",
        "objfs\t-\t/system/object\tobjfs\t-\tno\t-",
        "swap\t-\t/tmp\ttmpfs\t-\tyes\t-")))
    mnt = [(rootdev, "/", "ufs", "rw,intr,largefiles,logging,xattr,onerror=panic,dev=1980000"),
           ("/devices", "/devices", "devfs", "dev=4a00000"),
           ("ctfs", "/system/contract", "ctfs", "dev=4a40001"),
           ("proc", "/proc", "proc", "dev=4a80000"),
           ("mnttab", "/etc/mnttab", "mntfs", "dev=4ac0001"),
           ("swap", "/etc/svc/volatile", "tmpfs", "xattr,dev=4b00001"),
           ("objfs", "/system/object", "objfs", "dev=4b40001"),
           ("sharefs", "/etc/dfs/sharetab", "sharefs", "dev=4b80001"),
           ("fd", "/dev/fd", "fd", "rw,dev=4cc0001"),
           ("swap", "/tmp", "tmpfs", "xattr,dev=4b00002"),
           ("swap", "/var/run", "tmpfs", "xattr,dev=4b00003")]
    _write(os.path.join(etc, "mnttab"), "".join("%s\t%s\t%s\t%s\t%d\n" % (m + (epoch,)) for m in mnt))
    _write(os.path.join(etc, "dfs", "sharetab"), "")
    _write(os.path.join(etc, "system"), "*\n* /etc/system: kernel tunables\n*\n")

    # Device tree: root disk, adapters.
    inst = ['#', '#\tCaution! This file contains critical kernel state', '#',
            '"/pci@0,0/pci15ad,1976@10/sd@0,0" 0 "sd"']
    # Hardware iSCSI adapters: instance N of the adapter driver and of its iSCSI node, in the
    # order the adapter tool lists them.
    for n, _ in enumerate(p.get("hw_iscsi_adapters", [])):
        inst.append('"/pci@0,0/kvbridge@9/kvhba@%x" %d "qla4xxx"' % (n, n))
        inst.append('"/pci@0,0/kvbridge@9/kvhba@%x/iscsi@0" %d "iscsi"' % (n, n))
    # FC ports: the adapter node each port's disks lie under (as the disk stand-ins lay them)
    # with its driver's instance, and the port node below it; /dev/cfg/cN is its attachment
    # point.
    fc_drivers, fc_seen = set(), {}
    for i, port in enumerate(p.get("fc_ports", [])):
        driver, ctrl = port.get("driver") or "qlc", port.get("controller", 3 + i)
        node = "/pci@0,0/pci8086,340e@7/pci1077,%x@0" % (0x140 + i)
        inst.append('"%s" %d "%s"' % (node, fc_seen.get(driver, 0), driver))
        inst.append('"%s/fp@0,0" %d "fp"' % (node, i))
        fc_seen[driver] = fc_seen.get(driver, 0) + 1
        fc_drivers.update((driver, "fp"))
        for minor in ("fc", "devctl"):
            _write(os.path.join(r, "devices", node.lstrip("/"), "fp@0,0:" + minor), "")
        cfg = os.path.join(r, "dev", "cfg", "c%d" % ctrl)
        os.makedirs(os.path.dirname(cfg), exist_ok=True)
        os.symlink("../../devices%s/fp@0,0:fc" % node, cfg)
    # Other adapters on a bus of their own, so that no line names an FC port's node.
    for n, a in enumerate(p.get("adapters", [])):
        if a["driver"] not in fc_drivers:
            inst.append('"/pci@0,0/pci8086,3410@9/pci1077,%x@0" %d "%s"'
                        % (0x140 + n, a.get("instance", 0), a["driver"]))
    for line in p.get("path_to_inst", []):
        inst.append(str(line))
    _write(os.path.join(etc, "path_to_inst"), "\n".join(inst) + "\n", 0o444)

    drv = os.path.join(r, "kernel", "drv")
    mpxio = "no" if p.get("mpxio", True) else "yes"
    _write(os.path.join(drv, "sd.conf"),
           "#\n# Copyright (c) 1992, 2010, Solaris sd driver configuration\n#\n"
           "name=\"sd\" class=\"scsi\" class_prop=\"atapi\"\n\ttarget=0 lun=0;\n")
    if release == "5.10":
        for name, what in (("iscsi", "iSCSI initiator"), ("fp", "Fibre Channel port")):
            _write(os.path.join(drv, name + ".conf"),
                   "#\n# Configuration of the %s driver.\n#\nname=\"%s\" parent=\"pseudo\" "
                   "instance=0;\n\n# Multipathing of the devices it finds.\nmpxio-disable=\"%s\";\n"
                   % (what, name, mpxio))
    else:
        _write(os.path.join(drv, "scsi_vhci.conf"),
               "#\n# Configuration of the SCSI multipathing driver.\n#\n"
               "name=\"scsi_vhci\" class=\"root\";\n\nmpxio-disable=\"%s\";\n"
               "load-balance=\"round-robin\";\nauto-failback=\"enable\";\n" % mpxio)
    for a in p.get("adapters", []):
        conf = os.path.join(drv, a["driver"] + ".conf")
        if not os.path.exists(conf):
            _write(conf, "#\n# Configuration of the %s driver.\n#\n" % a["driver"])

    # Installed packages.
    for name, fields in p.get("packages", {}).items():
        lines = [] if "PKG" in fields else ["PKG=%s" % name]
        lines += ["%s=%s" % (k, v) for k, v in fields.items()]
        _write(os.path.join(r, "var", "sadm", "pkg", name, "pkginfo"), "\n".join(lines) + "\n")


def find_standin_installer():
    for base in (BINARY_DIR, SOURCE_DIR):
        path = os.path.join(base, "sim", "host", "standin", "install") if base else ""
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def cmd_create(sim, profile_path):
    require_root()
    h = Host(sim)
    h.check_path()
    profile = load_profile(profile_path or DEFAULT_PROFILE)
    if os.path.lexists(h.sim) and (not os.path.isdir(h.sim) or os.listdir(h.sim)):
        raise SimError("%s already exists and is not an empty directory" % h.sim)
    # Made all the same: the commands that need no device node or set-uid program still work.
    unfit = hostdir.problem(h.sim)
    if unfit:
        print("simhost: warning: %s" % unfit, file=sys.stderr)
    made = not os.path.exists(h.sim)
    try:
        for d in (h.sim, h.root, h.state, h.san, h.work):
            os.makedirs(d, exist_ok=True)
        os.chmod(h.sim, 0o755)
        os.chmod(h.work, 0o700)
        with open(os.path.join(h.state, "profile.json"), "w") as f:
            json.dump(profile, f, indent=2)
            f.write("\n")
        _write(os.path.join(h.state, "syslog"), "", 0o644)
        lay_tree(h, profile)
        installer = find_standin_installer()
        if installer:
            rc = subprocess.call([installer, h.root, h.state])
            if rc != 0:
                raise SimError("stand-in installer %s failed with status %d" % (installer, rc))
        else:
            print("simhost: no stand-in installer built; the host has no stand-in commands",
                  file=sys.stderr)
        _write(h.marker, json.dumps({"created": int(time.time())}) + "\n")
    except BaseException:
        _remove_tree(h.sim, keep_top=not made)
        raise


# ---------------------------------------------------------------------------------------------
# start: the host's init


def require_proc():
    """A host is found again (stop, enter, destroy) through /proc: its init's start time and
    namespaces. Without it a started host could never be stopped, so it is not started."""
    try:
        os.stat("/proc/self/ns/pid")
        with open("/proc/self/stat") as f:
            f.read()
    except OSError:
        raise SimError("/proc is not mounted (or has no namespace entries): a host started here "
                       "could not be found again to stop it; mount proc on /proc first")


def cmd_start(sim):
    require_root()
    h = Host(sim)
    h.require()
    h.check_path()
    require_proc()
    if h.running():
        raise SimError("host %s is already running" % h.sim)
    rfd, wfd = os.pipe()
    child = os.fork()
    if child == 0:
        # Session of its own, so the host outlives the terminal and the caller's signals.
        try:
            os.close(rfd)
            os.setsid()
            log = os.open(os.path.join(h.work, "init.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND,
                          0o600)
            null = os.open("/dev/null", os.O_RDONLY)
            os.dup2(null, 0)
            os.dup2(log, 1)
            os.dup2(log, 2)
            os.closerange(3, wfd)
            os.closerange(wfd + 1, 65536)
            unshare(HOST_NAMESPACES)
            init = os.fork()
            if init == 0:
                os.set_inheritable(wfd, True)
                os.execv(PYTHON, [PYTHON, os.path.abspath(__file__), "__init", h.sim, str(wfd)])
            os.write(wfd, b"pid %d\n" % init)
            os._exit(0)
        except OSError as e:
            os.write(wfd, ("error cannot create the host's namespaces (needs root and kernel "
                           "namespace support): %s\n" % e.strerror).encode())
            os._exit(1)
    os.close(wfd)
    os.waitpid(child, 0)
    reply, deadline = b"", time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([rfd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(rfd, 4096)
        if not chunk:
            break
        reply += chunk
    os.close(rfd)
    lines = reply.decode(errors="replace").splitlines()
    pid = next((int(l.split()[1]) for l in lines if l.startswith("pid ")), None)
    errors = [l[6:] for l in lines if l.startswith("error ")]
    if errors or "ready" not in lines:
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        raise SimError(errors[0] if errors else
                       "host init did not come up (see %s)" % os.path.join(h.work, "init.log"))
    rec = {"pid": pid, "start": _proc_start(pid),
           "ns": {ns: _ns_inode(pid, ns) for ns, _ in NS_JOIN_ORDER}}
    tmp = h.record + ".new"
    with open(tmp, "w") as f:
        json.dump(rec, f)
    os.rename(tmp, h.record)


def _bind(src, dst, readonly=False):
    mount(src, dst, None, MS_BIND | MS_REC)
    if readonly:
        mount(None, dst, None, MS_REMOUNT | MS_BIND | MS_RDONLY)


def _mount_usr(h):
    opts = "lowerdir=/usr,upperdir=%s,workdir=%s" % (os.path.join(h.root, "usr"),
                                                      os.path.join(h.work, "ovl"))
    os.makedirs(os.path.join(h.work, "ovl"), exist_ok=True)
    try:
        mount("overlay", os.path.join(h.root, "usr"), "overlay", 0, opts)
        return
    except OSError as e:
        first = e
    # The host directory's file system cannot carry an overlay's upper layer (itself an overlay,
    # for instance): run on a copy in memory. Changes made inside then last until stop.
    mem = os.path.join(h.work, "mem")
    os.makedirs(mem, exist_ok=True)
    mount("tmpfs", mem, "tmpfs", 0, "mode=0700")
    subprocess.check_call(["cp", "-a", os.path.join(h.root, "usr"), os.path.join(mem, "upper")])
    os.makedirs(os.path.join(mem, "ovl"))
    try:
        mount("overlay", os.path.join(h.root, "usr"), "overlay", 0,
              "lowerdir=/usr,upperdir=%s/upper,workdir=%s/ovl" % (mem, mem))
    except OSError:
        raise first
    print("simhost: /usr upper layer kept in memory (%s)" % first, file=sys.stderr)


def _link_kind():
    """Link type that stands for the host's interfaces: dummy where the kernel has it."""
    for kind in ("dummy", "ifb", "bridge"):
        probe = subprocess.run(["ip", "link", "add", "simprobe0", "type", kind],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            subprocess.run(["ip", "link", "del", "simprobe0"])
            return kind
    raise SimError("the kernel offers no link type for the host's interfaces")


def _ip(*args, may_fail=False):
    res = subprocess.run(["ip"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    if res.returncode != 0 and not may_fail:
        raise SimError("ip %s: %s" % (" ".join(args), res.stdout.strip()))


def setup_network(p):
    _ip("link", "set", "lo", "up")
    # The kernel's lo (127.0.0.1/8) stands for Solaris' lo0.
    ifs = [i for i in p.get("interfaces", []) if not i["name"].startswith("lo0")]
    physical = []
    for i in ifs:
        phys = i["name"].split(":")[0]
        if phys not in physical:
            physical.append(phys)
    kind = _link_kind() if physical else None
    by_name = {i["name"]: i for i in ifs}
    for phys in physical:
        _ip("link", "add", phys, "type", kind)
        conf = by_name.get(phys, {})
        if "mtu" in conf:
            _ip("link", "set", phys, "mtu", str(conf["mtu"]))
        if "ether" in conf:
            mac = ":".join("%02x" % int(x, 16) for x in conf["ether"].split(":"))
            _ip("link", "set", phys, "address", mac, may_fail=True)  # not every link type can
        _ip("link", "set", phys, "up")
    for i in ifs:
        net = ipaddress.IPv4Network("%s/%s" % (i["address"], i.get("netmask", "255.255.255.0")),
                                    strict=False)
        args = ["addr", "add", "%s/%d" % (i["address"], net.prefixlen), "broadcast", "+",
                "dev", i["name"].split(":")[0]]
        if ":" in i["name"]:
            args += ["label", i["name"]]
        _ip(*args)


def setup_mounts(h):
    r = h.root
    # Nothing mounted here may reach the machine's own mount table.
    mount(None, "/", None, MS_REC | MS_PRIVATE)
    _mount_usr(h)
    for name in MACHINE_TOP:
        if os.path.isdir("/" + name) and not os.path.islink("/" + name):
            _bind("/" + name, os.path.join(r, name), readonly=True)
    for name in DEV_NODES:
        target = os.path.join(r, "dev", name)
        if not os.path.exists(target):
            _write(target, "", 0o666)
        _bind("/dev/" + name, target)
    mount("devpts", os.path.join(r, "dev", "pts"), "devpts", MS_NOSUID | MS_NOEXEC,
          "newinstance,ptmxmode=0666,mode=620")
    mount("tmpfs", os.path.join(r, "dev", "shm"), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777")
    # Mounted by pid 1 of the new PID namespace, so the host sees only its own processes.
    mount("proc", os.path.join(r, "proc"), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC)
    _bind(h.state, os.path.join(r, ".simhost", "state"))
    _bind(h.san, os.path.join(r, ".simhost", "san"))


def open_syslog(h):
    """The host's /dev/log: a datagram socket whose messages end up in SIM/state/syslog."""
    dev = os.path.join(h.root, "dev")
    try:
        os.unlink(os.path.join(dev, "log"))
    except FileNotFoundError:
        pass
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    cwd = os.getcwd()
    os.chdir(dev)  # a relative name keeps long host paths within the socket address limit
    try:
        sock.bind("log")
    finally:
        os.chdir(cwd)
    os.chmod(os.path.join(dev, "log"), 0o666)
    return sock


def boot_disks(h):
    """Runs the stand-ins' boot step inside the new host: the mounts and file-system locks of
    its last life leave the mount table, the disk driver reads sd.conf again."""
    script = "/usr/lib/simhost/standin/boot"
    if not os.path.isfile(os.path.join(h.root, script.lstrip("/"))):
        return
    pid = os.fork()
    if pid == 0:
        try:
            os.chroot(h.root)
            os.chdir("/")
            os.execve(PYTHON, [PYTHON, "-I", script], {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        print("simhost: the boot step of the disks failed (status %d)" % status, file=sys.stderr)


class _Shutdown(Exception):
    pass


def run_init(sim, fd):
    h = Host(sim)
    try:
        p = h.profile()
        setup_mounts(h)
        set_names(p.get("hostname", "solhost"), nis_domain(p) or p.get("domain", "") or "(none)")
        setup_network(p)
        boot_disks(h)
        log_sock = open_syslog(h)
        syslog = open(os.path.join(h.state, "syslog"), "ab", buffering=0)
    except (OSError, SimError, subprocess.CalledProcessError, ValueError, KeyError) as e:
        os.write(fd, ("error host set-up failed: %s\n" % e).encode())
        sys.exit(1)

    def on_term(signo, frame):
        raise _Shutdown()

    def on_child(signo, frame):
        # Orphans of the host's daemons land here, pid 1 of the host.
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass

    signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGCHLD, on_child)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    os.write(fd, b"ready\n")
    os.close(fd)
    try:
        while True:
            ready, _, _ = select.select([log_sock], [], [], 3600)
            if ready:
                msg = log_sock.recv(65536).rstrip(b"\0\n")
                syslog.write(msg + b"\n")
    except _Shutdown:
        pass
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    # Every process of the host goes with its init; kill(-1) from pid 1 reaches them all.
    try:
        os.kill(-1, signal.SIGKILL)
    except ProcessLookupError:
        pass
    log_sock.close()
    try:
        os.unlink(os.path.join(h.root, "dev", "log"))
    except OSError:
        pass
    os._exit(0)


# ---------------------------------------------------------------------------------------------
# enter, shell


def host_environment(h, p):
    root_user = next(u for u in users_of(p) if u["name"] == "root")
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": root_user.get("home", "/"),
           "LOGNAME": "root", "USER": "root", "SHELL": root_user.get("shell", "/sbin/sh"),
           "TERM": os.environ.get("TERM", "dumb")}
    umask = 0o022
    try:
        with open(os.path.join(h.root, "etc", "default", "init")) as f:
            for line in f:
                line = line.strip()
                m = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)=(.*)$", line)
                if not m:
                    continue
                if m.group(1) == "CMASK":
                    umask = int(m.group(2), 8)
                else:
                    env[m.group(1)] = m.group(2)
    except (OSError, ValueError):
        pass
    return env, umask


def _join(h):
    """Joins the host's namespaces and root; the caller's children are then the host's."""
    rec = h.running()
    if not rec:
        raise SimError("host %s is not running (simhost start)" % h.sim)
    fds = []
    try:
        for ns, _ in NS_JOIN_ORDER:
            fds.append(os.open("/proc/%d/ns/%s" % (rec["pid"], ns), os.O_RDONLY))
        if _proc_start(rec["pid"]) != rec["start"]:
            raise SimError("host %s stopped while entering" % h.sim)
        for fd, (ns, flag) in zip(fds, NS_JOIN_ORDER):
            setns(fd, flag)
    except OSError as e:
        raise SimError("cannot join the host's namespaces: %s" % e.strerror)
    finally:
        for fd in fds:
            os.close(fd)
    os.chroot(h.root)
    os.chdir("/")


def _wait_child(pid):
    """Waits for the host-side child, handing it the signals meant for the session."""
    def forward(signo, frame):
        try:
            os.kill(pid, signo)
        except ProcessLookupError:
            pass
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, forward)
    # Keyboard signals reach the child from the terminal itself.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)
    while True:
        try:
            _, status = os.waitpid(pid, 0)
            break
        except ChildProcessError:
            return ENTER_FAILED
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def _exec(argv, env):
    # Python ignores SIGPIPE, and an ignored signal would stay ignored across exec.
    for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)
    try:
        os.execvpe(argv[0], argv, env)
    except OSError as e:
        sys.stderr.write("simhost: %s: %s\n" % (argv[0], e.strerror))
        sys.stderr.flush()
        os._exit(127 if e.errno == errno.ENOENT else 126)


def cmd_enter(sim, argv):
    if not argv:
        raise SimError("enter needs a command: simhost enter SIM -- CMD [ARG...]")
    require_root()
    h = Host(sim)
    h.require()
    env, umask = host_environment(h, h.profile())
    _join(h)
    pid = os.fork()
    if pid == 0:
        os.umask(umask)
        _exec(argv, env)
    return _wait_child(pid)


def _pty_session(argv, env):
    """Runs argv on a terminal of the host's own pts instance, relayed to ours."""
    import fcntl
    import pty
    pid, master = pty.fork()
    if pid == 0:
        _exec(argv, env)
    def winsize(*_):
        try:
            fcntl.ioctl(master, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
        except OSError:
            pass
    winsize()
    signal.signal(signal.SIGWINCH, winsize)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        fds = [0, master]
        while master in fds:
            try:
                ready, _, _ = select.select(fds, [], [])
            except InterruptedError:
                continue
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                os.write(1, data)
            if 0 in ready:
                data = os.read(0, 65536)
                if not data:
                    fds.remove(0)
                else:
                    os.write(master, data)
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    return 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


def cmd_shell(sim, argv):
    require_root()
    h = Host(sim)
    h.require()
    env, umask = host_environment(h, h.profile())
    env["PS1"] = "%s# " % h.profile().get("hostname", "solhost")
    _join(h)
    if not argv:
        argv = ["/bin/bash", "--norc", "-i"] if os.path.exists("/bin/bash") else ["/bin/sh", "-i"]
    pid = os.fork()
    if pid == 0:
        os.umask(umask)
        if os.isatty(0):
            os._exit(_pty_session(argv, env))
        _exec(argv, env)
    return _wait_child(pid)


# ---------------------------------------------------------------------------------------------
# stop, destroy


def _wait_gone(pids_fn, seconds):
    deadline = time.monotonic() + seconds
    while pids_fn():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def cmd_stop(sim):
    require_root()
    h = Host(sim)
    h.require()
    rec = h.running()
    if rec:
        pid, pidns = rec["pid"], rec["ns"]["pid"]
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        if not _wait_gone(lambda: _proc_start(pid) == rec["start"], 5):
            os.kill(pid, signal.SIGKILL)
        # The kernel kills the rest of the host with its init; wait until it has.
        if not _wait_gone(lambda: processes_in("pid", pidns), 10):
            raise SimError("processes of host %s outlived its init: %s"
                           % (h.sim, processes_in("pid", pidns)))
    for path in (h.record, os.path.join(h.root, "dev", "log")):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def _mounts_below(path):
    below = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            point = line.split()[4].encode().decode("unicode_escape")
            if point == path or point.startswith(path + "/"):
                below.append(point)
    return below


def _remove_tree(path, keep_top=False):
    """Removes a host directory without ever following a mount out of it."""
    if _mounts_below(path):
        raise SimError("refusing to remove %s: mounted on %s" % (path, _mounts_below(path)[0]))
    dev = os.lstat(path).st_dev

    def onerror(func, p, exc):
        raise exc[1]
    for entry in os.listdir(path):
        full = os.path.join(path, entry)
        st = os.lstat(full)
        if stat.S_ISDIR(st.st_mode):
            if st.st_dev != dev:
                raise SimError("refusing to remove %s: another file system" % full)
            shutil.rmtree(full, onerror=onerror)
        else:
            os.unlink(full)
    if not keep_top:
        os.rmdir(path)


def cmd_reboot(sim):
    """A reboot: every process of the host ends, the host comes up again with its disks as
    booting left them, and `who -b` shows the new boot time."""
    require_root()
    h = Host(sim)
    h.require()
    cmd_stop(sim)
    _write(os.path.join(h.state, "boot.json"),
           json.dumps({"boot_time": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime())}) + "\n")
    cmd_start(sim)


def cmd_destroy(sim):
    require_root()
    h = Host(sim)
    if not os.path.exists(h.sim):
        return
    h.require()
    cmd_stop(sim)
    _remove_tree(h.sim)


# ---------------------------------------------------------------------------------------------
# install, add-ca


def cmd_install(sim, build_dir):
    h = Host(sim)
    h.require()
    build_dir = os.path.abspath(build_dir)
    install_dir = "opt/TSLYkelvane"
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("KV_INSTALL_DIR:"):
                    install_dir = line.split("=", 1)[1].strip().strip("/")
    except OSError:
        raise SimError("%s is not a configured build tree" % build_dir)
    # Stripped, as a package installs them: the debugging sections are most of the programs'
    # size, and scenarios that run many hosts side by side would carry a copy in each.
    rc = subprocess.call(["cmake", "--install", build_dir, "--prefix", h.root,
                          "--component", "product", "--strip"])
    if rc != 0:
        raise SimError("cmake --install failed with status %d" % rc)
    conf = os.path.join(h.root, install_dir, "kelvane.conf")
    if not os.path.exists(conf):
        _write(conf, "# Product configuration: name=\"value\" lines; unset names take their "
                     "defaults.\n", 0o644)


def cmd_add_ca(sim, pem):
    """Adds a certificate authority to the host's trust store (bundle and hashed directory)."""
    h = Host(sim)
    h.require()
    try:
        with open(pem) as f:
            text = f.read()
    except OSError as e:
        raise SimError("cannot read %s: %s" % (pem, e.strerror))
    if "-----BEGIN CERTIFICATE-----" not in text:
        raise SimError("%s holds no PEM certificate" % pem)
    ssl = os.path.join(h.root, "etc", "ssl")
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.basename(pem))
    name = name if name.endswith(".pem") else name + ".pem"
    shutil.copyfile(pem, os.path.join(ssl, "simhost-ca", name))
    certs = os.path.join(ssl, "certs")
    os.makedirs(certs, exist_ok=True)
    shutil.copyfile(pem, os.path.join(certs, "simhost-" + name))
    with open(os.path.join(certs, "ca-certificates.crt"), "a") as f:
        f.write(text if text.endswith("\n") else text + "\n")
    subprocess.check_call(["openssl", "rehash", certs], stdout=subprocess.DEVNULL)


USAGE = """usage: simhost COMMAND SIM ...
  create SIM [--profile FILE]   lay out a new host (default profile: %s)
  start SIM                     bring the host up (its init and namespaces)
  enter SIM -- CMD [ARG...]     run CMD as root inside the host; exits with CMD's status
  shell SIM [-- CMD [ARG...]]   an interactive shell inside the host, on a terminal of its own
  stop SIM                      end the host's init and every process of the host
  reboot SIM                    stop and start the host, recording a new boot time
  destroy SIM                   stop and remove the host
  install SIM BUILD_DIR         install the product's build into the host
  add-ca SIM PEM                add a certificate authority to the host's trust store
""" % DEFAULT_PROFILE


def main(argv):
    if len(argv) >= 2 and argv[0] == "__init":
        run_init(argv[1], int(argv[2]))
        return 0
    if len(argv) < 2 or argv[0] in ("-h", "--help"):
        sys.stderr.write(USAGE)
        return 0 if argv[:1] in (["-h"], ["--help"]) else 2
    cmd, sim, rest = argv[0], argv[1], argv[2:]
    try:
        if cmd == "create":
            if rest and (len(rest) != 2 or rest[0] != "--profile"):
                raise SimError("usage: simhost create SIM [--profile FILE]")
            cmd_create(sim, rest[1] if rest else None)
        elif cmd in ("enter", "shell"):
            if rest and rest[0] == "--":
                rest = rest[1:]
            elif rest:
                raise SimError("usage: simhost %s SIM -- CMD [ARG...]" % cmd)
            return cmd_enter(sim, rest) if cmd == "enter" else cmd_shell(sim, rest)
        elif cmd in ("start", "stop", "reboot", "destroy") and not rest:
            {"start": cmd_start, "stop": cmd_stop, "reboot": cmd_reboot,
             "destroy": cmd_destroy}[cmd](sim)
        elif cmd == "install" and len(rest) == 1:
            cmd_install(sim, rest[0])
        elif cmd == "add-ca" and len(rest) == 1:
            cmd_add_ca(sim, rest[0])
        else:
            sys.stderr.write(USAGE)
            return 2
    except SimError as e:
        sys.stderr.write("simhost: %s\n" % e)
        return ENTER_FAILED if cmd in ("enter", "shell") else 1
    except OSError as e:
        sys.stderr.write("simhost: %s: %s\n" % (cmd, e))
        return ENTER_FAILED if cmd in ("enter", "shell") else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
