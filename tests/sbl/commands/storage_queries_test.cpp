// The web-service queries of the storage commands: the discovery records storage show builds for
// each object it meets (which answer a query kind gets, and the parent/child links of a resource
// list), the hand-over of a result into its reply, the host-information record (assistant type
// numbers, cluster flag, admin port, storage systems) and the can-create check against
// storage-sim (the answer's parts, its refusals and the message they leave in the reply).
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "soap/soapH.h"
#include "tests/sbl/commands/lun_world.h"
#include "tests/sbl/host/dg_world.h"

namespace {

// A query of the given type with a reply of its own in the job.
class QueryOp : public StorageOperation {
  public:
    QueryOp(int type, void* reply) : StorageOperation(type) {
        job.job->m_input.out_arg = reply;
        setJob(job.job);
        cmdInfo = &record;
    }
    ~QueryOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
        setJob(nullptr);
    }
    using Operation::errorReports;
    std::vector<int> numbers() const {
        std::vector<int> out;
        for (const ErrorReport* r : errorReports) out.push_back(r->getMessageNumber());
        return out;
    }
    optest::TestJob job{"root"};
    command_info record{};
};

std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// "type:name" of each entry, in order.
std::vector<std::string> entries(const KVCommon__ArrayOfKVStorageResource* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (const KVCommon__KVStorageResource* r : list->KVStorageResource)
        out.push_back(std::to_string(r->ResourceType) + ":" + text(r->ResourceName));
    return out;
}

// A disk group of the double with its two LUN devices, and a host volume on it.
struct Stack {
    explicit Stack(dgtest::World& w) {
        for (const char* disk : {"lunA", "lunB"}) {
            w.addLun(disk);
            w.vm->groups["acct"].disks.push_back(std::string("mplu:") + disk);
        }
        w.vm->groups["acct"].hostVolumes.push_back("d0");
        int status = 0;
        dg = DiskGroup::acquire(&w.op, status,
                                SoftPointer("DiskGroup", dgtest::longDg("acct"), "solarissvm"));
        hv = HostVolume::acquire(&w.op, status,
                                 SoftPointer("HostVolume", "/dev/md/acct/dsk/d0", "solarissvm"));
        devices.push_back(std::make_unique<PhysicalDevice>("/dev/dsk/c1t0d0s2"));
        devices.push_back(std::make_unique<PhysicalDevice>("/dev/dsk/c1t1d0s2"));
    }
    ~Stack() {
        if (hv != nullptr) HostVolume::release(hv);
        if (dg != nullptr) DiskGroup::release(dg);
    }
    DiskGroup* dg = nullptr;
    HostVolume* hv = nullptr;
    std::vector<std::unique_ptr<PhysicalDevice>> devices;
};

}  // namespace

