// The forwarding operations of the dataset command layer: each passes one management-server
// call unchanged to the first client and lets its failure pass on.
#include "sbl/commands/OWMDataset.h"

#include "sbl/commands/OWMDatasetTrace.h"

// Picks the client for one call. The front of m_servers is looked up anew each time and kept
// nowhere, so a lock id or iteration tag reaches the client that issued it only while that client
// stays in front. The forwarding methods dereference the result at once, with no null test of
// their own. operation serves only the trace text, so it must be kept in step with the method name
// by hand.
COWM* COWMDataset::forward(const char* operation) {
    // front() on an empty container is undefined, hence the empty() test first. An empty list and
    // a null first entry take the same error path: with a null entry followed by a usable client,
    // the second one is not tried.
    COWM* first = m_servers.empty() ? nullptr : m_servers.front();
    if (first == nullptr) {
        // Traced before the error is raised, because OWM_ERROR is not given the operation name and
        // this line is where it gets recorded.
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s failed Internal Error occurred",
                    operation);
        // The callers depend on this leaving the function, since the return below would otherwise
        // hand them a null pointer.
        OWM_ERROR(14);
    }
    return first;
}

// datasetId is an output that the client fills through the reference; nothing here presets it, so
// its value means something only after a normal return. The pointer parameters may be null and are
// passed on untested, which keeps "not given" distinct from false or an empty string.
void COWMDataset::qapi_dataset_create(const std::string& name, int32_t& datasetId,
                                      const std::string* description,
                                      const OwmApplicationInfo* application,
                                      const bool* nonDisruptiveRestore,
                                      const bool* primaryRetention) {
    forward("qapi_dataset_create")
        ->qapi_dataset_create(name, datasetId, description, application, nonDisruptiveRestore,
                              primaryRetention);
}

// cancelEditSessions and force are neighbouring bools passed by value, so swapping them would
// still compile; keep the order the same here and in the client call.
void COWMDataset::qapi_dataset_destroy(const std::string& name, bool cancelEditSessions,
                                       bool force) {
    forward("qapi_dataset_destroy")->qapi_dataset_destroy(name, cancelEditSessions, force);
}

// lockId is the value qapi_dataset_edit_begin handed out. The whole member list travels in one
// client call, with no splitting or retry in this layer.
void COWMDataset::qapi_dataset_add_member(const OwmTextList& members, int32_t lockId,
                                          bool existingMemberOk) {
    forward("qapi_dataset_add_member")->qapi_dataset_add_member(members, lockId, existingMemberOk);
}

// Opens an edit sequence. If lockId comes back as 7, the caller passes 7 to the add, remove and
// modify calls and finally to commit or rollback. The id is not stored here, so a caller whose
// edit fails halfway must still hold it to roll back; no scope object does that for it.
void COWMDataset::qapi_dataset_edit_begin(const std::string& nameOrId, int32_t& lockId,
                                          bool force) {
    forward("qapi_dataset_edit_begin")->qapi_dataset_edit_begin(nameOrId, lockId, force);
}

// results may be null and is handed over as it is, whatever dryRun says. Both outcomes of an edit,
// this one and the rollback, need the lockId from qapi_dataset_edit_begin.
void COWMDataset::qapi_dataset_edit_commit(int32_t lockId, bool dryRun,
                                           std::list<OwmDryRunResult>* results) {
    forward("qapi_dataset_edit_commit")->qapi_dataset_edit_commit(lockId, dryRun, results);
}

// This goes through forward like the rest and can fail in the same ways, so a caller that rolls
// back while handling another failure has to expect a second one.
void COWMDataset::qapi_dataset_edit_rollback(int32_t lockId) {
    forward("qapi_dataset_edit_rollback")->qapi_dataset_edit_rollback(lockId);
}

// Starts a listing: records and tag are outputs, and the tag must be given to the matching next
// and end calls. The seven const bool pointers in a row, like the three string pointers before
// them, share a type, so the compiler cannot notice a changed order. Each flag has three states:
// null, false and true.
void COWMDataset::qapi_dataset_list_info_iter_start(
    int32_t& records, std::string& tag, const std::string* objectNameOrId,
    const std::string* applicationName, const std::string* applicationServerName,
    const bool* includeConformanceResults, const bool* includeMetadata,
    const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
    const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore) {
    // The client's method has no qapi_ prefix here, while the trace text keeps the name of this
    // layer's method.
    forward("qapi_dataset_list_info_iter_start")
        ->dataset_list_info_iter_start(records, tag, objectNameOrId, applicationName,
                                       applicationServerName, includeConformanceResults,
                                       includeMetadata, isApplicationData, isDpIgnored, isProtected,
                                       suppressStatusRefresh, nonDisruptiveRestore);
}

