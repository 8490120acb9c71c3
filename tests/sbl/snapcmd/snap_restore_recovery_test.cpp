// Snap restore's rollback snapshots and its recovery after a failed restore, on storage-sim's
// rst4, rst0 and sys2: when rollback snapshots are taken, what a stop for a missing one leaves,
// and which volumes the recovery restores back (restored ones, and ones the restore changed
// before it got to restore them), with the status and reports it ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "tests/sbl/snapcmd/restore_phases_world.h"

namespace {

using restorephase::RestorePhaseTest;

constexpr int kObjectBusy = 205014;
const std::vector<std::string> kThree = {"rst4:vol1", "rst0:vol1", "sys2:vol2"};

bool isRollback(const std::string& name) {
    return name.rfind(std::string(restorephase::kSnap) + ".RESTORE_ROLLBACK_", 0) == 0;
}

int rollbacksOn(const std::set<std::string>& names) {
    int n = 0;
    for (const std::string& name : names) n += isRollback(name) ? 1 : 0;
    return n;
}

class RecoveryTest : public RestorePhaseTest {};

// Rollback snapshots are taken only when the whole live state can come back from them: every
// named host entity exists, no LUN was named, the configuration asks for them and the
// restore is not a partial one. Otherwise the recovery log says none was taken.
TEST_F(RecoveryTest, RollbackSnapshotsOnlyWhenTheLiveStateCanComeBack) {
    struct Case {
        const char* name;
        bool lunNamed;
        int notExisting;
        int createSetting;
        const char* method;
        bool taken;
    } cases[] = {
        {"host entities, configured", false, 0, 1, "lunrestore", true},
        {"volume restore", false, 0, 1, "execute", true},
        {"a LUN named", true, 0, 1, "lunrestore", false},
        {"a host entity missing", false, 1, 1, "lunrestore", false},
        {"not configured", false, 0, 0, "lunrestore", false},
        {"partial restore", false, 0, 1, "partialRestore", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command({"rst4:vol1", "rst0:vol1"});
        g_createRollback = c.createSetting;
        st.restoreMethod = c.method;
        SoftPointer named("Viziz", "rst4:" + lunPath("rst4:vol1"), "rst4");
        if (c.lunNamed) op->m_vizizSoftPointerList.push_back(&named);
        op->m_notExistingCount = c.notExisting;

        EXPECT_EQ(op->restoreCreateRollback(st), 0) << op->reports();
        EXPECT_FALSE(st.failRestore);
        EXPECT_EQ(st.rollbackSnapshots.size(), c.taken ? 2u : 0u);
        for (const char* key : {"rst4:vol1", "rst0:vol1"})
            EXPECT_EQ(rollbacksOn(listed(key)), c.taken ? 1 : 0) << key;
        EXPECT_EQ(anyLineHas(recoveryLines(), "DO NOT create rollback snapshot, as configured"),
                  !c.taken);
        op->m_vizizSoftPointerList.clear();
        end();
        begin();
    }
}

// A rollback snapshot that cannot be taken (its object is busy in another command) after the
// first volume's was: with g_mustCreateRollback the restore stops with that failure and the
// rollback snapshot already taken is deleted again; without it the restore goes on with the
// one it has, and the attempt leaves no report that would fail the restore.
TEST_F(RecoveryTest, MissingRollbackSnapshotStopsOnlyWhenRequiredAndLeavesNone) {
    for (int must : {1, 0}) {
        SCOPED_TRACE("g_mustCreateRollback " + std::to_string(must));
        command({"rst4:vol1", "rst0:vol1"});
        g_mustCreateRollback = must;
        const time_t when = time(nullptr) - 7200;
        op->m_rollbackStampTime = when;
        const std::string second = std::string("rst0:/vol/vol1:") + restorephase::kSnap +
                                   ".RESTORE_ROLLBACK_" +
                                   SnapOperation::makeRollbackStamp(when, getpid());
        toctest::Command other;
        auto* busy = new Snapshot(second.c_str(), "rst0");
        busy->setOwnerOperation(&other);
        ASSERT_EQ(busy->memorize(), 0);

        const int status = op->restoreCreateRollback(st);
        EXPECT_FALSE(st.failRestore);
        EXPECT_EQ(rollbacksOn(listed("rst0:vol1")), 0);
        if (must != 0) {
            EXPECT_EQ(status, kObjectBusy) << op->reports();
            EXPECT_EQ(rollbacksOn(listed("rst4:vol1")), 0);
            EXPECT_NE(op->reports(), "");
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(rollbacksOn(listed("rst4:vol1")), 1);
            EXPECT_EQ(st.rollbackSnapshots.size(), 1u);
            EXPECT_EQ(op->reports(), "");
        }
        busy->unsetOwnerOperation(&other);
        end();
        begin();
    }
}

// The recovery restores back, from its rollback snapshot, every volume the restore changed:
// the ones it restored and the ones whose live files its preparation removed, also when no
// volume was restored yet; the others keep what they hold. A LUN restore then ends with 56;
// a rollback restore that fails ends with its status and report 1536 (a volume restore: the
// status alone); with nothing changed the restore's own failure is answered.
TEST_F(RecoveryTest, ChangedVolumesComeBackFromTheirRollbackSnapshots) {
    struct Case {
        const char* name;
        const char* failRestoreOn;  // system whose restore by file fails first
        bool markFirstChanged;      // the first volume changed before its restore
        bool failRollback;          // the rollback restore on the first system fails too
        bool volumeRestore;
        int result;
        const char* report;             // message number of the recovery's own report, or ""
        std::vector<std::string> data;  // per volume: "NEW" as before, "OLD" as the snapshot
    } cases[] = {
        {"second of three fails",
         "rst0",
         false,
         false,
         false,
         CRBL_ERROR_RESTORE_FAILED,
         "",
         {"NEW", "NEW", "NEW"}},
        {"third fails: two come back",
         "sys2",
         false,
         false,
         false,
         CRBL_ERROR_RESTORE_FAILED,
         "",
         {"NEW", "NEW", "NEW"}},
        {"first fails after its files were removed",
         "rst4",
         true,
         false,
         false,
         CRBL_ERROR_RESTORE_FAILED,
         "",
         {"NEW", "NEW", "NEW"}},
        {"first fails, nothing changed yet",
         "rst4",
         false,
         false,
         false,
         CRBL_ERROR_RESTORE_FAILED,
         "",
         {"NEW", "NEW", "NEW"}},
        {"rollback restore fails",
         "rst0",
         false,
         true,
         false,
         CRBL_ERROR_RESTORE_FAILED,
         "1536",
         {"OLD", "NEW", "NEW"}},
        {"volume restore's rollback fails",
         "rst0",
         false,
         true,
         true,
         CRBL_ERROR_RESTORE_FAILED,
         "",
         {"OLD", "NEW", "NEW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(kThree);
        ASSERT_EQ(op->restoreCreateRollback(st), 0) << op->reports();
        ASSERT_EQ(st.rollbackSnapshots.size(), 3u);
        if (c.markFirstChanged) st.changedVolumes.push_back(volumeName("rst4:vol1"));
        failCall(c.failRestoreOn, "snapshot-restore-file");
        const int rollbackBefore = calls("rst4", "snapshot-restore-file");

        const int failed = op->restoreOnStorage(st);
        ASSERT_NE(failed, 0);
        ASSERT_TRUE(st.failRestore);
        if (c.failRollback) failCall("rst4", "snapshot-restore-file");
        st.volumeRestore = c.volumeRestore;
        const int restoredBefore = static_cast<int>(st.restoredVolumes.size());

        EXPECT_EQ(op->restoreRecover(st, failed), c.result) << op->reports();
        EXPECT_FALSE(st.failRestore);
        for (size_t i = 0; i < kThree.size(); ++i)
            EXPECT_EQ(lunData(kThree[i]), std::string(c.data[i]) + ":" + kThree[i]) << kThree[i];
        const bool reported = op->reports().find("1536:") != std::string::npos;
        EXPECT_EQ(reported, std::string(c.report) == "1536") << op->reports();
        // The first volume is restored back whenever it changed; untouched volumes never are.
        const bool firstChanged = restoredBefore > 0 || c.markFirstChanged;
        EXPECT_EQ(calls("rst4", "snapshot-restore-file") - rollbackBefore,
                  1 + (firstChanged ? 1 : 0));
        end();
        begin();
    }
}

// The restore preparation empties the snapshots' storage directories of their plain files
// before the first restore; when the restore then fails on that very volume, the recovery
// brings the file back from the rollback snapshot although nothing was restored.
TEST_F(RecoveryTest, FilesRemovedByThePreparationComeBack) {
    command({"rst4:vol1"}, true);
    ASSERT_EQ(op->restoreCreateRollback(st), 0) << op->reports();
    // Nothing to take off line on this host.
    ASSERT_EQ(st.firstSnapshot->setFilespecDevList({}), 0);
    ASSERT_EQ(op->restorePrepareHostLuns(st), 0) << op->reports();
    EXPECT_FALSE(liveFile("rst4:vol1", "plain.txt"));
    EXPECT_EQ(st.changedVolumes, std::list<std::string>{volumeName("rst4:vol1")});

    failCall("rst4", "snapshot-restore-file");
    const int failed = op->restoreOnStorage(st);
    ASSERT_NE(failed, 0);
    EXPECT_TRUE(st.restoredVolumes.empty());
    EXPECT_EQ(op->restoreRecover(st, failed), CRBL_ERROR_RESTORE_FAILED) << op->reports();
    EXPECT_TRUE(liveFile("rst4:vol1", "plain.txt"));
    EXPECT_EQ(lunData("rst4:vol1"), "NEW:rst4:vol1");
}

// A restore that fails after the live host entities went off line but before anything
// on storage changed brings them up again; one that never took them off line leaves them.
TEST_F(RecoveryTest, NothingChangedBringsTheLiveHostEntitiesBack) {
    for (bool deactivated : {true, false}) {
        SCOPED_TRACE(deactivated ? "deactivated" : "still active");
        command({"rst4:vol1"});
        // The host entity the user named, which no rollback snapshot recorded here.
        op->m_fileSpecList.push_back(new SoftPointer("FileSystem", "/rb/a", ""));
        st.fileSpecsDeactivated = deactivated;
        EXPECT_EQ(op->restoreRecover(st, CRBL_ERROR_INTERNAL_ERROR), CRBL_ERROR_INTERNAL_ERROR);
        // In this world the NFS file system cannot be brought up: its attempt leaves a report
        // (2197), which tells whether the activation was tried.
        EXPECT_EQ(op->reports().find("2197:") != std::string::npos, deactivated) << op->reports();
        end();
        begin();
    }
}

// Without rollback snapshots (LUNs named, or none configured) a failed LUN restore has nothing
// to come back from: the restore's own status is answered and no rollback restore is tried.
TEST_F(RecoveryTest, NoRollbackSnapshotsLeaveTheFailureAsItIs) {
    command({"rst4:vol1", "rst0:vol1"});
    g_createRollback = 0;
    ASSERT_EQ(op->restoreCreateRollback(st), 0);
    failCall("rst0", "snapshot-restore-file");
    const int failed = op->restoreOnStorage(st);
    ASSERT_EQ(failed, CRBL_ERROR_RESTORE_FAILED);
    const int before = calls("rst4", "snapshot-restore-file");
    EXPECT_EQ(op->restoreRecover(st, failed), failed);
    EXPECT_EQ(calls("rst4", "snapshot-restore-file"), before);
    EXPECT_EQ(lunData("rst4:vol1"), "OLD:rst4:vol1");
}

// An activation after a failure that fails as the restore's own did adds no second report of
// the same failure; a failure of another object or with another text is reported.
TEST_F(RecoveryTest, AFailureRepeatedByTheRecoveryIsReportedOnce) {
    command({"rst4:vol1"});
    op->reportError("/mnt/a", "FileSystem", 5, 3, 1034, "mount failed: %s.", "busy");
    const ErrorReportList before = op->getErrorReports();
    op->reportError("/mnt/a", "FileSystem", 5, 3, 1034, "mount failed: %s.", "busy");
    op->reportError("/mnt/b", "FileSystem", 5, 3, 1034, "mount failed: %s.", "busy");
    op->reportError("/mnt/a", "FileSystem", 5, 3, 1034, "mount failed: %s.", "no device");
    op->dropRepeatedErrorReportsSince(before);
    std::vector<std::string> left;
    for (const ErrorReport* r : op->getErrorReports())
        left.push_back(r->getObjectName() + " " + r->getMessage());
    EXPECT_EQ(left,
              (std::vector<std::string>{"/mnt/a mount failed: busy.", "/mnt/b mount failed: busy.",
                                        "/mnt/a mount failed: no device."}));
}

}  // namespace
