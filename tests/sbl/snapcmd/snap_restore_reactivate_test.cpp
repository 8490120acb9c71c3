// Snap restore after the storage restore: which LUNs the host must look at again (size or
// serial number changed), the failure of the host's device listing, and the result the user
// is told (one or several volumes, the rollback snapshots removed or kept, the warnings).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapcmd/restore_phases_world.h"

namespace {

using restorephase::RestorePhaseTest;

using ReactivateTest = RestorePhaseTest;

int rollbacksOn(const std::set<std::string>& names) {
    int n = 0;
    for (const std::string& name : names)
        n += name.find(".RESTORE_ROLLBACK_") != std::string::npos ? 1 : 0;
    return n;
}

// A LUN the restore gave another size is refreshed on the host, one it left alone is not; a
// host that cannot list its devices fails the restore (report 1712) for either kind.
TEST_F(ReactivateTest, ChangedLunsAreRefreshedAndAListingFailureFailsTheRestore) {
    struct Case {
        const char* name;
        bool grownBefore;  // the live LUN grew after the snapshot
        int listFails;
        int result;
        size_t refreshed;
    } cases[] = {
        {"unchanged", false, 0, 0, 0},
        {"grown after the snapshot", true, 0, 0, 1},
        {"device listing fails", false, CRBL_ERROR_HBA_ERROR, CRBL_ERROR_HBA_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command({"rst4:vol1"});
        ASSERT_EQ(st.firstSnapshot->setFilespecDevList({}), 0);
        const std::string lun = "rst4:" + lunPath("rst4:vol1");
        st.stocVizizSps.push_back(new SoftPointer("Viziz", lun, "rst4"));
        if (c.grownBefore) {
            // Through the product, as a storage resize does: the cached LUN record follows.
            int status = 0;
            Viziz* v = Viziz::acquire(op.get(), status, *st.stocVizizSps.front());
            ASSERT_NE(v, nullptr) << status;
            uint64_t actual = 0;
            EXPECT_EQ(v->resize(8u << 20, actual), 0) << op->reports();
            Viziz::release(v);
        }
        ASSERT_EQ(op->restoreOnStorage(st), 0) << op->reports();
        os->listFails = c.listFails;

        EXPECT_EQ(op->restoreReactivate(st), c.result) << op->reports();
        EXPECT_EQ(st.failRestore, c.result != 0);
        EXPECT_EQ(st.refreshVizizSps.size(), c.refreshed);
        EXPECT_EQ(op->reports().find("1712:") != std::string::npos, c.listFails != 0)
            << op->reports();
        end();
        begin();
    }
}

// Host entities that cannot be activated after the restore fail it. A LUN restore is
// rolled back (the recovery follows); a volume restore that reverted its volumes cannot be
// (their rollback snapshots went with the revert): it stops, naming the volumes restored and
// what it left off line.
TEST_F(ReactivateTest, FailedActivationFailsEveryKindOfRestore) {
    for (bool volumeRestore : {false, true}) {
        SCOPED_TRACE(volumeRestore ? "volume restore" : "LUN restore");
        command({"rst4:vol1"});
        // The snapshot's NFS file system has no device this host can name: it cannot come up.
        ASSERT_EQ(op->restoreOnStorage(st), 0) << op->reports();
        st.volumeRestore = volumeRestore;
        EXPECT_NE(op->restoreReactivate(st), 0);
        EXPECT_EQ(st.failRestore, !volumeRestore);
        EXPECT_EQ(op->output().find("\tThe volumes were restored from the snapshot:\n\t\t"
                                    "rst4:/vol/vol1\n") != std::string::npos,
                  volumeRestore)
            << op->output();
        end();
        begin();
    }
}

// The result: one volume on one line, several as a sorted count and list; the rollback
// snapshots go after a successful restore unless configured to stay (the recovery log says
// so); with g_disableOsStackClearance the warnings collected on the way are dropped, the
// space-guarantee warning made afterwards stays.
TEST_F(ReactivateTest, ResultNamesTheVolumesAndDealsWithTheRollbackSnapshots) {
    struct Case {
        const char* name;
        std::vector<std::string> volumes;
        int removeSetting;
        int clearance;
        std::string line;
        std::string warnings;
    } cases[] = {
        {"one volume",
         {"rst4:vol1"},
         1,
         0,
         "Successfully restored snapshot rs1 on rst4:/vol/vol1\n\n",
         "4711:earlier warning|"},
        {"three volumes, kept",
         {"sys2:vol2", "rst4:vol1", "rst0:vol1"},
         0,
         0,
         "Successfully restored snapshot rs1 on 3 filer volumes: \n\trst0:/vol/vol1\n"
         "\trst4:/vol/vol1\n\tsys2:/vol/vol2\n\n",
         "4711:earlier warning|"},
        {"clearance",
         {"rst4:vol1"},
         1,
         1,
         "Successfully restored snapshot rs1 on rst4:/vol/vol1\n\n",
         "2315:Could not guarantee space reservation for volume(s) rst4:/vol/vol1\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(c.volumes);
        g_removeRollback = c.removeSetting;
        g_disableOsStackClearance = c.clearance;
        ASSERT_EQ(op->restoreCreateRollback(st), 0) << op->reports();
        ASSERT_EQ(op->restoreOnStorage(st), 0) << op->reports();
        op->reportError("SnapOperation", "???", 0, 4, 4711, "earlier warning");
        if (c.clearance != 0) st.spaceGuaranteeVolumes = "rst4:/vol/vol1";

        EXPECT_EQ(op->restoreReport(st, 0), 0);
        EXPECT_EQ(op->output().rfind(c.line, 0), 0u) << op->output();
        EXPECT_EQ(op->warnings(), c.warnings);
        EXPECT_EQ(op->reports(), "");
        for (const std::string& key : c.volumes)
            EXPECT_EQ(rollbacksOn(listed(key)), c.removeSetting != 0 ? 0 : 1) << key;
        EXPECT_EQ(anyLineHas(recoveryLines(), "DO NOT remove rollback snapshot, as configured"),
                  c.removeSetting == 0);
        end();
        begin();
    }
}

}  // namespace
