// The records of the data-protection job list and of a job's progress events.
#ifndef SBL_OWM_OWMJOBRECORDS_H
#define SBL_OWM_OWMJOBRECORDS_H

#include <stdint.h>

#include <optional>
#include <string>

#include "platform/qapi/qapi.h"

struct OwmJobInfo {
    int32_t abortRequestedTimestamp = -1;
    int32_t bytesTransferred = -1;  // the low 32 bits of the server's 64-bit count
    int32_t completedTimestamp = -1;
    int32_t datasetId = -1;
    std::string datasetName;
    int32_t destinationNodeId = -1;
    std::string destinationNodeName;
    std::string jobDescription;
    int32_t jobId = -1;
    std::string jobProgress;
    std::string jobState;
    std::string jobType;
    int32_t policyId = -1;
    std::string policyName;
    int32_t sourceNodeId = -1;
    std::string sourceNodeName;
    int32_t startedTimestamp = -1;
    std::string submittedBy;
};

enum OwmProgressEventType : int32_t {
    OWM_EVENT_JOB_START = 0,
    OWM_EVENT_JOB_PROGRESS = 1,
    OWM_EVENT_JOB_ABORT = 2,
    OWM_EVENT_JOB_RETRY = 3,
    OWM_EVENT_JOB_END = 4,
    OWM_EVENT_RESTORE_START = 5,
    OWM_EVENT_RESTORE_PROGRESS = 6,
    OWM_EVENT_RESTORE_END = 7,
    OWM_EVENT_OTHER = 8
};

enum OwmProgressEventStatus : int32_t {
    OWM_EVENT_STATUS_NORMAL = 0,
    OWM_EVENT_STATUS_WARNING = 1,
    OWM_EVENT_STATUS_OTHER = 2
};

struct OwmRestoreProgressInfo {
    int32_t backupId = -1;
    int32_t backupVersion = -1;
    std::optional<int32_t> bytesTransferred;     // present after the list call
    std::optional<std::string> destinationPath;  // present after the list call
    int32_t memberId = -1;
    std::string memberName;
    std::string path;
};

struct OwmProgressEventInfo {
    int32_t jobId = -1;
    int32_t eventId = -1;
    int32_t eventTimestamp = -1;
    OwmProgressEventType eventType = OWM_EVENT_OTHER;
    OwmProgressEventStatus eventStatus = OWM_EVENT_STATUS_OTHER;
    std::string eventMessage;
    std::optional<std::string> errorMessage;  // present after the list call
    std::optional<OwmRestoreProgressInfo> restoreInfo;
};

OwmProgressEventType getProgressEventTypeCode(const std::string& word);
OwmProgressEventStatus getProgressEventStatusCode(const std::string& word);

// One child of "jobs".
OwmJobInfo readJobInfo(qa_elem_t* elem);
// One child of "progress-events".
OwmProgressEventInfo readProgressEventInfo(qa_elem_t* elem);

#endif  // SBL_OWM_OWMJOBRECORDS_H
