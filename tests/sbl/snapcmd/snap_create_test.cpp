// Snap create from file systems down to snapshots on storage-sim: one volume taken under the
// requested name, several volumes taken under a temporary name and renamed, fallback
// snapshots, the failures that must leave no snapshot of the name behind, the web-service
// answer and the storage systems noted for the phone-home event. Host objects come from the
// translation doubles; freezes and thaws are logged.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"
#include "tests/sbl/filespec/translate_world.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using Names = std::vector<std::string>;

constexpr const char* kRbacDir = "/vol/vol1/kvprbac";
constexpr const char* kRbacFile = "/vol/vol1/kvprbac/kvgeneric.prbac";

const char* address(const std::string& system) {
    return system == "sys1" ? "127.0.0.2" : "127.0.0.3";
}

class Os : public trtest::Os {
  public:
    using trtest::Os::Os;
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
};

// Disk groups by the disk cookie of their LUNs ("mplu:<disk>").
class DgVm : public trtest::Vm {
  public:
    using trtest::Vm::Vm;
    int getDiskDiskGroup(const std::string& device, std::string& dgName, std::string&) override {
        auto found = members.find(device);
        if (found == members.end()) return CRBL_ERROR_NOT_FOUND;
        dgName = found->second;
        return 0;
    }
    std::map<std::string, std::string> members;
};

// Answers the command's questions from a list ("n" once it is used up) while it runs.
class Answerer {
  public:
    Answerer(Job* job, std::list<std::string> answers) : job(job), answers(std::move(answers)) {
        thread = std::thread([this] { run(); });
    }
    ~Answerer() {
        done = true;
        thread.join();
    }
    int asked = 0;

