// The web-service handlers' record builders and checks, without a daemon: each request becomes
// the command record the storage and snapshot commands read, or is refused with the message
// the caller gets; the discovery listings' messages after the command; the bindings that are
// declared but not served.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/services/KvapiDataset.h"
#include "sbl/services/KvapiDiscovery.h"
#include "sbl/services/KvapiProvision.h"
#include "sbl/services/KvapiSnapshot.h"
#include "soap/soapH.h"

namespace {

class Builders : public testing::Test {
  public:
    void SetUp() override { s = soap_new(); }
    void TearDown() override {
        for (command_info* r : heap) free_command_info(r);
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
    char* text(const char* t) { return soap_strdup(s, t); }
    KVCommon__KVStorageResource* resource(int type, const char* name) {
        auto* r = soap_new_KVCommon__KVStorageResource(s);
        r->ResourceType = type;
        r->ResourceName = name ? text(name) : nullptr;
        return r;
    }
    KVCommon__ArrayOfKVStorageResource* resources(std::vector<KVCommon__KVStorageResource*> rs) {
        auto* a = soap_new_KVCommon__ArrayOfKVStorageResource(s);
        a->KVStorageResource = rs;
        return a;
    }
    KVCommon__ArrayOfName* names(std::vector<const char*> ns) {
        auto* a = soap_new_KVCommon__ArrayOfName(s);
        for (const char* n : ns) a->Name.push_back(text(n));
        return a;
    }
    KVCommon__SnapshotLocator* locator(const char* snap, const char* system, const char* volume,
                                       KVCommon__KVStorageResource* r = nullptr) {
        auto* l = soap_new_KVCommon__SnapshotLocator(s);
        l->SnapshotName = snap ? text(snap) : nullptr;
        l->StorageSystemName = system ? text(system) : nullptr;
        l->StorageVolumeName = volume ? text(volume) : nullptr;
        l->StorageResource = r;
        return l;
    }
    KVCommon__ArrayOfSnapshotLocator* locators(std::vector<KVCommon__SnapshotLocator*> ls) {
        auto* a = soap_new_KVCommon__ArrayOfSnapshotLocator(s);
        a->SnapshotLocator = ls;
        return a;
    }
    template <class T>
    T* value(T v) {
        T* p = static_cast<T*>(soap_malloc(s, sizeof(T)));
        *p = v;
        return p;
    }

    struct soap* s = nullptr;
    std::vector<command_info*> heap;
};

std::vector<std::string> list(const command_info* r, int type) {
    std::vector<std::string> out;
    for (int i = 0; i < r->cmd_elements[type].count; ++i)
        out.push_back(r->cmd_elements[type].names[i]);
    return out;
}

int exitOf(int code) {
    return ErrorReport::exitStatusOfCode(code);
}

// ----- discovery --------------------------------------------------------------------------------

TEST_F(Builders, DiscoveryListsTurnNamesIntoTheirListOrSetAll) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(s);
    command_info* r = nullptr;
    _KVDiscovery__KVDiscoveryFileSystemListInfo fs;
    fs.FileSystemNames = names({});
    ASSERT_EQ(KvapiDiscovery::build_file_system_command_info(s, &fs, message, &r), 0);
    heap.push_back(r);
    EXPECT_EQ(r->all, 1);
    EXPECT_EQ(r->cmd_elements[CMD_ELEMENT_FS].count, 0);
    EXPECT_STREQ(r->cmd_line, "KVAPI command discover file system");
    EXPECT_EQ(r->version, 0u);
    EXPECT_EQ(r->userid, nullptr);
    EXPECT_EQ(r->cwd, nullptr);

