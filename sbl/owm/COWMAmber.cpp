#include "sbl/owm/COWMAmber.h"

COWMAmber::~COWMAmber() = default;

void COWMAmber::qapi_dataset_create(const std::string& name, int32_t& datasetId,
                                    const std::string* description,
                                    const OwmApplicationInfo* application,
                                    const bool* nonDisruptiveRestore,
                                    const bool* primaryRetention) {
    createDataset(name, datasetId, description, application, nonDisruptiveRestore, primaryRetention,
                  OwmRelease::amber);
}

void COWMAmber::qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                              std::list<OwmBackupInfo>& backups, int32_t& records) {
    nextBackups(maximum, tag, backups, records, OwmRelease::amber);
}

void COWMAmber::qapi_dp_backup_version_create(
    int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
    const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
    const std::string* description, const std::list<OwmMetadataField>* metadata,
    const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
    const bool* addingMembers) {
    createBackupVersion(retentionType, versionTimestamp, backupId, members, datasetName,
                        description, metadata, complete, forPropagation, storagesetId,
                        addingMembers, OwmRelease::amber);
}

void COWMAmber::qapi_dp_backup_version_modify(
    const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
    const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
    const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
    const std::string* description, const std::string* statusName, const std::string* statusValue,
    int32_t retentionType, const std::string* nodeNameOrId, const bool* addingMembers) {
    modifyBackupVersion(backupId, metadata, datasetName, members, complete, backupVersion,
                        statusProcessId, description, statusName, statusValue, retentionType,
                        nodeNameOrId, addingMembers, OwmRelease::amber);
}

void COWMAmber::qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                                      std::list<OwmBackupVersionInfo>& versions,
                                                      int32_t& records) {
    nextBackupVersions(maximum, tag, versions, records, OwmRelease::amber);
}
