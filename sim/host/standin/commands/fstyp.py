"""fstyp: the type of the file system a slice holds.

Form: fstyp DEVICE. A slice without a file system (also a slice the label does not have, such as
slice 2 of an EFI label) answers "Unknown_fstyp (no matches)" and exit status 1; a node whose
LUN is gone cannot be opened."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402


def run(ctx):
    if len(ctx.args) != 1 or ctx.args[0].startswith("-"):
        if ctx.args and ctx.args[0].startswith("-") and ctx.args[0] != "-":
            return ctx.not_simulated("option " + ctx.args[0])
        return ctx.usage("Usage: fstyp [-a | -v] special\n")
    device = ctx.args[0]
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        try:
            d, minor = disks.lookup(st, device)
        except disks.DiskError as e:
            ctx.err("fstyp: cannot open %s: %s\n" % (device, e))
            return 1
        _, fs = disks.file_system(h, d, minor)
    if fs is None:
        ctx.err("Unknown_fstyp (no matches)\n")
        return 1
    ctx.out(fs["type"] + "\n")
    return 0
