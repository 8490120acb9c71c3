// The daemon's web services through the generated client and server stubs over loopback in a
// private network namespace: what the dataset and clone-split handlers answer without a job of
// their own, and what the other served services refuse before any job.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_soap.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace {

// SetUp stores this password for the daemon account and client() sends it by default, so calls
// authenticate unless a test passes another one, such as "wrong" for the 401 checks.
const char* const kPassword = "pw-Stub7";

// The fixture runs the service loop on a thread of the test's own process. Tests can therefore
// reach into g_JobList and the Job objects directly while they talk to the same daemon over HTTP.
// Whatever they touch there is shared with that thread, hence the job and queue locks.
class WebServiceStubs : public testing::Test {
  protected:
    // The order matters: namespaces and configuration come first, then the stored password, then
    // the daemon state, then the listening socket, and last the thread that uses them all. A
    // failed ASSERT leaves early, and since gtest still calls TearDown, that method has to cope
    // with a missing server_ or a thread that never started.
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", kPassword, 1), 0);
        // Both globals are set before the loop thread starts, so it begins in the running state
        // and as the master.
        daemonState = DAEMON_RUNNING;
        daemonMaster = 1;
        server_ = soap_new();
        server_->bind_flags = SO_REUSEADDR;
        // A positive gSOAP timeout counts in seconds, so an idle accept gives up after one second.
        // That lets the loop come round to the stop state TearDown sets, even when no client
        // connects any more.
        server_->accept_timeout = 1;
        // Port 0 lets the kernel pick a free port, so no fixed number can clash. The port is known
        // only after the bind and is read back with getsockname below.
        ASSERT_TRUE(soap_valid_socket(soap_bind(server_, nullptr, 0, 10)));
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        getsockname(server_->master, reinterpret_cast<sockaddr*>(&ss), &len);
        // The listening socket may be IPv4 or IPv6 depending on how gSOAP was built, and the port
        // sits in a different structure for each. ntohs turns it from network order into the
        // number the URL needs.
        int port = ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                                 : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        url_ = "http://localhost:" + std::to_string(port);
        loop_ = kvtest::BoundedThread([this] { kvx_accept_loop(server_); });
    }
    void TearDown() override {
        // The thread uses server_, so it must have ended before soap_free takes the context away.
        // The joinable check covers a SetUp that failed before the thread was started.
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            loop_.join("the service loop (after the forced stop state)", std::chrono::seconds(30));
        }
        if (server_) soap_free(server_);
        // The jobs go before the contexts in clients_, because each queued job was constructed
        // with a pointer to one of them. The loop ends because deleting a job also takes it off
        // g_JobList.
        Job::lockQueue();
        while (!g_JobList.empty()) {
            Job* job = g_JobList.front();
            Job::lock(job);
            delete job;
        }
        Job::unlockQueue();
        // The usual gSOAP order: soap_destroy deletes the managed C++ objects, soap_end the
        // temporary data, and soap_free the context itself. Requests, replies and copied strings
        // made in a context stay readable until this point.
        for (struct soap* s : clients_) {
            soap_destroy(s);
            soap_end(s);
            soap_free(s);
        }
    }
    // A queued job of user, as the master holds it while its child daemon runs.
    Job* queueJob(const char* user) {
        // The job gets a context of its own, whose userid marks the owner that the handlers
        // compare with the caller. The context joins clients_ so that it outlives the job.
        struct soap* s = soap_new();
        s->userid = user;
        clients_.push_back(s);
        job_input input{};
        input.cmd_type = CONFIG_LIST;
        input.flag = JOB_INPUT_REQUIRE_SOAP;
        // Constructing the job is enough to queue it: queuedJobs() is one higher afterwards, and
        // nothing here adds it to the list by hand. The service thread can see it from then on, so
        // the status is set under the job's lock.
        Job* job = new Job(s, &input);
        Job::lock(job);
        job->m_status = JOB_STATUS_RUNNING;
        Job::unlock(job);
        return job;
    }
    // Every call gets a fresh context, so an error or fault from one call cannot colour the next.
    // The context is kept in clients_, which is why lambdas may return a reply allocated in it.
    // The 20 second timeouts turn a hanging server into a failed call.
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
    // Holds the contexts of the callers and of the queued jobs alike; TearDown frees them
    // together.
    std::vector<struct soap*> clients_;
};

