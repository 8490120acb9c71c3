"""uname: the Solaris forms -a -s -n -r -v -m -p -i -X, from the host's identity file."""

USAGE = "usage: uname [-aimnprsvX]\n       uname [-S system_name]\n"

# Output order of the single fields, whatever order the options came in.
ORDER = "snrvmpi"


def run(ctx):
    flags = set()
    for arg in ctx.args:
        if arg == "-S" or arg.startswith("-S"):
            return ctx.not_simulated("setting the node name")
        if not arg.startswith("-") or arg == "-":
            return ctx.usage(USAGE)
        if arg == "--":
            continue
        for c in arg[1:]:
            if c not in "asnrvmpiX":
                return ctx.usage("uname: illegal option -- %s\n%s" % (c, USAGE))
            flags.add(c)
    f = ctx.uname_facts()
    values = {
        "s": f["sysname"],
        "n": f["nodename"],
        "r": f["release"],
        "v": f["version"],
        "m": f["machine"],
        "p": f.get("processor", "i386"),
        "i": f.get("platform", "i86pc"),
    }
    if "X" in flags:
        ctx.out("System = %s\nNode = %s\nRelease = %s\nKernelID = %s\nMachine = %s\n"
                "BusType = <unknown>\nSerial = <unknown>\nUsers = <unknown>\nOEM# = 0\n"
                "Origin# = 1\nNumCPU = 1\n" % (values["s"], values["n"], values["r"],
                                                values["v"], values["m"]))
        return 0
    if "a" in flags:
        flags |= set("snrvmpi")
    if not flags:
        flags = {"s"}
    ctx.out(" ".join(values[c] for c in ORDER if c in flags) + "\n")
    return 0
