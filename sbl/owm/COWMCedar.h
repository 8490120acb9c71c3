// The client of a management server of release 3.7.
#ifndef SBL_OWM_COWMCEDAR_H
#define SBL_OWM_COWMCEDAR_H

#include "sbl/owm/COWMElmwood.h"

class COWMCedar : public COWMElmwood {
  public:
    explicit COWMCedar(const OwmServerRecord& record) : COWMElmwood(record) {}
    ~COWMCedar() override;
    void reservedOperation() override {}

    void qapi_dataset_create(const std::string& name, int32_t& datasetId,
                             const std::string* description, const OwmApplicationInfo* application,
                             const bool* nonDisruptiveRestore,
                             const bool* primaryRetention) override;
    void qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                             const std::string* description,
                             const std::list<OwmMetadataField>* metadata,
                             const std::string* newName, const bool* ignored, const bool* suspended,
                             const std::string* policy, const bool* nonDisruptiveRestore) override;
    void dataset_list_info_iter_start(
        int32_t& records, std::string& tag, const std::string* objectNameOrId,
        const std::string* applicationName, const std::string* applicationServerName,
        const bool* includeConformanceResults, const bool* includeMetadata,
        const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
        const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore) override;
    void qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                          std::list<OwmDatasetInfo>& datasets,
                                          int32_t& records) override;
    void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                       std::list<OwmBackupInfo>& backups,
                                       int32_t& records) override;
    void qapi_dp_backup_version_modify(
        const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
        const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
        const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
        const std::string* description, const std::string* statusName,
        const std::string* statusValue, int32_t retentionType, const std::string* nodeNameOrId,
        const bool* addingMembers) override;
    void qapi_dp_backup_version_list_iter_start(
        const std::string& datasetNameOrId, std::string& tag, int32_t& records,
        const int32_t* backupVersion, const int32_t* volumeId, const bool* includeIsAvailable,
        const bool* includeMetadata, const std::string* rootObject,
        const std::string* snapshotUniqueId, const std::string* subPath) override;
    void qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmBackupVersionInfo>& versions,
                                               int32_t& records) override;
    void qapi_dp_backup_version_list_iter_end(const std::string& tag) override;
};

#endif  // SBL_OWM_COWMCEDAR_H
