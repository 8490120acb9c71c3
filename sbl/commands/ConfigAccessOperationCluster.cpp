// The cluster configuration check (config check cluster): whether the host cluster can carry
// cluster-wide storage commands. The node the command is typed on drives it: the cluster
// services, the remote shell from here to every node (and, through "-onenode" runs started on
// the other nodes, from each of them), the product release of every node and the variables of
// the nodes' configuration files that must agree.
//
// The configuration files of the nodes are copied into a directory this process makes for the
// purpose (never straight into /tmp under a predictable name): it is removed with the copies
// when the files agree and kept, its path traced, when they differ so that they can be
// looked at.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/commands/ConfigAccessOperation.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/command_info.h"

#define CC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

const char* const kObject = "ConfigOperation";
const char* const kMinimumRelease = "kelvane Version 2.2";
const char* const kCopyPrefix = "kelvane.conf-";
// mkdtemp template of the directory that holds the nodes' copies.
const char* const kCopyDirTemplate = "/tmp/kelvane.cluster-check.XXXXXX";

template <class Kind>
Kind* singleAssistant() {
    std::list<Kind*> assistants;
    if (Kind::assistantList != nullptr) assistants = Kind::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

// The other nodes first, the master last, as the cluster set-up filled them in.
std::list<std::string> clusterNodes() {
    std::list<std::string> nodes(g_clusterSlaveList.begin(), g_clusterSlaveList.end());
    nodes.push_back(g_clusterMaster);
    return nodes;
}

std::string localHostName() {
    return g_localHostName != nullptr ? g_localHostName : "";
}

// A node name becomes part of a file name in the copy directory: it must stay one component.
bool isPlainNodeName(const std::string& node) {
    return !node.empty() && node.find('/') == std::string::npos && node != "." && node != "..";
}

// The directory of the nodes' copies and the copies made in it.
class NodeCopies {
  public:
    ~NodeCopies() { removeAll(nullptr); }
    int make() {
        std::vector<char> name(kCopyDirTemplate, kCopyDirTemplate + strlen(kCopyDirTemplate) + 1);
        if (mkdtemp(name.data()) == nullptr) return errno != 0 ? errno : CRBL_ERROR_INTERNAL_ERROR;
        dir = name.data();
        return 0;
    }
    std::string pathOf(const std::string& node) const { return dir + "/" + kCopyPrefix + node; }
    // Records a copy about to be made (a failed copy may leave part of a file).
    void made(const std::string& node) { copied.push_back(node); }
    // Keeps the directory and what is in it.
    void keep() {
        CC_TRACE(CRBL_INFO_LEVEL,
                 "ConfigAccessOperation::compareKelvaneConfigFiles: the nodes' kelvane.conf "
                 "copies are kept in %s\n",
                 dir.c_str());
        dir.clear();
        copied.clear();
    }
    // Removes the copies through the cluster assistant, in node order, then the directory.
    // The first failing removal is answered (the rest stay); 0 when all went.
    int removeAll(ClusterAssistant* cluster) {
        if (dir.empty()) return 0;
        int status = 0;
        while (!copied.empty()) {
            const std::string path = pathOf(copied.front());
            std::string errorText;
            // Without the assistant (a check that failed on the way) whatever is there goes;
            // a copy that was never written is no failure.
            if (cluster == nullptr)
                unlink(path.c_str());
            else
                status = cluster->deleteTemporaryFiles(path, errorText);
            if (status != 0) {
                CC_TRACE(CRBL_ADMINERROR_LEVEL,
                         "ConfigAccessOperation: removing %s failed => %d: %s\n", path.c_str(),
                         status, errorText.c_str());
                keep();
                return status;
            }
            copied.pop_front();
        }
        if (rmdir(dir.c_str()) != 0)
            CC_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigAccessOperation: rmdir %s failed: %s\n",
                     dir.c_str(), strerror(errno));
        dir.clear();
        return 0;
    }

  private:
    std::string dir;
    std::list<std::string> copied;
};

// Runs command on one node; output becomes its answer (or, on a failure, its error text).
int runOnNode(RemoteExecution& remote, const std::string& node, const std::string& command,
              const std::string& header, std::string& output) {
    std::list<std::string> outputs;
    int status =
        remote.doRemoteExecution({node}, command, header, g_clusterOperationTimeout, outputs);
    output = outputs.empty() ? "" : outputs.front();
    return status;
}