  private:
    void run() {
        while (!done) {
            Job::lock(job);
            if (job->m_status == JOB_STATUS_WAITING_INPUT) {
                std::string answer = "n";
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                ++asked;
                job->m_userInput = answer + "\n";
                job->m_status = JOB_STATUS_RUNNING;
                pthread_cond_broadcast(&job->m_cond);
            }
            Job::unlock(job);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Job* job;
    std::list<std::string> answers;
    std::atomic<bool> done{false};
    std::thread thread;
};

// A create as the dispatcher runs it after a successful set-up: the file systems and the one
// snapshot name are put where init puts them.
class CreateOp : public SnapOperation {
  public:
    explicit CreateOp(int type) : SnapOperation(type), job("root", type) {
        uid = 0;
        gid = 0;
        userName = "root";
        cmdInfo = &record;
        setJob(job.job);
        m_isKvapiSnapCreate = type == KVAPI_SNAPSHOT_CREATE;
    }
    ~CreateOp() override {
        deinit();
        // The LUN soft pointers are the test's.
        m_vizizSoftPointerList.clear();
        cmdInfo = nullptr;
        // The job member goes before the base destructor, which would still read it.
        setJob(nullptr);
        clearErrorReports();
        clearWarningReports();
    }
    std::vector<int> numbers() {
        std::vector<int> out;
        for (const ErrorReport* r : getErrorReports()) out.push_back(r->getMessageNumber());
        return out;
    }
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        for (const ErrorReport* r : getWarningReports())
            text +=
                "warning " + std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    command_info record{};
    optest::TestJob job;
};

class SnapCreateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials({{"rbac-method", "native"},
                                                       {"rbac-vol-name", "vol1"},
                                                       {"trace-log-file", "/tmp/kv/c6-trace.log"},
                                                       {"trace-level", "8"}}));
        assttest::useInstalledDescription();
        g_traceEnabled = 1;
        g_traceLevel = 8;
        assttest::everythingAvailable();
        vm = doubles.reg<VmAssistant, DgVm>(calls);
        mp = doubles.reg<MpAssistant, trtest::Mp>(StorageInterface::Instance().GetMPType(), calls);
        os = doubles.reg<OsAssistant, Os>(calls);
        ufs = doubles.reg<FsAssistant, snaphost::LoggingFs>("ufs", &log);
        nfs = doubles.reg<FsAssistant, snaphost::LoggingFs>("nfs", &log);
        assttest::emptyRegistry<ClusterAssistant>();
        doubles.reg<HbaAssistant, assttest::IscsiHba>("solarisiscsi");
        saved = {g_createVbbsFallbackSnaps, g_SnapConsistencyRetries, g_SnapConsistencyRetrySleep,
                 g_noprompt, g_checknonpersistentfs};
        g_createVbbsFallbackSnaps = 0;
        g_SnapConsistencyRetries = 0;
        g_SnapConsistencyRetrySleep = 0;
        g_noprompt = 0;
        g_checknonpersistentfs = 0;
        for (const char* system : {"sys1", "sys2"}) {
            world().clearFaults(address(system));
            // This host may take snapshots there (the storage systems' access files say so).
            onSystem(system, [&](FilerQuillon* q) {
                q->file_create_directory(kRbacDir, "0755");
                q->file_delete(kRbacFile, false);
                EXPECT_EQ(q->ascii_file_write(kRbacFile, "ALL ACCESS\n", false), 0);
            });
        }
        // A file system on a LUN of each system's vol1.
        lun("sys1", "d1");
        lun("sys2", "d2");
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(address(system));
        SblDataBank::removeAll();
        dropSnapshots();
        for (const char* system : {"sys1", "sys2"})
            onSystem(system, [&](FilerQuillon* q) {
                for (const char* f : {"/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock", kRbacFile})
                    q->file_delete(f, false);
                for (const std::string& path : luns[system]) q->lun_destroy(path, true);
            });
        g_createVbbsFallbackSnaps = saved[0];
        g_SnapConsistencyRetries = saved[1];
        g_SnapConsistencyRetrySleep = saved[2];
        g_noprompt = saved[3];
        g_checknonpersistentfs = saved[4];
        ScsiDevice::enableScsiCache();
        SblDataBank::removeAll();
        config_deinit();
    }

    static simenv::World& world() { return toctest::started().world; }

    void dropSnapshots() {
        for (const char* system : {"sys1", "sys2"}) {
            const Names names = snapshotsOn(system);
            onSystem(system, [&](FilerQuillon* q) {
                for (const std::string& name : names) q->snapshot_delete(name, "vol1");
            });
        }
    }

    template <class F>
    void onSystem(const std::string& system, F body) {
        toctest::Command helper;
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(&helper, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // LUN "/vol/vol1/lun-<disk>" of the system, seen by the host through disk <disk>.
    void lun(const std::string& system, const std::string& disk) {
        const std::string path = "/vol/vol1/lun-" + disk;
        onSystem(system, [&](FilerQuillon* q) {
            q->lun_destroy(path, true);
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        luns[system].push_back(path);
        mp->all.push_back(dgtest::MpDouble::path(disk, 0));
        devtest::NodeAnswer a;
        a.lunPath = path;
        a.filer = system;
        scsi.set(dgtest::MpDouble::path(disk, 0), a);
    }
    // UFS mounted at mountPoint from the whole disk.
    void ufsOn(const std::string& mountPoint, const std::string& disk) {
        os->mounted[mountPoint] = {dgtest::MpDouble::path(disk, 0), "ufs"};
    }
    Names snapshotsOn(const std::string& system) {
        Names out;
        onSystem(system, [&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            if (q->snapshot_list_info(list, true, "vol1") == 0)
                for (const QuillonSnapshotInfo& s : list) out.push_back(s.name);
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    bool liveFile(const std::string& system, const std::string& file) {
        bool exists = false;
        onSystem(system, [&](FilerQuillon* q) {
            int32_t got = 0;
            char* data = nullptr;
            exists = q->ascii_file_read("/vol/vol1/" + file, 16, 0, got, data) == 0;
            free(data);
        });
        return exists;
    }
    // A create of the mount points under the snapshot name.
    std::unique_ptr<CreateOp> command(const Names& mountPoints, const std::string& name = "snap1",
                                      int type = SNAP_CREATE) {
        auto op = std::make_unique<CreateOp>(type);
        for (const std::string& mp : mountPoints)
            op->m_fileSpecList.push_back(new SoftPointer("FileSystem", mp, ""));
        op->m_snapNames.push_back(name);
        return op;
    }
    int frozen(const std::string& mountPoint) {
        return static_cast<int>(std::count(log.begin(), log.end(), "freeze " + mountPoint));
    }
    int thawed(const std::string& mountPoint) {
        return static_cast<int>(std::count(log.begin(), log.end(), "thaw " + mountPoint));
    }

    trtest::Calls calls;
    devtest::ScsiDouble scsi;
    assttest::Doubles doubles;
    Os* os = nullptr;
    DgVm* vm = nullptr;
    trtest::Mp* mp = nullptr;
    snaphost::LoggingFs* ufs = nullptr;
    snaphost::LoggingFs* nfs = nullptr;
    snaphost::Calls log;
    std::map<std::string, Names> luns;
    std::vector<int> saved;
};

TEST(SnapCreateNames, TemporaryNameCarriesTheLocalTime) {
    struct tm when = {};
    when.tm_year = 2011 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 14;
    when.tm_hour = 22;
    when.tm_min = 15;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    EXPECT_EQ(SnapOperation::makeTemporarySnapName("nightly", mktime(&when)),
              "nightly.CREATE_INCOMPLETE_03142011_221505");
}

// One file system on one volume: taken under the requested name (fallback snapshots are for
// snapshots over several volumes only), frozen once and thawed, the table of contents inside
// the snapshot and nothing left on the live volume.
TEST_F(SnapCreateTest, OneVolumeIsTakenUnderTheRequestedName) {
    TOC_WORLD_OR_SKIP();
    ufsOn("/mnt/acct", "d1");
    g_createVbbsFallbackSnaps = 1;
    {
        auto op = command({"/mnt/acct"});
        ASSERT_EQ(op->create(nullptr, nullptr), 0) << op->reports();
        EXPECT_TRUE(op->getErrorReports().empty()) << op->reports();
        const std::string out = op->job.output();
        EXPECT_EQ(out.rfind("Starting snap create /mnt/acct\n  WARNING:  DO NOT CONTROL-C!\n", 0),
                  0u)
            << out;
        EXPECT_NE(out.find("Successfully created snapshot snap1 on sys1:/vol/vol1\n"
                           "\n\tsnapshot snap1 contains: \n\tfile system: /mnt/acct\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(op->getFilerNames(), (std::list<std::string>{"sys1"}));
        EXPECT_EQ(op->getHcalResultText(), " snapshot_name=snap1");
    }
    // The storage objects are the command's until it ends.
    EXPECT_EQ(snapshotsOn("sys1"), Names{"snap1"});
    EXPECT_EQ(frozen("/mnt/acct"), 1);
    EXPECT_EQ(thawed("/mnt/acct"), 1);
    EXPECT_FALSE(liveFile("sys1", ".stoc.xml"));
    EXPECT_FALSE(liveFile("sys1", ".kelvane_lock"));
}

// Two volumes: the snapshots are taken under a temporary name and renamed; the output counts
// the volumes and lists each; with fallback snapshots on, each volume also keeps
// "<name>-kvxvbbsfallback"; "-unrelated" takes the two file systems in groups of their own.
TEST_F(SnapCreateTest, TwoVolumesAreRenamedFromATemporaryName) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        int fallback;
        bool unrelated;
        Names left;
        int freezes;  // of each file system
    };
    const std::vector<Case> cases = {
        {"plain", 0, false, {"snap1"}, 1},
        // The fallback snapshots are a consistent group of their own.
        {"with fallback snapshots", 1, false, {"snap1", "snap1-kvxvbbsfallback"}, 2},
        {"unrelated", 0, true, {"snap1"}, 2},
    };
    ufsOn("/mnt/acct", "d1");
    ufsOn("/mnt/data", "d2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_createVbbsFallbackSnaps = c.fallback;
        log.clear();
        // Each command starts with fresh objects, as in its own child daemon.
        SblDataBank::removeAll();
        {
            auto op = command({"/mnt/acct", "/mnt/data"});
            op->record.unrelated = c.unrelated ? 1 : 0;
            ASSERT_EQ(op->create(nullptr, nullptr), 0) << op->reports();
            EXPECT_TRUE(op->getErrorReports().empty()) << op->reports();
            const std::string out = op->job.output();
            EXPECT_NE(out.find("Starting snap create /mnt/acct, /mnt/data\n"), std::string::npos);
            EXPECT_NE(out.find("Successfully created snapshot snap1 on 2 filer volumes: \n"
                               "\tsys1:/vol/vol1\n\tsys2:/vol/vol1\n"
                               "\n\tsnapshot snap1 contains: \n"),
                      std::string::npos)
                << out;
            std::list<std::string> filers = op->getFilerNames();
            EXPECT_EQ(filers, (std::list<std::string>{"sys1", "sys2"}));
        }
        for (const char* system : {"sys1", "sys2"}) {
            EXPECT_EQ(snapshotsOn(system), c.left) << system;
            EXPECT_FALSE(liveFile(system, ".stoc.xml")) << system;
            EXPECT_FALSE(liveFile(system, ".kelvane_lock")) << system;
        }
        EXPECT_EQ(frozen("/mnt/acct"), thawed("/mnt/acct"));
        EXPECT_EQ(frozen("/mnt/data"), thawed("/mnt/data"));
        // One group takes all related snapshots under one freeze; "-unrelated" makes a group
        // per file system, and each group freezes the file systems every snapshot was given.
        EXPECT_EQ(frozen("/mnt/acct"), c.freezes) << ::testing::PrintToString(log);
        dropSnapshots();
    }
}

// Faults while taking or renaming the snapshots. A failed rename removes both snapshots and
// leaves message 1606 as the only report; a failed snapshot leaves no snapshot of the name (nor
// a temporary one); a failed fallback snapshot does not stop the create. Without consistency
// groups the snapshots are taken one by one, and still only the fallback snapshots of a
// snapshot over several volumes are made.
TEST_F(SnapCreateTest, FaultsWhileTakingTheSnapshots) {
    TOC_WORLD_OR_SKIP();
    struct Fault {
        const char* call;
        int times;  // 0: every call
    };
    struct Case {
        const char* what;
        Names mounts;
        const char* system;
        std::vector<Fault> faults;
        int fallback;
        bool fails;
        std::vector<int> numbers;  // checked when not empty
        Names left1, left2;        // on sys1:vol1, sys2:vol1
    };
    const Names both = {"/mnt/acct", "/mnt/data"};
    const Names withFallback = {"snap1", "snap1-kvxvbbsfallback"};
    const std::vector<Case> cases = {
        {"rename on sys2", both, "sys2", {{"snapshot-rename", 1}}, 0, true, {1606}, {}, {}},
        {"rename on sys1", both, "sys1", {{"snapshot-rename", 1}}, 0, true, {1606}, {}, {}},
        {"snapshot on sys2",
         both,
         "sys2",
         {{"cg-start", 0}, {"snapshot-create", 0}},
         0,
         true,
         {},
         {},
         {}},
        // The fallback snapshots are renamed first: the fault hits sys2's, and only the
        // fallback snapshots are given up.
        {"fallback rename on sys2",
         both,
         "sys2",
         {{"snapshot-rename", 1}},
         1,
         false,
         {},
         {"snap1"},
         {"snap1"}},
        {"no consistency group on sys2",
         both,
         "sys2",
         {{"cg-start", 0}},
         1,
         false,
         {},
         withFallback,
         withFallback},
        {"one volume without consistency group",
         {"/mnt/acct"},
         "sys1",
         {{"cg-start", 0}},
         1,
         false,
         {},
         {"snap1"},
         {}},
    };
    ufsOn("/mnt/acct", "d1");
    ufsOn("/mnt/data", "d2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_createVbbsFallbackSnaps = c.fallback;
        log.clear();
        // Each command starts with fresh objects, as in its own child daemon.
        SblDataBank::removeAll();
        {
            auto op = command(c.mounts);
            for (const Fault& f : c.faults)
                ASSERT_FALSE(
                    world()
                        .fault(address(c.system), f.call, "fail", 13001, "injected", f.times)
                        .empty());
            const int status = op->create(nullptr, nullptr);
            if (c.fails) {
                EXPECT_NE(status, 0);
                EXPECT_FALSE(op->getErrorReports().empty());
                EXPECT_TRUE(op->getFilerNames().empty());
            } else {
                EXPECT_EQ(status, 0) << op->reports();
                EXPECT_TRUE(op->getErrorReports().empty()) << op->reports();
            }
            if (!c.numbers.empty()) {
                EXPECT_EQ(op->numbers(), c.numbers) << op->reports();
            }
        }
        world().clearFaults(address(c.system));
        EXPECT_EQ(snapshotsOn("sys1"), c.left1);
        EXPECT_EQ(snapshotsOn("sys2"), c.left2);
        for (const char* system : {"sys1", "sys2"}) {
            EXPECT_FALSE(liveFile(system, ".stoc.xml")) << system;
            EXPECT_FALSE(liveFile(system, ".kelvane_lock")) << system;
        }
        EXPECT_EQ(frozen("/mnt/acct"), thawed("/mnt/acct"));
        EXPECT_EQ(frozen("/mnt/data"), thawed("/mnt/data"));
        dropSnapshots();
    }
}

// The web-service create answers one locator per volume and its message; without a response
// record it is refused before anything is taken.
TEST_F(SnapCreateTest, WebServiceCreateFillsItsResponse) {
    TOC_WORLD_OR_SKIP();
    ufsOn("/mnt/acct", "d1");
    ufsOn("/mnt/data", "d2");
    {
        auto op = command({"/mnt/acct", "/mnt/data"}, "snap1", KVAPI_SNAPSHOT_CREATE);
        _KVSnapshot__KVSnapshotCreateResponse response;
        op->job.job->m_input.out_arg = &response;
        ASSERT_EQ(op->create(nullptr, &response), 0) << op->reports();
        ASSERT_NE(response.Snapshots, nullptr);
        Names locators;
        for (const KVCommon__SnapshotLocator* l : response.Snapshots->SnapshotLocator) {
            EXPECT_EQ(l->StorageResource, nullptr);
            locators.push_back(std::string(l->SnapshotName) + " " + l->StorageSystemName + " " +
                               l->StorageVolumeName);
        }
        EXPECT_EQ(locators, (Names{"snap1 sys1 vol1", "snap1 sys2 vol1"}));
        ASSERT_NE(response.Message, nullptr);
        ASSERT_NE(response.Message->text, nullptr);
        EXPECT_STREQ(response.Message->text, "snap create successful");
        op->job.job->m_input.out_arg = nullptr;
    }
    SblDataBank::removeAll();
    dropSnapshots();
    log.clear();
    {
        auto op = command({"/mnt/acct"}, "snap2", KVAPI_SNAPSHOT_CREATE);
        EXPECT_EQ(op->create(nullptr, nullptr), 1);
        EXPECT_EQ(op->getErrorReports().size(), 1u) << op->reports();
        EXPECT_TRUE(op->job.output().empty());
    }
    EXPECT_TRUE(snapshotsOn("sys1").empty());
    EXPECT_TRUE(log.empty());
}

// A create carries exactly one snapshot name; two are refused before anything is taken.
TEST_F(SnapCreateTest, TwoSnapshotNamesAreRefused) {
    TOC_WORLD_OR_SKIP();
    ufsOn("/mnt/acct", "d1");
    {
        auto op = command({"/mnt/acct"});
        op->m_snapNames.push_back("snap2");
        EXPECT_EQ(op->create(nullptr, nullptr), 206259);
        // A report, so that the command is not taken for done.
        EXPECT_EQ(op->getErrorReports().size(), 1u) << op->reports();
    }
    EXPECT_TRUE(snapshotsOn("sys1").empty());
    EXPECT_TRUE(log.empty());
}

}  // namespace

namespace {

// LUNs named directly that a disk group uses: refused without -force (12, message 1915);
// with -force taken without a question under -noprompt, else only after the user's yes (no:
// 206035, message 1916). A LUN outside any disk group is taken as it is.
TEST_F(SnapCreateTest, NamedLunsThatADiskGroupUses) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        bool inGroup, force, noprompt;
        std::list<std::string> answers;
        int status;
        std::vector<int> numbers;
        int asked;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"free LUN", false, false, false, {}, 0, {}, 0, true},
        {"in a disk group", true, false, false, {}, 12, {1915}, 0, false},
        {"forced without prompts", true, true, true, {}, 0, {}, 0, true},
        {"forced, the user says no", true, true, false, {"n"}, 206035, {1916}, 1, false},
        {"forced, the user says yes", true, true, false, {"y"}, 0, {}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SblDataBank::removeAll();
        log.clear();
        vm->members.clear();
        if (c.inGroup) vm->members["mplu:d1"] = "dg1";
        {
            auto op = command({}, "snap1");
            op->record.force = c.force ? 1 : 0;
            op->record.noprompt = c.noprompt ? 1 : 0;
            ASSERT_EQ(op->buildVizizSoftPointerList({"sys1:/vol/vol1/lun-d1"}, "", false), 0)
                << op->reports();
            std::unique_ptr<Answerer> answerer;
            if (!c.answers.empty()) answerer = std::make_unique<Answerer>(op->job.job, c.answers);
            EXPECT_EQ(op->create(nullptr, nullptr), c.status) << op->reports();
            EXPECT_EQ(op->numbers(), c.numbers) << op->reports();
            if (answerer) {
                EXPECT_EQ(answerer->asked, c.asked);
                answerer.reset();
            }
            const std::string out = op->job.output();
            if (c.taken) {
                EXPECT_NE(out.find("Starting snap create sys1:/vol/vol1/lun-d1\n"),
                          std::string::npos)
                    << out;
            }
            if (c.inGroup) {
                EXPECT_NE(out.find("lun-d1 - part of volume group dg1\n"), std::string::npos)
                    << out;
            }
            for (SoftPointer* sp : op->m_vizizSoftPointerList) delete sp;
        }
        SblDataBank::removeAll();
        EXPECT_EQ(snapshotsOn("sys1"), c.taken ? Names{"snap1"} : Names{});
        dropSnapshots();
    }
}

}  // namespace

namespace {

// A snapshot of the name already on the volume: refused without -force (206004, message
// 1155), and then the old snapshot and its fallback snapshot both stay; -force with the
// user's "no" keeps them too (206035); -force -noprompt replaces the snapshot.
TEST_F(SnapCreateTest, TheNameIsTakenAlready) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        bool force, noprompt;
        std::list<std::string> answers;
        int status;
        std::vector<int> numbers;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"refused", false, false, {}, 206004, {1155}, false},
        {"forced, the user says no", true, false, {"n"}, 206035, {1605}, false},
        {"forced without prompts", true, true, {}, 0, {}, true},
    };
    ufsOn("/mnt/acct", "d1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SblDataBank::removeAll();
        dropSnapshots();
        // The old snapshot and a fallback snapshot of its name, made by hand.
        onSystem("sys1", [](FilerQuillon* q) {
            ASSERT_EQ(q->snapshot_create("snap1", "vol1"), 0);
            ASSERT_EQ(q->snapshot_create("snap1-kvxvbbsfallback", "vol1"), 0);
        });
        g_createVbbsFallbackSnaps = 1;
        log.clear();
        {
            auto op = command({"/mnt/acct"});
            op->record.force = c.force ? 1 : 0;
            op->record.noprompt = c.noprompt ? 1 : 0;
            std::unique_ptr<Answerer> answerer;
            if (!c.answers.empty()) answerer = std::make_unique<Answerer>(op->job.job, c.answers);
            EXPECT_EQ(op->create(nullptr, nullptr), c.status) << op->reports();
            EXPECT_EQ(op->numbers(), c.numbers) << op->reports();
        }
        SblDataBank::removeAll();
        if (c.replaced) {
            EXPECT_EQ(snapshotsOn("sys1"), Names{"snap1"});
            EXPECT_EQ(frozen("/mnt/acct"), 1);
        } else {
            EXPECT_EQ(snapshotsOn("sys1"), (Names{"snap1", "snap1-kvxvbbsfallback"}));
            EXPECT_TRUE(log.empty());
        }
    }
}

}  // namespace

