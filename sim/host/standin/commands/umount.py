"""umount: ends a mount the mount stand-in made.

Form: umount [-f] [-o OPTIONS] MOUNT_POINT|SPECIAL. A mount that a process of the host still uses
(its current directory or an open file below the mount point) is busy: "umount: MP busy" and
exit status 1, nothing changes. -f unmounts it all the same. The host's own file systems (/,
/proc ...) are always busy."""

import errno
import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

def busy_in(h, mount_point):
    """Pids of processes of the host using a file below the mount point: their current or root
    directory, an open file."""
    top = mount_point.rstrip("/") or "/"
    if h.root != "/":
        top = os.path.join(h.root, top.lstrip("/")).rstrip("/")
    under = lambda p: p == top or p.startswith(top.rstrip("/") + "/")
    me = os.getpid()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        base = "/proc/" + pid
        paths = []
        for link in ("cwd", "root"):
            try:
                paths.append(os.readlink(base + "/" + link))
            except OSError:
                pass
        if int(pid) != me:
            try:
                fds = os.listdir(base + "/fd")
            except OSError:
                fds = []
            for fd in fds:
                try:
                    paths.append(os.readlink(base + "/fd/" + fd))
                except OSError:
                    pass
        if any(under(p) for p in paths):
            found.append(int(pid))
    return found


USAGE = "Usage:\numount [-f] [-V] [-o specific_options] {special | mount-point}\n"


def run(ctx):
    try:
        opts, args = getopt.getopt(ctx.args, "fVo:")
    except getopt.GetoptError:
        return ctx.usage(USAGE, 1)
    if len(args) != 1:
        return ctx.usage(USAGE, 1)
    force = any(o == "-f" for o, _ in opts)
    what = args[0]
    try:
        name = disks.clean_mount_point(what) if what.startswith("/") else what
    except disks.DiskError:
        name = what
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        rows = disks.read_mnttab(h)
        row = next((r for r in rows if r[1] == name), None) or \
            next((r for r in rows if r[0] == what), None)
        if row is None:
            ctx.err("umount: warning: %s not in mnttab\numount: %s not mounted\n" % (what, what))
            return 1
        mp = row[1]
        ours = st.data["mounts"].get(mp)
        if ours is None:
            ctx.err("umount: %s busy\n" % mp)
            return 1
        if ours.get("bound") and h.inside():
            try:
                disks.unbind(os.path.realpath(mp), detach=force)
            except OSError as e:
                if e.errno == errno.EBUSY:
                    ctx.err("umount: %s busy\n" % mp)
                    return 1
                if e.errno != errno.EINVAL:  # EINVAL: the mount went with an earlier host life
                    ctx.err("umount: %s: %s\n" % (mp, e.strerror))
                    return 1
        elif not force and busy_in(h, mp):
            ctx.err("umount: %s busy\n" % mp)
            return 1
        disks.write_mnttab(h, [r for r in rows if r is not row])
        del st.data["mounts"][mp]
        if st.data["locks"].pop(mp, None) is not None:
            disks.journal(h, {"op": "unmount", "mount": mp, "device": row[0], "before": "write"})
    return 0