// Fetches one page. Looping is left to the caller: collectPages with 25 records and a page size of
// 10 asks with maximum 10 three times and, given full pages, receives 10, 10 and 5.
void COWMDataset::qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                   std::list<OwmDatasetInfo>& datasets,
                                                   int32_t& records) {
    forward("qapi_dataset_list_info_iter_next")
        ->qapi_dataset_list_info_iter_next(maximum, tag, datasets, records);
}

// collectPages does not end an iteration, so its caller has to make this call itself, also when a
// page fetch throws.
void COWMDataset::qapi_dataset_list_info_iter_end(const std::string& tag) {
    forward("qapi_dataset_list_info_iter_end")->qapi_dataset_list_info_iter_end(tag);
}

// The dataset is required here and so comes first by reference, ahead of the outputs; the filters
// after them may be null.
void COWMDataset::qapi_dataset_member_list_info_iter_start(const std::string& nameOrId,
                                                           int32_t& records, std::string& tag,
                                                           const std::string* nodeName,
                                                           const bool* includeIndirect,
                                                           const std::string* storagesetNameOrId,
                                                           const bool* suppressStatusRefresh) {
    forward("qapi_dataset_member_list_info_iter_start")
        ->qapi_dataset_member_list_info_iter_start(nameOrId, records, tag, nodeName,
                                                   includeIndirect, storagesetNameOrId,
                                                   suppressStatusRefresh);
}

// Tags of all listings are plain strings, so nothing at compile time stops a tag from another
// listing being passed here; it must come from the member listing's start call.
void COWMDataset::qapi_dataset_member_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                          std::list<OwmDatasetMemberInfo>& members,
                                                          int32_t& records) {
    forward("qapi_dataset_member_list_info_iter_next")
        ->qapi_dataset_member_list_info_iter_next(maximum, tag, members, records);
}

void COWMDataset::qapi_dataset_member_list_info_iter_end(const std::string& tag) {
    forward("qapi_dataset_member_list_info_iter_end")->qapi_dataset_member_list_info_iter_end(tag);
}

// Apart from lockId, each argument is a pointer that may be null, so a caller can name just the
// properties it wants to set. A null metadata pointer and an empty list stay different things.
// description, newName and policy share one type, as do the three flags, so their order needs
// care.
void COWMDataset::qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                                      const std::string* description,
                                      const std::list<OwmMetadataField>* metadata,
                                      const std::string* newName, const bool* ignored,
                                      const bool* suspended, const std::string* policy,
                                      const bool* nonDisruptiveRestore) {
    forward("qapi_dataset_modify")
        ->qapi_dataset_modify(lockId, application, description, metadata, newName, ignored,
                              suspended, policy, nonDisruptiveRestore);
}

// Mirror of qapi_dataset_add_member: it takes the same lockId, and tolerateMissing stands where
// existingMemberOk does there.
void COWMDataset::qapi_dataset_remove_member(const OwmTextList& members, int32_t lockId,
                                             bool tolerateMissing) {
    forward("qapi_dataset_remove_member")
        ->qapi_dataset_remove_member(members, lockId, tolerateMissing);
}

// The version comes before the id here, and both are const int32_t pointers: version 3 and id 41
// go as 3, 41, but as 41, 3 in qapi_dp_backup_get_location. A swap would compile. tag and records
// are also the other way round from the dataset listing, but their types differ, so the compiler
// catches that.
void COWMDataset::qapi_dp_backup_list_iter_start(
    const std::string& datasetNameOrId, std::string& tag, int32_t& records,
    const int32_t* backupVersion, const int32_t* backupId, const int32_t* volumeId,
    const bool* includeMetadata, const std::string* rootObject, const std::string* snapshotUniqueId,
    const std::string* subPath) {
    forward("qapi_dp_backup_list_iter_start")
        ->qapi_dp_backup_list_iter_start(datasetNameOrId, tag, records, backupVersion, backupId,
                                         volumeId, includeMetadata, rootObject, snapshotUniqueId,
                                         subPath);
}

void COWMDataset::qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                                std::list<OwmBackupInfo>& backups,
                                                int32_t& records) {
    forward("qapi_dp_backup_list_iter_next")
        ->qapi_dp_backup_list_iter_next(maximum, tag, backups, records);
}

void COWMDataset::qapi_dp_backup_list_iter_end(const std::string& tag) {
    forward("qapi_dp_backup_list_iter_end")->qapi_dp_backup_list_iter_end(tag);
}