// The comparison of the nodes' configuration files: 0 when they agree (the copies removed), 1
// when they differ (the copies kept), else the failing step's status.
int compareConfigFiles(Operation& op, const std::list<std::string>& nodes) {
    const char* configPath = GetConfigFilePath();
    const std::string path = configPath != nullptr ? configPath : "";
    OsAssistant* os = singleAssistant<OsAssistant>();
    ClusterAssistant* cluster = singleAssistant<ClusterAssistant>();
    if (os == nullptr || cluster == nullptr) return CRBL_ERROR_INTERNAL_ERROR;

    StringList variables, allowed;
    std::string errorText;
    int status = cluster->getKelvaneConfigVariablesToCompare(variables, allowed, errorText);
    CRBL_ASSERT(status == 0 && variables.size() == allowed.size());
    if (status != 0 || variables.size() != allowed.size()) {
        CC_TRACE(CRBL_FATALERROR_LEVEL,
                 "ConfigAccessOperation::compareKelvaneConfigFiles: variables to compare: %d %s\n",
                 status, errorText.c_str());
        return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    }

    op.printOutput("\nChecking for differences in kelvane.conf file in cluster nodes  ...  ");
    NodeCopies copies;
    status = copies.make();
    if (status != 0) {
        op.printOutput("*failed*\n");
        CC_TRACE(CRBL_FATALERROR_LEVEL,
                 "ConfigAccessOperation::compareKelvaneConfigFiles: mkdtemp failed => %d\n",
                 status);
        op.reportError(kObject, "???", status, CRBL_FATALERROR_LEVEL, 2019,
                       "Copying %s from cluster node %s failed", path.c_str(),
                       nodes.empty() ? "" : nodes.front().c_str());
        return status;
    }
    for (const std::string& node : nodes) {
        status = CRBL_ERROR_INVALID_NAME;
        if (isPlainNodeName(node)) {
            copies.made(node);
            status = cluster->remoteCopyFile(node + ":" + path, copies.pathOf(node), errorText);
        }
        if (status != 0) {
            op.printOutput("*failed*\n");
            op.reportError(kObject, "???", status, CRBL_FATALERROR_LEVEL, 2019,
                           "Copying %s from cluster node %s failed", path.c_str(), node.c_str());
            return status;
        }
    }

    std::string details, toComment;
    bool differ = false;
    auto value = allowed.begin();
    for (auto variable = variables.begin(); variable != variables.end(); ++variable, ++value) {
        std::vector<std::string> values;
        std::set<std::string> distinct;
        for (const std::string& node : nodes) {
            std::string entry;
            status = cluster->readConfigEntry(copies.pathOf(node), *variable, entry, errorText);
            if (status != 0) {
                op.reportError(kObject, "???", status, CRBL_FATALERROR_LEVEL, 2020,
                               "Reading configuration entry %s failed\n", variable->c_str());
                return status;
            }
            values.push_back(entry);
            distinct.insert(entry);
        }
        if (distinct.size() == 1) {
            const std::string& only = *distinct.begin();
            if (only == "commented" || only == *value) continue;
            details += *variable + " = " + only + " is not supported. " + "Allowed " + *variable +
                       " = " + *value + ".\n";
            toComment += *variable + " ";
        } else if (distinct.size() > 1) {
            op.printOutput("\n\tThe \"" + *variable + "\" entry is different in cluster nodes\n");
            size_t i = 0;
            for (const std::string& node : nodes)
                op.printOutput("\t  Node Name: " + node + "\tvalue: " + values[i++] + "\n");
            details += "Allowed " + *variable + " = " + *value + ".\n";
            differ = true;
        }
    }

    if (differ || !details.empty()) {
        op.printOutput("\n");
        const std::string text = std::string(differ ? "The kelvane.conf files differ." : "") +
                                 details + "Or comment " + toComment +
                                 "in kelvane.conf file to use default values.";
        // The values come from the nodes' files: the text is an argument, never a format.
        op.reportError(kObject, "???", 1, CRBL_WARNING_LEVEL, 2021, "%s", text.c_str());
        copies.keep();
        return 1;
    }
    op.printOutput("successful.\n");
    status = copies.removeAll(cluster);
    if (status != 0) {
        op.printOutput("*failed*\n");
        op.reportError(kObject, "???", status, CRBL_WARNING_LEVEL, 2022,
                       "Deleting temporary file in /tmp directory failed.");
        return status;
    }
    return 0;
}

}  // namespace

