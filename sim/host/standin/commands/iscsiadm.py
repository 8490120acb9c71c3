"""iscsiadm: the host's software iSCSI initiator, as far as its node listing goes.

Form: iscsiadm list initiator-node. The initiator node's name is the profile's
iscsi_initiator_name; a host whose profile has none answers as one without the initiator service
(an error on standard error, exit status 1). Every other form is not simulated."""

# Login and authentication settings of a freshly installed initiator, in Solaris 10's layout.
NODE_DETAILS = (
    "        Login Parameters (Default/Configured):\n"
    "                Header Digest: NONE/-\n"
    "                Data Digest: NONE/-\n"
    "        Authentication Type: NONE\n"
    "        RADIUS Server: NONE\n"
    "        RADIUS access: unknown\n"
    "        Tunable Parameters (Default/Configured):\n"
    "                Session Login Response Time: 60/-\n"
    "                Maximum Connection Retry Time: 180/-\n"
    "                Login Retry Time Interval: 60/-\n"
    "        Configured Sessions: 1\n"
)


def run(ctx):
    if ctx.args != ["list", "initiator-node"]:
        return ctx.not_simulated()
    name = ctx.profile().get("iscsi_initiator_name")
    if not isinstance(name, str) or not name:
        ctx.err("iscsiadm: the iSCSI initiator service is not available\n")
        return 1
    ctx.out("Initiator node name: %s\nInitiator node alias: -\n%s" % (name, NODE_DETAILS))
    return 0