// locations is the output and sits second, before the optional selectors; here backupId precedes
// backupVersion.
void COWMDataset::qapi_dp_backup_get_location(const std::list<OwmBackupPathSpec>& paths,
                                              std::list<OwmBackupLocation>& locations,
                                              const int32_t* backupId, const int32_t* backupVersion,
                                              const std::string* datasetName) {
    forward("qapi_dp_backup_get_location")
        ->qapi_dp_backup_get_location(paths, locations, backupId, backupVersion, datasetName);
}

// backupId is an output here, whereas the delete and modify calls take it as an optional input.
// retentionType and versionTimestamp are neighbouring plain integers that would swap unnoticed.
void COWMDataset::qapi_dp_backup_version_create(
    int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
    const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
    const std::string* description, const std::list<OwmMetadataField>* metadata,
    const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
    const bool* addingMembers) {
    forward("qapi_dp_backup_version_create")
        ->qapi_dp_backup_version_create(retentionType, versionTimestamp, backupId, members,
                                        datasetName, description, metadata, complete,
                                        forPropagation, storagesetId, addingMembers);
}

// Each of the six arguments may be null and none is tested here, so which combinations select a
// version is left to the client.
void COWMDataset::qapi_dp_backup_version_delete(const int32_t* backupId,
                                                const int32_t* backupVersion,
                                                const std::string* datasetName,
                                                const std::string* nodeName,
                                                const bool* allowDeferredDelete,
                                                const bool* deleteMultipleBackups) {
    forward("qapi_dp_backup_version_delete")
        ->qapi_dp_backup_version_delete(backupId, backupVersion, datasetName, nodeName,
                                        allowDeferredDelete, deleteMultipleBackups);
}

// retentionType is the one argument passed by value, so it is sent on each call and cannot be left
// out with null, even when only the description is to change. The version number stands apart from
// backupId, directly before statusProcessId, which has the same type.
void COWMDataset::qapi_dp_backup_version_modify(
    const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
    const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
    const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
    const std::string* description, const std::string* statusName, const std::string* statusValue,
    int32_t retentionType, const std::string* nodeNameOrId, const bool* addingMembers) {
    forward("qapi_dp_backup_version_modify")
        ->qapi_dp_backup_version_modify(backupId, metadata, datasetName, members, complete,
                                        backupVersion, statusProcessId, description, statusName,
                                        statusValue, retentionType, nodeNameOrId, addingMembers);
}

// jobId is an output; its address can then serve as the jobId filter of the job and progress event
// listings.
void COWMDataset::qapi_dp_backup_start(const std::string& datasetName, int32_t retentionType,
                                       int32_t& jobId, const std::string* description,
                                       const std::string* destination) {
    forward("qapi_dp_backup_start")
        ->qapi_dp_backup_start(datasetName, retentionType, jobId, description, destination);
}

void COWMDataset::qapi_dp_policy_list_iter_start(int32_t& records, std::string& tag,
                                                 const std::string* policyNameOrId) {
    forward("qapi_dp_policy_list_iter_start")
        ->qapi_dp_policy_list_iter_start(records, tag, policyNameOrId);
}

// Unlike the other page calls this one reports no record count, so the caller has to go by the
// size of policies. collectPages does that already and ignores its returned counter.
void COWMDataset::qapi_dp_policy_list_iter_next(int32_t maximum, const std::string& tag,
                                                std::list<OwmPolicyInfo>& policies) {
    forward("qapi_dp_policy_list_iter_next")->qapi_dp_policy_list_iter_next(maximum, tag, policies);
}

void COWMDataset::qapi_dp_policy_list_iter_end(const std::string& tag) {
    forward("qapi_dp_policy_list_iter_end")->qapi_dp_policy_list_iter_end(tag);
}

// backupId comes before backupVersion, as in qapi_dp_restore_to_new_path; jobId is the output.
void COWMDataset::restore_to_primary(const std::string& datasetName,
                                     const std::list<OwmRestorePathSpec>& paths, int32_t& jobId,
                                     const int32_t* backupId, const int32_t* backupVersion) {
    forward("restore_to_primary")
        ->restore_to_primary(datasetName, paths, jobId, backupId, backupVersion);
}

void COWMDataset::qapi_dp_restore_to_new_path(const std::string& datasetName,
                                              const std::list<OwmRecoverMemberSpec>& members,
                                              int32_t& jobId, const int32_t* backupId,
                                              const int32_t* backupVersion,
                                              const bool* migrateRelationship) {
    forward("qapi_dp_restore_to_new_path")
        ->qapi_dp_restore_to_new_path(datasetName, members, jobId, backupId, backupVersion,
                                      migrateRelationship);
}

