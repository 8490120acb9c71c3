// Storage resize against storage-sim and assistant doubles: a disk group whose disks the host
// sees as LUNs of a simulated storage system. What is refused leaves every LUN and the group
// as they were; growing the group's last LUN (a volume manager that can adapt to a grown LUN)
// changes only that LUN, and a fault at the storage system or the volume manager leaves what
// the step before it did; adding a LUN makes it next to the group's LUNs, and a failure on the
// way takes it back or leaves it outside the group.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

using storagetest::started;

constexpr const char* kSystem = "fs1";
constexpr const char* kAddress = "127.0.0.2";
constexpr uint64_t kLunSize = 8u << 20;
constexpr unsigned long long kGrowth = 4u << 20;
// The host name under which the storage system's access file grants this host its rights.
constexpr const char* kHost = "kvresizehost";
constexpr const char* kRbacDir = "/vol/vol1/kvprbac";
const std::string kRbacFile = std::string(kRbacDir) + "/kv" + kHost + ".prbac";

// The volume manager of the host: the disk-group double that, as the resize asks, converts a
// growth into a LUN size, checks the new size, learns of a grown disk and takes a new one.
class ResizeVm : public trtest::Vm {
  public:
    explicit ResizeVm(trtest::Calls& calls) : Vm(calls) { caps[eVmCanAdaptToResizedLun] = true; }
    int lunIncrementForDgResize(const std::string& dg, unsigned long long delta, bool addLun,
                                unsigned long long& lun) override {
        if (int rc = enter("lunIncrementForDgResize")) return rc;
        asked.push_back(dg + (addLun ? " add " : " grow ") + std::to_string(delta));
        lun = addLun ? delta + (1u << 20) : kGrowth;
        return 0;
    }
    int checkDiskTypeAndLunSize(const std::string& cookie, unsigned long long size,
                                unsigned long long, std::string& e) override {
        if (int rc = enter("checkDiskTypeAndLunSize", &e)) return rc;
        asked.push_back("check " + cookie + " " + std::to_string(size));
        return 0;
    }
    int lunResized(const std::string& dg, const std::string& cookie, long long size,
                   std::string& e) override {
        if (int rc = enter("lunResized", &e)) return rc;
        asked.push_back("resized " + dg + " " + cookie + " " + std::to_string(size));
        return 0;
    }
    int getDiskGroupFormat(const std::string&, std::string& format, std::string& e) override {
        if (int rc = enter("getDiskGroupFormat", &e)) return rc;
        format = "svm";
        return 0;
    }
    int initDisk(const std::string& cookie, const std::string& format, std::string& e) override {
        if (int rc = enter("initDisk", &e)) return rc;
        asked.push_back("init " + cookie + " " + format);
        return 0;
    }
    int addDiskGroupDisk(const std::string& dg, const std::string& cookie, bool,
                         std::string& e) override {
        if (int rc = enter("addDiskGroupDisk", &e)) return rc;
        groups[dg].disks.push_back(cookie);
        return 0;
    }
    int isSharedDiskGroup(const std::string&, bool& answer, std::string& e) override {
        if (int rc = enter("isSharedDiskGroup", &e)) return rc;
        answer = shared;
        return 0;
    }
    std::vector<std::string> asked;
    bool shared = false;
};

// The host as making a new LUN asks it: room for more LUN IDs, no target mapped yet, and the
// OS type of its LUNs and igroups.
class AddLunOs : public trtest::Os {
  public:
    explicit AddLunOs(trtest::Calls& calls) : Os(calls) {}
    int getMaxSupportedLunId(unsigned short& max) override {
        max = 255;
        return 0;
    }
    int getLunOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int getIgroupOsType(std::string& type) override {
        type = "solaris";
        return 0;
    }
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eOsCanHandleFilerFailover || cap == eOsCanTrustRescanLunsCompletion ||
              cap == eOsCanKeepDeviceNames;
        return 0;
    }
    int forceDiscovery(const std::string&, std::string&) override { return 0; }
    int rescanLuns(int, StringList&, StringList&, StringList&, std::string&) override { return 0; }
    int getAllDiscoveredDevices(StringList& devices, std::string&) override {
        devices = nodes;
        return 0;
    }
    int refreshLunInfo(const std::string&, std::string&) override { return 0; }
    // The device nodes the host has after a rescan.
    StringList nodes;
};

