// The seven list iterations: datasets, dataset members, protection policies, backups, backup
// versions, jobs and job progress events. Each is a start that names the iteration with a
// tag, next calls that refill the caller's list with one batch, and an end.
#include "log/trace.h"
#include "sbl/owm/COWMImpl.h"
#include "sbl/owm/OwmBackupRecords.h"
#include "sbl/owm/OwmDatasetRecords.h"
#include "sbl/owm/OwmJobRecords.h"
#include "sbl/owm/OwmPolicyRecords.h"

namespace {

constexpr int kObjectNotFound = 22255;
constexpr int kNoConnection = 2;
constexpr int kNotConfiguredErrno = 8;
// Handed to call, listNext and listEnd. The steps of one iteration pass the same value: dataset
// members and policies use 2, while jobs, backups, backup versions, progress events and also the
// dataset list itself use 1.
constexpr int kDataCalls = 1;
constexpr int kDatasetCalls = 2;

// Lets an optional number go into a trace or message that needs a plain int. An absent value then
// reads the same as a given 0, so requests get the pointer through owm::addInt instead.
int32_t orZero(const int32_t* value) {
    return value != nullptr ? *value : 0;
}

}  // namespace

// Fetches one batch through listNext, which gets the request name, the element that holds the
// batch, a message number and the reader for one record. tag has to come from the start of the
// same iteration.
void COWMImpl::qapi_dataset_member_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                       std::list<OwmDatasetMemberInfo>& members,
                                                       int32_t& records) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dataset_member_list_info_iter_next for tag Id: %s", tag.c_str());
    // __FILE__ and __LINE__ expand where they are written, so this call belongs in the method
    // itself; in a shared helper it would report the helper's place for all callers.
    traceQapiCall("dataset-member-list-info-iter-next", __FILE__, __LINE__);
    listNext("dataset-member-list-info-iter-next", maximum, tag, "dataset-members", kDatasetCalls,
             "qapi_dataset_member_list_info_iter_next = %s", 24, members, &records,
             readDatasetMemberInfo);
}

void COWMImpl::qapi_dataset_member_list_info_iter_end(const std::string& tag) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dataset_member_list_info_iter_end for tag Id: %s", tag.c_str());
    traceQapiCall("dataset-member-list-info-iter-end", __FILE__, __LINE__);
    // The number before the closing bracket follows the steps of an iteration: 24 and 25 are next
    // and end here, and the policy list has 29, 30 and 31 for start, next and end. A copied number
    // would report a failure as that of another list.
    listEnd("dataset-member-list-info-iter-end", tag, kDatasetCalls,
            "qapi_dataset_member_list_info_iter_end = %s", 25);
}

// records and tag are filled from the server's reply after call has succeeded, so a caller must
// not rely on them when the start fails.
void COWMImpl::qapi_dp_policy_list_iter_start(int32_t& records, std::string& tag,
                                              const std::string* policyNameOrId) {
    // Null and an empty string look alike in the trace. The request gets the pointer as it came,
    // and the failure message tests just for null, since an empty string prints as nothing anyway.
    const bool named = policyNameOrId != nullptr && !policyNameOrId->empty();
    OWM_TRACE2(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dp_policy_list_iter_start for Policy name or Id: %s",
               named ? policyNameOrId->c_str() : "Not Specified");
    traceQapiCall("dp-policy-list-iter-start", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-policy-list-iter-start");
    owm::addText(request, "dp-policy-name-or-id", policyNameOrId, true);
    // The raw request is handed to call and not touched again here, while reply is held until the
    // method returns; readStart has to take the tag and the record count out of it before that.
    owm::ElemPtr reply =
        call(request, kDatasetCalls, "COWMImpl::qapi_dp_policy_list_iter_start failed returned: %s",
             [&](int serverErrno, const std::string& why) {
                 OWM_ERROR(29, policyNameOrId != nullptr ? policyNameOrId->c_str() : "",
                           serverErrno, why.c_str());
             });
    readStart(reply.get(), records, tag);
}

// This list has no records output: nullptr goes to listNext where the other next calls pass the
// address of the caller's counter. A caller has the size of policies to go by.
void COWMImpl::qapi_dp_policy_list_iter_next(int32_t maximum, const std::string& tag,
                                             std::list<OwmPolicyInfo>& policies) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_policy_list_iter_next for tag Id: %s",
               tag.c_str());
    traceQapiCall("dp-policy-list-iter-next", __FILE__, __LINE__);
    listNext("dp-policy-list-iter-next", maximum, tag, "dp-policy-infos", kDatasetCalls,
             "COWMImpl::qapi_dp_policy_list_iter_next failed returned: %s", 30, policies, nullptr,
             readPolicyInfo);
}

