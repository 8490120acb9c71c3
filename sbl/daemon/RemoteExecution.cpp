// The least behaviour of remote execution: no other nodes, nothing run.
#include "sbl/daemon/RemoteExecution.h"

#include "common/crbl_errors.h"

std::list<std::string> RemoteExecution::slaveNodes() {
    return {};
}

int RemoteExecution::doRemoteExecution(Operation*, const std::string&,
                                       const std::vector<std::string>&, int, std::string& output) {
    output.clear();
    return CRBL_ERROR_NOT_SUPPORTED;
}