// The service thread adds and removes jobs, so the size is read under the queue lock. It is a
// snapshot that may be out of date as soon as the lock is released.
size_t queuedJobs() {
    Job::lockQueue();
    size_t count = g_JobList.size();
    Job::unlockQueue();
    return count;
}

// A plain copy of the parts of a reply message that the tests compare, so that a whole answer can
// be checked in one EXPECT_EQ and printed when it differs.
struct Answer {
    int number;
    int returnCode;
    std::string text;
};

// Missing parts become values that stand out: no message gives {-1, -1, "(no message)"}, and a
// message without a number gives -1 with its own return code. A plain success without number or
// text reads {-1, 0, ""}.
Answer answerOf(const KVCommon__KVMessage* message) {
    if (message == nullptr) return {-1, -1, "(no message)"};
    return {message->messageNumber ? *message->messageNumber : -1, message->returnCode,
            message->text ? message->text : ""};
}

bool operator==(const Answer& a, const Answer& b) {
    return a.number == b.number && a.returnCode == b.returnCode && a.text == b.text;
}

// gtest finds this operator by argument-dependent lookup and prints both answers in a failed
// comparison; without it the output would be raw bytes.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "{" << a.number << ", " << a.returnCode << ", \"" << a.text << "\"}";
}

// The dataset service over the wire, for what its handlers answer without running a command:
// a wrong password, the job questions without a job, the member iteration without its job,
// and the 1.0 bindings (a fault). None of them makes a job.
TEST_F(WebServiceStubs, DatasetHandlersAnswerWithoutAJob) {
    {
        SCOPED_TRACE("wrong password");
        _KVDataset__KVDatasetCreate request;
        _KVDataset__KVDatasetCreateResponse reply;
        // The stub returns the HTTP status when the server turns the request down at that level,
        // so the refusal shows up as 401 and not as a SOAP message in the reply.
        EXPECT_EQ(soap_call___KVDatasetHttp__KVDatasetCreate(client("wrong"), url_.c_str(), "",
                                                             &request, reply),
                  401);
    }
    // The baseline for the job counts below. It is taken before the test queues jobs of its own.
    const size_t jobs = queuedJobs();
    // Asks for a job's status over the Http stub. A null id leaves JobId out of the request, while
    // "" sends it empty; both must lead to the same "Job not specified".
    auto status = [&](const char* id) {
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetJobStatus(s);
        request->JobId = id ? soap_strdup(s, id) : nullptr;
        auto* reply = soap_new__KVDataset__KVDatasetJobStatusResponse(s);
        EXPECT_EQ(
            soap_call___KVDatasetHttp__KVDatasetJobStatus(s, url_.c_str(), "", request, *reply),
            SOAP_OK);
        EXPECT_EQ(reply->Status, nullptr);
        return answerOf(reply->Message);
    };
    // Uses the NetTcp stub where status uses the Http one, both against the same URL, so the two
    // bindings are exercised by the pair of lambdas.
    auto result = [&](const char* id) {
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetJobResult(s);
        request->JobId = id ? soap_strdup(s, id) : nullptr;
        auto* reply = soap_new__KVDataset__KVDatasetJobResultResponse(s);
        EXPECT_EQ(
            soap_call___KVDatasetNetTcp__KVDatasetJobResult(s, url_.c_str(), "", request, *reply),
            SOAP_OK);
        EXPECT_EQ(reply->JobResult, nullptr);
        return answerOf(reply->Message);
    };
    const Answer notSpecified{72, 104, "Job not specified"};
    const Answer notFound{72, 104, "Job not found"};
    EXPECT_EQ(status(nullptr), notSpecified);
    EXPECT_EQ(status(""), notSpecified);
    EXPECT_EQ(status("Znotajob00"), notFound);
    EXPECT_EQ(result(nullptr), notSpecified);
    EXPECT_EQ(result("Znotajob00"), notFound);
    {
        // The client logs in as root and the job belongs to "someone". The answer must equal the
        // one for a tag that does not exist, so a caller cannot tell the two cases apart.
        SCOPED_TRACE("another user's job is not found");
        Job* job = queueJob("someone");
        EXPECT_EQ(status(job->m_tag), notFound);
        EXPECT_EQ(result(job->m_tag), notFound);
    }
    // Counts the other user's job, which stays queued to the end of the test. The clean-up check
    // below waits for the count to come back to this figure.
    const size_t withTheirs = queuedJobs();
    {
        // A restore that has finished and that its caller has not asked about for the time a
        // command-line client may stay silent: the daemon's clean-up ends it, and the caller's
        // later calls learn why it is gone.
        SCOPED_TRACE("a result nobody collected");
        Job* job = queueJob("root");
        // The tag is copied because the clean-up deletes the job, and m_tag goes with it. From the
        // unlock below onwards the job pointer must not be used.
        const std::string tag = job->m_tag;
        Job::lock(job);
        job->m_status = JOB_STATUS_COMPLETED;
        // Dates the last status call one second past the idle limit, so the test need not sit the
        // limit out. With the 300 s named in the expected answer, the stamp is 301 s old. Status
        // and time change under one lock, so the clean-up sees both or neither.
        job->m_lastStatusTime = time(nullptr) - JOB_CLI_STATUS_IDLE_SECONDS - 1;
        Job::unlock(job);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return queuedJobs() == withTheirs; },
                                      "the clean-up ending the uncollected job"));
        const Answer ended{72, 104, "Job ended, result not collected within 300 s"};
        // Both questions get the same answer, which shows that asking once does not use up the
        // daemon's note of why the job ended.
        EXPECT_EQ(status(tag.c_str()), ended);
        EXPECT_EQ(result(tag.c_str()), ended);
    }
    // Next and end are separate lambdas because their messages carry different numbers for the
    // same cause: a missing tag is 2340 for next and 2335 for end, an unknown job 2341 and 2336.
    auto next = [&](const char* tag) {
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetMemberIterNext(s);
        request->Tag = tag ? soap_strdup(s, tag) : nullptr;
        auto* reply = soap_new__KVDataset__KVDatasetMemberIterNextResponse(s);
        EXPECT_EQ(soap_call___KVDatasetHttp__KVDatasetMemberIterNext(s, url_.c_str(), "", request,
                                                                     *reply),
                  SOAP_OK);
        EXPECT_EQ(reply->Members, nullptr);
        return answerOf(reply->Message);
    };
    auto end = [&](const char* tag) {
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetMemberIterEnd(s);
        request->Tag = tag ? soap_strdup(s, tag) : nullptr;
        auto* reply = soap_new__KVDataset__KVDatasetMemberIterEndResponse(s);
        EXPECT_EQ(
            soap_call___KVDatasetHttp__KVDatasetMemberIterEnd(s, url_.c_str(), "", request, *reply),
            SOAP_OK);
        return answerOf(reply->Message);
    };
    // The expected return codes come from the same error-to-status mapping the product code
    // offers, so the test follows if that mapping changes.
    const int invalid = ErrorReport::exitStatusOfCode(CRBL_ERROR_INVALID_ARGUMENTS);
    const int absent = ErrorReport::exitStatusOfCode(CRBL_ERROR_OBJECT_NOT_FOUND);
    // Between them the two calls cover both forms of a missing tag: absent from the request for
    // next, and present but empty for end.
    EXPECT_EQ(next(nullptr), (Answer{2340, invalid, "Empty tag may not be specified."}));
    EXPECT_EQ(end(""), (Answer{2335, invalid, "Empty tag may not be specified."}));
    EXPECT_EQ(next("Znotajob00"), (Answer{2341, absent, "Unable to find job(Znotajob00)."}));
    EXPECT_EQ(end("Znotajob00"), (Answer{2336, absent, "Unable to find the job(Znotajob00)."}));
    {
        SCOPED_TRACE("an iteration job that has ended");
        Job* job = queueJob("root");
        Job::lock(job);
        job->m_status = JOB_STATUS_COMPLETED;
        Job::unlock(job);
        // Copied before the calls, since the failed next below ends the job. End has to be asked
        // first: its harmlessness shows in next still finding the job and answering 2342, "already
        // exited", where a job already gone would give 2341.
        const std::string tag = job->m_tag;
        // End of an iteration no longer running changes nothing and answers the plain message.
        EXPECT_EQ(end(tag.c_str()), (Answer{-1, 0, ""}));
        // Next fails, and a failed next ends the iteration's job.
        EXPECT_EQ(next(tag.c_str()), (Answer{2342, absent, "Job(" + tag + ") already exited."}));
    }
    {
        SCOPED_TRACE("the 1.0 binding is declared, not served: a fault");
        struct soap* s = client();
        auto* request = soap_new__KVDataset__KVDatasetRestoreNewPath(s);
        _KVDataset__KVDatasetRestoreNewPathResponse reply;
        EXPECT_NE(soap_call___KVDatasetHttpV10__KVDatasetRestoreNewPath(s, url_.c_str(), "",
                                                                        request, reply),
                  SOAP_OK);
        // SOAP_EOF would mean that the connection was closed without a reply. Ruling it out shows
        // that the server did answer, and the fault text then says with what.
        EXPECT_NE(s->error, SOAP_EOF);
        const char* fault = *soap_faultstring(s);
        EXPECT_STREQ(fault ? fault : "", "Operation not implemented");
    }
    // An upper bound and not an exact count, because the iteration job that the failed next ended
    // may or may not have left the queue yet. With an empty queue at the start, withTheirs is 1
    // and the count here is 1 or 2.
    EXPECT_LE(queuedJobs(), withTheirs + 1) << "no operation made a job";
    EXPECT_EQ(withTheirs, jobs + 1);
}

