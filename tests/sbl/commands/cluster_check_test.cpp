// The cluster configuration check against a test cluster assistant whose nodes answer as each
// case sets them: the service lines, the remote-shell test from this node and the "-onenode"
// runs started on the others, the release check and the comparison of the nodes'
// configuration files (copied into a private directory, kept only when they differ).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/commands/ConfigAccessOperation.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// The trailing newline belongs to the value, as in a command's real output. It also ends each
// node's line in the report about differing releases.
const char* const kRelease = "kelvane Version 2.2.1\n";

// How one node answers the commands run on it.
struct Node {
    // The defaults describe a healthy node, so a case needs to change just the one answer it is
    // about.
    int echoStatus = 0;
    std::string echo = "connected\n";
    int versionStatus = 0;
    std::string version = kRelease;
    std::string configFile;  // its kelvane.conf
    int copyStatus = 0;
};

// Stands in for the cluster software: it answers from `nodes` and the status fields, and logs what
// it was asked in `calls`, `runs`, `copies` and `deleted`. The tests compare these logs to prove
// which steps ran, in which order, and which did not run.
class TestCluster : public ClusterAssistantDouble {
  public:
    TestCluster() : ClusterAssistantDouble("testcluster") {}

    int checkGabStatus(int size, std::string&) override {
        calls.push_back("gab " + std::to_string(size));
        return gab;
    }
    int checkClusterStatus(const StringList& list, std::string&) override {
        calls.push_back("cluster " + std::to_string(list.size()));
        return clusterStatus;
    }
    int checkCvmStatus(const StringList& list, std::string&) override {
        calls.push_back("cvm " + std::to_string(list.size()));
        return cvm;
    }
    int executeOnNode(const std::string& command, const std::string& node, bool, const std::string&,
                      int& fd, std::string& output, std::string& error) override {
        // No descriptor is handed out; the whole answer is already in `output`.
        fd = -1;
        runs.push_back(node + " " + command);
        // Indexing the map creates a default entry for a host that no test has set up, and such a
        // host then answers as a healthy one.
        const Node& n = nodes[node];
        if (command == "echo connected") {
            output = n.echo;
            error = "no route to " + node;
            return n.echoStatus;
        }
        if (command == "kelvane version") {
            output = n.version;
            error = "no kelvane on " + node;
            return n.versionStatus;
        }
        // Any command other than the two above is taken for the "-onenode" run, whose exact text
        // the first test compares through `runs`.
        output = "using rsh to connect from " + node + "\n";
        return onenodeStatus;
    }
    int remoteCopyFile(const std::string& remote, const std::string& dest,
                       std::string& error) override {
        // Logged before the outcome is known, so that the tests and the teardown can also find the
        // target of a failed copy.
        copies.push_back(remote + " " + dest);
        // The source has the form "n2:/path"; the part before the colon selects the node.
        const std::string node = remote.substr(0, remote.find(':'));
        if (nodes[node].copyStatus != 0) {
            // A copy broken off half-way.
            std::ofstream(dest) << "enable-a=";
            error = "copy refused";
            return nodes[node].copyStatus;
        }
        std::ofstream(dest) << nodes[node].configFile;
        return 0;
    }
    int readConfigEntry(const std::string& file, const std::string& variable, std::string& entry,
                        std::string& error) override {
        std::ifstream in(file);
        if (!in) {
            error = "cannot read " + file;
            return CRBL_ERROR_NOT_FOUND;
        }
        // `readFails` is empty by default and then matches no variable, so reading fails only in
        // the case that names one.
        if (variable == readFails) return CRBL_ERROR_CONFIG_FILE_ERROR;
        // This value stands unless a line begins with "name=". A line "#mode=x" does not begin
        // with "mode=", so mode stays "commented"; "mode=slow" gives "slow". If a variable occurs
        // twice, the last line wins.
        entry = "commented";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(variable + "=", 0) == 0) entry = line.substr(variable.size() + 1);
        }
        return 0;
    }
    int deleteTemporaryFiles(const std::string& file, std::string&) override {
        // Logged whether or not the unlink succeeds, so the size of this list counts requests, not
        // files removed.
        deleted.push_back(file);
        return unlink(file.c_str()) == 0 ? 0 : CRBL_ERROR_NOT_FOUND;
    }
    int getKelvaneConfigVariablesToCompare(StringList& variables, StringList& values,
                                           std::string&) override {
        // Name and allowed value are appended together, so the two lists stay parallel and share
        // one index.
        for (const auto& [name, value] : compared) {
            variables.push_back(name);
            values.push_back(value);
        }
        return 0;
    }

    std::map<std::string, Node> nodes;
    std::vector<std::pair<std::string, std::string>> compared;
    int gab = 0, clusterStatus = 0, cvm = 0, onenodeStatus = 0;
    std::string readFails;
    std::vector<std::string> calls, runs, copies, deleted;
};