// A resource list links the records upward: the devices are the disk group's parents, the disk
// group the host volume's, the host volume the file system's; each parent lists its children.
// The whole list then moves into the reply.
TEST(DiscoveryRecords, ResourceListLinksAndHandOver) {
    dgtest::World w;
    Stack stack(w);
    ASSERT_NE(stack.dg, nullptr);
    ASSERT_NE(stack.hv, nullptr);
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_RESOURCE_LIST_INFO, &reply);
    ASSERT_EQ(op.initDiscoverySpecifics(), 0);

    KVCommon__KVStorageResourceInfo* dgInfo = nullptr;
    ASSERT_EQ(op.handleDiskGroupForDiscoveryKvapi(stack.dg, dgInfo), 0);
    ASSERT_NE(dgInfo, nullptr);
    for (auto& device : stack.devices)
        EXPECT_EQ(op.handleBaseDeviceForDiscoveryKvapi(device.get(), nullptr, dgInfo), 0);
    KVCommon__KVStorageResourceInfo* hvInfo = nullptr;
    ASSERT_EQ(op.handleHostVolumeForDiscoveryKvapi(stack.hv, dgInfo, hvInfo), 0);
    ASSERT_NE(hvInfo, nullptr);
    EXPECT_EQ(op.handleFileSystemForDiscoveryKvapi(SoftPointer("FileSystem", "/mnt/acct", "ufs"),
                                                   nullptr, hvInfo),
              0);
    // A host volume whose disk group was not listed has no parent.
    KVCommon__KVStorageResourceInfo* orphan = nullptr;
    EXPECT_EQ(op.handleHostVolumeForDiscoveryKvapi(stack.hv, nullptr, orphan), 0);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Parents, nullptr);

    EXPECT_EQ(text(dgInfo->Name), "acct");
    EXPECT_EQ(text(dgInfo->SecondName), "acct");
    EXPECT_EQ(entries(dgInfo->Parents),
              (std::vector<std::string>{"0:/dev/dsk/c1t0d0s2", "0:/dev/dsk/c1t1d0s2"}));
    EXPECT_EQ(entries(dgInfo->Children), std::vector<std::string>{"5:d0"});
    EXPECT_EQ(text(hvInfo->Name), "/dev/md/acct/dsk/d0");
    EXPECT_EQ(text(hvInfo->SecondName), "acct/d0");
    EXPECT_EQ(entries(hvInfo->Parents), std::vector<std::string>{"4:acct"});
    EXPECT_EQ(entries(hvInfo->Children), std::vector<std::string>{"6:/mnt/acct"});

    bool empty = true;
    ASSERT_EQ(op.handOverDiscoveryResult(empty), 0);
    EXPECT_FALSE(empty);
    EXPECT_EQ(op.m_resourceInfoArray, nullptr);
    ASSERT_NE(reply.StorageResources, nullptr);
    const auto& list = reply.StorageResources->KVStorageResourceInfo;
    ASSERT_EQ(list.size(), 6u);
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]->ResourceType, 0);
        EXPECT_EQ(entries(list[i]->Children), std::vector<std::string>{"4:acct"});
    }
    EXPECT_EQ(text(list[4]->Name), "/mnt/acct");
    EXPECT_EQ(entries(list[4]->Parents), std::vector<std::string>{"5:/dev/md/acct/dsk/d0"});
}

