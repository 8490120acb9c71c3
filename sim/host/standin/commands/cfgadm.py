"""cfgadm: attachment points of the host's disk controllers, and their configuration.

Attachment points: a controller cN (c0 the local disk, c2 the iSCSI initiator, one per FC
port); below it the disks: cN::dsk/cNtTdL on a SCSI bus, and on an FC fabric the storage
system's target port cN::WWPN, or one LUN behind it, cN::WWPN,LUN (with -o show_SCSI_LUN). A
virtual guest shows every controller as a SCSI bus. A disk the host sees without nodes is
"unconfigured"; one with nodes whose LUN is gone has the condition "unusable".

Forms:
- cfgadm [-a] [-l] [-o show_SCSI_LUN] [-s select=type(disk)] [AP...]: the listing.
- cfgadm [-f] [-y] -c configure AP...: makes the nodes of the disks the host sees below AP.
- cfgadm [-f] [-y] [-o unusable_SCSI_LUN] -c unconfigure AP...: takes the nodes away (with
  unusable_SCSI_LUN only those of unusable LUNs); a configured LUN stays unconfigured until
  configured again. A disk with a mounted slice is busy.
- cfgadm [-f] [-y] -x remove_device cN::dsk/DISK: as unconfigure, for a SCSI bus.
Exit status 0; 1 when the operation failed; 2 for an attachment point that does not take it;
3 for a usage error."""

import getopt
import os
import re
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

USAGE = ("Usage: cfgadm [-f] [-y|-n] [-v] [-o hardware_opts ] -c function ap_id [ap_id...]\n"
         "       cfgadm [-f] [-y|-n] [-v] [-o hardware_opts ] -x function ap_id [ap_id...]\n"
         "       cfgadm [-v] [-a] [-s listing_options ] [-o hardware_opts ] [-l [ap_id|ap_type"
         "...]]\n"
         "       cfgadm [-v] [-o hardware_opts ] -t ap_id [ap_id...]\n"
         "       cfgadm [-v] [-o hardware_opts ] -h [ap_id|ap_type...]\n")
NOT_FOUND = "cfgadm: Attachment point not found\n"


class Failure(Exception):
    def __init__(self, text, status=1):
        Exception.__init__(self, text)
        self.status = status


def fc_ap(d):
    """The cfgadm attachment point of an FC disk's target port."""
    return "c%d::%s" % (d["controller"], disks.target_wwpn(d["system"], d.get("node", "")))


def fabric_form(profile, transport):
    return transport == "fc" and not profile.get("virtual_guest")


def occupant(d):
    return "configured" if d.get("nodes") else "unconfigured"


def condition(d):
    return "unusable" if d.get("nodes") and not d.get("visible") else "unknown"


def rows(st, profile, dynamic, show_luns):
    out = []
    ctrls = disks.controllers(profile)
    for c in sorted(ctrls):
        on = [d for d in st.sorted_disks() if d["controller"] == c]
        fabric = fabric_form(profile, ctrls[c])
        out.append(("c%d" % c, "fc-fabric" if fabric else "scsi-bus", "connected",
                    "configured" if any(d.get("nodes") for d in on) else "unconfigured",
                    "unknown"))
        if not dynamic:
            continue
        if not fabric:
            out += [("c%d::dsk/%s" % (c, d["name"]), "disk", "connected", occupant(d),
                     condition(d)) for d in on]
            continue
        ports = {}
        for d in on:
            ports.setdefault(fc_ap(d), []).append(d)
        for ap, group in ports.items():
            if show_luns:
                out += [("%s,%d" % (ap, d["lun"]), "disk", "connected", occupant(d),
                         condition(d)) for d in group]
            else:
                out.append((ap, "disk", "connected",
                            "configured" if any(d.get("nodes") for d in group) else
                            "unconfigured",
                            "unusable" if all(condition(d) == "unusable" for d in group)
                            else "unknown"))
    return out


def resolve(st, profile, ap):
    """The disks below an attachment point; Failure when there is none of that name."""
    ctrls = disks.controllers(profile)
    m = re.match(r"^c(\d+)(?:::(?:dsk/(c\d+t\d+d\d+)|([0-9a-f]{16})(?:,(\d+))?))?$", ap)
    if not m or int(m.group(1)) not in ctrls:
        raise Failure(NOT_FOUND, 2)
    c = int(m.group(1))
    on = [d for d in st.sorted_disks() if d["controller"] == c]
    fabric = fabric_form(profile, ctrls[c])
    if m.group(2):
        found = [d for d in on if d["name"] == m.group(2)] if not fabric else []
    elif m.group(3):
        found = [d for d in on if fabric and fc_ap(d) == "c%d::%s" % (c, m.group(3))
                 and (m.group(4) is None or d["lun"] == int(m.group(4)))]
    else:
        return c, on, True
    if not found:
        raise Failure(NOT_FOUND, 2)
    return c, found, False


