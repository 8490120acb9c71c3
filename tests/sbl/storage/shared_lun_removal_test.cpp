// Removal of a LUN on shared storage in a host cluster: the LUN is disconnected on every other
// node first (through the cluster assistant, one node after the other), and a node that does not
// answer in time ends the command with 63 without the LUN being destroyed.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "assistant_doubles.h"
#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// Plays the other nodes of the cluster: it notes what is run where, in order, and can make one
// node too slow to answer. An empty slowNode matches no node of these tests, so each answers at
// once.
class OtherNodes : public ClusterAssistantDouble {
  public:
    OtherNodes() : ClusterAssistantDouble("testcluster") {}
    int executeOnNode(const std::string& command, const std::string& node, bool, const std::string&,
                      int& fd, std::string& output, std::string&) override {
        // Noted before the possible sleep, so a node that is too slow still counts as called.
        calls.push_back(node + " " + command);
        // There is no descriptor to read from; the node's text is handed back whole in output.
        fd = -1;
        // Far beyond the operation's time-out, however busy the machine: the time-out ends
        // the process long before this node answers.
        if (node == slowNode) std::this_thread::sleep_for(std::chrono::seconds(60));
        output = "disconnected on " + node + "\n";
        return 0;
    }
    std::vector<std::string> calls;
    std::string slowNode;
};

// The node list and the time-out are globals of the program, so the fixture saves them before
// changing them and puts them back afterwards. The helpers make the system and LUN objects, which
// the test has to release.
class SharedLunRemoval : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        // The pointer is kept so that a test can choose the slow node beforehand and read the
        // recorded calls afterwards.
        nodes = doubles.reg<ClusterAssistant, OtherNodes>();
        savedSlaves = g_clusterSlaveList;
        // Two nodes are the least that can show both the order of the calls and that the command
        // goes on after the first node.
        g_clusterSlaveList = {"node2", "node3"};
        savedTimeout = g_clusterOperationTimeout;
    }
    void TearDown() override {
        g_clusterSlaveList = savedSlaves;
        g_clusterOperationTimeout = savedTimeout;
        if (started().error.empty()) config_deinit();
    }
    // The caller releases the result. The soft pointer serves just for the acquire and is deleted
    // here, and nullptr comes back when no name could be made.
    Filer* filer(Command& op) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, "fs1", sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        delete sp;
        return f;
    }
    // Asks the storage system rather than the LUN object. The match is accumulated over the list,
    // so a later entry cannot undo an earlier hit; a listing that fails reads as absent.
    bool lunExists(Filer* f, const std::string& path) {
        std::list<QuillonLunInfo*> infos;
        bool found = false;
        if (f->lun_list_info("/vol/vol1", false, infos) == 0)
            for (QuillonLunInfo* info : infos) found = found || info->path == path;
        FilerQuillon::freeLunInfoList(infos);
        return found;
    }
    // A shared LUN of the command, made afresh on fs1.
    Viziz* sharedLun(Command& op, Filer* f, const std::string& path) {
        // Clears away a LUN that an earlier run may have left under this path. Usually there is
        // none, so the result is ignored. The new LUN has 8u << 20 = 8388608 bytes.
        f->getQuillon()->lun_destroy(path, true);
        EXPECT_EQ(f->getQuillon()->lun_create_by_size(path, 8u << 20, false, "solaris"), 0);
        SoftPointer self(f);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(&op, self, path, sp), 0);
        int status = -1;
        Viziz* lun = sp ? Viziz::acquire(&op, status, *sp) : nullptr;
        delete sp;
        op.setDeviceType(1);
        return lun;
    }

    assttest::Doubles doubles;
    OtherNodes* nodes = nullptr;
    std::list<std::string> savedSlaves;
    int savedTimeout = 0;
};

TEST_F(SharedLunRemoval, EveryOtherNodeDisconnectsFirstWithTheNameAsOneWord) {
    optest::TestJob job("root", STORAGE_DELETE);
    Command op(STORAGE_DELETE);
    // The progress lines checked further down are read from this job, so it has to be attached
    // before the removal starts.
    op.setJob(job.job);
    Filer* f = filer(op);
    ASSERT_NE(f, nullptr);
    const std::string path = "/vol/vol1/shared_rm";
    Viziz* lun = sharedLun(op, f, path);
    ASSERT_NE(lun, nullptr);
    // No node is slow in this test, so the limit just has to be long enough not to interfere.
    g_clusterOperationTimeout = 30;
    EXPECT_EQ(lun->remove(), 0) << optest::messages(op.errorReports);
    // Each argument is quoted by itself, so system and path reach the node as the single word
    // 'fs1:/vol/vol1/shared_rm'. Comparing the whole vector checks the order, node2 before node3,
    // and that neither node is called twice.
    const std::string command = "'kelvane' 'storage' 'disconnect' '-lun' 'fs1:" + path + "'";
    EXPECT_EQ(nodes->calls, (std::vector<std::string>{"node2 " + command, "node3 " + command}));
    EXPECT_FALSE(lunExists(f, path));
    const std::string out = job.output();
    // The text returned by the node has to follow directly on its heading line, which shows that
    // the output of each node is passed on under its own name.
    EXPECT_NE(out.find("Disconnecting cluster node: node2\ndisconnected on node2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Disconnecting cluster node: node3\n"), std::string::npos) << out;
    Viziz::release(lun);
    Filer::release(f);
}

TEST_F(SharedLunRemoval, ANodeThatTimesOutEndsTheCommandWith63AndTheLunStays) {
    const std::string path = "/vol/vol1/shared_to";
    // Set before the exit assertion, because its block runs in a child process that starts from
    // this state. One second against the node's sixty makes the time-out certain.
    nodes->slowNode = "node2";
    g_clusterOperationTimeout = 1;
    // remove() is expected to end the child with the time-out code. Should it return instead, the
    // block reaches _exit(0), and 0 is not the expected code, so the test fails.
    EXPECT_EXIT(
        {
            // The command ends this process; the simulator is the parent's and stays.
            started().world.pid = -1;
            optest::TestJob job("root", STORAGE_DELETE);
            Command op(STORAGE_DELETE);
            op.setJob(job.job);
            Filer* mine = filer(op);
            Viziz* lun = mine != nullptr ? sharedLun(op, mine, path) : nullptr;
            // Stands in for the master daemon, which reports the job's end to the client.
            std::thread reporter([&job] {
                for (;;) {
                    // Result and status are read, and the flag is set, under the job's mutex, so
                    // the reporter sees the two as a pair. The outcome is copied to a local so
                    // that the lock is given up before the thread returns or sleeps 20 ms.
                    pthread_mutex_lock(&job.job->m_mutex);
                    const bool failed = job.job->m_result == CRBL_ERROR_TIMEOUT_EXPIRED &&
                                        job.job->m_status == JOB_STATUS_FAILED;
                    if (failed) job.job->m_completionReported = true;
                    pthread_mutex_unlock(&job.job->m_mutex);
                    if (failed) return;
                    usleep(20000);
                }
            });
            reporter.detach();
            if (lun != nullptr) lun->remove();
            _exit(0);
        },
        ::testing::ExitedWithCode(CRBL_ERROR_TIMEOUT_EXPIRED), "");
    // The child's objects ended with it, so the parent asks through an operation and a system
    // object of its own. The LUN made by the child is still visible here because it lives in the
    // simulator.
    Command probe(STORAGE_SHOW);
    Filer* f = filer(probe);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(lunExists(f, path));
    // The command left the LUN in place, so the test has to remove it itself.
    f->getQuillon()->lun_destroy(path, true);
    Filer::release(f);
}

}  // namespace
