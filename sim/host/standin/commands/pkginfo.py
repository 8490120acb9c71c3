"""pkginfo: lists packages of the host's package database (/var/sadm/pkg/<package>/pkginfo).

Forms: pkginfo [-q | -l] [package...]. A package that is not installed answers as Solaris does:
'ERROR: information for "P" was not found' on standard error and exit status 1."""

import os
import re

PKG_DIR = "/var/sadm/pkg"

# Fields of the long listing, in the order Solaris prints them.
LONG_FIELDS = ["PKGINST", "NAME", "CATEGORY", "ARCH", "VERSION", "BASEDIR", "VENDOR", "DESC",
               "PSTAMP", "INSTDATE", "HOTLINE", "EMAIL", "STATUS"]


def read_pkginfo(ctx, pkg):
    """The package's fields, or None when it is not installed."""
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9+._-]*", pkg):
        return None
    try:
        with open(ctx.host_path(os.path.join(PKG_DIR, pkg, "pkginfo")), encoding="utf-8",
                  errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    fields = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if not sep or not re.fullmatch(r"[A-Z_][A-Z0-9_]*", key):
            continue
        if len(value) >= 2 and value[0] == value[-1] == '"':
            value = value[1:-1]
        fields[key] = value
    fields["PKGINST"] = pkg
    fields.setdefault("STATUS", "completely installed")
    return fields


def installed(ctx):
    try:
        names = sorted(os.listdir(ctx.host_path(PKG_DIR)))
    except OSError:
        return []
    return [n for n in names if read_pkginfo(ctx, n) is not None]


def run(ctx):
    long_form = quiet = False
    pkgs = []
    args = list(ctx.args)
    while args and args[0].startswith("-") and args[0] != "-":
        opt = args.pop(0)
        if opt == "--":
            break
        for c in opt[1:]:
            if c == "l":
                long_form = True
            elif c == "q":
                quiet = True
            else:
                return ctx.not_simulated("option -" + c)
    pkgs = args
    if long_form and quiet:
        return ctx.usage("pkginfo: ERROR: -l and -q are mutually exclusive\n")
    names = pkgs or installed(ctx)
    status = 0
    first = True
    for pkg in names:
        info = read_pkginfo(ctx, pkg)
        if info is None:
            if not quiet:
                ctx.err('ERROR: information for "%s" was not found\n' % pkg)
            status = 1
            continue
        if quiet:
            continue
        if long_form:
            if not first:
                ctx.out("\n")
            for key in LONG_FIELDS:
                if key in info:
                    ctx.out("%10s:  %s\n" % (key, info[key]))
        else:
            category = info.get("CATEGORY", "").split(",")[0]
            ctx.out("%-11s %-14s %s\n" % (category, pkg, info.get("NAME", "")))
        first = False
    return status
