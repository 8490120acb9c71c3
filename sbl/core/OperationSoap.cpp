// The operation's side of a web-service request: memory in the request's SOAP context and the
// report that goes into the response. Kept apart from the rest of the class so that programs
// which never serve a request do not need the SOAP runtime.
#include <stdsoap2.h>
#include <string.h>

#include "log/trace.h"
#include "sbl/core/command_info.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"

// Fills the response of a web-service request with memory and messages that belong to the job's
// SOAP context. The central step is messageSlot, which maps a command type to the address of the
// message pointer inside the untyped response, so that callers can read the message or put a new
// one there. The result text and the error report are both written through that slot, and the
// error path first creates a missing restore result and drops partial results. The command type
// must match the response record, because the casts are unchecked. Without a job these methods
// return null or 1 and write nothing.
#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

// The copy belongs to the SOAP context and is released with the context's other memory, so the
// caller must not free it. Null comes back for a null text, without a job, or when the job does
// not answer within the request.
char* Operation::soapCopyText(const char* text) {
    if (!job || !text) return nullptr;
    if (!crbl_job_answers_in_request(job)) return nullptr;
    struct soap* soap = crbl_job_soap_context(job);
    return soap ? soap_strdup(soap, text) : nullptr;
}

// Unlike soapCopyText, this does not ask whether the job answers in the request; a SOAP context is
// enough.
void* Operation::soapAllocZeroed(size_t size) {
    struct soap* soap = job ? crbl_job_soap_context(job) : nullptr;
    if (!soap) return nullptr;
    void* memory = soap_malloc(soap, size);
    // soap_malloc leaves the memory uninitialised, so pointer members of a record placed here
    // would hold garbage without this step.
    if (memory) memset(memory, 0, size);
    return memory;
}

