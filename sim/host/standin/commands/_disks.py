"""The simulated host's disks, shared by its disk, mount and discovery stand-ins.

Model (sim/host/README.md describes it for users):
- A disk is a name cXtYdZ. c0t0d0 (from the profile's root_device) is the local boot disk, its
  contents under STATE/disks/<name>. Every other disk is a LUN of a storage system: its
  controller stands for the transport (c2 the software iSCSI initiator, one controller per FC
  port of the profile), its target for the storage system (numbered per controller in the
  order the host first saw them), its disk number for the LUN id of the map. With MPxIO on
  and the profile asking for its names (mpxio_names), a LUN is one disk of the multipathing
  controller (the first number after the transports') for all its paths, named by the LUN's
  world-wide name in upper-case hexadecimal: c<N>t<WWN>d0, nodes below /devices/scsi_vhci.
- What the host sees comes from the storage systems listed in /.simhost/san/systems.xml (the
  storage-sim configuration): each is asked, with its simulator-only call sim-initiator-view,
  which LUNs each initiator of the host (iSCSI name, FC port WWPNs) sees. A LUN is found again by
  its address; its serial number and content directory (below /.simhost/san) come with it.
- The disk table is STATE/disks.json, changed under the lock STATE/disks.lock. A disk gets nodes
  (/dev/dsk, /dev/rdsk links into /devices) at a rescan and loses them only through
  devfsadm -C, cfgadm or luxadm. Each disk command first asks the fabric again, so that a node
  follows its LUN: a LUN still seen opens (a file; its raw node a directory while it carries no
  label, so that reading it fails), a LUN no longer seen fails to open with ENXIO.
- A LUN's label (label.json), fdisk table (fdisk.json) and file systems (fs/<first sector>.json
  and the file tree fs/<first sector>/) live in its content directory, so snapshots and clones
  carry them. A file system belongs to the sector its slice starts at: any slice starting there
  sees it.
"""

import errno
import fcntl
import hashlib
import json
import marshal
import os
import re
import shutil
import socket
import stat
import tempfile
import time
import xml.etree.ElementTree as ET

SECTOR = 512
SAN = "/.simhost/san"
SYSTEMS_FILE = SAN + "/systems.xml"
SD_CONF = "/kernel/drv/sd.conf"
ISCSI_CONTROLLER = 2
FIRST_FC_CONTROLLER = 3
# Solaris device numbers (major << 18 | minor) as mnttab's dev= and swap -l show them.
BOOT_MAJOR = 102
SD_MAJOR = 118
NFS_MAJOR = 0x13E
MINORS = ["s%d" % i for i in range(8)] + ["p%d" % i for i in range(5)]
LETTERS = dict(zip(MINORS, "abcdefghqrstu"))
MINOR_NUMBER = dict(zip(MINORS, list(range(8)) + list(range(16, 21))))
TAGS = {"unassigned": 0, "boot": 1, "root": 2, "swap": 3, "usr": 4, "backup": 5, "stand": 6,
        "var": 7, "home": 8, "alternates": 9, "reserved": 11}
TAG_NAMES = {v: k for k, v in TAGS.items()}
EFI_RESERVED = 16384
EFI_FIRST = 34
FABRIC_TIMEOUT = 5

# The target of a disk name is a decimal number, or with MPxIO the LUN's world-wide name in
# upper-case hexadecimal digits (c4t60...d0).
_TARGET = r"\d{1,5}|[0-9A-F]{16,32}"
DISK_RE = re.compile(r"^c(\d{1,3})t(%s)d(\d{1,4})$" % _TARGET)
NODE_RE = re.compile(r"^/dev/(r?dsk)/(c\d{1,3}t(?:%s)d\d{1,4})(s[0-7]|p[0-4])$" % _TARGET)
WWN_RE = re.compile(r"^(?:[0-9A-Fa-f]{2}:){7}[0-9A-Fa-f]{2}$|^[0-9A-Fa-f]{16}$")
_IQN_RE = re.compile(r"^(?:iqn|eui|naa)\.[A-Za-z0-9.:-]{1,220}$")
_SYSTEM_RE = re.compile(r"^[A-Za-z0-9_.-]{1,64}$")
_SERIAL_RE = re.compile(r"^[\x21-\x7e]{1,64}$")
_LUN_PATH_RE = re.compile(r"^/vol/[\x21-\x7e]{1,1000}$")
_CONTENT_RE = re.compile(r"^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$")

MS_RDONLY = 0x1
MS_REMOUNT = 0x20
MS_BIND = 0x1000
MNT_DETACH = 2


class DiskError(Exception):
    """A failure a command reports in its own words (the text is the whole message)."""


# ---------------------------------------------------------------------------------------------
# The host's tree


def _in_root(root, path, follow_last=True, hops=0):
    """The machine path of host path `path`, every symbolic link resolved inside `root`."""
    if hops > 40:
        raise DiskError("too many symbolic links below %s" % path)
    parts = [p for p in path.split("/") if p and p != "."]
    current, rel = root, []
    for i, part in enumerate(parts):
        if part == "..":
            if rel:
                rel.pop()
            current = os.path.join(root, *rel)
            continue
        candidate = os.path.join(current, part)
        last = i == len(parts) - 1
        if os.path.islink(candidate) and (follow_last or not last):
            target = os.readlink(candidate)
            rest = "/".join(parts[i + 1:])
            base = target if target.startswith("/") else "/".join([""] + rel + [target])
            return _in_root(root, base + "/" + rest, follow_last, hops + 1)
        rel.append(part)
        current = candidate
    return current


class Host:
    """Where the host's root, state and SAN are seen from this process."""

    def __init__(self, root, state):
        self.root = os.path.realpath(root or "/")
        self.state = os.path.realpath(state)
        self.san = self.path(SAN)

    @classmethod
    def of(cls, ctx):
        return cls(ctx.host_path("/"), ctx.state_path(""))

    def inside(self):
        """True inside a running host, where mounts are made; outside one they are recorded."""
        if self.root != "/" or not os.path.isdir(SAN):
            return False
        try:
            with open("/proc/1/cmdline", "rb") as f:
                return b"\0__init\0" in f.read()  # the host's init is pid 1 of its namespace
        except OSError:
            return False

    def path(self, p):
        return p if self.root == "/" else _in_root(self.root, p)

    def entry(self, p):
        """The machine path of the entry `p` names, its last component not followed."""
        return p if self.root == "/" else _in_root(self.root, p, follow_last=False)

    def state_file(self, name):
        return os.path.join(self.state, name)