    _KVDiscovery__KVDiscoveryBaseDeviceListInfo luns;
    luns.LunNames = names({"sys1:/vol/vol1/l1", "sys1:/vol/vol1/l2"});
    ASSERT_EQ(KvapiDiscovery::verify_and_build_base_device_command_info(s, &luns, message, &r), 0);
    heap.push_back(r);
    EXPECT_EQ(r->devices, 0);
    EXPECT_EQ(list(r, CMD_ELEMENT_LUN),
              (std::vector<std::string>{"sys1:/vol/vol1/l1", "sys1:/vol/vol1/l2"}));
    EXPECT_EQ(r->cmd_elements[CMD_ELEMENT_LUN].type, CMD_ELEMENT_LUN);
    luns.LunNames = nullptr;
    ASSERT_EQ(KvapiDiscovery::verify_and_build_base_device_command_info(s, &luns, message, &r), 0);
    heap.push_back(r);
    EXPECT_EQ(r->devices, 1);
    EXPECT_EQ(message->returnCode, 0);
}

TEST_F(Builders, DiscoveryRefusalsFillTheMessage) {
    struct Case {
        const char* what;
        int (*build)(Builders&, KVCommon__KVMessage*);
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"no base-device request",
         [](Builders& b, KVCommon__KVMessage* m) {
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_base_device_command_info(b.s, nullptr, m, &r);
         },
         2700, "ERROR: Input Structure Can Not Be Null"},
        {"an initiator name",
         [](Builders& b, KVCommon__KVMessage* m) {
             _KVDiscovery__KVDiscoveryBaseDeviceListInfo q;
             q.InitiatorName = b.text("iqn.x");
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_base_device_command_info(b.s, &q, m, &r);
         },
         2702, "ERROR: Unsupported argument InitiatorName passed by caller"},
        {"resources and a type",
         [](Builders& b, KVCommon__KVMessage* m) {
             _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
             q.StorageResources = b.resources({b.resource(4, "dg1")});
             q.ResourceType = b.value(4);
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_stor_res_command_info(b.s, &q, m, &r);
         },
         2694,
         "Input structure 'StorageResources' and 'ResourceType' can not Be passed in same "
         "request"},
        {"a type outside 0, 4, 5, 6",
         [](Builders& b, KVCommon__KVMessage* m) {
             _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
             q.ResourceType = b.value(11);
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_stor_res_command_info(b.s, &q, m, &r);
         },
         2722, "Input resource type is invalid\n"},
        {"first resource of type 3",
         [](Builders& b, KVCommon__KVMessage* m) {
             _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
             q.StorageResources = b.resources({b.resource(3, "x"), b.resource(4, "dg1")});
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_stor_res_command_info(b.s, &q, m, &r);
         },
         2723, "One or more input resource type is invalid\n"},
        {"a file system and a disk group",
         [](Builders& b, KVCommon__KVMessage* m) {
             _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
             q.StorageResources = b.resources({b.resource(6, "/mnt/ws"), b.resource(4, "dg1")});
             command_info* r = nullptr;
             return KvapiDiscovery::verify_and_build_stor_res_command_info(b.s, &q, m, &r);
         },
         2724,
         "Input structure Error: Multiple Types of filespecs are not allowed in a single "
         "call\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVCommon__KVMessage* m = soap_new_KVCommon__KVMessage(s);
        EXPECT_EQ(c.build(*this, m), CRBL_ERROR_INVALID_ARGUMENTS);
        ASSERT_NE(m->messageNumber, nullptr);
        EXPECT_EQ(*m->messageNumber, c.number);
        EXPECT_EQ(*m->severity, 3);
        EXPECT_STREQ(m->source, "KVAPI handler");
        EXPECT_EQ(m->returnCode, exitOf(CRBL_ERROR_INVALID_ARGUMENTS));
        EXPECT_STREQ(m->text, c.text);
    }
}

TEST_F(Builders, StorageResourceFilterThenEmptyAndPartialMessages) {
    auto entry = [&](const char* name, const char* second, int type) {
        auto* e = soap_new_KVCommon__KVStorageResourceInfo(s);
        e->Name = text(name);
        e->SecondName = second ? text(second) : nullptr;
        e->ResourceType = type;
        return e;
    };
    auto listing = [&] {
        auto* r = soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse(s);
        r->Message = soap_new_KVCommon__KVMessage(s);
        r->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResourceInfo(s);
        r->StorageResources->KVStorageResourceInfo = {
            entry("/mnt/ws", nullptr, 6), entry("wsdg", nullptr, 4),
            entry("wsdg/wshv", "/dev/md/wsdg/dsk/d1", 5), entry("dg2", nullptr, 4)};
        return r;
    };
    {
        SCOPED_TRACE("by type: disk groups only, in order");
        _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
        q.ResourceType = value(4);
        auto* r = listing();
        KvapiDiscovery::filterStorageResources(&q, *r);
        ASSERT_EQ(r->StorageResources->KVStorageResourceInfo.size(), 2u);
        EXPECT_STREQ(r->StorageResources->KVStorageResourceInfo[0]->Name, "wsdg");
        EXPECT_STREQ(r->StorageResources->KVStorageResourceInfo[1]->Name, "dg2");
    }
    {
        SCOPED_TRACE("by name: either name of the entry, of the asked type; one not found");
        _KVDiscovery__KVDiscoveryStorageResourceListInfo q;
        q.StorageResources = resources(
            {resource(5, "/dev/md/wsdg/dsk/d1"), resource(5, "nohv"), resource(4, "/mnt/ws")});
        auto* r = listing();
        KvapiDiscovery::filterStorageResources(&q, *r);
        ASSERT_EQ(r->StorageResources->KVStorageResourceInfo.size(), 1u);
        EXPECT_STREQ(r->StorageResources->KVStorageResourceInfo[0]->Name, "wsdg/wshv");
        KvapiDiscovery::checkEmptyAndPartial(s, r->Message, true, 1, 3, false, 2706,
                                             "Storage Resource(s) partially found");
        EXPECT_EQ(*r->Message->messageNumber, 2706);
        EXPECT_EQ(*r->Message->severity, 4);
        EXPECT_EQ(r->Message->returnCode, 0);
    }
    {
        SCOPED_TRACE("nothing left: 1185");
        auto* m = soap_new_KVCommon__KVMessage(s);
        KvapiDiscovery::checkEmptyAndPartial(s, m, true, 0, 0, false, 2706, "x");
        EXPECT_EQ(*m->messageNumber, 1185);
        EXPECT_EQ(*m->severity, 3);
        EXPECT_EQ(m->returnCode, exitOf(CRBL_ERROR_NOT_FOUND));
        EXPECT_EQ(std::string(m->text), KvapiDiscovery::noDevicesText(g_useHttps != 0));
    }
    {
        SCOPED_TRACE("a missing list counts as empty only where the listing says so");
        auto* m = soap_new_KVCommon__KVMessage(s);
        KvapiDiscovery::checkEmptyAndPartial(s, m, false, 0, 0, false, 2704, "x");
        EXPECT_EQ(m->messageNumber, nullptr);
        KvapiDiscovery::checkEmptyAndPartial(s, m, false, 0, 0, true, 2710, "x");
        EXPECT_EQ(*m->messageNumber, 1185);
    }
    {
        SCOPED_TRACE("a failed command's message is left alone");
        auto* m = soap_new_KVCommon__KVMessage(s);
        m->returnCode = 9;
        KvapiDiscovery::checkEmptyAndPartial(s, m, true, 0, 2, false, 2712, "x");
        EXPECT_EQ(m->messageNumber, nullptr);
    }
    {
        SCOPED_TRACE("a command that listed nothing: 1185 for an empty result only");
        const int nothingListed = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
        auto failed = [&]() {
            auto* m = soap_new_KVCommon__KVMessage(s);
            m->returnCode = exitOf(nothingListed);
            m->messageNumber = static_cast<int*>(soap_malloc(s, sizeof(int)));
            *m->messageNumber = nothingListed;
            m->text = soap_strdup(s, "API execution failed");
            return m;
        };
        auto* m = failed();
        KvapiDiscovery::checkEmptyAndPartial(s, m, true, 0, 0, false, 2706, "x");
        EXPECT_EQ(*m->messageNumber, 1185);
        EXPECT_EQ(m->returnCode, exitOf(CRBL_ERROR_NOT_FOUND));
        EXPECT_EQ(std::string(m->text), KvapiDiscovery::noDevicesText(g_useHttps != 0));
        m = failed();
        KvapiDiscovery::checkEmptyAndPartial(s, m, false, 0, 0, false, 2706, "x");
        EXPECT_EQ(*m->messageNumber, 1185) << "the failed command sent no list";
        m = failed();
        KvapiDiscovery::checkEmptyAndPartial(s, m, true, 2, 3, false, 2706, "x");
        EXPECT_EQ(*m->messageNumber, nothingListed);
        EXPECT_STREQ(m->text, "API execution failed");
    }
}

TEST_F(Builders, NoDevicesTextNamesTheOtherProtocol) {
    EXPECT_EQ(KvapiDiscovery::noDevicesText(false),
              "Command error: no TESSALY devices to show or add the host to the trusted hosts "
              "(options trusted.hosts) on the filer or retry after changing kelvane.conf to use "
              "https for filer communication and restarting kelvane daemon.");
    EXPECT_NE(KvapiDiscovery::noDevicesText(true).find("trusted.hosts) and enable SSL on the "
                                                       "filer"),
              std::string::npos);
    EXPECT_NE(KvapiDiscovery::noDevicesText(true).find("to use http for"), std::string::npos);
}

TEST_F(Builders, SnapshotListChoosesOneName) {
    struct Case {
        const char* what;
        KVCommon__KVStorageResource* resource;
        KVCommon__SnapshotLocator* locator;
        int code;
        const char* text;
        int element;
        const char* name;
    };
    const Case cases[] = {
        {"volume locator", nullptr, locator("nightly", "sys", "data"), 0, nullptr,
         CMD_ELEMENT_SNAPNAME, "sys:/vol/data:nightly"},
        {"a named resource wins over the locator", resource(6, "/mnt/ws"),
         locator("nightly", "sys", "data"), 0, nullptr, CMD_ELEMENT_FS, "/mnt/ws"},
        {"locator's resource", nullptr, locator("nightly", nullptr, nullptr, resource(4, "dg1")), 0,
         nullptr, CMD_ELEMENT_DG, "dg1"},
        {"no snapshot name", nullptr, locator(nullptr, "sys", "data"), 14, "no snap name specified",
         -1, nullptr},
        {"no volume", nullptr, locator("nightly", "sys", nullptr), 14,
         "not proper volume or storage system name", -1, nullptr},
        {"a kind without snapshots", resource(3, "x"), nullptr, 10, "copy failed", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _KVDiscovery__KVDiscoverySnapshotListInfo q;
        q.StorageResource = c.resource;
        q.SnapshotLocator = c.locator;
        command_info* r = nullptr;
        const char* t = nullptr;
        EXPECT_EQ(KvapiDiscovery::build_snap_list_command_info(s, &q, &r, &t), c.code);
        if (c.code != 0) {
            EXPECT_STREQ(t, c.text);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, 1);
        EXPECT_EQ(r->resource_type, c.element);
        EXPECT_EQ(list(r, c.element), std::vector<std::string>{c.name});
    }
}

// ----- provisioning -----------------------------------------------------------------------------

class Provision : public Builders {
  public:
    KVProvision__LunCreateParam* lun(const char* name, uint64_t size, const char* system = "sys",
                                     const char* volume = "data") {
        auto* l = soap_new_KVProvision__LunCreateParam(s);
        l->LunName = name ? text(name) : nullptr;
        l->LunSize = size ? value<ULONG64>(size) : nullptr;
        l->StorageSystemName = text(system);
        l->StorageVolumeName = text(volume);
        return l;
    }
    KVProvision__StorageCreateParam* param(std::vector<KVProvision__LunCreateParam*> luns) {
        auto* p = soap_new_KVProvision__StorageCreateParam(s);
        p->LunInfo = soap_new_KVProvision__ArrayOfLunCreateParam(s);
        p->LunInfo->LunCreateParam = luns;
        return p;
    }
    _KVProvision__KVProvisionCreateStorage* create(
        std::vector<KVProvision__StorageCreateParam*> ps) {
        auto* q = soap_new__KVProvision__KVProvisionCreateStorage(s);
        q->StorageCreateParams = soap_new_KVProvision__ArrayOfStorageCreateParam(s);
        q->StorageCreateParams->StorageCreateParam = ps;
        return q;
    }
    // A file system on a new disk group of one storage volume.
    KVProvision__StorageCreateParam* fileSystemOnDiskGroup() {
        KVProvision__StorageCreateParam* p = param({lun(nullptr, 0)});
        p->DiskGroup = soap_new_KVProvision__DiskGroupCreateParam(s);
        p->DiskGroup->Name = text("wsdg");
        p->DiskGroup->Size = value<ULONG64>(64ull << 20);
        p->HostVolume = soap_new_KVProvision__HostVolumeCreateParam(s);
        p->HostVolume->Name = text("wshv");
        p->HostVolume->Logical = true;
        p->createHostVolume = value(true);
        p->createFileSystem = value(true);
        p->FileSystem = soap_new_KVProvision__FileSystemCreateParam(s);
        p->FileSystem->MountPoints = names({"/mnt/ws"});
        return p;
    }
    int build(_KVProvision__KVProvisionCreateStorage* q, command_info** r, const char** t) {
        return KvapiProvision::build_kvapi_create_storage_command_info(s, q, r, t);
    }
};

TEST_F(Provision, CreateRecords) {
    command_info* r = nullptr;
    const char* t = nullptr;
    {
        SCOPED_TRACE("raw LUN");
        ASSERT_EQ(build(create({param({lun("lun0", 4096)})}), &r, &t), 0) << t;
        EXPECT_EQ(list(r, CMD_ELEMENT_LUN), std::vector<std::string>{"sys:/vol/data/lun0"});
        EXPECT_EQ(r->lunsize, 4096u);
        EXPECT_EQ(r->dgsize, 0u);
        EXPECT_EQ(r->resource_type, CMD_ELEMENT_LUN);
        EXPECT_STREQ(r->cmd_line, "KVAPI command to create storage");
    }
    {
        SCOPED_TRACE("file system on a new host volume, options, reservation, igroups");
        KVProvision__StorageCreateParam* p = fileSystemOnDiskGroup();
        p->FileSystem->FileSystemType = value(5);
        p->FileSystem->Options = soap_new_KVProvision__ArrayOfFileSystemOption(s);
        for (auto [name, val] : {std::pair{"MNTOPTS", "logging"}, std::pair{"other", "x"},
                                 std::pair{"fsopts", "-b 8192"}, std::pair{"mntopts", "rw"}}) {
            auto* o = soap_new_KVProvision__FileSystemOption(s);
            o->Name = text(name);
            o->Value = text(val);
            p->FileSystem->Options->FileSystemOption.push_back(o);
        }
        p->FileSystem->Persist = value(false);
        p->SpaceReservation = value(false);
        p->Shared = true;
        p->UseIgroups = true;
        p->IgroupNames = names({"ig1", "ig2"});
        ASSERT_EQ(build(create({p}), &r, &t), 0) << t;
        EXPECT_EQ(list(r, CMD_ELEMENT_HVOL), std::vector<std::string>{"wsdg/wshv"});
        EXPECT_EQ(list(r, CMD_ELEMENT_FS), std::vector<std::string>{"/mnt/ws"});
        EXPECT_EQ(list(r, CMD_ELEMENT_FILERVOL), std::vector<std::string>{"sys:/vol/data"});
        EXPECT_EQ(list(r, CMD_ELEMENT_IGROUP), (std::vector<std::string>{"ig1", "ig2"}));
        EXPECT_EQ(r->resource_type, CMD_ELEMENT_FILERVOL);
        EXPECT_STREQ(r->fstype, "ufs");
        EXPECT_STREQ(r->mntopts, "rw");  // the later option of a name wins
        EXPECT_STREQ(r->fsopts, "-b 8192");
        EXPECT_EQ(r->nopersist, 1);
        EXPECT_EQ(r->noreserve, 1);
        EXPECT_EQ(r->reserve, 0);
        EXPECT_STREQ(r->devicetype, "shared");
        EXPECT_EQ(r->dgsize, 64ull << 20);
        EXPECT_EQ(r->nolvm, 0);
    }
    {
        SCOPED_TRACE("can-create");
        _KVProvision__KVProvisionCanCreateStorage q;
        q.StorageVolumePath = text("/vol/vol1");
        q.StorageSystemName = text("sys1");
        q.VolumeManager = value(false);
        ASSERT_EQ(KvapiProvision::build_kvapi_can_create_storage_command_info(s, &q, &r, &t), 0);
        EXPECT_EQ(list(r, CMD_ELEMENT_LUN), std::vector<std::string>{"sys1:/vol/vol1"});
        EXPECT_EQ(r->nolvm, 1);
        q.StorageSystemName = text("");
        EXPECT_EQ(KvapiProvision::build_kvapi_can_create_storage_command_info(s, &q, &r, &t),
                  CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_STREQ(t, "ERROR: Missing fields in _KVProvision__KVProvisionCanCreateStorage.");
    }
}

TEST_F(Provision, CreateRefusals) {
    struct Case {
        const char* what;
        std::function<_KVProvision__KVProvisionCreateStorage*(Provision&)> request;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"two creation records",
         [](Provision& p) {
             return p.create({p.param({p.lun("a", 1)}), p.param({p.lun("b", 1)})});
         },
         "ERROR: StorageCreateParams size is not equal to one. (Creation of multiple filespecs "
         "using single API is not supported)."},
        {"no creation records",
         [](Provision& p) {
             auto* q = p.create({});
             q->StorageCreateParams = nullptr;
             return q;
         },
         "ERROR: Missing Storage Create Parameters "},
        {"LUN sizes differ",
         [](Provision& p) {
             return p.create({p.param({p.lun("a", 4096), p.lun("b", 8192)})});
         },
         "ERROR: Mismatch in lun sizes for different luns."},
        {"file-system type 0",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->FileSystem->FileSystemType = p.value(0);
             return p.create({c});
         },
         "ERROR: Invalid FileSystemType given."},
        {"mount options without a value",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->FileSystem->Options = soap_new_KVProvision__ArrayOfFileSystemOption(p.s);
             auto* o = soap_new_KVProvision__FileSystemOption(p.s);
             o->Name = p.text("MNTOPTS");
             c->FileSystem->Options->FileSystemOption.push_back(o);
             return p.create({c});
         },
         "ERROR: FileSystem Options Name field formntopts/MNTOPTS has Value field(s) missing."},
        {"disk-group size and a LUN name",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->LunInfo->LunCreateParam.front()->LunName = p.text("lun0");
             return p.create({c});
         },
         "ERROR: Either Lun name or DiskGroup size should be given, but not both.\n"},
        {"both sizes",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->LunInfo->LunCreateParam.front()->LunSize = p.value<ULONG64>(10);
             return p.create({c});
         },
         "ERROR: Either Lun size OR Disk Group size must be given, but not both."},
        {"raw LUN without a name",
         [](Provision& p) { return p.create({p.param({p.lun(nullptr, 4096)})}); },
         "ERROR: For creation of raw luns, lun name must be specified.\n"},
        {"no volume manager but a host volume",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->HostVolume->Logical = false;
             return p.create({c});
         },
         "ERROR: HostVolume's 'Logical' member is false, but requested for dg/hostVolume "
         "creation (addCreateDg or/and createHostVolume is/are true)."},
        {"an unknown volume manager",
         [](Provision& p) {
             auto* c = p.fileSystemOnDiskGroup();
             c->HostVolume->VolumeType = soap_new_KVCommon__VolumeType(p.s);
             c->HostVolume->VolumeType->LogicalVolume = soap_new_KVCommon__LogicalVolumeType(p.s);
             c->HostVolume->VolumeType->LogicalVolume->VolumeManager = 3;
             return p.create({c});
         },
         "ERROR: Unsupported VolumeManagerName entered."},
        {"an empty igroup list",
         [](Provision& p) {
             auto* c = p.param({p.lun("a", 1)});
             c->UseIgroups = true;
             c->IgroupNames = p.names({});
             return p.create({c});
         },
         "ERROR: No igroups specified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command_info* r = nullptr;
        const char* t = nullptr;
        EXPECT_EQ(build(c.request(*this), &r, &t), CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_STREQ(t, c.text);
    }
}

