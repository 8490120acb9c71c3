"""luxadm: the -e offline form, which takes a disk's device offline: its nodes go and it stays
without them while the same LUN is behind it (cfgadm -c configure brings it back); and the
display form, which describes disks with their paths.

Forms: luxadm -e offline DEVICE (a node of any slice of the disk); luxadm display DEVICE...
(nodes of any slice, or the disks' /devices paths): per disk its properties, then per path the
node, the physical path and a "   Controller           /devices/..." line naming the adapter's
port node (the iSCSI initiator's /devices/iscsi), its device address and the initiator port;
Fibre Channel paths first."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402


VENDOR, PRODUCT, REVISION = "TESSALY", "LUN", "1.0"  # as format's inquiry answers


def _by_physical(st, path):
    path = path.split(":")[0]
    return next((d for d in st.disks.values() if d.get("nodes") and d["phys"] == path), None)


def _path_lines(d, p, first):
    ctrl = p["phys"].rsplit("/", 1)[0]
    if p.get("transport") == "fc":
        address = "%s,%x" % (disks.target_wwpn(p["system"], p.get("node", "")), p["lun"])
        port = disks.wwn_text(p["initiator"])
    elif p.get("transport") == "iscsi":
        address, port = "%s,%x" % (p.get("node") or p["system"], p["lun"]), p["initiator"]
    else:
        address, port = "%x,%x" % (p["target"], p["lun"]), None
    lines = ["   Controller           %s" % ctrl,
             "    Device Address              %s" % address]
    if port:
        lines.append("    Host controller port WWN    %s" % port)
    lines += ["    Class                       %s" % ("primary" if first else "secondary"),
              "    State                       ONLINE"]
    return lines


def display(ctx, devices):
    if not devices:
        ctx.err("luxadm: display needs a device\n")
        return 1
    h = disks.Host.of(ctx)
    status = 0
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        for device in devices:
            parsed = disks.parse_node(device)
            if parsed:
                d = st.disks.get(parsed[1])
                if d is not None and not os.path.islink(h.entry(device)):
                    d = None
            else:
                d = _by_physical(st, device) if device.startswith("/devices/") else None
            if d is None or not d.get("nodes") or not d.get("visible"):
                ctx.err(" Error: converting %s to physical path.\n  Invalid path name (%s)\n"
                        % (device, device))
                status = 1
                continue
            raw = "/dev/rdsk/%ss2" % d["name"]
            lines = ["DEVICE PROPERTIES for disk: %s" % raw,
                     "  Vendor:               %s" % (VENDOR if d["transport"] != "local"
                                                    else "DEFAULT"),
                     "  Product ID:           %s" % PRODUCT,
                     "  Revision:             %s" % REVISION,
                     "  Serial Num:           %s" % d.get("serial", ""),
                     "  Unformatted capacity: %.3f MBytes" % (int(d.get("size", 0)) / 1048576.0),
                     "  Read Cache:           Enabled",
                     "    Minimum prefetch:   0x0",
                     "    Maximum prefetch:   0x0",
                     "  Device Type:          Disk device",
                     "  Path(s):", "", "  %s" % raw, "  %s:c,raw" % d["phys"]]
            # Fibre Channel paths first: the adapter lookup takes the first controller.
            paths = sorted(d.get("paths") or [d], key=lambda p: p.get("transport") != "fc")
            for i, p in enumerate(paths):
                lines += _path_lines(d, p, i == 0)
            ctx.out("".join(l + "\n" for l in lines) + "\n")
    return status


def run(ctx):
    if ctx.args[:1] == ["display"]:
        return display(ctx, ctx.args[1:])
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
        d["offline"] = disks.offline_mark(d)
        disks.forget_if_unseen(st, d)
    return 0