void COWMImpl::qapi_dp_policy_list_iter_end(const std::string& tag) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_policy_list_iter_end for tag Id: %s",
               tag.c_str());
    traceQapiCall("dp-policy-list-iter-end", __FILE__, __LINE__);
    listEnd("dp-policy-list-iter-end", tag, kDatasetCalls,
            "COWMImpl::qapi_dp_policy_list_iter_end failed returned: %s", 31);
}

// A null pointer stands for a filter that is not set. Four const int32_t* and three const
// std::string* parameters follow each other, so two swapped arguments still compile; note that the
// request takes the object name last, unlike the signature.
void COWMImpl::qapi_dp_job_list_iter_start(int32_t& records, std::string& tag, const int32_t* jobId,
                                           const int32_t* maxJobs, const int32_t* startedFrom,
                                           const int32_t* startedTo,
                                           const std::string* objectNameOrId,
                                           const std::string* jobState,
                                           const std::string* jobType) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_job_list_iter_start");
    qa_elem_t* request = qa_elem_new("dp-job-list-iter-start");
    owm::addInt(request, "job-id", jobId);
    owm::addInt(request, "max-jobs", maxJobs);
    owm::addInt(request, "started-timestamp-from", startedFrom);
    owm::addInt(request, "started-timestamp-to", startedTo);
    owm::addText(request, "job-state", jobState, true);
    owm::addText(request, "job-type", jobType, true);
    owm::addText(request, "object-name-or-id", objectNameOrId, true);
    owm::ElemPtr reply = call(request, kDataCalls, "qapi_dp_job_list_iter_start = %s",
                              [&](int serverErrno, const std::string& why) {
                                  // A start without a job id is reported for job 0.
                                  OWM_ERROR(34, orZero(jobId), serverErrno, why.c_str());
                              });
    readStart(reply.get(), records, tag);
}

// No release plays a part in reading a job, so readJobInfo is passed as a plain function; the
// dataset, backup and backup version lists pass a lambda that carries the release's differences.
void COWMImpl::qapi_dp_job_list_iter_next(int32_t maximum, const std::string& tag,
                                          std::list<OwmJobInfo>& jobs, int32_t& records) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_job_list_iter_next");
    listNext("dp-job-list-iter-next", maximum, tag, "jobs", kDataCalls,
             "qapi_dp_job_list_iter_next = %s", 35, jobs, &records, readJobInfo);
}

void COWMImpl::qapi_dp_job_list_iter_end(const std::string& tag) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_job_list_iter_end");
    listEnd("dp-job-list-iter-end", tag, kDataCalls, "qapi_dp_job_list_iter_end = %s", 36);
}

// Builds the dataset list request for both forms, chosen by release. From cedar on it can carry
// one more flag and sorts failures by their error number. Seven const bool* parameters stand in a
// row, so a swapped pair compiles and asks for a different list.
void COWMImpl::startDatasetList(int32_t& records, std::string& tag,
                                const std::string* objectNameOrId,
                                const std::string* applicationName,
                                const std::string* applicationServerName,
                                const bool* includeConformanceResults, const bool* includeMetadata,
                                const bool* isApplicationData, const bool* isDpIgnored,
                                const bool* isProtected, const bool* suppressStatusRefresh,
                                const bool* nonDisruptiveRestore, OwmRelease release) {
    // Depends on OwmRelease being ordered by release: a new enumerator has to go in at its proper
    // place.
    const bool newForm = release >= OwmRelease::cedar;
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, newForm ? "COWMCedar::dataset_list_info_iter_start"
                                           : "COWMImpl::dataset_list_info_iter_start");
    qa_elem_t* request = qa_elem_new("dataset-list-info-iter-start");
    owm::addText(request, "object-name-or-id", objectNameOrId, true);
    owm::addText(request, "application-name", applicationName, true);
    owm::addText(request, "application-server-name", applicationServerName, true);
    owm::addBool(request, "include-conformance-check-results", includeConformanceResults);
    owm::addBool(request, "include-metadata", includeMetadata);
    owm::addBool(request, "is-application-data", isApplicationData);
    owm::addBool(request, "is-dp-ignored", isDpIgnored);
    owm::addBool(request, "is-protected", isProtected);
    owm::addBool(request, "suppress-status-refresh", suppressStatusRefresh);
    // Below cedar the flag is left out even if the caller gave one, so it has no effect through
    // the base dataset_list_info_iter_start.
    if (newForm) owm::addBool(request, "requires-non-disruptive-restore", nonDisruptiveRestore);
    owm::ElemPtr reply =
        call(request, kDataCalls, "dataset_list_info_iter_start = %s",
             [&](int serverErrno, const std::string& why) {
                 // The tests have no else and rely on OWM_ERROR leaving the handler, so their
                 // order decides. Below cedar a failure becomes message 37 with the server's own
                 // number. From cedar on, 2 becomes message 37 with 8 and the text of
                 // szMessageMap[53], 22255 becomes message 15 with the object's name, and another
                 // number, say 13, becomes message 37 unchanged.
                 if (!newForm) OWM_ERROR(37, serverErrno, why.c_str());
                 // A server that cannot reach its own database answers 2: tell it as unconfigured.
                 if (serverErrno == kNoConnection)
                     OWM_ERROR(37, kNotConfiguredErrno, szMessageMap[53]);
                 if (serverErrno == kObjectNotFound)
                     OWM_ERROR(15, objectNameOrId != nullptr ? objectNameOrId->c_str() : "",
                               serverErrno, why.c_str());
                 OWM_ERROR(37, serverErrno, why.c_str());
             });
    readStart(reply.get(), records, tag);
}

