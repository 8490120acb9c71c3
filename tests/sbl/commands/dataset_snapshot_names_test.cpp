// The dataset operation's snapshot-side names: the remote snapshot and qtree found in the
// backup records (first match, volume without regard to case, snapshot with it), the long
// snapshot name of a web-service snapshot locator, and the units of a restore to the primary.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// A dataset operation whose backup records the test gives.
class RecordsOp : public DatasetOperation {
  public:
    RecordsOp() : DatasetOperation(KVAPI_DATASET_RESTORE) {}
    ~RecordsOp() override { clearErrorReports(); }
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& out) override {
        out = records;
        return status;
    }
    std::string reports() { return optest::messages(getErrorReports()); }
    std::list<QtreeSnapBackupRecord> records;
    int status = 0;
};

QtreeSnapBackupRecord rec(bool inPlace, const char* primaryPath, const char* primarySnap,
                          const char* secondaryPath, const char* secondarySnap) {
    QtreeSnapBackupRecord r;
    r.inPlace = inPlace;
    r.primaryQtreePath = primaryPath;
    r.primarySnapName = primarySnap;
    r.secondaryQtreePath = secondaryPath;
    r.secondarySnapName = secondarySnap;
    return r;
}

TEST(DatasetSnapshotNames, RemoteSnapshotAndQtreeFromTheBackupRecords) {
    ASSERT_TRUE(optest::configure({}));
    const std::list<QtreeSnapBackupRecord> records = {
        rec(false, "sys1:/vol/vol1/qt1", "snapA", "sys2:/vol/bk/ds1_vol1_qt1", "ds1_3_7"),
        rec(false, "sys1:/vol/vol1/-", "snapA", "sys2:/vol/bk/-", "ds1_3_8"),
        rec(true, "sys1:/vol/vol2/-", "snapB", "sys1:/vol/vol2/-", "snapB"),
        rec(false, "sys1:/vol/vol3/-", "snapC", "sys2:/vol/bk2", "ds1_4_1"),
    };
    struct Case {
        const char* what;
        const char* snapshot;
        bool byPrimary;
        const char* longSnapName;  // the operation's primary snapshot (by-secondary mode)
        int result;
        const char* remote;  // by-primary only
        const char* qtree;
        const char* report;  // message number prefix, "" for none
    };
    const Case cases[] = {
        {"first match wins", "sys1:/vol/vol1:snapA", true, "", 0, "sys2:/vol/bk:ds1_3_7",
         "ds1_vol1_qt1", ""},
        {"volume ignores case", "sys1:/vol/VOL1:snapA", true, "", 0, "sys2:/vol/bk:ds1_3_7",
         "ds1_vol1_qt1", ""},
        {"snapshot keeps case", "sys1:/vol/vol1:SNAPA", true, "", CRBL_ERROR_DATASET_OPERATION, "",
         "", "2868:"},
        {"primary node answers the snapshot itself", "sys1:/vol/vol2:snapB", true, "", 0,
         "sys1:/vol/vol2:snapB", "", ""},
        {"secondary path without qtree", "sys1:/vol/vol3:snapC", true, "", 0,
         "sys2:/vol/bk2:ds1_4_1", "", ""},
        {"by secondary: the volume root", "sys2:/vol/bk:ds1_3_8", false, "sys1:/vol/vol1:snapA", 0,
         "", "", ""},
        {"by secondary: the qtree", "sys2:/vol/BK:ds1_3_7", false, "sys1:/vol/vol1:snapA", 0, "",
         "ds1_vol1_qt1", ""},
        {"by secondary: another primary snapshot", "sys2:/vol/bk:ds1_3_7", false,
         "sys1:/vol/vol1:snapX", CRBL_ERROR_DATASET_OPERATION, "", "", "2868:"},
        {"by secondary: primary snapshot without a name", "sys2:/vol/bk:ds1_3_7", false,
         "sys1:/vol/vol1", CRBL_ERROR_INVALID_NAME, "", "", "2867:"},
        {"unparsable name", "sys1:/vol/vol1", true, "", CRBL_ERROR_INVALID_NAME, "", "", "2864:"},
        {"a short name names no volume", "snapA", true, "", CRBL_ERROR_DATASET_OPERATION, "", "",
         "2868:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordsOp op;
        op.records = records;
        op.setLongSnapName(c.longSnapName);
        std::string remote, qtree;
        EXPECT_EQ(op.getSnapNameBasedOnBackupData(c.snapshot, remote, c.byPrimary, qtree),
                  c.result);
        const std::string report = c.report;
        EXPECT_EQ(op.reports().substr(0, report.size()), report) << op.reports();
        if (c.result != 0) continue;
        EXPECT_EQ(op.reports(), "");
        if (c.byPrimary) {
            EXPECT_EQ(remote, c.remote);
        }
        EXPECT_EQ(qtree, c.qtree);
    }

    // The records' own failures: a path that does not split, and the lookup's status.
    RecordsOp broken;
    broken.records = {rec(false, "sys1", "snapA", "sys2:/vol/bk/-", "s")};
    std::string remote, qtree;
    EXPECT_NE(broken.getRemoteSnapNameForSnapshot("sys1:/vol/vol1:snapA", remote), 0);
    EXPECT_EQ(broken.reports().substr(0, 5), "2865:");
    RecordsOp failing;
    failing.status = CRBL_ERROR_NOT_FOUND;
    EXPECT_EQ(failing.getRemoteQtreeNameForSnapshot("sys2:/vol/bk:s", qtree), CRBL_ERROR_NOT_FOUND);
}

TEST(DatasetSnapshotNames, NoDatasetNameNoBackupRecords) {
    ASSERT_TRUE(optest::configure({}));
    DatasetOperation op(KVAPI_DATASET_RESTORE);
    std::list<QtreeSnapBackupRecord> records = {rec(true, "a", "b", "c", "d")};
    EXPECT_EQ(op.getQtreeSnapBackupInfo(records), CRBL_ERROR_DATASET_OPERATION);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(optest::messages(op.getErrorReports()), "2851:DatasetName needs to be specified.|");
    op.clearErrorReports();
}

// A member of the dataset on two storage volumes, holding the file system /mnt/db.
const std::string kMember =
    "[FS]/mnt/db[/FS][HV]dg1/hv1[/HV][DG]dg1[/DG][VOL]sys1:/vol/volA/qt1[/VOL][LUN]l1[/LUN]"
    "[VOL]sys1:/vol/volB[/VOL][LUN]l2[/LUN][VOLPROT][/VOLPROT][QTPROT][/QTPROT]"
    "[VM_TYPE]solarissvm[/VM_TYPE][FSTYPE]ufs[/FS_TYPE]";

TEST(DatasetSnapshotNames, LongNameOfASnapshotLocator) {
    ASSERT_TRUE(optest::configure({}));
    struct soap* soap = soap_new();
    struct Case {
        const char* what;
        const char* snapshot;  // null: absent
        const char* system;
        const char* volume;
        int apType;          // 0: no access point
        const char* apName;  // null: the access point has no name
        int result;
        const char* longName;
        const char* report;
    };
    const Case cases[] = {
        {"system and volume", "snap1", "sys1", "vol1", 0, nullptr, 0, "sys1:/vol/vol1:snap1", ""},
        {"system and a /vol/ volume", "snap1", "sys1", "/vol/vol1", 0, nullptr, 0,
         "sys1:/vol/vol1:snap1", ""},
        {"system, volume and a member's access point", "snap1", "sys1", "vol9", 6, "/mnt/db", 0,
         "sys1:/vol/vol9:snap1", ""},
        {"system, volume and a stranger", "snap1", "sys1", "vol9", 6, "/mnt/other",
         CRBL_ERROR_DATASET_OPERATION, "", "9806:"},
        {"access point only: the member's first volume", "snap1", nullptr, nullptr, 6, "/mnt/db", 0,
         "sys1:/vol/volA:snap1", ""},
        {"access point by disk group", "snap1", nullptr, "vol1", 4, "dg1", 0,
         "sys1:/vol/volA:snap1", ""},
        {"access point not in the dataset", "snap1", nullptr, nullptr, 6, "/mnt/x",
         CRBL_ERROR_DATASET_OPERATION, "", "2581:"},
        {"access point without a name", "snap1", "sys1", nullptr, 6, nullptr,
         CRBL_ERROR_DATASET_OPERATION, "", "2582:"},
        {"nothing to place it", "snap1", nullptr, nullptr, 0, nullptr, CRBL_ERROR_DATASET_OPERATION,
         "", "2582:"},
        {"no snapshot", nullptr, "sys1", "vol1", 0, nullptr, CRBL_ERROR_DATASET_OPERATION, "",
         "2580:"},
        {"empty snapshot", "", "sys1", "vol1", 0, nullptr, CRBL_ERROR_DATASET_OPERATION, "",
         "2580:"},
    };
    const std::list<std::string> members = {"", kMember};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KVCommon__SnapshotLocator locator;
        locator.SnapshotName = c.snapshot != nullptr ? soap_strdup(soap, c.snapshot) : nullptr;
        locator.StorageSystemName = c.system != nullptr ? soap_strdup(soap, c.system) : nullptr;
        locator.StorageVolumeName = c.volume != nullptr ? soap_strdup(soap, c.volume) : nullptr;
        KVCommon__KVStorageResource ap;
        if (c.apType != 0) {
            ap.ResourceType = c.apType;
            ap.ResourceName = c.apName != nullptr ? soap_strdup(soap, c.apName) : nullptr;
            locator.StorageResource = &ap;
        }
        DatasetOperation op(KVAPI_DATASET_RESTORE);
        std::string longName = "stale";
        EXPECT_EQ(op.getLongSnapshotName(locator, longName, members), c.result);
        EXPECT_EQ(longName, c.longName);
        const std::string reports = optest::messages(op.getErrorReports());
        EXPECT_EQ(reports.substr(0, std::string(c.report).size()), c.report) << reports;
        if (c.result == 0) {
            EXPECT_EQ(reports, "");
        }
        op.clearErrorReports();
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

}  // namespace

namespace {

// The units of a restore to the primary: one per storage volume in first-seen order, each LUN
// as the management server's member (qtree or "-") and the LUN's name, the snapshot short.
TEST(DatasetRestoreToPrimary, LunsJoinTheUnitOfTheirVolume) {
    ASSERT_TRUE(optest::configure({}));
    DatasetOperation op(KVAPI_DATASET_RESTORE);
    std::list<AsyncRestoreParams> units;
    std::string error;
    ASSERT_EQ(
        op.groupRestoreToPrimary(error, "st1:/vol/db:snap1",
                                 {"st1:/vol/db/q1/lunA", "st1:/vol/logs/lunC", "st1:/vol/db/lunB"},
                                 false, false, units),
        0);
    EXPECT_EQ(error, "");
    std::vector<std::string> got;
    for (const AsyncRestoreParams& u : units) {
        EXPECT_EQ(u.owner, &op);
        EXPECT_FALSE(u.isNfsRestore);
        EXPECT_FALSE(u.skipDatasetLock);
        for (const OwmRestorePathSpec& p : u.primaryPaths)
            got.push_back(u.filerVolume + " " + p.memberNameOrId + " " + p.path + " " +
                          p.primarySnapshotName.value_or("?") +
                          (p.primarySnapshotUniqueId ? " id" : ""));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"st1:/vol/db st1:/db/q1 lunA snap1",
                                             "st1:/vol/db st1:/db/- lunB snap1",
                                             "st1:/vol/logs st1:/logs/- lunC snap1"}));

    // A path that does not split in the middle: the call fails before any unit is restored.
    std::list<AsyncRestoreParams> none;
    EXPECT_NE(op.groupRestoreToPrimary(error, "st1:/vol/db:snap1",
                                       {"st1:/vol/db/lunA", "no-system", "st1:/vol/db/lunB"}, false,
                                       false, none),
              0);
    EXPECT_EQ(error, "Internal Error");
    std::string error2;
    EXPECT_NE(
        op.dataset_restore_to_primary(error2, "st1:/vol/db", {"st1:/vol/db/lunA"}, false, false),
        0);
    EXPECT_EQ(error2, "Internal Error");
    EXPECT_EQ(optest::messages(op.getErrorReports()), "");
}

}  // namespace
