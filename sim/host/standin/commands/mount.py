"""mount: the mount table, and mounts of UFS slices and NFS resources.

Forms:
- mount (no arguments): every line of /etc/mnttab as "MOUNT_POINT on SPECIAL OPTIONS on DATE".
- mount -F ufs [-r] [-o OPTIONS] /dev/dsk/cXtYdZsN MOUNT_POINT: inside a running host the
  slice's file-system data (on the LUN's contents) is bound onto the mount point, so what is
  written there lives on the LUN; outside one the mount is only recorded. A metadevice of an
  owned disk set (/dev/md/SET/dsk/dN) mounts the file system at its first component's slice.
- mount -F nfs [-r] [-o OPTIONS] HOST:PATH MOUNT_POINT: when HOST is a storage system of the
  SAN, it is asked (sim-export-view) which directory PATH shows to the host's addresses and
  with what access: inside a running host that directory is bound onto the mount point,
  read-only when the export (or -o ro) says so; a path no address may reach is refused
  ("Permission denied"), one that is no exported directory is not found. A resource of any
  other host, and any NFS mount outside a running host, is only recorded.
Each mount adds a line to /etc/mnttab with its options and dev=. Failures exit with status 32."""

import getopt
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402
import _svm as svm  # noqa: E402

UFS_DEFAULTS = ["rw", "intr", "largefiles", "logging", "xattr", "onerror=panic"]
NFS_DEFAULTS = ["rw", "xattr"]
FAIL = 32
USAGE = ("Usage:\nmount [-v | -p]\nmount [-F FSType] [-V] [current_options] [-o specific_options]"
         " {special | mount_point}\nmount [-F FSType] [-V] [current_options] [-o "
         "specific_options] special mount_point\n")


def merged(defaults, given):
    """Mount options: the type's defaults, each replaced by the given option of the same name
    (ro for rw, nologging for logging, key=value for key=...) or followed by new ones."""
    opts = list(defaults)

    def name(o):
        o = o.split("=", 1)[0]
        return "rw" if o in ("ro", "rw") else o[2:] if o.startswith("no") else o
    for o in given:
        for i, cur in enumerate(opts):
            if name(cur) == name(o):
                opts[i] = o
                break
        else:
            opts.append(o)
    return opts


def shown(fstype, options):
    words = options.split(",")
    out = ["remote"] if fstype == "nfs" else []
    out.append("read only" if "ro" in words else "read/write")
    out.append("nosetuid" if "nosuid" in words else "setuid")
    out.append("nodevices" if "nodevices" in words else "devices")
    out += [w for w in words if w not in ("rw", "ro", "suid", "nosuid", "devices", "nodevices")]
    return "/".join(out)


def listing(ctx, h):
    for special, mp, fstype, options, when in disks.read_mnttab(h):
        try:
            date = time.strftime("%a %b %e %H:%M:%S %Y", time.localtime(int(when)))
        except ValueError:
            date = when
        ctx.out("%s on %s %s on %s\n" % (mp, special, shown(fstype, options), date))
    return 0


def fail(ctx, text):
    ctx.err("mount: %s\n" % text)
    return FAIL


def mount_point_dir(ctx, h, mp):
    try:
        path = h.path(mp)
    except disks.DiskError:
        return None
    return path if os.path.isdir(path) else None


def busy(rows, special, mp):
    return any(r[0] == special or r[1] == mp for r in rows)


def mount_ufs(ctx, h, special, mp, given):
    md = svm.parse_md_node(special)
    parsed = disks.parse_node(special)
    if not (parsed and parsed[0] == "dsk") and not (md and md[1] == "dsk"):
        return fail(ctx, "%s is not a block device" % special)
    path = mount_point_dir(ctx, h, mp)
    if path is None:
        return fail(ctx, "Mount point %s does not exist." % mp)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        try:
            if md:
                # A metadevice: its file system lies at its first component's slice.
                d, minor, _ = svm.md_file_system_slice(h, st, special)
            else:
                d, minor = disks.lookup(st, special)
        except disks.DiskError as e:
            return fail(ctx, "%s: %s" % (special, e))
        s, fs = disks.file_system(h, d, minor)
        if fs is None or fs["type"] != "ufs":
            return fail(ctx, "%s is not this fstype" % special)
        rows = disks.read_mnttab(h)
        if busy(rows, special, mp):
            return fail(ctx, "%s is already mounted or %s is busy" % (special, mp))
        opts = merged(UFS_DEFAULTS, given)
        bound = False
        if h.inside():
            data = disks.fs_data(disks.content_dir(h, d), s["first"])
            os.makedirs(data, exist_ok=True)
            target = os.path.realpath(path)
            if target == "/.simhost" or target.startswith(("/.simhost/", "/proc/")) \
                    or target == "/proc":
                return fail(ctx, "Mount point %s cannot be used" % mp)
            local = os.path.join(h.state, "disks") if d["transport"] == "local" else None
            fd = disks.open_dir_in_san(h, data, local)
            try:
                disks.bind(fd, target, readonly="ro" in opts)
            except OSError as e:
                return fail(ctx, "%s: %s" % (special, e.strerror))
            finally:
                os.close(fd)
            bound = True
        rows.append([special, mp, "ufs", ",".join(opts + ["dev=" + disks.dev_text(d, minor)]),
                     str(int(time.time()))])
        disks.write_mnttab(h, rows)
        st.data["mounts"][mp] = {"special": special, "type": "ufs", "bound": bound,
                                 "disk": d["name"]}
        disks.set_fs_field(h, d, s, "last_mount", mp)
    return 0