int ConfigAccessOperation::clusterConfig() {
    CC_TRACE(CRBL_INFO_LEVEL, "ConfigAccessOperation::clusterConfig\n");
    ClusterAssistant* cluster = singleAssistant<ClusterAssistant>();
    if (cluster == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const std::list<std::string> nodes = clusterNodes();
    const std::string shell = g_enable_secure_communication != 0 ? "ssh" : "rsh";
    const std::string local = localHostName();
    const command_info* record = getCmdInfo();
    const bool oneNode = record != nullptr && record->onenode;

    int ret = checkRbacAllFilers("KV.Config.Read");
    if (ret != 0) return ret;

    if (!oneNode) {
        std::string errorText;
        bool failed = false;
        auto line = [&](const char* title, int status) {
            printOutput(title);
            printOutput(status == 0 ? "   done.\n" : "   *failed*\n");
            if (status != 0) {
                CC_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigAccessOperation::clusterConfig: %s %d: %s\n",
                         title, status, errorText.c_str());
                failed = true;
            }
        };
        const StringList nodeList(nodes.begin(), nodes.end());
        line("Checking GAB Status       ...",
             cluster->checkGabStatus(static_cast<int>(nodes.size()), errorText));
        line("Checking Cluster Status   ...", cluster->checkClusterStatus(nodeList, errorText));
        line("Checking CVM Status       ...", cluster->checkCvmStatus(nodeList, errorText));
        if (failed) {
            reportError(kObject, "???", CRBL_ERROR_CONFIG_FILE_ERROR, CRBL_ADMINERROR_LEVEL, 2016,
                        "Please verify Cluster Configuration.");
            return CRBL_ERROR_CONFIG_FILE_ERROR;
        }
        printOutput("\nTesting remote execution on host: " + local + "\n");
    }

    RemoteExecution remote(this, false, false);
    for (const std::string& node : nodes) {
        printOutput("using " + shell + " to connect from " + local + " to the host " + node +
                    "  ...  ");
        std::string output;
        int status = runOnNode(remote, node, "echo connected", "", output);
        if (status != 0) {
            printOutput("\t*failed*\n");
            reportError(kObject, "???", status, CRBL_ADMINERROR_LEVEL, 2046,
                        "Connecting to cluster node %s failed.", node.c_str());
            return status;
        }
        if (output.find("connected") == std::string::npos) {
            printOutput("\t*failed*\n");
            reportError(kObject, "???", CRBL_ERROR_CONFIG_FILE_ERROR, CRBL_ADMINERROR_LEVEL, 2018,
                        "Connecting to cluster node %s failed.", node.c_str());
            return CRBL_ERROR_CONFIG_FILE_ERROR;
        }
        printOutput("connected.\n");
    }
    if (oneNode) return ret;

    printOutput("\nChecking kelvane version on nodes  ...   ");
    const size_t minimumLength = strlen(kMinimumRelease);
    std::string failing;
    std::list<std::pair<std::string, std::string>> releases;
    std::set<std::string> distinct;
    for (const std::string& node : nodes) {
        std::string output;
        int status = runOnNode(remote, node, "kelvane version", "", output);
        if (status != 0) {
            printOutput("\t*failed*\n");
            reportError(kObject, "???", status, CRBL_ADMINERROR_LEVEL, 2047,
                        "Connecting to cluster node %s failed.", node.c_str());
            return status;
        }
        // Byte-wise, as many characters as the minimum has: an older release, or an answer
        // that is not the product's, orders before it.
        if (output.compare(0, minimumLength, kMinimumRelease) < 0) failing += node + " ";
        releases.emplace_back(node, output);
        distinct.insert(output);
    }
    if (!failing.empty()) {
        printOutput("\n");
        reportError(kObject, "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2048,
                    "Kelvane version check failed on node(s) %s.", failing.c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    if (distinct.size() > 1) {
        printOutput("\n");
        std::string text = "The Kelvane Version is different in cluster nodes\n";
        for (const auto& [node, output] : releases)
            text += "Host Name: " + node + "\tversion: " + output;
        reportError(kObject, "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2140, "%s",
                    text.c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    printOutput("done.\n");

    // The other nodes test their remote shell too. The command they run is this product's own
    // check built here, never text taken from the request, which any client may have set.
    const std::string oneNodeCommand =
        remoteCommandText({"kelvane", "config", "check", "cluster", "-onenode"});
    RemoteExecution others(this, false, true);
    for (const std::string& node : nodes) {
        if (node == local) continue;
        printOutput("\n");
        std::string output;
        int status =
            runOnNode(others, node, oneNodeCommand, "Testing remote execution on host", output);
        if (status != 0)
            CC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ConfigAccessOperation::clusterConfig: -onenode check on %s failed => %d\n",
                     node.c_str(), status);
    }
    return compareKelvaneConfigFiles(nodes);
}

int ConfigAccessOperation::compareKelvaneConfigFiles(const std::list<std::string>& nodes) {
    return compareConfigFiles(*this, nodes);
}
