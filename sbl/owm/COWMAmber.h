// The client of a management server of release 3.8 to 3.9.0.0.
#ifndef SBL_OWM_COWMAMBER_H
#define SBL_OWM_COWMAMBER_H

#include "sbl/owm/COWMCedar.h"

class COWMAmber : public COWMCedar {
  public:
    explicit COWMAmber(const OwmServerRecord& record) : COWMCedar(record) {}
    ~COWMAmber() override;
    void reservedOperation() override {}

    void qapi_dataset_create(const std::string& name, int32_t& datasetId,
                             const std::string* description, const OwmApplicationInfo* application,
                             const bool* nonDisruptiveRestore,
                             const bool* primaryRetention) override;
    void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                       std::list<OwmBackupInfo>& backups,
                                       int32_t& records) override;
    void qapi_dp_backup_version_create(
        int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
        const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
        const std::string* description, const std::list<OwmMetadataField>* metadata,
        const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
        const bool* addingMembers) override;
    void qapi_dp_backup_version_modify(
        const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
        const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
        const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
        const std::string* description, const std::string* statusName,
        const std::string* statusValue, int32_t retentionType, const std::string* nodeNameOrId,
        const bool* addingMembers) override;
    void qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmBackupVersionInfo>& versions,
                                               int32_t& records) override;
};

#endif  // SBL_OWM_COWMAMBER_H
