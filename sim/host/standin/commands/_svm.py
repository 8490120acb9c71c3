"""The simulated host's volume manager: disk sets and their metadevices, shared by metaset,
metastat, metainit, metaclear, metarename and metaimport.

Model (sim/host/README.md describes it for users):
- The sets this host knows are STATE/svm.json ("sets": set name -> record). A record holds the
  set's number on this host, its identity (made at creation and again at every import), its
  hosts, whether this host owns it and takes it automatically (auto-take), its drives (a key
  within the set, the LUN's storage system and serial number, the name the disk had when last
  seen) and its metadevices (name -> size in blocks and stripes of components, a component
  being a drive key and a slice number).
- Every drive of a set carries the set's record in its LUN's content directory (svm.json, the
  drive's state database replica, with its own drive key), rewritten at every change of the
  set. So snapshots and clones of the LUNs carry the set with its metadevices, and metaimport
  finds it there: a drive belongs to the set on the LUN whose key it holds.
- Drives are named by the disks the host sees now (upper-case hexadecimal targets, MPxIO names
  included); a drive whose LUN is not seen keeps the name it had.
- A drive added to a set gets slice 7 for the replica at the start of the disk and slice 0 for
  the rest, unless its label already has them so.
- Metadevices of an owned set have nodes /dev/md/<set>/dsk/dN and rdsk/dN (the set's link into
  /dev/md/shared/<number>).
- Every command works under the disk table's lock, after asking the fabric (disks.sync).
"""

import json
import os
import re
import secrets
import shutil

import _disks as disks

REPLICA_BLOCKS = 8192  # the replica slice, slice 7
MAX_UNIT = 8191
SET_RE = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+-]{0,49}$")
HOST_RE = re.compile(r"^[A-Za-z0-9]([A-Za-z0-9-]{0,62})$")
UNIT_RE = re.compile(r"^d(\d{1,5})$")
SLICE_RE = re.compile(r"^(?:/dev/r?dsk/)?(c\d{1,3}t[0-9A-F]{1,32}d\d{1,4})s([0-7])$")
DRIVE_RE = re.compile(r"^(?:/dev/r?dsk/)?(c\d{1,3}t[0-9A-F]{1,32}d\d{1,4})$")
RESERVED_SETS = ("local",)


class SvmError(Exception):
    """A refusal; the text follows "<command>: <host>: " in the message."""


# ---------------------------------------------------------------------------------------------
# The host's records


def load(h):
    data = disks.read_json(h.state_file("svm.json"))
    data = data if isinstance(data, dict) else {}
    if not isinstance(data.get("sets"), dict):
        data["sets"] = {}
    return data


def save(h, data):
    disks.write_atomic(h.state_file("svm.json"), json.dumps(data, indent=1, sort_keys=True) + "\n")


def main(ctx, command, body):
    """Runs body(session) in a session; a refusal is written as "<command>: <host>: <text>"
    and gives status 1, and leaves the host's records as they were."""
    try:
        with Session(ctx) as session:
            status = body(session)
    except (SvmError, disks.DiskError) as e:
        ctx.err("%s: %s: %s\n" % (command, ctx.uname_facts()["nodename"] or "localhost", e))
        return 1
    return 0 if status is None else status


