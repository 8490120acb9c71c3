// The dataset command layer: the one object of the process through which every dataset command
// talks to the management server. It holds the clients of the configured servers (only the
// first is ever used) and, when access checks go through the management server, the
// process's access-check object.
//
// The kvapi_dataset_ operations each carry out one dataset operation as a checked sequence of
// server calls: argument checks, the caller's capability on the dataset or policy, then the
// calls (list iterations, edit sessions, backup and job calls). The qapi_ operations pass one
// call unchanged to the first client. Every failure is a thrown _tagKVXException; the layer
// catches nothing but to roll an edit session back before passing the failure on.
#ifndef SBL_COMMANDS_OWMDATASET_H
#define SBL_COMMANDS_OWMDATASET_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/core/RbacResource.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/OwmBackupRecords.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmDatasetRecords.h"
#include "sbl/owm/OwmJobRecords.h"
#include "sbl/owm/OwmPolicyRecords.h"

class COWMRbac;

// The access-check parameters of the checked operations; the caller owns them.
struct DatasetRbacParms {
    std::list<std::string> messages;  // denial texts appended by the checks; never cleared here
    std::string fullUserName;         // domain (or host), a backslash, the user name
};

struct BackupMetadataEntry {
    std::list<OwmMetadataField> metadata;
    int32_t backupId = 0;
    bool hasBackupId = false;
};

// Transfer status codes: 0 failed, 1 transferring, 2 transferred, 3 no transfer information,
// 5 unknown word or no record for the version (the lowest of several wins).
struct BackupTransferStatus {
    uint32_t nBackupVersion = 0;
    int32_t nTransferStatus = 5;
};

struct RetentionInfo {
    int32_t retentionType = 0;
    int32_t count = 0;
    int32_t duration = 0;
};

// Retention type 5 is passed internally: the retention type is not changed.
constexpr int32_t kRetentionUnchanged = 5;
// The primary node of a dataset's protection policy.
constexpr int32_t kPrimaryNodeId = 1;

class COWMDataset {
  public:
    // The process's object, made on first use. A failure to make it is thrown (53 when no
    // object results) and the next call tries again.
    static COWMDataset* getOWMDataset();
    static COWMDataset* getNewOWMDataset();
    // Ends the process's object and its connections; the next use makes it anew from the
    // settings of then (a process that changes its configuration between commands: the
    // tests).
    static void forgetOWMDataset();
    virtual ~COWMDataset();
    COWMDataset(const COWMDataset&) = delete;
    COWMDataset& operator=(const COWMDataset&) = delete;

