#!/usr/bin/env python3
"""The daemon's command-line service as outside clients and hostile callers see it, inside
simulated hosts.

    daemon_service_test.py SCENARIO      (SIMHOST and KV_BUILD_DIR from the environment)

zeep      a standard SOAP client (python3-zeep, strict mode) built from the installed WSDL:
          daemon status, execute of the configuration listing, status polling to completion,
          a wrong password (401).
hostile   bodies that are no SOAP envelope, are not well-formed XML or have an element of 200
          attributes (the sender's fault code of the reply's version, HTTP 500 in 1.1 and 400
          in 1.2, the same words every time), requests above the size limit (declared or
          chunked: 413), truncated bodies,
          many held connections: each gets an answer or a bounded refusal, and the next
          status request is answered; the daemon's memory stays bounded under eight
          concurrent oversized requests; one caller holding 64 connections keeps at most its
          cap of them while root's status and stop are answered.
secrets   after a configuration set with a known password, no log or file of the host holds
          that password; the logs are their owner's only.

Exit 0 passed, 1 failed, 77 skipped (no root, no namespaces or no python3-zeep).
"""
import os
import subprocess
import sys
import time

import daemon_lifecycle_test as lc
import kvhost
from kvhost import check, say

WSDL = "/opt/TSLYkelvane/wsdl/KVXCLI.wsdl"  # as the product installs it
DAEMON_PASSWORD = "Zeep-pass 4"
PORT = 4094

# Run inside the host: the zeep scenario. Prints one line per step; exits non-zero on the
# first failure.
ZEEP = r"""
import sys, time
import requests
from requests.auth import HTTPBasicAuth
import zeep
from zeep.exceptions import Fault, TransportError

wsdl, password, port = sys.argv[1], sys.argv[2], int(sys.argv[3])

def client(user, secret):
    session = requests.Session()
    session.auth = HTTPBasicAuth(user, secret)
    c = zeep.Client(wsdl, settings=zeep.Settings(strict=True),
                    transport=zeep.Transport(session=session, timeout=60))
    return c, c.create_service('{http://localhost/Kelvane/CLI/v_1.0/KVXCLI.wsdl}KVXCLI',
                               'http://localhost:%d' % port)

c, service = client('root', password)
status = service.KVXDaemonStatus()
assert status.status == 0 and isinstance(status.status, int), status
assert status.report.startswith('Kelvane Daemon Version'), status.report
print('daemon status ok')

Element = c.get_type('{http://localhost/Kelvane/CLI/v_1.0}CommandElementType')
Info = c.get_type('{http://localhost/Kelvane/CLI/v_1.0}KVXCommandInfoType')
flags = ['force', 'full', 'quiet', 'verbose', 'owm', 'cserver', 'viadmin', 'mgmtpath',
         'migratepath', 'noprompt', 'shrink', 'addlun', 'autoexpand', 'autorename', 'all',
         'devices', 'cli_debug', 'reserve', 'noreserve', 'persist', 'nopersist', 'nolvm',
         'nofilerfence', 'readonly', 'unrelated', 'capabilities', 'onenode', 'status', 'split']
texts = ['fstype', 'fsopts', 'volmgr', 'date', 'filename', 'user', 'password', 'cmd_line',
         'eptid', 'mntopts', 'devicetype', 'destfv', 'vmtype', 'clone', 'prefixfv', 'vbbs']
fields = {'version': 27, 'cmd_type': 18, 'cwd': '/'}
fields.update({f: 0 for f in flags})
fields.update({t: '' for t in texts})
fields.update({s: 0 for s in ['dgsize', 'delta', 'lunsize', 'count', 'hba', 'targetid']})
fields['cmd_line'] = 'kelvane config list'
fields['cmd_elements'] = [Element(type=0, count=0, names=[]) for _ in range(17)]
# zeep's names for the elements with a dash in the schema
info = Info(**{k.replace('_', '-') if k in ('cli_debug', 'cmd_line', 'cmd_type', 'cmd_elements')
               else k: v for k, v in fields.items()})
executed = service.KVXCommandExecute(KvxCommandInfo=info)
assert executed.errorCode == 0 and executed.tag not in ('', 'Unknown'), executed
print('execute ok', executed.tag)

output = ''
deadline = time.time() + 120
while time.time() < deadline:
    polled = service.KVXCommandStatus(tag=executed.tag)
    assert isinstance(polled.status, int) and isinstance(polled.errorCode, int), polled
    output += polled.output or ''
    if polled.status != 1:  # running
        break
    time.sleep(0.5)
else:
    sys.exit('the job did not complete: %r' % polled)
assert polled.status == 2 and polled.errorCode == 0, polled  # completed
assert output.strip(), 'the listing printed nothing'
print('status polled to completion', polled.status)

gone = service.KVXCommandStatus(tag=executed.tag)
print('afterwards', gone.status, gone.errorCode, gone.output)

_, wrong = client('root', 'not the password')
try:
    wrong.KVXDaemonStatus()
    sys.exit('a wrong password was accepted')
except (Fault, TransportError) as e:
    code = getattr(e, 'status_code', None) or getattr(e, 'code', None)
    assert '401' in str(code) + str(e), repr(e)
print('wrong password refused')
"""