void COWMImpl::dataset_list_info_iter_start(
    int32_t& records, std::string& tag, const std::string* objectNameOrId,
    const std::string* applicationName, const std::string* applicationServerName,
    const bool* includeConformanceResults, const bool* includeMetadata,
    const bool* isApplicationData, const bool* isDpIgnored, const bool* isProtected,
    const bool* suppressStatusRefresh, const bool* nonDisruptiveRestore) {
    startDatasetList(records, tag, objectNameOrId, applicationName, applicationServerName,
                     includeConformanceResults, includeMetadata, isApplicationData, isDpIgnored,
                     isProtected, suppressStatusRefresh, nonDisruptiveRestore, OwmRelease::base);
}

// newForm is cut at cedar as in startDatasetList, so an iteration should use the same release for
// its start and its next calls.
void COWMImpl::nextDatasets(int32_t maximum, const std::string& tag,
                            std::list<OwmDatasetInfo>& datasets, int32_t& records,
                            OwmRelease release) {
    const bool newForm = release >= OwmRelease::cedar;
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, newForm ? "COWMCedar::qapi_dataset_list_info_iter_next"
                                           : "COWMImpl::qapi_dataset_list_info_iter_next");
    // The lambda holds newForm by reference, so listNext may use it while it runs but must not
    // keep it.
    listNext("dataset-list-info-iter-next", maximum, tag, "datasets", kDataCalls,
             "qapi_dataset_list_info_iter_next = %s", 38, datasets, &records,
             [&](qa_elem_t* e) { return readDatasetInfo(e, newForm); });
}

void COWMImpl::qapi_dataset_list_info_iter_next(int32_t maximum, const std::string& tag,
                                                std::list<OwmDatasetInfo>& datasets,
                                                int32_t& records) {
    nextDatasets(maximum, tag, datasets, records, OwmRelease::base);
}

void COWMImpl::qapi_dataset_list_info_iter_end(const std::string& tag) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_list_info_iter_end");
    listEnd("dataset-list-info-iter-end", tag, kDataCalls, "qapi_dataset_list_info_iter_end = %s",
            39);
}

// The start inputs the backup and backup version lists share, after the flags of each.
static void addBackupFilters(qa_elem_t* request, const std::string* rootObject,
                             const std::string* snapshotUniqueId, const std::string* subPath) {
    owm::addText(request, "root-object-name-or-id", rootObject, true);
    owm::addText(request, "snapshot-unique-id", snapshotUniqueId, true);
    owm::addText(request, "sub-path", subPath, true);
}

