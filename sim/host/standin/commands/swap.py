"""swap: the -l listing of the host's swap devices (the profile's "swap"), with the device
numbers of their nodes."""

import os
import stat
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

SWAPLO = 16


def run(ctx):
    if ctx.args != ["-l"]:
        return ctx.not_simulated()
    h = disks.Host.of(ctx)
    devices = disks.swap_devices(ctx.profile())
    if not devices:
        ctx.err("No swap devices configured\n")
        return 0
    rows = []
    with disks.State(h) as st:
        for dev in devices:
            number, blocks = "-", 0
            try:
                st_dev = os.stat(h.path(dev))
                if stat.S_ISBLK(st_dev.st_mode):
                    number = "%d,%d" % (os.major(st_dev.st_rdev), os.minor(st_dev.st_rdev))
            except (OSError, disks.DiskError):
                pass
            parsed = disks.parse_node(dev)
            d = st.disks.get(parsed[1]) if parsed else None
            if d is not None:
                s, _ = disks.file_system(h, d, parsed[2])
                blocks = max(s["count"] - SWAPLO, 0) if s else 0
            rows.append((dev, number, blocks))
    ctx.out("swapfile             dev  swaplo blocks   free\n")
    for dev, number, blocks in rows:
        ctx.out("%-19s %-6s %6d %7d %7d\n" % (dev, number, SWAPLO, blocks, blocks))
    return 0