class AddLunHba : public assttest::IscsiHba {
  public:
    AddLunHba() : IscsiHba("solarisiscsi") {}
    // One port: the preparation check asks ports -1, -2, ... until one is refused.
    int getEndpointId(int port, std::string& id, std::string& error) override {
        if (port < -1) {
            error = "no such port";
            return CRBL_ERROR_NOT_FOUND;
        }
        return IscsiHba::getEndpointId(port, id, error);
    }
    int checkFilerMapped(int, const std::string&, bool& mapped, bool& reboot, unsigned short& id,
                         std::string&) override {
        mapped = false;
        reboot = false;
        id = 0;
        return 0;
    }
    int getOsDevNames(std::string& names, std::string&) override {
        names.clear();
        return 0;
    }
};

std::string hostName() {
    char host[1024] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

class ResizeOp : public StorageOperation {
  public:
    explicit ResizeOp(VmAssistant* vm) : StorageOperation(STORAGE_RESIZE) {
        setJob(job.job);
        cmdInfo = &record;
        setDeviceType(0);
        m_dg_name = "dg1";
        m_vmAssistant = vm;
        m_delta = 16u << 20;
    }
    ~ResizeOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
        // The job member goes before the base: the base must not reach it then.
        setJob(nullptr);
    }
    std::string output() { return job.output(); }
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        return text;
    }
    optest::TestJob job{"root"};
    command_info record{};
};

