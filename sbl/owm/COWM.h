// The client of one management server: one virtual operation per server call, in a fixed
// slot order. COWMImpl implements it; the release classes override the calls whose request or
// reply changed between server releases. Every failure is a thrown _tagKVXException.
//
// Optional inputs are pointers (null: not sent). The records of the dataset, backup and list
// calls are declared where those calls are built.
#ifndef SBL_OWM_COWM_H
#define SBL_OWM_COWM_H

#include <stdint.h>

#include <list>
#include <string>

#include "platform/qapi/qapi.h"

struct OwmApplicationInfo;
struct OwmDryRunResult;
struct OwmMetadataField;
struct OwmVersionMemberSpec;
struct OwmVersionMemberInfo;
struct OwmBackupPathSpec;
struct OwmBackupLocation;
struct OwmRestorePathSpec;
struct OwmRecoverMemberSpec;
struct OwmDatasetInfo;
struct OwmDatasetMemberInfo;
struct OwmPolicyInfo;
struct OwmBackupInfo;
struct OwmBackupVersionInfo;
struct OwmJobInfo;
struct OwmProgressEventInfo;

using OwmTextList = std::list<std::string>;

class COWM {
  public:
    // Opens the connection (throws code 4 when it cannot be opened).
    virtual void connect() = 0;
    // Closes a held connection: the close result, or 0 when none was open.
    virtual int disconnect() = 0;
    virtual std::string getServerName() const = 0;
    virtual std::string getVersion() const = 0;
    virtual std::string getFailureReason() const = 0;
    virtual std::string getUserName() const = 0;
    // Two-level identifier elements of the access checks; the caller frees them.
    virtual qa_elem_t* makeHostIdentifier(const std::string& name) = 0;
    virtual qa_elem_t* makeVolumeIdentifier(const std::string& name) = 0;
    virtual qa_elem_t* makeLunIdentifier(const std::string& name) = 0;
    virtual qa_elem_t* makeAggregateIdentifier(const std::string& name) = 0;
    virtual qa_elem_t* makeQtreeIdentifier(const std::string& name) = 0;
    // Sends an access-check request: 0 allowed, 6 denied, else the undecided outcome.
    virtual int executeRbacApi(qa_elem_t* request) = 0;
    // 1 when the reply passed, else its error number (113: reconnected first).
    virtual int checkResults(qa_elem_t* reply) = 0;
    virtual void reservedOperation() = 0;
    // "owm-about": the server's host name, release and operating system.
    virtual void getServerInfo(std::string& hostName, std::string& version,
                               std::string& operatingSystem) = 0;