def write_atomic(path, text, mode=0o644):
    d = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".new.", dir=d)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def read_json(path, default=None):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


# Content directories found inside the SAN, for the disk table's session (State): each disk
# request checks every disk's. A path lies inside the SAN when the SAN's own path is real and
# none of the path's components below it is a link or "." (the path is then its own real
# path); the components checked are kept, so a LUN's own directory is the one new component.
_CHECKED_CONTENT = {}
_SAN_REAL = {}


def san_content(h, rel):
    """The machine path of a LUN's content directory; never a path out of the SAN."""
    if not isinstance(rel, str) or not _CONTENT_RE.fullmatch(rel) or ".." in rel.split("/"):
        raise DiskError("bad content directory %r" % (rel,))
    path = os.path.join(h.san, rel)
    if _CHECKED_CONTENT.get(path):
        return path
    san = _SAN_REAL.get(h.san)
    if san is None:
        san = _SAN_REAL[h.san] = os.path.realpath(h.san)
    if san != h.san:
        raise DiskError("content directory %s leads out of the SAN" % rel)
    current = h.san
    for part in rel.split("/"):
        current = current + "/" + part
        if _CHECKED_CONTENT.get(current):
            continue
        try:
            linked = stat.S_ISLNK(os.lstat(current).st_mode)
        except OSError:
            linked = False  # realpath keeps a component it cannot read as it is named
        if linked or part == ".":
            raise DiskError("content directory %s leads out of the SAN" % rel)
        _CHECKED_CONTENT[current] = True
    return path


# ---------------------------------------------------------------------------------------------
# Profile: the host's initiators


def fc_ports(profile):
    ports = []
    for i, p in enumerate(profile.get("fc_ports") or []):
        if not isinstance(p, dict) or not WWN_RE.fullmatch(str(p.get("wwpn", ""))):
            continue
        ports.append({"wwpn": wwn_text(p["wwpn"]),
                      "wwnn": wwn_text(p.get("wwnn") or "20" + wwn_text(p["wwpn"])[2:]),
                      "driver": str(p.get("driver") or "qlc"),
                      "controller": int(p.get("controller", FIRST_FC_CONTROLLER + i)),
                      "index": i})
    return ports


def wwn_text(w):
    return str(w).replace(":", "").lower()


def needs_sd_conf(driver, profile):
    """Whether the disk driver sees a LUN behind this adapter driver only through an sd.conf
    entry: Emulex lpfc and QLogic qla* drivers do, the Solaris FC stack (SunFC) does not."""
    if driver == "lpfc" or driver.startswith("qla"):
        return True
    if driver == "qlc":
        for a in profile.get("adapters") or []:
            if isinstance(a, dict) and a.get("driver") == "qlc":
                return "SunFC" not in str(a.get("description", ""))
    return False


def initiators(profile):
    """(controller, transport, initiator name, adapter driver) of each initiator of the host."""
    found = []
    name = profile.get("iscsi_initiator_name")
    if isinstance(name, str) and _IQN_RE.fullmatch(name):
        found.append((ISCSI_CONTROLLER, "iscsi", name, "iscsi"))
    for p in fc_ports(profile):
        found.append((p["controller"], "fc", p["wwpn"], p["driver"]))
    return found


def controllers(profile):
    """controller number -> transport ("local", "iscsi", "fc")."""
    result = {0: "local"}
    for ctrl, transport, _, _ in initiators(profile):
        result[ctrl] = transport
    return result


def mpxio_naming(profile):
    """Whether LUNs are named as the multipathing driver names them: MPxIO on (`mpxio`) and
    the profile asking for its names (`mpxio_names`)."""
    return profile.get("mpxio", True) is not False and profile.get("mpxio_names") is True


def vhci_controller(profile):
    """The controller number of the multipathing driver's disks: the first after the
    transports' controllers."""
    return max([ISCSI_CONTROLLER] + [p["controller"] for p in fc_ports(profile)]) + 1


def lun_wwn(system, serial):
    """A LUN's world-wide name (NAA type 6, 32 lower-case hexadecimal digits), made up from its
    storage system and serial number: the same on every path, another for a clone."""
    return "6" + hashlib.sha256(("%s/%s" % (system, serial)).encode()).hexdigest()[:31]


# ---------------------------------------------------------------------------------------------
# The fabric


def storage_systems(h):
    """The systems of the storage-sim configuration in the SAN directory (none without one)."""
    path = os.path.join(h.san, "systems.xml")
    try:
        tree = ET.parse(path)
    except (OSError, ET.ParseError):
        return []
    systems = []
    for s in tree.getroot().iter("system"):
        name, address = s.get("name", ""), s.get("address", "")
        # Storage systems serve on loopback addresses of the host's own network: the host
        # never sends its questions anywhere else.
        if not _SYSTEM_RE.fullmatch(name) or \
                not re.fullmatch(r"127\.\d{1,3}\.\d{1,3}\.\d{1,3}", address):
            continue
        try:
            http, https = int(s.get("http-port", "80")), int(s.get("https-port", "443"))
        except ValueError:
            continue
        systems.append({"name": name, "address": address, "http": http, "https": https,
                        "iscsi": s.get("iscsi", "true") in ("true", "yes", "1"),
                        "fcp": s.get("fcp", "true") in ("true", "yes", "1")})
    return systems


