"""vmware-checkvm: present only on a virtual-guest host, where it reports a guest."""


def wanted(profile):
    return bool(profile.get("virtual_guest"))


PATHS = ["/usr/sbin/vmware-checkvm"]


def run(ctx):
    if ctx.args:
        return ctx.not_simulated()
    if not ctx.profile().get("virtual_guest"):
        ctx.out("Not running in a virtual machine.\n")
        return 1
    ctx.out("VMware software version 6 (good)\n")
    return 0