// The dataset is required: its element is added without a test, even for an empty name. tag comes
// before records in this signature, the reverse of the policy, job and dataset starts, whereas
// readStart takes records first.
void COWMImpl::qapi_dp_backup_list_iter_start(const std::string& datasetNameOrId, std::string& tag,
                                              int32_t& records, const int32_t* backupVersion,
                                              const int32_t* backupId, const int32_t* volumeId,
                                              const bool* includeMetadata,
                                              const std::string* rootObject,
                                              const std::string* snapshotUniqueId,
                                              const std::string* subPath) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dp_backup_list_iter_start for dataset name or Id: %s",
               datasetNameOrId.c_str());
    qa_elem_t* request = qa_elem_new("dp-backup-list-iter-start");
    qa_child_add_string(request, "dataset-name-or-id", datasetNameOrId.c_str());
    owm::addInt(request, "backup-version", backupVersion);
    owm::addInt(request, "backup-id", backupId);
    owm::addInt(request, "volume-id", volumeId);
    owm::addBool(request, "include-metadata", includeMetadata);
    addBackupFilters(request, rootObject, snapshotUniqueId, subPath);
    owm::ElemPtr reply = call(request, kDataCalls, "qapi_dp_backup_list_iter_start = %s",
                              [&](int serverErrno, const std::string& why) {
                                  OWM_ERROR(40, datasetNameOrId.c_str(), serverErrno, why.c_str());
                              });
    readStart(reply.get(), records, tag);
}

// The trace name changes at amber but the fields read depend on three releases, so the name in the
// log alone does not tell which record form was read.
void COWMImpl::nextBackups(int32_t maximum, const std::string& tag,
                           std::list<OwmBackupInfo>& backups, int32_t& records,
                           OwmRelease release) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, release >= OwmRelease::amber
                                       ? "COWMAmber::qapi_dp_backup_list_iter_next"
                                       : "COWMImpl::qapi_dp_backup_list_iter_next");
    // Filled by position with cedar, amber and birch, which must match the member order of
    // OwmBackupFields. All three are bool, so a wrong order compiles and makes readBackupInfo look
    // for the wrong fields. A release below all three gives three false flags.
    const OwmBackupFields fields{release >= OwmRelease::cedar, release >= OwmRelease::amber,
                                 release >= OwmRelease::birch};
    listNext("dp-backup-list-iter-next", maximum, tag, "backups", kDataCalls,
             "qapi_dp_backup_list_iter_next = %s", 41, backups, &records,
             [&](qa_elem_t* e) { return readBackupInfo(e, fields); });
}

void COWMImpl::qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                             std::list<OwmBackupInfo>& backups, int32_t& records) {
    nextBackups(maximum, tag, backups, records, OwmRelease::base);
}

void COWMImpl::qapi_dp_backup_list_iter_end(const std::string& tag) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_list_iter_end");
    listEnd("dp-backup-list-iter-end", tag, kDataCalls, "qapi_dp_backup_list_iter_end = %s", 42);
}

// Does the work that the base qapi_dp_backup_version_list_iter_start refuses, so it is for release
// classes that have this list. Unlike the backup list start it takes no backup id.
// includeIsAvailable comes before includeMetadata here but after it in the request, and both have
// the same type.
void COWMImpl::startBackupVersionList(const std::string& datasetNameOrId, std::string& tag,
                                      int32_t& records, const int32_t* backupVersion,
                                      const int32_t* volumeId, const bool* includeIsAvailable,
                                      const bool* includeMetadata, const std::string* rootObject,
                                      const std::string* snapshotUniqueId,
                                      const std::string* subPath) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL,
               "COWMCedar::qapi_dp_backupversion_list_iter_start for dataset name or Id: %s",
               datasetNameOrId.c_str());
    qa_elem_t* request = qa_elem_new("dp-backup-version-list-iter-start");
    qa_child_add_string(request, "dataset-name-or-id", datasetNameOrId.c_str());
    owm::addInt(request, "backup-version", backupVersion);
    owm::addInt(request, "volume-id", volumeId);
    owm::addBool(request, "include-metadata", includeMetadata);
    owm::addBool(request, "include-is-available", includeIsAvailable);
    addBackupFilters(request, rootObject, snapshotUniqueId, subPath);
    owm::ElemPtr reply =
        call(request, kDataCalls,
             "COWMCedar::qapi_dp_backupversion_list_iter_start for dataset name or Id failed with "
             "reason = %s",
             [&](int serverErrno, const std::string& why) {
                 OWM_ERROR(48, datasetNameOrId.c_str(), serverErrno, why.c_str());
             });
    readStart(reply.get(), records, tag);
}

