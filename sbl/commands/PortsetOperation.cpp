#include "sbl/commands/PortsetOperation.h"

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"

int PortsetOperation::init(int, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    reportError("PortsetOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 0,
                "Portset commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int PortsetOperation::addPortsets() {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int PortsetOperation::listPortsets() {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int PortsetOperation::deletePortsets() {
    return CRBL_ERROR_NOT_SUPPORTED;
}
