// The operation's side of a web-service request: memory in the request's SOAP context and the
// report that goes into the response. Kept apart from the rest of the class so that programs
// which never serve a request do not need the SOAP runtime.
#include <stdsoap2.h>
#include <string.h>

#include "log/trace.h"
#include "sbl/daemon/command_info.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/Operation.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

char* Operation::soapCopyText(const char* text) {
    if (!job || !text) return nullptr;
    uint32_t flags = job->m_input.flag;
    if (!(flags & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE))) return nullptr;
    struct soap* soap = Job::getSoapCtx(job);
    return soap ? soap_strdup(soap, text) : nullptr;
}

void* Operation::soapAllocZeroed(size_t size) {
    struct soap* soap = job ? Job::getSoapCtx(job) : nullptr;
    if (!soap) return nullptr;
    void* memory = soap_malloc(soap, size);
    if (memory) memset(memory, 0, size);
    return memory;
}

namespace {

// The message record of the job's response for a web-service command type; null when the type
// has none (or this build declares no response record for it).
KVCommon__KVMessage** messageSlot(void* response, int type) {
    if (response == nullptr) return nullptr;
    switch (type) {
        case KVAPI_SNAPSHOT_CREATE:
            return &static_cast<_KVSnapshot__KVSnapshotCreateResponse*>(response)->Message;
        case KVAPI_SNAPSHOT_DISCONNECT:
            return &static_cast<_KVSnapshotV11__KVSnapshotDisconnectResponse*>(response)->Message;
        case KVAPI_SNAPSHOT_CONNECT:
        case KVAPI_DATASET_SNAP_CONNECT:
            return &static_cast<_KVSnapshotV11__KVSnapshotConnectResponse*>(response)->Message;
        case KVAPI_PROVISION_CREATE_STORAGE:
            return &static_cast<_KVProvision__KVProvisionCreateStorageResponse*>(response)->Message;
        case KVAPI_PROVISION_CAN_CREATE_STORAGE:
            return &static_cast<_KVProvision__KVProvisionCanCreateStorageResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_GET_INFO:
            return &static_cast<_KVDiscovery__KVDiscoveryGetInfoResponse*>(response)->Message;
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
            return &static_cast<_KVDiscovery__KVDiscoveryStorageResourceListInfoResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_BASE_DEVICE:
            return &static_cast<_KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_DISK_GROUP:
            return &static_cast<_KVDiscovery__KVDiscoveryDiskGroupListInfoResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_HOST_VOLUME:
            return &static_cast<_KVDiscovery__KVDiscoveryVolumeListInfoResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_FILE_SYSTEM:
            return &static_cast<_KVDiscovery__KVDiscoveryFileSystemListInfoResponse*>(response)
                        ->Message;
        case KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO:
            return &static_cast<_KVDiscovery__KVDiscoverySnapshotListInfoResponse*>(response)
                        ->Message;
        default:
            return nullptr;
    }
}

// The queries whose message record takes the operation's main report (the discovery and
// can-create answers); the other types' records are filled by their commands.
bool takesMainReport(int type) {
    return (type >= KVAPI_DISCOVERY_GET_INFO && type <= KVAPI_DISCOVERY_FILE_SYSTEM) ||
           type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO || type == KVAPI_PROVISION_CAN_CREATE_STORAGE;
}

// The commands whose record holds their own result text on success and takes the main report
// only when they failed (a failure is any error report left): without it the caller of a
// failed connect got a status and no text.
bool takesFailureReport(int type) {
    return type == KVAPI_SNAPSHOT_CONNECT || type == KVAPI_DATASET_SNAP_CONNECT;
}

bool hasResultText(int type) {
    return (type >= KVAPI_SNAPSHOT_CREATE && type <= KVAPI_PROVISION_CREATE_STORAGE) ||
           type == KVAPI_PROVISION_CAN_CREATE_STORAGE || type == KVAPI_DATASET_SNAP_CONNECT;
}

}  // namespace

KVCommon__KVMessage** Operation::responseMessageSlot(void* response, int type) {
    return messageSlot(response, type);
}

int Operation::setSoapResultText(int type, const std::string& text) {
    if (!hasResultText(type) || !job) return 1;
    KVCommon__KVMessage** slot = messageSlot(job->m_input.out_arg, type);
    if (slot == nullptr) return 1;
    if (text.empty()) return 0;
    struct soap* soap = Job::getSoapCtx(job);
    if (soap == nullptr) return 1;
    if (*slot == nullptr) {
        *slot = soap_new_KVCommon__KVMessage(soap);
        if (*slot == nullptr) return 1;
    }
    (*slot)->text = soap_strdup(soap, text.c_str());
    return 0;
}

int Operation::apiUpdateErrorReport(int type) {
    if (!job || !job->m_input.out_arg) return 1;
    const ErrorReport* chosen = nullptr;
    sbl_lock();
    const bool failed = !errorReports.empty();
    for (const ErrorReport* r : errorReports) {
        int severity = r->getSeverity();
        if (severity >= CRBL_FATALERROR_LEVEL && severity <= CRBL_COMMANDERROR_LEVEL) {
            chosen = r;
            break;
        }
    }
    if (!chosen && !errorReports.empty()) chosen = errorReports.front();
    if (!chosen && !warningReports.empty()) chosen = warningReports.front();
    sbl_unlock();
    if (!chosen) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Coult not get error report");
        return 0;
    }
    KVCommon__KVMessage** slot = takesMainReport(type) || (failed && takesFailureReport(type))
                                     ? messageSlot(job->m_input.out_arg, type)
                                     : nullptr;
    struct soap* soap = Job::getSoapCtx(job);
    if (slot == nullptr || soap == nullptr) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Invalid command type:%d", type);
        return 1;
    }
    if (*slot == nullptr) *slot = soap_new_KVCommon__KVMessage(soap);
    KVCommon__KVMessage* message = *slot;
    CRBL_ASSERT(NULL != message);
    if (message == nullptr) return 1;
    // A message the command has filled already (a failed query's "API execution failed" with
    // its status) is its answer; the report does not replace it.
    if (message->returnCode != 0) return 0;
    sbl_lock();
    const int severity = normalizeSeverity(chosen->getSeverity());
    const int number = chosen->getMessageNumber();
    std::string text = chosen->getMessage();
    const int exitStatus = chosen->toExitStatus();
    sbl_unlock();
    formatErrorMessage(text);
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
