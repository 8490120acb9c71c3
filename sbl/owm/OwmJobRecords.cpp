#include "sbl/owm/OwmJobRecords.h"

#include <strings.h>

#include "sbl/owm/OwmElem.h"

OwmProgressEventType getProgressEventTypeCode(const std::string& word) {
    static const char* const kWords[] = {"job-start",        "job-progress", "job-abort",
                                         "job-retry",        "job-end",      "restore-start",
                                         "restore-progress", "restore-end"};
    for (int i = 0; i < 8; ++i)
        if (strcasecmp(kWords[i], word.c_str()) == 0) return static_cast<OwmProgressEventType>(i);
    return OWM_EVENT_OTHER;
}

OwmProgressEventStatus getProgressEventStatusCode(const std::string& word) {
    if (strcasecmp(word.c_str(), "normal") == 0) return OWM_EVENT_STATUS_NORMAL;
    if (strcasecmp(word.c_str(), "warning") == 0) return OWM_EVENT_STATUS_WARNING;
    return OWM_EVENT_STATUS_OTHER;
}

OwmJobInfo readJobInfo(qa_elem_t* elem) {
    OwmJobInfo j;
    j.abortRequestedTimestamp = owm::integer(elem, "abort-requested-timestamp");
    // Only the low 32 bits are kept; a missing count reads as 4294967295, so -1.
    j.bytesTransferred = static_cast<int32_t>(static_cast<uint32_t>(
        qa_child_get_int64(elem, "bytes-transferred", 4294967295LL) & 0xffffffffLL));
    j.completedTimestamp = owm::integer(elem, "completed-timestamp");
    j.datasetId = owm::integer(elem, "dataset-id");
    j.datasetName = owm::text(elem, "dataset-name");
    j.destinationNodeId = owm::integer(elem, "destination-node-id");
    j.destinationNodeName = owm::text(elem, "destination-node-name");
    j.jobDescription = owm::text(elem, "job-description");
    j.jobId = owm::integer(elem, "job-id");
    j.jobProgress = owm::text(elem, "job-progress");
    j.jobState = owm::text(elem, "job-state");
    j.jobType = owm::text(elem, "job-type");
    j.policyId = owm::integer(elem, "policy-id");
    j.policyName = owm::text(elem, "policy-name");
    j.sourceNodeId = owm::integer(elem, "source-node-id");
    j.sourceNodeName = owm::text(elem, "source-node-name");
    j.startedTimestamp = owm::integer(elem, "started-timestamp");
    j.submittedBy = owm::text(elem, "submitted-by");
    return j;
}

OwmProgressEventInfo readProgressEventInfo(qa_elem_t* elem) {
    OwmProgressEventInfo e;
    e.errorMessage = owm::text(elem, "error-message");
    e.eventId = owm::integer(elem, "event-id");
    e.eventMessage = owm::text(elem, "event-message");
    e.eventStatus = getProgressEventStatusCode(owm::text(elem, "event-status"));
    e.eventTimestamp = owm::integer(elem, "event-timestamp");
    e.eventType = getProgressEventTypeCode(owm::text(elem, "event-type"));
    e.jobId = owm::integer(elem, "job-id");
    if (qa_elem_t* r = qa_elem_child(elem, "dp-progress-restore-info")) {
        OwmRestoreProgressInfo info;
        info.backupId = owm::integer(r, "backup-id");
        info.backupVersion = owm::integer(r, "backup-version");
        info.bytesTransferred = owm::integer(r, "bytes-transferred");
        info.destinationPath = owm::text(r, "destination-path");
        info.memberId = owm::integer(r, "member-id");
        info.memberName = owm::text(r, "member-name");
        info.path = owm::text(r, "path");
        e.restoreInfo = std::move(info);
    }
    return e;
}