def escape(text):
    """Text as XML character data (the XML library's own helper would load the HTTP library
    with it)."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def sim_post(h, system, body):
    """The body of a system's answer to a simulator-only call (bytes), over HTTP when the
    system has an HTTP port, else over HTTPS trusting the SAN's CA; OSError when the system
    cannot be reached or does not answer 200. A plain socket and not the HTTP library: every
    disk command asks every system, and loading that library was a good part of its run."""
    address = system["address"]
    port = system["http"] or system["https"]
    request = ("POST /sim HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: text/xml\r\n"
               "Content-Length: %d\r\nConnection: close\r\n\r\n"
               % (address, port, len(body))).encode() + body
    sock = socket.create_connection((address, port), timeout=FABRIC_TIMEOUT)
    try:
        if not system["http"]:
            import ssl
            context = ssl.create_default_context(cafile=os.path.join(h.san, "ca", "ca.crt"))
            sock = context.wrap_socket(sock, server_hostname=address)
        sock.sendall(request)
        chunks = []
        while True:
            data = sock.recv(65536)
            if not data:
                break
            chunks.append(data)
    finally:
        sock.close()
    head, sep, rest = b"".join(chunks).partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = lines[0].split(None, 2)
    if not sep or len(status) < 2 or not status[0].startswith("HTTP/"):
        raise OSError("no HTTP answer from %s" % system["name"])
    if status[1] != "200":
        raise OSError("HTTP Error %s: %s" % (status[1], status[2] if len(status) > 2 else ""))
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "transfer-encoding" and value.strip().lower() != "identity":
            raise OSError("%s: a %s answer is not read here" % (system["name"], value.strip()))
        if name.strip().lower() == "content-length":
            if not value.strip().isdigit() or len(rest) < int(value):
                raise OSError("%s: the answer ended early" % system["name"])
            rest = rest[:int(value)]
    return rest


def ask_view(h, system, initiator, known=None):
    """The LUNs `initiator` sees on `system`, from its simulator-only call, and the answer's
    generation. With `known` (a generation and its LUNs, from an earlier answer) the system
    answers only whether that still holds, and then its LUNs are the known ones."""
    # Offline LUNs too: a host keeps the disk of a LUN taken offline (its SCSI answers say so).
    since = ("<known-generation>%s</known-generation>" % escape(known["generation"])
             if known and known.get("generation") else "")
    body = ('<qapi version="1.3"><sim-initiator-view><initiator>%s</initiator>'
            "<include-offline>true</include-offline>%s</sim-initiator-view></qapi>"
            % (escape(initiator), since)).encode()
    if not system["http"] and not system["https"]:
        return [], ""
    doc = ET.fromstring(sim_post(h, system, body))
    results = doc.find("results")
    if results is None or results.get("status") != "passed":
        raise OSError("sim-initiator-view failed on %s" % system["name"])
    generation = results.findtext("view-generation") or ""
    if known and results.findtext("unchanged") == "true":
        return known["luns"], generation
    luns = []
    node = results.findtext("node-name") or ""
    for lun in results.iter("lun"):
        luns.append({"path": lun.findtext("path") or "", "lun": lun.findtext("lun-id") or "",
                     "serial": lun.findtext("serial-number") or "",
                     "size": lun.findtext("size") or "0",
                     "content": lun.findtext("content-dir") or "", "node": node,
                     "online": lun.findtext("online") != "false",
                     "mapped": lun.findtext("times-mapped") or "0"})
    return luns, generation


def _checked_lun(h, system, lun):
    """The LUN as the host keeps it, or None when a value could not stand in a name or path, or
    its content directory would lie outside the SAN."""
    try:
        lun_id, size = int(lun["lun"]), int(lun["size"])
    except ValueError:
        return None
    if not (0 <= lun_id <= 4095 and size >= 0 and _SERIAL_RE.fullmatch(lun["serial"])
            and _LUN_PATH_RE.fullmatch(lun["path"]) and _CONTENT_RE.fullmatch(lun["content"])
            and ".." not in lun["content"].split("/")):
        return None
    try:
        san_content(h, lun["content"])
    except DiskError:
        return None
    node = lun["node"] if _IQN_RE.fullmatch(lun["node"]) else ""
    mapped = lun.get("mapped", "0")
    return {"system": system["name"], "node": node, "path": lun["path"], "lun": lun_id,
            "serial": lun["serial"], "size": size, "content": lun["content"],
            "online": lun.get("online", True),
            "mapped": mapped if isinstance(mapped, str) and mapped.isdigit() else "0"}


def fabric(h, profile, views=None, unless_same=False):
    """What the host's initiators see: [(controller, transport, initiator, driver, lun)], and
    the problems met (unreachable systems, refused values). `views` keeps the last answer of
    each system to each initiator with its generation, so that an unchanged view is not sent
    again; it is brought up to date (an unreachable system's is dropped). With unless_same,
    None when every system answered that its view is unchanged."""
    answers, problems = [], []
    systems = storage_systems(h)
    views = {} if views is None else views
    asked = set()
    same = True
    for ctrl, transport, name, driver in initiators(profile):
        for system in systems:
            if not system["iscsi" if transport == "iscsi" else "fcp"]:
                continue
            key = "%s %s %s %s %s" % (system["name"], system["address"], system["http"],
                                      system["https"], name)
            asked.add(key)
            known = views.get(key)
            if not (isinstance(known, dict) and isinstance(known.get("generation"), str)
                    and isinstance(known.get("luns"), list)
                    and all(isinstance(l, dict) for l in known["luns"])):
                known = None
            try:
                luns, generation = ask_view(h, system, name, known)
            except (OSError, ValueError, ET.ParseError) as e:
                views.pop(key, None)
                same = False
                problems.append("%s: %s" % (system["name"], getattr(e, "reason", e)))
                continue
            same = same and known is not None and bool(generation) and \
                generation == known["generation"]
            if generation:
                views[key] = {"generation": generation, "luns": luns}
            else:
                views.pop(key, None)
            answers.append((ctrl, transport, name, driver, system, luns))
    if set(views) - asked:
        same = False
        for key in set(views) - asked:
            del views[key]
    if unless_same and same:
        return None
    seen = []
    for ctrl, transport, name, driver, system, luns in answers:
        for lun in luns:
            checked = _checked_lun(h, system, lun)
            if checked is None:
                problems.append("%s: LUN %r refused: a value cannot stand in a device name"
                                % (system["name"], lun["path"]))
                continue
            seen.append((ctrl, transport, name, driver, checked))
    return seen, problems


# ---------------------------------------------------------------------------------------------
# sd.conf entries as the disk driver has loaded them


def sd_entries(text, parent):
    """(target, lun) of every entry of sd.conf text for the adapter driver `parent`."""
    pat = re.compile(r'^\s*name="sd"\s+parent="%s"\s+target=(\d+)\s+lun=(\d+)\s*;\s*$'
                     % re.escape(parent))
    found = set()
    for line in (text or "").splitlines():
        m = pat.match(line)
        if m:
            found.add((int(m.group(1)), int(m.group(2))))
    return found


def read_sd_conf(h):
    try:
        with open(h.path(SD_CONF), encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# ---------------------------------------------------------------------------------------------
# The disk table


def _copy(data):
    """A deep copy of JSON data."""
    return marshal.loads(marshal.dumps(data))


class State:
    """STATE/disks.json under its lock, held from entry to exit; written back when changed."""

    def __init__(self, h):
        self.h = h
        self.fd = None

    def __enter__(self):
        self.fd = os.open(self.h.state_file("disks.lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC,
                          0o644)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        # What an earlier session of this process saw may have changed since.
        _CHECKED_CONTENT.clear()
        _SAN_REAL.clear()
        data = read_json(self.h.state_file("disks.json"))
        self.data = data if isinstance(data, dict) else {}
        for key, empty in (("disks", {}), ("targets", {}), ("mounts", {}), ("locks", {})):
            self.data.setdefault(key, empty)
        self.data.setdefault("instances", 0)
        if self.data.get("sd_loaded") is None:
            # The driver took the file as it was when the host was first seen.
            self.data["sd_loaded"] = read_sd_conf(self.h)
        # A copy to tell at the end whether anything changed: every command and SCSI request
        # opens the table, which grows with the LUNs, and copying it this way and comparing
        # costs a fraction of writing it out as text twice.
        self._before = _copy(self.data)
        # The fabric's last answers (fabric()), beside the table: its own file, written only
        # when an answer changed.
        kept = read_json(self.h.state_file("views.json"))
        kept = kept if isinstance(kept, dict) else {}
        self.views = kept.get("views") if isinstance(kept.get("views"), dict) else {}
        self.synced = kept.get("synced") if isinstance(kept.get("synced"), str) else None
        self.nodes = kept.get("nodes") if isinstance(kept.get("nodes"), dict) else {}
        self._views_before = _copy(self._kept())
        return self

    def __exit__(self, kind, value, tb):
        try:
            if self.data != self._before:
                write_atomic(self.h.state_file("disks.json"),
                             json.dumps(self.data, indent=1, sort_keys=True) + "\n")
            if self._kept() != self._views_before:
                write_atomic(self.h.state_file("views.json"),
                             json.dumps(self._kept(), sort_keys=True) + "\n")
        finally:
            os.close(self.fd)

    def _kept(self):
        return {"views": self.views, "synced": self.synced, "nodes": self.nodes}

    @property
    def disks(self):
        return self.data["disks"]

    def target(self, controller, system):
        per = self.data["targets"].setdefault(str(controller), {})
        if system not in per:
            per[system] = max(per.values(), default=0) + 1
        return per[system]

    def instance(self):
        self.data["instances"] += 1
        return self.data["instances"]

    def sorted_disks(self):
        def key(d):
            # A decimal target read as hexadecimal keeps its order among decimal ones.
            c, t, l = DISK_RE.fullmatch(d["name"]).groups()
            return int(c), int(t, 16), int(l)
        return sorted(self.disks.values(), key=key)


def target_wwpn(system, node):
    """A made-up, locally assigned port name for a storage system's FC target."""
    return "3" + hashlib.sha256(("%s/%s" % (system, node)).encode()).hexdigest()[:15]


def phys_path(d, profile):
    if d.get("mpxio"):
        return "/devices/scsi_vhci/disk@g%s" % d["wwn"]
    if d["transport"] == "iscsi":
        node = (d.get("node") or "iqn.2000-01.sim:" + d["system"]).replace(":", "%3A")
        return "/devices/iscsi/disk@0000%sFFFF,%x" % (node, d["lun"])
    port = next((p for p in fc_ports(profile) if p["controller"] == d["controller"]), None)
    index = port["index"] if port else 0
    return ("/devices/pci@0,0/pci8086,340e@7/pci1077,%x@0/fp@0,0/disk@w%s,%x"
            % (0x140 + index, target_wwpn(d["system"], d.get("node", "")), d["lun"]))


def _synced_key(st, profile):
    """What the disk table was last brought in line from: the views' generations, the disk
    driver's entries and the profile."""
    return json.dumps([sorted((k, v.get("generation")) for k, v in st.views.items()
                              if isinstance(v, dict)),
                       st.data.get("sd_loaded") or "", profile], sort_keys=True)


def sync(st, profile, table_only=False):
    """Asks the fabric what the host sees now and brings the disk table and every node in
    line. Returns the problems met. When the fabric answers that nothing changed since the
    table was last brought in line, the table is in line already; then only the nodes are
    checked, and with table_only (a caller that reads the table, not the nodes) nothing more
    is done."""
    h = st.h
    settled = st.synced == _synced_key(st, profile)
    answer = fabric(h, profile, st.views, unless_same=settled)
    if answer is None:
        if not table_only:
            refresh_all_nodes(h, st.disks.values(), st.nodes)
        return []
    seen, problems = answer
    visible = {}
    loaded = st.data.get("sd_loaded") or ""
    multipath, vhci = mpxio_naming(profile), vhci_controller(profile)
    for ctrl, transport, initiator, driver, lun in seen:
        target = st.target(ctrl, lun["system"])
        if needs_sd_conf(driver, profile) and (target, lun["lun"]) not in sd_entries(loaded,
                                                                                     driver):
            continue
        wwn = lun_wwn(lun["system"], lun["serial"])
        path = dict(lun, controller=ctrl, target=target, transport=transport,
                    initiator=initiator, driver=driver)
        path["phys"] = phys_path(path, profile)
        if multipath:
            # One disk of the multipathing driver for all paths of the LUN.
            name = "c%dt%sd0" % (vhci, wwn.upper())
            if name in visible:
                visible[name]["paths"].append(path)
                continue
            visible[name] = dict(path, name=name, controller=vhci, target=wwn.upper(),
                                 mpxio=True, wwn=wwn, paths=[path])
        else:
            name = "c%dt%dd%d" % (ctrl, target, lun["lun"])
            visible[name] = dict(path, name=name, wwn=wwn, paths=[path])
    for name, d in list(st.disks.items()):
        if d["transport"] == "local":
            continue
        v = visible.pop(name, None)
        if v is not None:
            d.update(v)
            d["phys"] = phys_path(d, profile)
        d["visible"] = v is not None
        if not d.get("nodes") and not d["visible"]:
            del st.disks[name]
    refresh_all_nodes(h, st.disks.values(), st.nodes)
    for name, v in visible.items():
        d = dict(v, visible=True, nodes=False, offline=None)
        d["phys"] = phys_path(d, profile)
        st.disks[name] = d
    st.synced = None if problems else _synced_key(st, profile)
    return problems


# ---------------------------------------------------------------------------------------------
# Device nodes


# A label file or a /devices directory whose state was last read at least this long after it
# last changed: any change after that reading gives it another change time, as the clock that
# stamps them moves in steps far shorter than this. A file system that keeps whole seconds
# (its times end in zeros) stamps changes of the same second alike: there, past the next two.
SETTLED_NS = 100 * 1000 * 1000
SETTLED_WHOLE_SECONDS_NS = 2 * 1000 * 1000 * 1000


def _stamp(path):
    """[inode, size, modification and change times] of a path, None when it cannot be read."""
    try:
        s = os.stat(path)
    except OSError:
        return None
    return [s.st_ino, s.st_size, s.st_mtime_ns, s.st_ctime_ns]


def _still(kept, stamp):
    """Whether a record [stamp, read at, ...] kept from an earlier command still tells what
    the path holds: the path is as it was stamped, and it was read well after it changed."""
    if not (stamp is not None and isinstance(kept, list) and len(kept) >= 2
            and kept[0] == stamp and isinstance(kept[1], int)):
        return False
    changed = max(stamp[2], stamp[3])
    settled = SETTLED_NS if changed % 1000000000 else SETTLED_WHOLE_SECONDS_NS
    return kept[1] - changed >= settled


def node_kind(h, d, labelled=None, kept=None):
    """How the disk's nodes open: "file", "dir" (no label) or "gone". `labelled` keeps, per
    content directory, what an earlier disk of the same call found there (the paths of one
    LUN share it); `kept` what earlier commands found in each label file, with its stamp."""
    if not d.get("visible"):
        return "gone"
    key = d.get("content") if d["transport"] != "local" else None
    if labelled is not None and key in labelled:
        return labelled[key]
    try:
        cdir = content_dir(h, d)
        kind = None
        if kept is not None and key is not None:
            now = time.time_ns()
            stamp = _stamp(os.path.join(cdir, "label.json"))
            old = kept.get(key)
            if _still(old, stamp) and len(old) == 3 and old[2] in ("file", "dir"):
                kind = old[2]
        if kind is None:
            kind = "file" if read_label(cdir) else "dir"
            if kept is not None and key is not None and stamp is not None:
                kept[key] = [stamp, now, kind]
    except DiskError:
        kind = "gone"  # its contents are no longer where the host may look
    if labelled is not None and key is not None:
        labelled[key] = kind
    return kind


def _devices_entry(h, phys, minor, raw):
    return h.entry(phys + ":" + LETTERS[minor] + (",raw" if raw else ""))


def _kind_of(st):
    """The kind _set_kind gives an entry of this lstat result, "" for any other entry."""
    mode = st.st_mode
    if stat.S_ISREG(mode):
        return "file"
    if stat.S_ISDIR(mode):
        return "dir"
    if stat.S_ISSOCK(mode) or (stat.S_ISCHR(mode) and st.st_rdev == 0):
        return "gone"
    return "blk" if stat.S_ISBLK(mode) else "chr" if stat.S_ISCHR(mode) else ""


def _set_kind(path, kind, rdev=0, st=False):
    """Makes the /devices entry at `path` open as its disk allows: "file" opens and reads,
    "dir" opens but fails to read, "gone" fails to open with ENXIO, "blk"/"chr" carry a device
    number. `st` is the entry's lstat result when the caller has it (None: no entry)."""
    if st is False:
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            st = None
    if st is not None:
        if _kind_of(st) == kind and (kind not in ("blk", "chr") or st.st_rdev == rdev):
            return
        if stat.S_ISDIR(st.st_mode):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind in ("blk", "chr", "gone"):
        try:
            os.mknod(path, 0o640 | (stat.S_IFBLK if kind == "blk" else stat.S_IFCHR),
                     rdev if kind != "gone" else 0)
            return
        except OSError:
            if kind != "gone":
                kind = "file"  # no device nodes here: the node opens, its number is lost
    if kind == "gone":
        # A socket fails to open with ENXIO as well.
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        dfd = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
        cwd = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fchdir(dfd)
            sock.bind(os.path.basename(path))
        finally:
            os.fchdir(cwd)
            os.close(cwd)
            os.close(dfd)
            sock.close()
    elif kind == "dir":
        os.mkdir(path, 0o750)
    else:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o640)
        try:
            os.write(fd, bytes(SECTOR))
        finally:
            os.close(fd)


