// Operation: where a cluster-wide ("-devicetype shared") command runs. Such a command runs on
// the cluster master; a command that arrives on another node is run on the master through
// the remote execution of the cluster assistant, and the child daemon that got it ends with
// the master's status once the client has seen it.
#include <unistd.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/command_info.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// After the client has been told of the completion, the process lingers so that the
// client's last status poll is still answered.
constexpr unsigned kLingerAfterReportSeconds = 3;

template <class Kind>
Kind* firstAssistant() {
    if (Kind::assistantList == nullptr || Kind::assistantList->empty()) return nullptr;
    return Kind::assistantList->front();
}

// The words of a command line. The master gets every word quoted, so that no text of the
// request can become shell syntax there.
std::vector<std::string> commandWords(const char* commandLine) {
    std::vector<std::string> words;
    std::istringstream in(commandLine != nullptr ? commandLine : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

int Operation::setupClusterExecution(bool shipToMaster) {
    std::string errorText;
    OsAssistant* os = firstAssistant<OsAssistant>();
    bool capable = false;
    int status = os != nullptr ? os->hasCapability(eOsCanSupportSFRACCluster, capable, errorText)
                               : CRBL_ERROR_NOT_FOUND;
    if (status != 0) return status;
    if (!capable) {
        reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2028,
                    "Host OS is not supported for -devicetype shared operations.\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    ClusterAssistant* cluster = firstAssistant<ClusterAssistant>();
    if (cluster == nullptr) {
        reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2027,
                    "Cluster software is not installed on this system. Cluster wide operation "
                    "cannot be done.\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    capable = false;
    status = cluster->hasCapability(eClusterCanDoSharedOperation, capable, errorText);
    if (status != 0) return status;
    if (!capable) {
        reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2029,
                    "Cluster software is not supported for -devicetype shared operations.\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    bool clustered = false;
    status = cluster->isClusteredHost(clustered);
    if (status != 0) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: isClusteredHost failed ret = %d \n", status);
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    if (!clustered) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: not clustered host ret = %d \n", status);
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    StringList slaves;
    std::string master;
    status = cluster->getAllNodes(master, slaves, errorText);
    if (status != 0) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: getAllNodes failed ret = %d \n", status);
        reportError("Operation", "???", status, CRBL_ADMINERROR_LEVEL, 2030,
                    "Could not get all the nodes in the cluster.\n");
        return status;
    }
    slaves.unique();
    g_clusterMaster = master;
    g_clusterSlaveList = slaves;
    std::string nodes = "Master: " + master + " Slave(s): ";
    for (const std::string& s : slaves) nodes += s + ", ";
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::setupClusterExecution: Cluster nodes: %s \n",
             nodes.c_str());

    status = os->setClusterNodeList(master, slaves, errorText);
    if (status != 0) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: setClusterNodeList failed ret = %d \n", status);
        return status;
    }
    status = cluster->setRemoteExecMethod(g_enable_secure_communication, errorText);
    if (status != 0) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: setRemoteExecMethod failed ret = %d \n",
                 status);
        return status;
    }
    bool isMaster = false;
    status = cluster->isMaster(isMaster, errorText);
    if (status != 0) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::setupClusterExecution: isMaster failed ret = %d \n",
                 status);
        reportError("Operation", "???", status, CRBL_ADMINERROR_LEVEL, 2031,
                    "Could not determine if node is cluster master.\n");
        return status;
    }
    if (isMaster || !shipToMaster) return 0;
    // The master runs the command for the requesting user of the job; a command without a
    // job (run in-process by a script) has none.
    if (job == nullptr) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: no job to ship to cluster master %s \n",
                 master.c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }

    const char* commandLine = cmdInfo != nullptr ? cmdInfo->cmd_line : nullptr;
    OP_TRACE(CRBL_INFO_LEVEL,
             "Operation::setupClusterExecution: shipping command %s to cluster master %s \n",
             commandLine != nullptr ? commandLine : "", master.c_str());
    std::list<std::string> outputs;
    {
        RemoteExecution remote(this, false, true);
        status = remote.doRemoteExecution({master}, remoteCommandText(commandWords(commandLine)),
                                          "Execution started on cluster master",
                                          g_clusterOperationTimeout, outputs);
    }
    if (status == CRBL_ERROR_TIMEOUT_EXPIRED) {
        printOutput("Remote Execution of command on slave node " + master +
                    " timed out.\nPossible reason could be that timeout is too less for that "
                    "system.\nYou can increase the cluster connect timeout in kelvane.conf "
                    "file.\nPlease do the necessary cleanup manually. Also, please check the "
                    "operation \ncan be restricted to lesser jobs to be done so that time "
                    "required is reduced.\n");
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setupClusterExecution: Remote Execution of command on slave node time "
                 "out");
    }
    if (status != 0) apiUpdateErrorReport(cmdType);
    crbl_job_finish(job, status);
    OP_TRACE(CRBL_INFO_LEVEL,
             "Operation::setupClusterExecution: job status set to completed.  Waiting for client "
             "to get the output");
    for (;;) {
        if (crbl_job_end_reported(job)) break;
        sleep(1);
    }
    sleep(kLingerAfterReportSeconds);
    exit(status);
}
