"""luxadm: the -e offline form, which takes a disk's device offline: its nodes go and it stays
without them while the same LUN is behind it (cfgadm -c configure brings it back).

Form: luxadm -e offline DEVICE (a node of any slice of the disk)."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402


def run(ctx):
    if len(ctx.args) != 3 or ctx.args[:2] != ["-e", "offline"]:
        return ctx.not_simulated()
    device = ctx.args[2]
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        parsed = disks.parse_node(device)
        d = st.disks.get(parsed[1]) if parsed else None
        if d is None or not d.get("nodes") or not os.path.islink(h.entry(device)):
            ctx.err("Error: Invalid path. Device does not exist.\n"
                    "     - %s.\n" % device)
            return 1
        if disks.mounted_slices(h, d["name"]) or d["transport"] == "local":
            ctx.err("Error: Device is busy: %s\n" % device)
            return 1
        disks.remove_nodes(st, d)
        d["offline"] = d.get("serial")
        disks.forget_if_unseen(st, d)
    return 0