// Which answer each query kind gets from the builders: a resource entry for the host
// information, the kind's own record for its own query, nothing for the command line and for the
// other kinds' queries.
TEST(DiscoveryRecords, AnswerByQueryKind) {
    struct Case {
        int type;
        std::vector<std::string> resources;  // host information's entries
        size_t diskGroups, hostVolumes;
    };
    const Case cases[] = {
        {KVAPI_DISCOVERY_GET_INFO,
         {"4:acct", "5:/dev/md/acct/dsk/d0", "0:/dev/dsk/c1t0d0s2", "6:/mnt/acct"},
         0,
         0},
        {KVAPI_DISCOVERY_DISK_GROUP, {}, 1, 0},
        {KVAPI_DISCOVERY_HOST_VOLUME, {}, 0, 1},
        {KVAPI_DISCOVERY_BASE_DEVICE, {}, 0, 0},
        {STORAGE_SHOW, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        dgtest::World w;
        Stack stack(w);
        ASSERT_NE(stack.dg, nullptr);
        ASSERT_NE(stack.hv, nullptr);
        QueryOp op(c.type, nullptr);
        ASSERT_EQ(op.initDiscoverySpecifics(), 0);
        KVCommon__KVStorageResourceInfo* record = nullptr;
        EXPECT_EQ(op.handleDiskGroupForDiscoveryKvapi(stack.dg, record), 0);
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(op.handleHostVolumeForDiscoveryKvapi(stack.hv, nullptr, record), 0);
        EXPECT_EQ(record, nullptr);
        // A base-device query without the LUN object has nothing to fill: left out.
        EXPECT_EQ(op.handleBaseDeviceForDiscoveryKvapi(stack.devices[0].get(), nullptr, nullptr),
                  0);
        EXPECT_EQ(op.handleFileSystemForDiscoveryKvapi(
                      SoftPointer("FileSystem", "/mnt/acct", "ufs"), nullptr, nullptr),
                  0);
        EXPECT_EQ(entries(op.m_resourceArray), c.resources);
        EXPECT_EQ(op.m_diskGroupArray != nullptr ? op.m_diskGroupArray->KVDiskGroup.size() : 0,
                  c.diskGroups);
        if (c.diskGroups > 0) {
            EXPECT_EQ(text(op.m_diskGroupArray->KVDiskGroup[0]->Name), "acct");
        }
        EXPECT_EQ(op.m_hostVolumeArray != nullptr ? op.m_hostVolumeArray->KVHostVolume.size() : 0,
                  c.hostVolumes);
        if (op.m_baseDeviceArray != nullptr) {
            EXPECT_TRUE(op.m_baseDeviceArray->KVBaseDevice.empty());
        }
    }
}

// A disk-group query that found nothing hands over an empty list and says so; the reply's
// message takes the query's report.
TEST(DiscoveryRecords, EmptyDiskGroupQuery) {
    _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_DISK_GROUP, &reply);
    ASSERT_EQ(op.initDiscoverySpecifics(), 0);
    op.reportError("StorageOperation", "???", 206006, CRBL_COMMANDERROR_LEVEL, 1185,
                   "storage show failed: no devices\n");
    bool empty = false;
    ASSERT_EQ(op.handOverDiscoveryResult(empty), 0);
    EXPECT_TRUE(empty);
    ASSERT_NE(reply.DiskGroups, nullptr);
    EXPECT_TRUE(reply.DiskGroups->KVDiskGroup.empty());
    EXPECT_EQ(op.m_diskGroupArray, nullptr);
    ASSERT_NE(reply.Message, nullptr);
    ASSERT_NE(reply.Message->messageNumber, nullptr);
    EXPECT_EQ(*reply.Message->messageNumber, 1185);
    EXPECT_EQ(reply.Message->returnCode, ErrorReport::exitStatusOfCode(206006));
    EXPECT_EQ(text(reply.Message->text), "storage show failed: no devices");
    // A message the command filled itself stays what it is through the dispatcher's copy.
    reply.Message->text = soap_strdup(op.job.soap, "API execution failed");
    op.reportError("StorageOperation", "???", 2, CRBL_COMMANDERROR_LEVEL, 1053, "later\n");
    EXPECT_EQ(op.apiUpdateErrorReport(KVAPI_DISCOVERY_DISK_GROUP), 0);
    EXPECT_EQ(text(reply.Message->text), "API execution failed");
    EXPECT_EQ(*reply.Message->messageNumber, 1185);
}

TEST(DiscoveryRecords, ErrorReportTextIsTakenOnce) {
    QueryOp op(STORAGE_SHOW, nullptr);
    op.reportError("/mnt/gone", "FileSpecOperation", 6, CRBL_COMMANDERROR_LEVEL, 1010,
                   "file system /mnt/gone does not exist");
    EXPECT_EQ(op.takeErrorReportText("FileSpecOperation", "/mnt/gone"),
              "file system /mnt/gone does not exist\n");
    EXPECT_TRUE(op.numbers().empty());
    EXPECT_EQ(op.takeErrorReportText("FileSpecOperation", "/mnt/gone"),
              "not found, additional information not available\n\n");
}

// ----- host information --------------------------------------------------------------------

