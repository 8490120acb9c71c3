#include "sbl/commands/DatasetOperation.h"

#include "common/crbl_errors.h"
#include "sbl/daemon/command_info.h"

const char* const DatasetOperation::kNotAvailableText =
    "Dataset operations are not available in this build";

int DatasetOperation::notAvailable() {
    reportError(getCommandTypeName(cmdType), "Operation", CRBL_ERROR_NOT_SUPPORTED,
                CRBL_COMMANDERROR_LEVEL, 0, "Dataset commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int DatasetOperation::refuseDatasetCall() {
    Operation* target = m_owner != nullptr ? m_owner : this;
    const int type = m_owner != nullptr ? m_owner->getCmdType() : cmdType;
    target->reportError(getCommandTypeName(type), "DatasetOperation", CRBL_ERROR_NOT_SUPPORTED,
                        CRBL_COMMANDERROR_LEVEL, 0, "%s\n", kNotAvailableText);
    return CRBL_ERROR_NOT_SUPPORTED;
}

bool DatasetOperation::isDatasetOperation() {
    return true;
}

int DatasetOperation::setParams(Operation* owner) {
    if (owner == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    // The dataset parameters are read from the owner's command record; the job stays the
    // owner's alone (this operation never talks to the client).
    m_owner = owner;
    cmdInfo = owner->getCmdInfo();
    return 0;
}

int DatasetOperation::getSnapNameBasedOnBackupData(const std::string&, std::string&, bool,
                                                   std::string&) {
    return refuseDatasetCall();
}

int DatasetOperation::getRemoteSnapNameForSnapshot(const std::string&, std::string&) {
    return refuseDatasetCall();
}

int DatasetOperation::getPrimaryAndRemoteSnapnames(std::list<std::string>&,
                                                   std::list<std::string>&) {
    return refuseDatasetCall();
}

int DatasetOperation::dataset_restore_stoc_to_new_path(std::string& errorText, const std::string&,
                                                       const std::string&, const std::string&,
                                                       std::string&) {
    errorText = kNotAvailableText;
    return refuseDatasetCall();
}

int DatasetOperation::getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>&) {
    return refuseDatasetCall();
}

int DatasetOperation::getStocQtreeOnPrimary(const std::string&, std::string&) {
    return refuseDatasetCall();
}

int DatasetOperation::dataset_restore_to_new_path(std::string& errorText, const std::string&,
                                                  const std::list<std::string>&,
                                                  std::list<std::string>&, const std::string&,
                                                  const std::string&, bool, bool, bool) {
    errorText = kNotAvailableText;
    return refuseDatasetCall();
}

int DatasetOperation::dataset_restore_to_primary(std::string& errorText, const std::string&,
                                                 const std::list<std::string>&, bool, bool) {
    errorText = kNotAvailableText;
    return refuseDatasetCall();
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