// A split job as the start operation leaves it in the master's queue: name -> {percent, state}.
Job* queueSplitJob(std::vector<struct soap*>& contexts,
                   const std::vector<std::tuple<std::string, int, int>>& entries) {
    // The owner is root, the user client() logs in as. The context goes into the caller's list, so
    // that it stays alive as long as the job that points to it.
    struct soap* s = soap_new();
    s->userid = "root";
    contexts.push_back(s);
    job_input input{};
    input.cmd_type = KVAPI_CLONE_SPLIT_START;
    input.flag = JOB_INPUT_KEEPALIVE;
    Job* job = new Job(s, &input);
    auto* info = new SplitJobInfo;
    info->statusMap.reset(new SplitStatusMap);
    for (const auto& [name, percent, state] : entries) {
        auto* entry = new SplitStatusEntry;
        entry->percentDone = percent;
        // With a total of 100 blocks the completed count equals the percentage, so 40 percent is
        // 40 of 100 blocks and the two figures cannot contradict each other.
        entry->blocksTotal = 100;
        entry->blocksCompleted = percent;
        entry->state = state;
        // The same type number that the resources() lambda puts into its requests, so a request
        // and a record agree on type as well as name.
        entry->resourceType = 12;
        (*info->statusMap)[name] = entry;
    }
    // The split is running although the job itself is set to completed below: the start command is
    // done while the storage system goes on splitting. The handlers must judge progress by this
    // record and not by the job's status.
    info->splitState = SPLIT_JOB_RUNNING;
    Job::lock(job);
    job->m_status = JOB_STATUS_COMPLETED;
    // The record is filled in completely before it is attached under the lock, so the service
    // thread never meets a half-built one. From here on it is reached through the job.
    job->m_splitJobInfo = info;
    Job::unlock(job);
    return job;
}

