"""pkg: the image packaging command of Solaris 11 hosts, answering `pkg list` from the
profile's `pkg_list` (a list of {"name", "version"}, flags "i--"). Hosts whose profile has no
`pkg_list` (Solaris 10) have no `pkg` at all."""

PATHS = ["/usr/bin/pkg"]


def wanted(profile):
    return "pkg_list" in profile


def run(ctx):
    if ctx.args != ["list"]:
        return ctx.not_simulated()
    packages = ctx.profile().get("pkg_list", [])
    ctx.out("%-49s %-26s %s\n" % ("NAME (PUBLISHER)", "VERSION", "IFO"))
    for p in packages:
        ctx.out("%-49s %-26s %s\n" % (p["name"], p.get("version", "0.5.11"), "i--"))
    return 0
