#include "sbl/commands/DatasetOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

int DatasetOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0, "Dataset commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int DatasetOperation::init(command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    return notAvailable();
}

#define KV_DATASET_DEFINE(type, name)                        \
    int DatasetOperation::name(void*, void*, struct soap*) { \
        return notAvailable();                               \
    }
KV_DATASET_METHODS(KV_DATASET_DEFINE)
#undef KV_DATASET_DEFINE

int DatasetOperation::dataset_rename(const std::string&, const std::string&) {
    return notAvailable();
}

int DatasetOperation::dataset_changehostname(const std::string&, const std::string&,
                                             const std::string&) {
    return notAvailable();
}

int DatasetOperation::dataset_changevolumename(const std::string&, const std::string&,
                                               const std::string&) {
    return notAvailable();
}

int DatasetOperation::deinit() {
    return Operation::deinit();
}