# Run inside the host: raw HTTP exchanges. Prints the first line of the answer (or what
# happened) for one request given as: BODY_KIND DECLARED_LENGTH SEND_BYTES.
RAW = r"""
import base64, socket, sys, time
password, port, kind, declared, send = sys.argv[1], int(sys.argv[2]), sys.argv[3], \
    int(sys.argv[4]), int(sys.argv[5])
status = ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope '
          'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
          'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0"><SOAP-ENV:Body>'
          '<KVXCLI:DaemonStatusRequest/></SOAP-ENV:Body></SOAP-ENV:Envelope>').encode()
attributes = ''.join(' a%d="1"' % i for i in range(200))
def envelope(ns):
    return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" '
            'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0"><SOAP-ENV:Body>'
            '<KVXCLI:DaemonStatusRequest%s/></SOAP-ENV:Body></SOAP-ENV:Envelope>' %
            (ns, attributes)).encode()
def mismatched(ns):
    return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" '
            'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0" xmlns:N="urn:n"><SOAP-ENV:Body>'
            '<KVXCLI:DaemonStatusRequest><N:JobId>x</N:Jobx></KVXCLI:DaemonStatusRequest>'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>' % ns).encode()
bodies = {'status': status, 'text': b'plain text, no XML', 'notsoap': b'<notsoap/>',
          'truncated': status[:len(status) // 2],
          'attrs': ('<KVXCLI:DaemonStatusRequest xmlns:KVXCLI="urn:x"%s/>' % attributes).encode(),
          'attrs11': envelope('http://schemas.xmlsoap.org/soap/envelope/'),
          'attrs12': envelope('http://www.w3.org/2003/05/soap-envelope'),
          'mismatch11': mismatched('http://schemas.xmlsoap.org/soap/envelope/'),
          'mismatch12': mismatched('http://www.w3.org/2003/05/soap-envelope')}
body = bodies.get(kind, b'')
if declared < 0:
    declared = len(status) if kind == 'truncated' else len(body)
auth = base64.b64encode(('root:%s' % password).encode()).decode()
head = ('POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml; charset=utf-8\r\n'
        '%sAuthorization: Basic %s\r\nConnection: close\r\n'
        'SOAPAction: ""\r\n\r\n' % ('Transfer-Encoding: chunked\r\n' if kind == 'chunked' else
                                    'Content-Length: %d\r\n' % declared, auth)).encode()
s = socket.create_connection(('localhost', port), timeout=60)
s.sendall(head)
try:
    if kind == 'big':
        chunk = b'x' * 65536
        for _ in range(send // len(chunk)):
            s.sendall(chunk)
    elif kind == 'chunked':  # SEND_BYTES of an envelope's text in chunks of 64 KiB
        s.sendall(b'10000\r\n' + status[:-len(b'</SOAP-ENV:Envelope>')].ljust(65536, b' ') +
                  b'\r\n')
        for _ in range(send // 65536 - 1):
            s.sendall(b'10000\r\n' + b' ' * 65536 + b'\r\n')
        s.sendall(b'0\r\n\r\n')
    else:
        s.sendall(body)
except OSError as e:
    print('send ended: %s' % e.__class__.__name__, file=sys.stderr)
reply = b''
try:
    while True:
        got = s.recv(65536)
        if not got:
            break
        reply += got
except OSError as e:
    reply += b' <' + e.__class__.__name__.encode() + b'>'
first = reply.split(b'\r\n', 1)[0].decode(errors='replace')
# A fault's code and its envelope's version: "fault CODE 1.1" or "fault CODE 1.2".
import re
code = re.search(rb'<faultcode>([^<]*)</faultcode>|<SOAP-ENV:Value>([^<]*)</SOAP-ENV:Value>', reply)
version = ('1.2' if b'xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope"' in reply else
           '1.1' if b'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"' in reply else '?')
print(first + (' fault %s %s' % ((code.group(1) or code.group(2)).decode(errors='replace')
                                 if code else '-', version) if b'Fault>' in reply else ''))
# Its words, on a line of their own.
text = re.search(rb'<faultstring>([^<]*)</faultstring>|<SOAP-ENV:Text[^>]*>([^<]*)</SOAP-ENV:Text>',
                 reply)
print((text.group(1) or text.group(2)).decode(errors='replace') if text else '-')
"""