def _node_kinds(d, kind):
    """(minor, raw, kind, device number) of every /devices entry of a disk whose nodes open
    as `kind`."""
    for minor in MINORS:
        for raw in (False, True):
            k, rdev = kind, 0
            # Only the raw node of an unlabelled disk stands as a directory (it opens, its
            # read fails): a block node that were one would be listed by its contents, not by
            # its name, by "ls /dev/dsk/*s2".
            if kind == "dir" and not raw:
                k = "file"
            if d.get("swap_slice") == minor and kind == "file":
                k, rdev = ("chr" if raw else "blk"), os.makedev(BOOT_MAJOR, minor_number(d, minor))
            yield minor, raw, k, rdev


def refresh_nodes(h, d):
    kind = node_kind(h, d)
    for minor, raw, k, rdev in _node_kinds(d, kind):
        _set_kind(_devices_entry(h, d["phys"], minor, raw), k, rdev)


class _Listing:
    """The entries of one /devices directory as one read of it found them: a disk command
    checks every node of every disk, and one directory read answers what an lstat of each
    entry would (a test may have removed or replaced any of them by hand)."""

    def __init__(self, path):
        self.path = path
        self.entries = {}
        try:
            with os.scandir(path) as it:
                for e in it:
                    self.entries[e.name] = e
        except (FileNotFoundError, NotADirectoryError):
            pass

    def made(self, name):
        self.entries[name] = _AGAIN

    def lstat(self, name):
        """The entry's lstat result, or None when there is none. A plain file or directory
        is told by the directory's own record; its other fields are then not filled."""
        e = self.entries.get(name)
        if e is None:
            return None
        if e is _AGAIN:
            # Made again since the read (or a name that appears twice): asked afresh.
            try:
                return os.lstat(os.path.join(self.path, name))
            except FileNotFoundError:
                return None
        if e.is_file(follow_symlinks=False):
            return _FILE
        if e.is_dir(follow_symlinks=False):
            return _DIR
        try:
            return e.stat(follow_symlinks=False)
        except FileNotFoundError:
            return None