class StorageResize : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        world = std::make_unique<trtest::World>();
        KV_REQUIRE(world->error);
        // Access files on vol1, so that a case can refuse the host its rights.
        ASSERT_TRUE(started().world.configure(
            {{"storage-api-attempts", "1"}, {"rbac-vol-name", "vol1"}, {"rbac-method", "native"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(kSystem, "root", "simpw", 0), 0);
        // The world's volume manager, replaced by one that can resize.
        assttest::emptyRegistry<VmAssistant>();
        vm = world->doubles.reg<VmAssistant, ResizeVm>(world->calls);
        world->vm = vm;
        for (const char* lun : {"lun-g0", "lun-g1"}) makeLun(std::string("/vol/vol1/") + lun);
        world->node("g0", 0, "lun-g0");
        world->node("g1", 0, "lun-g1");
        savedHost = g_localHostName;
        g_localHostName = strdup(kHost);
        accessFile("all access\n");
    }
    void TearDown() override {
        if (!world || !world->error.empty()) return;
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        onSystem([&](FilerQuillon* q) {
            for (const std::string& path : made) q->lun_destroy(path, true);
        });
        accessFile(nullptr);
        free(g_localHostName);
        g_localHostName = savedHost;
        world.reset();
    }
    void accessFile(const char* text) {
        onSystem([&](FilerQuillon* q) {
            q->file_create_directory(kRbacDir, "0755");
            q->file_delete(kRbacFile.c_str(), false);
            if (text != nullptr) {
                EXPECT_EQ(q->ascii_file_write(kRbacFile.c_str(), text, false), 0);
            }
        });
    }
    template <class F>
    void onSystem(F body) {
        storagetest::Command op(STORAGE_RESIZE);
        SoftPointer sp("Filer", kSystem, kSystem);
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
        SblDataBank::removeAll();
    }
    void makeLun(const std::string& path) {
        onSystem([&](FilerQuillon* q) {
            q->lun_destroy(path, true);
            ASSERT_EQ(q->lun_create_by_size(path, kLunSize, false, "solaris"), 0) << path;
        });
        made.push_back(path);
    }
    // The sizes of the LUNs, 0 for one that is not there.
    std::vector<uint64_t> sizes(const std::vector<std::string>& paths) {
        std::vector<uint64_t> out;
        onSystem([&](FilerQuillon* q) {
            for (const std::string& path : paths) {
                std::list<QuillonLunInfo*> infos;
                uint64_t size = 0;
                if (q->lun_list_info(path, true, infos) == 0 && !infos.empty())
                    size = infos.front()->size;
                FilerQuillon::freeLunInfoList(infos);
                out.push_back(size);
            }
        });
        return out;
    }
    // A disk seen as a LUN at any path of the storage system.
    void nodeAt(const std::string& disk, const std::string& lunPath) {
        devtest::NodeAnswer a;
        a.lunPath = lunPath;
        a.filer = kSystem;
        world->scsi.set(dgtest::MpDouble::path(disk, 0), a);
    }
    void faultOnce(const std::string& call) {
        ASSERT_FALSE(started()
                         .world
                         .sim(kAddress, "<sim-fault-add><call>" + call +
                                            "</call><action>fail</action><errno>9006</errno>"
                                            "<nth>1</nth></sim-fault-add>")
                         .empty());
    }
    std::vector<uint64_t> groupSizes() { return sizes({"/vol/vol1/lun-g0", "/vol/vol1/lun-g1"}); }

    std::unique_ptr<trtest::World> world;
    ResizeVm* vm = nullptr;
    std::vector<std::string> made;
    char* savedHost = nullptr;
};

// ----- refused: nothing changes -----------------------------------------------------------------

TEST_F(StorageResize, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> disks;
        std::vector<std::pair<std::string, std::string>> nodes;  // disk, LUN path
        std::string vmFails;  // volume-manager call failing ("shared": the group is shared)
        bool addLun;
        int status;
        std::string report;
    };
    const Case cases[] = {
        {"LUNs of two volumes",
         {"g0", "h0"},
         {{"h0", "/vol/vol2/lun-h0"}},
         "",
         true,
         CRBL_ERROR_FOUND_TOO_MANY,
         "1578/8:Cannot resize disk group (dg1) with LUNs from multiple storage system volumes "
         "(fs1:/vol/vol1, fs1:/vol/vol2)|"},
        {"LUNs of two qtrees",
         {"q0", "q1"},
         {{"q0", "/vol/vol1/qa/lun-q0"}, {"q1", "/vol/vol1/qb/lun-q1"}},
         "",
         false,
         CRBL_ERROR_FOUND_TOO_MANY,
         "2060/8:Cannot resize disk group (dg1) with LUNs from multiple qtrees (qa, qb)|"},
        {"shared state unknown",
         {"g0", "g1"},
         {},
         "isSharedDiskGroup",
         false,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         "1969/9:Unable to check if disk group dg1 is shared or dedicated\n|"},
        {"growth not convertible",
         {"g0", "g1"},
         {},
         "lunIncrementForDgResize",
         false,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         "1575/9:lunIncrementForDgResize failed with code 9|"},
        {"new size refused",
         {"g0", "g1"},
         {},
         "checkDiskTypeAndLunSize",
         false,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         ""},
        {"add-LUN size not convertible",
         {"g0", "g1"},
         {},
         "lunIncrementForDgResize",
         true,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         "1579/9:Volume manager error converting dg size increment (16777216) to lun size|"},
        // A shared group on a host that cannot run cluster-wide commands.
        {"shared group, host not in a usable cluster",
         {"g0", "g1"},
         {},
         "shared",
         false,
         CRBL_ERROR_NOT_SUPPORTED,
         "1970/1:Cluster-wide operation cannot be done on this host.\n|"},
        {"no right to resize on the system",
         {"g0", "g1"},
         {},
         "",
         false,
         206017,
         "1541/206017:Insufficient access permission to resize a LUN on storage system, fs1.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm->groups.clear();
        vm->fail.clear();
        vm->asked.clear();
        world->diskGroup("dg1", c.disks, {});
        for (const auto& [disk, path] : c.nodes) nodeAt(disk, path);
        vm->shared = c.vmFails == "shared";
        if (!c.vmFails.empty() && !vm->shared) vm->fail[c.vmFails] = CRBL_ERROR_VOLUME_MGR_ERROR;
        if (c.status == 206017) accessFile("read access\n");
        {
            ResizeOp op(vm);
            op.m_addLunP = c.addLun;
            EXPECT_EQ(op.resize(), c.status) << op.reports();
            if (!c.report.empty()) {
                EXPECT_NE(op.reports().find(c.report), std::string::npos) << op.reports();
            }
            EXPECT_EQ(op.output().find("resized"), std::string::npos) << op.output();
            EXPECT_TRUE(op.m_vizizSoftPointerList.empty());
        }
        SblDataBank::removeAll();
        accessFile("all access\n");
        EXPECT_EQ(groupSizes(), (std::vector<uint64_t>{kLunSize, kLunSize}));
        EXPECT_EQ(vm->count("lunResized"), 0);
        EXPECT_EQ(vm->count("addDiskGroupDisk"), 0);
    }
}

// ----- growing the last LUN --------------------------------------------------------------------

TEST_F(StorageResize, GrowingTouchesOnlyTheLastLun) {
    world->diskGroup("dg1", {"g0", "g1"}, {"hv0"});
    std::string output;
    {
        ResizeOp op(vm);
        ASSERT_EQ(op.resize(), 0) << op.reports();
        output = op.output();
    }
    SblDataBank::removeAll();
    EXPECT_EQ(output,
              "\tdiscovering filer LUNs in disk group dg1...done\n"
              "\tresizing LUN fs1:/vol/vol1/lun-g1...done\n"
              "\tadapting disk group dg1 to lun resize ...done\n"
              "Disk group dg1 has been resized\n"
              "Desired resize of host volumes or file systems \ncontained in disk group must be "
              "done manually\n");
    EXPECT_EQ(groupSizes(), (std::vector<uint64_t>{kLunSize, kLunSize + kGrowth}));
    const std::string grown = std::to_string(kLunSize + kGrowth);
    EXPECT_EQ(vm->asked, (std::vector<std::string>{"dg1 grow 16777216", "check mplu:g1 " + grown,
                                                   "resized dg1 mplu:g1 " + grown}));
}

TEST_F(StorageResize, GrowingFaultsKeepWhatTheStepBeforeDid) {
    struct Case {
        const char* name;
        std::string storageFault;  // storage call failing once
        std::string vmFails;
        std::vector<uint64_t> sizesAfter;
        std::string outputEnd;
    };
    const Case cases[] = {
        {"storage refuses the new size",
         "lun-resize",
         "",
         {kLunSize, kLunSize},
         "\tresizing LUN fs1:/vol/vol1/lun-g1...*failed*\n"},
        // The storage system grew the LUN; the group has not taken the space yet.
        {"volume manager cannot adapt",
         "",
         "lunResized",
         {kLunSize, kLunSize + kGrowth},
         "\tadapting disk group dg1 to lun resize ...*failed*\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->diskGroup("dg1", {"g0", "g1"}, {});
        vm->fail.clear();
        if (!c.storageFault.empty()) faultOnce(c.storageFault);
        if (!c.vmFails.empty()) vm->fail[c.vmFails] = CRBL_ERROR_VOLUME_MGR_ERROR;
        std::string out;
        {
            ResizeOp op(vm);
            EXPECT_NE(op.resize(), 0);
            out = op.output();
        }
        SblDataBank::removeAll();
        ASSERT_GE(out.size(), c.outputEnd.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.outputEnd.size()), c.outputEnd) << out;
        EXPECT_EQ(groupSizes(), c.sizesAfter);
        started().world.clearFaults(kAddress);
        // Back to the starting size for the next case.
        onSystem([&](FilerQuillon* q) {
            uint64_t actual = 0;
            q->lun_resize("/vol/vol1/lun-g1", kLunSize, true, actual);
        });
    }
}

// ----- adding a LUN ------------------------------------------------------------------------------

// A fault while the new LUN is made or mapped: the LUN is gone again, the group as it was. The
// LUN is named from the disk group's base name (a generated group name gives its base).
TEST_F(StorageResize, AddingFaultsTakeTheNewLunBack) {
    assttest::emptyRegistry<OsAssistant>();
    assttest::emptyRegistry<HbaAssistant>();
    world->doubles.reg<OsAssistant, AddLunOs>(world->calls);
    world->doubles.reg<HbaAssistant, AddLunHba>();
    struct Case {
        const char* name;
        std::string dg, lunBase, storageFault, shown;
    };
    const Case cases[] = {
        {"creation refused", "dg1", "dg1", "lun-create-by-size", " ... *creation failed*\n"},
        {"mapping refused", "data_KvDg", "data", "lun-map",
         "created\n\n\tmapping new lun(s) ... *failed*\n\n\tCleaning up ...\n\t - LUN "
         "fs1:/vol/vol1/"
         "data_KvLun ... deleted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->diskGroup(c.dg, {"g0", "g1"}, {});
        TypedNameGenerator generator("Viziz", c.lunBase, -1);
        std::string lun;
        ASSERT_EQ(generator.generateName(lun), 0);
        const std::string lunPath = "/vol/vol1/" + lun;
        faultOnce(c.storageFault);
        std::string out;
        {
            ResizeOp op(vm);
            op.m_dg_name = c.dg;
            op.m_addLunP = true;
            EXPECT_NE(op.resize(), 0) << op.reports();
            out = op.output();
        }
        SblDataBank::removeAll();
        started().world.clearFaults(kAddress);
        EXPECT_NE(out.find("\tLUN fs1:" + lunPath + " ... "), std::string::npos) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(out.find("initializing"), std::string::npos) << out;
        EXPECT_EQ(sizes({lunPath}), (std::vector<uint64_t>{0}));
        EXPECT_EQ(groupSizes(), (std::vector<uint64_t>{kLunSize, kLunSize}));
        EXPECT_EQ(vm->count("addDiskGroupDisk"), 0);
        EXPECT_EQ(vm->asked.front(), c.dg + " add 16777216");
        vm->asked.clear();
    }
    // The igroup the mapping made for this host goes with the case.
    TypedNameGenerator igroups("Igroup", hostName() + "_iscsi", -1);
    std::string igroup;
    ASSERT_EQ(igroups.generateName(igroup), 0);
    onSystem([&](FilerQuillon* q) { q->igroup_destroy(igroup.c_str()); });
}

// The new LUN joins the group; a failure once it is on the host leaves it there, outside the
// group.
TEST_F(StorageResize, AddingALunGrowsTheGroup) {
    assttest::emptyRegistry<OsAssistant>();
    assttest::emptyRegistry<HbaAssistant>();
    AddLunOs* os = world->doubles.reg<OsAssistant, AddLunOs>(world->calls);
    world->doubles.reg<HbaAssistant, AddLunHba>();
    TypedNameGenerator generator("Viziz", "dg1", -1);
    std::string lun;
    ASSERT_EQ(generator.generateName(lun), 0);
    const std::string lunPath = "/vol/vol1/" + lun;
    // The host sees the new LUN as disk n0 once it is there.
    world->node("n0", 0, lun);
    os->nodes = {dgtest::MpDouble::path("n0", 0)};
    world->mp->all = {dgtest::MpDouble::path("n0", 0)};
    struct Case {
        const char* name;
        std::string vmFails;
        int status;
        std::string report, outputEnd;
    };
    const Case cases[] = {
        {"no disk format", "getDiskGroupFormat", CRBL_ERROR_VOLUME_MGR_ERROR,
         "1569/9:Volume manager error returning disk group format: ",
         "\tinitializing LUN(s) and adding to disk group dg1...*failed*\n"},
        {"disk not initialized", "initDisk", 206009,
         "1568/206009:Kelvane was unable to initialze LUNs through Volume Manager: ",
         "\tinitializing LUN(s) and adding to disk group dg1...*failed*\n"},
        {"disk not taken", "addDiskGroupDisk", CRBL_ERROR_VOLUME_MGR_ERROR, "",
         "\tinitializing LUN(s) and adding to disk group dg1...*failed*\n"},
        {"added", "", 0, "",
         "\tinitializing LUN(s) and adding to disk group dg1...done\nDisk group dg1 has been "
         "resized\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->diskGroup("dg1", {"g0", "g1"}, {});
        vm->fail.clear();
        if (!c.vmFails.empty()) vm->fail[c.vmFails] = CRBL_ERROR_VOLUME_MGR_ERROR;
        std::string out, reports;
        int status = 0;
        {
            ResizeOp op(vm);
            op.m_addLunP = true;
            status = op.resize();
            out = op.output();
            reports = op.reports();
        }
        SblDataBank::removeAll();
        EXPECT_EQ(status, c.status) << reports;
        EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
        EXPECT_NE(out.find("\tLUN fs1:" + lunPath + " ... created\n"), std::string::npos) << out;
        ASSERT_GE(out.size(), c.outputEnd.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.outputEnd.size()), c.outputEnd) << out;
        // The LUN stays made and mapped, whatever happened after its discovery.
        EXPECT_EQ(sizes({lunPath}), (std::vector<uint64_t>{(16u << 20) + (1u << 20)}));
        const StringList& disks = vm->groups["dg1"].disks;
        EXPECT_EQ(std::count(disks.begin(), disks.end(), "mplu:n0"), c.status == 0 ? 1 : 0);
        EXPECT_EQ(groupSizes(), (std::vector<uint64_t>{kLunSize, kLunSize}));
        onSystem([&](FilerQuillon* q) { q->lun_destroy(lunPath, true); });
    }
    TypedNameGenerator igroups("Igroup", hostName() + "_iscsi", -1);
    std::string igroup;
    ASSERT_EQ(igroups.generateName(igroup), 0);
    onSystem([&](FilerQuillon* q) { q->igroup_destroy(igroup.c_str()); });
}

}  // namespace