namespace {

// A LUN on a restricted volume clone this product made: status 1 and message 2260 before
// anything is frozen or taken.
TEST_F(SnapCreateTest, ALunOnARestrictedCloneIsRefused) {
    TOC_WORLD_OR_SKIP();
    const std::string table =
        "<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n<kelvane-version> 4.0 "
        "</kelvane-version>\n<stoc-version> 1.7 </stoc-version>\n<host-name> host1 "
        "</host-name>\n<host-os> SunOS </host-os>\n<host-os-version> Generic "
        "</host-os-version>\n<host-os-release> 5.10 </host-os-release>\n<snap-name> base "
        "</snap-name>\n<snap-filervol-name> sys1:/vol/vrclone </snap-filervol-name>\n"
        "<twinvol-type> restricted </twinvol-type>\n<snap-id> 42 </snap-id>\n"
        "<snap-creation-date> Thu Mar 14 10:15:30 2013 </snap-creation-date>\n"
        "</general-info>\n</stoc>\n";
    onSystem("sys1", [&](FilerQuillon* q) {
        ASSERT_EQ(q->snapshot_create("base", "vol1"), 0);
        ASSERT_EQ(q->volume_clone_create("vol1", "base", "vrclone", "", 2), 0);
        ASSERT_EQ(q->ascii_file_write("/vol/vrclone/.kvx-clonestoc.xml", table, false), 0);
    });
    {
        auto op = command({}, "snap1");
        ASSERT_EQ(op->buildVizizSoftPointerList({"sys1:/vol/vrclone/lun-d1"}, "", false), 0)
            << op->reports();
        EXPECT_EQ(op->create(nullptr, nullptr), 1) << op->reports();
        EXPECT_EQ(op->numbers(), std::vector<int>{2260}) << op->reports();
        EXPECT_TRUE(op->job.output().empty());
        for (SoftPointer* sp : op->m_vizizSoftPointerList) delete sp;
    }
    SblDataBank::removeAll();
    Names cloneSnapshots;
    onSystem("sys1", [&](FilerQuillon* q) {
        std::list<QuillonSnapshotInfo> list;
        if (q->snapshot_list_info(list, true, "vrclone") == 0)
            for (const QuillonSnapshotInfo& s : list) cloneSnapshots.push_back(s.name);
        q->volume_offline("vrclone");
        q->volume_destroy("vrclone");
    });
    EXPECT_EQ(std::count(cloneSnapshots.begin(), cloneSnapshots.end(), "snap1"), 0);
    EXPECT_TRUE(log.empty());
}

}  // namespace

