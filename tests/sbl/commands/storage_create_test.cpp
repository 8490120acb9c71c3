// Storage create against storage-sim and assistant doubles: what is refused before anything
// changes (storage-volume names, -nolvm with several LUNs, LUNs that exist, sizes the volume
// manager cannot make), the names chosen from the mount point, disk-group and host-volume
// names, and the faults of LUN creation, igroup creation, mapping and the host rescan, each
// with its status, report, the "*failed*" piece on its line and nothing left behind but what
// the command keeps.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/commands/lun_world.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/filespec/translate_world.h"
#include "tests/sbl/host/dg_world.h"

namespace {

using enginetest::hasMessage;
using enginetest::kAddress;
using enginetest::kSystem;
using storagetest::started;

const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"iscsi\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"iscsi\"/>"
    "</stacks></storagestack>";

std::string full(const std::string& path) {
    return std::string(kSystem) + ":" + path;
}

std::string hostName() {
    char host[1024] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// The name the product gives this host's first iSCSI igroup.
std::string generatedIgroup() {
    TypedNameGenerator generator("Igroup", hostName() + "_iscsi", -1);
    std::string name;
    EXPECT_EQ(generator.generateName(name), 0);
    return name;
}

// The host: no capabilities, room for new LUN IDs, and a rescan (the device tree rebuild)
// that a case may make fail.
class CreateOs : public enginetest::HostOs {
  public:
    CreateOs() : enginetest::HostOs("solaris") {}
    int rescanStatus = 0;
    int getMaxSupportedLunId(unsigned short& max) override {
        max = 255;
        return 0;
    }
    int forceDiscovery(const std::string&, std::string&) override { return 0; }
    // No mount table entry and no directory yet at any mount point.
    int getFileSystemMountEntryDevice(const std::string&, bool, std::string&, bool&,
                                      std::string& error) override {
        error = "no entry";
        return CRBL_ERROR_NOT_FOUND;
    }
    int getPersistentMountFile(std::string& file) override {
        file = "/etc/vfstab";
        return 0;
    }
    int pathNameAvailable(const std::string&, bool, bool, bool& available,
                          std::string& firstMissing) override {
        available = true;
        firstMissing = "/mnt";
        return 0;
    }
    int rescanLuns(int, StringList&, StringList&, StringList&, std::string& error) override {
        if (rescanStatus != 0) error = "devfsadm: cannot rebuild the device tree";
        return rescanStatus;
    }
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        devices.clear();
        return 0;
    }
    int getFormatForEfi(const std::string&, int, std::string& format, std::string&) override {
        format = "";
        return 0;
    }
};

class CreateMp : public MpAssistantDouble {
  public:
    CreateMp() : MpAssistantDouble("solarisnull") {}
    int rescan(std::string&) override { return 0; }
    int getAllDevices(StringList& devices, std::string&) override {
        devices.clear();
        return 0;
    }
};

// The disk-group double, with the disk-group size a LUN gives.
class CreateVm : public dgtest::VmDouble {
  public:
    // Host-volume names come from the product's generator, not the volume manager.
    CreateVm() { caps[eVmHasHostVolNameRestriction] = false; }
    int sizeStatus = 0;
    unsigned long long overhead = 4u << 20;
    int lunSizeForDgCreation(unsigned long long dgSize, unsigned int,
                             unsigned long long& lunSize) override {
        if (sizeStatus != 0) return sizeStatus;
        lunSize = dgSize + overhead;
        return 0;
    }
};

// The command under test, with its job's output and reports in reach.
class CreateOp : public StorageOperation {
  public:
    CreateOp() : StorageOperation(STORAGE_CREATE) {
        setJob(job.job);
        cmdInfo = &record;
    }
    ~CreateOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
        // The job member goes before the base: the base must not reach it then.
        setJob(nullptr);
    }
    using Operation::errorReports;
    std::string output() { return job.output(); }
    std::string reports() const {
        std::string text;
        for (const ErrorReport* r : errorReports)
            text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    // Named LUNs as init leaves them.
    void luns(const std::vector<std::string>& paths) {
        for (const std::string& p : paths)
            m_vizizSoftPointerList.push_back(new SoftPointer("Viziz", full(p), kSystem));
    }
    optest::TestJob job{"root"};
    command_info record{};
};

class StorageCreate : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // No access file on the storage system grants everything.
        configure({{"all-access-if-rbac-unspecified", "on"}});
        description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        os = doubles->reg<OsAssistant, CreateOs>();
        doubles->reg<HbaAssistant, lunworld::ConnectHba>("solarisiscsi");
        doubles->reg<MpAssistant, CreateMp>();
        vm = doubles->reg<VmAssistant, CreateVm>();
        savedCleanup = g_cleanupOnFailure;
        savedParallel = g_enableParallelOps;
        g_enableParallelOps = 0;
    }
    void TearDown() override {
        g_cleanupOnFailure = savedCleanup;
        g_enableParallelOps = savedParallel;
        description.reset();
        EngineWorld::TearDown();
    }
    bool lunExists(const std::string& path) {
        bool found = false;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonLunInfo*> infos;
            found = q->lun_list_info(path, true, infos) == 0 && !infos.empty();
            FilerQuillon::freeLunInfoList(infos);
        });
        return found;
    }
    uint64_t lunSize(const std::string& path) {
        uint64_t size = 0;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonLunInfo*> infos;
            if (q->lun_list_info(path, true, infos) == 0 && !infos.empty())
                size = infos.front()->size;
            FilerQuillon::freeLunInfoList(infos);
        });
        return size;
    }
    void faultOnNth(const std::string& call, int nth) {
        ASSERT_FALSE(started()
                         .world
                         .sim(kAddress, "<sim-fault-add><call>" + call +
                                            "</call><action>fail</action><errno>9006</errno>"
                                            "<nth>" +
                                            std::to_string(nth) + "</nth></sim-fault-add>")
                         .empty());
    }
    std::unique_ptr<assttest::Description> description;
    CreateOs* os = nullptr;
    CreateVm* vm = nullptr;
    int savedCleanup = 1, savedParallel = 0;
};

