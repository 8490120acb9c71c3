// Freezing and thawing the filespecs of a snapshot over a file-system assistant double that
// logs every freeze and thaw: the order, one freeze per file system for its host files, nested
// mounts after their holders, the rollback of a failed freeze, thaws that go on past a failure,
// and the filespec lock around each single call.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "log/trace.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kBusy = CRBL_ERROR_BUSY;

using snaphost::Calls;

using FreezableFs = snaphost::LoggingFs;
using Os = snaphost::MountedOs;

// The volume manager, with each disk group's configuration text.
class ConfigVm : public hvtest::FakeVm {
  public:
    int getLongDiskGroupName(const std::string& dg, std::string& out) override {
        out = dg;
        return 0;
    }
    int getShortDiskGroupName(const std::string& dg, std::string& out) override {
        out = dg;
        return 0;
    }
    int getDiskGroupDisks(const std::string&, StringList& disks, std::string&) override {
        disks.clear();
        return 0;
    }
    int getDiskGroupConfigInfo(const std::string& dg, std::string& info, std::string&) override {
        info = config[dg];
        return 0;
    }
    int checkDiskGroupConfigInfo(const std::string& saved, const std::string& current, bool& match,
                                 std::string&) override {
        match = saved == current;
        return 0;
    }
    std::map<std::string, std::string> config;
};

// A table whose read state a test sets.
class ReadTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_stocRead;
    using SnapshotTOC::SnapshotTOC;
};

class FreezeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        assttest::everythingAvailable();
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, ConfigVm>();
        doubles.reg<MpAssistant, MpAssistantDouble>(StorageInterface::Instance().GetMPType());
        os = doubles.reg<OsAssistant, Os>();
        ufs = doubles.reg<FsAssistant, FreezableFs>("ufs", &log, true);
        vxfs = doubles.reg<FsAssistant, FreezableFs>("vxfs", &log);
        saved = {g_enableRecursiveMounts, g_processRecursiveMounts, g_enableParallelOps,
                 g_checkDgConfig};
        g_checkDgConfig = 1;
        g_enableRecursiveMounts = 0;
        g_processRecursiveMounts = 1;
        g_enableParallelOps = 0;
        op = std::make_unique<toctest::Command>(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", "frozen", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        if (semId != -1) semctl(semId, 0, IPC_RMID);
        op->semIds[Operation::fileSpecLock] = -1;
        for (HostFile* hf : hostFiles) HostFile::release(hf);
        for (FileSystem* fs : fileSystems) FileSystem::release(fs);
        if (snapshot != nullptr) Snapshot::release(snapshot);
        op.reset();
        g_enableRecursiveMounts = saved[0];
        g_processRecursiveMounts = saved[1];
        g_enableParallelOps = saved[2];
        g_checkDgConfig = saved[3];
        SblDataBank::removeAll();
        config_deinit();
    }

    // A mounted file system on a LUN (no volume manager): UFS, or the other type when the mount
    // point begins "/vx".
    void fileSystem(const std::string& mntPoint) {
        const std::string type = mntPoint.rfind("/vx", 0) == 0 ? "vxfs" : "ufs";
        os->mounts[mntPoint] = type;
        int status = -1;
        FileSystem* fs =
            FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", mntPoint, ""));
        ASSERT_NE(fs, nullptr) << mntPoint << " " << status;
        fileSystems.push_back(fs);
        fs->m_fsType = type;
        fs->m_protocol = kFsProtocolLun;
        const SoftPointer dir("FilerDirectory", "sys1:/vol/vol1" + mntPoint, "sys1");
        fs->setFilerDirSoftPtr(&dir);
    }
    // A mounted UFS on a host volume of disk group dg.
    void fileSystemOnVolume(const std::string& mntPoint, const std::string& dg) {
        std::string leaf;
        for (char c : mntPoint) leaf += c == '/' ? '_' : c;
        vm->volumes[dg][leaf] = HOSTVOL_AVAIL;
        os->mounts[mntPoint] = "ufs";
        os->devices[mntPoint] = "/dev/md/" + dg + "/dsk/" + leaf;
        int status = -1;
        FileSystem* fs =
            FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", mntPoint, ""));
        ASSERT_NE(fs, nullptr) << mntPoint << " " << status;
        fileSystems.push_back(fs);
        fs->m_fsType = "ufs";
        fs->m_protocol = kFsProtocolLun;
        fs->setHostVolumeSoftPtr(
            new SoftPointer("HostVolume", "/dev/md/" + dg + "/dsk/" + leaf, "solarissvm"));
    }
    // A host file in the file system mounted at mntPoint.
    void hostFile(const std::string& path, const std::string& mntPoint) {
        int status = -1;
        HostFile* hf = HostFile::acquire(op.get(), status, SoftPointer("HostFile", path, ""));
        ASSERT_NE(hf, nullptr) << path << " " << status;
        hostFiles.push_back(hf);
        hf->m_fsSoftPtr.reset(new SoftPointer("FileSystem", mntPoint, ""));
        hf->m_translated = true;
    }
    // The snapshot's filespecs: "/mnt/..." a file system, "file:<path>@<mount point>" a host
    // file in that file system.
    void fileSpecs(const std::vector<std::string>& specs) {
        std::list<SoftPointer*> list;
        for (const std::string& spec : specs) {
            if (spec.rfind("file:", 0) == 0) {
                const size_t at = spec.find('@');
                const std::string path = spec.substr(5, at - 5), mnt = spec.substr(at + 1);
                if (std::find(mounted.begin(), mounted.end(), mnt) == mounted.end()) {
                    fileSystem(mnt);
                    mounted.push_back(mnt);
                }
                hostFile(path, mnt);
                list.push_back(new SoftPointer("HostFile", path, ""));
            } else {
                if (std::find(mounted.begin(), mounted.end(), spec) == mounted.end()) {
                    fileSystem(spec);
                    mounted.push_back(spec);
                }
                list.push_back(new SoftPointer("FileSystem", spec, ""));
            }
        }
        ASSERT_EQ(snapshot->setFilespecDevList(list), 0);
        SoftPointer::clearList(list);
    }
    // A private semaphore standing for the host-wide filespec lock, free.
    void privateLock() {
        semId = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
        ASSERT_NE(semId, -1);
        ASSERT_EQ(semctl(semId, 0, SETVAL, 1), 0);
        op->semIds[Operation::fileSpecLock] = semId;
        g_enableParallelOps = 1;
    }

    assttest::Doubles doubles;
    Os* os = nullptr;
    ConfigVm* vm = nullptr;
    Calls log;
    FreezableFs* ufs = nullptr;
    FreezableFs* vxfs = nullptr;
    std::unique_ptr<toctest::Command> op;
    Snapshot* snapshot = nullptr;
    std::vector<FileSystem*> fileSystems;
    std::vector<HostFile*> hostFiles;
    std::vector<std::string> mounted;
    std::vector<int> saved;
    int semId = -1;
};