# Run inside the host: N connections at once that each announce a body of DECLARED bytes and
# stream it; prints when all have ended. Memory is read meanwhile from outside.
FLOOD = r"""
import base64, socket, sys, threading
password, port, n, declared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
auth = base64.b64encode(('root:%s' % password).encode()).decode()
head = ('POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml; charset=utf-8\r\n'
        '%sAuthorization: Basic %s\r\nConnection: close\r\nSOAPAction: ""\r\n\r\n' %
        ('Content-Length: %d\r\n' % declared if declared else 'Transfer-Encoding: chunked\r\n',
         auth)).encode()
start = (b'<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
         b'xmlns:KVXCLI="http://localhost/Kelvane/CLI/v_1.0"><SOAP-ENV:Body>'
         b'<KVXCLI:KVXCommandInfo><KVXCLI:KvxCommandInfo><KVXCLI:version>27</KVXCLI:version>'
         b'<KVXCLI:cmd-line>')
total = 50 << 20
answers = []
def one():
    try:
        s = socket.create_connection(('localhost', port), timeout=120)
        s.sendall(head)
        chunk = b'y' * (1 << 20)
        def frame(data):
            return b'%x\r\n%s\r\n' % (len(data), data) if not declared else data
        s.sendall(frame(start))
        for _ in range(total // len(chunk)):
            s.sendall(frame(chunk))
        answers.append(s.recv(200).split(b'\r\n', 1)[0])
    except OSError as e:
        answers.append(e.__class__.__name__.encode())
threads = [threading.Thread(target=one) for _ in range(n)]
for t in threads:
    t.start()
for t in threads:
    t.join(300)
print(' | '.join(sorted(set(a.decode(errors='replace') for a in answers))))
"""


def set_daemon_password(host, password):
    status, out, _ = lc.pty_run(host, [lc.KVD, "passwd"], [password, password])
    check(status == 0, "kelvaned passwd", out)


def started_host(conf=None):
    host = lc.Host(conf)
    try:
        host.start()
        set_daemon_password(host, DAEMON_PASSWORD)
    except BaseException:
        host.destroy()
        raise
    return host


def status_answered(host):
    """The next status request is answered (generous bound: answered at all)."""
    r = host.enter("/usr/bin/python3", "-c", RAW, DAEMON_PASSWORD, str(PORT), "status", "-1",
                   "0", timeout=60)
    return r.stdout.splitlines()[:1] == ["HTTP/1.1 200 OK"], r


def scenario_zeep():
    with started_host() as h:
        r = h.enter("/usr/bin/python3", "-c", ZEEP, WSDL, DAEMON_PASSWORD, str(PORT),
                    timeout=240)
        say(r.stdout.strip())
        check(r.returncode == 0, "the standard client's scenario", r.stdout, r.stderr[-3000:])


def daemon_memory(host):
    """Peak and current resident size (kB) of the master daemon."""
    pid = host.master_pid()
    text = host.py("print(open('/proc/%d/status').read())" % pid)
    fields = dict(l.split(":", 1) for l in text.splitlines() if ":" in l)
    return int(fields["VmHWM"].split()[0]), int(fields["VmRSS"].split()[0])


