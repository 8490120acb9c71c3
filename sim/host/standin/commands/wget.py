"""wget: the form -q, -O FILE (or -OFILE) and one http:// address, in any order. Documents
come from the host-state directory STATE/web/<host>/<path> that tests fill; no network is
used. A missing document leaves a partial FILE (wget opens it before the transfer fails) and
exits 8, as wget does for a server's error answer."""

import os

SERVER_ERROR = 8


def parse(args):
    quiet = False
    output = None
    addresses = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-q":
            quiet = True
        elif a == "-O":
            if i + 1 >= len(args):
                return None
            i += 1
            output = args[i]
        elif a.startswith("-O"):
            output = a[2:]
        elif a.startswith("-"):
            return None
        else:
            addresses.append(a)
        i += 1
    if not quiet or output is None or len(addresses) != 1:
        return None
    return output, addresses[0]


def document_path(ctx, address):
    if not address.startswith("http://"):
        return None
    rest = address[len("http://"):]
    host, _, path = rest.partition("/")
    host = host.split(":", 1)[0]
    parts = [p for p in path.split("/") if p not in ("", ".")]
    if not host or ".." in parts or host in (".", ".."):
        return None
    return os.path.join(ctx.state_path("web"), host, *parts)


def run(ctx):
    parsed = parse(ctx.args)
    if parsed is None:
        return ctx.not_simulated()
    output, address = parsed
    source = document_path(ctx, address)
    with open(output, "wb") as out:
        if source is None or not os.path.isfile(source):
            out.write(b"<html>partial")
            return SERVER_ERROR
        with open(source, "rb") as f:
            out.write(f.read())
    return 0