namespace {

class TypedFs : public FsAssistantDouble {
  public:
    TypedFs(const std::string& name, const std::string& type)
        : FsAssistantDouble(name), type(type) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    std::string type;
};

class TypedVm : public VmAssistantDouble {
  public:
    TypedVm(const std::string& name, const std::string& type)
        : VmAssistantDouble(name), type(type) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    // As the host's volume manager: 8 MB of records on every LUN of a new group.
    int lunSizeForDgCreation(unsigned long long dgSize, unsigned int numLuns,
                             unsigned long long& lunSize) override {
        if (numLuns == 0) return CRBL_ERROR_INVALID_ARGUMENTS;
        lunSize = dgSize / numLuns + (8ull << 20);
        return 0;
    }
    std::string type;
};

class VersionOs : public OsAssistantDouble {
  public:
    VersionOs() : OsAssistantDouble("solaris") {}
    int getVersion(std::string& majorMinor, std::string&, std::string&,
                   std::string& error) override {
        if (versionStatus != 0) {
            error = "no release";
            return versionStatus;
        }
        majorMinor = "5.10";
        return 0;
    }
    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    int versionStatus = 0;
};

class TestCluster : public ClusterAssistantDouble {
  public:
    TestCluster() : ClusterAssistantDouble("testcluster") {}
    int isClusteredHost(bool& clustered) override {
        clustered = true;
        return 0;
    }
    int getType(std::string& type) override {
        type = "TESTCLUSTER";
        return 0;
    }
};

// The host's name resolves as the case says: the storage world runs the process in a network of
// its own with an /etc/hosts of the test's (never the machine's file).
class HostInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        std::ifstream in("/etc/hosts");
        savedHosts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        struct utsname names = {};
        ASSERT_EQ(uname(&names), 0);
        nodeName = names.nodename;
        resolveAs("127.0.0.99");
        ASSERT_TRUE(optest::configure({}));
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        os = doubles.reg<OsAssistant, VersionOs>();
        for (const char* type : {"nfs4", "ufs", "nfs"})
            doubles.reg<FsAssistant, TypedFs>(type, type);
        doubles.reg<VmAssistant, TypedVm>("solarissvm", "svm");
        assttest::emptyRegistry<ClusterAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
    }
    void TearDown() override {
        if (!savedHosts.empty()) std::ofstream("/etc/hosts", std::ios::trunc) << savedHosts;
        config_deinit();
    }
    // The node name's line of /etc/hosts (none for an empty address).
    void resolveAs(const std::string& address) {
        std::ofstream out("/etc/hosts", std::ios::trunc);
        out << savedHosts;
        if (!address.empty()) out << address << " " << nodeName << "\n";
    }

    assttest::Doubles doubles;
    VersionOs* os = nullptr;
    std::string savedHosts, nodeName;
};

}  // namespace

TEST_F(HostInfo, HostRecord) {
    struct utsname names = {};
    ASSERT_EQ(uname(&names), 0);
    _KVDiscovery__KVDiscoveryGetInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_GET_INFO, &reply);
    ASSERT_EQ(op.initDiscoverySpecifics(), 0);
    ASSERT_EQ(op.getHostEntities(nullptr, &reply), 0);
    ASSERT_NE(reply.Host, nullptr);
    const KVCommon__KVHost& host = *reply.Host;
    EXPECT_EQ(text(host.HostName), names.nodename);
    EXPECT_EQ(text(host.OsName), names.sysname);
    EXPECT_EQ(text(host.OsVersion), "5.10");
    // This machine's own system name picks the row.
    const std::map<std::string, std::pair<int, std::string>> rows = {{"SunOS", {0, "SPARC"}},
                                                                     {"Linux", {3, "x86"}}};
    ASSERT_TRUE(rows.count(names.sysname)) << names.sysname;
    EXPECT_EQ(host.OsType, rows.at(names.sysname).first);
    EXPECT_EQ(text(host.Architecture), rows.at(names.sysname).second);
    ASSERT_NE(host.FileSystemTypes, nullptr);
    EXPECT_EQ(host.FileSystemTypes->FileSystemType, (std::vector<int>{7, 6, 7}));
    ASSERT_NE(host.VolumeTypes, nullptr);
    ASSERT_EQ(host.VolumeTypes->VolumeType.size(), 1u);
    const KVCommon__VolumeType* vt = host.VolumeTypes->VolumeType[0];
    ASSERT_NE(vt->Type, nullptr);
    EXPECT_EQ(*vt->Type, 3);
    ASSERT_NE(vt->LogicalVolume, nullptr);
    EXPECT_EQ(vt->LogicalVolume->VolumeManager, 2);
    ASSERT_NE(vt->LogicalVolume->RaidTypes, nullptr);
    EXPECT_EQ(vt->LogicalVolume->RaidTypes->RaidType, std::vector<int>{5});
    EXPECT_FALSE(host.Clustered);
    ASSERT_NE(host.StorageResources, nullptr);
    EXPECT_EQ(op.m_resourceArray, nullptr);
    ASSERT_NE(host.AdminPort, nullptr);
    EXPECT_EQ(host.AdminPort->Port, g_contactHTTP_port_daemon);
    ASSERT_NE(host.AdminPort->Protocols, nullptr);
    EXPECT_EQ(host.AdminPort->Protocols->AdminProtocol,
              std::vector<KVCommon__AdminProtocol>{KVCommon__AdminProtocol__HTTP});
    EXPECT_EQ(text(host.AdminPort->Address), "127.0.0.99");
    // Without "all" the storage systems are not asked for.
    EXPECT_EQ(host.StorageSystems, nullptr);
    // What the show inside found (here: nothing to list) is no failure of the host record.
    EXPECT_TRUE(op.numbers().empty());
}

