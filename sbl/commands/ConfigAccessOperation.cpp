#include "sbl/commands/ConfigAccessOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

int ConfigAccessOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0,
                "Access configuration commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int ConfigAccessOperation::init(int, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    return notAvailable();
}

int ConfigAccessOperation::configAuthenticate(int, command_info*) {
    return notAvailable();
}

int ConfigAccessOperation::accessShow() {
    return notAvailable();
}

int ConfigAccessOperation::clusterConfig() {
    return notAvailable();
}

int ConfigAccessOperation::deinit() {
    return 0;
}