def scenario_hostile():
    with started_host() as h:
        # Refusals of the caller's request: the sender code of the reply's own envelope version
        # (a reply to a request whose envelope was not read is in 1.1), with HTTP 500 in 1.1 and
        # 400 in 1.2; the same words every time (the fault rows run several times).
        sender = {"1.1": ("SOAP-ENV:Client", "HTTP/1.1 500 "),
                  "1.2": ("SOAP-ENV:Sender", "HTTP/1.1 400 ")}
        for kind, declared, send, expect in (
                ("text", -1, 0, "fault"),
                ("notsoap", -1, 0, "fault"),
                ("attrs", -1, 0, "fault"),
                ("attrs11", -1, 0, "fault"),
                ("attrs12", -1, 0, "fault"),
                ("mismatch11", -1, 0, "fault"),
                ("mismatch12", -1, 0, "fault"),
                ("big", 50 << 20, 0, "HTTP/1.1 413 "),
                ("chunked", -1, 5 << 20, "HTTP/1.1 413 "),
                ("truncated", -1, 0, "")):
            answers = set()
            for _ in range(6 if expect == "fault" else 1):
                r = h.enter("/usr/bin/python3", "-c", RAW, DAEMON_PASSWORD, str(PORT), kind,
                            str(declared), str(send), timeout=120)
                check(r.returncode == 0, "raw request %s" % kind, r)
                answers.add(r.stdout.strip())
            line = r.stdout.strip().split("\n")[0]
            say("%s: %s" % (kind, " / ".join(sorted(answers))))
            if expect == "fault":
                check(len(answers) == 1, "%s gets the same answer every time" % kind, answers)
                words = line.split()
                check(words[-3] == "fault" and words[-1] in sender and
                      words[-2] == sender[words[-1]][0] and
                      line.startswith(sender[words[-1]][1]),
                      "%s gets the sender code and HTTP status of its reply's version" % kind,
                      line)
                if kind.startswith("mismatch"):
                    check(words[-1] == kind[-2] + "." + kind[-1] and
                          r.stdout.strip().endswith("The request is not well-formed XML"),
                          "%s is refused as not well-formed in its own version" % kind,
                          r.stdout)
            elif expect:
                check(line.startswith(expect), "%s is refused" % kind, line)
            else:  # dropped after the receive time-out, never served
                check("200 OK" not in line, "a truncated request is not served", line)
            ok, r = status_answered(h)
            check(ok, "status answered after %s" % kind, r)

        before = daemon_memory(h)
        for declared in (50 << 20, 0):  # declared 50 MB, then 50 MB without a declared length
            r = h.enter("/usr/bin/python3", "-c", FLOOD, DAEMON_PASSWORD, str(PORT), "8",
                        str(declared), timeout=300)
            say("eight oversized requests (%s): %s" % (
                "declared" if declared else "chunked", r.stdout.strip()))
            check(r.returncode == 0 and "200 OK" not in r.stdout, "oversized requests refused", r)
            ok, r = status_answered(h)
            check(ok, "status answered after the oversized requests", r)
        peak, now = daemon_memory(h)
        say("daemon memory: peak %d kB before, %d kB after eight oversized requests twice "
            "(resident now %d kB)" % (before[0], peak, now))
        # 8 x 50 MB would be 400 MB held; the limit is 4 MB a request.
        check(peak - before[0] < 100 * 1024, "daemon memory bounded", before, peak)

        # Many connections that never finish their request: the caps and the receive time-out
        # bound them, and the service keeps answering root.
        holders = subprocess.Popen(
            [lc.SIMHOST, "enter", h.sim, "--", "/usr/bin/setpriv", "--reuid=1001",
             "--regid=10", "--clear-groups", "/usr/bin/python3", "-c",
             "import socket,time\n"
             "s=[socket.create_connection(('localhost', %d)) for _ in range(300)]\n"
             "[c.sendall(b'POST / HTTP/1.1\\r\\nContent-Length: 1000\\r\\n') for c in s]\n"
             "print('held', flush=True); time.sleep(300)" % PORT],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = kvhost.readline_within(holders.stdout, "the connection holders' line").strip()
            check(line == "held", "300 connections opened", line, holders.poll())
            check(kvhost.all_accepted(h.enter, PORT),
                  "the daemon accepted the 300 held connections", holders.poll())
            threads = int(h.py("import os; print(len(os.listdir('/proc/%d/task')))" %
                               h.master_pid()).strip())
            say("daemon threads with 300 held connections: %d" % threads)
            check(threads < 40, "the held connections do not each hold a thread", threads)
            ok, r = status_answered(h)
            check(ok, "status answered while 300 connections are held", r)
        finally:
            holders.kill()
            holders.wait(timeout=60)
        # One caller (root over loopback here) holds at most its cap of connections, each
        # promising a body it never sends; root's status and stop are answered meanwhile.
        cap = lc.DEFAULT_PER_CALLER_CAP
        holders = subprocess.Popen(
            [lc.SIMHOST, "enter", h.sim, "--", "/usr/bin/python3", "-c", HOLD, str(PORT), "64",
             str(cap)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = kvhost.readline_within(holders.stdout, "the connection holders' line").strip()
            say("64 connections of one caller: %s" % line)
            words = line.split()
            check(len(words) == 2 and words[0] == "open" and int(words[1]) <= cap,
                  "one caller holds at most its cap of %d connections" % cap, line,
                  holders.poll())
            r = h.kvd("status", timeout=20)
            check(r.returncode == 0 and r.stdout.startswith("Kelvane Daemon Version"),
                  "root's status answered while one caller holds its cap", r)
            r = h.kvd("stop", timeout=20)
            check(r.returncode == 0, "stop answered while one caller holds its cap", r)
            check(h.wait_gone(10), "the daemon stopped while one caller holds its cap",
                  h.daemons())
            check(holders.poll() is None, "the caller still held its connections meanwhile")
        finally:
            holders.kill()
            holders.wait(timeout=60)


# Run inside the host: N connections of one caller, each announcing a body of 100000 bytes and
# sending one byte of it. Prints how many the daemon still holds open ("open N") once no more
# than the cap are (a connection answered or closed stays so, so the count only falls), or
# after 90 s when the daemon never gets there; then keeps them until it is killed.
HOLD = r"""
import select, socket, sys, time
port, n, cap = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
held = []
for _ in range(n):
    s = socket.create_connection(('localhost', port), timeout=10)
    s.sendall(b'POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n<')
    held.append(s)
deadline = time.monotonic() + 90
while True:
    # a connection the daemon answered (503) or closed is readable
    ready, _, _ = select.select(held, [], [], 0)
    if len(held) - len(ready) <= cap or time.monotonic() > deadline:
        break
    time.sleep(0.2)
print('open %d' % (len(held) - len(ready)), flush=True)
time.sleep(600)
"""


SECRET = "Kv-Known.Secret 77"


def scenario_secrets():
    with started_host({"trace-level": "7"}) as h:
        lc.install_client(h)
        r = h.enter(lc.CLIENT, "execute", "19",
                    "cmd_line=kelvane config set filer1 root %s" % SECRET, "user=root",
                    "password=" + SECRET, "elem=1:filer1", "elem=2:root," + SECRET,
                    timeout=120)
        say("config set through the service: exit %d" % r.returncode)
        # Status reports while the record is known, then a normal stop: everything written.
        h.kvd("status")
        r = h.kvd("stop")
        check(r.returncode == 0, "stop", r)
        leaks = []
        for top in (h.root, h.sim):
            for base, dirs, files in os.walk(top):
                # the installed programs and the machine's /usr overlay hold no logs
                dirs[:] = [d for d in dirs if os.path.join(base, d) not in (
                    h.root + "/usr", h.root + "/proc", h.root + "/sys", h.root + "/dev",
                    h.sim + "/root")]
                for name in files:
                    path = os.path.join(base, name)
                    try:
                        with open(path, "rb") as f:
                            if SECRET.encode() in f.read():
                                leaks.append(path)
                    except OSError:
                        pass
        check(not leaks, "the password is written nowhere in clear", leaks)
        logs = [p for p in ("/var/log/kelvaned.trace", "/var/log/kelvaned.trace.heartbeat",
                            "/var/log/kelvane.trace", "/var/log/kelvane.audit",
                            "/var/log/kelvane.recovery")
                if os.path.exists(h.root + p)]
        check("/var/log/kelvaned.trace" in logs, "the daemon trace was written", logs)
        with open(h.root + "/var/log/kelvaned.trace", errors="replace") as f:
            trace = f.read()
        # Every place that writes the command line was reached, and masked it.
        for line in ("command to execute = kelvane config set filer1 root ********",
                     "build_legacy_command_info(): cmd_line kelvane config set filer1 root "
                     "********",
                     "cmelem val: ********"):
            check(line in trace, "the trace has the masked line: " + line)
        modes = {p: oct(os.stat(h.root + p).st_mode & 0o777) for p in logs}
        check(all(m == "0o600" for m in modes.values()), "logs are their owner's only", modes)


SCENARIOS = {
    "zeep": scenario_zeep,
    "hostile": scenario_hostile,
    "secrets": scenario_secrets,
}


def can_run():
    if not lc.can_run():
        return False
    return subprocess.run(["/usr/bin/python3", "-c", "import zeep"],
                          capture_output=True, timeout=60).returncode == 0


def main():
    return kvhost.run_scenarios(SCENARIOS, can_run(),
                                "skipped: needs root, namespaces, a built kelvaned and "
                                "python3-zeep")


if __name__ == "__main__":
    sys.exit(main())
