// The client of one management server. It is made connected by the factory (which opened the
// server's handle) and keeps the handle until disconnect.
//
// The calls whose request or reply changed between server releases have one body here that
// takes the release's form; each release class's override passes its own.
#ifndef SBL_OWM_COWMIMPL_H
#define SBL_OWM_COWMIMPL_H

#include <list>
#include <string>

#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmElem.h"

struct OwmBackupFields;

// The request and reply forms of the server releases, oldest first.
enum class OwmRelease { base, cedar, amber, birch };

class COWMImpl : public COWM {
  public:
    explicit COWMImpl(const OwmServerRecord& record);
    ~COWMImpl() override;
    COWMImpl(const COWMImpl&) = delete;
    COWMImpl& operator=(const COWMImpl&) = delete;

    void connect() override;
    int disconnect() override;
    std::string getServerName() const override { return serverName; }
    std::string getVersion() const override { return versionText; }
    std::string getFailureReason() const override { return failureReason; }
    std::string getUserName() const override { return userName; }
    qa_elem_t* makeHostIdentifier(const std::string& name) override;
    qa_elem_t* makeVolumeIdentifier(const std::string& name) override;
    qa_elem_t* makeLunIdentifier(const std::string& name) override;
    qa_elem_t* makeAggregateIdentifier(const std::string& name) override;
    qa_elem_t* makeQtreeIdentifier(const std::string& name) override;
    int executeRbacApi(qa_elem_t* request) override;
    int checkResults(qa_elem_t* reply) override;
    void reservedOperation() override {}
    void getServerInfo(std::string& hostName, std::string& version,
                       std::string& operatingSystem) override;
    void qapi_owm_object_refresh(const std::string& objectNameOrId,
                                 const OwmTextList* monitorNames) override;
    void qapi_dataset_create(const std::string& name, int32_t& datasetId,
                             const std::string* description, const OwmApplicationInfo* application,
                             const bool* nonDisruptiveRestore,
                             const bool* primaryRetention) override;
    void qapi_dataset_destroy(const std::string& name, bool cancelEditSessions,
                              bool force) override;
    void qapi_dataset_add_member(const OwmTextList& members, int32_t lockId,
                                 bool existingMemberOk) override;
    void qapi_dataset_edit_begin(const std::string& nameOrId, int32_t& lockId, bool force) override;
    void qapi_dataset_edit_commit(int32_t lockId, bool dryRun,
                                  std::list<OwmDryRunResult>* results) override;
    void qapi_dataset_edit_rollback(int32_t lockId) override;
    void qapi_dataset_member_list_info_iter_start(const std::string& nameOrId, int32_t& records,
                                                  std::string& tag, const std::string* nodeName,
                                                  const bool* includeIndirect,
                                                  const std::string* storagesetNameOrId,
                                                  const bool* suppressStatusRefresh) override;
    void qapi_dataset_member_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                 std::list<OwmDatasetMemberInfo>& members,
                                                 int32_t& records) override;
    void qapi_dataset_member_list_info_iter_end(const std::string& tag) override;
    void qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                             const std::string* description,
                             const std::list<OwmMetadataField>* metadata,
                             const std::string* newName, const bool* ignored, const bool* suspended,
                             const std::string* policy, const bool* nonDisruptiveRestore) override;
    void qapi_dataset_remove_member(const OwmTextList& members, int32_t lockId,
                                    bool tolerateMissing) override;
    void qapi_dp_backup_version_create(
        int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
        const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
        const std::string* description, const std::list<OwmMetadataField>* metadata,
        const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
        const bool* addingMembers) override;
    void qapi_dp_policy_list_iter_start(int32_t& records, std::string& tag,
                                        const std::string* policyNameOrId) override;
    void qapi_dp_policy_list_iter_next(int32_t maximum, const std::string& tag,
                                       std::list<OwmPolicyInfo>& policies) override;
    void qapi_dp_policy_list_iter_end(const std::string& tag) override;
    void restore_to_primary(const std::string& datasetName,
                            const std::list<OwmRestorePathSpec>& paths, int32_t& jobId,
                            const int32_t* backupId, const int32_t* backupVersion) override;
    void qapi_dp_restore_to_new_path(const std::string& datasetName,
                                     const std::list<OwmRecoverMemberSpec>& members, int32_t& jobId,
                                     const int32_t* backupId, const int32_t* backupVersion,
                                     const bool* migrateRelationship) override;
    void qapi_dp_job_list_iter_start(int32_t& records, std::string& tag, const int32_t* jobId,
                                     const int32_t* maxJobs, const int32_t* startedFrom,
                                     const int32_t* startedTo, const std::string* objectNameOrId,
                                     const std::string* jobState,
                                     const std::string* jobType) override;
    void qapi_dp_job_list_iter_next(int32_t maximum, const std::string& tag,
                                    std::list<OwmJobInfo>& jobs, int32_t& records) override;
    void qapi_dp_job_list_iter_end(const std::string& tag) override;
    void dataset_list_info_iter_start(
        int32_t& records, std::string& tag, const std::string* objectNameOrId,
        const std::string* applicationName, const std::string* applicationServerName,
        const bool* includeConformanceResults, const bool* includeMetadata,
        const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
        const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore) override;
    void qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                          std::list<OwmDatasetInfo>& datasets,
                                          int32_t& records) override;
    void qapi_dataset_list_info_iter_end(const std::string& tag) override;
    void qapi_dp_backup_list_iter_start(const std::string& datasetNameOrId, std::string& tag,
                                        int32_t& records, const int32_t* backupVersion,
                                        const int32_t* backupId, const int32_t* volumeId,
                                        const bool* includeMetadata, const std::string* rootObject,
                                        const std::string* snapshotUniqueId,
                                        const std::string* subPath) override;
    void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                       std::list<OwmBackupInfo>& backups,
                                       int32_t& records) override;
    void qapi_dp_backup_list_iter_end(const std::string& tag) override;
    void qapi_dataset_conform_begin(const std::string& nameOrId) override;
    void qapi_dp_backup_get_location(const std::list<OwmBackupPathSpec>& paths,
                                     std::list<OwmBackupLocation>& locations,
                                     const int32_t* backupId, const int32_t* backupVersion,
                                     const std::string* datasetName) override;
    void qapi_dp_backup_start(const std::string& datasetName, int32_t retentionType, int32_t& jobId,
                              const std::string* description,
                              const std::string* destination) override;
    void qapi_dp_backup_version_delete(const int32_t* backupId, const int32_t* backupVersion,
                                       const std::string* datasetName, const std::string* nodeName,
                                       const bool* allowDeferredDelete,
                                       const bool* deleteMultipleBackups) override;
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
    void qapi_dp_job_progress_event_list_iter_start(int32_t& records, std::string& tag,
                                                    const int32_t* jobId,
                                                    const std::string* datasetNameOrId,
                                                    const int32_t* endTime,
                                                    const int32_t* startTime,
                                                    const bool* history) override;
    void qapi_dp_job_progress_event_list_iter_next(int32_t maximum, const std::string& tag,
                                                   std::list<OwmProgressEventInfo>& events,
                                                   int32_t& records) override;
    void qapi_dp_job_progress_event_list_iter_end(const std::string& tag) override;
    void qapi_owm_request(const std::string& request, std::string& reply) override;
    int executeDatasetApi(qa_elem_t* request, qa_elem_t*& reply) override;

  protected:
    // Refuses a call the server's release does not have: code 51 with the call and the release.
    [[noreturn]] void refuse(const char* function, const char* api) const;
    // Sends request (freed here, also when the send throws): true with reply to read and free,
    // or false with the server's error number and reason (reply freed).
    bool send(qa_elem_t* request, qa_elem_t*& reply, int& serverErrno, std::string& reason);
    // Sends request (freed here). A failed reply is traced with failTrace (its one %s the
    // reason) at the sub-component and handed to fail(error number, reason), which throws;
    // a passed one is returned.
    template <class Fail>
    owm::ElemPtr call(qa_elem_t* request, int subComponent, const char* failTrace, Fail&& fail) {
        qa_elem_t* reply = nullptr;
        std::string reason;
        int serverErrno = 0;
        if (!send(request, reply, serverErrno, reason)) {
            OwmTrace(6, subComponent, __FILE__, __LINE__, failTrace, reason.c_str());
            fail(serverErrno, reason);
        }
        return owm::ElemPtr(reply);
    }
    // The common next and end steps of the list iterations; a failure raises code with the
    // tag, the error number and the reason. A failed next leaves out and records as they were.
    template <class Record, class Read>
    void listNext(const char* api, int32_t maximum, const std::string& tag, const char* listElement,
                  int subComponent, const char* failTrace, int code, std::list<Record>& out,
                  int32_t* records, Read&& read) {
        qa_elem_t* request = qa_elem_new(api);
        qa_child_add_int(request, "maximum", maximum);
        qa_child_add_string(request, "tag", tag.c_str());
        owm::ElemPtr reply =
            call(request, subComponent, failTrace, [&](int serverErrno, const std::string& why) {
                OWM_ERROR(code, tag.c_str(), serverErrno, why.c_str());
            });
        out.clear();
        if (records != nullptr) *records = owm::integer(reply.get(), "records");
        owm::eachChild(qa_elem_child(reply.get(), listElement),
                       [&](qa_elem_t* child) { out.push_back(read(child)); });
    }
    void listEnd(const char* api, const std::string& tag, int subComponent, const char* failTrace,
                 int code);
    // A start reply's record count (-1 when missing) and tag (empty when missing).
    static void readStart(qa_elem_t* reply, int32_t& records, std::string& tag);

    // The release forms of the calls that changed.
    void createDataset(const std::string& name, int32_t& datasetId, const std::string* description,
                       const OwmApplicationInfo* application, const bool* nonDisruptiveRestore,
                       const bool* primaryRetention, OwmRelease release);
    void modifyDataset(int32_t lockId, const OwmApplicationInfo* application,
                       const std::string* description, const std::list<OwmMetadataField>* metadata,
                       const std::string* newName, const bool* ignored, const bool* suspended,
                       const std::string* policy, const bool* nonDisruptiveRestore,
                       OwmRelease release);
    void startDatasetList(int32_t& records, std::string& tag, const std::string* objectNameOrId,
                          const std::string* applicationName,
                          const std::string* applicationServerName,
                          const bool* includeConformanceResults, const bool* includeMetadata,
                          const bool* isApplicationData, const bool* isDpIgnored,
                          const bool* isProtected, const bool* suppressStatusRefresh,
                          const bool* nonDisruptiveRestore, OwmRelease release);
    void nextDatasets(int32_t maximum, const std::string& tag, std::list<OwmDatasetInfo>& datasets,
                      int32_t& records, OwmRelease release);
    void nextBackups(int32_t maximum, const std::string& tag, std::list<OwmBackupInfo>& backups,
                     int32_t& records, OwmRelease release);
    void createBackupVersion(int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
                             const std::list<OwmVersionMemberSpec>* members,
                             const std::string* datasetName, const std::string* description,
                             const std::list<OwmMetadataField>* metadata, const bool* complete,
                             const bool* forPropagation, const int32_t* storagesetId,
                             const bool* addingMembers, OwmRelease release);
    void deleteBackupVersion(const int32_t* backupId, const int32_t* backupVersion,
                             const std::string* datasetName, const std::string* nodeName,
                             const bool* allowDeferredDelete, const bool* deleteMultipleBackups,
                             OwmRelease release);
    void modifyBackupVersion(const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
                             const std::string* datasetName,
                             const std::list<OwmVersionMemberInfo>* members, const bool* complete,
                             const int32_t* backupVersion, const int32_t* statusProcessId,
                             const std::string* description, const std::string* statusName,
                             const std::string* statusValue, int32_t retentionType,
                             const std::string* nodeNameOrId, const bool* addingMembers,
                             OwmRelease release);
    // The backup version list of the releases that have it.
    void startBackupVersionList(const std::string& datasetNameOrId, std::string& tag,
                                int32_t& records, const int32_t* backupVersion,
                                const int32_t* volumeId, const bool* includeIsAvailable,
                                const bool* includeMetadata, const std::string* rootObject,
                                const std::string* snapshotUniqueId, const std::string* subPath);
    void nextBackupVersions(int32_t maximum, const std::string& tag,
                            std::list<OwmBackupVersionInfo>& versions, int32_t& records,
                            OwmRelease release);
    void endBackupVersionList(const std::string& tag);

    qa_server_t* serverHandle = nullptr;
    std::string serverName;
    std::string userName;
    std::string password;  // never traced or shown
    int32_t timeout = 0;   // seconds; not positive: the library's default
    std::string versionText;
    std::string failureReason;
    int32_t port = 0;
    bool useHttps = false;
};

#endif  // SBL_OWM_COWMIMPL_H
