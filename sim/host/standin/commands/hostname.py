"""hostname: prints the host's node name; setting it is not simulated."""


def run(ctx):
    if ctx.args:
        return ctx.not_simulated("setting the host name")
    ctx.out(ctx.uname_facts()["nodename"] + "\n")
    return 0
