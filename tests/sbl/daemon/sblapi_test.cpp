// The dispatcher: command types to their operations, the record dump, path migration and the
// request threads' attributes.
#include "sbl/daemon/sblapi.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblglobals.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// Runs body with standard output going to a file; the text written is handed back.
int withCapturedStdout(const std::function<int()>& body, std::string* text) {
    fflush(stdout);
    const char* path = "/tmp/stdout.capture";
    FILE* saved = fdopen(dup(fileno(stdout)), "w");
    if (!saved || !freopen(path, "w", stdout)) return -1000;
    int ret = body();
    fflush(stdout);
    dup2(fileno(saved), fileno(stdout));
    fclose(saved);
    *text = credtest::readFile(path);
    return ret;
}

class SblApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE(credtest::enterPrivateNamespaces(false));
        // Each case reads the audit and trace lines of its own: the logs an earlier case of
        // the program opened (elsewhere, or at another level) are closed first.
        CrblCloseLogs();
        unlink("/tmp/audit");
        unlink("/tmp/trace");
        configure({});
    }
    void TearDown() override { config_deinit(); }
    void configure(credtest::Settings settings) {
        for (auto& s : credtest::credentialFiles("/tmp")) settings.push_back(s);
        settings.push_back({"audit-log-file", "/tmp/audit"});
        settings.push_back({"trace-log-file", "/tmp/trace"});
        ASSERT_TRUE(credtest::loadConfig("/tmp", settings));
        g_enableParallelOps = 0;
    }
};