TEST_F(HostInfo, ClusteredHttpsHostWithStorageSystemsAsked) {
    doubles.reg<ClusterAssistant, TestCluster>();
    const int savedHttps = g_useHttps_daemon;
    g_useHttps_daemon = 1;
    _KVDiscovery__KVDiscoveryGetInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_GET_INFO, &reply);
    op.record.all = 1;
    // The message record the service made for the reply stays empty.
    reply.Message = soap_new_KVCommon__KVMessage(op.job.soap);
    ASSERT_EQ(op.initDiscoverySpecifics(), 0);
    EXPECT_EQ(op.getHostEntities(nullptr, &reply), 0);
    ASSERT_NE(reply.Message, nullptr);
    EXPECT_EQ(reply.Message->returnCode, 0);
    EXPECT_EQ(reply.Message->text, nullptr);
    g_useHttps_daemon = savedHttps;
    ASSERT_NE(reply.Host, nullptr);
    EXPECT_TRUE(reply.Host->Clustered);
    ASSERT_NE(reply.Host->AdminPort, nullptr);
    EXPECT_EQ(reply.Host->AdminPort->Port, g_contactHTTPS_port_daemon);
    EXPECT_EQ(reply.Host->AdminPort->Protocols->AdminProtocol,
              std::vector<KVCommon__AdminProtocol>{KVCommon__AdminProtocol__HTTPS});
    // No storage system is configured here: an empty list.
    ASSERT_NE(reply.Host->StorageSystems, nullptr);
    EXPECT_TRUE(reply.Host->StorageSystems->StorageSystemInfo.empty());
}

// A name with only an IPv6 address leaves the address empty, with port and protocol; a name
// that does not resolve ends the query with report 2631, the record filled up to the port.
TEST_F(HostInfo, AdminAddressOfTheHostName) {
    struct Case {
        const char* hostsAddress;
        bool resolves;
    };
    for (const Case c : {Case{"::9", true}, Case{"", false}}) {
        SCOPED_TRACE(c.hostsAddress);
        resolveAs(c.hostsAddress);
        _KVDiscovery__KVDiscoveryGetInfoResponse reply;
        QueryOp op(KVAPI_DISCOVERY_GET_INFO, &reply);
        ASSERT_EQ(op.initDiscoverySpecifics(), 0);
        const int status = op.getHostEntities(nullptr, &reply);
        ASSERT_NE(reply.Host, nullptr);
        EXPECT_NE(reply.Host->FileSystemTypes, nullptr);
        if (c.resolves) {
            EXPECT_EQ(status, 0);
            ASSERT_NE(reply.Host->AdminPort, nullptr);
            EXPECT_EQ(text(reply.Host->AdminPort->Address), "");
            EXPECT_EQ(reply.Host->AdminPort->Port, g_contactHTTP_port_daemon);
            EXPECT_EQ(reply.Host->AdminPort->Protocols->AdminProtocol.size(), 1u);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_EQ(op.numbers().back(), 2631);
            EXPECT_EQ(reply.Host->AdminPort, nullptr);
        }
    }
}