namespace {

// The message record of the job's response for a web-service command type: the response's
// first member; for a snapshot restore (46, 75) the response is the job's result response.
// Null when the type has none (or this build declares no response record for it).
#define MESSAGE_OF(TYPE, RESPONSE) \
    case TYPE:                     \
        return &static_cast<RESPONSE*>(response)->Message;

// Returns the address of the message pointer, not the message, so a caller can tell "no place for
// a message" (null result) from "no message yet" (the pointer found there is null).
KVCommon__KVMessage** messageSlot(void* response, int type) {
    if (response == nullptr) return nullptr;
    switch (type) {
        // A dataset restore (in place or to new paths) runs as a job whose result record holds
        // the outcome in its job result's message; the record's own message stays the job's.
        case KVAPI_DATASET_RESTORE:
        case KVAPI_DATASET_RESTORE_NEW_PATH: {
            auto* record = static_cast<_KVDataset__KVDatasetJobResultResponse*>(response);
            // Without a job result there is no place for the message, which is why
            // apiUpdateErrorReport calls ensureRestoreJobResult before it asks for the slot.
            return record->JobResult != nullptr ? &record->JobResult->Message : nullptr;
        }
        // Every line of this list becomes a case that casts response to the record named beside
        // the type. A wrong pairing still compiles and would write into another record's memory. A
        // type without a case gets null, and apiUpdateErrorReport then returns 1 without telling
        // the failure.
        MESSAGE_OF(KVAPI_DISCOVERY_GET_INFO, _KVDiscovery__KVDiscoveryGetInfoResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_RESOURCE_LIST_INFO,
                   _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_BASE_DEVICE, _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_DISK_GROUP, _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_HOST_VOLUME, _KVDiscovery__KVDiscoveryVolumeListInfoResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_FILE_SYSTEM, _KVDiscovery__KVDiscoveryFileSystemListInfoResponse)
        MESSAGE_OF(KVAPI_SNAPSHOT_CREATE, _KVSnapshot__KVSnapshotCreateResponse)
        MESSAGE_OF(KVAPI_SNAPSHOT_CONNECT, _KVSnapshotV11__KVSnapshotConnectResponse)
        MESSAGE_OF(KVAPI_DATASET_SNAP_CONNECT, _KVSnapshotV11__KVSnapshotConnectResponse)
        MESSAGE_OF(KVAPI_SNAPSHOT_DISCONNECT, _KVSnapshotV11__KVSnapshotDisconnectResponse)
        MESSAGE_OF(KVAPI_SNAPSHOT_RESTORE, _KVSnapshot__KVSnapshotJobResultResponse)
        MESSAGE_OF(KVAPI_DATASET_SNAP_RESTORE, _KVSnapshot__KVSnapshotJobResultResponse)
        MESSAGE_OF(KVAPI_PROVISION_CREATE_STORAGE, _KVProvision__KVProvisionCreateStorageResponse)
        MESSAGE_OF(KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO,
                   _KVDiscovery__KVDiscoverySnapshotListInfoResponse)
        MESSAGE_OF(KVAPI_PROVISION_CAN_CREATE_STORAGE,
                   _KVProvision__KVProvisionCanCreateStorageResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_ADD, _KVDataset__KVDatasetBackupAddResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_DELETE, _KVDataset__KVDatasetBackupDeleteResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_START, _KVDataset__KVDatasetBackupStartResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_STATUS, _KVDataset__KVDatasetBackupStatusResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_LIST_END, _KVDataset__KVDatasetListBackupEndResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_LIST_NEXT, _KVDataset__KVDatasetListBackupNextResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_LIST_START, _KVDataset__KVDatasetListBackupStartResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_METADATA_SET,
                   _KVDataset__KVDatasetBackupMetadataSetResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_METADATA_GET,
                   _KVDataset__KVDatasetBackupMetadataGetResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_VERSION_ITER_END,
                   _KVDataset__KVDatasetBackupVersionIterEndResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT,
                   _KVDataset__KVDatasetBackupVersionIterNextResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_VERSION_ITER_START,
                   _KVDataset__KVDatasetBackupVersionIterStartResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_RETENTION_CHANGE,
                   _KVDataset__KVDatasetBackupRetentionChangeResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE,
                   _KVDataset__KVDatasetBackupSnapshotCreateResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_LOCATION_GET,
                   _KVDataset__KVDatasetBackupLocationGetResponse)
        MESSAGE_OF(KVAPI_DATASET_BACKUP_CONNECT, _KVDatasetV11__KVDatasetBackupConnectResponse)
        MESSAGE_OF(KVAPI_DATASET_CREATE, _KVDataset__KVDatasetCreateResponse)
        MESSAGE_OF(KVAPI_DATASET_DELETE, _KVDataset__KVDatasetDeleteResponse)
        MESSAGE_OF(KVAPI_DATASET_METADATA_SET, _KVDataset__KVDatasetMetadataSetResponse)
        MESSAGE_OF(KVAPI_DATASET_METADATA_GET, _KVDataset__KVDatasetMetadataGetResponse)
        MESSAGE_OF(KVAPI_DATASET_POLICY_ITER_END, _KVDataset__KVDatasetPolicyIterEndResponse)
        MESSAGE_OF(KVAPI_DATASET_POLICY_ITER_NEXT, _KVDataset__KVDatasetPolicyIterNextResponse)
        MESSAGE_OF(KVAPI_DATASET_POLICY_ITER_START, _KVDataset__KVDatasetPolicyIterStartResponse)
        MESSAGE_OF(KVAPI_DATASET_MEMBER_ITER_END, _KVDataset__KVDatasetMemberIterEndResponse)
        MESSAGE_OF(KVAPI_DATASET_MEMBER_ITER_NEXT, _KVDataset__KVDatasetMemberIterNextResponse)
        MESSAGE_OF(KVAPI_DATASET_MEMBER_ITER_START, _KVDataset__KVDatasetMemberIterStartResponse)
        MESSAGE_OF(KVAPI_DATASET_MEMBER_ADD, _KVDataset__KVDatasetMemberAddResponse)
        MESSAGE_OF(KVAPI_DATASET_MEMBER_REMOVE, _KVDataset__KVDatasetMemberRemoveResponse)
        MESSAGE_OF(KVAPI_DATASET_JOB_RESULT, _KVDataset__KVDatasetJobResultResponse)
        MESSAGE_OF(KVAPI_DATASET_JOB_STATUS, _KVDataset__KVDatasetJobStatusResponse)
        MESSAGE_OF(KVAPI_DATASET_PROTECTION_POLICY_GET,
                   _KVDataset__KVDatasetProtectionPolicyGetResponse)
        MESSAGE_OF(KVAPI_DATASET_PROTECTION_POLICY_SET,
                   _KVDataset__KVDatasetProtectionPolicySetResponse)
        MESSAGE_OF(KVAPI_DATASET_PROTECT, _KVDataset__KVDatasetProtectResponse)
        MESSAGE_OF(KVAPI_DATASET_GET_INFO, _KVDataset__KVDatasetGetInfoResponse)
        MESSAGE_OF(KVAPI_DATASET_TRANSFERNOW, _KVDataset__KVDatasetTransferNowResponse)
        MESSAGE_OF(KVAPI_DATASET_CONFORMANCE_INITIATE,
                   _KVDataset__KVDatasetConformanceInitiateResponse)
        MESSAGE_OF(KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET,
                   _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse)
        MESSAGE_OF(KVAPI_CLONE_SPLIT_ESTIMATE, _KVCloneSplit__KVCloneSplitEstimateResponse)
        default:
            return nullptr;
    }
}

#undef MESSAGE_OF

// A dataset restore's job result, made when a failure is to be answered before the command
// made it (a set-up that failed): the caller reads the outcome there and nowhere else.
void ensureRestoreJobResult(void* response, int type, struct soap* soap) {
    if (response == nullptr || soap == nullptr) return;
    if (type != KVAPI_DATASET_RESTORE && type != KVAPI_DATASET_RESTORE_NEW_PATH) return;
    auto* record = static_cast<_KVDataset__KVDatasetJobResultResponse*>(response);
    // A result the command has already made is kept, since it may hold the outcome.
    if (record->JobResult != nullptr) return;
    // The new-path restore needs its own result type, which also carries the storage mappings; its
    // array is created too, so the result does not go out with a null list. Both objects are
    // allocated in the SOAP context.
    if (type == KVAPI_DATASET_RESTORE_NEW_PATH) {
        auto* result = soap_new_KVDatasetV11__RestoreNewPathResult(soap);
        if (result != nullptr)
            result->StorageResourceMappings =
                soap_new_KVCommonV11__ArrayOfStorageResourceMapping(soap);
        record->JobResult = result;
    } else {
        record->JobResult = soap_new_KVCommon__JobResult(soap);
    }
}

// The partial result a failed create leaves in its response (snapshot create, storage create):
// dropped with the error report that replaces the answer.
void dropPartialResult(void* response, int type) {
    if (type == KVAPI_SNAPSHOT_CREATE)
        static_cast<_KVSnapshot__KVSnapshotCreateResponse*>(response)->Snapshots = nullptr;
    else if (type == KVAPI_PROVISION_CREATE_STORAGE)
        static_cast<_KVProvision__KVProvisionCreateStorageResponse*>(response)->CreatedStorageList =
            nullptr;
}

// The first test is a numeric range, so it depends on the order of the command type values: a new
// value placed between the two bounds would be accepted here without further change.
bool hasResultText(int type) {
    return (type >= KVAPI_SNAPSHOT_CREATE && type <= KVAPI_PROVISION_CREATE_STORAGE) ||
           type == KVAPI_PROVISION_CAN_CREATE_STORAGE || type == KVAPI_DATASET_SNAP_CONNECT;
}

}  // namespace

