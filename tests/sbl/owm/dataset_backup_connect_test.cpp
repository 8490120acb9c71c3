// The backup connect up to the connect itself, against storage-sim's management server: its
// checks in order, the backup picked for a version, and a version the server lists without a
// backup refused rather than connected from another backup.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/daemon/Job.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

class ConnectOp : public DatasetOperation {
  public:
    ConnectOp() : DatasetOperation(KVAPI_DATASET_BACKUP_CONNECT) {
        uid = 0;
        userName = "root";
    }
    ~ConnectOp() override { clearErrorReports(); }
};

TEST(DatasetBackupConnect, ChecksInOrderAndNoBackupForTheVersionIsRefused) {
    OWM_WORLD_OR_SKIP();
    ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-method", "native"}}));
    {
        // A dataset with no backup at all.
        ConnectOp maker;
        ASSERT_EQ(maker.setupConnection(), 0);
        int32_t id = 0;
        try {
            maker.getOWMDatasetLayer()->getFirstServer()->qapi_dataset_create(
                "bc-empty", id, nullptr, nullptr, nullptr, nullptr);
        } catch (...) {
            // made by an earlier run of this test in the same world
        }
    }
    struct Case {
        const char* name;  // null: absent
        const int* version;
        const int* id;
        bool locator;
        int status;
        int number;  // the answer's message number; 0: a later step's
        const char* text;
    };
    const int five = 5, seven = 7;
    const Case cases[] = {
        {nullptr, &five, &seven, true, CRBL_ERROR_DATASET_OPERATION, 2504,
         "Dataset name is not defined"},
        {"bc-empty", nullptr, nullptr, true, CRBL_ERROR_DATASET_OPERATION, 2797,
         "Either backup version or backup id must be specified."},
        {"bc-empty", &five, nullptr, true, CRBL_ERROR_DATASET_OPERATION, 2797,
         "No backup of backup version 5 of dataset bc-empty found."},
        {"bc-empty", nullptr, &seven, false, CRBL_ERROR_DATASET_OPERATION, 2505,
         "Snapshot name is not specified"},
        // With a snapshot the member metadata is read next; this dataset has none, so no
        // access point can be found in it.
        {"bc-empty", nullptr, &seven, true, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        optest::TestJob job("root", KVAPI_DATASET_BACKUP_CONNECT);
        auto* response = soap_new__KVDatasetV11__KVDatasetBackupConnectResponse(job.soap);
        response->Message = soap_new_KVCommon__KVMessage(job.soap);
        job.job->m_input.out_arg = response;
        job.job->m_input.flag = JOB_INPUT_SYNC_REQUEST;
        ConnectOp op;
        op.setJob(job.job);
        _KVDatasetV11__KVDatasetBackupConnect request;
        request.DatasetName = const_cast<char*>(c.name);
        request.BackupVersion = const_cast<int*>(c.version);
        request.BackupId = const_cast<int*>(c.id);
        auto* locator = soap_new_KVCommon__SnapshotLocator(job.soap);
        locator->SnapshotName = soap_strdup(job.soap, "dataset_snap_1");
        locator->StorageSystemName = soap_strdup(job.soap, "fs1");
        locator->StorageVolumeName = soap_strdup(job.soap, "vol1");
        if (c.locator) {
            request.SnapshotLocators = soap_new_KVCommon__ArrayOfSnapshotLocator(job.soap);
            request.SnapshotLocators->SnapshotLocator.push_back(locator);
        }
        const int ret = op.dataset_backup_connect(&request, response, nullptr);
        if (c.status >= 0) {
            EXPECT_EQ(ret, c.status);
        } else {
            EXPECT_NE(ret, 0);
        }
        ASSERT_NE(response->Message->messageNumber, nullptr);
        if (c.number != 0) {
            EXPECT_EQ(*response->Message->messageNumber, c.number);
            EXPECT_STREQ(response->Message->text, c.text);
        } else {
            EXPECT_NE(*response->Message->messageNumber, 2505);
        }
        // Nothing was connected.
        EXPECT_TRUE(response->StorageResourceMappings == nullptr ||
                    response->StorageResourceMappings->StorageResourceMapping.empty());
    }
}

}  // namespace
