#!/usr/bin/python3
"""End to end: the daemon's admin services and the WSDLs installed with the product, as a
standard SOAP client (python3-zeep in strict mode, built from the installed WSDLs alone) sees
them inside a simulated host whose kelvaned reaches the classic system sys1.

Every installed WSDL loads with all its operations and names the daemon's default port; the
listing of the web services answers a caller without credentials; a phone-home send reaches
sys1 and the flag file, and its refusals (no storage system, no category), a caller without
credentials and a wrong password send nothing; the reserved operations are faults for any
caller; the command-line service refuses a caller without credentials with 401 and a request
above the size limit as before. A daemon serving HTTPS lists its services at
"https://localhost:" and its HTTPS port, where it is reached.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root, namespaces and
python3-zeep.
"""

import os
import tempfile
import textwrap
import unittest

import client_protocol_test
import daemon_lifecycle_test as lifecycle
import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
WSDL_DIR = "/opt/TSLYkelvane/wsdl"
PASSWORD = "Adm-pass 47"
PORT = 4094
MAX_REQUEST = 65536

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol1" size="1g"/>
      </system>
    </storage-sim>
    """)

# Runs inside the host. Prints one line per step; exits non-zero at the first failure.
CLIENT = r'''
import base64, os, socket, sys
import requests
from requests.auth import HTTPBasicAuth
import zeep
from zeep.exceptions import Fault, TransportError

where, password, port, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
url = 'http://localhost:%d' % port
INSTALLED = {'KVAdminHttp', 'KVAdmin2', 'KVDiscoveryHttp', 'KVProvisionHttp', 'KVSnapshotHttp',
             'KVSnapRemoteHttp', 'KVDatasetHttp', 'KVCloneSplitHttp', 'KVXCLI'}
ADMIN = 'http://localhost/Kelvane/Admin/v_1.0/'

def ok(cond, what, *details):
    if not cond:
        sys.exit('FAILED: %s %r' % (what, details))
    print('ok', what, flush=True)

last_status = [None]  # the HTTP status of the last answer any client got

def load(name, secret=None):
    session = requests.Session()
    if secret is not None:
        session.auth = HTTPBasicAuth('root', secret)
    session.hooks['response'].append(lambda r, *a, **k: last_status.__setitem__(0, r.status_code))
    return zeep.Client('%s/%s.wsdl' % (where, name), settings=zeep.Settings(strict=True),
                       transport=zeep.Transport(session=session, timeout=120))

def status_of(call, *args, **kw):
    """'ok', or 'fault' or 'refused', with the HTTP status of the answer."""
    try:
        call(*args, **kw)
        return 'ok'
    except Fault:
        return 'fault %s' % last_status[0]
    except TransportError as e:
        return 'refused %s' % e.status_code

found = {f[:-5] for f in os.listdir(where) if f.endswith('.wsdl')}
ok(found == INSTALLED, 'the installed WSDLs', sorted(found))
for name in sorted(found):
    c = load(name)
    ports = [p for s in c.wsdl.services.values() for p in s.ports.values()]
    ok(len(ports) == 1 and ports[0].binding_options['address'].startswith(
        'http://localhost:%d' % port) and len(ports[0].binding._operations) > 0,
       '%s loads, %d operations, at %s' % (name, len(ports[0].binding._operations),
                                           ports[0].binding_options['address']))

listing = load('KVAdmin2').create_service('{%sKVAdmin}KVAdmin2' % ADMIN, url)
info = listing.KVAdminGetWebServicesInfo()
ok(info.Version.Major == 5 and info.Version.Minor == 2, 'version 5.2', info.Version)
services = info.Services.WebServiceInfo
ok([s.ServiceName for s in services] == [
    'KelvaneAdminService', 'KelvaneDatasetService', 'KelvaneDiscoveryService',
    'KelvaneProvisionService', 'KelvaneSnapRemoteService', 'KelvaneSnapshotService_1_1'],
   'six services in order without credentials', [s.ServiceName for s in services])
dataset = services[1].Interfaces.InterfaceInfo[0]
ok(dataset.BindingName == 'KVDatasetHttp_1_1' and
   dataset.Address == ['http://localhost:%d/Kelvane/KVDataset/v_11' % port],
   'the dataset service address', dataset)

def admin(secret=password):
    return load('KVAdminHttp', secret).create_service('{%sKVAdminHttp}KVAdminHttp' % ADMIN, url)

def event(**over):
    e = {'EventSource': 'src', 'ApplicationVersion': '1.0', 'Category': 'cat',
         'EventDescription': 'desc', 'EventId': 3, 'SendReport': 0, 'LogLevel': 5}
    e.update(over)
    return e

sent = admin().KVAdminSendHomecall(Message=event(), StorageControllerName='sys1')
ok(sent.returnCode == 0 and sent.text == 'HCAL sent successfully', 'phone-home sent', sent)
flag = open('/tmp/.kelvane_hcal_sent').read()
ok(flag == 'homecall kvapi invoked\neventSource:src\ncategory:cat\neventId:3\nlogLevel:5\n'
   'event description:desc', 'the flag file', flag)
os.remove('/tmp/.kelvane_hcal_sent')

empty = admin().KVAdminSendHomecall(Message=event(Category='refused'), StorageControllerName='')
ok(empty.text == 'ERROR: Invalid storage controller name' and empty.severity == 3 and
   empty.messageNumber == 1 and empty.source == 'KVAPI handler' and empty.returnCode != 0,
   'empty storage controller refused', empty)
nocat = admin().KVAdminSendHomecall(Message=event(Category=None), StorageControllerName='sys1')
ok(nocat.text == 'ERROR: Invalid homecall message parameter' and nocat.returnCode != 0,
   'no category refused', nocat)
for what, secret in (('without credentials', None), ('with a wrong password', 'wrong')):
    got = status_of(admin(secret).KVAdminSendHomecall, Message=event(Category='refused'),
                    StorageControllerName='sys1')
    ok(got.endswith(' 401'), 'phone-home %s: 401' % what, got)
ok(not os.path.exists('/tmp/.kelvane_hcal_sent'), 'nothing sent by the refusals')

for what, secret in (('without credentials', None), ('with the password', password)):
    service = admin(secret)
    for op in ('KVAdminProductListInfo', 'KVAdminProductSetConfig', 'KVAdminAPIProxy',
               'KVAdminSetStorageSystemCredentials'):
        got = status_of(getattr(service, op))
        ok(got.startswith('fault '), '%s %s: a fault' % (op, what), got)

cli = load('KVXCLI').create_service('{http://localhost/Kelvane/CLI/v_1.0/KVXCLI.wsdl}KVXCLI', url)
got = status_of(cli.KVXCommandStatus, tag='Ab12Cd34Ef')
ok(got.endswith(' 401'), 'command-line service without credentials: 401', got)

auth = base64.b64encode(('root:%s' % password).encode()).decode()
s = socket.create_connection(('localhost', port), timeout=60)
s.sendall(('POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\n'
           'Content-Length: %d\r\nAuthorization: Basic %s\r\nConnection: close\r\n\r\n' %
           (limit + 1, auth)).encode())
first = s.recv(200).split(b'\r\n', 1)[0]
ok(first.startswith(b'HTTP/1.1 413 '), 'a request above the size limit refused', first)
print('all steps passed')
'''


class AdminService(sanhost.DaemonSanHostCase):
    PREFIX = "e2e-admin-service-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    DAEMON_PASSWORD = PASSWORD
    DAEMON_CONF = dict(sanhost.DaemonSanHostCase.DAEMON_CONF,
                       **{"daemon-request-max-size": str(MAX_REQUEST)})

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        with open(os.path.join(cls.tools, "api.py"), "w") as f:
            f.write(sanhost.STORAGE_API)

    def events(self):
        state = self.api("sys1", "sim-state-dump").find("state")
        return [(e.findtext("seq"), e.findtext("event-source"), e.findtext("category"),
                 e.findtext("event-description"), e.findtext("event-id"),
                 e.findtext("log-level")) for e in state.find("homecall-events")]

    def test_standard_client(self):
        before = {e[0] for e in self.events()}
        r = kvhost.run(self.SIMHOST, "enter", self.sim, "--", "/usr/bin/python3", "-c", CLIENT,
                       WSDL_DIR, PASSWORD, str(PORT), str(MAX_REQUEST), timeout=900)
        print(r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        new = [e[1:] for e in self.events() if e[0] not in before]
        # The refused requests sent nothing: only the one event reached sys1.
        self.assertEqual(new, [("src", "cat", "desc", "3", "5")])


# Runs inside the host: the listing over HTTPS, the daemon's certificate trusted, no
# credentials. Prints the addresses.
HTTPS_CLIENT = r'''
import sys
import requests
import zeep
wsdl, pem, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
session = requests.Session()
session.verify = pem
c = zeep.Client(wsdl, settings=zeep.Settings(strict=True), transport=zeep.Transport(session=session))
listing = c.create_service('{http://localhost/Kelvane/Admin/v_1.0/KVAdmin}KVAdmin2',
                           'https://localhost:%d' % port)
for s in listing.KVAdminGetWebServicesInfo().Services.WebServiceInfo:
    print(s.Interfaces.InterfaceInfo[0].Address[0])
'''


class ListingOverHttps(unittest.TestCase):
    PEM = "/opt/TSLYkelvane/kelvaned.pem"
    HTTPS_PORT = 4195

    def test_the_listing_names_the_https_scheme_and_port(self):
        conf = {"use-https-to-daemon": "on", "kvx-daemon-certificate-path": self.PEM,
                "daemon-https-port": str(self.HTTPS_PORT)}
        with lifecycle.Host(conf) as h:
            work = tempfile.mkdtemp(dir=h.top)
            with open(h.root + self.PEM, "w") as f:
                f.write(client_protocol_test.make_certificate(work, "daemon"))
            os.chmod(h.root + self.PEM, 0o600)
            h.start()
            r = h.enter("/usr/bin/python3", "-c", HTTPS_CLIENT, WSDL_DIR + "/KVAdmin2.wsdl",
                        self.PEM, str(self.HTTPS_PORT), timeout=300)
            h.kvd("stop")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr[-3000:])
            addresses = r.stdout.split()
            self.assertEqual(len(addresses), 6, r.stdout)
            self.assertEqual(addresses[1],
                             "https://localhost:%d/Kelvane/KVDataset/v_11" % self.HTTPS_PORT)
            for address in addresses:
                self.assertTrue(address.startswith("https://localhost:%d/" % self.HTTPS_PORT),
                                address)


if __name__ == "__main__":
    kvhost.main(ready=all((STORAGE_SIM, PWSET_HELPER)) and sanhost.zeep_present(),
                why="skipped: needs root, namespaces, storage-sim, pwset_helper and python3-zeep")
