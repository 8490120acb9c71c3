// The daemon's dataset and clone-split operations before their handlers exist, through the
// generated client and server stubs over loopback in a private network namespace: a caller
// without the daemon password gets HTTP 401; one with it gets the answer that the service is
// not available yet, in the shape the command-line client reads (a failed message, empty
// result lists, the start's job id "-1" with the reason in its first result).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_soap.h"
#include "sbl/daemon/daemon_transport.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace {

const char* const kPassword = "pw-Stub7";

class WebServiceStubs : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        ASSERT_TRUE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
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
        loop_ = kvtest::BoundedThread([this] { kvx_accept_loop(server_); });
    }
    void TearDown() override {
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            loop_.join("the service loop (after the forced stop state)", std::chrono::seconds(30));
        }
        if (server_) soap_free(server_);
        Job::lockQueue();
        while (!g_JobList.empty()) {
            Job* job = g_JobList.front();
            Job::lock(job);
            delete job;
        }
        Job::unlockQueue();
        for (struct soap* s : clients_) {
            soap_destroy(s);
            soap_end(s);
            soap_free(s);
        }
    }
    // A queued job of user, as the master holds it while its child daemon runs.
    Job* queueJob(const char* user) {
        struct soap* s = soap_new();
        s->userid = user;
        clients_.push_back(s);
        job_input input{};
        input.cmd_type = CONFIG_LIST;
        input.flag = JOB_INPUT_REQUIRE_SOAP;
        Job* job = new Job(s, &input);
        Job::lock(job);
        job->m_status = JOB_STATUS_RUNNING;
        Job::unlock(job);
        return job;
    }
    struct soap* client(const char* password = kPassword) {
        struct soap* s = soap_new();
        s->connect_timeout = s->recv_timeout = s->send_timeout = 20;
        set_daemon_credentials(s, "root", password);
        clients_.push_back(s);
        return s;
    }

    std::string dir_, url_;
    struct soap* server_ = nullptr;
    kvtest::BoundedThread loop_;
    std::vector<struct soap*> clients_;
};

void expectUnavailable(const KVCommon__KVMessage* message, const char* service) {
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->returnCode, 0);
    ASSERT_NE(message->severity, nullptr);
    EXPECT_EQ(*message->severity, 5);
    ASSERT_NE(message->text, nullptr);
    EXPECT_EQ(std::string(message->text),
              std::string("The ") + service + " service is not available yet.");
}