// A failing OS version ends the query with its report; what was filled before stays.
TEST_F(HostInfo, VersionFailureKeepsThePartlyFilledRecord) {
    os->versionStatus = 13;
    _KVDiscovery__KVDiscoveryGetInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_GET_INFO, &reply);
    ASSERT_EQ(op.initDiscoverySpecifics(), 0);
    EXPECT_EQ(op.getHostEntities(nullptr, &reply), 13);
    EXPECT_EQ(op.numbers().back(), 2630);
    ASSERT_NE(reply.Host, nullptr);
    EXPECT_NE(reply.Host->HostName, nullptr);
    EXPECT_EQ(reply.Host->OsVersion, nullptr);
    EXPECT_EQ(reply.Host->AdminPort, nullptr);
}

// ----- storage systems and can-create against storage-sim ----------------------------------

namespace {

class QueryWorld : public lunworld::LunWorld {
  protected:
    void SetUp() override {
        LunWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* type : {"UFS", "nfs"}) doubles->reg<FsAssistant, TypedFs>(type, type);
        // The storage stack's volume manager first, then one of a type the tables lack.
        doubles->reg<VmAssistant, TypedVm>("solarissvm", "svm");
        doubles->reg<VmAssistant, TypedVm>("othervm", "zfs");
    }
};

}  // namespace

// Every configured system that answers is described with its volumes; one that cannot be
// reached is left out.
TEST_F(QueryWorld, StorageSystemsOfTheHost) {
    ASSERT_EQ(access_set("unreachable1", "root", "pw", 0), 0);
    _KVDiscovery__KVDiscoveryGetInfoResponse reply;
    QueryOp op(KVAPI_DISCOVERY_GET_INFO, &reply);
    KVCommon__ArrayOfStorageSystemInfo* systems =
        soap_new_KVCommon__ArrayOfStorageSystemInfo(op.job.soap);
    EXPECT_EQ(op.getStorageSystemInfo(nullptr, systems), 0);
    const KVCommon__StorageSystemInfo* fs1 = nullptr;
    for (const KVCommon__StorageSystemInfo* s : systems->StorageSystemInfo) {
        EXPECT_NE(text(s->SystemName), "unreachable1");
        if (text(s->SystemName) == lunworld::kSystem) fs1 = s;
    }
    ASSERT_NE(fs1, nullptr);
    EXPECT_EQ(text(fs1->Vendor), "Tessaly");
    EXPECT_EQ(text(fs1->Model), "Unknown");
    EXPECT_FALSE(fs1->PartnerConfigured);
    EXPECT_NE(fs1->SerialNumber, nullptr);
    ASSERT_NE(fs1->Volumes, nullptr);
    const KVCommon__StorageVolumeInfo* vol1 = nullptr;
    for (const KVCommon__StorageVolumeInfo* v : fs1->Volumes->StorageVolumeInfo)
        if (text(v->ShortName) == "/vol/vol1") vol1 = v;
    ASSERT_NE(vol1, nullptr);
    EXPECT_EQ(text(vol1->LongName), std::string(lunworld::kSystem) + ":/vol/vol1");
    ASSERT_NE(vol1->Options, nullptr);
    EXPECT_EQ(text(vol1->Options->VolumeName), "/vol/vol1");
    EXPECT_EQ(text(vol1->Options->VolumePath), "/vol/vol1");
    EXPECT_NE(vol1->Qtrees, nullptr);
}

