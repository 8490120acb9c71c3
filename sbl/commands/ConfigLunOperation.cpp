#include "sbl/commands/ConfigLunOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

int ConfigLunOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0,
                "LUN preparation commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int ConfigLunOperation::init(int, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    return notAvailable();
}

int ConfigLunOperation::prepareLuns() {
    return notAvailable();
}

int ConfigLunOperation::checkLuns() {
    return notAvailable();
}

int ConfigLunOperation::deinit() {
    return 0;
}