TEST_F(WebServiceStubs, DatasetOperationsAuthenticateThenSayNotAvailable) {
    {
        SCOPED_TRACE("wrong password");
        _KVDataset__KVDatasetCreate request;
        _KVDataset__KVDatasetCreateResponse reply;
        EXPECT_EQ(soap_call___KVDatasetHttp__KVDatasetCreate(client("wrong"), url_.c_str(), "",
                                                             &request, reply),
                  401);
    }
    {
        SCOPED_TRACE("a single-call operation");
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetDelete(s);
        request->DatasetName = soap_strdup(s, "ds1");
        _KVDataset__KVDatasetDeleteResponse reply;
        ASSERT_EQ(soap_call___KVDatasetHttp__KVDatasetDelete(s, url_.c_str(), "", request, reply),
                  SOAP_OK);
        expectUnavailable(reply.Message, "dataset");
    }
    {
        SCOPED_TRACE("an operation whose response has a list");
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetMetadataGet(s);
        _KVDataset__KVDatasetMetadataGetResponse reply;
        ASSERT_EQ(
            soap_call___KVDatasetHttp__KVDatasetMetadataGet(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        expectUnavailable(reply.Message, "dataset");
        ASSERT_NE(reply.Metadata, nullptr);
        EXPECT_TRUE(reply.Metadata->Metadata.empty());
    }
    {
        SCOPED_TRACE("an operation of the 1.1 interface");
        struct soap* s = client();
        auto* request = soap_new__KVDatasetV11__KVDatasetBackupConnect(s);
        _KVDatasetV11__KVDatasetBackupConnectResponse reply;
        ASSERT_EQ(
            soap_call___KVDatasetHttp__KVDatasetBackupConnect(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        expectUnavailable(reply.Message, "dataset");
    }
}

TEST_F(WebServiceStubs, CloneSplitOperationsAuthenticateThenSayNotAvailable) {
    {
        SCOPED_TRACE("wrong password");
        _KVCloneSplit__KVCloneSplitStatus request;
        _KVCloneSplit__KVCloneSplitStatusResponse reply;
        EXPECT_EQ(soap_call___KVCloneSplitHttp__KVCloneSplitStatus(client("wrong"), url_.c_str(),
                                                                   "", &request, reply),
                  401);
    }
    {
        SCOPED_TRACE("estimate");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitEstimate(s);
        _KVCloneSplit__KVCloneSplitEstimateResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitEstimate(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        expectUnavailable(reply.Message, "clone split");
        ASSERT_NE(reply.Results, nullptr);
        EXPECT_TRUE(reply.Results->SplitEstimateResult.empty());
    }
    {
        SCOPED_TRACE("start: no job, the reason in the first result");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStart(s);
        _KVCloneSplit__KVCloneSplitStartResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitStart(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.JobId, nullptr);
        EXPECT_STREQ(reply.JobId, "-1");
        ASSERT_NE(reply.Results, nullptr);
        ASSERT_EQ(reply.Results->SplitStartResult.size(), 1u);
        expectUnavailable(reply.Results->SplitStartResult[0]->Message, "clone split");
    }
    {
        SCOPED_TRACE("result: not all valid");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitResult(s);
        _KVCloneSplit__KVCloneSplitResultResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitResult(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        expectUnavailable(reply.Message, "clone split");
        ASSERT_NE(reply.Results, nullptr);
        EXPECT_TRUE(reply.Results->SplitJobResult.empty());
        ASSERT_NE(reply.AllValid, nullptr);
        EXPECT_EQ(*reply.AllValid, 0);
    }
}

// The served web services over the wire, for what is answered before any job: a wrong
// password, a refused request (its message), an operation that is declared but not served (a
// fault, not a closed connection), a job tag nobody has.
TEST_F(WebServiceStubs, WebServicesRefuseBeforeAnyJobAndFaultWhatTheyDoNotServe) {
    {
        SCOPED_TRACE("wrong password");
        _KVDiscovery__KVDiscoveryGetInfo request;
        _KVDiscovery__KVDiscoveryGetInfoResponse reply;
        EXPECT_EQ(soap_call___KVDiscoveryHttp__KVDiscoveryGetInfo(client("wrong"), url_.c_str(), "",
                                                                  &request, reply),
                  401);
    }
    {
        SCOPED_TRACE("a create of two storages is refused before storage work");
        struct soap* s = client();
        auto* request = soap_new__KVProvision__KVProvisionCreateStorage(s);
        request->StorageCreateParams = soap_new_KVProvision__ArrayOfStorageCreateParam(s);
        for (int i = 0; i < 2; ++i)
            request->StorageCreateParams->StorageCreateParam.push_back(
                soap_new_KVProvision__StorageCreateParam(s));
        _KVProvision__KVProvisionCreateStorageResponse reply;
        ASSERT_EQ(soap_call___KVProvisionNetTcp__KVProvisionCreateStorage(s, url_.c_str(), "",
                                                                          request, reply),
                  SOAP_OK);
        ASSERT_NE(reply.Message, nullptr);
        EXPECT_EQ(*reply.Message->messageNumber, 1);
        EXPECT_EQ(*reply.Message->severity, 3);
        EXPECT_EQ(reply.Message->returnCode,
                  ErrorReport::exitStatusOfCode(CRBL_ERROR_INVALID_ARGUMENTS));
        EXPECT_STREQ(reply.Message->text,
                     "ERROR: StorageCreateParams size is not equal to one. (Creation of multiple "
                     "filespecs using single API is not supported).");
        EXPECT_EQ(reply.CreatedStorageList, nullptr);
    }
    {
        SCOPED_TRACE("a snapshot list without resource or locator");
        struct soap* s = client();
        auto* request = soap_new__KVDiscovery__KVDiscoverySnapshotListInfo(s);
        _KVDiscovery__KVDiscoverySnapshotListInfoResponse reply;
        ASSERT_EQ(soap_call___KVDiscoveryHttp__KVDiscoverySnapshotListInfo(s, url_.c_str(), "",
                                                                           request, reply),
                  SOAP_OK);
        ASSERT_NE(reply.Message, nullptr);
        EXPECT_STREQ(reply.Message->text, "Not valid inputs");
        EXPECT_EQ(*reply.Message->messageNumber, 14);
    }
    {
        SCOPED_TRACE("the result of a tag nobody has");
        struct soap* s = client();
        auto* request = soap_new__KVSnapshot__KVSnapshotJobResult(s);
        request->JobId = soap_strdup(s, "Znotajob00");
        _KVSnapshot__KVSnapshotJobResultResponse reply;
        ASSERT_EQ(
            soap_call___KVSnapshotHttp__KVSnapshotJobResult(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.Message, nullptr);
        EXPECT_EQ(*reply.Message->messageNumber, 72);
        EXPECT_EQ(reply.Message->returnCode, 104);
        EXPECT_STREQ(reply.Message->text, "Job not found tag Znotajob00");
    }
    {
        SCOPED_TRACE("another user's restore job is unknown to the caller, and stays queued");
        const std::string tag = queueJob("kvuser")->m_tag;
        struct soap* s = client();
        auto* asked = soap_new__KVSnapshot__KVSnapshotJobStatus(s);
        asked->JobId = soap_strdup(s, tag.c_str());
        _KVSnapshot__KVSnapshotJobStatusResponse state;
        ASSERT_EQ(
            soap_call___KVSnapshotHttp__KVSnapshotJobStatus(s, url_.c_str(), "", asked, state),
            SOAP_OK);
        ASSERT_NE(state.Message, nullptr);
        EXPECT_EQ(*state.Message->messageNumber, 72);
        s = client();
        auto* request = soap_new__KVSnapshot__KVSnapshotJobResult(s);
        request->JobId = soap_strdup(s, tag.c_str());
        _KVSnapshot__KVSnapshotJobResultResponse reply;
        ASSERT_EQ(
            soap_call___KVSnapshotHttp__KVSnapshotJobResult(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.Message, nullptr);
        EXPECT_EQ(*reply.Message->messageNumber, 72);
        EXPECT_STREQ(reply.Message->text, ("Job not found tag " + tag).c_str());
        Job* still = nullptr;
        EXPECT_EQ(Job::find(tag.c_str(), &still), 0);
        EXPECT_NE(still, nullptr) << "the other user's job was taken away";
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("an operation that is not served: a fault, and the service goes on");
        struct soap* s = client();
        auto* request = soap_new__KVSnapshot__KVSnapshotRename(s);
        _KVSnapshot__KVSnapshotRenameResponse reply;
        EXPECT_NE(soap_call___KVSnapshotHttp__KVSnapshotRename(s, url_.c_str(), "", request, reply),
                  SOAP_OK);
        EXPECT_NE(s->error, SOAP_EOF);
        const char* fault = *soap_faultstring(s);
        EXPECT_STREQ(fault ? fault : "", "Operation not implemented");
        s = client();
        auto* remote = soap_new__KVSnapRemote__KVEcholineResync(s);
        _KVSnapRemote__KVEcholineResyncResponse resynced;
        EXPECT_NE(
            soap_call___KVSnapRemoteNetTcp__KVEcholineResync(s, url_.c_str(), "", remote, resynced),
            SOAP_OK);
        fault = *soap_faultstring(s);
        EXPECT_STREQ(fault ? fault : "", "Operation not implemented");
    }
}

}  // namespace