TEST_F(QueryWorld, CanCreateANewLun) {
    struct Case {
        bool nolvm;
        unsigned long long minimum;  // what the volume manager's records add
    };
    for (const Case c : {Case{true, 4ull << 20}, Case{false, 8ull << 20}}) {
        SCOPED_TRACE(c.nolvm);
        _KVProvision__KVProvisionCanCreateStorageResponse reply;
        QueryOp op(KVAPI_PROVISION_CAN_CREATE_STORAGE, &reply);
        op.record.nolvm = c.nolvm;
        op.m_vizizSoftPointerList.push_back(
            new SoftPointer("Viziz", lunworld::full("/vol/vol1/newlun"), lunworld::kSystem));
        ASSERT_EQ(op.canCreate(nullptr, &reply), 0) << optest::messages(op.errorReports);
        const KVProvision__StorageCreationInfo* info = reply.CreationInfo;
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->LunInformation, nullptr);
        EXPECT_EQ(text(info->LunInformation->LunName), "newlun");
        EXPECT_EQ(text(info->LunInformation->StorageSystemName), lunworld::kSystem);
        ASSERT_NE(info->StorageVolumeOptions, nullptr);
        // Type numbers by the can-create tables, in registry order: "UFS" 5, "nfs" not listed.
        EXPECT_EQ(info->FileSystemTypes->FileSystemType, (std::vector<int>{5, 7}));
        std::vector<int> vms;
        for (const KVCommon__VolumeType* v : info->VolumeTypes->VolumeType)
            vms.push_back(v->LogicalVolume->VolumeManager);
        EXPECT_EQ(vms, (std::vector<int>{2, 3}));
        EXPECT_EQ(info->MinimumLunSize, c.minimum);
        EXPECT_GT(info->MaximumLunSize, info->MinimumLunSize);
        EXPECT_EQ(op.record.nolvm, c.nolvm ? 1 : 0);
        EXPECT_TRUE(op.numbers().empty());
    }
}

// Refusals: the reply keeps the empty answer record, and the message takes the report.
TEST_F(QueryWorld, CanCreateRefusals) {
    makeLun("/vol/vol1/taken");
    struct Case {
        std::vector<std::string> luns;
        int status;
        std::vector<int> reports;
    };
    const int invalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
    const int invalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
    const Case cases[] = {
        {{}, invalidCmd, {}},
        {{"/vol/vol1/a", "/vol/vol1/b"}, invalidCmd, {}},
        {{"/vol/vol1/taken"}, invalidName, {2632}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luns.size());
        _KVProvision__KVProvisionCanCreateStorageResponse reply;
        QueryOp op(KVAPI_PROVISION_CAN_CREATE_STORAGE, &reply);
        for (const std::string& lun : c.luns)
            op.m_vizizSoftPointerList.push_back(
                new SoftPointer("Viziz", lunworld::full(lun), lunworld::kSystem));
        EXPECT_EQ(op.canCreate(nullptr, &reply), c.status);
        EXPECT_EQ(op.numbers(), c.reports);
        ASSERT_NE(reply.CreationInfo, nullptr);
        EXPECT_EQ(reply.CreationInfo->LunInformation, nullptr);
        EXPECT_EQ(reply.CreationInfo->VolumeTypes, nullptr);
        if (!c.reports.empty()) {
            EXPECT_NE(op.errorReports.front()->getMessage().find("taken already exists"),
                      std::string::npos);
            EXPECT_EQ(op.errorReports.front()->getCode(), CRBL_ERROR_EALREADY);
            op.apiUpdateErrorReport(KVAPI_PROVISION_CAN_CREATE_STORAGE);
            ASSERT_NE(reply.Message, nullptr);
            EXPECT_EQ(*reply.Message->messageNumber, 2632);
        }
    }
    QueryOp op(KVAPI_PROVISION_CAN_CREATE_STORAGE, nullptr);
    EXPECT_EQ(op.canCreate(nullptr, nullptr), CRBL_ERROR_INVALID_ARGUMENTS);
}

// The storage path behind an NFS name: a cluster-mode junction path becomes the volume behind
// it, named with the system's management interface; a classic export stays a path of its own.
TEST_F(QueryWorld, ActualPathOfAnExport) {
    struct Case {
        const char* exportName;
        int status;
        const char* actual;
    };
    const Case cases[] = {
        {"cm1:/vol1", 0, "cm1:/vol/vol1"},
        {"fs1:/vol/vol1", 0, "fs1:/vol/vol1"},
        {"no-system-part", CRBL_ERROR_INVALID_NAME, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportName);
        QueryOp op(STORAGE_SHOW, nullptr);
        std::string actual;
        EXPECT_EQ(op.getActualExportPath(c.exportName, actual), c.status)
            << optest::messages(op.errorReports);
        EXPECT_EQ(actual, c.actual);
    }
}
