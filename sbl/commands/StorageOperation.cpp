#include "sbl/commands/StorageOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

int StorageOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0, "Storage commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int StorageOperation::init(command_info* record, struct soap*) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    return notAvailable();
}

int StorageOperation::storageDelete() {
    return notAvailable();
}

int StorageOperation::show() {
    return notAvailable();
}

int StorageOperation::resize() {
    return notAvailable();
}

int StorageOperation::connect() {
    return notAvailable();
}

int StorageOperation::storageDisconnect() {
    return notAvailable();
}

int StorageOperation::hostDisconnect() {
    return notAvailable();
}

int StorageOperation::create(struct soap*, void*) {
    return notAvailable();
}

int StorageOperation::getHostEntities(struct soap*, void*) {
    return notAvailable();
}

int StorageOperation::canCreate(struct soap*, void*) {
    return notAvailable();
}

int StorageOperation::deinit() {
    fullHostInfo = false;
    return Operation::deinit();
}
