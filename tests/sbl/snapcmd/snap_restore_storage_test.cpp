// Snap restore on the storage systems, on storage-sim's rst4 and rst0: the volumes counted as
// restored (a volume whose space guarantee could not be set back among them), the fallback of
// a failed volume restore to a LUN restore from the fallback snapshots or the snapshots
// themselves, and the stop when no fallback snapshot is there.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "tests/sbl/snapcmd/restore_phases_world.h"

namespace {

using restorephase::RestorePhaseTest;

const std::vector<std::string> kTwo = {"rst4:vol1", "rst0:vol1"};

using StorageRestoreTest = RestorePhaseTest;

// A volume whose revert answers 82 was restored all the same: it is counted, refreshed, and
// rolled back by the recovery when the restore fails later; the warning names it. Here the second
// volume's revert fails and the LUN restore of the fallback fails on the first volume. The
// revert took the newer snapshots with it, the rollback snapshot among them, so the recovery
// of the first volume cannot succeed: it must say so (1536) rather than leave the reverted
// volume unmentioned.
TEST_F(StorageRestoreTest, VolumeWithoutSpaceGuaranteeCountsAsRestored) {
    end();
    begin("volume");
    command(kTwo);
    st.restoreMethod = "execute";
    st.volumeRestore = true;
    failCall("rst4", "volume-set-option");
    ASSERT_EQ(op->restoreOnStorage(st), 0) << op->reports();
    EXPECT_EQ(st.restoredVolumes, (std::list<std::string>{"rst4:/vol/vol1", "rst0:/vol/vol1"}));
    EXPECT_EQ(st.spaceGuaranteeVolumes, "rst4:/vol/vol1");
    EXPECT_EQ(st.restoreMethod, "execute");
    EXPECT_EQ(op->output().find("Fallback"), std::string::npos) << op->output();
    for (const std::string& key : kTwo) EXPECT_EQ(lunData(key), "OLD:" + key) << key;

    ASSERT_EQ(op->restoreReport(st, 0), 0);
    EXPECT_NE(op->output().find("Successfully restored snapshot rs1 on 2 filer volumes: \n"
                                "\trst0:/vol/vol1\n\trst4:/vol/vol1\n\n"),
              std::string::npos)
        << op->output();
    EXPECT_EQ(op->warnings(),
              "2315:Could not guarantee space reservation for volume(s) "
              "rst4:/vol/vol1\n|");
    EXPECT_EQ(op->reports(), "");

    end();
    begin("volume");
    command(kTwo);
    st.restoreMethod = "execute";
    st.volumeRestore = true;
    ASSERT_EQ(op->restoreCreateRollback(st), 0) << op->reports();
    failCall("rst4", "volume-set-option");
    failCall("rst0", "snapshot-restore-volume");
    failCall("rst4", "snapshot-restore-file");
    const int failed = op->restoreOnStorage(st);
    ASSERT_NE(failed, 0);
    ASSERT_TRUE(st.failRestore);
    EXPECT_EQ(st.restoreMethod, "lunrestore");
    EXPECT_NE(op->restoreRecover(st, failed), 0);
    EXPECT_NE(op->reports().find("1536:Requested restore operation partially failed"),
              std::string::npos)
        << op->reports();
    EXPECT_TRUE(anyLineHas(recoveryLines(), "restore from rollback snapshot:  rst4:/vol/vol1:rs1"));
    EXPECT_EQ(lunData("rst0:vol1"), "NEW:rst0:vol1");
}

// A failed volume restore falls back to a LUN restore: from the snapshots themselves when no
// fallback snapshot is needed, from the fallback snapshots when they are; it says so first,
// and the command's snapshot list is then the fallback snapshots.
TEST_F(StorageRestoreTest, FailedVolumeRestoreFallsBackToLunRestore) {
    struct Case {
        const char* name;
        bool fallbackNeeded;
        const char* data;  // what the LUNs hold afterwards
        const char* listed;
    } cases[] = {
        {"same snapshots", false, "OLD", "rs1"},
        {"fallback snapshots", true, "FBK", "rs1-kvxvbbsfallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(kTwo, false, c.fallbackNeeded);
        st.restoreMethod = "execute";
        st.volumeRestore = true;
        st.fallbackNeeded = c.fallbackNeeded;
        failCall("rst0", "snapshot-restore-volume");

        EXPECT_EQ(op->restoreOnStorage(st), 0) << op->reports();
        EXPECT_NE(op->output().find(" Fallback to lun restore  mechanism  as volume restore for "
                                    "rst0:/vol/vol1 failed. \n"),
                  std::string::npos)
            << op->output();
        EXPECT_EQ(st.restoreMethod, "lunrestore");
        EXPECT_FALSE(st.volumeRestore);
        EXPECT_FALSE(st.fallbackInProgress);
        EXPECT_EQ(st.failedVolume, "rst0:/vol/vol1");
        for (const std::string& key : kTwo)
            EXPECT_EQ(lunData(key), std::string(c.data) + ":" + key) << key;
        ASSERT_EQ(op->m_snapshotList.size(), 2u);
        EXPECT_EQ(op->m_snapshotList.front()->getShortName(), c.listed);
        EXPECT_EQ(st.firstSnapshot->getShortName(), "rs1");
        EXPECT_EQ(op->reports(), "");
        end();
        begin();
    }
}

// Without usable fallback snapshots (none made, or the user went on without them) a failed
// volume restore stops with report 2314: the recorded LUNs are left as the failed restore left
// them, and the recovery is not asked for.
TEST_F(StorageRestoreTest, NoFallbackSnapshotsStopWith2314) {
    for (bool declined : {false, true}) {
        SCOPED_TRACE(declined ? "declined" : "none");
        command(kTwo, false, declined);
        st.restoreMethod = "execute";
        st.volumeRestore = true;
        st.fallbackNeeded = true;
        st.fallbackDeclined = declined;
        for (const std::string& key : kTwo)
            st.stocVizizSps.push_back(
                new SoftPointer("Viziz", systemOf(key) + ":" + lunPath(key), systemOf(key)));
        failCall("rst0", "snapshot-restore-volume");

        EXPECT_NE(op->restoreOnStorage(st), 0);
        EXPECT_FALSE(st.failRestore);
        EXPECT_NE(op->reports().find("2314:VBBS failed for rst0:/vol/vol1 and no fallback "
                                     "snapshots were available.\n"),
                  std::string::npos)
            << op->reports();
        EXPECT_EQ(lunData("rst4:vol1"), "OLD:rst4:vol1");
        EXPECT_EQ(lunData("rst0:vol1"), "NEW:rst0:vol1");
        EXPECT_TRUE(st.changedVolumes.empty());
        // What it left is named once the stop is over: the volume restored and the one not.
        EXPECT_TRUE(st.volumeRestoreStopped);
        op->printVolumeRestoreLeft(st);
        EXPECT_NE(op->output().find("\tThe volume restore stopped part way:\n\tRestored from the "
                                    "snapshot:\n\t\trst4:/vol/vol1\n\tNot restored:\n\t\t"
                                    "rst0:/vol/vol1\n"),
                  std::string::npos)
            << op->output();
        end();
        begin();
    }
}

// Each restored snapshot is recorded between a begin and an end record naming it; a LUN
// restore that fails half-way counts the volume as restored and fails the restore, a partial
// restore's failure only stops it.
TEST_F(StorageRestoreTest, RecordsAndTheOutcomeOfAFailedPass) {
    command(kTwo);
    failCall("rst0", "snapshot-restore-file");
    EXPECT_EQ(op->restoreOnStorage(st), CRBL_ERROR_RESTORE_FAILED);
    EXPECT_TRUE(st.failRestore);
    EXPECT_EQ(st.restoredVolumes, std::list<std::string>{"rst4:/vol/vol1"});
    EXPECT_EQ(st.failedVolume, "rst0:/vol/vol1");
    const std::vector<std::string> lines = recoveryLines();
    EXPECT_TRUE(anyLineHas(lines, "restore from snapshot:  rst4:/vol/vol1:rs1 successful"));
    EXPECT_TRUE(anyLineHas(lines, "restore from snapshot:  rst0:/vol/vol1:rs1 failed"));
    end();
    begin();

    command(kTwo);
    st.restoreMethod = "partialRestore";
    failCall("rst4", "snapshot-restore-file");
    EXPECT_NE(op->restoreOnStorage(st), 0);
    EXPECT_FALSE(st.failRestore);
}

}  // namespace
