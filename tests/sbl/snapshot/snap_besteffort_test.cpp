// Best-effort creation of a snapshot group on storage-sim: the snapshots taken one after the
// other while the file systems are frozen once; for two or more snapshots the written-block
// counters of the checked LUNs read before and after, a write in between (a simulator rule adds
// blocks to a LUN while snapshot-create runs) deleting the snapshots and taking them again up
// to the configured number of retries, then message 1559; a failed freeze retried without a
// freeze; the NFS check of multi-snapshot groups; the restore commands' stop-I/O mode; and what
// is left behind after each failure.
#include <fstream>
#include <list>
#include <regex>
#include <string>
#include <vector>

#include "log/trace.h"

#include "tests/sbl/snapshot/snap_group_fixture.h"

namespace {

using sgtest::messageNumbers;

constexpr int kWritesDetected = 1559;
constexpr int kNfsNotFrozen = 1905;
constexpr const char* kRetryLine = "Failed to freeze file system. Taking snapshot again...\n";

// Soft pointers deleted when the scope ends.
using OwnedSps = SoftPointerList;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class BestEffort : public sgtest::GroupFixture {
  protected:
    void SetUp() override {
        sgtest::GroupFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        job = std::make_unique<optest::TestJob>("root", commandType());
        op->setJob(job->job);
    }
    void TearDown() override {
        group.reset();
        if (op) op->setJob(nullptr);
        sgtest::GroupFixture::TearDown();
        job.reset();
    }

    // A best-effort group of the snapshots of keys, each with a LUN of its own
    // ("/vol/<volume>/be_lun"); the first snapshot's filespec list (what is frozen) holds the
    // file system /mnt/be.
    SnapshotGroup* makeGroup(const std::vector<std::string>& keys, const std::string& nfsOn = "") {
        if (!nfsOn.empty()) {
            // A base filespec of that snapshot: an NFS file system of the command.
            OwnedSps nfsFs, devList;
            nfsFs.push_back(new SoftPointer(fileSystem("/mnt/benfs", "nfs", "sys1:/vol/vol1")));
            EXPECT_EQ(snap(nfsOn)->createFilespecDevList(nfsFs, devList), 0);
        }
        for (const std::string& k : keys) lun(k, "be_lun", false);
        OwnedSps frozen;
        frozen.push_back(new SoftPointer(fileSystem("/mnt/be", "nfs", "sys1:/vol/vol1")));
        for (const std::string& k : keys) EXPECT_EQ(snap(k)->setFilespecDevList(frozen), 0);
        OwnedSps members;
        members.splice(members.end(), snapSps(keys));
        group = std::make_unique<SnapshotGroup>(members, SG_STATE_BESTEFFORT);
        return group.get();
    }
    // A rule adding written blocks to the LUN of key every time snapshot-create runs on its
    // system (times 0: always).
    void writeWhileSnapshotting(const std::string& key, int times) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        const std::string reply =
            world().sim(sgtest::address(system),
                        "<sim-fault-add><call>snapshot-create</call><action>write-blocks</action>"
                        "<lun-path>/vol/" +
                            volume + "/be_lun</lun-path><write-blocks>8</write-blocks><times>" +
                            std::to_string(times) + "</times></sim-fault-add>");
        ASSERT_NE(reply.find("<fault-id>"), std::string::npos) << reply;
    }
    // Gives the snapshots back with nothing linked, so that the next case starts afresh.
    void resetSnapshots() {
        group.reset();
        for (auto& [name, s] : snapshots) {
            std::list<SoftPointer*> linked;
            for (const SoftPointer* sp : s->getFfileSoftPtrList())
                linked.push_back(new SoftPointer(*sp));
            for (const SoftPointer* sp : linked) s->unlinkFfile(op.get(), *sp);
            SoftPointer::clearList(linked);
            s->setFilespecDevList({});
            Snapshot::release(s);
        }
        snapshots.clear();
    }
    int freezes() const {
        return static_cast<int>(std::count(log.begin(), log.end(), "freeze /mnt/be"));
    }
    int thaws() const {
        return static_cast<int>(std::count(log.begin(), log.end(), "thaw /mnt/be"));
    }
    void expectNothingLive(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            EXPECT_FALSE(liveFile(k, ".stoc.xml")) << k;
            EXPECT_FALSE(liveFile(k, ".kelvane_lock")) << k;
        }
    }

    std::unique_ptr<optest::TestJob> job;
    std::unique_ptr<SnapshotGroup> group;
};

