// The small checks of the dataset operation that need no management server: a LUN against the
// storage system and volume of a snapshot, the snapshot locator of a web-service answer, and
// the command types that do nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

class TestDatasetOp : public DatasetOperation {
  public:
    explicit TestDatasetOp(int type) : DatasetOperation(type) {}
    ~TestDatasetOp() override { clearErrorReports(); }
    std::string reports() { return optest::messages(getErrorReports()); }
};

TEST(DatasetOperationChecks, ALunMustLieOnTheSnapshotsSystemAndVolume) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* lun;
        const char* snapshot;
        int result;
        const char* reportNumber;  // "" for none
    };
    const Case cases[] = {
        {"fa:/vol/vola/qa/luna", "fa:/vol/vola:snapa", 0, ""},
        {"fa:/vol/vola/luna", "fa:/vol/vola:snapa", 0, ""},
        {"fa:/vol/vola/qa/luna", "fa:/vol/volb:snapa", 1, "2754:"},
        {"fb:/vol/vola/luna", "fa:/vol/vola:snapa", 1, "2754:"},
        {"fa:/vol/vola2/luna", "fa:/vol/vola:snapa", 1, "2754:"},
        {"no-colon-lun", "fa:/vol/vola:snapa", CRBL_ERROR_INVALID_NAME, "2750:"},
        {"fa:/vol/vola/luna", "fa:/vol/vola", CRBL_ERROR_INVALID_NAME, "2751:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lun) + " " + c.snapshot);
        TestDatasetOp op(KVAPI_DATASET_RESTORE);
        EXPECT_EQ(op.verifyLongLunsNames(c.lun, c.snapshot), c.result);
        EXPECT_EQ(op.reports().substr(0, std::string(c.reportNumber).size()), c.reportNumber);
        if (*c.reportNumber == '\0') {
            EXPECT_EQ(op.reports(), "");
        }
    }
}

TEST(DatasetOperationChecks, SnapshotLocatorsSplitTheObjectName) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* object;
        const char* system;  // null: absent
        const char* volume;
    };
    const Case cases[] = {
        {"filer1:/vol1/qt1", "filer1", "vol1"},
        {"filer1:/vol1", "filer1", "vol1"},
        {"filer1", "filer1", ""},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        optest::TestJob job("root", KVAPI_DATASET_BACKUP_LOCATION_GET);
        TestDatasetOp op(KVAPI_DATASET_BACKUP_LOCATION_GET);
        op.setJob(job.job);
        KVCommon__SnapshotLocator* locator = soap_new_KVCommon__SnapshotLocator(job.soap);
        EXPECT_EQ(op.makeSnapshotLocator(locator, "snap1", c.object), 0);
        if (c.system == nullptr) {
            EXPECT_EQ(locator->SnapshotName, nullptr);
            EXPECT_EQ(locator->StorageSystemName, nullptr);
            EXPECT_EQ(locator->StorageVolumeName, nullptr);
            continue;
        }
        ASSERT_NE(locator->SnapshotName, nullptr);
        EXPECT_STREQ(locator->SnapshotName, "snap1");
        EXPECT_STREQ(locator->StorageSystemName, c.system);
        EXPECT_STREQ(locator->StorageVolumeName, c.volume);
    }
}

TEST(DatasetOperationChecks, TheTypesThatDoNothingLeaveTheResponseAlone) {
    TestDatasetOp op(KVAPI_DATASET_BACKUP_END);
    _KVDataset__KVDatasetCreateResponse untouched;
    EXPECT_EQ(op.dataset_backup_end(nullptr, &untouched), 0);
    EXPECT_EQ(op.dataset_vss_backup_prepare(nullptr, &untouched), 0);
    EXPECT_EQ(op.dataset_vss_backup_end(nullptr, &untouched), 0);
    EXPECT_EQ(untouched.Message, nullptr);
    EXPECT_EQ(op.reports(), "");
}

// Without a management-server credential the set-up's connection fails with the client's own
// text, and a second try goes to the server list again (nothing is kept of the failure).
TEST(DatasetOperationChecks, NoManagementServerFailsTheConnectionWithTheClientsText) {
    ASSERT_TRUE(optest::configure({}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        TestDatasetOp op(KVAPI_DATASET_CREATE);
        EXPECT_NE(op.setupConnection(), 0);
        EXPECT_EQ(op.getOWMDatasetLayer(), nullptr);
        EXPECT_EQ(op.reports().substr(0, 5), "2369:");
        EXPECT_NE(op.reports().find("OWM server is not configured"), std::string::npos)
            << op.reports();
    }
}

}  // namespace