class _Mode:
    def __init__(self, mode):
        self.st_mode, self.st_rdev = mode, 0


_FILE, _DIR = _Mode(stat.S_IFREG), _Mode(stat.S_IFDIR)
_AGAIN = object()


def _check_entries(listing, d, base, kind):
    """Brings the /devices entries of a disk in line with `kind`, as `listing` found them;
    whether any had to be made again."""
    entries, made = listing.entries, False
    for minor, raw, k, rdev in _node_kinds(d, kind):
        name = base + ":" + LETTERS[minor] + (",raw" if raw else "")
        e = entries.get(name)
        # Most entries are as they were left: a plain file or directory, told by the
        # directory's own record.
        if e is not None and e is not _AGAIN and (
                (k == "file" and e.is_file(follow_symlinks=False))
                or (k == "dir" and e.is_dir(follow_symlinks=False))):
            continue
        st = listing.lstat(name)
        if st is None or _kind_of(st) != k or (k in ("blk", "chr") and st.st_rdev != rdev):
            _set_kind(os.path.join(listing.path, name), k, rdev, st)
            listing.made(name)
            made = True
    return made


def refresh_all_nodes(h, disks, kept=None):
    """refresh_nodes of every disk with nodes (but the local disk) in one pass. Each /devices
    directory is read once, and only entries that are not what their disk asks are made
    again. `kept` (the disk table's, carried from command to command) records each directory
    found in line, with its stamp, and what each disk's entries were then: while a directory
    is unchanged since (nothing was made, removed or replaced in it, by a command or by hand),
    a disk whose nodes open as they did needs no look at its entries."""
    kept = {} if kept is None else kept
    dirs = kept.get("dirs") if isinstance(kept.get("dirs"), dict) else {}
    shown = kept.get("disks") if isinstance(kept.get("disks"), dict) else {}
    labels = kept.get("labels") if isinstance(kept.get("labels"), dict) else {}
    groups, labelled, new_labels = {}, {}, {}
    for d in disks:
        if d["transport"] == "local" or not d.get("nodes"):
            continue
        first = _devices_entry(h, d["phys"], MINORS[0], False)
        parent, base = os.path.dirname(first), os.path.basename(d["phys"])
        kind = node_kind(h, d, labelled, labels)
        if d.get("content") in labels:
            new_labels[d["content"]] = labels[d["content"]]
        swap = d.get("swap_slice")
        key = [kind, swap, d.get("instance")] if swap else [kind]
        groups.setdefault(parent, []).append((d, base, kind, key))
    new_dirs, new_shown = {}, {}
    for parent, members in groups.items():
        now = time.time_ns()
        stamp = _stamp(parent)
        trusted = _still(dirs.get(parent), stamp)
        listing, made = None, False
        for d, base, kind, key in members:
            if not (trusted and shown.get(d["phys"]) == key):
                if listing is None:
                    listing = _Listing(parent)
                made = _check_entries(listing, d, base, kind) or made
            new_shown[d["phys"]] = key
        if stamp is not None and not made:
            new_dirs[parent] = dirs[parent] if trusted else [stamp, now]
    kept.clear()
    kept.update(dirs=new_dirs, disks=new_shown, labels=new_labels)


