"""metaclear: removes metadevices of a disk set.

Form: metaclear -s SET [-f] METADEVICE... A metadevice that is mounted ("metadevice is open")
or not set up is refused, and then none is removed. -r and -p are not simulated."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _svm as svm  # noqa: E402

USAGE = "usage:\tmetaclear [-s setname] [-f] [-r] metadevice...\n"


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "s:f")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    name = next((v for o, v in opts if o == "-s"), None)
    if name is None:
        return ctx.not_simulated("the local set")
    if not args:
        return ctx.usage(USAGE)

    def body(s):
        rec = s.need_set(name, owned=True)
        units = [svm.unit_name(a, name) for a in args]
        opened = {r[0] for r in s.mounted_metadevices(name)}
        for u in units:
            if u not in rec["metadevices"]:
                raise svm.SvmError("%s/%s: unit not set up" % (name, u))
            if "/dev/md/%s/dsk/%s" % (name, u) in opened:
                raise svm.SvmError("%s/%s: metadevice is open" % (name, u))
        for u in units:
            rec["metadevices"].pop(u, None)
            ctx.out("%s/%s: Concat/Stripe is cleared\n" % (name, u))
        s.write_replicas(name, rec)

    return svm.main(ctx, "metaclear", body)