class Session:
    """One command's view: the disk table (locked, synchronised with the fabric) and the
    host's set records, written back at the end when changed."""

    def __init__(self, ctx):
        self.ctx = ctx
        self.h = disks.Host.of(ctx)
        self.profile = ctx.profile()
        self.host = ctx.uname_facts()["nodename"] or "localhost"
        self._st = None

    def __enter__(self):
        self._st = disks.State(self.h)
        self.st = self._st.__enter__()
        try:
            disks.sync(self.st, self.profile)
            self.data = load(self.h)
            self._before = json.dumps(self.data, sort_keys=True)
        except BaseException as e:
            self._st.__exit__(type(e), e, e.__traceback__)
            raise
        return self

    def __exit__(self, kind, value, tb):
        try:
            if kind is None and json.dumps(self.data, sort_keys=True) != self._before:
                save(self.h, self.data)
                sync_md_nodes(self)
        finally:
            self._st.__exit__(kind, value, tb)

    @property
    def sets(self):
        return self.data["sets"]

    def need_set(self, name, owned=False):
        rec = self.sets.get(name)
        if rec is None:
            raise SvmError("%s: no such set" % name)
        if owned and not owns(rec):
            raise SvmError("%s: must be owner of the set for this command" % name)
        return rec

    # -- drives --

    def disk_of(self, drive):
        """The disk that is a drive now, or None when its LUN is not seen."""
        for d in self.st.disks.values():
            if d.get("visible") and d.get("nodes") and identity(d) == (drive["system"],
                                                                      drive["serial"]):
                return d
        return None

    def drive_name(self, drive):
        d = self.disk_of(drive)
        if d is not None:
            drive["name"] = d["name"]
        return drive["name"]

    def set_of_disk(self, d):
        """(set name, drive) of the known set that has disk `d` as a drive, or (None, None)."""
        for name, rec in sorted(self.sets.items()):
            for drive in rec["drives"]:
                if identity(d) == (drive["system"], drive["serial"]):
                    return name, drive
        return None, None

    def disk(self, word):
        """The disk a drive argument names (cXtYdZ or its /dev/dsk path)."""
        m = DRIVE_RE.fullmatch(word)
        d = self.st.disks.get(m.group(1)) if m else None
        if d is None or not d.get("nodes"):
            raise SvmError("%s: No such file or directory" % word)
        if not d.get("visible"):
            raise SvmError("%s: No such device or address" % word)
        return d

    def cdir(self, d):
        return disks.content_dir(self.h, d)

    # -- replicas --

    def write_replicas(self, name, rec):
        for drive in rec["drives"]:
            d = self.disk_of(drive)
            if d is not None:
                replica = {k: rec[k] for k in ("id", "hosts", "auto", "drives", "next_key",
                                               "metadevices")}
                replica.update(set=name, self=drive["key"])
                disks.write_content(self.cdir(d), "svm.json", replica)

    def drop_replica(self, d):
        try:
            os.unlink(os.path.join(self.cdir(d), "svm.json"))
        except FileNotFoundError:
            pass

    def replica(self, d):
        """The set record a disk carries, or None."""
        try:
            rec = disks.read_json(os.path.join(self.cdir(d), "svm.json"))
        except disks.DiskError:
            return None
        return rec if valid_replica(rec) else None

    def mounted_metadevices(self, name):
        prefix = "/dev/md/%s/dsk/" % name
        return [r for r in disks.read_mnttab(self.h) if r[0].startswith(prefix)]


def valid_replica(rec):
    """Whether a replica read from a LUN has the shape this model writes."""
    def text(v):
        return isinstance(v, str) and 0 < len(v) <= 256

    def number(v):
        return isinstance(v, int) and not isinstance(v, bool) and v >= 0
    try:
        if not (isinstance(rec, dict) and text(rec["id"]) and number(rec["self"]) and
                isinstance(rec["drives"], list) and isinstance(rec["metadevices"], dict)):
            return False
        keys = set()
        for dr in rec["drives"]:
            if not (number(dr["key"]) and text(dr["system"]) and text(dr["serial"]) and
                    text(dr["name"])):
                return False
            keys.add(dr["key"])
        if rec["self"] not in keys:
            return False
        for unit, md in rec["metadevices"].items():
            if not (UNIT_RE.fullmatch(unit) and number(md["blocks"]) and
                    isinstance(md["stripes"], list)):
                return False
            for st in md["stripes"]:
                for c in st["components"]:
                    if not (c["drive"] in keys and number(c["slice"]) and c["slice"] < 8):
                        return False
        return True
    except (KeyError, TypeError):
        return False


def identity(d):
    return (d.get("system") or "local", d.get("serial") or d["name"])


def owns(rec):
    return bool(rec.get("owner")) and bool(rec["drives"])


def new_record(number, hosts):
    return {"number": number, "id": secrets.token_hex(8), "hosts": list(hosts), "owner": False,
            "auto": False, "drives": [], "next_key": 1, "metadevices": {}}


def free_number(sets):
    used = {rec.get("number") for rec in sets.values()}
    n = 1
    while n in used:
        n += 1
    return n


# ---------------------------------------------------------------------------------------------
# Names


def check_set_name(name):
    if not SET_RE.fullmatch(name) or name in RESERVED_SETS:
        raise SvmError("%s: invalid set name" % name)
    return name


def unit_name(word, setname):
    """The metadevice name ("dN", N from 0 to 8191) that `word` or `set/word` names."""
    bare = word[len(setname) + 1:] if word.startswith(setname + "/") else word
    m = UNIT_RE.fullmatch(bare)
    if not m or int(m.group(1)) > MAX_UNIT:
        raise SvmError("%s: invalid metadevice name" % word)
    return "d%d" % int(m.group(1))


