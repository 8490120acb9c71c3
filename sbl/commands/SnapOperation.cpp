#include "sbl/commands/SnapOperation.h"

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"

int SnapOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0, "Snapshot commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int SnapOperation::init(command_info* record, struct soap*) {
    int ret = initCommand(record);
    return ret != 0 ? ret : notAvailable();
}

int SnapOperation::snapShow(struct soap*, void*) {
    return notAvailable();
}

int SnapOperation::create(struct soap*, void*) {
    return notAvailable();
}

int SnapOperation::snapDelete() {
    return notAvailable();
}

int SnapOperation::snapRename() {
    return notAvailable();
}

int SnapOperation::snapConnect(struct soap*, void*) {
    return notAvailable();
}

int SnapOperation::zureVovudud(struct soap*, void*) {
    return notAvailable();
}

int SnapOperation::acquireVmLock(bool& held) {
    held = false;
    return 0;
}

int SnapOperation::releaseVmLock(bool) {
    return 0;
}

int SnapOperation::deinit() {
    filerNames.clear();
    return Operation::deinit();
}
