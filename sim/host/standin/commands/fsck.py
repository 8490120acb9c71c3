"""fsck: checks a UFS file system, as its phases report it.

Form: fsck [-F ufs] [-m] [-n|-N|-y|-Y] [-o OPTIONS] DEVICE... Exit status 0 when clean, 33 for
a mounted file system, 34 for a device that cannot be opened, 39 when the slice holds no UFS
file system. -m only tells whether the file system is sane."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

USAGE = ("Usage:\nfsck [-F FSType] [-V] [-m] [special ...]\n"
         "fsck [-F FSType] [-V] [-y|Y|n|N] [-o specific_options] [special ...]\n")


def counts(data):
    files = used = 0
    for top, dirs, names in os.walk(data):
        files += len(dirs) + len(names)
        for n in names:
            try:
                used += (os.lstat(os.path.join(top, n)).st_size + 1023) // 1024
            except OSError:
                pass
    return files + 1, used + files + 8


def check(ctx, h, st, device, sanity):
    raw = device.replace("/dsk/", "/rdsk/", 1) if "/rdsk/" not in device else device
    try:
        d, minor = disks.lookup(st, device)
    except disks.DiskError as e:
        ctx.err("fsck: cannot open %s: %s\n" % (raw, e))
        return 34
    s, fs = disks.file_system(h, d, minor)
    if fs is None or fs["type"] != "ufs":
        ctx.out("** %s\nBAD SUPER BLOCK: MAGIC NUMBER WRONG\n"
                "USE AN ALTERNATE SUPER-BLOCK TO SUPPLY NEEDED INFORMATION;\n"
                "eg. fsck [-F ufs] -o b=# [special ...] \n"
                "where # is the alternate super block. SEE fsck_ufs(1M). \n" % raw)
        return 39
    mp = disks.mounted_on(h, "/dev/dsk/%s%s" % (d["name"], minor))
    if mp:
        ctx.err("** %s\n** Currently Mounted on %s\n%s IS CURRENTLY MOUNTED. CHECK FILE SYSTEM? "
                "no\n" % (raw, mp, raw))
        return 33
    if sanity:
        ctx.out("ufs fsck: sanity check: %s okay\n" % raw)
        return 0
    files, used = counts(disks.fs_data(disks.content_dir(h, d), s["first"])) \
        if d["transport"] != "local" else (1, 8)
    free = max(s["count"] // 2 - used, 0)
    ctx.out("** %s\n" % raw)
    if fs.get("last_mount"):
        ctx.out("** Last Mounted on %s\n" % fs["last_mount"])
    ctx.out("** Phase 1 - Check Blocks and Sizes\n** Phase 2 - Check Pathnames\n"
            "** Phase 3a - Check Connectivity\n** Phase 3b - Verify Shadows/ACLs\n"
            "** Phase 4 - Check Reference Counts\n** Phase 5 - Check Cylinder Groups\n"
            "%d files, %d used, %d free (%d frags, %d blocks, 0.0%% fragmentation)\n"
            % (files, used, free, free % 8, free // 8))
    return 0


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "F:VmnNyYo:")
    except getopt.GetoptError:
        return ctx.usage(USAGE, 32)
    fstype = next((v for o, v in opts if o == "-F"), "ufs")
    if fstype != "ufs":
        return ctx.not_simulated("file-system type " + fstype)
    if not args:
        return ctx.not_simulated("checking the file systems of /etc/vfstab")
    sanity = any(o == "-m" for o, _ in opts)
    h = disks.Host.of(ctx)
    status = 0
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        for device in args:
            status = max(status, check(ctx, h, st, device, sanity))
    return status
