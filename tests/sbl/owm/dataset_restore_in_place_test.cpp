// The restore of a backup version in place up to the management server's first answer: the
// order of its argument checks, the id taken over the version, and where its failure is
// answered (the job result of the job's result record, not the record's own message).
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

class RestoreOp : public DatasetOperation {
  public:
    RestoreOp() : DatasetOperation(KVAPI_DATASET_RESTORE) {
        uid = 0;
        userName = "root";
    }
    ~RestoreOp() override { clearErrorReports(); }
};

TEST(DatasetRestoreInPlace, ArgumentsAreCheckedInOrderAndAnsweredInTheJobResult) {
    OWM_WORLD_OR_SKIP();
    ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-method", "native"}}));
    struct Case {
        const char* name;  // null: absent
        const int* version;
        const int* id;
        int number;  // the answer's message number; 0: a later step's
        const char* text;
        const char* versionText;  // what the operation keeps
        const char* idText;
    };
    const int minus = -1, seven = 7, zero = 0;
    const Case cases[] = {
        {nullptr, &seven, &seven, 2547, "Dataset name is not defined", "", ""},
        {"ds1", &seven, &minus, 2548, "Backup Id can not be negative", "", ""},
        {"ds1", nullptr, nullptr, 2550, "Either backup version or backup id should be specified",
         "", ""},
        {"ds1", &minus, nullptr, 2549, "Backup version can not be negative", "", ""},
        // Past the arguments: the id wins (a negative version beside it is not looked at), and
        // an empty name passes; the server knows no such dataset.
        {"rip-none", &minus, &zero, 0, "", "", "0"},
        {"", &seven, nullptr, 0, "", "7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number));
        optest::TestJob job("root", KVAPI_DATASET_RESTORE);
        auto* result = soap_new__KVDataset__KVDatasetJobResultResponse(job.soap);
        result->Message = soap_new_KVCommon__KVMessage(job.soap);
        job.job->m_input.out_arg = result;
        job.job->m_input.flag = JOB_INPUT_SYNC_REQUEST;
        RestoreOp op;
        op.setJob(job.job);
        _KVDataset__KVDatasetRestore request;
        request.DatasetName = const_cast<char*>(c.name);
        request.BackupVersion = const_cast<int*>(c.version);
        request.BackupId = const_cast<int*>(c.id);
        EXPECT_NE(op.dataset_restore(&request, result, nullptr), 0);
        ASSERT_NE(result->JobResult, nullptr);
        ASSERT_NE(result->JobResult->Message, nullptr);
        const KVCommon__KVMessage* m = result->JobResult->Message;
        ASSERT_NE(m->messageNumber, nullptr);
        if (c.number != 0) {
            EXPECT_EQ(*m->messageNumber, c.number);
        } else {
            EXPECT_TRUE(*m->messageNumber < 2547 || *m->messageNumber > 2550) << m->text;
        }
        EXPECT_EQ(std::string(m->text ? m->text : "").substr(0, strlen(c.text)), c.text);
        EXPECT_NE(m->returnCode, 0);
        // The record's own message is the job's: the restore leaves it alone.
        EXPECT_EQ(result->Message->returnCode, 0);
        EXPECT_EQ(op.getBackupVersion(), c.versionText);
        EXPECT_EQ(op.getBackupId(), c.idText);
    }
}

}  // namespace
