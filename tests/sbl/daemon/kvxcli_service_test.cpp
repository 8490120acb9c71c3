// Round trips of the command-line service through the generated client and server stubs over
// loopback in a private network namespace: authentication and the operations' replies. The
// jobs are real jobs of the queue that the test queues itself and never executes, so no child
// daemon is forked: the master answers for a job that is not running from its own copy.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"
#include "sbl/daemon/daemon_soap.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace {

const char* const kPassword = "pw-Secret9";

class KvxcliService : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        settings.push_back({"trace-log-file", dir_ + "/kelvane.trace"});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", kPassword, 1), 0);
        daemonState = DAEMON_RUNNING;
        daemonMaster = 1;
        server_ = soap_new();
        server_->bind_flags = SO_REUSEADDR;
        server_->accept_timeout = 1;
        ASSERT_TRUE(soap_valid_socket(soap_bind(server_, nullptr, 0, 10)));
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        getsockname(server_->master, reinterpret_cast<sockaddr*>(&ss), &len);
        int port = ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        url_ = "http://localhost:" + std::to_string(port);
        port_ = port;
        threadsBefore_ = threadCount();
        loop_ = kvtest::BoundedThread([this] { kvx_accept_loop(server_); });
    }
    void TearDown() override {
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            // The loop looks at the state after each accept time-out (1 s).
            loop_.join("the service loop (after the forced stop state)", std::chrono::seconds(30));
        }
        // The loop has joined every connection thread it started: nothing of theirs (the TLS
        // library's per-thread state among it) is left when the process's leak check runs.
        EXPECT_EQ(threadCount(), threadsBefore_) << "a thread outlived the service loop";
        if (server_) soap_free(server_);
        Job::lockQueue();
        while (!g_JobList.empty()) {
            Job* job = g_JobList.front();
            Job::lock(job);
            delete job;
        }
        Job::unlockQueue();
        for (struct soap* s : jobContexts_) release(s);
    }
    static int threadCount() {
        int n = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') ++n;
            closedir(d);
        }
        return n;
    }
    // A queued job of user with the given status and output, as the master holds it.
    Job* queueJob(const char* user, int status, const char* output) {
        struct soap* s = soap_new();
        s->userid = user;
        jobContexts_.push_back(s);
        job_input input{};
        input.cmd_type = CONFIG_LIST;
        input.flag = JOB_INPUT_REQUIRE_SOAP | JOB_INPUT_CLI_REQUEST;
        Job* job = new Job(s, &input);
        Job::lock(job);
        job->m_status = status;
        job->m_output = output;
        Job::unlock(job);
        return job;
    }
    // A client context with the credentials; gSOAP clears them after each call.
    struct soap* client(const char* user = "root", const char* password = kPassword) {
        struct soap* s = soap_new();
        // A server that stopped serving fails the test instead of hanging it.
        s->connect_timeout = s->recv_timeout = s->send_timeout = 20;
        if (user && password) set_daemon_credentials(s, user, password);
        return s;
    }
    static void release(struct soap* s) {
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
    int stop(const char* user, const char* password, bool force = false) {
        struct soap* s = client(user, password);
        _KVXCLI__DaemonStopForce request;
        request.force = force;
        _KVXCLI__KVXDaemonStopOutput reply;
        int rc = soap_call___KVXCLI__KVXDaemonStop(s, url_.c_str(), "", &request, reply);
        release(s);
        return rc;
    }

    std::string dir_, url_;
    int port_ = 0;
    int threadsBefore_ = 0;
    struct soap* server_ = nullptr;
    kvtest::BoundedThread loop_;
    std::vector<struct soap*> jobContexts_;
};

TEST_F(KvxcliService, RefusesBadCredentialsAndForeignNames) {
    EXPECT_EQ(stop("root", "wrong"), 401);
    EXPECT_EQ(stop(nullptr, nullptr), 401);
    EXPECT_EQ(stop("nobody", kPassword), 401);  // not root
    // An ordinary user who knows the password cannot pass for root, nor for another user.
    EXPECT_EQ(soaptest::runAs(1001, [&] { return stop("root", kPassword) == 401 ? 0 : 1; }), 0);
    EXPECT_EQ(daemonState, DAEMON_RUNNING);
    EXPECT_EQ(stop("root", kPassword), 0);
    // The loop ends on the stop state; a stop request that never arrived fails here.
    loop_.join("the service loop (after the stop request)", std::chrono::seconds(30));
    EXPECT_EQ(daemonState, DAEMON_STOPPING);
}

