#!/usr/bin/env python3
"""Figures of the storage simulator under load and sparse data (not a test: run it by hand).

    python3 bench/sim/storage_figures.py BUILD/sim/storage/storage-sim [CLIENTS] [VOLUME_SIZE]

Runs the simulator in a private network namespace (re-runs itself under `unshare --net`; needs
root) and prints:
  - how many of CLIENTS (1000) concurrent keep-alive clients get their answer within a client
    time-out of 10 s, each keeping its connection open and idle afterwards;
  - what a 1-byte file-write-file at offset 1 TiB answers on a volume of VOLUME_SIZE (4g);
  - the disk a snapshot of that volume takes after a 1-byte write at its last byte.
"""
import os
import selectors
import socket
import subprocess
import sys
import tempfile
import time
import base64
import re

ADDR = "127.0.0.2"
CLIENT_TIMEOUT = 10.0


def size_bytes(text):
    mult = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30, "t": 1 << 40}
    return int(text[:-1]) * mult[text[-1]] if text[-1] in mult else int(text)


def request(call):
    body = '<qapi version="1.15">' + call + "</qapi>"
    auth = base64.b64encode(b"root:pw").decode()
    return (
        "POST /qapi/storage HTTP/1.1\r\nHost: %s\r\nAuthorization: Basic %s\r\n"
        "Content-Type: text/xml\r\nContent-Length: %d\r\n\r\n%s" % (ADDR, auth, len(body), body)
    ).encode()


def call(xml):
    with socket.create_connection((ADDR, 80), timeout=600) as s:
        s.sendall(request(xml).replace(b"HTTP/1.1\r\n", b"HTTP/1.1\r\nConnection: close\r\n", 1))
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data.decode(errors="replace")


def keepalive_clients(n):
    sel = selectors.DefaultSelector()
    socks = []
    msg = request("<system-get-version/>")
    for _ in range(n):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex((ADDR, 80))
        sel.register(s, selectors.EVENT_WRITE, {"sent": False, "got": b""})
        socks.append(s)
    served = 0
    deadline = time.monotonic() + CLIENT_TIMEOUT
    while served < n and time.monotonic() < deadline:
        for key, ev in sel.select(timeout=0.2):
            s, st = key.fileobj, key.data
            if ev & selectors.EVENT_WRITE and not st["sent"]:
                try:
                    s.sendall(msg)
                except OSError:
                    sel.unregister(s)
                    continue
                st["sent"] = True
                sel.modify(s, selectors.EVENT_READ, st)
            elif ev & selectors.EVENT_READ:
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    sel.unregister(s)
                    continue
                st["got"] += chunk
                if b"</qapi>" in st["got"]:
                    served += 1
                    sel.unregister(s)  # stays open and idle
    for s in socks:
        s.close()
    return served


def main():
    if os.environ.get("KV_FIGURES_NS") != "1":
        env = dict(os.environ, KV_FIGURES_NS="1")
        sys.exit(subprocess.call(["unshare", "--net", sys.executable] + sys.argv, env=env))
    subprocess.check_call(["ip", "link", "set", "lo", "up"])
    binary = sys.argv[1]
    clients = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    volsize = sys.argv[3] if len(sys.argv) > 3 else "4g"
    with tempfile.TemporaryDirectory(prefix="storage-figures.") as d:
        cfg = os.path.join(d, "config.xml")
        with open(cfg, "w") as f:
            f.write(
                '<storage-sim><system name="fs1" address="%s" user="root" password="pw" '
                'api="1.15"><volume name="vol1" size="%s"/></system></storage-sim>' % (ADDR, volsize)
            )
        sim = subprocess.Popen(
            [binary, "--state", os.path.join(d, "state"), "--config", cfg],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sim.stdout.readline()
        try:
            served = keepalive_clients(clients)
            print("keep-alive clients served within %.0f s: %d of %d" % (CLIENT_TIMEOUT, served, clients))
            time.sleep(1)

            far = call("<file-write-file><path>/vol/vol1/far</path><data>41</data>"
                       "<offset>%d</offset></file-write-file>" % (1 << 40))
            m = re.search(r'status="(\w+)"(?: errno="(\d+)")?', far)
            print("1-byte write at 1 TiB on a %s volume: %s errno %s" % (volsize, m.group(1), m.group(2) or "0"))
            # A simulator that took it would copy the whole terabyte into the snapshot below.
            call("<file-delete-file><path>/vol/vol1/far</path></file-delete-file>")

            end = size_bytes(volsize) - 1
            r = call("<file-write-file><path>/vol/vol1/end</path><data>41</data>"
                     "<offset>%d</offset></file-write-file>" % end)
            print("1-byte write at the volume's last byte:", re.search(r'status="(\w+)"', r).group(1))
            t0 = time.monotonic()
            r = call("<snapshot-create><snapshot>s1</snapshot><volume>vol1</volume></snapshot-create>")
            took = time.monotonic() - t0
            snap = os.path.join(d, "state", "systems", "fs1", "snapshots", "vol1", "s1")
            used = 0
            for root, _, files in os.walk(snap):
                for name in files:
                    used += os.lstat(os.path.join(root, name)).st_blocks * 512
            print("snapshot after it: %s, %.1f s, %d KiB on disk"
                  % (re.search(r'status="(\w+)"', r).group(1), took, used // 1024))
        finally:
            sim.terminate()
            sim.wait()


if __name__ == "__main__":
    main()
