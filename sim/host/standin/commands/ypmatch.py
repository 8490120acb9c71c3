"""ypmatch: looks keys up in the NIS maps of the profile ("nis": {"domain", "maps"}).

Form: ypmatch [-k] [-t] [-d domain] key... mapname; map nicknames are translated unless -t."""

NICKNAMES = {
    "passwd": "passwd.byname",
    "group": "group.byname",
    "networks": "networks.byaddr",
    "hosts": "hosts.byname",
    "protocols": "protocols.bynumber",
    "services": "services.byname",
    "aliases": "mail.aliases",
    "ethers": "ethers.byname",
}


def run(ctx):
    show_key = False
    translate = True
    domain = None
    args = list(ctx.args)
    while args and args[0].startswith("-"):
        opt = args.pop(0)
        if opt == "-k":
            show_key = True
        elif opt == "-t":
            translate = False
        elif opt == "-d" and args:
            domain = args.pop(0)
        else:
            return ctx.usage("Usage:\n\typmatch [-d domain] [-t] [-k] key [key ...] mname\n"
                             "\typmatch -x\n")
    if len(args) < 2:
        return ctx.usage("Usage:\n\typmatch [-d domain] [-t] [-k] key [key ...] mname\n"
                         "\typmatch -x\n")
    keys, mapname = args[:-1], args[-1]
    if translate:
        mapname = NICKNAMES.get(mapname, mapname)
    nis = ctx.profile().get("nis") or {}
    host_domain = nis.get("domain") or ""
    if not host_domain:
        ctx.err("ypmatch: the domainname hasn't been set on this machine.\n")
        return 1
    if domain is not None and domain != host_domain:
        ctx.err("ypmatch: can't bind to NIS server for domain %s.  Reason: "
                "can't communicate with ypbind.\n" % domain)
        return 1
    maps = nis.get("maps") or {}
    status = 0
    if mapname not in maps:
        for key in keys:
            ctx.err("Can't match key %s in map %s.  Reason: no such map in server's domain.\n"
                    % (key, mapname))
        return 1
    for key in keys:
        value = maps[mapname].get(key)
        if value is None:
            ctx.err("Can't match key %s in map %s.  Reason: no such key in map.\n"
                    % (key, mapname))
            status = 1
            continue
        ctx.out(("%s: %s\n" % (key, value)) if show_key else ("%s\n" % value))
    return status
