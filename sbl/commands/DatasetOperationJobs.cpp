// The state and the result of the management server's data-protection jobs: the job-status
// and job-result commands, and the queries the restores use to wait for their jobs.
#include <stdlib.h>

#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

// One job's record: 903 with msgMore / msgNone for another count (also for a next page that
// brings no record after the start counted one), or the status of a failed call with
// msgStart / msgNext.
int readJob(DatasetOperation& op, COWMDataset& layer, uint32_t jobId, int msgStart, int msgMore,
            int msgNone, int msgNext, OwmJobInfo& job) {
    // The list call takes its job filter as a pointer to a signed number, so the id is converted
    // into a local that stays alive during the call. The other filters are null, leaving the id as
    // the sole condition.
    const int32_t id = static_cast<int32_t>(jobId);
    int32_t records = 0;
    std::string tag;
    // Start and fetch have separate try blocks so that each failure carries its own message
    // number. For getJobStatus a failing start is reported as 2514 and a failing fetch as 2517.
    try {
        layer.qapi_dp_job_list_iter_start(records, tag, &id, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    } catch (const _tagKVXException& e) {
        op.reportError("DatasetOperation", "???", e.status, CRBL_ADMINERROR_LEVEL, msgStart, "%s",
                       e.message.c_str());
        return e.status;
    }
    // The count from the start call is judged before a record is fetched. One id must name one
    // job, so a count of 2 is an error instead of a silent choice of the first record.
    if (records >= 2) {
        op.reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                       CRBL_ADMINERROR_LEVEL, msgMore,
                       "More than one job records returned for the job id %u.", jobId);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    if (records == 0) {
        op.reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                       CRBL_ADMINERROR_LEVEL, msgNone, "No job record returned for the job id %u.",
                       jobId);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    std::list<OwmJobInfo> jobs;
    // One record is asked for, as the count was checked above. Ending the iteration belongs to the
    // same block, so an exception from it also fails the read, even though the record has already
    // arrived.
    try {
        int32_t returned = 0;
        layer.qapi_dp_job_list_iter_next(1, tag, jobs, returned);
        layer.qapi_dp_job_list_iter_end(tag);
    } catch (const _tagKVXException& e) {
        op.reportError("DatasetOperation", "???", e.status, CRBL_ADMINERROR_LEVEL, msgNext, "%s",
                       e.message.c_str());
        return e.status;
    }
    if (jobs.empty()) {
        op.reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                       CRBL_ADMINERROR_LEVEL, msgNone, "No job record returned for the job id %u.",
                       jobId);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    job = jobs.front();
    return 0;
}

}  // namespace

// Reduces the server's two texts, state and progress, to one number: 0 running or queued, 1
// completed with success, 2 aborting, 3 ended without success. For example "completed" with a
// progress other than "success" fails the second test and gives 3.
int DatasetOperation::getJobStatus(uint32_t jobId, int& state) {
    // The output is set before anything can fail. Since 0 also means "still running", a caller has
    // to look at the return value before it trusts the state.
    state = 0;
    // readJob needs a reference to a connected layer and reports exceptions itself, so layerCall
    // is not used and the connection is made here.
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    OwmJobInfo job;
    int ret = readJob(*this, *m_owmDataset, jobId, 2514, 2515, 2516, 2517, job);
    if (ret != 0) return ret;
    if (job.jobState == "running" || job.jobState == "queued") {
        state = 0;
    } else if (job.jobState == "completed" && job.jobProgress == "success") {
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::getJobStatus() job %u completed", jobId);
        state = 1;
    } else if (job.jobState == "aborting") {
        state = 2;
    } else if (job.jobState == "aborted" || job.jobProgress != "success") {
        // The order of the tests matters. "aborting" is taken out before this branch, which
        // otherwise would count it as ended whenever its progress is not "success". What remains
        // for the error below is an unfamiliar state whose progress is "success".
        state = 3;
    } else {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2518, "Illegal job status returned");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    return 0;
}

// Hands back the progress text as the server gives it, without the mapping of getJobStatus. The
// output is assigned after a successful read and keeps its old value on failure.
int DatasetOperation::getJobResult(uint32_t jobId, std::string& progress) {
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    OwmJobInfo job;
    int ret = readJob(*this, *m_owmDataset, jobId, 2519, 2520, 2521, 2522, job);
    if (ret != 0) return ret;
    progress = job.jobProgress;
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::getJobResult() job %u progress %s", jobId,
             progress.c_str());
    return 0;
}