# ---------------------------------------------------------------------------------------------
# Drive labels


def _suits(label):
    if not label:
        return False
    s7, s0 = disks.slice_of(label, "s7"), disks.slice_of(label, "s0")
    start = label.get("first_usable", 0) if label["type"] == "efi" else \
        label["heads"] * label["nsect"]
    return bool(s7 and s0 and s7["first"] == start and s7["count"] >= REPLICA_BLOCKS and
                s0["first"] >= s7["first"] + s7["count"])


def prepare_drive(session, d):
    """Gives a new drive its replica slice 7 and data slice 0, as the volume manager
    repartitions a drive it takes into a set."""
    cdir = session.cdir(d)
    label = disks.read_label(cdir)
    if _suits(label):
        return
    sectors = disks.sectors_of(d)
    if (label and label["type"] == "efi") or sectors >= 2 ** 31:
        new = disks.efi_label(sectors, hog=0, sizes={7: REPLICA_BLOCKS})
        fdisk = [{"type": "EFI", "active": False}]
    else:
        new = disks.smi_label(sectors, hog=0, sizes={7: REPLICA_BLOCKS})
        fdisk = [{"type": "SOLARIS2", "active": True}]
    for s in new["slices"]:
        if s["slice"] == 7:
            s["flags"] = 1
    disks.write_content(cdir, "label.json", new)
    disks.write_content(cdir, "fdisk.json", fdisk)
    for other in session.st.disks.values():
        if other.get("nodes") and other.get("content") == d.get("content"):
            disks.refresh_nodes(session.h, other)


# ---------------------------------------------------------------------------------------------
# Listings


def set_listing(session, name, rec):
    """The block metaset prints for a set."""
    lines = ["", "Set name = %s, Set number = %d" % (name, rec["number"]), "",
             "Host                Owner"]
    for host in rec["hosts"]:
        owner = ""
        if host == session.host and owns(rec):
            owner = "Yes (auto)" if rec.get("auto") else "Yes"
        lines.append(("  %-18s%s" % (host, owner)).rstrip())
    if rec["drives"]:
        lines += ["", "Drive    Dbase"]
        for drive in rec["drives"]:
            lines += ["", "%-8s Yes" % session.drive_name(drive)]
    return "".join(l + "\n" for l in lines)


def size_text(blocks):
    b = blocks * disks.SECTOR
    if b >= 1 << 40:
        return "%.1f TB" % (b / float(1 << 40))
    if b >= 1 << 30:
        return "%.1f GB" % (b / float(1 << 30))
    if b >= 1 << 20:
        return "%d MB" % (b >> 20)
    return "%d KB" % (b >> 10)


def metastat_listing(session, name, rec, only=None):
    """The long listing of a set's metadevices, then the drives' relocation information."""
    out, used = [], []
    drives = {d["key"]: d for d in rec["drives"]}
    units = sorted(rec["metadevices"], key=lambda u: int(u[1:]))
    for unit in units:
        if only is not None and unit not in only:
            continue
        md = rec["metadevices"][unit]
        out.append("%s/%s: Concat/Stripe\n" % (name, unit))
        out.append("    Size: %d blocks (%s)\n" % (md["blocks"], size_text(md["blocks"])))
        for i, stripe in enumerate(md["stripes"]):
            out.append("    Stripe %d:%s\n" % (i, " (interlace: %d blocks)" % stripe["interlace"]
                                              if stripe.get("interlace") else ""))
            out.append("        Device     Start Block  Dbase        State Reloc Hot Spare\n")
            for c in stripe["components"]:
                drive = drives.get(c["drive"])
                disk = session.drive_name(drive) if drive else "?"
                out.append("        %-10s %8d     %-5s%13s %5s \n"
                           % ("%ss%d" % (disk, c["slice"]), 0, "No", "Okay", "Yes"))
                if drive and drive not in used:
                    used.append(drive)
        out.append("\n")
    if used:
        out.append("Device Relocation Information:\n")
        out.append("Device   Reloc  Device ID\n")
        for drive in used:
            d = session.disk_of(drive)
            wwn = (d or {}).get("wwn") or disks.lun_wwn(drive["system"], drive["serial"])
            out.append("%-8s %-6s id1,sd@n%s\n" % (session.drive_name(drive), "Yes", wwn))
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# Metadevice nodes


