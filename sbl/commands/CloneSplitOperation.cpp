#include "sbl/commands/CloneSplitOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

int CloneSplitOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0,
                "Clone split commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int CloneSplitOperation::init(command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    return notAvailable();
}

int CloneSplitOperation::clone_split_start(void*, void*) {
    return notAvailable();
}

int CloneSplitOperation::cloneSPlitStop(void*, void*) {
    return notAvailable();
}

int CloneSplitOperation::clone_split_estimate(void*, void*) {
    return notAvailable();
}

int CloneSplitOperation::cloneSplitStatus(void*, void*) {
    return notAvailable();
}

int CloneSplitOperation::cloneSplitResult(void*, void*) {
    return notAvailable();
}