TEST_F(SblApiTest, ConfigListRunsAsTheCallersJob) {
    ASSERT_EQ(access_set("filer1", "admin", "secret", 0), 0);
    optest::TestJob request("root", CONFIG_LIST);
    command_info rec = {};
    rec.cmd_line = const_cast<char*>("config list");
    EXPECT_EQ(crbl_command(request.job->m_tag, CONFIG_LIST, &rec), 0);
    std::string out = request.output();
    EXPECT_NE(out.find("username"), std::string::npos) << out;
    EXPECT_NE(out.find("filer1"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

TEST_F(SblApiTest, TypesWithoutOperationAreRefusedAndAudited) {
    // 900 and 901 were test-only commands once; they are types like any other without one.
    for (int type : {0, 94, 98, 105, 900, 901, -3}) {
        SCOPED_TRACE(type);
        command_info rec = {};
        rec.cmd_line = const_cast<char*>("bogus command");
        EXPECT_EQ(crbl_command(nullptr, type, &rec), 202001);
    }
    CrblCloseLogs();
    std::string audit = credtest::readFile("/tmp/audit");
    EXPECT_NE(audit.find("bogus command"), std::string::npos) << audit;
    // Assistant start-up has nothing to do in a command process and is not audited.
    command_info rec = {};
    rec.cmd_line = const_cast<char*>("init assistants");
    EXPECT_EQ(crbl_command(nullptr, INIT_ASSISTANTS, &rec), 0);
    CrblCloseLogs();
    EXPECT_EQ(credtest::readFile("/tmp/audit").find("init assistants"), std::string::npos);
    EXPECT_EQ(crbl_command("Anotherjob", CONFIG_LIST, &rec), -1);
}

// A configuration file that still sets the old switch of the test-only commands gets them
// no more: the variable is unknown (the reader warns and keeps its line), and 900 and 901
// are refused, audited, with a job too.
TEST_F(SblApiTest, TheOldTestSwitchTurnsNothingOn) {
    configure({{"enable-test-operations", "on"}});
    for (int type : {900, 901}) {
        SCOPED_TRACE(type);
        optest::TestJob request("root", type);
        command_info rec = {};
        rec.cmd_line = const_cast<char*>("old test command");
        rec.count = 1;
        EXPECT_EQ(crbl_command(request.job->m_tag, type, &rec), 202001);
        EXPECT_EQ(request.output(), "");
    }
    CrblCloseLogs();
    std::string audit = credtest::readFile("/tmp/audit");
    EXPECT_NE(audit.find("old test command"), std::string::npos) << audit;
}

TEST_F(SblApiTest, DebugDumpRunsNothingAndMasksThePassword) {
    command_info rec = {};
    rec.cli_debug = 1;
    rec.quiet = 1;
    rec.cmd_line = const_cast<char*>("storage delete -lun f:/vol/v/l");
    rec.password = const_cast<char*>("TopSecret1");
    char* names[] = {const_cast<char*>("f:/vol/v/l"), nullptr};
    rec.cmd_elements[7] = {7, 2, names, {}};
    std::string dump;
    EXPECT_EQ(
        withCapturedStdout([&] { return crbl_command(nullptr, STORAGE_DELETE, &rec); }, &dump), 0);
    EXPECT_NE(dump.find("force 0 full 0 quiet 1 verbose 0 noprompt 0 shrink 0\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("cmd_line storage delete -lun f:/vol/v/l\neptid NULL\n"),
              std::string::npos);
    EXPECT_NE(dump.find("   7:  f:/vol/v/l \n       NULL \n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("TopSecret1"), std::string::npos);
    EXPECT_NE(dump.find("user NULL password "), std::string::npos);
}

// A config set line may carry the password it stores: the audit record, the level-0 trace and
// the record dump show it masked. The audit record names the requesting user, not the child
// daemon's root.
TEST_F(SblApiTest, APasswordOnTheCommandLineIsMaskedEverywhereItIsWritten) {
    const char* const secret = "Pw-Secret7";
    command_info rec = {};
    rec.cmd_line = const_cast<char*>("kelvane config set root filer1 Pw-Secret7");
    rec.user = const_cast<char*>("root");
    rec.password = const_cast<char*>(secret);
    rec.userid = const_cast<char*>("kvuser");
    rec.pw_uid = 1001;
    rec.pw_gid = 10;
    // Setting credentials is for root only: a command without a known caller is refused.
    EXPECT_EQ(crbl_command(nullptr, CONFIG_AUTH_SET, &rec), CRBL_ERROR_NO_PERMISSION);
    rec.cli_debug = 1;
    std::string dump;
    EXPECT_EQ(
        withCapturedStdout([&] { return crbl_command(nullptr, CONFIG_AUTH_SET, &rec); }, &dump), 0);
    CrblCloseLogs();
    const std::string masked = "kelvane config set root filer1 ********";
    struct Sink {
        const char* name;
        std::string text;
    };
    for (const Sink& sink : {Sink{"audit", credtest::readFile("/tmp/audit")},
                             Sink{"trace", credtest::readFile("/tmp/trace")}, Sink{"dump", dump}}) {
        SCOPED_TRACE(sink.name);
        EXPECT_EQ(sink.text.find(secret), std::string::npos) << sink.text;
        EXPECT_NE(sink.text.find(masked), std::string::npos) << sink.text;
    }
    EXPECT_NE(credtest::readFile("/tmp/audit").find("Begin uid=1001 gid=10 "), std::string::npos);
    // Without a password nothing is masked; the record's own text is left as it was.
    EXPECT_EQ(crbl_mask_secret("config set root f1", nullptr), "config set root f1");
    EXPECT_EQ(crbl_mask_secret("config set root f1", ""), "config set root f1");
    // A mask that holds the secret itself is not masked again.
    EXPECT_EQ(crbl_mask_secret("*a*", "*"), std::string(8, '*') + "a" + std::string(8, '*'));
    EXPECT_STREQ(rec.cmd_line, "kelvane config set root filer1 Pw-Secret7");
}

TEST_F(SblApiTest, PathMigrationIsSwitchedOffByOtherCommands) {
    struct Case {
        int type;
        int after;
    };
    for (const Case& c :
         {Case{CONFIG_SHOW, 1}, Case{SNAP_CONNECT, 1}, Case{CONFIG_MIGRATE_LIST, 0}}) {
        SCOPED_TRACE(c.type);
        g_migratePaths = 1;
        command_info rec = {};
        rec.cli_debug = 0;
        crbl_command(nullptr, c.type, &rec);
        EXPECT_EQ(g_migratePaths, c.after);
    }
}

// An internal job is only queued (its creator runs it); the web-service status of a job
// follows its status and response object.
TEST(SblApiJobTest, InternalJobIsQueuedAndItsStatusFollowsTheJob) {
    struct soap* soap = soap_new();
    int response = 0;
    job_input input{};
    input.cmd_type = KVAPI_DISCOVERY_GET_INFO;
    input.out_arg = &response;
    input.flag = JOB_INPUT_INTERNAL;
    char* tag = nullptr;
    ASSERT_EQ(crbl_create_job(soap, &input, &tag), 0);
    ASSERT_NE(tag, nullptr);
    Job* job = nullptr;
    Job::find(tag, &job);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->m_status, JOB_STATUS_CREATED);  // not executed
    EXPECT_EQ(job->m_pid, 0);

    struct Case {
        int status;
        bool withResponse;
        int expected;
    };
    for (const Case& c : {Case{JOB_STATUS_RUNNING, true, CRBL_ERROR_BUSY},
                          Case{JOB_STATUS_WAITING_INPUT, true, CRBL_ERROR_BUSY},
                          Case{JOB_STATUS_COMPLETED, true, 0}, Case{JOB_STATUS_FAILED, true, 0},
                          Case{JOB_STATUS_COMPLETED, false, CRBL_ERROR_INTERNAL_ERROR}}) {
        SCOPED_TRACE(c.status);
        job->m_status = c.status;
        job->m_input.out_arg = c.withResponse ? &response : nullptr;
        void* out = nullptr;
        EXPECT_EQ(crbl_status_kvapi_job(nullptr, tag, &out), c.expected);
        EXPECT_EQ(out, job->m_input.out_arg);
    }
    void* out = nullptr;
    EXPECT_EQ(crbl_status_kvapi_job(nullptr, "NoSuchJob1", &out), CRBL_ERROR_OBJECT_NOT_FOUND);

    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

TEST(SblApiThreadTest, RequestThreadAttributes) {
    pthread_attr_t attr;
    ASSERT_EQ(crbl_init_thread_attr(&attr), 0);
    size_t stack = 0, guard = 0;
    int scope = -1;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_getscope(&attr, &scope);
    EXPECT_EQ(stack, 10485760u);
    EXPECT_EQ(guard, 128u);
    EXPECT_EQ(scope, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_destroy(&attr);
}

}  // namespace
