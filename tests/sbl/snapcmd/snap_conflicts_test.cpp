// The checks before a snapshot command changes anything, on storage-sim's sys1 and sys2: a
// snapshot name already taken on some volumes (refused, asked about under -force, replaced),
// with the old fallback snapshots of a create cleared only once the create is sure to go on;
// deletions failing on the storage system; NFS mounts without a file-system table entry; and
// the disk-group metadata space of a connect unit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr const char* kName = "cf1";
constexpr const char* kFallback = "cf1-kvxvbbsfallback";
const std::vector<std::string> kVolumes = {"sys1:/vol/vol1", "sys2:/vol/vol1"};

const char* address(const std::string& volume) {
    return volume.rfind("sys1", 0) == 0 ? "127.0.0.2" : "127.0.0.3";
}

// A snapshot command whose caller is root, with a job that answers its questions.
class ConflictOp : public SnapOperation {
  public:
    explicit ConflictOp(int type) : SnapOperation(type), job("root", type) {
        uid = 0;
        gid = 0;
        userName = "root";
        cmdInfo = &record;
        setJob(job.job);
        m_isKvapiSnapCreate = type == KVAPI_SNAPSHOT_CREATE;
    }
    ~ConflictOp() override {
        deinit();
        setJob(nullptr);
        cmdInfo = nullptr;
        clearErrorReports();
        clearWarningReports();
    }
    std::string numbers() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += (text.empty() ? "" : " ") + std::to_string(r->getMessageNumber());
        return text;
    }
    std::string messages() {
        std::string text;
        for (const ErrorReport* r : getErrorReports()) text += r->getMessage() + "|";
        return text;
    }
    command_info record{};
    optest::TestJob job;
};