// jobId, maxJobs, startedFrom and startedTo are four pointers of one type in a row, and three
// string pointers follow, so only the order tells them apart.
void COWMDataset::qapi_dp_job_list_iter_start(int32_t& records, std::string& tag,
                                              const int32_t* jobId, const int32_t* maxJobs,
                                              const int32_t* startedFrom, const int32_t* startedTo,
                                              const std::string* objectNameOrId,
                                              const std::string* jobState,
                                              const std::string* jobType) {
    forward("qapi_dp_job_list_iter_start")
        ->qapi_dp_job_list_iter_start(records, tag, jobId, maxJobs, startedFrom, startedTo,
                                      objectNameOrId, jobState, jobType);
}

void COWMDataset::qapi_dp_job_list_iter_next(int32_t maximum, const std::string& tag,
                                             std::list<OwmJobInfo>& jobs, int32_t& records) {
    forward("qapi_dp_job_list_iter_next")->qapi_dp_job_list_iter_next(maximum, tag, jobs, records);
}

void COWMDataset::qapi_dp_job_list_iter_end(const std::string& tag) {
    forward("qapi_dp_job_list_iter_end")->qapi_dp_job_list_iter_end(tag);
}

// Nothing comes back from this call, neither a job id nor a result list, so a normal return is all
// the caller learns.
void COWMDataset::qapi_dataset_conform_begin(const std::string& nameOrId) {
    forward("qapi_dataset_conform_begin")->qapi_dataset_conform_begin(nameOrId);
}

// Resembles the backup listing but takes no backupId: volumeId directly follows backupVersion, and
// includeIsAvailable comes before includeMetadata. Argument lists cannot be copied from one to the
// other.
void COWMDataset::qapi_dp_backup_version_list_iter_start(
    const std::string& datasetNameOrId, std::string& tag, int32_t& records,
    const int32_t* backupVersion, const int32_t* volumeId, const bool* includeIsAvailable,
    const bool* includeMetadata, const std::string* rootObject, const std::string* snapshotUniqueId,
    const std::string* subPath) {
    forward("qapi_dp_backup_version_list_iter_start")
        ->qapi_dp_backup_version_list_iter_start(datasetNameOrId, tag, records, backupVersion,
                                                 volumeId, includeIsAvailable, includeMetadata,
                                                 rootObject, snapshotUniqueId, subPath);
}

void COWMDataset::qapi_dp_backup_version_list_iter_next(int32_t maximum, const std::string& tag,
                                                        std::list<OwmBackupVersionInfo>& versions,
                                                        int32_t& records) {
    forward("qapi_dp_backup_version_list_iter_next")
        ->qapi_dp_backup_version_list_iter_next(maximum, tag, versions, records);
}

void COWMDataset::qapi_dp_backup_version_list_iter_end(const std::string& tag) {
    forward("qapi_dp_backup_version_list_iter_end")->qapi_dp_backup_version_list_iter_end(tag);
}

// The end of the time window comes before its start: a window from 100 to 200 is passed as 200,
// 100. Both have the same type, so the natural order would compile and turn the window round.
void COWMDataset::qapi_dp_job_progress_event_list_iter_start(
    int32_t& records, std::string& tag, const int32_t* jobId, const std::string* datasetNameOrId,
    const int32_t* endTime, const int32_t* startTime, const bool* history) {
    forward("qapi_dp_job_progress_event_list_iter_start")
        ->qapi_dp_job_progress_event_list_iter_start(records, tag, jobId, datasetNameOrId, endTime,
                                                     startTime, history);
}

void COWMDataset::qapi_dp_job_progress_event_list_iter_next(int32_t maximum, const std::string& tag,
                                                            std::list<OwmProgressEventInfo>& events,
                                                            int32_t& records) {
    forward("qapi_dp_job_progress_event_list_iter_next")
        ->qapi_dp_job_progress_event_list_iter_next(maximum, tag, events, records);
}

void COWMDataset::qapi_dp_job_progress_event_list_iter_end(const std::string& tag) {
    forward("qapi_dp_job_progress_event_list_iter_end")
        ->qapi_dp_job_progress_event_list_iter_end(tag);
}

// Both strings pass through unparsed. Since they share a type, two writable strings given in the
// wrong order would compile, and the client would write over the request.
void COWMDataset::qapi_owm_request(const std::string& request, std::string& reply) {
    forward("qapi_owm_request")->qapi_owm_request(request, reply);
}
