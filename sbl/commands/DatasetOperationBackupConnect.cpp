// The backup connect (command type 66): host entities of a dataset backup connected on this
// host under new names from the backup's copy of a snapshot, through the daemon's internal
// snapshot connect; the protected entities stay where they are.
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ParseNames.h"
#include "soap/soapH.h"

namespace {

const char* const kRestoreOperation = "OWM.BackupManager.Restore";
constexpr int kDatasetResourceType = 8;

}  // namespace

int DatasetOperation::dataset_backup_connect(void* request, void* response, struct soap* soap) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_connect() starting.");
    auto* req = static_cast<_KVDatasetV11__KVDatasetBackupConnect*>(request);
    auto* resp = static_cast<_KVDatasetV11__KVDatasetBackupConnectResponse*>(response);
    if (resp != nullptr) resp->StorageResourceMappings = nullptr;

    if (req == nullptr || req->DatasetName == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2504, "Dataset name is not defined");
        return finishCommand("dataset_backup_connect", CRBL_ERROR_DATASET_OPERATION);
    }
    RbacResource resource;
    resource.name = req->DatasetName;
    resource.capability = kRestoreOperation;
    resource.type = kDatasetResourceType;
    int ret = checkDatasetRbac(resource);
    if (ret != 0) return finishCommand("dataset_backup_connect", ret);

    // The backup: the id when given (with the version when given too), else the first backup
    // of the version's first record.
    uint32_t version = 0, backupId = 0;
    const bool haveVersion = req->BackupVersion != nullptr;
    if (haveVersion) version = static_cast<uint32_t>(*req->BackupVersion);
    if (req->BackupId != nullptr) {
        backupId = static_cast<uint32_t>(*req->BackupId);
    } else if (!haveVersion) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2797,
                      "Either backup version or backup id must be specified.");
        return finishCommand("dataset_backup_connect", CRBL_ERROR_DATASET_OPERATION);
    } else {
        std::list<OwmBackupVersionInfo> versions;
        ret = getBackupVersionInfo(req->DatasetName, &version, versions);
        if (ret != 0) return finishCommand("dataset_backup_connect", ret);
        // A version the server lists without a backup cannot be connected: picking another
        // backup would connect the wrong data.
        if (versions.empty() || versions.front().backupIdInfos.empty()) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2797,
                        "No backup of backup version %u of dataset %s found.", version,
                        req->DatasetName);
            return finishCommand("dataset_backup_connect", CRBL_ERROR_DATASET_OPERATION);
        }
        backupId = static_cast<uint32_t>(versions.front().backupIdInfos.front().backupId);
        DS_TRACE(CRBL_INFO_LEVEL,
                 "DatasetOperation::dataset_backup_connect: Selected the backup id %d",
                 static_cast<int>(backupId));
    }
    m_datasetName = req->DatasetName;
    setBackupVersionText(haveVersion && req->BackupId != nullptr ? &version : nullptr);
    setBackupIdText(&backupId);

    if (req->SnapshotLocators == nullptr || req->SnapshotLocators->SnapshotLocator.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2505, "Snapshot name is not specified");
        return finishCommand("dataset_backup_connect", CRBL_ERROR_DATASET_OPERATION);
    }

    std::list<OwmMetadataField> fields;
    ret = getDSMetadata(m_datasetName, fields);
    if (ret != 0) return finishCommand("dataset_backup_connect", ret);
    std::list<std::string> metadata;
    for (const OwmMetadataField& field : fields)
        if (field.name.find("__KVX__") != std::string::npos) metadata.push_back(field.value);
    if (metadata.empty())
        DS_TRACE(CRBL_INFO_LEVEL,
                 "DatasetOperation::dataset_backup_connect: No metadata found in dataset");

    KVDatasetV11__RestoreNewPathParam param;
    param.SnapshotLocator = req->SnapshotLocators->SnapshotLocator.front();
    param.StorageResourceMappings = req->StorageResourceMappings;
    param.DestinationStorage = nullptr;
    KVDatasetV11__ArrayOfRestoreNewPathParam params;
    params.RestoreNewPathParam.push_back(&param);
    std::vector<UniqueRestoreNewPathParam> units;
    ret = checkForAndGetUniqueRestoreNewPathParams(&params, units, metadata, true);
    if (ret != 0) return finishCommand("dataset_backup_connect", ret);
    if (units.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2511, "No access points specified to connect");
        return finishCommand("dataset_backup_connect", CRBL_ERROR_NOT_FOUND);
    }
    std::string system, volPath, snapshot;
    ret = ParseNames::parseSnapshotName(units.front().remoteSnapName, system, volPath, snapshot);
    if (ret != 0) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2507, "Internal Error.");
        return finishCommand("dataset_backup_connect", ret);
    }
    for (const UniqueRestoreNewPathParam& unit : units) {
        std::string points;
        for (size_t k = 0; k < unit.srcAccessPointNames.size(); ++k)
            points += unit.srcAccessPointNames[k] + ">" +
                      (k < unit.dstAccessPointNames.size() ? unit.dstAccessPointNames[k] : "") +
                      " ";
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_backup_connect unit %s: %s shared %d lunclone %d",
                 unit.remoteSnapName.c_str(), points.c_str(), unit.shared ? 1 : 0,
                 unit.useLunCloneForBackupConnect ? 1 : 0);
    }
    struct soap* out = responseSoap();
    KVCommonV11__ArrayOfStorageResourceMapping* mappings = nullptr;
    if (resp != nullptr && out != nullptr) {
        mappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(out);
        resp->StorageResourceMappings = mappings;
    }
    std::string volumeName;
    const std::string* clonePrefix = nullptr;
    if (req->CloneVolumeName != nullptr) {
        volumeName = req->CloneVolumeName;
        clonePrefix = &volumeName;
    }
    ret = restoreNewPathDatasetFilespecs(units, clonePrefix, mappings, soap);
    return finishCommand("dataset_backup_connect", ret);
}