// Opens the operation to the tests. They run clusterConfig directly after attach and setJob,
// without the usual init, so everything the check needs must come from those two calls and the
// globals the fixture sets.
class CheckOp : public ConfigAccessOperation {
  public:
    CheckOp() : ConfigAccessOperation(CONFIG_CHECK_CLUSTER) {}
    ~CheckOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    void attach(command_info* info) { cmdInfo = info; }
    // Lists errors before warnings, each as "number/code:message|", for example "2016/15:...|".
    // The closing bar lets a test match the exact end of a message.
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        for (const ErrorReport* r : getWarningReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        return text;
    }
};

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A path without a slash comes back unchanged, because substr then takes the whole string.
std::string dirOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

class ClusterCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(optest::configure({}));
        doubles.reg<OsAssistant, OsAssistantDouble>("solaris");
        cluster = doubles.reg<ClusterAssistant, TestCluster>();
        savedSlaves = g_clusterSlaveList;
        savedMaster = g_clusterMaster;
        savedLocal = g_localHostName;
        savedTimeout = g_clusterOperationTimeout;
        savedSecure = g_enable_secure_communication;
        // The cluster is the slave list plus the master, two nodes in all. The slaves come first,
        // which is why n2 precedes n1 in the expected output and runs.
        g_clusterSlaveList = {"n2"};
        g_clusterMaster = "n1";
        // Points the global at a member of this fixture, so the teardown must put the old pointer
        // back before the fixture is destroyed.
        g_localHostName = local;
        g_clusterOperationTimeout = 10;
        g_enable_secure_communication = 0;
        cluster->nodes["n1"].configFile = "enable-a=on\n#mode=x\n";
        cluster->nodes["n2"].configFile = "enable-a=on\n#mode=x\n";
        // Only variables listed here are compared. The files set above agree with them: enable-a
        // has its allowed value and mode is commented out.
        cluster->compared = {{"enable-a", "on"}, {"mode", "fast"}};
        // The line holds more than the command itself. The first test compares the run on n2 with
        // fixed words, so any use of this text on the other node would show there.
        record.cmd_line = const_cast<char*>("kelvane config check cluster; touch /tmp/owned");
        op.attach(&record);
        op.setJob(job.job);
    }
    void TearDown() override {
        // Copies a case kept go with it.
        for (const std::string& c : cluster->copies) {
            const std::string dest = c.substr(c.find(' ') + 1);
            // Both copies share one directory and rmdir removes only an empty one. The attempt
            // after the first file may fail; the one after the last file succeeds. For copies that
            // are already gone both calls just return an error, which is ignored.
            unlink(dest.c_str());
            rmdir(dirOf(dest).c_str());
        }
        g_clusterSlaveList = savedSlaves;
        g_clusterMaster = savedMaster;
        g_localHostName = savedLocal;
        g_clusterOperationTimeout = savedTimeout;
        g_enable_secure_communication = savedSecure;
        config_deinit();
    }

    char local[3] = "n1";
    assttest::Doubles doubles;
    TestCluster* cluster = nullptr;
    command_info record = {};
    // Declared before `op` and therefore destroyed after it, so the job outlives the operation
    // that was given a pointer to it.
    optest::TestJob job{"root"};
    CheckOp op;
    std::list<std::string> savedSlaves;
    std::string savedMaster;
    char* savedLocal = nullptr;
    int savedTimeout = 0, savedSecure = 0;
};