const std::vector<std::string> kTwo = {"sys1:vol1", "sys2:vol1"};

// Writes detected, or a freeze that fails, under each retry budget: how many attempts, retry
// lines and what is left.
TEST_F(BestEffort, RetriesAfterDetectedWritesOrAFailedFreeze) {
    struct Case {
        const char* name;
        int retries;
        int writeTimes;  // snapshot-create calls on sys1 that write to its LUN (-1: none)
        bool failFreeze;
        int status;
        int attempts;
        int retryLines;
        bool kept;
        int frozen, thawed;
    } cases[] = {
        // Written during every attempt: N + 1 attempts, N retry lines, then 1559.
        {"AlwaysWritten", 2, 0, false, CRBL_ERROR_FS_FREEZE_FAILED, 3, 2, false, 1, 1},
        {"AlwaysWrittenNoRetries", 0, 0, false, CRBL_ERROR_FS_FREEZE_FAILED, 1, 0, false, 1, 1},
        // Written once: the second attempt holds.
        {"WrittenOnce", 2, 1, false, 0, 2, 1, true, 1, 1},
        // A failed freeze is retried without one: taken unfrozen, nothing to thaw.
        {"FreezeFails", 1, -1, true, 0, 1, 1, true, 1, 0},
        {"FreezeFailsNoRetries", 0, -1, true, CRBL_ERROR_FS_FREEZE_FAILED, 0, 0, false, 1, 0},
    };
    const std::vector<std::string> keysOf[] = {{"sys1:vol1", "sys2:vol1"},
                                               {"sys1:vol2", "sys2:vol2"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh volumes every other case, so the snapshot names never collide.
        const std::vector<std::string>& keys = keysOf[round++ % 2];
        for (const std::string& k : keys) {
            onSystem(k.substr(0, k.find(':')), [&](FilerQuillon* q) {
                q->snapshot_delete(kShort, k.substr(k.find(':') + 1));
            });
        }
        for (const auto& lun : lunPaths)
            onSystem(lun.first, [&](FilerQuillon* q) { q->lun_destroy(lun.second, true); });
        lunPaths.clear();
        for (Viziz* v : heldLuns) Viziz::release(v);
        heldLuns.clear();
        resetSnapshots();
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(sgtest::address(system));
        op->clearErrorReports();
        op->clearWarningReports();
        log.clear();
        job = std::make_unique<optest::TestJob>("root", commandType());
        op->setJob(job->job);
        nfs->failFreeze.clear();
        if (c.failFreeze) nfs->failFreeze.insert("/mnt/be");
        g_SnapConsistencyRetries = c.retries;

        SnapshotGroup* g = makeGroup(keys);
        if (c.writeTimes >= 0) writeWhileSnapshotting(keys[0], c.writeTimes);
        const int createsBefore = calls("sys2", "snapshot-create");

        EXPECT_EQ(g->createSnapshotsBE(op.get(), true), c.status);

        EXPECT_EQ(calls("sys2", "snapshot-create") - createsBefore, c.attempts);
        EXPECT_EQ(count(job->output(), kRetryLine), c.retryLines) << job->output();
        EXPECT_EQ(messageNumbers(op->getErrorReports()),
                  c.status == 0 ? std::vector<int>{} : std::vector<int>{kWritesDetected})
            << op->dump();
        if (c.status != 0) {
            ASSERT_FALSE(op->getErrorReports().empty());
            EXPECT_EQ(op->getErrorReports().front()->getCode() % 1000, CRBL_ERROR_FS_FREEZE_FAILED);
        }
        for (const std::string& k : keys) EXPECT_EQ(snapshotOnSystem(k), c.kept) << k;
        EXPECT_EQ(freezes(), c.frozen);
        EXPECT_EQ(thaws(), c.thawed);
        expectNothingLive(keys);
        EXPECT_EQ(g->getState(), SG_STATE_BESTEFFORT);  // the driver's to change
    }
}

// A LUN whose check-I/O flag is off is neither read nor compared: its writes go unnoticed.
TEST_F(BestEffort, LunWithoutCheckIoIsNeverRead) {
    SnapshotGroup* g = makeGroup(kTwo);
    writeWhileSnapshotting(kTwo[0], 0);
    Viziz* written = heldLun("sys1:/vol/vol1/be_lun");
    ASSERT_NE(written, nullptr);
    written->m_checkIo = false;
    const int statsBefore1 = calls("sys1", "lun-stats-list-info");
    const int statsBefore2 = calls("sys2", "lun-stats-list-info");

    EXPECT_EQ(g->createSnapshotsBE(op.get(), true), 0);
    EXPECT_EQ(calls("sys1", "lun-stats-list-info"), statsBefore1);
    EXPECT_EQ(calls("sys2", "lun-stats-list-info") - statsBefore2, 2);  // before and after
    for (const std::string& k : kTwo) EXPECT_TRUE(snapshotOnSystem(k)) << k;
    EXPECT_EQ(count(job->output(), kRetryLine), 0);
}

// One snapshot: stop-I/O mode, freeze, take, thaw; no counter read and no NFS check.
TEST_F(BestEffort, SingleSnapshotHasNoCounterOrNfsCheck) {
    // An NFS file system of the snapshot that would need stopping in a larger group.
    SnapshotGroup* g = makeGroup({"sys1:vol1"}, "sys1:vol1");
    const int statsBefore = calls("sys1", "lun-stats-list-info");

    EXPECT_EQ(g->createSnapshotsBE(op.get(), true), 0);
    EXPECT_EQ(calls("sys1", "lun-stats-list-info"), statsBefore);
    EXPECT_TRUE(snapshotOnSystem("sys1:vol1"));
    EXPECT_EQ(freezes(), 1);
    EXPECT_EQ(thaws(), 1);
    FileSystem* fs = heldFs("/mnt/benfs");
    ASSERT_NE(fs, nullptr);
    EXPECT_FALSE(fs->m_ioNotStopped);  // stop-I/O mode was applied
    EXPECT_TRUE(op->getErrorReports().empty()) << op->dump();
    expectNothingLive({"sys1:vol1"});
}

// Two snapshots and an NFS file system still to be stopped: 1905 naming it; nothing frozen or
// created.
TEST_F(BestEffort, NfsThatCannotBeFrozenRefusesAMultiSnapshotGroup) {
    SnapshotGroup* g = makeGroup(kTwo, kTwo[1]);
    const int creates = calls("sys1", "snapshot-create") + calls("sys2", "snapshot-create");

    EXPECT_EQ(g->createSnapshotsBE(op.get(), true), 1);
    EXPECT_EQ(messageNumbers(op->getErrorReports()), std::vector<int>{kNfsNotFrozen});
    ASSERT_FALSE(op->getErrorReports().empty());
    EXPECT_NE(op->getErrorReports().front()->getMessage().find("NFS (/mnt/benfs) cannot be frozen"),
              std::string::npos)
        << op->getErrorReports().front()->getMessage();
    EXPECT_EQ(calls("sys1", "snapshot-create") + calls("sys2", "snapshot-create"), creates);
    EXPECT_EQ(freezes(), 0);
    expectNothingLive(kTwo);
}

// The same group in a snapshot restore: no NFS check, stop-I/O mode instead; taken.
class BestEffortRestore : public BestEffort {
  protected:
    int commandType() const override { return SNAP_RESTORE; }
    credtest::Settings settings() const override {
        return {{"recovery-log-file", world().dir + "/besteffort-recovery.log"}};
    }
    static std::vector<std::string> recoveryLines() {
        std::ifstream in(world().dir + "/besteffort-recovery.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(BestEffortRestore, RestoreCommandAppliesStopIoModeInstead) {
    SnapshotGroup* g = makeGroup(kTwo, kTwo[1]);
    CrblCloseLogs();
    const size_t before = recoveryLines().size();

    EXPECT_EQ(g->createSnapshotsBE(op.get(), false), 0);
    // A begin and an end record around each snapshot's creation.
    CrblCloseLogs();
    const std::vector<std::string> lines = recoveryLines();
    ASSERT_EQ(lines.size(), before + 4);
    const char* expected[] = {
        "[0-9]+: BEGIN .* create snapshot:  sys1:/vol/vol1:grp",
        "[0-9]+: END   .* create snapshot:  sys1:/vol/vol1:grp successful",
        "[0-9]+: BEGIN .* create snapshot:  sys2:/vol/vol1:grp",
        "[0-9]+: END   .* create snapshot:  sys2:/vol/vol1:grp successful",
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(std::regex_match(lines[before + i], std::regex(expected[i])))
            << lines[before + i];
    EXPECT_TRUE(op->getErrorReports().empty()) << op->dump();
    for (const std::string& k : kTwo) EXPECT_TRUE(snapshotOnSystem(k)) << k;
    FileSystem* fs = heldFs("/mnt/benfs");
    ASSERT_NE(fs, nullptr);
    EXPECT_FALSE(fs->m_ioNotStopped);
    expectNothingLive(kTwo);
}

// What each failure outside the retry rule leaves: a failed snapshot-create (not retried)
// deletes the group's snapshots; a failed thaw fails the group and takes its snapshots away; a
// failed table clean-up alone keeps them.
TEST_F(BestEffort, FailuresOutsideTheRetryRule) {
    struct Case {
        const char* name;
        const char* system;
        const char* call;     // storage-sim call that fails (null: the thaw fails)
        const char* pattern;  // of the failed call's children
        bool kept;
    } cases[] = {
        {"SecondSnapshotCreateFails", "sys2", "snapshot-create", "*", false},
        {"ThawFails", nullptr, nullptr, "", false},
        {"TableCleanupFails", "sys1", "file-delete-file", "*.stoc.xml", true},
    };
    const std::vector<std::string> keysOf[] = {
        {"sys1:vol1", "sys2:vol1"}, {"sys1:vol2", "sys2:vol2"}, {"sys1:vol1", "sys2:vol1"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string>& keys = keysOf[round++];
        for (const auto& lun : lunPaths)
            onSystem(lun.first, [&](FilerQuillon* q) { q->lun_destroy(lun.second, true); });
        lunPaths.clear();
        for (Viziz* v : heldLuns) Viziz::release(v);
        heldLuns.clear();
        resetSnapshots();
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(sgtest::address(system));
        op->clearErrorReports();
        log.clear();
        nfs->failThaw.clear();
        g_SnapConsistencyRetries = 3;

        SnapshotGroup* g = makeGroup(keys);
        if (c.call != nullptr)
            ASSERT_NE(world()
                          .sim(sgtest::address(c.system),
                               std::string("<sim-fault-add><call>") + c.call + "</call><pattern>" +
                                   c.pattern +
                                   "</pattern><errno>13114</errno><times>0</times></sim-fault-add>")
                          .find("<fault-id>"),
                      std::string::npos);
        else
            nfs->failThaw.insert("/mnt/be");
        const int createsBefore = calls("sys1", "snapshot-create");

        const int status = g->createSnapshotsBE(op.get(), true);
        EXPECT_NE(status, 0);
        if (c.call == nullptr) {
            EXPECT_EQ(status, CRBL_ERROR_FS_FREEZE_FAILED);
        }
        EXPECT_EQ(calls("sys1", "snapshot-create") - createsBefore, 1);  // never retried
        EXPECT_EQ(count(job->output(), kRetryLine), 0);
        for (const std::string& k : keys) EXPECT_EQ(snapshotOnSystem(k), c.kept) << k;
        EXPECT_EQ(freezes(), 1);
        EXPECT_EQ(thaws(), 1);
        // The failed clean-up leaves only the table it could not delete: the other snapshot's
        // is gone from its live volume all the same.
        if (std::string(c.name) != "TableCleanupFails")
            expectNothingLive(keys);
        else
            expectNothingLive({keys[1]});
        for (const char* system : {"sys1", "sys2"}) world().clearFaults(sgtest::address(system));
        // A table the failed clean-up left (and what it holds on the volume) goes now, while
        // the operation is there.
        for (const std::string& k : keys) snap(k)->cleanupStocs();
        for (const std::string& k : keys) {
            onSystem(k.substr(0, k.find(':')), [&](FilerQuillon* q) {
                q->snapshot_delete(kShort, k.substr(k.find(':') + 1));
                q->file_delete("/vol/" + k.substr(k.find(':') + 1) + "/.stoc.xml", false);
                q->file_delete("/vol/" + k.substr(k.find(':') + 1) + "/.kelvane_lock", false);
            });
        }
    }
}

// Writes detected in the first attempt: its snapshots are deleted and the retry's first create
// is refused because the name is taken by then (another command's create came in between).
// That snapshot is not this operation's, nor is anything on the other volume any more: the
// failure deletes nothing, and the storage system's refusal is the group's result.
TEST_F(BestEffort, RetryRefusedForTheNameDeletesNothingOfTheOtherCommand) {
    SnapshotGroup* g = makeGroup(kTwo);
    g_SnapConsistencyRetries = 2;
    writeWhileSnapshotting(kTwo[0], 1);
    ASSERT_NE(world()
                  .sim(sgtest::address("sys1"),
                       std::string("<sim-fault-add><call>snapshot-create</call><errno>13020"
                                   "</errno><reason>Snapshot ") +
                           kShort +
                           " already exists in volume vol1</reason><nth>2</nth><times>1</times>"
                           "</sim-fault-add>")
                  .find("<fault-id>"),
              std::string::npos);

    const int status = g->createSnapshotsBE(op.get(), true);

    EXPECT_EQ(CRBL_SUBERROR(status), CRBL_ERROR_EALREADY) << status << op->dump();
    EXPECT_EQ(count(job->output(), kRetryLine), 1);
    EXPECT_EQ(calls("sys1", "snapshot-create"), 2);
    EXPECT_EQ(calls("sys2", "snapshot-create"), 1);
    // Only the first attempt's own snapshots were deleted.
    EXPECT_EQ(calls("sys1", "snapshot-delete"), 1);
    EXPECT_EQ(calls("sys2", "snapshot-delete"), 1);
    EXPECT_EQ(messageNumbers(op->getErrorReports()), std::vector<int>{1123}) << op->dump();
    EXPECT_EQ(thaws(), 1);
    expectNothingLive(kTwo);
}

// The test point after each snapshot: its value stands for a failed creation (not retried; the
// snapshots already made go).
TEST_F(BestEffort, TestPointAfterASnapshotFailsTheGroup) {
    SnapshotGroup* g = makeGroup(kTwo);
    g_SnapConsistencyRetries = 3;
    testpoint_arm("SnapshotGroup", "takeSnapshots", 13114);
    const int creates = calls("sys1", "snapshot-create") + calls("sys2", "snapshot-create");

    EXPECT_EQ(g->createSnapshotsBE(op.get(), true), 13114);
    EXPECT_EQ(calls("sys1", "snapshot-create") + calls("sys2", "snapshot-create"), creates + 1);
    for (const std::string& k : kTwo) EXPECT_FALSE(snapshotOnSystem(k)) << k;
    EXPECT_EQ(count(job->output(), kRetryLine), 0);
    expectNothingLive(kTwo);
}

}  // namespace
