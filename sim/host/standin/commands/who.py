"""who: the -b form (time of the last boot: the simulated reboot's, recorded in
STATE/boot.json, else the profile's boot_time)."""

import datetime
import json
import os

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def boot_time(ctx):
    try:
        with open(ctx.state_path("boot.json"), encoding="utf-8") as f:
            text = json.load(f).get("boot_time")
    except (OSError, ValueError, AttributeError):
        text = None
    if not isinstance(text, str):
        text = ctx.profile().get("boot_time")
    if isinstance(text, str):
        try:
            return datetime.datetime.fromisoformat(text)
        except ValueError:
            pass
    # Without one the host booted when it was laid out; the answer must not change between calls.
    try:
        mtime = os.stat(ctx.host_path("/etc/.simhost-uname")).st_mtime
    except OSError:
        mtime = 0
    return datetime.datetime.fromtimestamp(mtime)


def run(ctx):
    if ctx.args != ["-b"]:
        return ctx.not_simulated()
    t = boot_time(ctx)
    ctx.out("   .       system boot  %s %2d %02d:%02d\n" % (MONTHS[t.month - 1], t.day, t.hour,
                                                          t.minute))
    return 0