// ----- snapshots ------------------------------------------------------------------------------

class Snapshots : public Builders {
  public:
    KVCommonV11__StorageResourceMapping* mapping(KVCommon__KVStorageResource* from,
                                                 KVCommon__KVStorageResource* to = nullptr,
                                                 const char* dg = nullptr,
                                                 const char* hv = nullptr) {
        auto* m = soap_new_KVCommonV11__StorageResourceMapping(s);
        m->SourceResource = from;
        m->DestinationResource = to;
        m->DestinationDiskGroupName = dg ? text(dg) : nullptr;
        m->DestinationHostVolumeName = hv ? text(hv) : nullptr;
        return m;
    }
    KVSnapshotV11__SnapshotConnectParams* connectParams(
        std::vector<KVCommonV11__StorageResourceMapping*> ms,
        KVCommon__SnapshotLocator* where = nullptr) {
        auto* p = soap_new_KVSnapshotV11__SnapshotConnectParams(s);
        p->SnapshotToConnect = locators({where ? where : locator("ws1", "sys1", "vol1")});
        p->StorageResourceMappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(s);
        p->StorageResourceMappings->StorageResourceMapping = ms;
        return p;
    }
    int connect(KVSnapshotV11__SnapshotConnectParams* p, command_info** r, const char** t) {
        _KVSnapshotV11__KVSnapshotConnect q;
        q.SnapshotConnectParams = p;
        return KvapiSnapshot::build_kvapi_connect_snapshot_command_info(s, &q, r, t);
    }
    KVSnapshotV11__SnapshotRestoreParam* restoreParam(std::vector<KVCommon__KVStorageResource*> rs,
                                                      int method = 1) {
        auto* p = soap_new_KVSnapshotV11__SnapshotRestoreParam(s);
        p->Snapshots = locators({locator("ws1", "sys1", "vol1")});
        p->Resources = resources(rs);
        p->RestoreMethod = method;
        return p;
    }
    int restore(KVSnapshotV11__SnapshotRestoreParam* p, command_info** r, const char** t,
                const bool* shared = nullptr) {
        _KVSnapshotV11__KVSnapshotRestore q;
        q.ArrayOfSnapshotRestoreParam = soap_new_KVSnapshotV11__ArrayOfSnapshotRestoreParam(s);
        q.ArrayOfSnapshotRestoreParam->SnapshotRestoreParam = {p};
        q.Shared = const_cast<bool*>(shared);
        return KvapiSnapshot::build_kvapi_snapshot_restore_command_info(s, &q, r, t);
    }
    KVCommon__KVStorageResource* withRanges(KVCommon__KVStorageResource* r,
                                            std::vector<std::pair<uint64_t, uint64_t>> ranges) {
        r->Ranges = soap_new_KVCommon__ArrayOfRange(s);
        for (auto [start, end] : ranges) {
            auto* range = soap_new_KVCommon__Range(s);
            range->Start = start;
            range->End = end;
            r->Ranges->Range.push_back(range);
        }
        return r;
    }
};

