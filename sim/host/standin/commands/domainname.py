"""domainname: prints the host's NIS domain (an empty line when it has none)."""


def run(ctx):
    if ctx.args:
        return ctx.not_simulated("setting the domain name")
    nis = ctx.profile().get("nis") or {}
    ctx.out(str(nis.get("domain", "")) + "\n")
    return 0