// The member iteration's start in the master makes the iteration's job and forwards the start
// to the job's child; whatever the child answers, the request's context ends whole (the job's
// tag handed back lives in it: freed with it, and only with it).
TEST_F(WebServiceStubs, AMemberIterationStartEndsItsRequestWhole) {
    struct soap* s = client();
    auto* request = soap_new__KVDataset__KVDatasetMemberIterStart(s);
    request->DatasetName = soap_strdup(s, "ds1");
    auto* reply = soap_new__KVDataset__KVDatasetMemberIterStartResponse(s);
    EXPECT_EQ(
        soap_call___KVDatasetHttp__KVDatasetMemberIterStart(s, url_.c_str(), "", request, *reply),
        SOAP_OK);
    // Here no child serves it, so the start says that it could not be forwarded.
    const Answer got = answerOf(reply->Message);
    // The whole answer is streamed into the failure text, so a different number also shows the
    // return code and message that came with it.
    EXPECT_EQ(got.number, 2349) << got;
    EXPECT_EQ(reply->Tag, nullptr);
    // The master serves on.
    struct soap* after = client();
    // The service runs in this process, so damage done while ending the first request would show
    // here as a crash or a failed call. JobId is left unset, which gives a known answer without
    // needing a job.
    auto* status = soap_new__KVDataset__KVDatasetJobStatus(after);
    auto* answer = soap_new__KVDataset__KVDatasetJobStatusResponse(after);
    EXPECT_EQ(
        soap_call___KVDatasetHttp__KVDatasetJobStatus(after, url_.c_str(), "", status, *answer),
        SOAP_OK);
    EXPECT_EQ(answerOf(answer->Message), (Answer{72, 104, "Job not specified"}));
}

