"""prtvtoc: a disk's label, read through any of its slice nodes.

Form: prtvtoc [-h] [-s] DEVICE. -h (or -s) leaves the headers out; the seventh field of a slice
line is the directory the slice is mounted on. A disk without a label answers "Unable to read
Disk geometry" and exit status 1."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

USAGE = "Usage:\tprtvtoc [-fhs] [-t fstab] [-m mnttab] rawdisk\n"


def gaps(label):
    """Unallocated (first, count) runs of the label's usable area."""
    if label["type"] == "efi":
        lo, hi = label["first_usable"], label["last_usable"] + 1
        used = [s for s in label["slices"] if s["count"]]
    else:
        lo, hi = 0, label["ncyl"] * label["heads"] * label["nsect"]
        used = [s for s in label["slices"] if s["count"] and s["slice"] != 2]
    runs, at = [], lo
    for s in sorted(used, key=lambda s: s["first"]):
        if s["first"] > at:
            runs.append((at, s["first"] - at))
        at = max(at, s["first"] + s["count"])
    if at < hi:
        runs.append((at, hi - at))
    return runs


def headers(device, label):
    lines = ["* %s partition map" % device, "*", "* Dimensions:",
             "* %7d bytes/sector" % disks.SECTOR]
    if label["type"] == "efi":
        lines += ["* %7d sectors" % label["sectors"],
                  "* %7d accessible sectors" % (label["last_usable"] - label["first_usable"] + 1)]
    else:
        spc = label["heads"] * label["nsect"]
        lines += ["* %7d sectors/track" % label["nsect"], "* %7d tracks/cylinder" % label["heads"],
                  "* %7d sectors/cylinder" % spc,
                  "* %7d cylinders" % (label["ncyl"] + label["acyl"]),
                  "* %7d accessible cylinders" % label["ncyl"]]
    lines += ["*", "* Flags:", "*   1: unmountable", "*  10: read-only", "*"]
    runs = gaps(label)
    if runs:
        lines += ["* Unallocated space:", "*       First     Sector    Last",
                  "*       Sector     Count    Sector "]
        lines += ["* %11d %9d %9d" % (first, count, first + count - 1) for first, count in runs]
        lines.append("*")
    lines += ["*                          First     Sector    Last",
              "* Partition  Tag  Flags    Sector     Count    Sector  Mount Directory"]
    return "".join(l + "\n" for l in lines)


def run(ctx):
    args = list(ctx.args)
    with_headers = True
    while args and args[0].startswith("-") and args[0] != "-":
        opt = args.pop(0)
        for c in opt[1:]:
            if c in "hs":
                with_headers = False
            else:
                return ctx.not_simulated("option -" + c)
    if len(args) != 1:
        return ctx.usage(USAGE)
    device = args[0]
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        try:
            d, _ = disks.lookup(st, device)
        except disks.DiskError as e:
            ctx.err("prtvtoc: %s: %s\n" % (device, e))
            return 1
        label = disks.read_label(disks.content_dir(h, d))
        if label is None:
            ctx.err("prtvtoc: %s: Unable to read Disk geometry errno = 0x16\n" % device)
            return 1
        mounts = {r[0]: r[1] for r in disks.read_mnttab(h)}
    if with_headers:
        ctx.out(headers(device, label))
    for s in label["slices"]:
        if not s["count"]:
            continue
        line = "      %2d %6d    %02x %10d %9d %9d" % (s["slice"], s["tag"], s["flags"], s["first"],
                                                  s["count"], s["first"] + s["count"] - 1)
        mp = mounts.get("/dev/dsk/%ss%d" % (d["name"], s["slice"]))
        ctx.out(line + ("   %s\n" % mp if mp else "\n"))
    return 0