// Gives code outside this file access to the file-local lookup, under the same rule that type must
// match response.
KVCommon__KVMessage** Operation::responseMessageSlot(void* response, int type) {
    return messageSlot(response, type);
}

// Only looks up a message that is already there and never creates one, so callers must expect
// null. Types outside the tests below give null even when messageSlot has a case for them.
KVCommon__KVMessage* Operation::getMessageStructure() {
    const int type = getCmdType();
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::getMessageStructure:cmd_type:%d", type);
    void* response = job ? crbl_job_response(job) : nullptr;
    KVCommon__KVMessage* message = nullptr;
    // This type has no case in messageSlot, so its record is read directly.
    if (response && type == KVAPI_ADMIN_SEND_HOMECALL) {
        message = static_cast<_KVAdmin__KVAdminSendHomecallResponse*>(response)->Message;
    } else if (response && ((type >= KVAPI_DISCOVERY_RESOURCE_LIST_INFO &&
                             type <= KVAPI_DISCOVERY_HOST_VOLUME) ||
                            type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO)) {
        KVCommon__KVMessage** slot = messageSlot(response, type);
        message = slot ? *slot : nullptr;
    }
    if (!message)
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::getMessageStructure:Message structure is NULL");
    return message;
}

// Returns 0 when the text was stored or was empty, and 1 when the type, the job, its response or
// its SOAP context offers no place for it. Severity, number and return code are not touched.
int Operation::setSoapResultText(int type, const std::string& text) {
    if (!hasResultText(type) || !job) return 1;
    KVCommon__KVMessage** slot = messageSlot(crbl_job_response(job), type);
    if (slot == nullptr) return 1;
    // An empty text counts as done and leaves the slot as it was, so no message is created just to
    // hold nothing.
    if (text.empty()) return 0;
    struct soap* soap = crbl_job_soap_context(job);
    if (soap == nullptr) return 1;
    if (*slot == nullptr) {
        *slot = soap_new_KVCommon__KVMessage(soap);
        if (*slot == nullptr) return 1;
    }
    (*slot)->text = soap_strdup(soap, text.c_str());
    return 0;
}

