#!/usr/bin/env python3
"""A scripted stand-in for kelvaned's command-line service, for the client's protocol tests.

    kvxcli_double.py SCRIPT LOG PORTFILE

SCRIPT is JSON: {"execute": {tag, errorCode, message}, "status": [reply, ...],
"input": {errorCode, message}, "cancel": {cancelStatus, errorCode, message}, "http": STATUS}.
Status replies are used in order (the last one repeats); a reply may hold "hold": SECONDS (the
answer is delayed), "drop": true (the connection is closed without an answer) or "until":
SECONDS (it is the answer until that long after the first status request, as a job running for
that long, then the next reply is used). "http" makes
every exchange fail with that HTTP status. "refuse": [N, ...] refuses the connections of those
numbers (the first accepted is 1) as the daemon refuses one above its caps, before reading
anything of it: an HTTP 503 answer and a close, or over TLS a close before the handshake. "tls":
{"cert": PATH, "key": PATH} serves HTTPS with that certificate and key. Each request is appended
to LOG as one JSON line: its operation, its fields and the basic-authentication header; a refused
connection as {"op": "refused", "connection": N}. The port the double listens on (on
127.0.0.1) is written to PORTFILE once it listens.
"""
import http.server
import json
import socket
import ssl
import sys
import threading
import time
import xml.etree.ElementTree as ET

NS = "http://localhost/Kelvane/CLI/v_1.0"
ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
            'xmlns:KVXCLI="%s"><SOAP-ENV:Body>%%s</SOAP-ENV:Body></SOAP-ENV:Envelope>' % NS)
REPLIES = {
    "KVXCommandInfo": ("KVXCommandExecuteOutput", "KvxCommandExecuteOutput",
                       ["tag", "errorCode", "message"]),
    "StatusTag": ("KVXCommandStatusOutput", "KvxCommandStatusOutput",
                  ["status", "errorCode", "output", "error"]),
    "UserInput": ("KVXCommandUserInputOutput", "KvxCommandUserInputOutput",
                  ["errorCode", "message"]),
    "CancelTag": ("KVXCommandCancelOutput", "KvxCommandCancelOutput",
                  ["cancelStatus", "errorCode", "message"]),
}
DEFAULTS = {"tag": "", "errorCode": 0, "message": "", "status": 0, "output": "", "error": "",
            "cancelStatus": "false"}

script = {}
log_path = ""
status_index = 0
first_status = None
connections = 0
lock = threading.Lock()

# The daemon's answer to a connection above its caps, written before anything is read.
REFUSAL = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/xml; charset=utf-8\r\n"
           b"Content-Length: 0\r\nConnection: close\r\n\r\n")


class Server(http.server.ThreadingHTTPServer):
    tls = None

    def get_request(self):
        global connections
        while True:
            sock, address = self.socket.accept()
            with lock:
                connections += 1
                number = connections
                refused = number in script.get("refuse", [])
                if refused:
                    with open(log_path, "a") as f:
                        f.write(json.dumps({"op": "refused", "connection": number}) + "\n")
            if not refused:
                break
            if self.tls is None:
                sock.sendall(REFUSAL)
                sock.shutdown(socket.SHUT_WR)
            sock.close()
        if self.tls is not None:
            sock = self.tls.wrap_socket(sock, server_side=True)
        return sock, address


def local(tag):
    return tag.rsplit("}", 1)[-1]


def fields(element):
    """The request's leaf texts by name; element lists as lists of their names."""
    out = {}
    for child in element.iter():
        name = local(child.tag)
        if name == "cmd-elements" or name == "cmd_elements":
            entry = {local(c.tag): c.text or "" for c in child if local(c.tag) != "names"}
            entry["names"] = [c.text or "" for c in child if local(c.tag) == "names"]
            out.setdefault("elements", []).append(entry)
        elif len(child) == 0 and name not in ("type", "count", "names"):
            out[name] = child.text or ""
    return out


def escape(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        global status_index, first_status
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        root = ET.fromstring(body)
        # kelvane sends SOAP 1.2; the reply stays 1.1, which kelvane accepts as well
        request = next(b for b in root.iter() if b.tag in (
            "{http://schemas.xmlsoap.org/soap/envelope/}Body",
            "{http://www.w3.org/2003/05/soap-envelope}Body"))[0]
        op = local(request.tag)
        record = {"op": op, "auth": self.headers.get("Authorization", "")}
        record.update(fields(request))
        with lock:
            with open(log_path, "a") as f:
                f.write(json.dumps(record) + "\n")
            if "http" in script:
                self.send_response(script["http"])
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                return
            if op == "StatusTag":
                replies = script.get("status", [{"status": 2}])
                now = time.monotonic()
                if first_status is None:
                    first_status = now
                reply = replies[min(status_index, len(replies) - 1)]
                while "until" in reply and now - first_status >= reply["until"] \
                        and status_index < len(replies) - 1:
                    status_index += 1
                    reply = replies[status_index]
                if "until" not in reply:
                    status_index += 1
            else:
                reply = script.get({"KVXCommandInfo": "execute", "UserInput": "input",
                                    "CancelTag": "cancel"}[op], {})
        if reply.get("hold"):
            time.sleep(reply["hold"])
        if reply.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        element, wrapper, names = REPLIES[op]
        values = dict(DEFAULTS)
        if op == "KVXCommandInfo":
            values["tag"] = "A1b2C3d4E5"
        values.update(reply)
        inner = "".join("<KVXCLI:%s>%s</KVXCLI:%s>" % (n, escape(values[n]), n) for n in names)
        text = ENVELOPE % ("<KVXCLI:%s><KVXCLI:%s>%s</KVXCLI:%s></KVXCLI:%s>"
                           % (element, wrapper, inner, wrapper, element))
        data = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)


def main():
    global script, log_path
    with open(sys.argv[1]) as f:
        script = json.load(f)
    log_path = sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    if "tls" in script:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(script["tls"]["cert"], script["tls"]["key"])
    with open(sys.argv[3] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(sys.argv[3] + ".tmp", sys.argv[3])
    server.serve_forever()


if __name__ == "__main__":
    main()
