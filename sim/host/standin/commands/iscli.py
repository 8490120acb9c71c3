"""iscli: the hardware iSCSI adapters' tool, present only on a host whose profile lists its
adapters (hw_iscsi_adapters, an empty list for the tool installed without a card); their
instances run 0, 1, ... in the profile's order.

Forms:
- iscli -i: one block per adapter ("Instance N", its model, "iSCSI Name: NAME", its address).
- iscli -t N: the targets adapter instance N is bound to, one block each with a
  "TGT_iSCSI_Name : NAME" and a "TGT_Target_ID  : ID(0xHEX)" line. An instance the host does
  not have fails (exit status 1, nothing on standard output).
The interactive menu and every other option are not simulated."""

PATHS = ["/usr/bin/iscli"]
DEFAULT_MODEL = "KV-HBA-100"


def wanted(profile):
    return isinstance(profile.get("hw_iscsi_adapters"), list)


def adapters(profile):
    found = profile.get("hw_iscsi_adapters")
    return [a for a in found if isinstance(a, dict)] if isinstance(found, list) else []


def run(ctx):
    hbas = adapters(ctx.profile())
    if ctx.args == ["-i"]:
        if not hbas:
            ctx.err("iscli: no iSCSI host bus adapter found\n")
            return 1
        for n, a in enumerate(hbas):
            ctx.out("Instance %d\n  Adapter Model     : %s\n  iSCSI Name: %s\n"
                    % (n, a.get("model") or DEFAULT_MODEL, a.get("iscsi_name", "")))
            if a.get("ip_address"):
                ctx.out("  IP Address        : %s\n" % a["ip_address"])
            ctx.out("\n")
        return 0
    if len(ctx.args) == 2 and ctx.args[0] == "-t":
        word = ctx.args[1]
        if not word.isdigit() or int(word) >= len(hbas):
            ctx.err("iscli: invalid HBA instance %s\n" % word)
            return 1
        targets = [t for t in hbas[int(word)].get("targets") or [] if isinstance(t, dict)]
        ctx.out("Instance %d: %d target binding(s)\n" % (int(word), len(targets)))
        for i, t in enumerate(targets):
            tid = int(t.get("target_id", 0))
            ctx.out("  TGT_Index      : %d\n  TGT_iSCSI_Name : %s\n  TGT_Target_ID  : %d(0x%x)\n"
                    "  TGT_Status     : Session Active\n\n"
                    % (i, t.get("iscsi_name", ""), tid, tid))
        return 0
    return ctx.not_simulated()