// Collects a job's progress events by walking the server's list one record at a time. They are
// appended to the caller's list, so earlier contents stay, and so do events fetched before a
// failure.
int DatasetOperation::getOwmJobProgressEvent(uint32_t jobId,
                                             std::list<OwmProgressEventInfo>& events) {
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    int ret = 0;
    try {
        const int32_t id = static_cast<int32_t>(jobId);
        int32_t remaining = 0;
        std::string tag;
        m_owmDataset->qapi_dp_job_progress_event_list_iter_start(remaining, tag, &id, nullptr,
                                                                 nullptr, nullptr, nullptr);
        if (remaining == 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2619, "Unable to obtain record for the job-id %u.",
                        jobId);
            ret = CRBL_ERROR_DATASET_OPERATION;
        }
        while (ret == 0) {
            std::list<OwmProgressEventInfo> page;
            int32_t returned = 0;
            m_owmDataset->qapi_dp_job_progress_event_list_iter_next(1, tag, page, returned);
            // An empty page has to end the loop: remaining would not fall any more, and the loop
            // would ask forever.
            if (page.empty()) {
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                            CRBL_ADMINERROR_LEVEL, 2620,
                            "Unable to obtain record for the job-id %u.", jobId);
                ret = CRBL_ERROR_DATASET_OPERATION;
                break;
            }
            // The page is counted before the splice, because splice moves the nodes out and leaves
            // the page empty. With 3 events and one per page, remaining goes 2, 1, 0, and the
            // iteration is ended at 0.
            remaining -= static_cast<int32_t>(page.size());
            events.splice(events.end(), page);
            if (remaining <= 0) {
                m_owmDataset->qapi_dp_job_progress_event_list_iter_end(tag);
                break;
            }
        }
    } catch (const _tagKVXException& e) {
        reportDataset(e.status, 2621, e.message);
        ret = e.status;
    }
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::getOwmJobProgressEvent() job %u ret = %d", jobId,
             ret);
    return ret;
}

// Delivers at most one message, the first non-empty one in the order of the events. When there is
// none, noMessageAllowed decides between success with an unchanged list and error 2813.
int DatasetOperation::getErrorFromJob(uint32_t jobId, bool noMessageAllowed,
                                      std::list<std::string>& messages) {
    std::list<OwmProgressEventInfo> events;
    int ret = getOwmJobProgressEvent(jobId, events);
    if (ret != 0) return ret;
    for (const OwmProgressEventInfo& e : events) {
        if (e.errorMessage.has_value() && !e.errorMessage->empty()) {
            messages.push_back(*e.errorMessage);
            return 0;
        }
    }
    if (noMessageAllowed) return 0;
    reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                2813, "Unable to obtain the error message for the job-id (%u)", jobId);
    return CRBL_ERROR_DATASET_OPERATION;
}

int DatasetOperation::dataset_job_status(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetJobStatus*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetJobStatusResponse*>(response);
    const std::string jobId = textOf(req != nullptr ? req->JobId : nullptr);
    int* state = nullptr;
    // The status slot is put into the response before the call, so a failed command still answers
    // with a Status of 0. The pointer is kept to overwrite the value after success.
    if (resp != nullptr) resp->Status = state = soaprecord::value<int>(responseSoap(), 0);
    int32_t value = 0;
    int ret = layerCall("dataset_job_status", 9212,
                        [&](COWMDataset& l) { l.kvapi_dataset_restore_status(jobId, value); });
    if (ret == 0 && state != nullptr) *state = value;
    return finishCommand("dataset_job_status", ret);
}

int DatasetOperation::dataset_job_result(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetJobResult*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetJobResultResponse*>(response);
    if (resp != nullptr) resp->JobResult = nullptr;
    int ret = 0;
    if (req == nullptr || req->JobId == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2513, "job id is not specified.");
        return finishCommand("dataset_job_result", CRBL_ERROR_DATASET_OPERATION);
    }
    // A text that does not begin with a number names job 0, which the server does not know.
    const uint32_t jobId = static_cast<uint32_t>(strtoul(req->JobId, nullptr, 10));
    int state = 0;
    ret = getJobStatus(jobId, state);
    if (ret != 0) {
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::dataset_job_result() getJobStatus ret = %d",
                 ret);
        return finishCommand("dataset_job_result", ret);
    }
    // States 0 and 2 mean the job has not ended, so there is no result yet and the client must ask
    // again. States 1 and 3 both go on: asking for the result of a failed job is itself a
    // successful command.
    if (state == 0 || state == 2) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2744, "Job not completed");
        return finishCommand("dataset_job_result", CRBL_ERROR_DATASET_OPERATION);
    }
    std::list<std::string> messages;
    // A job that went well need not have left an error message, so a missing one is allowed here.
    // It then appears as an empty text in the job result.
    ret = getErrorFromJob(jobId, true, messages);
    if (ret != 0) {
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::dataset_job_result() getErrorFromJob ret = %d",
                 ret);
        return finishCommand("dataset_job_result", ret);
    }
    if (resp != nullptr) {
        struct soap* soap = responseSoap();
        // Two messages are filled: the outer one is the answer to this command, the one inside
        // JobResult speaks about the job. Numbers and return codes are 0 in both, so what the job
        // left behind is found in the inner text.
        resp->Message = soap_new_KVCommon__KVMessage(soap);
        resp->Message->messageNumber = soaprecord::value<int>(soap, 0);
        resp->Message->returnCode = 0;
        resp->JobResult = soap_new_KVCommon__JobResult(soap);
        resp->JobResult->Message = soap_new_KVCommon__KVMessage(soap);
        resp->JobResult->Message->messageNumber = soaprecord::value<int>(soap, 0);
        resp->JobResult->Message->returnCode = 0;
        resp->JobResult->Message->text =
            soaprecord::text(soap, messages.empty() ? "" : messages.front().c_str());
    }
    return finishCommand("dataset_job_result", 0);
}
