// The family entries whose operations are not built yet. Each answers "not supported" so that
// the dispatcher's table is whole and a command of such a type ends cleanly.
#include "sbl/daemon/sblcommands.h"

#include "log/trace.h"
#include "common/crbl_errors.h"

namespace {
int notBuilt(const char* entry, int cmdType) {
    CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_API,
              "%s: command type %d is not available in this build\n", entry, cmdType);
    return CRBL_ERROR_NOT_SUPPORTED;
}
}  // namespace

int storageCommand(Job*, int cmdType, command_info*) {
    return notBuilt("storageCommand", cmdType);
}

int configIpMigrateCommand(Job*, int cmdType, command_info*) {
    return notBuilt("configIpMigrateCommand", cmdType);
}

int configAccessCommand(Job*, int cmdType, command_info*) {
    return notBuilt("configAccessCommand", cmdType);
}

int configLunCommand(Job*, int cmdType, command_info*) {
    return notBuilt("configLunCommand", cmdType);
}

int datasetCLICommand(Job*, int cmdType, command_info*) {
    return notBuilt("datasetCLICommand", cmdType);
}

int datasetCommand(Job*, int cmdType, command_info*) {
    return notBuilt("datasetCommand", cmdType);
}

int homecallCommand(Job*, int cmdType, command_info*) {
    return notBuilt("homecallCommand", cmdType);
}

int cloneSplitCommand(Job*, int cmdType, command_info*) {
    return notBuilt("cloneSplitCommand", cmdType);
}