    // ----- checked operations (optional arguments are pointers, absent when null) ----------
    virtual void kvapi_dataset_backup_delete(const std::string* name, const uint32_t* version,
                                             const uint32_t* backupId, const uint32_t* whatToDelete,
                                             DatasetRbacParms& parms, bool allowDeferredDelete,
                                             bool deleteMultiple);
    virtual void kvapi_dataset_create(const std::string& name, const std::string* description,
                                      const std::string* appName, const std::string* appServer,
                                      const std::string* appVersion, DatasetRbacParms& parms,
                                      bool managesPrimaryRetention, bool nonDisruptiveRestore);
    virtual void kvapi_dataset_delete(const std::string& name, DatasetRbacParms& parms);
    virtual void kvapi_dataset_get_policy(const std::string& name, std::string& policy,
                                          DatasetRbacParms& parms);
    virtual void kvapi_dataset_set_policy(const std::string& name, const std::string& policy,
                                          DatasetRbacParms& parms);
    virtual void kvapi_dataset_get_info(const std::string& name, OwmDatasetInfo& info,
                                        DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_list_iter_start(const std::string& name, std::string& tag,
                                                      int32_t& records, const uint32_t* backupId,
                                                      DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_list_iter_next(const std::string& tag, uint32_t& maximum,
                                                     std::list<OwmBackupInfo>& backups,
                                                     int32_t& count);
    virtual void kvapi_dataset_backup_list_iter_end(const std::string& tag);
    virtual void kvapi_dataset_backup_metadata_get(const std::string& name, const uint32_t* version,
                                                   std::list<BackupMetadataEntry>& entries,
                                                   DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_metadata_set(const std::string* name, const uint32_t* version,
                                                   const uint32_t* backupId,
                                                   const std::list<OwmMetadataField>& fields,
                                                   DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_transfer_status(const std::string& name,
                                                      std::list<BackupTransferStatus>& entries,
                                                      DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_status(const std::string& name,
                                             std::list<BackupTransferStatus>& entries,
                                             DatasetRbacParms& parms);
    virtual void kvapi_dataset_transfer_now(const std::string& name, uint32_t retentionType,
                                            std::string& jobId, DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_version_list_start(const std::string& name,
                                                         const uint32_t* version, std::string& tag,
                                                         int32_t& records, DatasetRbacParms& parms);
    virtual void kvapi_dataset_backup_version_list_next(const std::string& tag, uint32_t maximum,
                                                        std::list<OwmBackupVersionInfo>& versions,
                                                        int32_t& count);
    virtual void kvapi_dataset_backup_version_list_end(const std::string& tag);
    virtual void kvapi_dataset_get_metadata(const std::string& name,
                                            std::list<OwmMetadataField>& fields,
                                            DatasetRbacParms& parms);
    virtual void kvapi_dataset_set_metadata(const std::string& name,
                                            const std::list<OwmMetadataField>& fields,
                                            DatasetRbacParms& parms);
    virtual void kvapi_dataset_protect(const std::string& name, bool protect,
                                       DatasetRbacParms& parms);
    virtual void kvapi_dataset_check_conformance(const std::string& name, DatasetRbacParms& parms);
    virtual void kvapi_dataset_get_policies_start(std::string& tag, int32_t& records);
    virtual void kvapi_dataset_get_policies_next(const std::string& tag, int32_t maximum,
                                                 std::list<OwmPolicyInfo>& policies);
    virtual void kvapi_dataset_get_policies_end(const std::string& tag);
    virtual void kvapi_dataset_backup_change_retention_type(
        const std::string* name, const uint32_t* version, const uint32_t* backupId,
        uint32_t retentionType, const std::string* nodeNameOrId, DatasetRbacParms& parms);
    virtual void kvapi_dataset_get_secondary_retention_type(const std::string& name,
                                                            uint32_t retentionType,
                                                            std::list<RetentionInfo>& entries,
                                                            DatasetRbacParms& parms);
    virtual void kvapi_dataset_restore_status(const std::string& jobId, int32_t& state);

    // ----- forwarding operations: the first client's call, unchanged -------------------------
    virtual void qapi_dataset_create(const std::string& name, int32_t& datasetId,
                                     const std::string* description,
                                     const OwmApplicationInfo* application,
                                     const bool* nonDisruptiveRestore,
                                     const bool* primaryRetention);
    virtual void qapi_dataset_destroy(const std::string& name, bool cancelEditSessions, bool force);
    virtual void qapi_dataset_add_member(const OwmTextList& members, int32_t lockId,
                                         bool existingMemberOk);
    virtual void qapi_dataset_edit_begin(const std::string& nameOrId, int32_t& lockId, bool force);
    virtual void qapi_dataset_edit_commit(int32_t lockId, bool dryRun,
                                          std::list<OwmDryRunResult>* results);
    virtual void qapi_dataset_edit_rollback(int32_t lockId);
    virtual void qapi_dataset_list_info_iter_start(
        int32_t& records, std::string& tag, const std::string* objectNameOrId,
        const std::string* applicationName, const std::string* applicationServerName,
        const bool* includeConformanceResults, const bool* includeMetadata,
        const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
        const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore);
    virtual void qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                  std::list<OwmDatasetInfo>& datasets,
                                                  int32_t& records);
    virtual void qapi_dataset_list_info_iter_end(const std::string& tag);
    virtual void qapi_dataset_member_list_info_iter_start(const std::string& nameOrId,
                                                          int32_t& records, std::string& tag,
                                                          const std::string* nodeName,
                                                          const bool* includeIndirect,
                                                          const std::string* storagesetNameOrId,
                                                          const bool* suppressStatusRefresh);
    virtual void qapi_dataset_member_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                         std::list<OwmDatasetMemberInfo>& members,
                                                         int32_t& records);
    virtual void qapi_dataset_member_list_info_iter_end(const std::string& tag);
    virtual void qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                                     const std::string* description,
                                     const std::list<OwmMetadataField>* metadata,
                                     const std::string* newName, const bool* ignored,
                                     const bool* suspended, const std::string* policy,
                                     const bool* nonDisruptiveRestore);
    virtual void qapi_dataset_remove_member(const OwmTextList& members, int32_t lockId,
                                            bool tolerateMissing);
    virtual void qapi_dp_backup_list_iter_start(
        const std::string& datasetNameOrId, std::string& tag, int32_t& records,
        const int32_t* backupVersion, const int32_t* backupId, const int32_t* volumeId,
        const bool* includeMetadata, const std::string* rootObject,
        const std::string* snapshotUniqueId, const std::string* subPath);
    virtual void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmBackupInfo>& backups, int32_t& records);
    virtual void qapi_dp_backup_list_iter_end(const std::string& tag);
    virtual void qapi_dp_backup_get_location(const std::list<OwmBackupPathSpec>& paths,
                                             std::list<OwmBackupLocation>& locations,
                                             const int32_t* backupId, const int32_t* backupVersion,
                                             const std::string* datasetName);
    virtual void qapi_dp_backup_version_create(
        int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
        const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
        const std::string* description, const std::list<OwmMetadataField>* metadata,
        const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
        const bool* addingMembers);
    virtual void qapi_dp_backup_version_delete(const int32_t* backupId,
                                               const int32_t* backupVersion,
                                               const std::string* datasetName,
                                               const std::string* nodeName,
                                               const bool* allowDeferredDelete,
                                               const bool* deleteMultipleBackups);
    virtual void qapi_dp_backup_version_modify(
        const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
        const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
        const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
        const std::string* description, const std::string* statusName,
        const std::string* statusValue, int32_t retentionType, const std::string* nodeNameOrId,
        const bool* addingMembers);
    virtual void qapi_dp_backup_start(const std::string& datasetName, int32_t retentionType,
                                      int32_t& jobId, const std::string* description,
                                      const std::string* destination);
    virtual void qapi_dp_policy_list_iter_start(int32_t& records, std::string& tag,
                                                const std::string* policyNameOrId);
    virtual void qapi_dp_policy_list_iter_next(int32_t maximum, const std::string& tag,
                                               std::list<OwmPolicyInfo>& policies);
    virtual void qapi_dp_policy_list_iter_end(const std::string& tag);
    virtual void restore_to_primary(const std::string& datasetName,
                                    const std::list<OwmRestorePathSpec>& paths, int32_t& jobId,
                                    const int32_t* backupId, const int32_t* backupVersion);
    virtual void qapi_dp_restore_to_new_path(const std::string& datasetName,
                                             const std::list<OwmRecoverMemberSpec>& members,
                                             int32_t& jobId, const int32_t* backupId,
                                             const int32_t* backupVersion,
                                             const bool* migrateRelationship);
    virtual void qapi_dp_job_list_iter_start(int32_t& records, std::string& tag,
                                             const int32_t* jobId, const int32_t* maxJobs,
                                             const int32_t* startedFrom, const int32_t* startedTo,
                                             const std::string* objectNameOrId,
                                             const std::string* jobState,
                                             const std::string* jobType);
    virtual void qapi_dp_job_list_iter_next(int32_t maximum, const std::string& tag,
                                            std::list<OwmJobInfo>& jobs, int32_t& records);
    virtual void qapi_dp_job_list_iter_end(const std::string& tag);
    virtual void qapi_dataset_conform_begin(const std::string& nameOrId);
    virtual void qapi_dp_backup_version_list_iter_start(
        const std::string& datasetNameOrId, std::string& tag, int32_t& records,
        const int32_t* backupVersion, const int32_t* volumeId, const bool* includeIsAvailable,
        const bool* includeMetadata, const std::string* rootObject,
        const std::string* snapshotUniqueId, const std::string* subPath);
    virtual void qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                                       std::list<OwmBackupVersionInfo>& versions,
                                                       int32_t& records);
    virtual void qapi_dp_backup_version_list_iter_end(const std::string& tag);
    virtual void qapi_dp_job_progress_event_list_iter_start(int32_t& records, std::string& tag,
                                                            const int32_t* jobId,
                                                            const std::string* datasetNameOrId,
                                                            const int32_t* endTime,
                                                            const int32_t* startTime,
                                                            const bool* history);
    virtual void qapi_dp_job_progress_event_list_iter_next(int32_t maximum, const std::string& tag,
                                                           std::list<OwmProgressEventInfo>& events,
                                                           int32_t& records);
    virtual void qapi_dp_job_progress_event_list_iter_end(const std::string& tag);
    virtual void qapi_owm_request(const std::string& request, std::string& reply);

    // ----- helpers ---------------------------------------------------------------------------
    // The first client; throws 14 when it is null.
    COWM* getFirstServer();
    // 0 when allowed (or access checks are not made through the server); otherwise the
    // check's outcome with the texts in parms.messages. A named dataset or policy that the
    // server rejects fails its existence query, whose failure passes on.
    int checkDatasetRbac(const RbacResource& resource, DatasetRbacParms& parms);
    int checkDatasetRbac(const RbacResourceList& resources, DatasetRbacParms& parms);
    void checkDatasetExistance(const std::string& name);
    void checkPolicyExistance(const std::string& name);
    // The job's progress and state words of the job id's one record (73, 80 otherwise).
    void getJobResult(int32_t jobId, std::string& progress, std::string& state);
    // Whether the dataset's policy has a backup connection from the primary node.
    void hasBackupRelationFromPrimary(const std::string& name, bool& result);

  protected:
    COWMDataset();

  private:
    // The first client for a forwarding operation; code 14, traced with its name, when null.
    COWM* forward(const char* operation);
    // The check step: the resource (or list) checked, a denial thrown as code 84.
    void requireAccess(const RbacResourceList& resources, DatasetRbacParms& parms);
    void requireAccess(const std::string& name, const char* capability, int32_t type,
                       DatasetRbacParms& parms);
    // One edit session on the dataset (begin, the change, commit), rolled back on failure.
    template <class Change>
    void editDataset(const char* operation, const std::string& name, Change change);
    // The record of name when the server lists exactly one dataset of it and hands it back
    // (the name compared without regard to case); the iteration is ended in every case.
    bool findDataset(const std::string& name, bool includeMetadata, OwmDatasetInfo& record);
    // The one record of name (count 1, one record back), else code 70.
    OwmDatasetInfo readOneDataset(const std::string& name);
    // The one policy record of name, else code 71.
    OwmPolicyInfo readOnePolicy(const std::string& name);
    // The checks of the status operations: the name (61), the read access, a backup connection
    // from the primary node (79).
    void requireBackupRelation(const std::string& name, DatasetRbacParms& parms);
    // Shared checks of the backup version changes: 62, then the access (63 when unnamed).
    void checkBackupVersionChange(const std::string* name, const uint32_t* version,
                                  const uint32_t* backupId, const uint32_t* retentionType,
                                  DatasetRbacParms& parms);

    static COWMDataset* owmDatasetInst;
    std::list<COWM*> m_servers;  // never empty; only the first is used
    bool m_rbacEnabled = false;
    COWMRbac* m_rbac = nullptr;  // not owned
};

// Rolls the open dataset edit session (g_nEditLockId) back through the dataset client when
// rollback is set; the lock id is -1 afterwards in every case. The dataset name is not used.
void resetEditLockId(const std::string& datasetName, bool rollback);

#endif  // SBL_COMMANDS_OWMDATASET_H