    virtual void qapi_owm_object_refresh(const std::string& objectNameOrId,
                                         const OwmTextList* monitorNames) = 0;
    virtual void qapi_dataset_create(const std::string& name, int32_t& datasetId,
                                     const std::string* description,
                                     const OwmApplicationInfo* application,
                                     const bool* nonDisruptiveRestore,
                                     const bool* primaryRetention) = 0;
    virtual void qapi_dataset_destroy(const std::string& name, bool cancelEditSessions,
                                      bool force) = 0;
    virtual void qapi_dataset_add_member(const OwmTextList& members, int32_t lockId,
                                         bool existingMemberOk) = 0;
    virtual void qapi_dataset_edit_begin(const std::string& nameOrId, int32_t& lockId,
                                         bool force) = 0;
    virtual void qapi_dataset_edit_commit(int32_t lockId, bool dryRun,
                                          std::list<OwmDryRunResult>* results) = 0;
    virtual void qapi_dataset_edit_rollback(int32_t lockId) = 0;
    virtual void qapi_dataset_member_list_info_iter_start(const std::string& nameOrId,
                                                          int32_t& records, std::string& tag,
                                                          const std::string* nodeName,
                                                          const bool* includeIndirect,
                                                          const std::string* storagesetNameOrId,
                                                          const bool* suppressStatusRefresh) = 0;
    virtual void qapi_dataset_member_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                         std::list<OwmDatasetMemberInfo>& members,
                                                         int32_t& records) = 0;
    virtual void qapi_dataset_member_list_info_iter_end(const std::string& tag) = 0;
    virtual void qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                                     const std::string* description,
                                     const std::list<OwmMetadataField>* metadata,
                                     const std::string* newName, const bool* ignored,
                                     const bool* suspended, const std::string* policy,
                                     const bool* nonDisruptiveRestore) = 0;
    virtual void qapi_dataset_remove_member(const OwmTextList& members, int32_t lockId,
                                            bool tolerateMissing) = 0;
    virtual void qapi_dp_backup_version_create(
        int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
        const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
        const std::string* description, const std::list<OwmMetadataField>* metadata,
        const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
        const bool* addingMembers) = 0;
    virtual void qapi_dp_policy_list_iter_start(int32_t& records, std::string& tag,
                                                const std::string* policyNameOrId) = 0;
    virtual void qapi_dp_policy_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmPolicyInfo>& policies) = 0;
    virtual void qapi_dp_policy_list_iter_end(const std::string& tag) = 0;
    virtual void restore_to_primary(const std::string& datasetName,
                                    const std::list<OwmRestorePathSpec>& paths, int32_t& jobId,
                                    const int32_t* backupId, const int32_t* backupVersion) = 0;
    virtual void qapi_dp_restore_to_new_path(const std::string& datasetName,
                                             const std::list<OwmRecoverMemberSpec>& members,
                                             int32_t& jobId, const int32_t* backupId,
                                             const int32_t* backupVersion,
                                             const bool* migrateRelationship) = 0;
    virtual void qapi_dp_job_list_iter_start(int32_t& records, std::string& tag,
                                             const int32_t* jobId, const int32_t* maxJobs,
                                             const int32_t* startedFrom, const int32_t* startedTo,
                                             const std::string* objectNameOrId,
                                             const std::string* jobState,
                                             const std::string* jobType) = 0;
    virtual void qapi_dp_job_list_iter_next(int32_t maximum, const std::string& tag,
                                            std::list<OwmJobInfo>& jobs, int32_t& records) = 0;
    virtual void qapi_dp_job_list_iter_end(const std::string& tag) = 0;
    virtual void dataset_list_info_iter_start(
        int32_t& records, std::string& tag, const std::string* objectNameOrId,
        const std::string* applicationName, const std::string* applicationServerName,
        const bool* includeConformanceResults, const bool* includeMetadata,
        const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
        const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore) = 0;
    virtual void qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                  std::list<OwmDatasetInfo>& datasets,
                                                  int32_t& records) = 0;
    virtual void qapi_dataset_list_info_iter_end(const std::string& tag) = 0;
    virtual void qapi_dp_backup_list_iter_start(
        const std::string& datasetNameOrId, std::string& tag, int32_t& records,
        const int32_t* backupVersion, const int32_t* backupId, const int32_t* volumeId,
        const bool* includeMetadata, const std::string* rootObject,
        const std::string* snapshotUniqueId, const std::string* subPath) = 0;
    virtual void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmBackupInfo>& backups,
                                               int32_t& records) = 0;
    virtual void qapi_dp_backup_list_iter_end(const std::string& tag) = 0;
    virtual void qapi_dataset_conform_begin(const std::string& nameOrId) = 0;
    virtual void qapi_dp_backup_get_location(const std::list<OwmBackupPathSpec>& paths,
                                             std::list<OwmBackupLocation>& locations,
                                             const int32_t* backupId, const int32_t* backupVersion,
                                             const std::string* datasetName) = 0;
    virtual void qapi_dp_backup_start(const std::string& datasetName, int32_t retentionType,
                                      int32_t& jobId, const std::string* description,
                                      const std::string* destination) = 0;
    virtual void qapi_dp_backup_version_delete(const int32_t* backupId,
                                               const int32_t* backupVersion,
                                               const std::string* datasetName,
                                               const std::string* nodeName,
                                               const bool* allowDeferredDelete,
                                               const bool* deleteMultipleBackups) = 0;
    virtual void qapi_dp_backup_version_modify(
        const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
        const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
        const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
        const std::string* description, const std::string* statusName,
        const std::string* statusValue, int32_t retentionType, const std::string* nodeNameOrId,
        const bool* addingMembers) = 0;
    virtual void qapi_dp_backup_version_list_iter_start(
        const std::string& datasetNameOrId, std::string& tag, int32_t& records,
        const int32_t* backupVersion, const int32_t* volumeId, const bool* includeIsAvailable,
        const bool* includeMetadata, const std::string* rootObject,
        const std::string* snapshotUniqueId, const std::string* subPath) = 0;
    virtual void qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                                       std::list<OwmBackupVersionInfo>& versions,
                                                       int32_t& records) = 0;
    virtual void qapi_dp_backup_version_list_iter_end(const std::string& tag) = 0;
    virtual void qapi_dp_job_progress_event_list_iter_start(int32_t& records, std::string& tag,
                                                            const int32_t* jobId,
                                                            const std::string* datasetNameOrId,
                                                            const int32_t* endTime,
                                                            const int32_t* startTime,
                                                            const bool* history) = 0;
    virtual void qapi_dp_job_progress_event_list_iter_next(int32_t maximum, const std::string& tag,
                                                           std::list<OwmProgressEventInfo>& events,
                                                           int32_t& records) = 0;
    virtual void qapi_dp_job_progress_event_list_iter_end(const std::string& tag) = 0;
    virtual void qapi_owm_request(const std::string& request, std::string& reply) = 0;

    virtual ~COWM() = default;

    // Sends any other request with up to three attempts; 0 when it passed, else the outcome.
    // The reply is handed back in both cases (the caller frees it).
    virtual int executeDatasetApi(qa_elem_t* request, qa_elem_t*& reply) = 0;
};

#endif  // SBL_OWM_COWM_H