TEST_F(Snapshots, ConnectMappingsBecomeElementLists) {
    command_info* r = nullptr;
    const char* t = nullptr;
    KVSnapshotV11__SnapshotConnectParams* p =
        connectParams({mapping(resource(6, "/mnt/a"), resource(6, "/mnt/b"), "dg2", "hv2")});
    p->CloneLevel = value(2);
    p->splitMethod = value(2);
    p->Shared = value(false);
    p->Persist = value(true);
    ASSERT_EQ(connect(p, &r, &t), 0) << t;
    EXPECT_EQ(list(r, CMD_ELEMENT_FS),
              (std::vector<std::string>{"/mnt/a", "-destfs", "/mnt/b", "-destdg", "dg2", "-destlv",
                                        "dg2/hv2"}));
    EXPECT_EQ(list(r, CMD_ELEMENT_SNAPNAME), std::vector<std::string>{"sys1:/vol/vol1:ws1"});
    EXPECT_EQ(r->resource_type, CMD_ELEMENT_SNAPNAME);
    EXPECT_STREQ(r->clone, "unrestricted");
    EXPECT_EQ(r->split, 0);
    EXPECT_EQ(r->persist, 1);
    // Shared sent false leaves the command on the host's own devices.
    EXPECT_EQ(r->devicetype, nullptr);

    // A locator with a resource names the snapshot by itself.
    ASSERT_EQ(connect(connectParams({mapping(resource(12, "sys1:/vol/vol1/l1"))},
                                    locator("ws1", nullptr, nullptr, resource(6, "/mnt/ws"))),
                      &r, &t),
              0)
        << t;
    EXPECT_EQ(list(r, CMD_ELEMENT_SNAPNAME), std::vector<std::string>{"ws1"});
    EXPECT_EQ(list(r, CMD_ELEMENT_LUN), std::vector<std::string>{"sys1:/vol/vol1/l1"});
}