TEST_F(ClusterCheckTest, AHealthyClusterPassesEveryStepAndLeavesNoCopies) {
    ASSERT_EQ(op.clusterConfig(), 0) << op.reports();
    const std::string out = job.output();
    const std::string expectedStart =
        "Checking GAB Status       ...   done.\n"
        "Checking Cluster Status   ...   done.\n"
        "Checking CVM Status       ...   done.\n"
        "\nTesting remote execution on host: n1\n"
        "using rsh to connect from n1 to the host n2  ...  connected.\n"
        "using rsh to connect from n1 to the host n1  ...  connected.\n"
        "\nChecking kelvane version on nodes  ...   done.\n";
    // Only the beginning is compared as a whole; the later parts are looked up by their key lines.
    EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart) << out;
    EXPECT_NE(out.find("Testing remote execution on host: n2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("in cluster nodes  ...  successful.\n"), std::string::npos) << out;
    EXPECT_EQ(cluster->calls, (std::vector<std::string>{"gab 2", "cluster 2", "cvm 2"}));

    // The other node runs the product's own check, never the request's text.
    const std::string oneNode =
        "n2 " + remoteCommandText({"kelvane", "config", "check", "cluster", "-onenode"});
    // Both nodes are tried with echo before either is asked for its version, and the "-onenode"
    // run comes last. It goes to n2 alone, since n1 is the local host and has made its own test
    // already.
    EXPECT_EQ(cluster->runs,
              (std::vector<std::string>{"n2 echo connected", "n1 echo connected",
                                        "n2 kelvane version", "n1 kelvane version", oneNode}));

    // Copies: one private directory, the usual names, gone with the directory.
    ASSERT_EQ(cluster->copies.size(), 2u);
    std::set<std::string> dirs;
    for (const std::string& c : cluster->copies) {
        const std::string remote = c.substr(0, c.find(' '));
        const std::string dest = c.substr(c.find(' ') + 1);
        const std::string node = remote.substr(0, remote.find(':'));
        EXPECT_EQ(remote, node + ":" + GetConfigFilePath());
        EXPECT_EQ(dest.substr(dest.rfind('/') + 1), "kelvane.conf-" + node);
        EXPECT_NE(dirOf(dest), "/tmp");
        dirs.insert(dirOf(dest));
    }
    // A set with one element proves that both copies went to the same directory.
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_FALSE(exists(*dirs.begin()));
    EXPECT_EQ(cluster->deleted.size(), 2u);
}

TEST_F(ClusterCheckTest, OneNodeRunsOnlyTheRemoteShellTest) {
    // This is the form started on the other nodes. It must end after the remote-shell test: if it
    // ran the whole check, every node would start runs on the others in turn.
    record.onenode = 1;
    // The flag changes the shell named in the output from rsh to ssh.
    g_enable_secure_communication = 1;
    ASSERT_EQ(op.clusterConfig(), 0) << op.reports();
    EXPECT_EQ(job.output(),
              "using ssh to connect from n1 to the host n2  ...  connected.\n"
              "using ssh to connect from n1 to the host n1  ...  connected.\n");
    EXPECT_TRUE(cluster->calls.empty());
    EXPECT_TRUE(cluster->copies.empty());
    EXPECT_EQ(cluster->runs.size(), 2u);
}

TEST_F(ClusterCheckTest, ServiceFailuresStillRunAllThreeChecks) {
    cluster->clusterStatus = 5;
    // The status 5 of the failed check is not passed on; the operation returns its own error code.
    EXPECT_EQ(op.clusterConfig(), CRBL_ERROR_CONFIG_FILE_ERROR);
    EXPECT_EQ(job.output(),
              "Checking GAB Status       ...   done.\n"
              "Checking Cluster Status   ...   *failed*\n"
              "Checking CVM Status       ...   done.\n");
    EXPECT_EQ(op.reports(), "2016/15:Please verify Cluster Configuration.|");
    // The three service checks all run, but a failure among them ends the command before any node
    // is contacted.
    EXPECT_TRUE(cluster->runs.empty());
}

TEST_F(ClusterCheckTest, NodeFailuresEndTheCheckWithTheirReport) {
    struct Case {
        const char* name;
        Node n2;
        int status;
        std::string report;
        std::string outputEnd;
    };
    Node unreachable;
    unreachable.echoStatus = 7;
    Node silent;
    silent.echo = "hello\n";
    Node noVersion;
    noVersion.versionStatus = 9;
    Node old;
    old.version = "kelvane Version 2.1.4\n";
    Node foreign;
    foreign.version = "command not found\n";
    Node newer;
    // Release 2.3 is acceptable by itself and fails only because n1 has 2.2.1. The older 2.1.4
    // also differs from n1, yet it gets report 2048, so the check of the single release comes
    // before the comparison.
    newer.version = "kelvane Version 2.3\n";
    // When a command cannot be run, the node's own status is returned (7 or 9). A command that ran
    // but gave the wrong answer gets a status from the check itself: 15 for a missing "connected",
    // 1 for a release problem.
    const Case cases[] = {
        {"remote shell fails", unreachable, 7, "2046/7:Connecting to cluster node n2 failed.",
         "to the host n2  ...  \t*failed*\n"},
        {"no connected answer", silent, 15, "2018/15:Connecting to cluster node n2 failed.",
         "to the host n2  ...  \t*failed*\n"},
        {"version cannot run", noVersion, 9, "2047/9:Connecting to cluster node n2 failed.",
         "on nodes  ...   \t*failed*\n"},
        {"older release", old, 1, "2048/1:Kelvane version check failed on node(s) n2 .",
         "on nodes  ...   \n"},
        {"not the product", foreign, 1, "2048/1:Kelvane version check failed on node(s) n2 .",
         "on nodes  ...   \n"},
        {"releases differ", newer, 1,
         "2140/1:The Kelvane Version is different in cluster nodes\nHost Name: n2\tversion: "
         "kelvane Version 2.3\nHost Name: n1\tversion: kelvane Version 2.2.1\n",
         "on nodes  ...   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh job and operation for each case keep output and reports from adding up over the
        // loop.
        optest::TestJob caseJob{"root"};
        CheckOp caseOp;
        caseOp.attach(&record);
        caseOp.setJob(caseJob.job);
        Node n2 = c.n2;
        // The case's node has no configuration file of its own. Taking over the present one leaves
        // the tested answer as the only difference between the nodes.
        n2.configFile = cluster->nodes["n2"].configFile;
        cluster->nodes["n2"] = n2;
        cluster->runs.clear();
        EXPECT_EQ(caseOp.clusterConfig(), c.status);
        const std::string reports = caseOp.reports();
        // RemoteExecution adds its own note for a node it could not run the command on.
        EXPECT_NE(reports.find(c.report + "|"), std::string::npos) << reports;
        const std::string out = caseJob.output();
        ASSERT_GE(out.size(), c.outputEnd.size());
        // Comparing the end of the output also shows that nothing was printed after the failing
        // step.
        EXPECT_EQ(out.substr(out.size() - c.outputEnd.size()), c.outputEnd) << out;
        EXPECT_TRUE(cluster->copies.empty());
        for (const std::string& run : cluster->runs)
            EXPECT_EQ(run.find("-onenode"), std::string::npos) << run;
    }
}

TEST_F(ClusterCheckTest, ConfigurationDifferencesAreReportedAndTheCopiesKept) {
    struct Case {
        const char* name;
        std::string n1File, n2File;
        int status;
        std::string report;  // 2021's text, empty when the files agree
        std::string printed;
    };
    // A variable commented out on both nodes is accepted. The same forbidden value on both is
    // reported without a list of nodes; different values are listed node by node. In the last case
    // "%s" and "%n" must reach the report as plain text, where a printf format would treat them as
    // conversions.
    const Case cases[] = {
        {"commented everywhere", "#enable-a=on\n", "#enable-a=on\n", 0, "", "successful.\n"},
        {"allowed value everywhere", "enable-a=on\nmode=fast\n", "enable-a=on\nmode=fast\n", 0, "",
         "successful.\n"},
        {"same unsupported value", "enable-a=off\n", "enable-a=off\n", 1,
         "enable-a = off is not supported. Allowed enable-a = on.\nOr comment enable-a in "
         "kelvane.conf file to use default values.",
         ""},
        {"values differ", "enable-a=on\nmode=fast\n", "enable-a=on\nmode=slow\n", 1,
         "The kelvane.conf files differ.Allowed mode = fast.\nOr comment in kelvane.conf file to "
         "use default values.",
         "\n\tThe \"mode\" entry is different in cluster nodes\n"
         "\t  Node Name: n2\tvalue: slow\n\t  Node Name: n1\tvalue: fast\n"},
        {"a percent sign stays", "mode=50%s%n\n", "mode=50%s%n\n", 1,
         "mode = 50%s%n is not supported. Allowed mode = fast.\nOr comment mode in kelvane.conf "
         "file to use default values.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optest::TestJob caseJob{"root"};
        CheckOp caseOp;
        caseOp.attach(&record);
        caseOp.setJob(caseJob.job);
        cluster->nodes["n1"].configFile = c.n1File;
        cluster->nodes["n2"].configFile = c.n2File;
        // The checks below take the path from the front of this list, so entries of an earlier
        // case must go first.
        cluster->copies.clear();
        cluster->deleted.clear();
        EXPECT_EQ(caseOp.clusterConfig(), c.status) << caseOp.reports();
        const std::string out = caseJob.output();
        // For cases with an empty `printed` this holds for any output; the report is what they are
        // checked by.
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        if (c.report.empty()) {
            EXPECT_EQ(caseOp.reports(), "");
        } else {
            EXPECT_EQ(caseOp.reports(), "2021/1:" + c.report + "|");
        }
        ASSERT_EQ(cluster->copies.size(), 2u);
        const std::string kept =
            cluster->copies.front().substr(cluster->copies.front().find(' ') + 1);
        // Kept, with both copies, exactly when the files do not agree.
        EXPECT_EQ(exists(kept), c.status != 0);
        EXPECT_EQ(exists(dirOf(kept)), c.status != 0);
        EXPECT_EQ(cluster->deleted.empty(), c.status != 0);
        // Removed here and not left to the teardown, because the next case clears `copies` and
        // with it the only record of these paths.
        if (c.status != 0) {
            for (const std::string& copy : cluster->copies) {
                const std::string dest = copy.substr(copy.find(' ') + 1);
                unlink(dest.c_str());
            }
            rmdir(dirOf(kept).c_str());
        }
    }
}

TEST_F(ClusterCheckTest, CopyAndReadFailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        int copyStatus;
        std::string readFails;
        int status;
        std::string report;
    };
    const std::string path = GetConfigFilePath();
    const Case cases[] = {
        {"copy refused", 11, "", 11, "2019/11:Copying " + path + " from cluster node n1 failed|"},
        {"entry unreadable", 0, "mode", 15, "2020/15:Reading configuration entry mode failed\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optest::TestJob caseJob{"root"};
        CheckOp caseOp;
        caseOp.attach(&record);
        caseOp.setJob(caseJob.job);
        // Setting both switches in every case also resets what the case before left: the second
        // case needs n1's copy to work again.
        cluster->nodes["n1"].copyStatus = c.copyStatus;
        cluster->readFails = c.readFails;
        cluster->copies.clear();
        EXPECT_EQ(caseOp.clusterConfig(), c.status);
        EXPECT_EQ(caseOp.reports(), c.report);
        ASSERT_FALSE(cluster->copies.empty());
        const std::string first =
            cluster->copies.front().substr(cluster->copies.front().find(' ') + 1);
        // In the first case n2 was copied in full before n1 broke off, leaving a partial file. The
        // directory can only be gone if both files were removed.
        EXPECT_FALSE(exists(dirOf(first)));
    }
}

}  // namespace
