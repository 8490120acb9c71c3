"""iostat: extended statistics of the host's disks.

Form: iostat -x -n [-r] [-z] [-T u|d] [INTERVAL [COUNT]] (options may be joined, as in
iostat -xnrzT u 1 2). One report per sample, COUNT of them INTERVAL seconds apart (one without
an interval); -T puts the time before each (u: seconds since the epoch, d: the date). -r writes
comma-separated records "r/s,w/s,kr/s,kw/s,wait,actv,wsvc_t,asvc_t,%w,%b,device"; -z leaves
out disks whose values are all zero. The first report counts since boot; in the later ones only
disks with a mounted slice are busy. Disks are named cXtYdZ, for every disk with nodes whose
LUN is seen. Other forms are not simulated."""

import getopt
import hashlib
import os
import sys
import time

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

TITLE = "extended device statistics"
FIELDS = ["r/s", "w/s", "kr/s", "kw/s", "wait", "actv", "wsvc_t", "asvc_t", "%w", "%b",
          "device"]


def figures(name, sample, busy):
    """Made-up but steady figures for a disk in a sample: since boot every disk has done a
    little; later only a busy one does anything."""
    if sample and not busy:
        return [0.0] * 8 + [0, 0]
    h = hashlib.sha256(("%s/%d" % (name, min(sample, 1))).encode()).digest()
    scale = 1.0 if sample == 0 else 12.0
    r, w = h[0] / 255.0 * scale, h[1] / 255.0 * scale
    kr, kw = r * (4 + h[2] % 60), w * (4 + h[3] % 60)
    actv = (r + w) * 0.004
    asvc = 0.5 + h[4] / 64.0
    return [r, w, kr, kw, 0.0, actv, 0.0, asvc, 0, min(int((r + w) * asvc / 10), 100)]


def record(values, name, comma):
    nums = ["%.1f" % v for v in values[:8]] + ["%d" % v for v in values[8:]]
    if comma:
        return ",".join(nums + [name]) + "\n"
    return "%7s %6s %6s %6s %4s %4s %6s %6s %3s %3s %s\n" % tuple(nums + [name])


def header(comma):
    if comma:
        return TITLE + "\n" + ",".join(FIELDS) + "\n"
    return ("                    %s              \n" % TITLE +
            "    r/s    w/s   kr/s   kw/s wait actv wsvc_t asvc_t  %w  %b device\n")


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "xnrzT:")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    flags = {o for o, _ in opts}
    stamp = next((v for o, v in opts if o == "-T"), None)
    if "-x" not in flags or "-n" not in flags:
        return ctx.not_simulated("statistics other than extended ones with descriptive names")
    if stamp not in (None, "u", "d") or len(args) > 2 or not all(a.isdigit() for a in args):
        ctx.err("Usage: iostat [-cCdDeEiImMnpPrstxXYz]  [-l n] [-T d|u] [disk ...] "
                "[interval [count]]\n")
        return 1
    interval = int(args[0]) if args else 0
    count = int(args[1]) if len(args) > 1 else (1 if not args else 0)
    if args and interval == 0 or (len(args) > 1 and count == 0):
        ctx.err("iostat: interval and count must be greater than zero\n")
        return 1
    if count == 0:
        return ctx.not_simulated("reports without end")
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        shown = [d["name"] for d in st.sorted_disks() if d.get("nodes") and d.get("visible")]
        busy = {d for d in shown if disks.mounted_slices(h, d)}
    comma, zero = "-r" in flags, "-z" in flags
    for sample in range(count):
        if sample:
            time.sleep(interval)
        if stamp == "u":
            ctx.out("%d\n" % int(time.time()))
        elif stamp == "d":
            ctx.out(time.strftime("%a %b %e %H:%M:%S %Y") + "\n")
        ctx.out(header(comma))
        for name in shown:
            values = figures(name, sample, name in busy)
            if zero and not any(values):
                continue
            ctx.out(record(values, name, comma))
    return 0
