// Snap restore's host preparation: the announcement, which host LUNs go before the restore
// (and whether this host removes them at all), the restore preparation that empties the
// snapshots' storage directories (and marks their volumes changed), and the stop when the live
// host entities cannot be taken off line.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "tests/sbl/snapcmd/restore_phases_world.h"

namespace {

using restorephase::RestorePhaseTest;

// The removal table: a dataset restore on a Solaris host with the DMP multipath type leaves
// this host's LUNs to the dataset service; a volume restore with g_disconnectVbbsLuns removes
// every live LUN; otherwise only the live LUNs the snapshot does not hold go.
TEST(RestoreLunRemoval, ChosenByStackCommandTypeAndMethod) {
    struct Case {
        const char* os;
        const char* mp;
        int type;
        const char* method;
        bool disconnectVbbs;
        bool allLive;
        bool skipHere;
    } cases[] = {
        {"solaris", "DMP", KVAPI_DATASET_SNAP_RESTORE, "lunrestore", true, true, true},
        {"solaris", "DMP", KVAPI_DATASET_SNAP_RESTORE, "execute", false, false, true},
        {"solaris", "mpxio", KVAPI_DATASET_SNAP_RESTORE, "execute", true, true, false},
        {"solaris", "DMP", SNAP_RESTORE, "execute", true, true, false},
        {"solaris", "DMP", KVAPI_SNAPSHOT_RESTORE, "execute", false, false, false},
        {"linux", "DMP", KVAPI_DATASET_SNAP_RESTORE, "lunrestore", true, false, false},
        {"solaris", "none", SNAP_RESTORE, "lunrestore", true, false, false},
        {"solaris", "none", SNAP_RESTORE, "preview", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + c.mp + " " + std::to_string(c.type) + " " +
                     c.method + (c.disconnectVbbs ? " disconnect" : ""));
        const SnapOperation::RestoreLunRemoval got =
            SnapOperation::chooseRestoreLunRemoval(c.os, c.mp, c.type, c.method, c.disconnectVbbs);
        EXPECT_EQ(got.useAllLive, c.allLive);
        EXPECT_EQ(got.skipOnThisHost, c.skipHere);
    }
}

using HostPreparationTest = RestorePhaseTest;

// The announcement names the host entities, then the LUNs, ", " between two names, and
// ends with the warning and the recovery log's path; a volume restore says so.
TEST_F(HostPreparationTest, AnnouncementNamesWhatIsRestoredAndTheLog) {
    const std::string warning =
        "\n  WARNING:  This can take several minutes.\n            DO NOT CONTROL-C!\n"
        "            If snap restore is interrupted, the filespecs\n            being restored "
        "may have inconsistent or corrupted\n            data.\n  For detailed progress "
        "information, see the log file " +
        world().dir + "/phases-recovery.log\n";
    struct Case {
        const char* method;
        bool withFileSystem;
        bool withLun;
        std::string expected;
    } cases[] = {
        {"lunrestore", true, false, "Starting to restore /mnt/acct" + warning},
        {"execute", true, true,
         "Starting volume restore for /mnt/acct, rst4:/vol/vol1/lun_rst4" + warning},
        {"lunrestore", false, true, "Starting to restore rst4:/vol/vol1/lun_rst4" + warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 40));
        command({"rst4:vol1"});
        st.restoreMethod = c.method;
        if (c.withFileSystem)
            op->m_fileSpecList.push_back(new SoftPointer("FileSystem", "/mnt/acct", ""));
        SoftPointer lun("Viziz", "rst4:" + lunPath("rst4:vol1"), "rst4");
        if (c.withLun) op->m_vizizSoftPointerList.push_back(&lun);
        EXPECT_EQ(op->makeRestoreAnnouncement(st), c.expected);
        EXPECT_EQ(st.recoveryLogPath, world().dir + "/phases-recovery.log");
        op->m_vizizSoftPointerList.clear();
        end();
        begin();
    }
}

// The restore by file first empties the snapshots' storage directories of their plain files
// (marking the volume changed for the recovery); a volume restore, a partial restore, a
// restore of host files and a dataset restore do not, and a snapshot holding only LUNs loses
// nothing.
TEST_F(HostPreparationTest, RestorePreparationRemovesLiveFilesOnlyForRestoresByFile) {
    struct Case {
        const char* name;
        const char* method;
        const char* kind;
        bool dataset;
        bool withFile;
        bool removed;
    } cases[] = {
        {"restore by file", "lunrestore", "", false, true, true},
        {"only LUNs", "lunrestore", "", false, false, false},
        {"volume restore", "execute", "", false, true, false},
        {"partial restore", "partialRestore", "", false, true, false},
        {"host files", "lunrestore", "file", false, true, false},
        {"dataset restore", "lunrestore", "", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command({"rst4:vol1"}, c.withFile);
        ASSERT_EQ(st.firstSnapshot->setFilespecDevList({}), 0);
        st.restoreMethod = c.method;
        st.volumeRestore = std::string(c.method) == "execute";
        op->m_nfsRestoreType = c.kind;
        op->record.dataset_context = c.dataset ? 1 : 0;
        EXPECT_EQ(op->restorePrepareHostLuns(st), 0) << op->reports();
        EXPECT_FALSE(st.failRestore);
        if (c.withFile) {
            EXPECT_EQ(liveFile("rst4:vol1", "plain.txt"), !c.removed);
        }
        EXPECT_EQ(st.changedVolumes.size(), c.removed ? 1u : 0u);
        EXPECT_EQ(lunData("rst4:vol1"), "NEW:rst4:vol1");
        op->record.dataset_context = 0;
        end();
        begin();
    }
}

// Host entities that cannot be taken off line stop the restore with report 2040 before
// anything is removed; nothing is to be restored back.
TEST_F(HostPreparationTest, FailedDeactivationStopsBeforeAnyRemoval) {
    command({"rst4:vol1"}, true);
    // The snapshot's NFS file system has no device this host can name.
    const int status = op->restorePrepareHostLuns(st);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(st.failRestore);
    EXPECT_NE(op->reports().find("2040:Failed to deactivate filespecs related to snapshot "
                                 "rst4:/vol/vol1:rs1 on rst4:/vol/vol1\n"),
              std::string::npos)
        << op->reports();
    EXPECT_TRUE(liveFile("rst4:vol1", "plain.txt"));
    EXPECT_TRUE(st.changedVolumes.empty());
}

}  // namespace
