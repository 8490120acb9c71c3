// The command family entries, each stopped in its operation's initialisation: each entry answers
// the refusal's status and delivers its report to the job; the root-only families refuse an
// ordinary caller first; phone-home without a response object ends at once, and with one writes its
// failure into the reply.
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblcommands.h"
#include "tests/sbl/credtest_util.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

TEST(FamilyEntries, EachEntryAnswersItsRefusalAndTheJobGetsTheReport) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* name;
        int (*entry)(Job*, int, command_info*);
        int type;
        const char* user;
        int result;
        const char* text;  // in the job's error text
    };
    const Case cases[] = {
        {"storage show by an ordinary user", storageCommand, STORAGE_SHOW, "nobody",
         CRBL_ERROR_NO_PERMISSION, "only superuser (root) can execute the operation"},
        {"credential set by root without a name", configAccessCommand, CONFIG_AUTH_SET, "root",
         CRBL_ERROR_INVALID_CMD, "names no storage system or server"},
        {"credential set by an ordinary user", configAccessCommand, CONFIG_AUTH_SET, "nobody",
         CRBL_ERROR_NO_PERMISSION, "only superuser (root) can execute the operation"},
        {"LUN preparation by an ordinary user", configLunCommand, CONFIG_PREPARE_LUNS, "nobody",
         CRBL_ERROR_NO_PERMISSION, "only superuser (root) can execute the operation"},
        {"LUN preparation of more than 65535 LUN IDs", configLunCommand, CONFIG_PREPARE_LUNS,
         "root", CRBL_ERROR_INVALID_CMD, "the count must not exceed 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optest::TestJob job(c.user, c.type);
        command_info record = {};
        record.output = stdout;
        record.errors = stderr;
        record.count = 65536;  // read by the LUN preparation only
        EXPECT_EQ(c.entry(job.job, c.type, &record), c.result);
        EXPECT_NE(job.errors().find(c.text), std::string::npos) << job.errors();
    }
}

TEST(FamilyEntries, WebServiceEntriesKeepTheirReportsOutOfTheJobText) {
    ASSERT_TRUE(optest::configure({}));
    // A dataset command whose set-up refuses the caller answers in its response only, never in
    // the job's text.
    optest::TestJob job("nobody", KVAPI_DATASET_CREATE);
    command_info record = {};
    record.output = stdout;
    record.errors = stderr;
    EXPECT_EQ(datasetCommand(job.job, KVAPI_DATASET_CREATE, &record), CRBL_ERROR_NO_PERMISSION);
    EXPECT_EQ(job.errors(), "");
}

// The dispatcher's last net: a failed command that left no report gets one numbered report
// naming the command and its status, which the printing turns back into that status; the
// trace names where the net caught it. A success, or a failure with a report of its own, is
// left as it is.
TEST(FamilyEntries, AFailureWithoutAReportGetsTheDispatchersNumberedReport) {
    const std::string dir = credtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(credtest::loadConfig(dir, {{"trace-log-file", dir + "/trace"}}));
    g_enableParallelOps = 0;
    CrblCloseLogs();
    const int status = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
    {
        optest::TestJob job("root", SNAP_RESTORE);
        optest::TestOperation operation(SNAP_RESTORE);
        operation.setJob(job.job);
        command_info record = {};
        reportUnexplainedFailure(&operation, SNAP_RESTORE, status, "sbl/x.cpp", 12);
        // The printing answers the status as every report gives it back: without its layer.
        EXPECT_EQ(printErrorReports(&record, &operation), CRBL_SUBERROR(status));
        EXPECT_NE(job.errors().find("0001-485 Admin error: snap restore failed with status " +
                                    std::to_string(status)),
                  std::string::npos)
            << job.errors();
        CrblCloseLogs();
        const std::string trace = credtest::readFile(dir + "/trace");
        EXPECT_NE(trace.find("sbl/x.cpp:12: snap restore failed with status"), std::string::npos)
            << trace;
    }
    {
        // An Info report explains no failure: with it alone the command would end as a
        // success, so the net adds its report beside it.
        optest::TestJob job("root", SNAP_CONNECT);
        optest::TestOperation operation(SNAP_CONNECT);
        operation.setJob(job.job);
        command_info record = {};
        operation.reportError("SnapOperation", "???", 127, CRBL_INFO_LEVEL, 9745,
                              "Activation of the copy went on without some of its LUNs\n");
        reportUnexplainedFailure(&operation, SNAP_CONNECT, status, "sbl/x.cpp", 12);
        EXPECT_EQ(printErrorReports(&record, &operation), CRBL_SUBERROR(status));
        EXPECT_NE(job.errors().find("0001-485 Admin error: snap connect failed with status"),
                  std::string::npos)
            << job.errors();
    }
    optest::TestOperation operation(SNAP_RESTORE);
    reportUnexplainedFailure(&operation, SNAP_RESTORE, 0, "sbl/x.cpp", 12);
    EXPECT_TRUE(operation.getErrorReports().empty());
    operation.reportError("SnapOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2106,
                          "Failed to resolve filespec information");
    reportUnexplainedFailure(&operation, SNAP_RESTORE, status, "sbl/x.cpp", 12);
    EXPECT_EQ(optest::messages(operation.getErrorReports()),
              "2106:Failed to resolve filespec information|");
}

TEST(FamilyEntries, APhoneHomeSendWithoutAResponseObjectEndsWith1) {
    ASSERT_TRUE(optest::configure({}));
    optest::TestJob job("root", KVAPI_ADMIN_SEND_HOMECALL);
    command_info record = {};
    record.systemname = const_cast<char*>("fs1");
    record.cmd_line = const_cast<char*>("kelvane;5.2;test;described");
    EXPECT_EQ(homecallCommand(job.job, KVAPI_ADMIN_SEND_HOMECALL, &record),
              CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(homecallCommand(nullptr, KVAPI_ADMIN_SEND_HOMECALL, &record),
              CRBL_ERROR_NOT_SUPPORTED);
}

// The phone-home command answers in the reply's message: a storage system it cannot reach
// leaves "API execution failed" with the exit status of the failure, never the success the
// handler's message would otherwise say; the fourth member stays unset.
TEST(FamilyEntries, AFailedPhoneHomeSendIsWrittenIntoTheReplysMessage) {
    ASSERT_TRUE(optest::configure({}));
    optest::TestJob job("root", KVAPI_ADMIN_SEND_HOMECALL);
    _KVAdmin__KVAdminSendHomecallResponse response;
    response.Message = soap_new_KVCommon__KVMessage(job.soap);
    job.job->m_input.out_arg = &response;
    job.job->m_input.flag = JOB_INPUT_SYNC_REQUEST;
    command_info record = {};
    record.output = stdout;
    record.errors = stderr;
    record.systemname = const_cast<char*>("nosuchsystem");
    record.cmd_line = const_cast<char*>("src;1.0;cat;desc");
    int ret = homecallCommand(job.job, KVAPI_ADMIN_SEND_HOMECALL, &record);
    EXPECT_NE(ret, 0);
    EXPECT_EQ(response.Message->returnCode, ErrorReport::exitStatusOfCode(ret));
    EXPECT_STREQ(response.Message->text, "API execution failed");
    EXPECT_EQ(response.Message->details, nullptr);
    EXPECT_EQ(response.Message->severity, nullptr);
}

}  // namespace
