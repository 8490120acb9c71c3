"""fdisk: the fdisk partition table of a disk (x86), kept with the disk's contents.

Forms: fdisk [-B] DEVICE (the p0 node, or s2). Without a table fdisk offers a default Solaris
partition over the whole disk and writes it when the input's first answer is "y" (-B writes it
without asking). With a table it shows the table and its menu and leaves it as it is."""

import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

STDIN = "read"

OFFER = ('No fdisk table exists. The default partition for the disk is:\n\n'
         '  a 100% "SOLARIS System" partition\n\n'
         'Type "y" to accept the default partition,  otherwise type "n" to edit the\n'
         ' partition table.\n')
MENU = ("SELECT ONE OF THE FOLLOWING:\n"
        "   1. Create a partition\n"
        "   2. Specify the active partition\n"
        "   3. Delete a partition\n"
        "   4. Change between Solaris and Solaris2 Partition IDs\n"
        "   5. Edit/View extended partitions\n"
        "   6. Exit (update disk configuration and exit)\n"
        "   7. Cancel (exit without updating disk configuration)\n")
TYPES = {"SOLARIS2": "Solaris2", "EFI": "EFI"}


def show(ctx, d, table):
    heads, nsect, ncyl = disks.geometry(disks.sectors_of(d))
    total = ncyl + 2
    ctx.out("             Total disk size is %d cylinders\n"
            "             Cylinder size is %d (512 byte) blocks\n\n"
            "                                               Cylinders\n"
            "      Partition   Status    Type          Start   End   Length    %%\n"
            "      =========   ======    ============  =====   ===   ======   ===\n"
            % (total, heads * nsect))
    for i, p in enumerate(table):
        ctx.out("          %d       %-9s %-12s %6d %5d %7d    %3d\n"
                % (i + 1, "Active" if p.get("active") else "", TYPES.get(p["type"], p["type"]),
                   0 if p["type"] == "EFI" else 1, total - 1, total - (0 if p["type"] == "EFI"
                                                                        else 1), 100))
    ctx.out("\n\n\n\n" + MENU)


def run(ctx):
    args = list(ctx.args)
    default = False
    if args and args[0] == "-B":
        default = True
        args.pop(0)
    if len(args) != 1 or args[0].startswith("-"):
        return ctx.not_simulated()
    device = args[0]
    parsed = disks.parse_node(device)
    if parsed and parsed[2] not in ("p0", "s2"):
        ctx.err("fdisk: %s: not a whole-disk node (p0)\n" % device)
        return 1
    answers = (ctx.stdin or b"").decode("utf-8", "replace").splitlines()
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        try:
            d, _ = disks.lookup(st, device)
        except disks.DiskError as e:
            ctx.err("fdisk: Cannot open device %s.\n" % device)
            return 1
        cdir = disks.content_dir(h, d)
        table = disks.read_json(os.path.join(cdir, "fdisk.json"))
        if isinstance(table, list) and table:
            show(ctx, d, table)
            for answer in answers:
                ctx.out("Enter Selection: ")
                if answer.strip() in ("6", "7"):
                    break
                ctx.out("\n")
            return 0
        if not default:
            ctx.out(OFFER)
            if not answers or answers[0].strip().lower() not in ("y", "yes"):
                return 0
        disks.write_content(cdir, "fdisk.json", [{"type": "SOLARIS2", "active": True}])
    return 0