// The clone-split operations over the wire, for everything they answer from the split jobs'
// bookkeeping without a job of their own (a new job would show in the queue).
TEST_F(WebServiceStubs, CloneSplitAnswersFromTheSplitJobsWithoutAJob) {
    {
        SCOPED_TRACE("wrong password");
        _KVCloneSplit__KVCloneSplitStatus request;
        _KVCloneSplit__KVCloneSplitStatusResponse reply;
        EXPECT_EQ(soap_call___KVCloneSplitHttp__KVCloneSplitStatus(client("wrong"), url_.c_str(),
                                                                   "", &request, reply),
                  401);
    }
    // Builds the resource list inside the given context, so it is released with the request. A
    // null name leaves ResourceName unset, which is how the test sends a resource without a name.
    auto resources = [](struct soap* s, std::vector<const char*> names) {
        auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(s);
        for (const char* name : names) {
            auto* r = soap_new_KVCommon__KVStorageResource(s);
            r->ResourceType = 12;
            r->ResourceName = name ? soap_strdup(s, name) : nullptr;
            list->KVStorageResource.push_back(r);
        }
        return list;
    };
    // The arguments choose the kind of question: a job id asks for one job, names ask for those
    // resources, and neither asks for all running splits. An empty list is not sent at all. The
    // returned reply belongs to the context and lasts until TearDown.
    auto status = [&](const char* jobId, std::vector<const char*> names, bool netTcp = false) {
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStatus(s);
        request->JobId = jobId ? soap_strdup(s, jobId) : nullptr;
        if (!names.empty()) request->StorageResources = resources(s, names);
        auto* reply = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(s);
        int ret = netTcp ? soap_call___KVCloneSplitNetTcp__KVCloneSplitStatus(s, url_.c_str(), "",
                                                                              request, *reply)
                         : soap_call___KVCloneSplitHttp__KVCloneSplitStatus(s, url_.c_str(), "",
                                                                            request, *reply);
        EXPECT_EQ(ret, SOAP_OK);
        return reply;
    };
    using Row = std::tuple<std::string, int, int>;  // name, percent, code
    // Flattens the results into comparable rows. No result list gives no rows, and a row without a
    // message gets code -1, so it cannot pass for a success with code 0.
    auto rows = [](const _KVCloneSplit__KVCloneSplitStatusResponse* reply) {
        std::vector<Row> out;
        if (reply->Results)
            for (const auto* r : reply->Results->SplitStatusResult)
                out.emplace_back(r->ResourceName, r->PercentDone,
                                 r->Message ? r->Message->returnCode : -1);
        return out;
    };
    {
        // This must run before any split job is queued, since the same question returns three rows
        // once they are.
        SCOPED_TRACE("nothing running");
        auto* reply = status(nullptr, {});
        ASSERT_NE(reply->Message, nullptr);
        EXPECT_EQ(reply->Message->returnCode, 809);
        EXPECT_STREQ(reply->Message->text, "No Split is currently in progress.");
    }
    // Two resources in one job and one in another, so that requests can stay within a job or span
    // two. l2 is at 100 percent but still marked in progress, which the stop and the list of
    // running splits below depend on.
    Job* first = queueSplitJob(
        clients_, {{"l1", 40, SPLIT_ENTRY_IN_PROGRESS}, {"l2", 100, SPLIT_ENTRY_IN_PROGRESS}});
    Job* second = queueSplitJob(clients_, {{"l3", 10, SPLIT_ENTRY_IN_PROGRESS}});
    // Only the first job gets a message text, so "polled" in an answer proves that it was taken
    // from that job's record.
    first->m_splitJobInfo->messageText = "polled";
    // Taken after both split jobs are queued; the same count at the end shows that no operation
    // added a job.
    const size_t jobs = queuedJobs();
    {
        SCOPED_TRACE("by a job id nobody has");
        auto* reply = status("Znotajob00", {});
        EXPECT_EQ(reply->Message->returnCode, 809);
        EXPECT_STREQ(reply->Message->text, "Job Id is not valid");
        EXPECT_TRUE(rows(reply).empty());
        EXPECT_EQ(reply->OverallPercent, 0);
    }
    {
        SCOPED_TRACE("by job id, from its record; the NetTcp binding answers the same");
        for (bool netTcp : {false, true}) {
            auto* reply = status(first->m_tag, {}, netTcp);
            EXPECT_EQ(rows(reply), (std::vector<Row>{{"l1", 40, 0}, {"l2", 100, 0}}));
            EXPECT_STREQ(reply->Message->text, "polled");
            // The blocks done are 40 + 100 out of 200, which is 70 percent. The mean of the two
            // percentages comes to the same, as both resources have 100 blocks.
            EXPECT_EQ(reply->OverallPercent, 70);
        }
    }
    {
        SCOPED_TRACE("by resources of one job, of two jobs, and one without a name");
        auto* reply = status(nullptr, {"l1"});
        EXPECT_EQ(rows(reply), (std::vector<Row>{{"l1", 40, 0}}));
        EXPECT_STREQ(reply->Message->text, "polled");
        // Resources of two jobs have no single record to take a message from, so the overall
        // message is plain: code 0 and empty text, even though "gone" fails with 809 in its own
        // row. The rows come back ordered by name and not as asked.
        reply = status(nullptr, {"l1", "l3", "gone"});
        EXPECT_EQ(rows(reply), (std::vector<Row>{{"gone", 0, 809}, {"l1", 40, 0}, {"l3", 10, 0}}));
        EXPECT_EQ(reply->Message->returnCode, 0);
        EXPECT_STREQ(reply->Message->text, "");
        // A missing name is an error of the request, so the row has 801 instead of the 809 of an
        // unknown resource. With no usable resource left, the overall code is 809. The name comes
        // back as an empty string.
        reply = status(nullptr, {nullptr});
        EXPECT_EQ(rows(reply), (std::vector<Row>{{"", 0, 801}}));
        EXPECT_EQ(reply->Message->returnCode, 809);
    }
    {
        // The daemon knows only the splits started since it started: one started before (a
        // restart ago) may still run, and the answer does not say there is none.
        SCOPED_TRACE("by a resource without a split on record");
        const char* unknown =
            "The daemon has no record of a split of this resource since it started; a split "
            "started before then may still be running on the storage system.";
        auto* reply = status(nullptr, {"gone"});
        EXPECT_EQ(rows(reply), (std::vector<Row>{{"gone", 0, 809}}));
        ASSERT_EQ(reply->Results->SplitStatusResult.size(), 1u);
        ASSERT_NE(reply->Results->SplitStatusResult[0]->Message, nullptr);
        EXPECT_STREQ(reply->Results->SplitStatusResult[0]->Message->text, unknown);
        // Here the one resource asked about is unknown, so the overall message repeats the row's
        // code and text. In the mixed request above, the known resources kept the overall code at
        // 0.
        EXPECT_EQ(reply->Message->returnCode, 809);
        EXPECT_STREQ(reply->Message->text, unknown);
    }
    {
        SCOPED_TRACE("of all running splits");
        auto* reply = status(nullptr, {});
        EXPECT_EQ(rows(reply).size(), 3u);
        // The size is asserted before the third row is read. That row is l3, so its JobId must be
        // the second job's tag and not the first's, which shows that rows of different jobs keep
        // their own id.
        ASSERT_EQ(reply->Results->SplitStatusResult.size(), 3u);
        EXPECT_STREQ(reply->Results->SplitStatusResult[2]->JobId, second->m_tag);
    }
    {
        SCOPED_TRACE("an estimate of splits in progress only");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitEstimate(s);
        request->StorageResources = resources(s, {"l1", "l3"});
        _KVCloneSplit__KVCloneSplitEstimateResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitEstimate(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.Message, nullptr);
        // Every resource in the request is already being split, so nothing is left to estimate:
        // the request as a whole gets 812 and each resource its own 801.
        EXPECT_EQ(reply.Message->returnCode, 812);
        ASSERT_NE(reply.Results, nullptr);
        ASSERT_EQ(reply.Results->SplitEstimateResult.size(), 2u);
        for (const auto* r : reply.Results->SplitEstimateResult) {
            EXPECT_EQ(r->Message->returnCode, 801);
            EXPECT_STREQ(r->Message->text, "Split is already in progress");
        }
    }
    {
        SCOPED_TRACE("a start of a split in progress");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStart(s);
        request->StorageResources = resources(s, {"l3"});
        _KVCloneSplit__KVCloneSplitStartResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitStart(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        // No JobId means that no job was started, while the result list still says why for the one
        // resource.
        EXPECT_EQ(reply.JobId, nullptr);
        ASSERT_NE(reply.Results, nullptr);
        ASSERT_EQ(reply.Results->SplitStartResult.size(), 1u);
        EXPECT_EQ(reply.Results->SplitStartResult[0]->Message->returnCode, 801);
    }
    {
        // The two refusals differ in text: l2 is still recorded as in progress but has nothing
        // left to stop, and "gone" has no split. Results keep the order of the request here, so
        // index 0 is l2; by name "gone" would come first.
        SCOPED_TRACE("a stop of a split at 100%, and of a resource no split has");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitStop(s);
        request->StorageResources = resources(s, {"l2", "gone"});
        _KVCloneSplit__KVCloneSplitStopResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitStop(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.Results, nullptr);
        ASSERT_EQ(reply.Results->SplitStopResult.size(), 2u);
        EXPECT_STREQ(reply.Results->SplitStopResult[0]->Message->text, "100% complete");
        EXPECT_EQ(reply.Results->SplitStopResult[0]->Message->returnCode, 808);
        EXPECT_STREQ(reply.Results->SplitStopResult[1]->Message->text,
                     "No split is in progress for this resource");
        EXPECT_EQ(reply.Message->returnCode, 808);
        EXPECT_EQ(*reply.Message->severity, 5);
        // Nothing was stopped, so the count is 0 and the overall message carries the refusal code.
        EXPECT_EQ(reply.Stopped, 0);
    }
    {
        SCOPED_TRACE("the result of resources of two jobs");
        struct soap* s = client();
        auto* request = soap_new__KVCloneSplit__KVCloneSplitResult(s);
        request->StorageResources = resources(s, {"l1", "l3"});
        _KVCloneSplit__KVCloneSplitResultResponse reply;
        ASSERT_EQ(
            soap_call___KVCloneSplitHttp__KVCloneSplitResult(s, url_.c_str(), "", request, reply),
            SOAP_OK);
        ASSERT_NE(reply.Results, nullptr);
        // The two resources asked about lie in different jobs, yet one row comes back: l3, from
        // the second job. l1 gets no row.
        ASSERT_EQ(reply.Results->SplitJobResult.size(), 1u);
        EXPECT_STREQ(reply.Results->SplitJobResult[0]->ResourceName, "l3");
        EXPECT_EQ(reply.Results->SplitJobResult[0]->Value, -3);
    }
    EXPECT_EQ(queuedJobs(), jobs) << "no operation made a job";
    // Neither the stop nor the result request may mark an entry as removed; l1 was asked about by
    // both status and result and must still be on record.
    EXPECT_EQ((*first->m_splitJobInfo->statusMap)["l1"]->removed, 0);
    {
        // This block has to come last. Once a job is removable the clean-up may delete it at any
        // time, so first and second must not be used after the loop. The answer must be the same
        // whether the clean-up has run yet or not.
        SCOPED_TRACE("released jobs waiting for the clean-up hold no split in progress");
        for (Job* job : {first, second}) {
            Job::lock(job);
            job->m_removable = true;
            Job::unlock(job);
        }
        auto* reply = status(nullptr, {});
        EXPECT_EQ(reply->Message->returnCode, 809);
        EXPECT_STREQ(reply->Message->text, "No Split is currently in progress.");
        EXPECT_TRUE(rows(reply).empty());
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
        // The two entries are left empty: the request is refused for their number, before their
        // contents could matter.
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
        // The request is sent as created, with neither a resource nor a locator filled in, which
        // is the case under test.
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
        // This service names the tag in its text, unlike the dataset service's bare "Job not
        // found", though number 72 and code 104 are the same.
        EXPECT_STREQ(reply.Message->text, "Job not found tag Znotajob00");
    }
    {
        SCOPED_TRACE("another user's restore job is unknown to the caller, and stays queued");
        // Owned by "kvuser" while client() logs in as root, so both calls below ask about a job
        // that is not the caller's.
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
        // Word for word the answer given for a tag that does not exist, so it does not reveal that
        // the job is there.
        EXPECT_STREQ(reply.Message->text, ("Job not found tag " + tag).c_str());
        // Looks the job up directly in the daemon's list and not over the wire, where the caller
        // would be told it is unknown either way. A result request that collected the job before
        // checking its owner would fail here.
        Job* still = nullptr;
        EXPECT_EQ(Job::find(tag.c_str(), &still), 0);
        EXPECT_NE(still, nullptr) << "the other user's job was taken away";
    }
    // The second round is what proves that the service goes on: its calls can be answered with a
    // fault only if the loop survived the first round's.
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
        // A fresh context, so the fault text read below can only come from this call and not be
        // left over from the rename.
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