// The freeze: list order, a file system once for its host files, nested mounts after the file
// systems holding them; a failure thaws what the call froze and freezes nothing more.
TEST_F(FreezeTest, FreezeOrderAndRollbackOfAFailedFreeze) {
    struct Case {
        const char* name;
        std::vector<std::string> specs;
        std::set<std::string> failing;
        int status;
        Calls calls;
    } cases[] = {
        {"nothing to freeze", {}, {}, 0, {}},
        {"three in list order",
         {"/mnt/a", "/mnt/b", "/mnt/c"},
         {},
         0,
         {"freeze /mnt/a", "freeze /mnt/b", "freeze /mnt/c"}},
        {"second of three fails",
         {"/mnt/a", "/mnt/b", "/mnt/c"},
         {"/mnt/b"},
         kBusy,
         {"freeze /mnt/a", "freeze /mnt/b", "thaw /mnt/a"}},
        {"first fails", {"/mnt/a", "/mnt/b"}, {"/mnt/a"}, kBusy, {"freeze /mnt/a"}},
        {"two host files in one file system",
         {"file:/mnt/h/f1@/mnt/h", "file:/mnt/h/f2@/mnt/h", "/mnt/b"},
         {},
         0,
         {"freeze /mnt/h", "freeze /mnt/b"}},
        {"a file system and a host file in it",
         {"/mnt/a", "file:/mnt/a/f1@/mnt/a", "/mnt/b"},
         {},
         0,
         {"freeze /mnt/a", "freeze /mnt/b"}},
        {"nested mounts with two host files in the inner one",
         {"/mnt/n", "file:/mnt/n/in/f1@/mnt/n/in", "file:/mnt/n/in/f2@/mnt/n/in"},
         {},
         0,
         {"freeze /mnt/n", "freeze /mnt/n/in"}},
        {"nested mounts after the others, a holder before what it holds",
         {"/mnt/n/in", "/vx/a", "/mnt/n"},
         {},
         0,
         {"freeze /vx/a", "freeze /mnt/n", "freeze /mnt/n/in"}},
        {"failed nested mount thaws its holder and the others",
         {"/vx/a", "/mnt/n", "/mnt/n/in"},
         {"/mnt/n/in"},
         kBusy,
         {"freeze /vx/a", "freeze /mnt/n", "freeze /mnt/n/in", "thaw /vx/a", "thaw /mnt/n"}},
        {"a failure before the nested mounts freezes none of them",
         {"/vx/a", "/mnt/n", "/mnt/n/in"},
         {"/vx/a"},
         kBusy,
         {"freeze /vx/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileSpecs(c.specs);
        log.clear();
        ufs->failFreeze = c.failing;
        vxfs->failFreeze = c.failing;
        EXPECT_EQ(snapshot->freezeFilespecs(), c.status) << optest::messages(op->getErrorReports());
        EXPECT_EQ(log, c.calls);
        if (c.status == 0) {
            // Everything frozen is thawed again, each file system once.
            log.clear();
            EXPECT_EQ(snapshot->thawFilespecs(), 0);
            Calls thaws;
            for (const std::string& call : c.calls) thaws.push_back("thaw " + call.substr(7));
            std::multiset<std::string> got(log.begin(), log.end());
            EXPECT_EQ(got, std::multiset<std::string>(thaws.begin(), thaws.end()));
        }
        op->clearErrorReports();
    }
}

// The thaw goes through the whole list in list order whatever one thaw answers, and answers the
// last failure.
TEST_F(FreezeTest, ThawTriesEveryFileSpecAndAnswersTheLastFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> specs;
        std::set<std::string> failing;
        int status;
        Calls calls;
    } cases[] = {
        {"nothing to thaw", {}, {}, 0, {}},
        {"list order, nested ones too",
         {"/mnt/n/in", "/mnt/n", "/mnt/a"},
         {},
         0,
         {"thaw /mnt/n/in", "thaw /mnt/n", "thaw /mnt/a"}},
        {"a failure does not stop the thaw",
         {"/mnt/a", "/mnt/b", "/mnt/c"},
         {"/mnt/a"},
         kBusy,
         {"thaw /mnt/a", "thaw /mnt/b", "thaw /mnt/c"}},
        {"host files: their file system once",
         {"file:/mnt/h/f1@/mnt/h", "/mnt/h", "file:/mnt/h/f2@/mnt/h"},
         {},
         0,
         {"thaw /mnt/h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileSpecs(c.specs);
        ASSERT_EQ(snapshot->freezeFilespecs(), 0);
        log.clear();
        ufs->failThaw = c.failing;
        EXPECT_EQ(snapshot->thawFilespecs(), c.status);
        EXPECT_EQ(log, c.calls);
        ufs->failThaw.clear();
        op->clearErrorReports();
    }
}

// Each single freeze and thaw holds the filespec lock, which is free again afterwards; with
// parallel operations other than 1 no lock call is made (the operation holds no lock set, so
// any call would fail).
TEST_F(FreezeTest, EachFreezeAndThawUnderTheFileSpecLockOnlyWithParallelOps) {
    fileSpecs({"/mnt/a", "/mnt/b"});
    for (int parallel : {0, 2}) {
        SCOPED_TRACE(parallel);
        g_enableParallelOps = parallel;
        EXPECT_EQ(snapshot->freezeFilespecs(), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(snapshot->thawFilespecs(), 0) << optest::messages(op->getErrorReports());
    }

    privateLock();
    std::vector<int> lockValues;
    ufs->onFreeze = [&](const std::string&) { lockValues.push_back(semctl(semId, 0, GETVAL)); };
    EXPECT_EQ(snapshot->freezeFilespecs(), 0) << optest::messages(op->getErrorReports());
    EXPECT_EQ(lockValues, (std::vector<int>{0, 0}));  // held during each freeze
    EXPECT_EQ(semctl(semId, 0, GETVAL), 1);           // and not across the list
    EXPECT_EQ(snapshot->thawFilespecs(), 0) << optest::messages(op->getErrorReports());
    EXPECT_EQ(semctl(semId, 0, GETVAL), 1);
}

// The thaw compares each disk group's configuration with the one read before the freeze; a
// failed thaw skips the comparison.
TEST_F(FreezeTest, DiskGroupConfigurationChangedWhileFrozen) {
    constexpr int kInconsistent = 207027;
    fileSystemOnVolume("/mnt/dga", "dgA");
    fileSystem("/mnt/plain");
    {
        // The command has translated its filespecs down to the disks before it freezes them.
        int status = 0;
        DiskGroup* dg =
            DiskGroup::acquire(op.get(), status, SoftPointer("DiskGroup", "dgA", "solarissvm"));
        ASSERT_NE(dg, nullptr) << status;
        dg->translate();  // the disks; what lies above them is not needed here
        EXPECT_TRUE(dg->m_translated);
        DiskGroup::release(dg);
        op->clearErrorReports();
    }
    std::list<SoftPointer*> list = {new SoftPointer("FileSystem", "/mnt/dga", ""),
                                    new SoftPointer("FileSystem", "/mnt/plain", "")};
    ASSERT_EQ(snapshot->setFilespecDevList(list), 0);
    SoftPointer::clearList(list);
    struct Case {
        const char* name;
        bool changed;
        bool thawFails;
        int status;
        std::vector<int> reports;
    } cases[] = {
        {"unchanged", false, false, 0, {}},
        {"changed", true, false, kInconsistent, {1093}},
        {"changed, thaw failed", true, true, kBusy, {1033}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm->config["dgA"] = "disks c1t0d0 c1t1d0";
        ASSERT_EQ(snapshot->freezeFilespecs(), 0) << optest::messages(op->getErrorReports());
        if (c.changed) vm->config["dgA"] = "disks c1t0d0";
        if (c.thawFails) ufs->failThaw = {"/mnt/plain"};
        log.clear();
        EXPECT_EQ(snapshot->thawFilespecs(), c.status);
        EXPECT_EQ(log, (Calls{"thaw /mnt/dga", "thaw /mnt/plain"}));
        std::vector<int> numbers;
        for (const ErrorReport* r : op->getErrorReports()) numbers.push_back(r->getMessageNumber());
        EXPECT_EQ(numbers, c.reports) << optest::messages(op->getErrorReports());
        if (c.status == kInconsistent) {
            EXPECT_NE(op->getErrorReports().front()->getMessage().find(
                          "DiskGroup dgA configuration has changed"),
                      std::string::npos);
        }
        ufs->failThaw.clear();
        op->clearErrorReports();
    }
}

// A lock that goes away in the middle of a freeze: what the call froze is thawed (a file system
// is never left write-locked for want of the lock), nothing more is frozen and the lock's
// failure is answered.
TEST_F(FreezeTest, LockFailureInTheMiddleThawsWhatTheCallFroze) {
    fileSpecs({"/mnt/a", "/mnt/b", "/mnt/c"});
    privateLock();
    ufs->onFreeze = [&](const std::string& path) {
        if (path == "/mnt/b") semctl(semId, 0, IPC_RMID);
    };
    const int status = snapshot->freezeFilespecs();
    semId = -1;
    EXPECT_EQ(status, CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(log, (Calls{"freeze /mnt/a", "freeze /mnt/b", "thaw /mnt/a", "thaw /mnt/b"}));
    bool lockReported = false;
    for (const ErrorReport* r : op->getErrorReports())
        lockReported = lockReported || r->getMessageNumber() == 2665;
    EXPECT_TRUE(lockReported) << optest::messages(op->getErrorReports());

    // Likewise in a thaw: every file system is still thawed and the lock's failure answered.
    op->clearErrorReports();
    g_enableParallelOps = 0;
    ufs->onFreeze = nullptr;
    ASSERT_EQ(snapshot->freezeFilespecs(), 0);
    g_enableParallelOps = 1;  // the lock set is gone
    log.clear();
    EXPECT_EQ(snapshot->thawFilespecs(), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(log, (Calls{"thaw /mnt/a", "thaw /mnt/b", "thaw /mnt/c"}));
}

// Deactivation and activation belong to a verified snapshot; activation prepares the filespecs
// from the table first (its refusal changes nothing), then ends the verified state and drops the
// table.
TEST_F(FreezeTest, ActivationOnlyWhenVerifiedAndItEndsTheVerifiedState) {
    constexpr int kInternal = 207259, kNotRead = 225256;
    fileSpecs({});
    const int savedAssert = g_doAssert;
    g_doAssert = 0;
    EXPECT_EQ(snapshot->deactivateFileSpecs(), kInternal);
    EXPECT_EQ(snapshot->activateFileSpecs(), kInternal);
    g_doAssert = savedAssert;

    snapshot->setVerified(true);
    auto* table = new ReadTOC(snapshot, "");
    snapshot->setStoc(table, true);
    EXPECT_EQ(snapshot->deactivateFileSpecs(), 0);
    EXPECT_EQ(snapshot->activateFileSpecs(), kNotRead);
    EXPECT_TRUE(snapshot->isVerified());
    EXPECT_EQ(snapshot->getStoc(), table);

    table->m_stocRead = true;
    EXPECT_EQ(snapshot->activateFileSpecs(), 0) << optest::messages(op->getErrorReports());
    EXPECT_FALSE(snapshot->isVerified());
    EXPECT_EQ(snapshot->getStoc(), nullptr);
    EXPECT_TRUE(log.empty());
}

}  // namespace