// Status, cancel and user input find the job by its tag and answer only its own user.
TEST_F(KvxcliService, JobRequestsAnswerOnlyTheJobsUser) {
    std::string mine = queueJob("root", JOB_STATUS_COMPLETED, "done\n")->m_tag;
    std::string foreign = queueJob("kvuser", JOB_STATUS_COMPLETED, "theirs\n")->m_tag;
    struct Case {
        std::string tag;
        int status, errorCode;
        const char* output;     // status reply
        const char* cancelled;  // cancel reply message
        const char* answered;   // user-input reply message
    } cases[] = {
        // A finished job is answered by the master itself; cancel and input leave it alone.
        {mine, JOB_STATUS_COMPLETED, 0, "done\n", "", ""},
        {foreign, JOB_STATUS_CREATED, CRBL_ERROR_OBJECT_NOT_FOUND, "Authorization failed",
         "Authorization failed", "Authorization failure"},
        {"NoSuchJob1", JOB_STATUS_CREATED, CRBL_ERROR_OBJECT_NOT_FOUND, "Job not found",
         "Job not found", "Job not found"},
    };
    struct soap* s = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        set_daemon_credentials(s, "root", kPassword);
        _KVXCLI__StatusTag statusTag;
        statusTag.tag = c.tag;
        _KVXCLI__KVXCommandStatusOutput status;
        ASSERT_EQ(soap_call___KVXCLI__KVXCommandStatus(s, url_.c_str(), "", &statusTag, status), 0);
        ASSERT_NE(status.KvxCommandStatusOutput, nullptr);
        EXPECT_EQ(status.KvxCommandStatusOutput->status, c.status);
        EXPECT_EQ(status.KvxCommandStatusOutput->errorCode, c.errorCode);
        EXPECT_EQ(status.KvxCommandStatusOutput->output, c.output);

        set_daemon_credentials(s, "root", kPassword);
        _KVXCLI__CancelTag cancelTag;
        cancelTag.tag = c.tag;
        _KVXCLI__KVXCommandCancelOutput cancel;
        ASSERT_EQ(soap_call___KVXCLI__KVXCommandCancel(s, url_.c_str(), "", &cancelTag, cancel), 0);
        ASSERT_NE(cancel.KvxCommandCancelOutput, nullptr);
        EXPECT_FALSE(cancel.KvxCommandCancelOutput->cancelStatus);
        EXPECT_EQ(cancel.KvxCommandCancelOutput->errorCode, c.errorCode);
        EXPECT_EQ(cancel.KvxCommandCancelOutput->message, c.cancelled);

        set_daemon_credentials(s, "root", kPassword);
        KVXCLI__UserInput answer;
        answer.soap_default(s);
        answer.tag = c.tag;
        answer.answer = "y\n";
        _KVXCLI__UserInput input;
        input.KvxUserInput = &answer;
        _KVXCLI__KVXCommandUserInputOutput reply;
        ASSERT_EQ(soap_call___KVXCLI__KVXCommandUserInput(s, url_.c_str(), "", &input, reply), 0);
        ASSERT_NE(reply.KvxCommandUserInputOutput, nullptr);
        EXPECT_EQ(reply.KvxCommandUserInputOutput->errorCode, c.errorCode);
        EXPECT_EQ(reply.KvxCommandUserInputOutput->message, c.answered);
    }
    release(s);
    // The answer for a job that waits for none was dropped; its output was handed over once.
    Job* job = nullptr;
    Job::find(mine.c_str(), &job);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->m_userInput, "");
    EXPECT_EQ(job->m_output, "");
    EXPECT_EQ(job->m_status, JOB_STATUS_COMPLETED);
}

TEST_F(KvxcliService, ExecuteWhileStopping) {
    // A normal stop serves on while a job is still open.
    queueJob("root", JOB_STATUS_RUNNING, "");
    daemonState = DAEMON_STOPPING;
    struct soap* s = client();
    KVXCLI__KVXCommandInfo info;
    info.soap_default(s);
    _KVXCLI__KVXCommandInfo request;
    request.KvxCommandInfo = &info;
    _KVXCLI__KVXCommandExecuteOutput reply;
    ASSERT_EQ(soap_call___KVXCLI__KVXCommandExecute(s, url_.c_str(), "", &request, reply), 0);
    ASSERT_NE(reply.KvxCommandExecuteOutput, nullptr);
    EXPECT_EQ(reply.KvxCommandExecuteOutput->tag, "Unknown");
    EXPECT_EQ(reply.KvxCommandExecuteOutput->message,
              "Unable to execute command, KVX daemon stopping");
    release(s);
    Job::lockQueue();
    EXPECT_EQ(g_JobList.size(), 1u);  // nothing was queued
    Job::unlockQueue();
}

// The loop gives back the threads it starts: a connection still being served when the stop
// comes (a peer that connected and sends nothing, until the receive time-out ends it) is waited
// for, and once the loop has returned no thread of it is left.
TEST_F(KvxcliService, TheLoopEndsAfterItsConnectionThreads) {
    server_->recv_timeout = 2;  // each connection's copy starts with it
    int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << strerror(errno);
    // The loop's own thread and the connection's.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return threadCount() == threadsBefore_ + 2; },
                                  "a thread serving the silent connection"));
    daemonState = DAEMON_FORCE_STOP;
    kvx_wake_accept_loop();
    loop_.join("the service loop (after the forced stop state)", std::chrono::seconds(30));
    EXPECT_EQ(threadCount(), threadsBefore_) << "the loop returned with its connection served";
    close(peer);
}

TEST_F(KvxcliService, DaemonStatusNeedsTheRightPassword) {
    for (const char* password : {kPassword, "wrong"}) {
        struct soap* s = client("root", password);
        _KVXCLI__DaemonStatusRequest request;
        _KVXCLI__KVXDaemonStatusOutput reply;
        int rc = soap_call___KVXCLI__KVXDaemonStatus(s, url_.c_str(), "", &request, reply);
        if (password == kPassword) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(reply.KvxDaemonStatusOutput->status, 0);
        } else {
            EXPECT_EQ(rc, 401);
        }
        release(s);
    }
}

}  // namespace
