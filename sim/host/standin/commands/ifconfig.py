"""ifconfig: the Solaris status forms "ifconfig <interface>" and "ifconfig -a", from the profile's
interfaces (logical ones are named like e1000g0:1). Changing an interface is not simulated."""

import ipaddress

LOOPBACK = {"name": "lo0", "address": "127.0.0.1", "netmask": "255.0.0.0", "mtu": 8232}


def interfaces(ctx):
    result = [LOOPBACK]
    for i in ctx.profile().get("interfaces") or []:
        if isinstance(i, dict) and i.get("name") and i.get("address"):
            result.append(i)
    return result


def index_of(name, all_ifs):
    physical = []
    for i in all_ifs:
        base = i["name"].split(":")[0]
        if base not in physical:
            physical.append(base)
    return physical.index(name.split(":")[0]) + 1


def describe(ctx, i, all_ifs):
    name = i["name"]
    mtu = i.get("mtu", 1500)
    idx = index_of(name, all_ifs)
    try:
        net = ipaddress.IPv4Network("%s/%s" % (i["address"], i.get("netmask", "255.255.255.0")),
                                    strict=False)
    except ValueError:
        net = ipaddress.IPv4Network("%s/24" % i["address"], strict=False)
    mask = "%08x" % int(net.netmask)
    if i is LOOPBACK:
        ctx.out("%s: flags=2001000849<UP,LOOPBACK,RUNNING,MULTICAST,IPv4,VIRTUAL> mtu %d "
                "index %d\n\tinet %s netmask %s \n" % (name, mtu, idx, i["address"], mask))
        return
    ctx.out("%s: flags=1000843<UP,BROADCAST,RUNNING,MULTICAST,IPv4> mtu %d index %d\n"
            "\tinet %s netmask %s broadcast %s\n"
            % (name, mtu, idx, i["address"], mask, net.broadcast_address))
    if ":" not in name and i.get("ether"):
        ctx.out("\tether %s \n" % i["ether"])


def run(ctx):
    all_ifs = interfaces(ctx)
    if ctx.args == ["-a"]:
        for i in all_ifs:
            describe(ctx, i, all_ifs)
        return 0
    if len(ctx.args) != 1 or ctx.args[0].startswith("-"):
        return ctx.not_simulated()
    name = ctx.args[0]
    for i in all_ifs:
        if i["name"] == name:
            describe(ctx, i, all_ifs)
            return 0
    ctx.err("ifconfig: status: SIOCGLIFFLAGS: %s: no such interface\n" % name)
    return 1
