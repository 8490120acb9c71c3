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
        case KVAPI_SNAPSHOT_DISCONNECT:
            return &static_cast<_KVSnapshotV11__KVSnapshotDisconnectResponse*>(response)->Message;
        case KVAPI_PROVISION_CREATE_STORAGE:
            return &static_cast<_KVProvision__KVProvisionCreateStorageResponse*>(response)->Message;
        default:
            return nullptr;
    }
}

bool hasResultText(int type) {
    return (type >= KVAPI_SNAPSHOT_CREATE && type <= KVAPI_PROVISION_CREATE_STORAGE) ||
           type == KVAPI_PROVISION_CAN_CREATE_STORAGE || type == KVAPI_DATASET_SNAP_CONNECT;
}

}  // namespace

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
    // The web-service response records are not part of this build: no command type has a
    // message record to fill yet.
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::apiUpdateErrorReport:Invalid command type:%d", type);
    return 1;
}