def configure(st, profile, aps):
    for ap in aps:
        _, found, whole = resolve(st, profile, ap)
        for d in found:
            if d.get("visible"):
                if not d.get("nodes"):
                    disks.make_nodes(st, d)
                d["offline"] = None
            elif not whole:
                raise Failure("cfgadm: Hardware specific failure: failed to configure SCSI "
                              "device: I/O error\n")


def unconfigure(st, profile, aps, unusable_only):
    h = st.h
    for ap in aps:
        _, found, _ = resolve(st, profile, ap)
        for d in found:
            if unusable_only and condition(d) != "unusable":
                continue
            mounted = disks.mounted_slices(h, d["name"])
            if d["transport"] == "local" or mounted:
                r = mounted[0] if mounted else None
                raise Failure("cfgadm: Component system is busy, try again: failed to offline: "
                              "%s\n     Resource             Information\n"
                              "------------------  -----------------------\n"
                              "%-18s  mounted filesystem \"%s\"\n"
                              % (d["phys"], r[0] if r else "/dev/dsk/" + d["name"],
                                 r[1] if r else "/"))
            if d.get("nodes"):
                disks.remove_nodes(st, d)
            if d.get("visible"):
                d["offline"] = disks.offline_mark(d)
            disks.forget_if_unseen(st, d)


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "ac:fhlno:s:tvx:y")
    except getopt.GetoptError:
        ctx.err(USAGE)
        return 3
    flags = {o for o, _ in opts}
    function = next((v for o, v in opts if o == "-c"), None)
    hardware = next((v for o, v in opts if o == "-x"), None)
    hw_opts = ",".join(v for o, v in opts if o == "-o").split(",")
    listing_opts = [v for o, v in opts if o == "-s"]
    if flags & {"-h", "-t", "-n"}:
        return ctx.not_simulated()
    profile = ctx.profile()
    h = disks.Host.of(ctx)
    try:
        with disks.State(h) as st:
            disks.sync(st, profile)
            if function is None and hardware is None:
                for o in listing_opts:
                    if o != "select=type(disk)":
                        return ctx.not_simulated("listing option " + o)
                if any(o not in ("", "show_SCSI_LUN", "show_FCP_dev") for o in hw_opts):
                    return ctx.not_simulated("option -o " + ",".join(hw_opts))
                table = rows(st, profile, "-a" in flags or bool(args), "show_SCSI_LUN" in hw_opts)
                if args:
                    table = [r for r in table if any(r[0] == a or r[0].startswith(a + "::")
                                                     for a in args)]
                    if not table:
                        raise Failure(NOT_FOUND, 2)
                if listing_opts:
                    table = [r for r in table if r[1] == "disk"]
                ctx.out("%-30s %-12s %-12s %-12s %s\n"
                        % ("Ap_Id", "Type", "Receptacle", "Occupant", "Condition"))
                for r in table:
                    ctx.out("%-30s %-12s %-12s %-12s %s\n" % r)
                return 0
            if not args:
                ctx.err(USAGE)
                return 3
            if function == "configure":
                configure(st, profile, args)
            elif function == "unconfigure":
                if any(o not in ("", "unusable_SCSI_LUN") for o in hw_opts):
                    return ctx.not_simulated("option -o " + ",".join(hw_opts))
                unconfigure(st, profile, args, "unusable_SCSI_LUN" in hw_opts)
            elif hardware == "remove_device" and function is None:
                for ap in args:
                    c, found, whole = resolve(st, profile, ap)
                    if whole or fabric_form(profile, disks.controllers(profile)[c]):
                        raise Failure("cfgadm: Hardware specific function not supported: "
                                      "remove_device\n", 2)
                    ctx.out("Removing SCSI device: %s\n"
                            "This operation will suspend activity on SCSI bus: c%d\n" %
                            (found[0]["phys"], c))
                    unconfigure(st, profile, [ap], False)
                    ctx.out("SCSI bus quiesced successfully.\n"
                            "It is now safe to proceed with hotplug operation.\n")
            else:
                return ctx.not_simulated()
    except Failure as f:
        ctx.err(str(f))
        return f.status
    return 0
