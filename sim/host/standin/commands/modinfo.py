"""modinfo: the loaded-module list in Solaris columns, with a line per adapter driver of the
profile (driver, module_id, description)."""

# A few modules every Solaris 10 x86 host has loaded; none of their texts names an adapter driver.
BASE = [
    (0, "fffffffffb800000", "2be30", "-", "0", "unix", ""),
    (1, "fffffffffba9c958", "1e8730", "-", "0", "genunix", ""),
    (2, "fffffffffbc28e80", "3d80", "1", "1", "specfs", "filesystems for specfs"),
    (3, "fffffffffbc2ac00", "3930", "-", "1", "sd", "SCSI Disk Driver 1.548"),
    (4, "fffffffff7803000", "41bd8", "-", "1", "ufs", "filesystem for ufs"),
]


def run(ctx):
    if ctx.args:
        return ctx.not_simulated()
    rows = list(BASE)
    used = {r[0] for r in rows}
    next_id = 90
    adapters = ctx.profile().get("adapters") or []
    for i, a in enumerate(adapters):
        if not isinstance(a, dict) or not a.get("driver"):
            continue
        mid = a.get("module_id")
        if not isinstance(mid, int) or mid in used:
            while next_id in used:
                next_id += 1
            mid = next_id
        used.add(mid)
        rows.append((mid, "fffffffff%07x" % (0x7a00000 + 0x40000 * i), "b0578",
                     str(150 + i), "1", str(a["driver"]), str(a.get("description", ""))))
    rows.sort(key=lambda r: r[0])
    ctx.out(" Id Loadaddr   Size Info Rev Module Name\n")
    for mid, addr, size, info, rev, module, desc in rows:
        ctx.out("%3d %s %5s %3s %3s  %s (%s)\n" % (mid, addr, size, info, rev, module, desc))
    return 0