// The release changes how readBackupVersionInfo reads a record, from amber on, and not what is
// asked of the server.
void COWMImpl::nextBackupVersions(int32_t maximum, const std::string& tag,
                                  std::list<OwmBackupVersionInfo>& versions, int32_t& records,
                                  OwmRelease release) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMCedar::qapi_dp_backup_version_list_iter_next");
    const bool transfers = release >= OwmRelease::amber;
    listNext("dp-backup-version-list-iter-next", maximum, tag, "backup-versions", kDataCalls,
             "qapi_dp_backup_version_list_iter_next = %s", 49, versions, &records,
             [&](qa_elem_t* e) { return readBackupVersionInfo(e, transfers); });
}

// A class that offers this list has to route its end call here, since
// qapi_dp_backup_version_list_iter_end refuses at the base level.
void COWMImpl::endBackupVersionList(const std::string& tag) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_version_list_iter_end");
    listEnd("dp-backup-version-list-iter-end", tag, kDataCalls,
            "qapi_dp_backup_version_list_iter_end = %s", 50);
}

// Releases below 3.7 have no backup version list: refused without asking the server.
void COWMImpl::qapi_dp_backup_version_list_iter_start(const std::string&, std::string&, int32_t&,
                                                      const int32_t*, const int32_t*, const bool*,
                                                      const bool*, const std::string*,
                                                      const std::string*, const std::string*) {
    refuse("qapi_dp_backup_version_list_iter_start", "dp-backup-version-list-iter-start");
}

// The start above hands out no tag, so there is no iteration to go on with. Nothing reads the
// unnamed parameters, and the list and the count stay as the caller had them.
void COWMImpl::qapi_dp_backup_version_list_iter_next(int32_t, const std::string&,
                                                     std::list<OwmBackupVersionInfo>&, int32_t&) {
    refuse("qapi_dp_backup_version_list_iter_next", "dp-backup-version-list-iter-next");
}

void COWMImpl::qapi_dp_backup_version_list_iter_end(const std::string&) {
    refuse("qapi_dp_backup_version_list_iter_end", "dp-backup-version-list-iter-end");
}

// endTime comes before startTime, and both are const int32_t*, so a caller who passes them in
// start-end order gets no compile error.
void COWMImpl::qapi_dp_job_progress_event_list_iter_start(
    int32_t& records, std::string& tag, const int32_t* jobId, const std::string* datasetNameOrId,
    const int32_t* endTime, const int32_t* startTime, const bool* history) {
    // The format is %u, hence the cast: a job id of -1 would show as 4294967295 here, while
    // message 54 gets the signed value. A null id shows as 0 in both.
    OWM_TRACE1(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dp_job_progress_event_list_iter_start for job-id: %u",
               static_cast<unsigned>(orZero(jobId)));
    qa_elem_t* request = qa_elem_new("dp-job-progress-event-list-iter-start");
    owm::addInt(request, "job-id", jobId);
    owm::addText(request, "dataset-name-or-id", datasetNameOrId, false);
    owm::addInt(request, "end-time", endTime);
    owm::addInt(request, "start-time", startTime);
    // Null adds no element, true adds 1 and false adds 0, so false and not given stay apart in the
    // request. The flag goes out as a number, whereas the other starts use owm::addBool.
    if (history != nullptr) qa_child_add_int(request, "history", *history ? 1 : 0);
    owm::ElemPtr reply =
        call(request, kDataCalls,
             "COWMImpl::qapi_dp_job_progress_event_list_iter_start failed with reason = %s",
             [&](int serverErrno, const std::string& why) {
                 OWM_ERROR(54, orZero(jobId), serverErrno, why.c_str());
             });
    readStart(reply.get(), records, tag);
}

// The failure text given to listNext carries the request name and not the method name, which
// matters when searching a log for it.
void COWMImpl::qapi_dp_job_progress_event_list_iter_next(int32_t maximum, const std::string& tag,
                                                         std::list<OwmProgressEventInfo>& events,
                                                         int32_t& records) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_job_progress_event_list_iter_next");
    listNext("dp-job-progress-event-list-iter-next", maximum, tag, "progress-events", kDataCalls,
             "dp-job-progress-event-list-iter-next = %s", 55, events, &records,
             readProgressEventInfo);
}

// The job, dataset and time filters of the start are not repeated in the next and end calls; the
// tag stands for them.
void COWMImpl::qapi_dp_job_progress_event_list_iter_end(const std::string& tag) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_job_progress_event_list_iter_end");
    listEnd("dp-job-progress-event-list-iter-end", tag, kDataCalls,
            "qapi_dp_job_progress_event_list_iter_end = %s", 56);
}
