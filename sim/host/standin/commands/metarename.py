"""metarename: gives a metadevice of a disk set a new name.

Form: metarename -s SET OLD NEW. Refused when OLD is not set up, NEW already is (or is not a
metadevice name, d0 to d8191) or OLD is mounted. -x (exchange) is not simulated."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _svm as svm  # noqa: E402

USAGE = "usage:\tmetarename [-s setname] [-f] metadevice new_metadevice\n"


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "s:f")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    name = next((v for o, v in opts if o == "-s"), None)
    if name is None:
        return ctx.not_simulated("the local set")
    if len(args) != 2:
        return ctx.usage(USAGE)

    def body(s):
        rec = s.need_set(name, owned=True)
        old, new = svm.unit_name(args[0], name), svm.unit_name(args[1], name)
        if old not in rec["metadevices"]:
            raise svm.SvmError("%s/%s: unit not set up" % (name, old))
        if new in rec["metadevices"]:
            raise svm.SvmError("%s/%s: unit already set up" % (name, new))
        if any(r[0] == "/dev/md/%s/dsk/%s" % (name, old) for r in s.mounted_metadevices(name)):
            raise svm.SvmError("%s/%s: metadevice is open" % (name, old))
        rec["metadevices"][new] = rec["metadevices"].pop(old)
        s.write_replicas(name, rec)
        ctx.out("%s/%s: has been renamed to %s/%s\n" % (name, old, name, new))

    return svm.main(ctx, "metarename", body)
