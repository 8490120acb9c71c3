// Running a command-line request on other nodes of the host's cluster. This build carries the
// interface only: there are no other nodes and every remote run answers 1 (not supported).
#ifndef SBL_DAEMON_REMOTEEXECUTION_H
#define SBL_DAEMON_REMOTEEXECUTION_H

#include <list>
#include <string>
#include <vector>

class Operation;

class RemoteExecution {
  public:
    // The other nodes of the cluster, in order (empty outside a cluster).
    static std::list<std::string> slaveNodes();
    // Runs the client with args (each one word, never shell text) on node alone within
    // timeoutSeconds; output receives the node's text. 63 when the node timed out.
    static int doRemoteExecution(Operation* operation, const std::string& node,
                                 const std::vector<std::string>& args, int timeoutSeconds,
                                 std::string& output);
};

#endif  // SBL_DAEMON_REMOTEEXECUTION_H
