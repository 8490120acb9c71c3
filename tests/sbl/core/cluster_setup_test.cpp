// Where a "-devicetype shared" command runs: the checks of the OS and cluster assistants in
// their order, the node lists it keeps, and the answer when the command stays on this node.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "sbl/core/Operation.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestOperation;

class ClusterOs : public OsAssistantDouble {
  public:
    ClusterOs() : OsAssistantDouble("solaris") {}
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eOsCanSupportSFRACCluster && sharedCapable;
        return capabilityStatus;
    }
    int setClusterNodeList(const std::string& master, const StringList& slaves,
                           std::string&) override {
        givenMaster = master;
        givenSlaves = slaves;
        return nodeListStatus;
    }
    bool sharedCapable = true;
    int capabilityStatus = 0;
    int nodeListStatus = 0;
    std::string givenMaster = "(not set)";
    StringList givenSlaves;
};

class TestCluster : public ClusterAssistantDouble {
  public:
    TestCluster() : ClusterAssistantDouble("sun") {}
    int hasCapability(ClusterAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eClusterCanDoSharedOperation && sharedCapable;
        return 0;
    }
    int isClusteredHost(bool& clustered) override {
        clustered = this->clustered;
        return clusteredStatus;
    }
    int getAllNodes(std::string& master, StringList& slaves, std::string&) override {
        master = "node1";
        slaves = {"node2", "node2", "node3"};
        return nodesStatus;
    }
    int setRemoteExecMethod(int method, std::string&) override {
        execMethod = method;
        return 0;
    }
    // Tells on standard error what the master was asked to run.
    int executeOnNode(const std::string& command, const std::string& node, bool,
                      const std::string& user, int& fd, std::string& output,
                      std::string& error) override {
        fd = -1;
        fprintf(stderr, "run on %s as %s: %s\n", node.c_str(), user.c_str(), command.c_str());
        output = "done on master";
        error = "failed on master";
        return masterRunStatus;
    }
    int isMaster(bool& master, std::string&) override {
        master = onMaster;
        return masterStatus;
    }
    bool sharedCapable = true;
    bool clustered = true;
    int clusteredStatus = 0;
    int nodesStatus = 0;
    int masterStatus = 0;
    bool onMaster = false;
    int execMethod = -1;
    int masterRunStatus = 0;
};

class ClusterSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(optest::configure({{"enable-secure-communication", "on"}}));
        os = doubles.reg<OsAssistant, ClusterOs>();
        g_clusterMaster.clear();
        g_clusterSlaveList.clear();
    }
    TestCluster* cluster() { return doubles.reg<ClusterAssistant, TestCluster>(); }
    static std::string reports(TestOperation& op) { return optest::messages(op.errorReports); }

    assttest::Doubles doubles;
    ClusterOs* os = nullptr;
};

TEST_F(ClusterSetup, HostsThatCannotRunSharedCommandsAreTold) {
    struct Case {
        const char* what;
        bool osCapable;
        bool withCluster;
        bool clusterCapable;
        bool clustered;
        int nodesStatus;
        int masterStatus;
        int expected;
        const char* report;
    } cases[] = {
        {"OS lacks the capability", false, true, true, true, 0, 0, 1,
         "2028:Host OS is not supported for -devicetype shared operations.\n|"},
        {"no cluster software", true, false, true, true, 0, 0, 1,
         "2027:Cluster software is not installed on this system. Cluster wide operation cannot "
         "be done.\n|"},
        {"cluster lacks the capability", true, true, false, true, 0, 0, 1,
         "2029:Cluster software is not supported for -devicetype shared operations.\n|"},
        {"not a clustered host", true, true, true, false, 0, 0, 1, ""},
        {"nodes unknown", true, true, true, true, 9, 0, 9,
         "2030:Could not get all the nodes in the cluster.\n|"},
        {"master unknown", true, true, true, true, 0, 12, 12,
         "2031:Could not determine if node is cluster master.\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assttest::emptyRegistry<ClusterAssistant>();
        os->sharedCapable = c.osCapable;
        if (c.withCluster) {
            TestCluster* cl = cluster();
            cl->sharedCapable = c.clusterCapable;
            cl->clustered = c.clustered;
            cl->nodesStatus = c.nodesStatus;
            cl->masterStatus = c.masterStatus;
        }
        TestOperation op(STORAGE_CREATE);
        EXPECT_EQ(op.setupClusterExecution(true), c.expected);
        EXPECT_EQ(reports(op), c.report);
    }
}

TEST_F(ClusterSetup, ASlaveThatKeepsTheCommandHandsOnTheNodeList) {
    TestCluster* cl = cluster();
    TestOperation op(STORAGE_CREATE);
    EXPECT_EQ(op.setupClusterExecution(false), 0);
    EXPECT_EQ(reports(op), "");
    // Adjacent repeats of a slave are dropped; the OS assistant gets the same lists.
    EXPECT_EQ(g_clusterMaster, "node1");
    EXPECT_EQ(g_clusterSlaveList, (std::list<std::string>{"node2", "node3"}));
    EXPECT_EQ(os->givenMaster, "node1");
    EXPECT_EQ(os->givenSlaves, (StringList{"node2", "node3"}));
    EXPECT_EQ(cl->execMethod, 1);
}

TEST_F(ClusterSetup, TheMasterRunsTheCommandItself) {
    cluster()->onMaster = true;
    TestOperation op(STORAGE_CREATE);
    EXPECT_EQ(op.setupClusterExecution(true), 0);
    EXPECT_EQ(reports(op), "");
}

TEST_F(ClusterSetup, AFailingNodeListStopsBeforeTheMasterIsAsked) {
    TestCluster* cl = cluster();
    os->nodeListStatus = 7;
    cl->masterStatus = 12;  // would report 2031 if it were asked
    TestOperation op(STORAGE_CREATE);
    EXPECT_EQ(op.setupClusterExecution(true), 7);
    EXPECT_EQ(reports(op), "");
}

TEST_F(ClusterSetup, ASlaveShipsTheCommandToTheMasterAndEndsWithItsStatus) {
    for (int masterStatus : {0, 9}) {
        SCOPED_TRACE(masterStatus);
        cluster()->masterRunStatus = masterStatus;
        optest::TestJob request("root", STORAGE_CREATE);
        TestOperation op(STORAGE_CREATE);
        op.setJob(request.job);
        command_info rec = {};
        char line[] = "kelvane storage create -lun fs1:/vol/vol1/l1;reboot -fs /mnt/$(id)";
        rec.cmd_line = line;
        op.initCommand(&rec);
        // The client has seen the completion already: the process ends after its linger.
        request.job->m_completionReported = true;
        // Every word reaches the master quoted, so the request's text stays data there.
        EXPECT_EXIT(op.setupClusterExecution(true), ::testing::ExitedWithCode(masterStatus),
                    "run on node1 as root: 'kelvane' 'storage' 'create' '-lun' "
                    "'fs1:/vol/vol1/l1;reboot' '-fs' '/mnt/\\$\\(id\\)'");
        assttest::emptyRegistry<ClusterAssistant>();
    }
}

}  // namespace