// Answers the job's questions while it lives: one answer per question, "n" once used up.
class Answerer {
  public:
    Answerer(Job* job, std::list<std::string> answers) : m_answers(std::move(answers)) {
        m_thread = std::thread([this, job] {
            while (!m_done) {
                Job::lock(job);
                if (job->m_status == JOB_STATUS_WAITING_INPUT) {
                    std::string answer = "n";
                    if (!m_answers.empty()) {
                        answer = m_answers.front();
                        m_answers.pop_front();
                    }
                    ++asked;
                    job->m_userInput = answer + "\n";
                    job->m_status = JOB_STATUS_RUNNING;
                    pthread_cond_broadcast(&job->m_cond);
                }
                Job::unlock(job);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~Answerer() { stop(); }
    void stop() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::atomic<int> asked{0};

  private:
    std::list<std::string> m_answers;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class ConflictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials());
        saved = {g_createVbbsFallbackSnaps, g_noprompt};
        g_noprompt = 0;
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (const std::string& v : kVolumes) toctest::started().world.clearFaults(address(v));
        op.reset();
        helper = std::make_unique<toctest::Command>();
        for (const std::string& volume : kVolumes)
            for (const char* name : {kName, kFallback})
                onVolume(volume, [&](FilerVolume* fv) { fv->deleteSnapshot(name); });
        helper.reset();
        SblDataBank::removeAll();
        g_createVbbsFallbackSnaps = saved[0];
        g_noprompt = saved[1];
    }

    template <class F>
    void onVolume(const std::string& name, F body) {
        Operation* owner = helper ? static_cast<Operation*>(helper.get()) : op.get();
        SoftPointer sp("FilerVolume", name, name.substr(0, name.find(':')));
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(owner, status, sp);
        ASSERT_NE(volume, nullptr) << name << " " << status;
        body(volume);
        FilerVolume::release(volume);
    }
    // Takes the named snapshots on storage before the command's objects exist.
    void take(const std::map<std::string, std::vector<std::string>>& byVolume) {
        helper = std::make_unique<toctest::Command>();
        for (const auto& [volume, names] : byVolume)
            for (const std::string& n : names)
                onVolume(volume, [&](FilerVolume* v) { ASSERT_EQ(v->takeSnapshot(n), 0) << n; });
        helper.reset();
        SblDataBank::removeAll();
    }
    // Whether the volume lists the snapshot now.
    bool listed(const std::string& volume, const std::string& name) {
        helper = std::make_unique<toctest::Command>();
        std::list<std::string> names;
        onVolume(volume, [&](FilerVolume* v) { EXPECT_EQ(v->getSnapshotNames(names), 0); });
        helper.reset();
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }
    // The command of the type, with kName's snapshot on every volume acquired.
    std::list<Snapshot*>& command(int type, bool force) {
        op = std::make_unique<ConflictOp>(type);
        op->record.force = force ? 1 : 0;
        for (const std::string& v : kVolumes) {
            SoftPointer* sp = nullptr;
            EXPECT_EQ(Snapshot::makeCname(op.get(), v, "", kName, sp), 0);
            int status = 0;
            Snapshot* s = sp != nullptr ? Snapshot::acquire(op.get(), status, *sp) : nullptr;
            delete sp;
            EXPECT_NE(s, nullptr) << v << " " << status;
            if (s != nullptr) op->m_snapshotList.push_back(s);
        }
        return op->m_snapshotList;
    }

    std::unique_ptr<ConflictOp> op;
    std::unique_ptr<toctest::Command> helper;
    std::vector<int> saved;
};

// Name conflicts by where the name and the old fallback snapshots are, the options and the
// answer: the status, the reports, the question and what each volume still holds. A refused
// or declined create deletes nothing, not even an old fallback snapshot.
TEST_F(ConflictTest, NameConflictsByOptionsAndAnswers) {
    TOC_WORLD_OR_SKIP();
    const std::string both = "\n\t\tsys1:/vol/vol1\n\t\tsys2:/vol/vol1";
    struct Case {
        const char* what;
        int type;
        std::set<std::string> holding;  // volumes holding kName
        bool fallbacks;                 // kFallback on both volumes beforehand
        int fallbackSetting;
        bool force, prompt;
        std::list<std::string> answers;
        int status;
        std::string numbers;
        std::string message;         // the report's text ("" when none)
        std::string question;        // what was asked ("" when nothing)
        std::set<std::string> left;  // "<volume> <snapshot>" still listed
    };
    const std::string s1 = kVolumes[0], s2 = kVolumes[1];
    const std::vector<Case> cases = {
        {"free name: the old fallback snapshots of a create go",
         SNAP_CREATE,
         {},
         true,
         1,
         false,
         true,
         {},
         0,
         "",
         "",
         "",
         {}},
        {"free name without fallback snapshots leaves no report",
         SNAP_CREATE,
         {},
         false,
         1,
         false,
         true,
         {},
         0,
         "",
         "",
         "",
         {}},
        {"web-service create clears them too",
         KVAPI_SNAPSHOT_CREATE,
         {},
         true,
         1,
         false,
         true,
         {},
         0,
         "",
         "",
         "",
         {}},
        {"fallback setting off: they stay",
         SNAP_CREATE,
         {},
         true,
         0,
         false,
         true,
         {},
         0,
         "",
         "",
         "",
         {s1 + " " + kFallback, s2 + " " + kFallback}},
        {"rename never touches fallback snapshots",
         SNAP_RENAME,
         {},
         true,
         1,
         false,
         true,
         {},
         0,
         "",
         "",
         "",
         {s1 + " " + kFallback, s2 + " " + kFallback}},
        {"taken on one volume without force: refused, nothing deleted",
         SNAP_CREATE,
         {s1},
         true,
         1,
         false,
         true,
         {},
         206004,
         "1155",
         "Snapshot cf1 already exists on sys1:/vol/vol1.\nPlease use -f (force) flag to "
         "overwrite existing snapshot",
         "",
         {s1 + " " + kName, s1 + " " + kFallback, s2 + " " + kFallback}},
        {"taken on both without force: both volumes named",
         SNAP_CREATE,
         {s1, s2},
         false,
         1,
         false,
         true,
         {},
         206004,
         "1155",
         "Snapshot cf1 already exists on " + both +
             ".\nPlease use -f (force) flag to overwrite existing snapshot",
         "",
         {s1 + " " + kName, s2 + " " + kName}},
        {"forced and declined: aborted, nothing deleted",
         SNAP_CREATE,
         {s1, s2},
         true,
         1,
         true,
         true,
         {"n"},
         206035,
         "1605",
         "Operation aborted at user request\n",
         "You requested to overwrite existing snapshot cf1 on filer volumes:" + both +
             "\nAre you sure? (y/n) ",
         {s1 + " " + kName, s2 + " " + kName, s1 + " " + kFallback, s2 + " " + kFallback}},
        {"forced and confirmed: the old snapshots and fallbacks go",
         SNAP_CREATE,
         {s1, s2},
         true,
         1,
         true,
         true,
         {"y"},
         0,
         "",
         "",
         "You requested to overwrite existing snapshot cf1 on filer volumes:" + both +
             "\nAre you sure? (y/n) ",
         {}},
        {"forced on one volume: the question names it",
         SNAP_RENAME,
         {s2},
         false,
         0,
         true,
         true,
         {"y"},
         0,
         "",
         "",
         "You requested to overwrite existing snapshot cf1 on filer volume sys2:/vol/vol1\nAre "
         "you sure? (y/n) ",
         {}},
        {"forced without prompting: replaced, nothing asked",
         SNAP_CREATE,
         {s2},
         true,
         1,
         true,
         false,
         {},
         0,
         "",
         "",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::vector<std::string>> before;
        for (const std::string& v : c.holding) before[v].push_back(kName);
        if (c.fallbacks)
            for (const std::string& v : kVolumes) before[v].push_back(kFallback);
        take(before);
        g_createVbbsFallbackSnaps = c.fallbackSetting;

        std::list<Snapshot*>& snapshots = command(c.type, c.force);
        Answerer answerer(op->job.job, c.answers);
        const int status = op->checkAndResolveNameConflict(snapshots, c.force, c.prompt);
        answerer.stop();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(op->numbers(), c.numbers) << op->messages();
        if (!c.message.empty()) {
            EXPECT_EQ(op->messages(), c.message + "|");
        }
        EXPECT_EQ(answerer.asked, c.question.empty() ? 0 : 1);
        EXPECT_EQ(op->job.output(), c.question);
        op.reset();
        SblDataBank::removeAll();

        std::set<std::string> left;
        for (const std::string& v : kVolumes)
            for (const char* name : {kName, kFallback})
                if (listed(v, name)) left.insert(v + " " + name);
        EXPECT_EQ(left, c.left);
        TearDown();
        SetUp();
    }
}

// Deletions that fail on the storage system: a forced overwrite stops at the first failure
// (the volumes after it keep their snapshot) and answers it; an old fallback snapshot that
// cannot be deleted (other than missing) stops the check before any snapshot of the name goes.
TEST_F(ConflictTest, FailedDeletionsStopTheCheck) {
    TOC_WORLD_OR_SKIP();
    const std::string s1 = kVolumes[0], s2 = kVolumes[1];
    simenv::World& world = toctest::started().world;

    take({{s1, {kName}}, {s2, {kName}}});
    g_createVbbsFallbackSnaps = 0;
    std::list<Snapshot*>& snapshots = command(SNAP_CREATE, true);
    ASSERT_FALSE(
        world.fault(address(s1), "snapshot-delete", "fail", 13001, "disk on fire").empty());
    EXPECT_NE(op->checkAndResolveNameConflict(snapshots, true, false), 0);
    op.reset();
    SblDataBank::removeAll();
    world.clearFaults(address(s1));
    EXPECT_TRUE(listed(s1, kName));
    EXPECT_TRUE(listed(s2, kName));

    // The fallback snapshot of sys1 is there but will not go: the check ends with that failure
    // and both snapshots of the name stay.
    take({{s1, {kFallback}}});
    g_createVbbsFallbackSnaps = 1;
    std::list<Snapshot*>& again = command(SNAP_CREATE, true);
    ASSERT_FALSE(
        world.fault(address(s1), "snapshot-delete", "fail", 13001, "disk on fire").empty());
    EXPECT_NE(op->checkAndResolveNameConflict(again, true, false), 0);
    op.reset();
    SblDataBank::removeAll();
    world.clearFaults(address(s1));
    EXPECT_TRUE(listed(s1, kName));
    EXPECT_TRUE(listed(s2, kName));
    EXPECT_TRUE(listed(s1, kFallback));
}

// The host: every file system the test makes is mounted; those listed in tabled have an entry
// in the file-system table.
class TableOs : public snaphost::MountedOs {
  public:
    int getFileSystemMountEntryDevice(const std::string& mntPoint, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        if (tabled.count(mntPoint) == 0) return CRBL_ERROR_NOT_FOUND;
        device = devices[mntPoint];
        persistent = true;
        return 0;
    }
    std::set<std::string> tabled;
};

class HostCheckTest : public ConflictTest {
  protected:
    void SetUp() override {
        ConflictTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        assttest::useInstalledDescription();
        os = doubles.reg<OsAssistant, TableOs>();
        doubles.reg<FsAssistant, snaphost::LoggingFs>("ufs", &log);
        doubles.reg<FsAssistant, snaphost::LoggingFs>("nfs", &log);
    }
    void TearDown() override {
        for (FileSystem* fs : held) FileSystem::release(fs);
        held.clear();
        ConflictTest::TearDown();
    }
    // The command's file system at the mount point, of the type ("nfs" mounts an export).
    void fileSystem(const std::string& mntPoint, const std::string& type, bool tabled) {
        os->mounts[mntPoint] = type;
        os->devices[mntPoint] = type == "nfs" ? "sys1:/vol/vol1" : "/dev/dsk/c1t0d0s0";
        if (tabled) os->tabled.insert(mntPoint);
        int status = -1;
        FileSystem* fs =
            FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", mntPoint, ""));
        ASSERT_NE(fs, nullptr) << mntPoint << " " << status;
        fs->m_fsType = type;
        fs->m_protocol = type == "nfs" ? kFsProtocolNfs : kFsProtocolLun;
        held.push_back(fs);
        op->m_fileSpecList.push_back(new SoftPointer("FileSystem", mntPoint, ""));
    }

    assttest::Doubles doubles;
    TableOs* os = nullptr;
    snaphost::Calls log;
    std::vector<FileSystem*> held;
};

// Only NFS mounts without a table entry are refused, all of them in one report, in command
// order; a command of persistent NFS and LUN-based file systems passes.
TEST_F(HostCheckTest, NonPersistentNfsMountsAreRefusedTogether) {
    TOC_WORLD_OR_SKIP();
    struct Mount {
        const char* mntPoint;
        const char* type;
        bool tabled;
    };
    struct Case {
        const char* what;
        std::vector<Mount> mounts;
        int status;
        std::string listed;  // the names the report lists ("" when no report)
    };
    const std::vector<Case> cases = {
        {"two NFS mounts without entries",
         {{"/mnt/a", "nfs", false}, {"/mnt/u", "ufs", false}, {"/mnt/b", "nfs", false}},
         1,
         " /mnt/a /mnt/b"},
        {"persistent NFS and LUN file systems",
         {{"/mnt/p", "nfs", true}, {"/mnt/u", "ufs", false}},
         0,
         ""},
        {"one of two NFS mounts persistent",
         {{"/mnt/p", "nfs", true}, {"/mnt/b", "nfs", false}},
         1,
         " /mnt/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op = std::make_unique<ConflictOp>(SNAP_CREATE);
        for (const Mount& m : c.mounts) fileSystem(m.mntPoint, m.type, m.tabled);
        EXPECT_EQ(op->checkNonPersistentNfs(), c.status);
        if (c.listed.empty()) {
            EXPECT_EQ(op->numbers(), "");
        } else {
            EXPECT_EQ(op->numbers(), "1858");
            const std::string head = "Snapshot creation for non-persistent NFS file systems:\n " +
                                     c.listed +
                                     " \nPlease change the configuration file option "
                                     "\"snapcreate-check-nonpersistent-nfs\" to \"off\"";
            EXPECT_EQ(op->messages().rfind(head, 0), 0u) << op->messages();
        }
        for (FileSystem* fs : held) FileSystem::release(fs);
        held.clear();
        op.reset();
        os->mounts.clear();
        os->devices.clear();
        os->tabled.clear();
        SblDataBank::removeAll();
    }
}

// A volume manager that answers the disk-group LUN size the Solaris way (size / LUNs, rounded
// up, plus 8 MiB), or fails.
class SizingVm : public hvtest::FakeVm {
  public:
    int lunSizeForDgCreation(unsigned long long dgSize, unsigned int luns,
                             unsigned long long& lunSize) override {
        ++asked;
        if (status != 0) return status;
        lunSize = (dgSize + luns - 1) / luns + (8ull << 20);
        return 0;
    }
    int status = 0;
    int asked = 0;
};

// Only disk-group units get the metadata space; a failing volume manager leaves it alone.
TEST_F(HostCheckTest, DiskGroupUnitsGetTheMetadataSpace) {
    TOC_WORLD_OR_SKIP();
    StorageInterface::Instance().SetVMType("solarissvm");
    SizingVm* vm = doubles.reg<VmAssistant, SizingVm>();
    op = std::make_unique<ConflictOp>(SNAP_CONNECT);
    struct Case {
        const char* what;
        int kind;
        int vmStatus;
        int status;
        uint64_t space;
    };
    const std::vector<Case> cases = {
        {"disk group", UNIT_DG, 0, 0, 8ull << 20},
        {"file system keeps its value", UNIT_FS, 0, 0, 12345},
        {"raw LUN keeps its value", UNIT_RAW_LUN, 0, 0, 12345},
        {"volume manager fails", UNIT_DG, 260, 260, 12345},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnapConnectUnit unit("dg1", c.kind);
        unit.cloneSpace = 12345;
        vm->status = c.vmStatus;
        vm->asked = 0;
        EXPECT_EQ(op->adjustVmDgMetadataSize(unit), c.status);
        EXPECT_EQ(unit.cloneSpace, c.space);
        EXPECT_EQ(vm->asked, c.kind == UNIT_DG ? 1 : 0);
    }
}

}  // namespace