// A storage query that fails while the create looks at its storage: either the create stops
// before anything is taken, with the failure's report and a failed status, or it goes on and
// then ends with success and no error report left over. Never snapshots taken and a failure
// reported, nor a success without the snapshot. A LUN listing that fails is no "LUN gone": the
// create must not go on to take a snapshot of nothing.
TEST_F(SnapCreateTest, FailingStorageQueries) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* call;
        int times;  // 0: every call
        bool fails;
        int number;  // a report the failure leaves (when not 0)
    };
    const std::vector<Case> cases = {
        {"lun-list-info", 0, true, 1114},
        {"lun-list-info", 1, false, 0},  // asked again, and answered
        {"system-get-version", 0, false, 0},
        {"system-get-version", 1, false, 0},
        {"snapshot-list-info", 0, true, 1122},
        {"snapshot-list-info", 1, true, 1122},
        {"volume-list-info-iter-start", 0, false, 0},
        {"volume-list-info-iter-next", 0, false, 0},
    };
    ufsOn("/mnt/acct", "d1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " x" + std::to_string(c.times));
        log.clear();
        SblDataBank::removeAll();
        {
            auto op = command({"/mnt/acct"});
            ASSERT_FALSE(
                world().fault(address("sys1"), c.call, "fail", 13001, "injected", c.times).empty());
            const int status = op->create(nullptr, nullptr);
            world().clearFaults(address("sys1"));
            const std::string out = op->job.output();
            if (c.fails) {
                EXPECT_NE(status, 0);
                EXPECT_FALSE(op->getErrorReports().empty());
                EXPECT_EQ(out.find("Successfully created"), std::string::npos) << out;
                EXPECT_TRUE(op->getFilerNames().empty());
                if (c.number != 0) {
                    const std::vector<int> got = op->numbers();
                    EXPECT_NE(std::find(got.begin(), got.end(), c.number), got.end())
                        << op->reports();
                }
            } else {
                EXPECT_EQ(status, 0) << op->reports();
                EXPECT_TRUE(op->getErrorReports().empty()) << op->reports();
                EXPECT_NE(out.find("Successfully created snapshot snap1 on sys1:/vol/vol1\n"),
                          std::string::npos)
                    << out;
            }
        }
        EXPECT_EQ(snapshotsOn("sys1"), c.fails ? Names{} : Names{"snap1"});
        EXPECT_FALSE(liveFile("sys1", ".stoc.xml"));
        EXPECT_FALSE(liveFile("sys1", ".kelvane_lock"));
        EXPECT_EQ(frozen("/mnt/acct"), thawed("/mnt/acct"));
        dropSnapshots();
    }
}