TEST_F(Snapshots, ConnectRefusals) {
    struct Case {
        const char* what;
        std::function<KVSnapshotV11__SnapshotConnectParams*(Snapshots&)> params;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"raw LUN then a disk group",
         [](Snapshots& b) {
             return b.connectParams(
                 {b.mapping(b.resource(12, "l1")), b.mapping(b.resource(4, "dg1"))});
         },
         "ERROR: Snapshot Connect of Raw Lun along with other filespec types is not "
         "supported\n"},
        {"new type differs",
         [](Snapshots& b) {
             return b.connectParams({b.mapping(b.resource(4, "dg1"), b.resource(5, "dg9/hv"))});
         },
         "ERROR: original and new resource types mismatch"},
        {"host volume without disk group",
         [](Snapshots& b) {
             return b.connectParams({b.mapping(b.resource(6, "/mnt/a"), nullptr, nullptr, "hv")});
         },
         "ERROR: DestinationDiskGroup must be given with DestinationHostVolume"},
        {"locator without volume",
         [](Snapshots& b) {
             return b.connectParams({b.mapping(b.resource(6, "/mnt/a"))},
                                    b.locator("ws1", "sys1", nullptr));
         },
         "ERROR: Unable to determine snapshot name"},
        {"clone level 5",
         [](Snapshots& b) {
             auto* p = b.connectParams({b.mapping(b.resource(6, "/mnt/a"))});
             p->CloneLevel = b.value(5);
             return p;
         },
         "ERROR: Invalid CloneLevel"},
        {"a file to connect",
         [](Snapshots& b) { return b.connectParams({b.mapping(b.resource(9, "/f"))}); },
         "ERROR: Invalid original resource type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command_info* r = nullptr;
        const char* t = nullptr;
        EXPECT_EQ(connect(c.params(*this), &r, &t), CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_STREQ(t, c.text);
    }
}

TEST_F(Snapshots, CreateAndDisconnectRecords) {
    command_info* r = nullptr;
    const char* t = nullptr;
    _KVSnapshot__KVSnapshotCreate create;
    create.SnapshotCreateParams = soap_new_KVSnapshot__SnapshotCreateParams(s);
    create.SnapshotCreateParams->SnapshotName = text("ws1");
    create.SnapshotCreateParams->StorageResources =
        resources({resource(6, "/mnt/ws"), resource(12, "sys1:/vol/vol1/l1")});
    create.SnapshotCreateParams->FileSystemType = value(0);
    create.SnapshotCreateParams->ConsistencyGroup = value(false);
    ASSERT_EQ(KvapiSnapshot::build_kvapi_snapshot_create_command_info(s, &create, &r, &t), 0);
    EXPECT_STREQ(r->fstype, "ntfs");
    EXPECT_EQ(r->unrelated, 1);
    EXPECT_EQ(r->resource_type, CMD_ELEMENT_FS);  // the last kind of LUN, dg, hv, fs
    EXPECT_EQ(list(r, CMD_ELEMENT_SNAPNAME), std::vector<std::string>{"ws1"});
    create.SnapshotCreateParams->FileSystemType = value(7);
    EXPECT_EQ(KvapiSnapshot::build_kvapi_snapshot_create_command_info(s, &create, &r, &t),
              CRBL_ERROR_INVALID_ARGUMENTS);
    EXPECT_STREQ(t, "ERROR: Invalid FileSystemType.");

    _KVSnapshotV11__KVSnapshotDisconnect disconnect;
    disconnect.StorageResources = resources({resource(12, "l1"), resource(12, "l2")});
    disconnect.ForceDisconnect = value(true);
    EXPECT_EQ(KvapiSnapshot::build_kvapi_snapshot_disconnect_command_info(s, &disconnect, &r, &t),
              CRBL_ERROR_INVALID_CMD);
    EXPECT_STREQ(t, "ERROR: ForceDisconnect not allowed on luns");
    disconnect.StorageResources =
        resources({resource(6, "/mnt/a"), resource(4, "dg1"), resource(6, "/mnt/b")});
    disconnect.Shared = value(true);
    ASSERT_EQ(KvapiSnapshot::build_kvapi_snapshot_disconnect_command_info(s, &disconnect, &r, &t),
              0);
    EXPECT_EQ(r->full, 1);
    EXPECT_STREQ(r->devicetype, "shared");
    EXPECT_EQ(list(r, CMD_ELEMENT_FS), (std::vector<std::string>{"/mnt/a", "/mnt/b"}));
    EXPECT_EQ(r->resource_type, CMD_ELEMENT_DG);  // the kind whose first resource came last
}

TEST_F(Snapshots, RestoreRangesAndMethods) {
    command_info* r = nullptr;
    const char* t = nullptr;
    ASSERT_EQ(restore(restoreParam({withRanges(resource(12, "l1"), {{0, 4096}, {8192, 12288}}),
                                    withRanges(resource(9, "/mnt/ws/f"), {{1, 2}})},
                                   3),
                      &r, &t),
              0)
        << t;
    EXPECT_EQ(r->partial_restore, 1);
    EXPECT_STREQ(r->vbbs, "preview");
    const cmd_range_list& ranges = r->cmd_elements[CMD_ELEMENT_LUN].ranges;
    ASSERT_EQ(ranges.count, 2);
    EXPECT_STREQ(ranges.ranges[1].name, "l1");
    EXPECT_EQ(ranges.ranges[1].start, 8192u);
    EXPECT_EQ(ranges.ranges[1].end, 12288u);
    EXPECT_EQ(r->cmd_elements[CMD_ELEMENT_FILE].ranges.count, 1);

    struct Case {
        const char* what;
        std::vector<KVCommon__KVStorageResource*> resources;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a file without ranges after a LUN with ranges",
         {withRanges(resource(12, "l1"), {{0, 4096}, {8192, 12288}}), resource(9, "/f")},
         "ERROR: Invalid Range specified for /f"},
        {"an end equal to its start",
         {withRanges(resource(12, "l1"), {{4096, 4096}})},
         "ERROR: Invalid Range specified for l1"},
        {"a host volume with ranges",
         {withRanges(resource(5, "dg/hv"), {{0, 1}})},
         "ERROR: Invalid Range specified for dg/hv"},
        {"an empty range list after a LUN without",
         {resource(12, "l1"), withRanges(resource(4, "dg1"), {})},
         "ERROR: Invalid Range specified for dg1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(restore(restoreParam(c.resources), &r, &t), CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_STREQ(t, c.text);
    }

    {
        SCOPED_TRACE("method 0 with the plain-restore force; shared sent false");
        KVSnapshotV11__SnapshotRestoreParam* p = restoreParam({resource(6, "/mnt/ws")}, 0);
        p->PlainRestoreForce = value(true);
        bool no = false;
        ASSERT_EQ(restore(p, &r, &t, &no), 0);
        EXPECT_EQ(r->vbbs, nullptr);
        EXPECT_EQ(r->force, 1);
        EXPECT_EQ(r->noprompt, 1);
        EXPECT_EQ(r->devicetype, nullptr);
        EXPECT_EQ(restore(restoreParam({resource(6, "/mnt/ws")}, 4), &r, &t),
                  CRBL_ERROR_INVALID_ARGUMENTS);
    }
}

TEST_F(Snapshots, InternalOperationsCarryTheDatasetContext) {
    command_info* r = nullptr;
    const char* t = nullptr;
    _KVXCLI__KVXInternalKVSnapshotRestore restore;
    restore.SnapshotRestoreParams = soap_new_KVXCLI__KVXInternalSnapshotRestoreParams(s);
    KVXCLI__KVXInternalSnapshotRestoreParams* p = restore.SnapshotRestoreParams;
    p->Snapshots = locators({locator("ws1", nullptr, nullptr, resource(6, "/mnt/ws"))});
    p->Resources = resources({resource(6, "/mnt/ws")});
    EXPECT_EQ(
        KvapiSnapshot::build_kvapi_internal_snapshot_restore_command_info(s, &restore, &r, &t),
        CRBL_ERROR_INVALID_ARGUMENTS);
    EXPECT_STREQ(t, "ERROR: Unable to determine snapshot name");
    p->Snapshots = locators({locator("ws1", "sys1", "vol1")});
    p->RestoreMethod = 0;
    p->Dataset = true;
    p->DatasetName = text("ds1");
    p->Shared = value(true);
    p->StocFile = text("/tmp/toc.copy");
    ASSERT_EQ(
        KvapiSnapshot::build_kvapi_internal_snapshot_restore_command_info(s, &restore, &r, &t), 0)
        << t;
    EXPECT_STREQ(r->vbbs, "preview");
    EXPECT_EQ(r->reserve, 1);
    EXPECT_EQ(r->force, 1);
    EXPECT_EQ(r->noprompt, 1);
    EXPECT_EQ(r->dataset_context, 1);
    EXPECT_STREQ(r->dn, "ds1");
    EXPECT_STREQ(r->devicetype, "shared");
    EXPECT_STREQ(r->dataset_parameter, "/tmp/toc.copy");

    _KVXCLI__KVXInternalKVSnapshotConnect connect;
    connect.SnapshotConnectParams = soap_new_KVXCLI__KVXInternalSnapshotConnectParams(s);
    KVXCLI__KVXInternalSnapshotConnectParams* c = connect.SnapshotConnectParams;
    c->SnapshotToConnect = locators({locator("ws1", "sys1", "vol1")});
    c->StorageResourceMappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(s);
    // Destination disk group and host volume are not read by the internal connect.
    c->StorageResourceMappings->StorageResourceMapping = {
        mapping(resource(4, "dg1"), resource(4, "dg1_copy"), "other", "hv")};
    c->BackupVersion = value(12);
    c->BackupId = value<unsigned int>(4000000000u);
    c->BaseNames = value(true);
    c->DatasetSnapshotName = text("ds_snap");
    ASSERT_EQ(
        KvapiSnapshot::build_kvapi_internal_connect_snapshot_command_info(s, &connect, &r, &t), 0)
        << t;
    EXPECT_EQ(list(r, CMD_ELEMENT_DG), (std::vector<std::string>{"dg1", "-destdg", "dg1_copy"}));
    EXPECT_STREQ(r->bv, "12");
    EXPECT_STREQ(r->bi, "4000000000");
    EXPECT_EQ(r->new_path, 1);
    EXPECT_STREQ(r->dataset_snapname, "ds_snap");
    c->CloneLevel = value(5);
    EXPECT_EQ(
        KvapiSnapshot::build_kvapi_internal_connect_snapshot_command_info(s, &connect, &r, &t),
        CRBL_ERROR_INVALID_ARGUMENTS);
    connect.SnapshotConnectParams = nullptr;
    EXPECT_EQ(
        KvapiSnapshot::build_kvapi_internal_connect_snapshot_command_info(s, &connect, &r, &t),
        CRBL_ERROR_INVALID_ARGUMENTS);
}

// ----- frame and bindings ---------------------------------------------------------------------

TEST_F(Builders, FrameReturnCodesAndUnservedBindings) {
    EXPECT_EQ(KvapiDataset::translateToSoapReturnCode(0), 0);
    EXPECT_EQ(KvapiDataset::translateToSoapReturnCode(401), 401);
    EXPECT_EQ(KvapiDataset::translateToSoapReturnCode(CRBL_ERROR_NO_MEMORY), 11);
    command_info* r = nullptr;
    int request = 0;
    ASSERT_EQ(
        KvapiDataset::build_command_info(s, &r, "KVAPI command create a new dataset", &request), 0);
    EXPECT_EQ(r->request, &request);
    EXPECT_EQ(r->version, 0u);
    EXPECT_EQ(r->output, stdout);
    EXPECT_STREQ(r->cmd_line, "KVAPI command create a new dataset");

    EXPECT_EQ(KvapiSnapshot::reportedJobState(JOB_STATUS_RUNNING), 0);
    EXPECT_EQ(KvapiSnapshot::reportedJobState(JOB_STATUS_FAILED), 1);
    EXPECT_EQ(KvapiSnapshot::reportedJobState(JOB_STATUS_CANCELLED), 3);

    // Unserved operations answer without authenticating or touching the response; their -1 is
    // marked for the serving loop, which sends a fault for it.
    _KVSnapshot__KVSnapshotCreate create;
    _KVSnapshot__KVSnapshotCreateResponse created;
    EXPECT_EQ(__KVSnapshotNetTcpV10__KVSnapshotCreate(s, &create, created), -1);
    EXPECT_EQ(created.Message, nullptr);
    EXPECT_TRUE(kvx_take_not_implemented());
    EXPECT_FALSE(kvx_take_not_implemented());
    _KVProvision__KVProvisionExpandStorage expand;
    _KVProvision__KVProvisionExpandStorageResponse expanded;
    EXPECT_EQ(__KVProvisionNetTcp__KVProvisionExpandStorage(s, &expand, expanded), -1);
    _KVDiscovery__KVDiscoveryInitiatorListInfo initiators;
    _KVDiscovery__KVDiscoveryInitiatorListInfoResponse listed;
    EXPECT_EQ(__KVDiscoveryNetTcp__KVDiscoveryInitiatorListInfo(s, &initiators, listed), -1);
    _KVSnapshot__KVSnapshotRename rename;
    _KVSnapshot__KVSnapshotRenameResponse renamed;
    EXPECT_EQ(__KVSnapshotHttp__KVSnapshotRename(s, &rename, renamed), -1);
    _KVSnapshot__KVSnapshotsRename renames;
    _KVSnapshot__KVSnapshotsRenameResponse renamedAll;
    EXPECT_EQ(__KVSnapshotNetTcp__KVSnapshotsRename(s, &renames, renamedAll), 1);
    _KVSnapRemote__KVEcholineBreak brk;
    _KVSnapRemote__KVEcholineBreakResponse broken;
    EXPECT_EQ(__KVSnapRemoteNetTcp__KVEcholineBreak(s, &brk, broken), -1);
    kvx_take_not_implemented();
}

}  // namespace
