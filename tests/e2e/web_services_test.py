#!/usr/bin/python3
"""End to end: the daemon's discovery, provisioning and snapshot web services and the internal
snapshot operations of the command-line service, as a standard SOAP client (python3-zeep in
strict mode, one client per WSDL installed with the product) calls them inside a simulated
host whose kelvaned reaches the classic system sys1.

One scenario, in the order a caller would go: host information; can-create on sys1's vol1;
create of /mnt/ws on a new disk set and host volume; refusals before any storage work; the
file-system, storage-resource and snapshot listings with their messages; snapshot create,
connect of the copy under new names, disconnect; restore as a job (tag, status, result, the
child stopped, the tag gone); the internal create, restore and connect; wrong password; an
operation that is not served answered with a fault.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER. Needs root, namespaces and
python3-zeep.
"""

import os
import textwrap
import unittest

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
PASSWORD = "Ws-pass 46"
PORT = 4094
# The WSDLs as the product installs them.
WSDL_DIR = "/opt/TSLYkelvane/wsdl"

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="sys1" address="127.0.0.2" user="root" password="sys1 secret">
        <volume name="vol0" size="1g">
          <file path="kvprbac/kvgeneric.prbac">ALL ACCESS</file>
        </volume>
        <volume name="vol1" size="8g"/>
      </system>
    </storage-sim>
    """)

# Runs inside the host. Prints one line per step; exits non-zero at the first failure.
CLIENT = r'''
import os, sys, time
import requests
from requests.auth import HTTPBasicAuth
import zeep
from zeep.exceptions import Fault, TransportError

where, password, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
url = 'http://localhost:%d' % port
SERVICES = {'KVDiscoveryHttp': 'http://localhost/Kelvane/Discovery/v_1.0/KVDiscoveryHttp',
            'KVProvisionHttp': 'http://localhost/Kelvane/Provision/v_1.0/KVProvisionHttp',
            'KVSnapshotHttp': 'http://localhost/Kelvane/Snapshot/v_1_1/KVSnapshotHttp_1_1',
            'KVXCLI': 'http://localhost/Kelvane/CLI/v_1.0/KVXCLI.wsdl'}

def service(name, user='root', secret=password):
    session = requests.Session()
    session.auth = HTTPBasicAuth(user, secret)
    c = zeep.Client('%s/%s.wsdl' % (where, name), settings=zeep.Settings(strict=True),
                    transport=zeep.Transport(session=session, timeout=600))
    return c.create_service('{%s}%s' % (SERVICES[name], name), url)

def ok(cond, what, *details):
    if not cond:
        sys.exit('FAILED: %s %r' % (what, details))
    print('ok', what, flush=True)

def mounted(path):
    # bind mounts of the simulated host share the device number: ask the mount table
    return any(l.split()[4] == path for l in open('/proc/self/mountinfo'))

def faults(call, *args, **kw):
    try:
        call(*args, **kw)
    except Fault as e:
        return True
    return False

def exit_of(code):
    # the exit statuses of the codes these steps compare exactly (the error table's)
    return {3: 101, 72: 104}[code]

disc, prov, snap, cli = (service(n) for n in
                         ('KVDiscoveryHttp', 'KVProvisionHttp', 'KVSnapshotHttp', 'KVXCLI'))
res = lambda t, n: {'ResourceType': t, 'ResourceName': n}
ress = lambda *r: {'KVStorageResource': list(r)}
loc = lambda s, sys_=None, vol=None, r=None: {'SnapshotLocator': [
    {'SnapshotName': s, 'StorageSystemName': sys_, 'StorageVolumeName': vol,
     'StorageResource': r}]}

info = disc.KVDiscoveryGetInfo(IncludeStorageSystems=True)
ok(info.Message.returnCode == 0 and info.Host is not None, 'get info', info.Message)

can = prov.KVProvisionCanCreateStorage(StorageVolumePath='/vol/vol1/wslun',
                                       StorageSystemName='sys1')
ok(can.Message.returnCode == 0 and can.CreationInfo is not None, 'can create', can.Message)
# The check is about one LUN: a volume alone is the command's refusal, in the message.
vol = prov.KVProvisionCanCreateStorage(StorageVolumePath='/vol/vol1', StorageSystemName='sys1')
ok(vol.Message.returnCode != 0 and 'Bad lun name' in vol.Message.text,
   "a failed command: SOAP 0, the command's report", vol.Message)

def creation(**over):
    p = {'UseIgroups': False, 'Shared': False,
         'LunInfo': {'LunCreateParam': [{'StorageSystemName': 'sys1',
                                         'StorageVolumeName': 'vol1'}]},
         'DiskGroup': {'Name': 'wsdg', 'Size': 64 << 20}, 'addCreateDg': True,
         'FileSystem': {'MountPoints': {'Name': ['/mnt/ws']}}, 'createFileSystem': True}
    p.update(over)
    return p

for what, params, text in (
        ('two creation records', [creation(), creation()],
         'ERROR: StorageCreateParams size is not equal to one. (Creation of multiple filespecs '
         'using single API is not supported).'),
        ('LUN sizes differ', [{'UseIgroups': False, 'Shared': False, 'LunInfo': {'LunCreateParam': [
            {'LunName': 'a', 'LunSize': 4 << 20, 'StorageSystemName': 'sys1',
             'StorageVolumeName': 'vol1'},
            {'LunName': 'b', 'LunSize': 8 << 20, 'StorageSystemName': 'sys1',
             'StorageVolumeName': 'vol1'}]}}],
         'ERROR: Mismatch in lun sizes for different luns.'),
        ('file-system type 0', [creation(FileSystem={'FileSystemType': 0,
                                                     'MountPoints': {'Name': ['/mnt/ws']}})],
         'ERROR: Invalid FileSystemType given.')):
    r = prov.KVProvisionCreateStorage(StorageCreateParams={'StorageCreateParam': params})
    ok(r.Message.messageNumber == 1 and r.Message.severity == 3 and
       r.Message.returnCode != 0 and r.Message.text == text, 'refused: ' + what,
       r.Message)
ok(not os.path.exists('/dev/md/wsdg'), 'nothing made by the refusals')
# A disk-group size whose LUN (the size and the set's 8 MiB) would not fit in 64 bits: refused
# by the size adjustment, before any LUN.
for size in (2**64 - 1, 2**64 - (8 << 20)):
    r = prov.KVProvisionCreateStorage(StorageCreateParams={'StorageCreateParam': [
        creation(DiskGroup={'Name': 'wsdg', 'Size': size})]})
    ok(r.Message.messageNumber == 1540 and r.Message.returnCode != 0 and
       r.Message.text.startswith('Lun size not supported : %d' % size), 'size %d refused' % size,
       r.Message)
# Mount points a persistent mount-table entry cannot hold: refused by the name check.
before = sorted(os.listdir('/mnt'))
for n, mount in enumerate(('/mnt/k;touch /tmp/pwned1', '/mnt/$(touch /tmp/pwned2)',
                           '/mnt/`touch /tmp/pwned3`')):
    r = prov.KVProvisionCreateStorage(StorageCreateParams={'StorageCreateParam': [
        creation(FileSystem={'MountPoints': {'Name': [mount]}})]})
    ok(r.Message.messageNumber == 1501 and r.Message.returnCode != 0 and
       r.Message.text.startswith('File system mount point %s is invalid.' % mount),
       'mount point %r refused' % mount, r.Message)
    ok(not os.path.exists('/tmp/pwned%d' % (n + 1)), 'nothing ran %r' % mount)
ok(sorted(os.listdir('/mnt')) == before and not os.path.exists('/dev/md/wsdg'),
   'nothing made by the size and mount-point refusals', before, os.listdir('/mnt'))

created = prov.KVProvisionCreateStorage(StorageCreateParams={'StorageCreateParam': [creation()]})
ok(created.Message.returnCode == 0 and created.CreatedStorageList is not None,
   'create /mnt/ws', created.Message)
ok(mounted('/mnt/ws'), '/mnt/ws mounted')
with open('/mnt/ws/data', 'w') as f:
    f.write('ws1 data\n')

ok(faults(prov.KVProvisionExpandStorage), 'an operation that is not served: a fault')

fs = disc.KVDiscoveryFileSystemListInfo(FileSystemNames={'Name': ['/mnt/ws', '/mnt/none']})
ok(fs.Message.returnCode == 0 and fs.Message.messageNumber == 2712 and
   fs.Message.severity == 4 and fs.Message.text == 'File System(s) partially found' and
   len(fs.FileSystems.KVFileSystem) == 1, 'file systems partly found', fs.Message)
dgs_all = disc.KVDiscoveryStorageResourceListInfo()
dgs = disc.KVDiscoveryStorageResourceListInfo(ResourceType=4)
ok(dgs.Message.returnCode == 0 and dgs.StorageResources and
   all(e.ResourceType == 4 for e in dgs.StorageResources.KVStorageResourceInfo),
   'disk groups only', dgs.Message)
kinds = sorted({e.ResourceType for e in dgs_all.StorageResources.KVStorageResourceInfo})
print('kinds listed', kinds)
if 0 not in kinds:
    none = disc.KVDiscoveryStorageResourceListInfo(ResourceType=0)
    ok(none.Message.messageNumber == 1185 and none.Message.severity == 3,
       'no LUN entry left by the filter: nothing to list', none.Message)
mixed = disc.KVDiscoveryStorageResourceListInfo(
    StorageResources=ress(res(6, '/mnt/ws'), res(4, 'wsdg')))
ok(mixed.Message.messageNumber == 2724, 'a file system and a disk group refused', mixed.Message)

made = snap.KVSnapshotCreate(SnapshotCreateParams={'SnapshotName': 'ws1',
                                                   'StorageResources': ress(res(6, '/mnt/ws'))})
ok(made.Message.returnCode == 0 and made.Snapshots and
   len(made.Snapshots.SnapshotLocator) >= 1, 'snapshot create', made.Message)
listed = disc.KVDiscoverySnapshotListInfo(SnapshotLocator={
    'SnapshotName': 'ws1', 'StorageSystemName': 'sys1', 'StorageVolumeName': 'vol1'})
ok(listed.Message.returnCode == 0 and listed.Snapshots and
   len(listed.Snapshots.KVStorageSnapshot) == 1, 'snapshot list by locator', listed.Message)
# A snapshot name holding a control character is refused before anything is made.
broken = snap.KVSnapshotCreate(SnapshotCreateParams={'SnapshotName': 'a\nb',
                                                     'StorageResources': ress(res(6, '/mnt/ws'))})
ok(broken.Message.messageNumber == 1612 and broken.Message.returnCode != 0,
   'a line end in a snapshot name refused', broken.Message)
none = disc.KVDiscoverySnapshotListInfo(SnapshotLocator={
    'SnapshotName': 'a\nb', 'StorageSystemName': 'sys1', 'StorageVolumeName': 'vol1'})
ok(none.Snapshots and [e.Message.text for e in none.Snapshots.KVStorageSnapshot] ==
   ['Snapshot not found'], 'no snapshot a\\nb made', none.Message, none.Snapshots)
bad = disc.KVDiscoverySnapshotListInfo()
ok(bad.Message.text == 'Not valid inputs' and bad.Message.messageNumber == 14,
   'snapshot list without inputs', bad.Message)

conn = snap.KVSnapshotConnect(SnapshotConnectParams={
    'SnapshotToConnect': loc('ws1', 'sys1', 'vol1'),
    'StorageResourceMappings': {'StorageResourceMapping': [{
        'SourceResource': res(6, '/mnt/ws'), 'DestinationResource': res(6, '/mnt/ws_copy'),
        'DestinationDiskGroupName': 'wsdg_copy'}]}})
ok(conn.Message.returnCode == 0, 'connect /mnt/ws as /mnt/ws_copy', conn.Message)
ok(open('/mnt/ws_copy/data').read() == 'ws1 data\n', "the copy holds ws1's data")
# a reply of the message alone comes back as the message
gone = snap.KVSnapshotDisconnect(StorageResources=ress(res(6, '/mnt/ws_copy')))
ok(gone.returnCode == 0 and not mounted('/mnt/ws_copy'), 'disconnect', gone)
forced = snap.KVSnapshotDisconnect(StorageResources=ress(res(12, 'sys1:/vol/vol1/x')),
                                   ForceDisconnect=True)
ok(forced.returnCode == exit_of(3), 'LUNs with ForceDisconnect refused', forced)

with open('/mnt/ws/data', 'w') as f:
    f.write('changed\n')
def restore_param(resources, method=0, snapshot=None):
    return {'SnapshotRestoreParam': [{'Snapshots': snapshot or loc('ws1', 'sys1', 'vol1'),
                                      'Resources': resources, 'RestoreMethod': method,
                                      'PlainRestoreForce': True}]}
started = snap.KVSnapshotRestore(ArrayOfSnapshotRestoreParam=restore_param(ress(res(6, '/mnt/ws'))))
tag = started.JobId
ok(started.Message.returnCode == 0 and tag and
   started.Message.text == 'Restore started successfully tag ' + tag, 'restore started',
   started.Message)
early = snap.KVSnapshotJobResult(JobId=tag)
running = early.Message.text == 'Restore Job is still running tag ' + tag
ok(running and early.Message.returnCode != 0 or early.Message.returnCode == 0,
   'result at once: still running, or done', early.Message)
deadline = time.time() + 300
while True:
    st = snap.KVSnapshotJobStatus(JobId=tag)
    ok(st.Message.returnCode == 0, 'job status answered', st.Message)
    if st.JobState == 1:
        break
    ok(st.JobState == 0 and time.time() < deadline, 'job running', st.JobState)
    time.sleep(0.1)
result = snap.KVSnapshotJobResult(JobId=tag) if running else early
ok(result.Message.returnCode == 0, 'restore result', result.Message)
ok(open('/mnt/ws/data').read() == 'ws1 data\n', 'the restore brought back the data')
again = snap.KVSnapshotJobResult(JobId=tag)
ok(again.Message.text == 'Job not found tag ' + tag, 'the result is fetched once', again.Message)
unknown = snap.KVSnapshotJobResult(JobId='Zunknown00')
ok(unknown.Message.messageNumber == 72 and unknown.Message.returnCode == exit_of(72),
   'unknown tag', unknown.Message)
ranged = snap.KVSnapshotRestore(ArrayOfSnapshotRestoreParam=restore_param(ress(
    {'ResourceType': 12, 'ResourceName': 'sys1:/vol/vol1/l1',
     'Ranges': {'Range': [{'Start': 4096, 'End': 4096}]}})))
ok(ranged.Message.text == 'ERROR: Invalid Range specified for sys1:/vol/vol1/l1' and
   not ranged.JobId, 'an empty range refused', ranged.Message)
ok(faults(snap.KVSnapshotsRename) and faults(snap.KVSnapshotRename), 'renames: faults')

inner = cli.KVXInternalKVSnapshotCreate(SnapshotCreateParams={
    'SnapshotName': 'ws2', 'StorageResources': ress(res(6, '/mnt/ws')), 'Dataset': False})
ok(inner.Message.returnCode == 0, 'internal create', inner.Message)
refused = cli.KVXInternalKVSnapshotRestore(SnapshotRestoreParams={
    'Snapshots': loc('ws2', r=res(6, '/mnt/ws')), 'Resources': ress(res(6, '/mnt/ws')),
    'RestoreMethod': 3, 'Dataset': False})
ok(refused.Message.text == 'ERROR: Unable to determine snapshot name', 'internal restore '
   'needs the storage system', refused.Message)
irestore = cli.KVXInternalKVSnapshotRestore(SnapshotRestoreParams={
    'Snapshots': loc('ws2', 'sys1', 'vol1'), 'Resources': ress(res(6, '/mnt/ws')),
    'RestoreMethod': 3, 'Dataset': False})
ok(irestore.Message.returnCode == 0 and irestore.JobId, 'internal restore started',
   irestore.Message)
deadline = time.time() + 300
while snap.KVSnapshotJobStatus(JobId=irestore.JobId).JobState != 1:
    ok(time.time() < deadline, 'internal restore ends')
    time.sleep(0.1)
preview = snap.KVSnapshotJobResult(JobId=irestore.JobId)
ok(preview.Message.text is not None, 'internal restore result fetched', preview.Message)
ok(faults(cli.KVXInternalKVSnapshotConnect, SnapshotConnectParams={
    'SnapshotToConnect': loc('ws2', 'sys1', 'vol1'),
    'StorageResourceMappings': {'StorageResourceMapping': [
        {'SourceResource': res(6, '/mnt/ws')}]}, 'CloneLevel': 5, 'Dataset': False}),
   'internal connect with clone level 5: a fault')

failed = snap.KVSnapshotCreate(SnapshotCreateParams={
    'SnapshotName': 'ws3', 'StorageResources': ress(res(6, '/mnt/notmounted'))})
ok(failed.Message.returnCode != 0 and failed.Message.text, 'a failed command: its report',
   failed.Message)
try:
    service('KVDiscoveryHttp', secret='not the password').KVDiscoveryGetInfo(
        IncludeStorageSystems=False)
    sys.exit('FAILED: a wrong password was accepted')
except (Fault, TransportError) as e:
    ok('401' in str(getattr(e, 'status_code', '')) + str(getattr(e, 'code', '')) + str(e),
       'wrong password: 401', repr(e), getattr(e, 'status_code', None))
print('all steps passed')
'''


class WebServices(sanhost.DaemonSanHostCase):
    PREFIX = "e2e-web-services-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = {"sys1": ("127.0.0.2", "root", "sys1 secret")}
    DAEMON_PASSWORD = PASSWORD

    def test_standard_client(self):
        r = kvhost.run(self.SIMHOST, "enter", self.sim, "--", "/usr/bin/python3", "-c", CLIENT,
                       WSDL_DIR, PASSWORD, str(PORT), timeout=1500)
        print(r.stdout)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        # Every job of the client's calls has ended with its child daemon, the restores whose
        # results were collected among them: the master has no child left in any state.
        usage = kvhost.children_gone(self.enter)
        self.assertEqual(usage["children"], [], "a child daemon was left after the calls")


if __name__ == "__main__":
    kvhost.main(ready=all((STORAGE_SIM, PWSET_HELPER)) and sanhost.zeep_present(),
                why="skipped: needs root, namespaces, storage-sim, pwset_helper and python3-zeep")
