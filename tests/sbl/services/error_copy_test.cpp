// The command's error copy into the web-service response: every command type whose response is
// declared takes the operation's main report (a failed snapshot disconnect or restore used to
// answer returnCode 0), and a create's partial result is dropped only when the report comes
// from the error list, not for a warning.
#include <gtest/gtest.h>

#include "common/crbl_errors.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

class CopyOp : public optest::TestOperation {
  public:
    CopyOp(int type, void* response) : TestOperation(type) {
        job.job->m_input.out_arg = response;
        setJob(job.job);
    }
    ~CopyOp() override { setJob(nullptr); }
    optest::TestJob job{"root"};
};

TEST(ErrorCopy, EveryDeclaredResponseTakesTheReportAndOnlyAnErrorDropsTheResult) {
    {
        SCOPED_TRACE("a snapshot create with a warning keeps its snapshots");
        _KVSnapshot__KVSnapshotCreateResponse response;
        CopyOp op(KVAPI_SNAPSHOT_CREATE, &response);
        response.Message = soap_new_KVCommon__KVMessage(op.job.soap);
        response.Snapshots = soap_new_KVCommon__ArrayOfSnapshotLocator(op.job.soap);
        op.reportError("SnapOperation", "???", 0, CRBL_WARNING_LEVEL, 2500, "a warning\n");
        ASSERT_EQ(op.apiUpdateErrorReport(KVAPI_SNAPSHOT_CREATE), 0);
        EXPECT_NE(response.Snapshots, nullptr);
        EXPECT_EQ(response.Message->returnCode, 0);
        ASSERT_NE(response.Message->severity, nullptr);
        EXPECT_EQ(*response.Message->severity, 4);
    }
    {
        SCOPED_TRACE("a failed storage create loses its partial result");
        _KVProvision__KVProvisionCreateStorageResponse response;
        CopyOp op(KVAPI_PROVISION_CREATE_STORAGE, &response);
        response.Message = soap_new_KVCommon__KVMessage(op.job.soap);
        response.CreatedStorageList = soap_new_KVProvision__ArrayOfCreatedStorage(op.job.soap);
        op.reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL,
                       1010, "no such volume\n");
        ASSERT_EQ(op.apiUpdateErrorReport(KVAPI_PROVISION_CREATE_STORAGE), 0);
        EXPECT_EQ(response.CreatedStorageList, nullptr);
        EXPECT_NE(response.Message->returnCode, 0);
        EXPECT_EQ(*response.Message->messageNumber, 1010);
    }
    struct Case {
        int type;
        void* response;
        KVCommon__KVMessage** message;
    };
    _KVSnapshotV11__KVSnapshotDisconnectResponse disconnected;
    _KVSnapshot__KVSnapshotJobResultResponse restored;
    _KVDataset__KVDatasetCreateResponse dataset;
    _KVCloneSplit__KVCloneSplitEstimateResponse estimate;
    for (const Case& c : {Case{KVAPI_SNAPSHOT_DISCONNECT, &disconnected, &disconnected.Message},
                          Case{KVAPI_SNAPSHOT_RESTORE, &restored, &restored.Message},
                          Case{KVAPI_DATASET_SNAP_RESTORE, &restored, &restored.Message},
                          Case{KVAPI_DATASET_CREATE, &dataset, &dataset.Message},
                          Case{KVAPI_CLONE_SPLIT_ESTIMATE, &estimate, &estimate.Message}}) {
        SCOPED_TRACE(c.type);
        CopyOp op(c.type, c.response);
        *c.message = nullptr;
        op.reportError("SnapOperation", "???", CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL,
                       2001, "it failed\n");
        ASSERT_EQ(op.apiUpdateErrorReport(c.type), 0);
        ASSERT_NE(*c.message, nullptr);
        EXPECT_NE((*c.message)->returnCode, 0);
        EXPECT_STREQ((*c.message)->text, "it failed");
    }
}

// A report that only tells (an Info in the error list, or a warning, each with a code of its
// own) goes into the response with its severity, number and text, and leaves the result and
// the return code as the command made them.
TEST(ErrorCopy, InfoAndWarningReportsTellWithoutFailingTheAnswer) {
    struct Case {
        const char* what;
        int severity;
        int code;
    };
    for (const Case& c : {Case{"an Info", CRBL_INFO_LEVEL, CRBL_ERROR_PARTIAL_HV_ACTIVATION},
                          Case{"a warning", CRBL_WARNING_LEVEL, CRBL_ERROR_NOT_FOUND}}) {
        SCOPED_TRACE(c.what);
        _KVSnapshot__KVSnapshotCreateResponse response;
        CopyOp op(KVAPI_SNAPSHOT_CREATE, &response);
        response.Message = soap_new_KVCommon__KVMessage(op.job.soap);
        response.Snapshots = soap_new_KVCommon__ArrayOfSnapshotLocator(op.job.soap);
        op.reportError("dg1", "DiskGroup", c.code, c.severity, 9745, "skipped\n");
        ASSERT_EQ(op.apiUpdateErrorReport(KVAPI_SNAPSHOT_CREATE), 0);
        EXPECT_NE(response.Snapshots, nullptr);
        EXPECT_EQ(response.Message->returnCode, 0);
        ASSERT_NE(response.Message->severity, nullptr);
        EXPECT_EQ(*response.Message->severity, c.severity);
        ASSERT_NE(response.Message->messageNumber, nullptr);
        EXPECT_EQ(*response.Message->messageNumber, 9745);
        EXPECT_STREQ(response.Message->text, "skipped");
    }
}

}  // namespace
