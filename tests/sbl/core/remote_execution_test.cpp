// Remote execution on cluster nodes against a cluster assistant double whose nodes answer as
// each case says: order, the stop at the first failure, time-outs, output read from a pipe and
// the command text's quoting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assistant_doubles.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/RemoteExecution.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// How one node answers executeOnNode.
struct NodeAnswer {
    int status = 0;
    std::string output;
    std::string error;
    int delayMs = 0;
    std::string piped;  // with dynamic output: written into the pipe handed back
};

class TestClusterNodes : public ClusterAssistantDouble {
  public:
    TestClusterNodes() : ClusterAssistantDouble("testcluster") {}
    int executeOnNode(const std::string& command, const std::string& node, bool dynamic,
                      const std::string& user, int& fd, std::string& output,
                      std::string& error) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back(node);
            commands.push_back(command);
            users.push_back(user);
        }
        NodeAnswer answer = answers[node];
        if (answer.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
        output = answer.output;
        error = answer.error;
        fd = -1;
        if (dynamic && answer.status == 0) {
            int ends[2];
            if (pipe(ends) != 0) return CRBL_ERROR_INTERNAL_ERROR;
            // Small texts: they fit the pipe's buffer, so writing before reading is safe.
            if (write(ends[1], answer.piped.data(), answer.piped.size()) < 0) return 127;
            close(ends[1]);
            fd = ends[0];
        }
        finished++;
        return answer.status;
    }
    std::map<std::string, NodeAnswer> answers;
    std::mutex lock;
    std::vector<std::string> calls, commands, users;
    std::atomic<int> finished{0};
};

class RemoteExecutionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nodes = doubles.reg<ClusterAssistant, TestClusterNodes>();
        op.setJob(job.job);
    }
    std::vector<int> reportNumbers() {
        std::vector<int> numbers;
        for (const ErrorReport* r : op.getErrorReports()) numbers.push_back(r->getMessageNumber());
        return numbers;
    }
    assttest::Doubles doubles;
    TestClusterNodes* nodes = nullptr;
    optest::TestJob job{"alice"};
    optest::TestOperation op;
};

TEST_F(RemoteExecutionTest, NodesRunInOrderAndTheRunStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        std::list<std::string> nodeList;
        std::map<std::string, NodeAnswer> answers;
        int result;
        std::vector<std::string> contacted;
        std::list<std::string> outputs;
        std::vector<int> reports;
    };
    const Case cases[] = {
        {"no nodes", {}, {}, 0, {}, {}, {}},
        {"all succeed",
         {"n1", "n2"},
         {{"n1", {0, "one", "", 0, ""}}, {"n2", {0, "two", "", 0, ""}}},
         0,
         {"n1", "n2"},
         {"one", "two"},
         {}},
        {"second of three fails",
         {"n1", "n2", "n3"},
         {{"n1", {0, "one", "", 0, ""}},
          {"n2", {9, "ignored", "n2 refused", 0, ""}},
          {"n3", {0, "three", "", 0, ""}}},
         9,
         {"n1", "n2"},
         {"one", "n2 refused"},
         {2141}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nodes->answers = c.answers;
        nodes->calls.clear();
        op.clearErrorReports();
        RemoteExecution remote(&op, false, false);
        std::list<std::string> outputs;
        EXPECT_EQ(remote.doRemoteExecution(c.nodeList, "cmd", "hdr", 30, outputs), c.result);
        EXPECT_EQ(nodes->calls, c.contacted);
        EXPECT_EQ(outputs, c.outputs);
        EXPECT_EQ(reportNumbers(), c.reports);
    }
    ErrorReportList failed = op.getErrorReports();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front()->getMessage(), "Failed on node n2.");
    EXPECT_EQ(failed.front()->getCode(), 9);
}

