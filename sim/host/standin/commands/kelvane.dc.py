"""kelvane.dc: the installed diagnostics collector (outside the product). The host only
records its call (every call lands in the command log) and says so; -s is its short form."""

PATHS = ["/opt/TSLYkelvane/diag/kelvane.dc"]


def run(ctx):
    if ctx.args not in ([], ["-s"]):
        return ctx.not_simulated()
    ctx.out("kelvane.dc: diagnostics %s collected\n" % ("summary" if ctx.args else "archive"))
    return 0
