"""devfsadm: rescans the fabric and makes the nodes of the disks the host now sees.

Forms: devfsadm [-C] [-v] [-c CLASS] [-i DRIVER]. Every disk seen without nodes gets its
/dev/dsk and /dev/rdsk links (-v: one "devfsadm[PID]: verbose: symlink LINK -> TARGET" line per
link); a disk taken offline (luxadm -e offline, cfgadm -c unconfigure) stays without them while
the same LUN is behind it, mapped as it was (not unmapped and mapped again since). -C also removes the nodes of disks no longer seen, and any other
disk link left without its disk ("removing file: LINK"). -c takes the class disk; -i a driver
(sd, or the transport's: iscsi, fcp, fp, or an FC port's adapter driver)."""

import getopt
import os
import re
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

USAGE = ("Usage: devfsadm [-v] [-p path_to_inst] [-r root_dir] [-s] [-t table_file] [-C]\n"
         "                [-I] [-c device_class | -i driver_name]\n")


def selected(d, klass, driver):
    if klass is not None and klass != "disk":
        return False
    if driver in (None, "sd", "ssd"):
        return True
    if d["transport"] == "iscsi":
        return driver == "iscsi"
    return driver in ("fcp", "fp", d.get("driver"))


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "Cvc:i:")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    if args:
        return ctx.usage(USAGE, 1)
    cleanup = any(o == "-C" for o, _ in opts)
    verbose = any(o == "-v" for o, _ in opts)
    klass = next((v for o, v in opts if o == "-c"), None)
    driver = next((v for o, v in opts if o == "-i"), None)
    profile = ctx.profile()
    known = {"sd", "ssd", "iscsi", "fcp", "fp"} | {p["driver"] for p in disks.fc_ports(profile)}
    if driver is not None and driver not in known:
        ctx.err("devfsadm: driver failed to attach: %s\n" % driver)
        return 1
    h = disks.Host.of(ctx)
    me = "devfsadm[%d]: verbose: " % os.getpid()
    lines = []
    with disks.State(h) as st:
        problems = disks.sync(st, profile)
        for d in st.sorted_disks():
            if d.get("visible") and not d.get("nodes") and d.get("offline") != disks.offline_mark(d) \
                    and selected(d, klass, driver):
                for link, target in disks.make_nodes(st, d):
                    lines.append("%ssymlink %s -> %s\n" % (me, link, target))
        if cleanup:
            for d in st.sorted_disks():
                if d.get("nodes") and not d.get("visible") and selected(d, klass, driver):
                    for link in disks.remove_nodes(st, d):
                        lines.append("%sremoving file: %s\n" % (me, link))
                    disks.forget_if_unseen(st, d)
            for kind in ("dsk", "rdsk"):
                top = h.entry("/dev/" + kind)
                try:
                    names = sorted(os.listdir(top))
                except OSError:
                    names = []
                for name in names:
                    m = re.match(r"^(c\d+t[0-9A-F]+d\d+)(s[0-7]|p[0-4])$", name)
                    d = st.disks.get(m.group(1)) if m else None
                    if m and os.path.islink(os.path.join(top, name)) and \
                            (d is None or not d.get("nodes")):
                        os.unlink(os.path.join(top, name))
                        lines.append("%sremoving file: /dev/%s/%s\n" % (me, kind, name))
    if verbose:
        ctx.out("".join(lines))
        for p in problems:
            ctx.err("devfsadm: %s\n" % p)
    return 0
