"""newfs: makes a new, empty UFS file system on a slice, after asking for confirmation.

Form: newfs [-N] [-v] [-T] [-b N] [-c N] [-C N] [-d N] [-f N] [-i N] [-m N] [-n N] [-o X]
[-r N] [-s N] [-t N] DEVICE. The answer comes from the input; anything but y or yes leaves the
slice alone (exit status 1). -N only shows what would be made. DEVICE may be a metadevice
of an owned disk set (/dev/md/SET/rdsk/dN): its file system lies at its first component's
slice, on the set's LUNs."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402
import _svm as svm  # noqa: E402

STDIN = "read"
USAGE = "usage: newfs [ -v ] [ mkfs-options ] raw-special-device\n"


def raw_name(device):
    return device.replace("/dsk/", "/rdsk/", 1) if "/rdsk/" not in device else device


def summary(ctx, raw, s):
    heads, nsect = 16, 128
    cyls = max(s["count"] // (heads * nsect), 1)
    groups = max(cyls // 16, 1)
    ctx.out("%s:\t%d sectors in %d cylinders of %d tracks, %d sectors\n"
            "\t%.1fMB in %d cyl groups (16 c/g, %.2fMB/g, 7680 i/g)\n"
            "super-block backups (for fsck -F ufs -o b=#) at:\n"
            % (raw, s["count"], cyls, heads, nsect, s["count"] / 2048, groups,
               16 * heads * nsect / 2048))
    backups = [32 + k * 16 * heads * nsect for k in range(min(groups, 8))]
    ctx.out(" " + ", ".join(str(b) for b in backups) + (",\n" if groups > 8 else "\n"))


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "NvTb:c:C:d:f:i:m:n:o:r:s:t:")
    except getopt.GetoptError:
        return ctx.usage(USAGE)
    if len(args) != 1:
        return ctx.usage(USAGE)
    dry = any(o == "-N" for o, _ in opts)
    device = args[0]
    raw = raw_name(device)
    h = disks.Host.of(ctx)
    profile = ctx.profile()
    with disks.State(h) as st:
        disks.sync(st, profile)
        if svm.parse_md_node(device):
            # A metadevice of a disk set: its file system lies at its first component.
            try:
                d, minor, s = svm.md_file_system_slice(h, st, device)
            except disks.DiskError as e:
                ctx.err("newfs: %s: %s\n" % (raw, e))
                return 1
            block = raw.replace("/rdsk/", "/dsk/", 1)
        else:
            try:
                d, minor = disks.lookup(st, device)
            except disks.DiskError as e:
                ctx.err("newfs: %s: %s\n" % (raw, e))
                return 1
            s, _ = disks.file_system(h, d, minor)
            if s is None:
                ctx.err("newfs: %s: partition size is 0 (no such slice in the label)\n" % raw)
                return 1
            block = "/dev/dsk/%s%s" % (d["name"], minor)
        if disks.mounted_on(h, block):
            ctx.err("newfs: %s is mounted, can't mkfs\n" % raw)
            return 1
        if block in disks.swap_devices(profile):
            ctx.err("newfs: %s is a swap device\n" % raw)
            return 1
        if dry:
            summary(ctx, raw, s)
            return 0
        ctx.err("newfs: construct a new file system %s: (y/n)? " % raw)
        answer = (ctx.stdin or b"").decode("utf-8", "replace").split("\n")[0].strip().lower()
        if answer not in ("y", "yes"):
            ctx.err("\n")
            return 1
        disks.make_fs(h, d, s, "ufs")
    summary(ctx, raw, s)
    return 0