// Puts one report into the response's message. Returns 1 when there is no response or no place for
// the message, and 0 when the message was written, was already filled with a return code, or there
// was nothing to report.
int Operation::apiUpdateErrorReport(int type) {
    if (!job || !crbl_job_response(job)) return 1;
    const ErrorReport* chosen = nullptr;
    sbl_lock();
    // The first report in the severity range wins over earlier ones outside it: if the first
    // report lies outside and the second inside, the second is chosen. The front of the list is
    // used only when none is in range.
    for (const ErrorReport* r : errorReports) {
        int severity = r->getSeverity();
        if (severity >= CRBL_FATALERROR_LEVEL && severity <= CRBL_COMMANDERROR_LEVEL) {
            chosen = r;
            break;
        }
    }
    if (!chosen && !errorReports.empty()) chosen = errorReports.front();
    // Only a report of the error list makes the answer a failure; an Info report there, like a
    // warning, is told with its text and number and leaves the command's result in place.
    const bool fromErrors = chosen != nullptr && chosen->getSeverity() != CRBL_INFO_LEVEL;
    // Comes after fromErrors is set, so a warning chosen here leaves it false and gets exit status
    // 0.
    if (!chosen && !warningReports.empty()) chosen = warningReports.front();
    sbl_unlock();
    if (!chosen) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Coult not get error report");
        return 0;
    }
    struct soap* soap = crbl_job_soap_context(job);
    // Must precede messageSlot, which finds no slot for a dataset restore whose job result is
    // still null.
    ensureRestoreJobResult(crbl_job_response(job), type, soap);
    KVCommon__KVMessage** slot = messageSlot(crbl_job_response(job), type);
    if (slot == nullptr || soap == nullptr) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Invalid command type:%d", type);
        return 1;
    }
    if (*slot == nullptr) *slot = soap_new_KVCommon__KVMessage(soap);
    KVCommon__KVMessage* message = *slot;
    CRBL_ASSERT(NULL != message);
    if (message == nullptr) return 1;
    // Runs before the return code is looked at, so the partial result goes even when the command's
    // own message is kept.
    if (fromErrors) dropPartialResult(crbl_job_response(job), type);
    // A message the command has filled already (a failed query's "API execution failed" with
    // its status) is its answer; the report does not replace it.
    if (message->returnCode != 0) return 0;
    sbl_lock();
    // The values are copied under the lock, so formatting and the SOAP allocations below can work
    // on the copies after it is released.
    const int severity = normalizeSeverity(chosen->getSeverity());
    const int number = chosen->getMessageNumber();
    std::string text = chosen->getMessage();
    // For a warning or an Info report the return code stays 0, so the client sees the text and
    // number beside a successful result.
    const int exitStatus = fromErrors ? chosen->toExitStatus() : 0;
    sbl_unlock();
    formatErrorMessage(text);
    // The message holds severity and number by pointer, so they need memory that outlives this
    // call; addresses of the local variables would dangle by the time the response is sent. If an
    // allocation fails, the field is simply null.
    int* severitySlot = static_cast<int*>(soap_malloc(soap, sizeof(int)));
    int* numberSlot = static_cast<int*>(soap_malloc(soap, sizeof(int)));
    if (severitySlot != nullptr) *severitySlot = severity;
    if (numberSlot != nullptr) *numberSlot = number;
    message->severity = severitySlot;
    message->messageNumber = numberSlot;
    message->text = soap_strdup(soap, text.c_str());
    message->returnCode = exitStatus;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Error:%d , Message:%s", exitStatus,
             text.c_str());
    return 0;
}
