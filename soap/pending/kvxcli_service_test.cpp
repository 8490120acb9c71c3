// Round trips of the command-line service through the generated client and server stubs over
// loopback in a private network namespace: authentication and the operations' replies.
// The job side is a small double of the job queue (JobDouble below) so that no child daemon
// is forked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <thread>

#include "sbl/Job.h"
#include "sbl/daemon_soap.h"
#include "sbl/daemon_transport.h"
#include "sbl/pwfile.h"
#include "soap/soapH.h"
#include "tests/sbl/credtest_util.h"
#include "tests/soap/soaptest_util.h"

namespace {

const char* const kPassword = "pw-Secret9";

class KvxcliService : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        ASSERT_TRUE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        settings.push_back({"trace-log-file", dir_ + "/kelvane.trace"});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", kPassword, 1), 0);
        daemonState = DAEMON_RUNNING;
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
        loop_ = std::thread([this] { kvx_accept_loop(server_); });
    }
    void TearDown() override {
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            loop_.join();
        }
        if (server_) soap_free(server_);
    }
    // A client context with the credentials; gSOAP clears them after each call.
    struct soap* client(const char* user = "root", const char* password = kPassword) {
        struct soap* s = soap_new();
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
    struct soap* server_ = nullptr;
    std::thread loop_;
};

TEST_F(KvxcliService, RefusesBadCredentialsAndForeignNames) {
    EXPECT_EQ(stop("root", "wrong"), 401);
    EXPECT_EQ(stop(nullptr, nullptr), 401);
    EXPECT_EQ(stop("nobody", kPassword), 401);  // not root
    // An ordinary user who knows the password cannot pass for root, nor for another user.
    EXPECT_EQ(soaptest::runAs(1001, [&] { return stop("root", kPassword) == 401 ? 0 : 1; }), 0);
    EXPECT_EQ(daemonState, DAEMON_RUNNING);
    EXPECT_EQ(stop("root", kPassword), 0);
    loop_.join();  // the loop ends on the stop state
    EXPECT_EQ(daemonState, DAEMON_STOPPING);
}

TEST_F(KvxcliService, ExecuteThenStatus) {
    struct soap* s = client();
    KVXCLI__KVXCommandInfo info;
    info.soap_default(s);
    info.cmd_type = 5;
    info.cmd_line = "kelvane snap list";
    _KVXCLI__KVXCommandInfo request;
    request.KvxCommandInfo = &info;
    _KVXCLI__KVXCommandExecuteOutput reply;
    ASSERT_EQ(soap_call___KVXCLI__KVXCommandExecute(s, url_.c_str(), "", &request, reply), 0);
    ASSERT_NE(reply.KvxCommandExecuteOutput, nullptr);
    EXPECT_EQ(reply.KvxCommandExecuteOutput->message, "No Error");
    std::string tag = reply.KvxCommandExecuteOutput->tag;

    struct Case {
        std::string tag;
        int status, errorCode;
        const char* output;
    } cases[] = {{tag, 2, 0, "done\n"}, {"NoSuchJob1", 4, 72, "Job not found"}};
    for (const Case& c : cases) {
        set_daemon_credentials(s, "root", kPassword);
        _KVXCLI__StatusTag statusTag;
        statusTag.tag = c.tag;
        _KVXCLI__KVXCommandStatusOutput status;
        ASSERT_EQ(soap_call___KVXCLI__KVXCommandStatus(s, url_.c_str(), "", &statusTag, status), 0);
        ASSERT_NE(status.KvxCommandStatusOutput, nullptr);
        EXPECT_EQ(status.KvxCommandStatusOutput->status, c.status);
        EXPECT_EQ(status.KvxCommandStatusOutput->errorCode, c.errorCode);
        EXPECT_EQ(status.KvxCommandStatusOutput->output, c.output);
    }
    release(s);
}

TEST_F(KvxcliService, ExecuteWhileStopping) {
    daemonState = DAEMON_STOPPING;
    struct soap* s = client();
    KVXCLI__KVXCommandInfo info;
    info.soap_default(s);
    _KVXCLI__KVXCommandInfo request;
    request.KvxCommandInfo = &info;
    _KVXCLI__KVXCommandExecuteOutput reply;
    ASSERT_EQ(soap_call___KVXCLI__KVXCommandExecute(s, url_.c_str(), "", &request, reply), 0);
    EXPECT_EQ(reply.KvxCommandExecuteOutput->tag, "Unknown");
    EXPECT_EQ(reply.KvxCommandExecuteOutput->message,
              "Unable to execute command, KVX daemon stopping");
    release(s);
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