TEST_F(RemoteExecutionTest, CommandTextAndRequestingUserReachTheAssistantAndHeadersArePrinted) {
    nodes->answers = {{"n1", {0, "done on n1", "", 0, ""}}};
    const std::string command =
        remoteCommandText({"kelvane", "storage", "disconnect", "-lun", "sys:/vol/v/l'; rm -rf /"});
    EXPECT_EQ(command, "'kelvane' 'storage' 'disconnect' '-lun' 'sys:/vol/v/l'\\''; rm -rf /'");
    RemoteExecution remote(&op, false, true);
    std::list<std::string> outputs;
    ASSERT_EQ(remote.doRemoteExecution({"n1"}, command, "Running on node", -1, outputs), 0);
    EXPECT_EQ(nodes->commands, std::vector<std::string>{command});
    EXPECT_EQ(nodes->users, std::vector<std::string>{"alice"});
    EXPECT_EQ(job.output(), "Running on node: n1\ndone on n1\n");
}

TEST_F(RemoteExecutionTest, ATimedOutNodeEndsTheRunWith63AndLeavesTheOperationAlone) {
    nodes->answers = {{"slow", {5, "", "late failure", 1500, ""}},
                      {"next", {0, "never", "", 0, ""}}};
    RemoteExecution remote(&op, false, true);
    std::list<std::string> outputs;
    const size_t threads = kvtest::ThreadCount();
    EXPECT_EQ(remote.doRemoteExecution({"slow", "next"}, "cmd", "hdr", 0, outputs),
              CRBL_ERROR_TIMEOUT_EXPIRED);
    EXPECT_TRUE(outputs.empty());
    // The abandoned node thread comes back later and ends: its failure must not reach the
    // operation.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ThreadCount() <= threads; },
                                  "the abandoned node thread ending"));
    EXPECT_EQ(nodes->finished.load(), 1);
    EXPECT_EQ(nodes->calls, std::vector<std::string>{"slow"});
    EXPECT_TRUE(op.getErrorReports().empty());
    EXPECT_EQ(job.output(), "hdr: slow\n");
}

TEST_F(RemoteExecutionTest, WithoutTimeOutTheCallerWaitsForASlowNode) {
    nodes->answers = {{"slow", {0, "finally", "", 300, ""}}};
    RemoteExecution remote(&op, false, false);
    std::list<std::string> outputs;
    EXPECT_EQ(remote.doRemoteExecution({"slow"}, "cmd", "hdr", -1, outputs), 0);
    EXPECT_EQ(outputs, std::list<std::string>{"finally"});
}

TEST_F(RemoteExecutionTest, DynamicOutputIsReadFromThePipeWithItsStatusAndQuestions) {
    struct Case {
        const char* name;
        std::string piped;
        int readSize;
        int result;
        std::string output;
        std::vector<int> reports;
    };
    const Case cases[] = {
        {"plain output", "line 1\nline 2\n", 4096, 0, "line 1\nline 2\n", {}},
        {"status marker", "line 1\nKelvane command status: 3\n", 4096, 3, "line 1\n", {2918}},
        {"status zero", "ok\nKelvane command status: 0\n", 4096, 0, "ok\n", {}},
        {"question stops reading", "removing\nAre you sure? ", 4096, 0, "", {}},
        // Small reads: the marker's number arrives in the next piece, or is cut inside.
        {"marker ends a piece", "ab\nKelvane command status: 12\n", 26, 12, "ab\n", {2918}},
        {"number cut by a piece", "Kelvane command status: 12\n", 25, 12, "", {2918}},
    };
    const int savedSize = g_pipeReadBufSize;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op.clearErrorReports();
        nodes->answers = {{"n1", {0, "assistant text", "", 0, c.piped}}};
        g_pipeReadBufSize = c.readSize;
        RemoteExecution remote(&op, true, false);
        std::list<std::string> outputs;
        EXPECT_EQ(remote.doRemoteExecution({"n1"}, "cmd", "hdr", 30, outputs), c.result);
        EXPECT_EQ(outputs, std::list<std::string>{c.output});
        EXPECT_EQ(reportNumbers(), c.reports);
    }
    g_pipeReadBufSize = savedSize;
}

TEST(RemoteExecutionPipeReader, AQuestionInTheChunkOfTheStatusKeepsTheStatus) {
    RemoteExecution::PipeReader reader;
    EXPECT_FALSE(reader.take("Do you want to continue? Kelvane command status: 4\n"));
    reader.finish();
    EXPECT_TRUE(reader.stoppedAtQuestion);
    EXPECT_EQ(reader.status, 4);
    EXPECT_EQ(reader.collected, "");
}

}  // namespace