// ----- refused before anything changes -------------------------------------------------------

// Each refusal: its status, its report, no progress output beyond what the Part prints first,
// and no LUN on the storage system.
TEST_F(StorageCreate, RefusalsChangeNothing) {
    madeLuns = {"/vol/vol1/ra", "/vol/vol1/rb", "/vol/vol1/db_KvLun"};
    struct Case {
        const char* what;
        int element;
        const char* filervol;
        std::vector<std::string> luns;
        bool nolvm;
        bool existing;  // the first named LUN exists already
        int sizeStatus;
        int status;
        int message;
        const char* text;  // part of the report's text
        const char* output;
    };
    const Case cases[] = {
        {"a volume without its /vol/ path",
         CMD_ELEMENT_FS,
         "fs1:vol1",
         {},
         false,
         false,
         0,
         206010,
         1419,
         "Storage system volume name fs1:vol1 is not a valid",
         ""},
        {"a name that is no volume at all",
         CMD_ELEMENT_FS,
         "fs1",
         {},
         false,
         false,
         0,
         206010,
         1419,
         "e.g. storagesystemname:/vol/volname\n",
         ""},
        {"-nolvm with two LUNs",
         CMD_ELEMENT_FS,
         "",
         {"/vol/vol1/ra", "/vol/vol1/rb"},
         true,
         false,
         0,
         CRBL_ERROR_INVALID_CMD,
         1767,
         "More than one lun name cannot be specified with -nolvm",
         ""},
        {"a named LUN that exists",
         CMD_ELEMENT_LUN,
         "",
         {"/vol/vol1/ra", "/vol/vol1/rb"},
         false,
         true,
         0,
         -1,
         1374,
         "/vol/vol1/ra",
         ""},
        {"a disk-group size the volume manager cannot make",
         CMD_ELEMENT_FS,
         "fs1:/vol/vol1",
         {},
         false,
         false,
         9,
         9,
         1540,
         "Lun size not supported : 104857600\n",
         "\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SblDataBank::removeAll();
        onSystem([&](FilerQuillon* q) {
            for (const std::string& p : madeLuns) q->lun_destroy(p, true);
        });
        if (k.existing) makeLun(k.luns.front());
        vm->sizeStatus = k.sizeStatus;
        {
            CreateOp op;
            op.m_element_type = k.element;
            op.m_filervol_name = k.filervol;
            op.m_fs_name = "/mnt/db";
            op.m_size = 100u << 20;
            op.record.nolvm = k.nolvm ? 1 : 0;
            op.luns(k.luns);
            const int status = op.create(nullptr, nullptr);
            if (k.status == -1)
                EXPECT_NE(status, 0);
            else
                EXPECT_EQ(status, k.status);
            EXPECT_TRUE(hasMessage(op.errorReports, k.message)) << op.reports();
            EXPECT_NE(enginetest::messageText(op.errorReports, k.message).find(k.text),
                      std::string::npos)
                << op.reports();
            EXPECT_EQ(op.output(), k.output);
        }
        SblDataBank::removeAll();
        for (const char* p : {"/vol/vol1/rb", "/vol/vol1/db_KvLun"})
            EXPECT_FALSE(lunExists(p)) << p;
        EXPECT_EQ(lunExists("/vol/vol1/ra"), k.existing);
    }
}

// ----- names -----------------------------------------------------------------------------------

// The names a create chooses: a given one is kept, the others come from the first the user
// gave (disk group, else host volume, else the mount point's last component); the LUN's base
// ignores generated names.
TEST_F(StorageCreate, NamesFromWhatTheUserGave) {
    struct Case {
        const char* what;
        int element;
        const char* fs;
        const char* hv;
        const char* dg;
        const char* dgOut;
        const char* hvOut;
        const char* lunOut;
    };
    const Case cases[] = {
        {"a mount point only", CMD_ELEMENT_FS, "/mnt/db", "", "", "db_KvDg", "db_KvHv", "db_KvLun"},
        {"a mount point with a trailing slash", CMD_ELEMENT_FS, "/mnt/acct/", "", "", "acct_KvDg",
         "acct_KvHv", "acct_KvLun"},
        {"a host volume and no disk group", CMD_ELEMENT_HVOL, "", "hv9", "", "hv9_KvDg", "hv9",
         "hv9_KvLun"},
        {"a disk group beside a mount point", CMD_ELEMENT_FS, "/mnt/db", "", "mydg", "mydg",
         "db_KvHv", "mydg_KvLun"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SblDataBank::removeAll();
        CreateOp op;
        op.m_element_type = k.element;
        op.m_filervol_name = "fs1:/vol/vol1";
        op.m_fs_name = k.fs;
        op.m_hv_name = k.hv;
        op.m_dg_name = k.dg;
        StorageOperation::CreateRun run;
        ASSERT_EQ(op.createStart(run), 0) << op.reports();
        ASSERT_EQ(op.createCheckStorage(run), 0) << op.reports();
        ASSERT_EQ(op.createChooseNames(run), 0) << op.reports();
        ASSERT_EQ(op.createChooseLunNames(run), 0) << op.reports();
        EXPECT_EQ(op.m_dg_name, k.dgOut);
        EXPECT_EQ(op.m_hv_name, k.hvOut);
        ASSERT_EQ(run.lunNames.size(), 1u);
        const std::string lun = run.lunNames.front();
        EXPECT_GE(lun.size(), std::string(k.lunOut).size());
        EXPECT_EQ(lun.substr(lun.size() - std::string(k.lunOut).size()), k.lunOut);
        EXPECT_EQ(op.output(), "\n");
        op.createEnd(run, 0);
    }
}

// ----- faults after the first LUN was made ---------------------------------------------------

// A fault at each storage call and host command of the LUN steps: the step's piece ends with
// "*failed*", the clean-up takes back the LUNs (and the igroup the product generated once
// nothing is mapped into it), except what the command keeps: an igroup made just before a
// failed first map, and everything with the clean-up switched off.
TEST_F(StorageCreate, FaultsTakeBackTheLuns) {
    const std::vector<std::string> paths = {"/vol/vol1/fa", "/vol/vol1/fb"};
    const std::string a = full(paths[0]), b = full(paths[1]);
    const std::string made = "\n\tLUN " + a + " ... created\n\tLUN " + b + " ... created\n";
    const std::string cleanup =
        "\n\tCleaning up ...\n\t - LUN " + a + " ... deleted\n\t - LUN " + b + " ... deleted\n";
    const std::string mapping = made + "\n\tmapping new lun(s) ... *failed*\n";
    struct Case {
        const char* what;
        const char* call;  // storage-sim call that fails, or null
        int nth;
        int rescanStatus;
        bool cleanupOn;
        std::string output;
        int message;  // a report the failure leaves (0: any)
        bool igroupLeft;
        int lunsLeft;
        bool parallel = false;  // parallel operations on, with a bus lock that cannot be taken
    };
    const Case cases[] = {
        {"the second lun-create-by-size", "lun-create-by-size", 2, 0, true,
         "\n\tLUN " + a + " ... created\n\tLUN " + b + " ... *failed*\n" +
             "\n\tCleaning up ...\n\t - LUN " + a + " ... deleted\n",
         0, false, 0},
        {"the first lun-create-by-size", "lun-create-by-size", 1, 0, true,
         "\n\tLUN " + a + " ... *failed*\n", 0, false, 0},
        {"igroup-create", "igroup-create", 1, 0, true, mapping + cleanup, 0, false, 0},
        {"the first lun-map", "lun-map", 1, 0, true, mapping + cleanup, 0, true, 0},
        {"the second lun-map", "lun-map", 2, 0, true, mapping + cleanup, 0, false, 0},
        {"devfsadm", nullptr, 0, 5, true,
         made + "\n\tmapping new lun(s) ... done\n\tdiscovering new lun(s) ... *failed*\n" +
             cleanup,
         1427, false, 0},
        {"lun-map with the clean-up switched off", "lun-map", 2, 0, false, mapping, 0, true, 2},
        {"no host device appears after the rescan", nullptr, 0, 0, true,
         made + "\n\tmapping new lun(s) ... done\n\tdiscovering new lun(s) ... *failed*\n" +
             cleanup,
         1267, false, 0},
        // The bus lock's failure ends the command at once: the LUNs made stay.
        {"the bus lock", nullptr, 0, 0, true, made, 2664, false, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        g_cleanupOnFailure = k.cleanupOn ? 1 : 0;
        os->rescanStatus = k.rescanStatus;
        g_enableParallelOps = k.parallel ? 1 : 0;
        for (const std::string& p : paths) madeLuns.push_back(p);
        madeIgroups.push_back(generatedIgroup());
        if (k.call != nullptr) faultOnNth(k.call, k.nth);
        {
            CreateOp op;
            op.m_element_type = CMD_ELEMENT_LUN;
            op.m_size = 8u << 20;
            op.luns(paths);
            EXPECT_NE(op.create(nullptr, nullptr), 0);
            EXPECT_EQ(op.output(), k.output) << op.reports();
            if (k.message != 0) {
                EXPECT_TRUE(hasMessage(op.errorReports, k.message)) << op.reports();
            }
            EXPECT_FALSE(op.errorReports.empty());
        }
        g_enableParallelOps = 0;
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        int left = 0;
        for (const std::string& p : paths) left += lunExists(p) ? 1 : 0;
        EXPECT_EQ(left, k.lunsLeft);
        EXPECT_EQ(igroupExists(generatedIgroup()), k.igroupLeft);
        onSystem([&](FilerQuillon* q) {
            for (const std::string& p : paths) q->lun_destroy(p, true);
            q->igroup_destroy(generatedIgroup().c_str());
        });
    }
}

// A LUN made on a named volume for a disk group gets the size the volume manager asks for the
// requested disk-group size; named LUNs are made with the size given.
TEST_F(StorageCreate, LunSizeForTheDiskGroup) {
    madeLuns = {"/vol/vol1/sz_KvLun", "/vol/vol1/sz2"};
    g_cleanupOnFailure = 0;
    faultOnNth("lun-map", 1);
    {
        CreateOp op;
        op.m_element_type = CMD_ELEMENT_DG;
        op.m_filervol_name = "fs1:/vol/vol1";
        op.m_dg_name = "sz";
        op.m_size = 100u << 20;
        EXPECT_NE(op.create(nullptr, nullptr), 0);
    }
    started().world.clearFaults(kAddress);
    faultOnNth("lun-map", 1);
    {
        CreateOp op;
        op.m_element_type = CMD_ELEMENT_LUN;
        op.m_size = 100u << 20;
        op.luns({"/vol/vol1/sz2"});
        EXPECT_NE(op.create(nullptr, nullptr), 0);
    }
    started().world.clearFaults(kAddress);
    SblDataBank::removeAll();
    EXPECT_EQ(lunSize("/vol/vol1/sz_KvLun"), (100u << 20) + vm->overhead);
    EXPECT_EQ(lunSize("/vol/vol1/sz2"), 100u << 20);
    madeIgroups.push_back(generatedIgroup());
}

// ----- the device listing ----------------------------------------------------------------------

// Each new LUN on its own line with every path of its multipath device, ", " between them.
TEST(StorageCreateListing, EveryPathOfEachLun) {
    trtest::World w;
    KV_REQUIRE(w.error);
    w.mp->ports = 2;
    for (int port : {0, 1}) w.node("a", port, "lun-a");
    w.node("b", 0, "lun-b");
    w.mp->all = {dgtest::MpDouble::path("a", 0), dgtest::MpDouble::path("a", 1),
                 dgtest::MpDouble::path("b", 0)};
    CreateOp op;
    op.luns({"/vol/vol1/lun-a", "/vol/vol1/lun-b"});
    StorageOperation::CreateRun run;
    ASSERT_EQ(
        MetaDevice::makeMetaDeviceSoftPtrList(&op, op.m_vizizSoftPointerList, run.metaDevices), 0)
        << op.reports();
    ASSERT_EQ(MetaDevice::getPhysicalDeviceSoftPtrList(&op, run.metaDevices, run.physDevices), 0)
        << op.reports();
    ASSERT_EQ(op.createListDevices(run), 0) << op.reports();
    EXPECT_EQ(op.output(), "\tLUN to device file mappings:\n\t- fs1:/vol/vol1/lun-a => " +
                               dgtest::MpDouble::path("a", 0) + ", " +
                               dgtest::MpDouble::path("a", 1) + "\n\t- fs1:/vol/vol1/lun-b => " +
                               dgtest::MpDouble::path("b", 0) + "\n\n");
    op.createEnd(run, 0);
}

}  // namespace
