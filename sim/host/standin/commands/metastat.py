"""metastat: the metadevices of a disk set.

Form: metastat -s SET [METADEVICE...]. Each metadevice heads a block at column 0 with
"SET/dN: Concat/Stripe", its size, its stripes and their components; then the relocation
information of the drives used (device ids "id1,sd@n<world-wide name>"). A set without
metadevices lists nothing; the set must be owned by this host once it has drives. Other forms
(the local set, -p, -c, -i) are not simulated."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _svm as svm  # noqa: E402

USAGE = "usage:\tmetastat [-s setname] [-a][-c][-B][-D][-H][-i][-p][-q][-t] [metadevice...]\n"


def run(ctx):
    try:
        opts, units = getopt.getopt(ctx.args, "s:")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    name = next((v for o, v in opts if o == "-s"), None)
    if name is None:
        return ctx.not_simulated("the local set")

    def body(s):
        rec = s.need_set(name)
        if rec["drives"] and not svm.owns(rec):
            raise svm.SvmError("%s: must be owner of the set for this command" % name)
        only = None
        if units:
            only = [svm.unit_name(u, name) for u in units]
            for u in only:
                if u not in rec["metadevices"]:
                    raise svm.SvmError("%s/%s: No such file or directory" % (name, u))
        ctx.out(svm.metastat_listing(s, name, rec, only))

    return svm.main(ctx, "metastat", body)
