"""update_drv: makes a driver read its configuration file again.

Form: update_drv [-f] DRIVER. For sd the entries of /kernel/drv/sd.conf then decide which LUNs
the disk driver attaches behind the adapter drivers that need them (lpfc, qla*, qlc outside the
Solaris FC stack); on release 5.8 that takes a reboot. Other known drivers succeed unchanged."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

BASE_DRIVERS = {"sd", "ssd", "iscsi", "fp", "fcp", "scsi_vhci", "qlc", "emlxs"}


def run(ctx):
    args = [a for a in ctx.args if a != "-f"]
    if len(args) != 1 or args[0].startswith("-"):
        return ctx.not_simulated()
    driver = args[0]
    profile = ctx.profile()
    known = BASE_DRIVERS | {str(a.get("driver")) for a in profile.get("adapters") or []
                            if isinstance(a, dict)} | {p["driver"] for p in disks.fc_ports(profile)}
    if driver not in known:
        ctx.err("Driver (%s) not installed.\n" % driver)
        return 1
    if driver == "sd" and ctx.uname_facts().get("release") != "5.8":
        h = disks.Host.of(ctx)
        with disks.State(h) as st:
            st.data["sd_loaded"] = disks.read_sd_conf(h)
    return 0
