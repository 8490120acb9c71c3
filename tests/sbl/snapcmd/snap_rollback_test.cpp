// Rollback snapshots before a restore and fallback snapshots of a multi-volume create, on
// storage-sim's sys1 and sys2: their names and stamps, one group for all of them, what a clone
// or a creation that fails leaves, their deletion with its recovery-log records, and renaming
// snapshots taken under a temporary name (all or none).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <list>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr const char* kName = "rb1";
constexpr int kObjectBusy = 205014;

const char* address(const std::string& system) {
    return system == "sys1" ? "127.0.0.2" : "127.0.0.3";
}

// A restore (or create) command whose caller is root; the restore method comes from vbbs.
class RollbackOp : public SnapOperation {
  public:
    explicit RollbackOp(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
        cmdInfo = &record;
    }
    ~RollbackOp() override {
        deinit();
        cmdInfo = nullptr;
        clearErrorReports();
        clearWarningReports();
    }
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
        return text;
    }
    command_info record{};
};

// Releases the objects of a list the test was handed.
using HeldSnapshots = HeldList<Snapshot>;

// Runs a call that fills a plain list and hands what it filled to the holder; its status.
int intoHeld(HeldSnapshots& into, SnapOperation& op,
             int (SnapOperation::*fill)(std::list<Snapshot*>&)) {
    std::list<Snapshot*> filled;
    const int status = (op.*fill)(filled);
    into.splice(into.end(), filled);
    return status;
}

class RollbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        doubles.reg<VmAssistant, hvtest::FakeVm>();
        os = doubles.reg<OsAssistant, snaphost::MountedOs>();
        doubles.reg<FsAssistant, snaphost::LoggingFs>("ufs", &log);
        nfs = doubles.reg<FsAssistant, snaphost::LoggingFs>("nfs", &log);
        begin();
    }
    void TearDown() override { end(); }
    // One case's world: configured afresh; end deletes what the case left on storage.
    void begin() {
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"recovery-log-file", world().dir + "/rollback-recovery.log"}}));
        saved = {g_createVbbsFallbackSnaps, g_enableParallelOps, g_SnapConsistencyRetries,
                 g_SnapConsistencyRetrySleep};
        g_createVbbsFallbackSnaps = 0;
        g_enableParallelOps = 0;
        g_SnapConsistencyRetries = 0;
        g_SnapConsistencyRetrySleep = 0;
        for (const char* s : {"sys1", "sys2"}) world().clearFaults(address(s));
    }
    void end() {
        if (!toctest::started().error.empty()) return;
        for (const char* s : {"sys1", "sys2"}) world().clearFaults(address(s));
        for (Viziz* lun : luns) Viziz::release(lun);
        luns.clear();
        for (FileSystem* fs : fileSystems) FileSystem::release(fs);
        fileSystems.clear();
        op.reset();
        for (const auto& used : volumesUsed)
            onSystem(used.first, [&, volume = used.second](FilerQuillon* q) {
                std::list<QuillonSnapshotInfo> list;
                if (q->snapshot_list_info(list, true, volume) == 0)
                    for (const QuillonSnapshotInfo& s : list) q->snapshot_delete(s.name, volume);
                for (const char* f : {"/.stoc.xml", "/.kelvane_lock"})
                    q->file_delete("/vol/" + volume + f, false);
            });
        for (const auto& lun : lunPaths)
            onSystem(lun.first, [&](FilerQuillon* q) { q->lun_destroy(lun.second, true); });
        lunPaths.clear();
        SblDataBank::removeAll();
        g_createVbbsFallbackSnaps = saved[0];
        g_enableParallelOps = saved[1];
        g_SnapConsistencyRetries = saved[2];
        g_SnapConsistencyRetrySleep = saved[3];
        config_deinit();
    }
    static simenv::World& world() { return toctest::started().world; }

    template <class F>
    void onSystem(const std::string& system, F body) {
        // The command's own objects when it exists: they may not be shared.
        toctest::Command helper;
        Operation* owner = op ? static_cast<Operation*>(op.get()) : &helper;
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(owner, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // The snapshot names the volume ("<system>:<volume>") lists now.
    std::set<std::string> listed(const std::string& key) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        std::set<std::string> names;
        onSystem(system, [&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            if (q->snapshot_list_info(list, true, volume) == 0)
                for (const QuillonSnapshotInfo& s : list) names.insert(s.name);
        });
        return names;
    }
    bool liveFile(const std::string& key, const std::string& file) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        bool exists = false;
        onSystem(system, [&](FilerQuillon* q) {
            int32_t got = 0;
            char* data = nullptr;
            exists = q->ascii_file_read("/vol/" + volume + "/" + file, 16, 0, got, data) == 0;
            free(data);
        });
        return exists;
    }
    void takeOnStorage(const std::string& key, const std::string& name) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        volumesUsed.insert({system, volume});
        onSystem(system,
                 [&](FilerQuillon* q) { ASSERT_EQ(q->snapshot_create(name, volume), 0) << name; });
    }

    // The command, with the snapshot of name on each volume ("<system>:<volume>") in
    // m_snapshotList, each carrying a LUN of its volume and the command's NFS file system as
    // its filespec list: what a verified restore holds.
    void command(int type, const std::vector<std::string>& keys, const std::string& name = kName) {
        op = std::make_unique<RollbackOp>(type);
        os->mounts["/rb/a"] = "nfs";
        os->devices["/rb/a"] = "sys1:/vol/vol1";
        int status = -1;
        FileSystem* fs =
            FileSystem::acquire(op.get(), status, SoftPointer("FileSystem", "/rb/a", ""));
        ASSERT_NE(fs, nullptr) << status;
        fs->m_fsType = "nfs";
        fs->m_protocol = kFsProtocolNfs;
        fileSystems.push_back(fs);
        SoftPointerList fileSpecs;
        fileSpecs.push_back(new SoftPointer("FileSystem", "/rb/a", ""));

        for (const std::string& key : keys) {
            const std::string system = key.substr(0, key.find(':'));
            const std::string volume = key.substr(key.find(':') + 1);
            volumesUsed.insert({system, volume});
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Snapshot::makeCname(op.get(), system + ":/vol/" + volume, "", name, sp), 0);
            Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
            delete sp;
            ASSERT_NE(s, nullptr) << key << " " << status;
            op->m_snapshotList.push_back(s);

            const std::string path = "/vol/" + volume + "/lun_" + volume;
            onSystem(system, [&](FilerQuillon* q) {
                ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
            });
            lunPaths.push_back({system, path});
            SoftPointer lunSp("Viziz", system + ":" + path, system);
            Viziz* v = Viziz::acquire(op.get(), status, lunSp);
            ASSERT_NE(v, nullptr) << path << " " << status;
            luns.push_back(v);
            ASSERT_EQ(s->linkFfile(op.get(), new SoftPointer(lunSp)), 0);
            ASSERT_EQ(s->setFilespecDevList(fileSpecs), 0);
        }
    }
    // The rollback name of the snapshot at the fixed moment of the test's command.
    std::string rollbackName(time_t when) const {
        return std::string(kName) + ".RESTORE_ROLLBACK_" +
               SnapOperation::makeRollbackStamp(when, static_cast<long>(getpid()));
    }
    std::vector<std::string> recoveryLines() {
        CrblCloseLogs();
        std::ifstream in(world().dir + "/rollback-recovery.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    assttest::Doubles doubles;
    snaphost::MountedOs* os = nullptr;
    snaphost::LoggingFs* nfs = nullptr;
    snaphost::Calls log;
    std::unique_ptr<RollbackOp> op;
    std::vector<int> saved;
    std::vector<Viziz*> luns;
    std::vector<FileSystem*> fileSystems;
    std::set<std::pair<std::string, std::string>> volumesUsed;
    std::vector<std::pair<std::string, std::string>> lunPaths;
};

// The stamp is the local time "%m%d%Y_%H%M%S", "_" and the process id.
TEST(RollbackStamp, LocalTimeThenProcessId) {
    struct tm local = {};
    local.tm_year = 2009 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 15;
    local.tm_hour = 14;
    local.tm_min = 2;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    EXPECT_EQ(SnapOperation::makeRollbackStamp(mktime(&local), 4242), "03152009_140209_4242");
}

// One rollback snapshot per snapshot of the restore, all of one stamp, taken together on both
// systems, their objects handed back; no table or lock file stays on the live volumes, and no
// fallback copies of them are taken whatever the fallback setting.
TEST_F(RollbackTest, RollbackSnapshotsOfEveryVolumeAreTakenTogether) {
    TOC_WORLD_OR_SKIP();
    const std::vector<std::string> keys = {"sys1:vol1", "sys2:vol1"};
    // Best effort (the consistency groups refused) takes each snapshot on its own, which is
    // where fallback copies would come from.
    for (auto [fallbackSetting, bestEffort] :
         {std::pair{0, false}, std::pair{1, false}, std::pair{1, true}}) {
        SCOPED_TRACE(std::to_string(fallbackSetting) + (bestEffort ? " best effort" : ""));
        g_createVbbsFallbackSnaps = fallbackSetting;
        if (bestEffort)
            for (const char* system : {"sys1", "sys2"}) {
                ASSERT_FALSE(
                    world().fault(address(system), "cg-start", "fail", 13001, "no", 5).empty());
            }
        command(SNAP_RESTORE, keys);
        const time_t when = time(nullptr) - 3600;
        op->m_rollbackStampTime = when;
        HeldSnapshots rollbacks;
        ASSERT_EQ(intoHeld(rollbacks, *op, &SnapOperation::createRollback), 0) << op->reports();
        EXPECT_EQ(g_createVbbsFallbackSnaps, fallbackSetting);
        std::vector<std::string> names;
        for (Snapshot* s : rollbacks) names.push_back(s->getObjectName());
        EXPECT_EQ(names, (std::vector<std::string>{"sys1:/vol/vol1:" + rollbackName(when),
                                                   "sys2:/vol/vol1:" + rollbackName(when)}));
        for (const std::string& key : keys) {
            EXPECT_EQ(listed(key), (std::set<std::string>{rollbackName(when)})) << key;
            EXPECT_FALSE(liveFile(key, ".stoc.xml")) << key;
            EXPECT_FALSE(liveFile(key, ".kelvane_lock")) << key;
        }
        // The fence attempt freezes and thaws once, best effort once more.
        snaphost::Calls frozen = {"freeze /rb/a", "thaw /rb/a"};
        if (bestEffort) frozen.insert(frozen.end(), {"freeze /rb/a", "thaw /rb/a"});
        EXPECT_EQ(log, frozen);
        log.clear();
        rollbacks.clear();
        end();
        begin();
    }
}

// A clone that cannot be made (its object is busy in another command) stops the cloning: the
// rollback snapshot of the volume cloned before it is still taken and handed back, and the
// clone's failure is answered, so that a restore that must have rollback snapshots stops.
TEST_F(RollbackTest, FailedCloneIsAnsweredAfterTheEarlierOnesAreTaken) {
    TOC_WORLD_OR_SKIP();
    command(SNAP_RESTORE, {"sys1:vol1", "sys2:vol1"});
    const time_t when = time(nullptr) - 7200;
    op->m_rollbackStampTime = when;
    // The object of sys2's rollback snapshot is registered to another command.
    toctest::Command other;
    auto* busy = new Snapshot(("sys2:/vol/vol1:" + rollbackName(when)).c_str(), "sys2");
    busy->setOwnerOperation(&other);
    ASSERT_EQ(busy->memorize(), 0);

    HeldSnapshots rollbacks;
    EXPECT_EQ(intoHeld(rollbacks, *op, &SnapOperation::createRollback), kObjectBusy)
        << op->reports();
    ASSERT_EQ(rollbacks.size(), 1u);
    EXPECT_EQ(std::string(rollbacks.front()->getObjectName()),
              "sys1:/vol/vol1:" + rollbackName(when));
    EXPECT_EQ(listed("sys1:vol1"), (std::set<std::string>{rollbackName(when)}));
    EXPECT_EQ(listed("sys2:vol1"), std::set<std::string>{});
    busy->unsetOwnerOperation(&other);
}

// A creation that fails deletes every rollback snapshot it took, empties the list and answers
// the failure; the file systems are thawed again.
TEST_F(RollbackTest, FailedCreationLeavesNoRollbackSnapshot) {
    TOC_WORLD_OR_SKIP();
    command(SNAP_RESTORE, {"sys1:vol1", "sys1:vol2", "sys2:vol1"});
    // Both the consistency group's commit and the best-effort creation fail on sys2.
    ASSERT_FALSE(world().fault(address("sys2"), "cg-commit", "fail", 13001, "no", 5).empty());
    ASSERT_FALSE(world().fault(address("sys2"), "snapshot-create", "fail", 13001, "no", 5).empty());
    HeldSnapshots rollbacks;
    EXPECT_NE(intoHeld(rollbacks, *op, &SnapOperation::createRollback), 0);
    EXPECT_TRUE(rollbacks.empty());
    EXPECT_FALSE(op->getErrorReports().empty());
    for (const char* key : {"sys1:vol1", "sys1:vol2", "sys2:vol1"})
        EXPECT_EQ(listed(key), std::set<std::string>{}) << key;
    EXPECT_EQ(log.empty() ? "" : log.back(), "thaw /rb/a");
}

// Deleting rollback snapshots: every one is tried, each between its begin and end records; the
// first of three failing is answered and recorded "failed". Under the restore method "execute"
// the reports the deletions made disappear again; under another method they stay.
TEST_F(RollbackTest, RemovalTriesEverySnapshotAndRecordsEach) {
    TOC_WORLD_OR_SKIP();
    const std::vector<std::string> keys = {"sys1:vol1", "sys1:vol2", "sys2:vol1"};
    for (const char* method : {"execute", "preview"}) {
        SCOPED_TRACE(method);
        for (const std::string& key : keys) takeOnStorage(key, "old.RESTORE_ROLLBACK_1");
        command(SNAP_RESTORE, keys, "old.RESTORE_ROLLBACK_1");
        op->record.vbbs = const_cast<char*>(method);
        op->reportError("earlier", "Filer", 5, CRBL_ADMINERROR_LEVEL, 1234, "an earlier report\n");
        const std::string before = op->reports();
        ASSERT_FALSE(
            world().fault(address("sys1"), "snapshot-delete", "fail", 13001, "busy", 1).empty());
        const size_t start = recoveryLines().size();

        const int status = op->removeRollbackSnapshots(op->m_snapshotList);
        EXPECT_NE(status, 0);
        if (std::string(method) == "execute") {
            EXPECT_EQ(op->reports(), before);
        } else {
            EXPECT_NE(op->reports(), before);
        }
        EXPECT_EQ(listed("sys1:vol1"), (std::set<std::string>{"old.RESTORE_ROLLBACK_1"}));
        EXPECT_EQ(listed("sys1:vol2"), std::set<std::string>{});
        EXPECT_EQ(listed("sys2:vol1"), std::set<std::string>{});

        const std::vector<std::string> lines = recoveryLines();
        ASSERT_EQ(lines.size(), start + 6);
        const char* outcome[] = {"failed", "successful", "successful"};
        for (size_t i = 0; i < 3; ++i) {
            const std::string key = keys[i];
            const std::string name = key.substr(0, key.find(':')) + ":/vol/" +
                                     key.substr(key.find(':') + 1) + ":old.RESTORE_ROLLBACK_1";
            EXPECT_TRUE(
                std::regex_match(lines[start + 2 * i],
                                 std::regex("[0-9]+: BEGIN .*remove rollback snapshot:  " + name)))
                << lines[start + 2 * i];
            EXPECT_TRUE(std::regex_match(lines[start + 2 * i + 1],
                                         std::regex("[0-9]+: END   .*remove rollback snapshot:  " +
                                                    name + " " + outcome[i])))
                << lines[start + 2 * i + 1];
        }
        op->record.vbbs = nullptr;
        end();
        begin();
    }
}

// Fallback snapshots of a multi-volume create taken under a temporary name end under the
// requested name + "-kvxvbbsfallback" on every volume; with the setting off nothing is taken.
TEST_F(RollbackTest, FallbackSnapshotsEndUnderTheRequestedName) {
    TOC_WORLD_OR_SKIP();
    const std::vector<std::string> keys = {"sys1:vol1", "sys2:vol1"};
    for (int setting : {1, 0}) {
        SCOPED_TRACE(setting);
        g_createVbbsFallbackSnaps = setting;
        command(SNAP_CREATE, keys, "snap2.CREATE_INCOMPLETE_1");
        op->m_snapNames.push_back("sys1:/vol/vol1:snap2");
        HeldSnapshots fallbacks;
        EXPECT_EQ(intoHeld(fallbacks, *op, &SnapOperation::createVbbsFallback), 0) << op->reports();
        EXPECT_EQ(fallbacks.size(), setting == 1 ? 2u : 0u);
        EXPECT_EQ(g_createVbbsFallbackSnaps, setting);
        const std::set<std::string> expected =
            setting == 1 ? std::set<std::string>{"snap2-kvxvbbsfallback"} : std::set<std::string>{};
        for (const std::string& key : keys) EXPECT_EQ(listed(key), expected) << key;
        EXPECT_EQ(op->reports(), "");
        fallbacks.clear();
        end();
        begin();
    }
}

// A fallback creation that fails deletes what it took and does not fail the create.
TEST_F(RollbackTest, FailedFallbackCreationIsCleanedUpQuietly) {
    TOC_WORLD_OR_SKIP();
    g_createVbbsFallbackSnaps = 1;
    command(SNAP_CREATE, {"sys1:vol1", "sys2:vol1"}, "snap3.CREATE_INCOMPLETE_1");
    op->m_snapNames.push_back("sys1:/vol/vol1:snap3");
    ASSERT_FALSE(world().fault(address("sys2"), "cg-commit", "fail", 13001, "no", 5).empty());
    ASSERT_FALSE(world().fault(address("sys2"), "snapshot-create", "fail", 13001, "no", 5).empty());
    HeldSnapshots fallbacks;
    EXPECT_EQ(intoHeld(fallbacks, *op, &SnapOperation::createVbbsFallback), 0);
    EXPECT_TRUE(fallbacks.empty());
    EXPECT_EQ(listed("sys1:vol1"), std::set<std::string>{});
    EXPECT_EQ(listed("sys2:vol1"), std::set<std::string>{});
}

// Renaming a set taken under a temporary name: all renamed, or, when one rename fails, none of
// the set left on storage under either name; an empty set is nothing to do.
TEST_F(RollbackTest, TemporaryNamesAreRenamedAllOrNone) {
    TOC_WORLD_OR_SKIP();
    const std::vector<std::string> keys = {"sys1:vol1", "sys1:vol2", "sys2:vol1"};
    struct Case {
        const char* what;
        const char* failOn;  // system whose rename fails ("" none)
        int status;
        std::set<std::string> left;  // on every volume
    };
    const std::vector<Case> cases = {
        {"every rename passes", "", 0, {"snap4"}},
        {"the last rename fails", "sys2", 13001, {}},
        {"the first rename fails", "sys1", 13001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& key : keys) takeOnStorage(key, "snap4.tmp");
        command(SNAP_CREATE, keys, "snap4.tmp");
        if (*c.failOn != '\0') {
            ASSERT_FALSE(
                world().fault(address(c.failOn), "snapshot-rename", "fail", 13001, "no").empty());
        }
        const int status = op->renameTemporarySnapshots(op->m_snapshotList, "snap4");
        if (c.status == 0) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_NE(status, 0);
        }
        for (const std::string& key : keys) EXPECT_EQ(listed(key), c.left) << key;
        end();
        begin();
    }
    command(SNAP_CREATE, keys);
    std::list<Snapshot*> none;
    EXPECT_EQ(op->renameTemporarySnapshots(none, "snap4"), 0);
}

}  // namespace