def _link_text(d, minor, raw):
    return "../../devices" + d["phys"][len("/devices"):] + ":" + LETTERS[minor] + \
        (",raw" if raw else "")


def offline_mark(d):
    """What a disk taken offline stays offline for: the same LUN behind it, mapped the same
    time (a LUN unmapped and mapped again comes back on a new path)."""
    return "%s#%s" % (d.get("serial"), d.get("mapped", "0"))


def make_nodes(st, d):
    """Gives a disk its nodes; returns the links made, in the order made."""
    h = st.h
    if d.get("instance") is None:
        d["instance"] = st.instance()
    d["nodes"] = True
    d["offline"] = None
    refresh_nodes(h, d)
    made = []
    for minor in MINORS:
        for raw in (False, True):
            link = "/dev/%s/%s%s" % ("rdsk" if raw else "dsk", d["name"], minor)
            target = _link_text(d, minor, raw)
            path = h.entry(link)
            try:
                if os.readlink(path) == target:
                    continue
                os.unlink(path)
            except FileNotFoundError:
                pass
            except OSError:
                if os.path.isdir(path) and not os.path.islink(path):
                    raise DiskError("%s is a directory" % link)
                os.unlink(path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
            made.append((link, target))
    return made


def remove_nodes(st, d):
    """Takes a disk's nodes away; returns the links removed."""
    h = st.h
    removed = []
    for minor in MINORS:
        for raw in (False, True):
            link = "/dev/%s/%s%s" % ("rdsk" if raw else "dsk", d["name"], minor)
            path = h.entry(link)
            if os.path.islink(path):
                os.unlink(path)
                removed.append(link)
            entry = _devices_entry(h, d["phys"], minor, raw)
            if os.path.isdir(entry) and not os.path.islink(entry):
                shutil.rmtree(entry)
            elif os.path.lexists(entry):
                os.unlink(entry)
    d["nodes"] = False
    return removed


def forget_if_unseen(st, d):
    if not d.get("nodes") and not d.get("visible"):
        st.disks.pop(d["name"], None)


def minor_number(d, minor):
    return (d.get("instance") or 0) * 64 + MINOR_NUMBER[minor]


def dev_text(d, minor):
    major = BOOT_MAJOR if d["transport"] == "local" else SD_MAJOR
    return "%x" % ((major << 18) | minor_number(d, minor))


def parse_node(path):
    """(dsk or rdsk, disk name, minor) of a device path, or None."""
    m = NODE_RE.fullmatch(os.path.normpath(path) if path.startswith("/") else "")
    return m.groups() if m else None


def lookup(st, path):
    """The disk and minor a device path names. DiskError with the errno's text when the node is
    missing (ENOENT) or its LUN is no longer seen (ENXIO)."""
    parsed = parse_node(path)
    link = st.h.entry(path) if parsed else None
    d = st.disks.get(parsed[1]) if parsed else None
    if not parsed or not os.path.islink(link) or d is None or not d.get("nodes"):
        raise DiskError(os.strerror(errno.ENOENT))
    try:
        if not d.get("visible"):
            raise DiskError()
        content_dir(st.h, d)
    except DiskError:
        raise DiskError(os.strerror(errno.ENXIO))
    return d, parsed[2]


# ---------------------------------------------------------------------------------------------
# Labels, fdisk tables and file systems on a disk's contents


def content_dir(h, d):
    if d["transport"] == "local":
        return os.path.join(h.state, "disks", d["name"])
    return san_content(h, d["content"])


def read_label(cdir):
    label = read_json(os.path.join(cdir, "label.json"))
    return label if isinstance(label, dict) and isinstance(label.get("slices"), list) else None


def write_content(cdir, name, value):
    os.makedirs(cdir, exist_ok=True)
    write_atomic(os.path.join(cdir, name), json.dumps(value, indent=1, sort_keys=True) + "\n")


def sectors_of(d):
    return int(d.get("size", 0)) // SECTOR


def geometry(sectors):
    """Auto-configured SMI geometry: (heads, sectors per track, data cylinders)."""
    heads, nsect = 16, 128
    if sectors // (heads * nsect) < 32:
        heads, nsect = 2, 32
    while sectors // (heads * nsect) > 65533 and heads < 128:
        heads *= 2
    return heads, nsect, max(sectors // (heads * nsect) - 2, 1)


def _slice(n, tag, first, count, flags=0):
    return {"slice": n, "tag": tag, "flags": flags, "first": first, "count": count}


def smi_label(sectors, hog=None, sizes=None, name=""):
    """An SMI label on an auto-configured geometry: slice 2 the whole disk, slice 8 the boot
    cylinder, and either the default table (root, swap, usr) or a free hog table where the
    `hog` slice takes what `sizes` (slice -> sectors) leave."""
    heads, nsect, ncyl = geometry(sectors)
    spc = heads * nsect
    slices = [_slice(2, TAGS["backup"], 0, ncyl * spc, 1), _slice(8, TAGS["boot"], 0, spc, 1)]
    free_from, free_to = 1, ncyl  # cylinders
    if hog is None:
        part = max(min(128 * 2048 // spc, (ncyl - 1) // 4), 1)
        plan = [(0, TAGS["root"], part, 0), (1, TAGS["swap"], part, 1)]
        cyl = 1
        for n, tag, cyls, flags in plan:
            slices.append(_slice(n, tag, cyl * spc, cyls * spc, flags))
            cyl += cyls
        if cyl < ncyl:
            slices.append(_slice(6, TAGS["usr"], cyl * spc, (ncyl - cyl) * spc))
    else:
        cyl = free_from
        for n in sorted(sizes or {}):
            cyls = min(-(-sizes[n] // spc), free_to - cyl)
            if cyls > 0:
                slices.append(_slice(n, TAGS["usr"] if n == 6 else TAGS["unassigned"],
                                     cyl * spc, cyls * spc))
                cyl += cyls
        if cyl < free_to:
            slices.append(_slice(hog, TAGS["usr"], cyl * spc, (free_to - cyl) * spc))
    return {"type": "smi", "sectors": sectors, "heads": heads, "nsect": nsect, "ncyl": ncyl,
            "acyl": 2, "name": name, "slices": sorted(slices, key=lambda s: s["slice"])}


def efi_label(sectors, hog=0, sizes=None):
    """An EFI label: usable sectors from 34, a reserved slice 8 at the end, the `hog` slice
    taking what `sizes` leave."""
    last = sectors - 34
    reserved_first = last - EFI_RESERVED + 1
    slices = [_slice(8, TAGS["reserved"], reserved_first, EFI_RESERVED, 1)]
    first = EFI_FIRST
    for n in sorted(sizes or {}):
        count = min(sizes[n], reserved_first - first)
        if count > 0:
            slices.append(_slice(n, TAGS["usr"], first, count))
            first += count
    if first < reserved_first:
        slices.append(_slice(hog, TAGS["usr"], first, reserved_first - first))
    return {"type": "efi", "sectors": sectors, "first_usable": EFI_FIRST, "last_usable": last,
            "slices": sorted(slices, key=lambda s: s["slice"])}


def slice_of(label, minor):
    """The slice record of a minor (s0..s7) in a label; None when absent or empty."""
    if not label or not minor.startswith("s"):
        return None
    n = int(minor[1:])
    for s in label["slices"]:
        if s["slice"] == n and s["count"] > 0:
            return s
    return None


def fs_record(cdir, first):
    rec = read_json(os.path.join(cdir, "fs", "%d.json" % first))
    return rec if isinstance(rec, dict) and rec.get("type") else None


def fs_data(cdir, first):
    return os.path.join(cdir, "fs", str(first))


def file_system(h, d, minor):
    """(slice, file-system record) of a disk's slice; either is None when absent."""
    cdir = content_dir(h, d)
    s = slice_of(read_label(cdir), minor)
    return s, (fs_record(cdir, s["first"]) if s else None)


def make_fs(h, d, s, fstype):
    """A new, empty file system on slice `s`; any file system starting inside the slice goes."""
    cdir = content_dir(h, d)
    fsdir = os.path.join(cdir, "fs")
    os.makedirs(fsdir, exist_ok=True)
    for entry in os.listdir(fsdir):
        m = re.match(r"^(\d+)(\.json)?$", entry)
        if m and s["first"] <= int(m.group(1)) < s["first"] + s["count"]:
            full = os.path.join(fsdir, entry)
            if os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            else:
                os.unlink(full)
    data = fs_data(cdir, s["first"])
    os.makedirs(os.path.join(data, "lost+found"))
    write_content(fsdir, "%d.json" % s["first"],
                  {"type": fstype, "sectors": s["count"], "made": int(time.time())})


def set_fs_field(h, d, s, key, value):
    cdir = content_dir(h, d)
    rec = fs_record(cdir, s["first"])
    if rec is not None:
        rec[key] = value
        write_content(os.path.join(cdir, "fs"), "%d.json" % s["first"], rec)


# ---------------------------------------------------------------------------------------------
# Mount table


def read_mnttab(h):
    rows = []
    try:
        with open(h.path("/etc/mnttab"), encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 5:
                    rows.append(fields[:5])
    except OSError:
        pass
    return rows


def write_mnttab(h, rows):
    write_atomic(h.path("/etc/mnttab"), "".join("\t".join(r) + "\n" for r in rows))


def mounted_on(h, device):
    """The mount point of a device (block name) in mnttab, or None."""
    for r in read_mnttab(h):
        if r[0] == device:
            return r[1]
    return None


def mounted_slices(h, name):
    """The mnttab lines of the slices of disk `name`."""
    return [r for r in read_mnttab(h) if (parse_node(r[0]) or (None, None))[1] == name]


def swap_devices(profile):
    swap = profile.get("swap", "/dev/dsk/c0t0d0s1")
    return [swap] if isinstance(swap, str) and swap else []


_libc = None


# ctypes, like ssl in sim_post, is loaded only by the commands that need it: most stand-in runs
# never mount, and a short command's run is mostly its start.
def _syscall(name, *args):
    import ctypes
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
    if getattr(_libc, name)(*args) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


def bind(source_fd, target, readonly=False):
    import ctypes
    enc = os.fsencode
    _syscall("mount", enc("/proc/self/fd/%d" % source_fd), enc(target), None,
             ctypes.c_ulong(MS_BIND), None)
    if readonly:
        _syscall("mount", None, enc(target), None,
                 ctypes.c_ulong(MS_REMOUNT | MS_BIND | MS_RDONLY), None)


def unbind(target, detach=False):
    """Ends a mount; EBUSY while it is in use, unless `detach` lets it go once unused."""
    import ctypes
    _syscall("umount2", os.fsencode(target), ctypes.c_int(MNT_DETACH if detach else 0))


def open_dir_in_san(h, path, base=None):
    """An O_PATH descriptor of a directory of the SAN (or of `base`: the local disks' contents
    lie in the host's state), refused when the path leads elsewhere."""
    base = h.san if base is None else base
    real = os.path.realpath(path)
    if real != path or os.path.commonpath([real, os.path.realpath(base)]) != base:
        raise DiskError("%s leads out of the SAN" % path)
    return os.open(real, os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)


def clean_mount_point(path):
    """A mount point as the kernel would name it, or DiskError for a name that is not one."""
    if not path.startswith("/") or "\0" in path or "\n" in path or "\t" in path:
        raise DiskError("bad mount point")
    norm = os.path.normpath(path)
    if norm.startswith("//"):
        norm = norm[1:]
    if norm == "/.simhost" or norm.startswith("/.simhost/") or ".." in norm.split("/"):
        raise DiskError("bad mount point")
    return norm


def journal(h, record):
    """Appends one line to STATE/lockfs.log, the history of file-system locks."""
    record = dict(record, time=time.strftime("%Y-%m-%dT%H:%M:%S"), epoch=round(time.time(), 3),
                  pid=os.getpid())
    fd = os.open(h.state_file("lockfs.log"), os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC,
                 0o644)
    try:
        os.write(fd, (json.dumps(record, sort_keys=True) + "\n").encode())
    finally:
        os.close(fd)


# ---------------------------------------------------------------------------------------------
# Boot disk and boot


BOOT_PHYS = "/devices/pci@0,0/pci15ad,1976@10/sd@0,0"
BOOT_SECTORS = 33554432  # 16 GiB


def lay_boot_disk(root, state, profile):
    """Gives a new host its local boot disk: label, root file system, nodes. Again on a laid
    host it only puts back what is missing."""
    h = Host(root, state)
    rootdev = profile.get("root_device", "/dev/dsk/c0t0d0s0")
    spec = profile.get("boot_disk", {})
    parsed = parse_node(rootdev) if isinstance(rootdev, str) else None
    if spec is False or not parsed or parsed[0] != "dsk":
        return
    name, root_minor = parsed[1], parsed[2]
    sectors = int((spec or {}).get("sectors", BOOT_SECTORS))
    swap = next((parse_node(s) for s in swap_devices(profile) if parse_node(s)), None)
    swap_minor = swap[2] if swap and swap[1] == name and swap[2] != root_minor else None
    with State(h) as st:
        d = st.disks.get(name)
        if d is None:
            ctrl, target, lun = (int(x) for x in DISK_RE.fullmatch(name).groups())
            d = {"name": name, "transport": "local", "controller": ctrl, "target": target,
                 "lun": lun, "size": sectors * SECTOR, "phys": BOOT_PHYS, "visible": True,
                 "nodes": False, "instance": 0, "swap_slice": swap_minor,
                 "serial": "SIMBOOT0001"}
            st.disks[name] = d
        cdir = content_dir(h, d)
        if read_label(cdir) is None:
            heads, nsect, ncyl = geometry(sectors)
            spc = heads * nsect
            swap_cyls = 4194304 // spc if swap_minor else 0
            slices = [_slice(2, TAGS["backup"], 0, ncyl * spc, 1),
                      _slice(8, TAGS["boot"], 0, spc, 1)]
            if swap_minor:
                slices.append(_slice(int(swap_minor[1:]), TAGS["swap"], spc, swap_cyls * spc, 1))
            first = (1 + swap_cyls) * spc
            slices.append(_slice(int(root_minor[1:]), TAGS["root"], first, ncyl * spc - first))
            write_content(cdir, "label.json", {
                "type": "smi", "sectors": sectors, "heads": heads, "nsect": nsect, "ncyl": ncyl,
                "acyl": 2, "name": "", "slices": sorted(slices, key=lambda s: s["slice"])})
            write_content(cdir, "fdisk.json", [{"type": "SOLARIS2", "active": True}])
            write_content(os.path.join(cdir, "fs"), "%d.json" % first,
                          {"type": "ufs", "sectors": ncyl * spc - first, "made": 0,
                           "last_mount": "/"})
        make_nodes(st, d)


def boot(root, state):
    """What a boot does to the disks: mounts and locks are gone, the disk driver reads its
    configuration anew."""
    h = Host(root, state)
    with State(h) as st:
        ours = set(st.data["mounts"])
        if ours:
            write_mnttab(h, [r for r in read_mnttab(h) if r[1] not in ours])
        st.data["mounts"] = {}
        st.data["locks"] = {}
        st.data["sd_loaded"] = read_sd_conf(h)