def sync_md_nodes(session):
    """Makes /dev/md hold the nodes of the owned sets' metadevices and nothing else of ours."""
    h = session.h
    md = h.entry("/dev/md")
    shared = os.path.join(md, "shared")
    wanted = {}
    for name, rec in session.sets.items():
        if owns(rec):
            wanted[name] = (rec["number"], set(rec["metadevices"]))
    numbers = {str(n): units for n, units in wanted.values()}
    os.makedirs(shared, exist_ok=True)
    for entry in os.listdir(shared):
        path = os.path.join(shared, entry)
        if entry.isdigit() and entry not in numbers and os.path.isdir(path) \
                and not os.path.islink(path):
            shutil.rmtree(path)
    for entry in os.listdir(md):
        path = os.path.join(md, entry)
        if os.path.islink(path) and os.readlink(path).startswith("shared/") and \
                (entry not in wanted or os.readlink(path) != "shared/%d" % wanted[entry][0]):
            os.unlink(path)
    devices = h.entry("/devices/pseudo")
    nodes = {"md@0:%d,%s,%s" % (n, u[1:], x) for n, units in wanted.values() for u in units
             for x in ("blk", "raw")}
    if os.path.isdir(devices):
        for entry in os.listdir(devices):
            if entry.startswith("md@0:") and entry not in nodes:
                os.unlink(os.path.join(devices, entry))
    for name, (number, units) in wanted.items():
        link = os.path.join(md, name)
        if not os.path.lexists(link):
            os.symlink("shared/%d" % number, link)
        for kind, suffix in (("dsk", "blk"), ("rdsk", "raw")):
            top = os.path.join(shared, str(number), kind)
            os.makedirs(top, exist_ok=True)
            for entry in os.listdir(top):
                if entry not in units:
                    os.unlink(os.path.join(top, entry))
            for unit in units:
                node = "md@0:%d,%s,%s" % (number, unit[1:], suffix)
                target = os.path.join(devices, node)
                if not os.path.exists(target):
                    os.makedirs(devices, exist_ok=True)
                    with open(target, "wb") as f:
                        f.write(bytes(disks.SECTOR))
                path = os.path.join(top, unit)
                text = "../../../../../devices/pseudo/" + node
                if not os.path.islink(path) or os.readlink(path) != text:
                    if os.path.lexists(path):
                        os.unlink(path)
                    os.symlink(text, path)


# ---------------------------------------------------------------------------------------------
# File systems on metadevices

MD_NODE_RE = re.compile(r"^/dev/md/([^/]+)/(r?dsk)/(d\d{1,5})$")


def parse_md_node(path):
    """(set name, dsk or rdsk, unit) of a metadevice node path, or None."""
    m = MD_NODE_RE.fullmatch(os.path.normpath(path) if path.startswith("/") else "")
    return m.groups() if m else None


def md_file_system_slice(h, st, path):
    """(disk, minor, slice) where the file system of the metadevice at `path` lives: the start
    of its first component, as a concatenation's file system begins on its first slice. So a
    file system on a metadevice is on the set's LUNs and goes wherever they go (deport, import,
    snapshots and clones). DiskError when the node names no metadevice of an owned set or its
    first drive is not seen."""
    parsed = parse_md_node(path)
    if parsed is None:
        raise disks.DiskError("not a metadevice")
    name, _, word = parsed
    rec = load(h)["sets"].get(name)
    if rec is None or not owns(rec):
        raise disks.DiskError("No such device or address")
    try:
        unit = unit_name(word, name)
    except SvmError as e:
        raise disks.DiskError(str(e))
    md = rec["metadevices"].get(unit)
    if md is None or not md["stripes"] or not md["stripes"][0]["components"]:
        raise disks.DiskError("No such device or address")
    first = md["stripes"][0]["components"][0]
    drive = next((dr for dr in rec["drives"] if dr["key"] == first["drive"]), None)
    disk = None
    for d in st.disks.values():
        if drive is not None and d.get("visible") and d.get("nodes") and \
                identity(d) == (drive["system"], drive["serial"]):
            disk = d
            break
    if disk is None:
        raise disks.DiskError("No such device or address")
    minor = "s%d" % first["slice"]
    s = disks.slice_of(disks.read_label(disks.content_dir(h, disk)), minor)
    if s is None:
        raise disks.DiskError("No such device or address")
    return disk, minor, s