def host_addresses(ctx):
    """The host's own interface addresses (the profile's), loopback last."""
    found = []
    for i in ctx.profile().get("interfaces") or []:
        if isinstance(i, dict) and isinstance(i.get("address"), str) and i["address"]:
            found.append(i["address"])
    return found + ["127.0.0.1"]


def san_system(h, name):
    """The SAN's storage system a resource's host part names (by name, short name or
    address), or None."""
    for system in disks.storage_systems(h):
        if name in (system["name"], system["address"]) or name.split(".")[0] == system["name"]:
            return system
    return None


def ask_export_view(h, system, path, client):
    """(directory relative to the SAN, access) that the system's export of path gives client;
    OSError when the system refuses the path."""
    body = ("<qapi version=\"1.3\"><sim-export-view><pathname>%s</pathname><client>%s</client>"
            "</sim-export-view></qapi>" % (disks.escape(path), disks.escape(client))).encode()
    doc = ET.fromstring(disks.sim_post(h, system, body))
    results = doc.find("results")
    if results is None or results.get("status") != "passed":
        raise OSError(results.get("reason") if results is not None else "no answer")
    return results.findtext("directory") or "", results.findtext("access") or "none"


def export_view(ctx, h, system, path):
    """The best view any of the host's addresses has: (directory, access)."""
    rank = {"none": 0, "read-only": 1, "read-write": 2}
    best = None
    for client in host_addresses(ctx):
        directory, access = ask_export_view(h, system, path, client)
        if best is None or rank.get(access, 0) > rank.get(best[1], 0):
            best = (directory, access)
    return best


def mount_nfs(ctx, h, special, mp, given):
    if not re.match(r"^[A-Za-z0-9._-]+:/[\x21-\x7e]*$", special):
        return fail(ctx, "%s: bad resource name (host:/path)" % special)
    path = mount_point_dir(ctx, h, mp)
    if path is None:
        return fail(ctx, "Mount point %s does not exist." % mp)
    server, export = special.split(":", 1)
    system = san_system(h, server)
    view = None
    # Outside a running host (the stand-ins' own tests) mounts are only recorded.
    if system is not None and h.inside() and (system["http"] or system["https"]):
        try:
            view = export_view(ctx, h, system, export)
        except (OSError, ET.ParseError) as e:
            return fail(ctx, "%s: No such file or directory (%s)" % (special, e))
        if view[1] == "none":
            return fail(ctx, "%s: Permission denied" % special)
        if view[1] == "read-only":
            given = given + ["ro"]
    with disks.State(h) as st:
        rows = disks.read_mnttab(h)
        if busy(rows, special, mp):
            return fail(ctx, "%s is already mounted or %s is busy" % (special, mp))
        opts = merged(NFS_DEFAULTS, given)
        bound = False
        if view is not None and h.inside():
            target = os.path.realpath(path)
            if target == "/.simhost" or target.startswith(("/.simhost/", "/proc/")) \
                    or target == "/proc":
                return fail(ctx, "Mount point %s cannot be used" % mp)
            try:
                fd = disks.open_dir_in_san(h, os.path.join(h.san, view[0]))
            except (OSError, disks.DiskError) as e:
                return fail(ctx, "%s: %s" % (special, e))
            try:
                disks.bind(fd, target, readonly="ro" in opts)
            except OSError as e:
                return fail(ctx, "%s: %s" % (special, e.strerror))
            finally:
                os.close(fd)
            bound = True
        st.data["nfs_mounts"] = st.data.get("nfs_mounts", 0) + 1
        dev = "%x" % ((disks.NFS_MAJOR << 18) | st.data["nfs_mounts"])
        rows.append([special, mp, "nfs", ",".join(opts + ["dev=" + dev]),
                     str(int(time.time()))])
        disks.write_mnttab(h, rows)
        st.data["mounts"][mp] = {"special": special, "type": "nfs", "bound": bound}
    return 0


def run(ctx):
    h = disks.Host.of(ctx)
    if not ctx.args:
        return listing(ctx, h)
    try:
        opts, args = getopt.getopt(ctx.args, "F:o:rmOgpvVa")
    except getopt.GetoptError:
        return ctx.usage(USAGE, FAIL)
    fstype, given = None, []
    for o, v in opts:
        if o == "-F":
            fstype = v
        elif o == "-o":
            given += [x for x in v.split(",") if x]
        elif o == "-r":
            given.append("ro")
        else:
            return ctx.not_simulated("option " + o)
    if fstype is None or len(args) != 2:
        return ctx.not_simulated("mounting from /etc/vfstab")
    if fstype not in ("ufs", "nfs"):
        return ctx.not_simulated("file-system type " + fstype)
    special = args[0]
    try:
        mp = disks.clean_mount_point(args[1])
    except disks.DiskError:
        return fail(ctx, "Mount point %s does not exist." % args[1])
    if fstype == "ufs":
        return mount_ufs(ctx, h, special, mp, given)
    return mount_nfs(ctx, h, special, mp, given)
