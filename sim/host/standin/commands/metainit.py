"""metainit: sets up a concatenation or stripe in a disk set.

Form: metainit -s SET dN NUMSTRIPES (WIDTH SLICE... [-i INTERLACE])... Each slice is
cXtYdZsN (or its /dev/dsk path) on a drive of the set, with blocks in its label, outside the
drive's replica slice, not mounted and not used by another metadevice; `NUMSTRIPES 1 SLICE 1
SLICE ...` concatenates slices. A stripe's size is its width times its smallest slice. Mirrors,
RAID-5 volumes, soft partitions, hot-spare pools and the local set are not simulated."""

import os
import re
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402
import _svm as svm  # noqa: E402

USAGE = ("usage:\tmetainit [-s setname] [-n] [-f] concat/stripe numstripes\n"
         "\t\twidth component... [-i interlace]\n"
         "\t\t[width component... [-i interlace]]\n")
DEFAULT_INTERLACE = 32  # blocks
INTERLACE_RE = re.compile(r"^(\d{1,9})([bkmBKM]?)$")


def parse_interlace(word):
    m = INTERLACE_RE.fullmatch(word)
    if not m:
        raise svm.SvmError("%s: invalid interlace" % word)
    n, unit = int(m.group(1)), m.group(2).lower()
    blocks = n * {"": 1, "b": 1, "k": 2, "m": 2048}[unit]
    if blocks < 16:
        raise svm.SvmError("%s: interlace is too small" % word)
    return blocks


def parse_stripes(words, label):
    """[(interlace or None, [slice words])] of the metadevice layout, or SvmError."""
    if not words or not words[0].isdigit() or int(words[0]) < 1:
        raise svm.SvmError("%s: no components given" % label if not words else
                           "%s: %s: invalid number of stripes" % (label, words[0]))
    count, at, stripes = int(words[0]), 1, []
    for _ in range(count):
        if at >= len(words) or not words[at].isdigit() or int(words[at]) < 1:
            raise svm.SvmError("%s: stripe count and number of stripes do not match" % label)
        width = int(words[at])
        comps = words[at + 1:at + 1 + width]
        if len(comps) < width or any(c.startswith("-") for c in comps):
            raise svm.SvmError("%s: stripe width and number of components do not match"
                               % label)
        at += 1 + width
        interlace = None
        if at < len(words) and words[at] == "-i":
            if at + 1 >= len(words):
                raise svm.SvmError("%s: -i needs an interlace" % label)
            interlace = parse_interlace(words[at + 1])
            at += 2
        stripes.append((interlace, comps))
    if at != len(words):
        raise svm.SvmError("%s: stripe count and number of stripes do not match" % label)
    return stripes


def overlaps(a, b):
    return a["first"] < b["first"] + b["count"] and b["first"] < a["first"] + a["count"]


def run(ctx):
    args = list(ctx.args)
    if len(args) < 3 or args[0] != "-s":
        if args and args[0] in ("-a", "-r", "-p", "-n"):
            return ctx.not_simulated("option %s" % args[0])
        if len(args) >= 2 and args[0] == "-s":
            return ctx.usage(USAGE)
        return ctx.not_simulated("the local set" if args else None)
    name, rest = args[1], args[2:]
    if rest[0].startswith("-") or any(w in ("-m", "-r", "-p", "-t", "-h") for w in rest[1:]):
        return ctx.not_simulated("metadevices other than concatenations and stripes")

    def body(s):
        rec = s.need_set(name, owned=True)
        unit = svm.unit_name(rest[0], name)
        label = "%s/%s" % (name, unit)
        if unit in rec["metadevices"]:
            raise svm.SvmError("%s: unit already set up" % label)
        stripes = parse_stripes(rest[1:], label)
        used = []  # (drive key, slice record, owner) of every slice in use in the set
        for other, md in rec["metadevices"].items():
            for st in md["stripes"]:
                for c in st["components"]:
                    used.append((c["drive"], c.get("first"), c.get("count"), other))
        taken, out_stripes, blocks = [], [], 0
        for interlace, words in stripes:
            comps, smallest = [], None
            for word in words:
                m = svm.SLICE_RE.fullmatch(word)
                d = s.st.disks.get(m.group(1)) if m else None
                if d is None or not d.get("nodes"):
                    raise svm.SvmError("%s: No such file or directory" % word)
                if not d.get("visible"):
                    raise svm.SvmError("%s: No such device or address" % word)
                drive = next((dr for dr in rec["drives"]
                              if (dr["system"], dr["serial"]) == svm.identity(d)), None)
                if drive is None:
                    raise svm.SvmError("%s: drive is not in set %s" % (m.group(1), name))
                lab = disks.read_label(s.cdir(d))
                sl = disks.slice_of(lab, "s" + m.group(2))
                if sl is None:
                    raise svm.SvmError("%s: slice has no blocks" % word)
                replica = disks.slice_of(lab, "s7")
                if replica is not None and overlaps(sl, replica):
                    raise svm.SvmError("%s: overlaps with device in metadb" % word)
                where = disks.mounted_on(s.h, "/dev/dsk/%ss%s" % (m.group(1), m.group(2)))
                if where:
                    raise svm.SvmError("%s is mounted on %s" % (word, where))
                for key, first, count, other in used:
                    if key == drive["key"] and first is not None and \
                            overlaps(sl, {"first": first, "count": count}):
                        raise svm.SvmError("%s: component in use by %s/%s" % (word, name, other))
                for key, first, count in taken:
                    if key == drive["key"] and overlaps(sl, {"first": first, "count": count}):
                        raise svm.SvmError("%s: has appeared more than once in the "
                                           "layout of %s" % (word, label))
                taken.append((drive["key"], sl["first"], sl["count"]))
                comps.append({"drive": drive["key"], "slice": int(m.group(2)),
                              "first": sl["first"], "count": sl["count"]})
                smallest = sl["count"] if smallest is None else min(smallest, sl["count"])
            size = smallest * len(comps)
            if len(comps) > 1:
                interlace = interlace or DEFAULT_INTERLACE
                size = (smallest // interlace) * interlace * len(comps)
            blocks += size
            out_stripes.append({"interlace": interlace if len(comps) > 1 else None,
                                "components": comps})
        rec["metadevices"][unit] = {"blocks": blocks, "stripes": out_stripes}
        s.write_replicas(name, rec)
        ctx.out("%s: Concat/Stripe is setup\n" % label)

    return svm.main(ctx, "metainit", body)
