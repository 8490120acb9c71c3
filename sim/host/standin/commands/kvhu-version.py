"""kvhu-version: the host-utilities kit's version tool, present only where the profile names
the kit's version (`host_utilities_version`); it prints one line with that version."""

PATHS = ["/opt/KVhu/bin/kvhu-version"]


def wanted(profile):
    return bool(profile.get("host_utilities_version"))


def run(ctx):
    if ctx.args:
        return ctx.not_simulated()
    ctx.out("KVhu Host Utilities %s\n" % ctx.profile()["host_utilities_version"])
    return 0
