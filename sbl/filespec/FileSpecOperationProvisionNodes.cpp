// LUN connect and disconnect on the other nodes of the host's cluster: the product's own
// storage connect or disconnect runs there for the same LUNs, one node after the other.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/shellquote.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Seconds the child daemon stays after the client fetched the time-out, so that the reply
// leaves the process before it ends.
constexpr unsigned kLingerAfterReportSeconds = 3;

// The part of a node's output the user is shown: what stands before a marker of an outcome
// the caller accepts (the node cannot see the LUNs, or it only warned).
std::string cutAtMarker(const std::string& output, bool& markerFound) {
    size_t at = output.find("0001-488 Admin error");
    if (at == std::string::npos) at = output.find("0001-669 Warning");
    markerFound = at != std::string::npos;
    return markerFound ? output.substr(0, at) : output;
}

}  // namespace

int FileSpecOperation::connectDisconnectLunsToSlaveNodes(const std::list<SoftPointer*>& luns,
                                                         bool connect) {
    // The names come from the storage system and the command line: each is one quoted word
    // on the node, never shell text.
    std::string command =
        connect ? "kelvane storage connect -lun " : "kelvane storage disconnect -lun ";
    for (const SoftPointer* lun : luns) command += crbl_shell_quote(lun->getName()) + " ";
    const int cmd = getCmdType();
    if (getDeviceType() == 1 && (cmd == SNAP_CONNECT || cmd == KVAPI_SNAPSHOT_CONNECT ||
                                 cmd == KVAPI_DATASET_SNAP_CONNECT || cmd == SNAP_DISCONNECT ||
                                 cmd == KVAPI_SNAPSHOT_DISCONNECT))
        command += " -onenode ";
    const std::string prefix =
        connect ? " Connecting cluster node: " : " Disconnecting cluster node: ";
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::connectDisconnectLunsToSlaveNodes: %s \n",
             command.c_str());

    RemoteExecution remote(this, false, false);
    g_clusterSlaveList.sort();
    g_clusterSlaveList.unique();
    if (g_clusterSlaveList.empty()) return 0;
    const std::list<std::string> nodes(g_clusterSlaveList.begin(), g_clusterSlaveList.end());
    for (const std::string& node : nodes) {
        printOutput(prefix + node + "\n");
        std::list<std::string> outputs;
        int status =
            remote.doRemoteExecution({node}, command, "", g_clusterOperationTimeout, outputs);
        const std::string output = outputs.empty() ? std::string() : outputs.front();
        bool marker = false;
        if (status == 0) {
            printOutput(cutAtMarker(output, marker));
            continue;
        }
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::connectDisconnectLunsToSlaveNodes: %s of luns on the slave "
                 "node %s failed => %d\n",
                 connect ? "connect" : "disconnect", node.c_str(), status);
        if (CRBL_SUBERROR(status) != CRBL_ERROR_TIMEOUT_EXPIRED) {
            if (!output.empty()) printOutput(cutAtMarker(output, marker));
            return marker ? 0 : status;
        }
        printOutput("Remote Execution of command on slave node " + node +
                    " timed out.\nPossible reason could be that timeout is too less for that "
                    "system.\nYou can increase the cluster connect timeout in kelvane.conf "
                    "file.\nPlease do the necessary cleanup manually. Also, please check the "
                    "operation \ncan be restricted to lesser jobs to be done so that time "
                    "required is reduced.\n");
        Job* job = getJob();
        if (job == nullptr) {
            // Without a job there is no client to wait for; the node state is unknown, so the
            // caller must not go on as if the node had let go of the LUNs.
            FS_TRACE(CRBL_FATALERROR_LEVEL,
                     "FileSpecOperation::connectDisconnectLunsToSlaveNodes: time-out without a "
                     "job\n");
            return CRBL_ERROR_TIMEOUT_EXPIRED;
        }
        // The result goes first, so that the status reply carries the time-out rather than
        // a failed job with return code 0.
        crbl_job_finish(job, CRBL_ERROR_TIMEOUT_EXPIRED);
        FS_TRACE(CRBL_VERBOSE_LEVEL,
                 "Operation::setupClusterExecution: job status set to completed.  Waiting for "
                 "client to get the output");
        while (!crbl_job_end_reported(job)) sleep(1);
        sleep(kLingerAfterReportSeconds);
        exit(CRBL_ERROR_TIMEOUT_EXPIRED);
    }
    return 0;
}
