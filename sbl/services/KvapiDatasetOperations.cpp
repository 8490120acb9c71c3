// The dataset service's operations that run one dataset command each (see KvapiDataset.h for
// the frame): the synchronous ones, the member add and removal with their two parameters, the
// two restores answered at once with a job tag.
//
// The command (a DatasetOperation method, chosen by the dispatcher by command type) reads its
// parameters from the request and fills the response; a failing command writes its first
// error report into the response's status message.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

#define DS_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_DATASET, __VA_ARGS__)

namespace {

// The severity of the messages the dataset handlers make: a command that succeeds leaves it.
constexpr int kHandlerSeverity = 5;

// The frame's synchronous body with the service's message (severity 5).
template <class Request, class Response, class Build>
int runSync(struct soap* soap, const char* name, int cmdType, Request* request, Response& response,
            Build build) {
    int ret = kvapi::beginOperation(soap, KVAPI_MODULE_DATASET, name, &response.Message);
    if (ret != 0) return ret;
    kvapi::setMessageInt(soap, &response.Message->severity, kHandlerSeverity);
    if (response.Message->severity == nullptr) return KVAPI_SOAP_FAILURE;
    command_info* record = nullptr;
    const char* text = nullptr;
    int status = build(soap, request, &record, &text);
    kvapi::finishSyncOperation(soap, KVAPI_MODULE_DATASET, name, cmdType, record, status, text,
                               &response, response.Message);
    return 0;
}

// The record of a command: the request and the command's text.
template <class Request>
auto recordBuilder(int cmdType) {
    return [cmdType](struct soap* soap, Request* request, command_info** record,
                     const char** text) {
        int status =
            KvapiDataset::build_command_info(soap, record, getCommandLineText(cmdType), request);
        if (status != 0) *text = "ERROR: out of memory";
        return status;
    };
}

template <class Request, class Response>
int datasetSync(struct soap* soap, const char* name, int cmdType, Request* request,
                Response& response) {
    return runSync(soap, name, cmdType, request, response, recordBuilder<Request>(cmdType));
}

// The text the record's fstype gets for the request's file-system type; empty for a value the
// service does not know.
const char* fileSystemText(int value) {
    static const char* const kNames[] = {"jfs", "jfs2", "vxfs", "ext3", "ext4", "ufs"};
    return value >= 1 && value <= 6 ? kNames[value - 1] : "";
}

// Member add and removal: the record also carries the request's virtualization type and
// file-system type.
template <class Request, class Response>
int memberOperation(struct soap* soap, const char* name, int cmdType, Request* request,
                    Response& response) {
    auto build = [name, cmdType](struct soap* ctx, Request* req, command_info** record,
                                 const char** text) {
        int status = recordBuilder<Request>(cmdType)(ctx, req, record, text);
        if (status != 0 || req == nullptr) return status;
        if (req->VirtualizationType != nullptr) {
            (*record)->vmtype = soap_strdup(ctx, req->VirtualizationType);
            if ((*record)->vmtype == nullptr) {
                DS_TRACE(CRBL_FATALERROR_LEVEL,
                         "%s().Failed to allocate memory for pcmd_info->vmtype.", name);
                *text = "ERROR: out of memory";
                return KVAPI_SOAP_FAILURE;
            }
        }
        if (req->FileSystemType != nullptr) {
            const int value = static_cast<int>(*req->FileSystemType);
            const char* fstype = fileSystemText(value);
            if (*fstype == '\0')
                DS_TRACE(CRBL_FATALERROR_LEVEL, "%s().Not a supported file system type %d.", name,
                         value);
            (*record)->fstype = soap_strdup(ctx, fstype);
            if ((*record)->fstype == nullptr) {
                DS_TRACE(CRBL_FATALERROR_LEVEL,
                         "%s().Failed to allocate memory for pcmd_info->fstype.", name);
                *text = "ERROR: out of memory";
                return KVAPI_SOAP_FAILURE;
            }
        }
        return 0;
    };
    return runSync(soap, name, cmdType, request, response, build);
}

// Releases what newJobResult made (only that: the master never lets a command fill it).
void freeJobResult(_KVDataset__KVDatasetJobResultResponse* record) {
    if (record == nullptr) return;
    if (record->Message != nullptr) delete record->Message->severity;
    delete record->Message;
    if (record->JobResult != nullptr) {
        if (record->JobResult->Message != nullptr) delete record->JobResult->Message->severity;
        delete record->JobResult->Message;
        delete record->JobResult;
    }
    delete record;
}

struct FreeJobResult {
    void operator()(_KVDataset__KVDatasetJobResultResponse* record) const { freeJobResult(record); }
};
using HeldJobResult = Held<_KVDataset__KVDatasetJobResultResponse, FreeJobResult>;

// The job result record of a restore: on the heap, since the child daemon keeps it until the
// caller has collected it; the command fills the inner result and its message.
_KVDataset__KVDatasetJobResultResponse* newJobResult() {
    HeldJobResult record(new (std::nothrow) _KVDataset__KVDatasetJobResultResponse());
    if (!record) return nullptr;
    record->Message = new (std::nothrow) KVCommon__KVMessage();
    record->JobResult = new (std::nothrow) KVCommon__JobResult();
    if (record->JobResult != nullptr)
        record->JobResult->Message = new (std::nothrow) KVCommon__KVMessage();
    bool ok = record->Message != nullptr && record->JobResult != nullptr &&
              record->JobResult->Message != nullptr;
    if (ok) {
        record->Message->severity = new (std::nothrow) int(kHandlerSeverity);
        record->JobResult->Message->severity = new (std::nothrow) int(kHandlerSeverity);
        ok =
            record->Message->severity != nullptr && record->JobResult->Message->severity != nullptr;
    }
    if (!ok) return nullptr;
    return record.take();
}

// The two restores: the job runs the command in its child daemon, the caller gets the tag at
// once and collects the outcome with the job status and job result operations.
template <class Request, class Response>
int restoreOperation(struct soap* soap, const char* name, int cmdType, Request* request,
                     Response& response) {
    DS_TRACE(CRBL_DEBUG_LEVEL, "%s() starting.", name);
    HeldJobResult result(newJobResult());
    int status = authenticate(soap);
    if (status != 0) return KvapiDataset::translateToSoapReturnCode(status);
    response.Message = kvapi::newMessage(soap, kHandlerSeverity);
    if (response.Message == nullptr || !result) status = CRBL_ERROR_NO_MEMORY;
    command_info* record = nullptr;
    if (status == 0)
        status = KvapiDataset::build_command_info(soap, &record, getCommandLineText(cmdType),
                                                  request) == 0
                     ? 0
                     : CRBL_ERROR_NO_MEMORY;
    char* tag = nullptr;
    if (status == 0) {
        const pid_t master = getpid();
        status = kvapi::execute_and_return(soap, cmdType, record, nullptr, result.get(),
                                           JOB_INPUT_REQUIRE_SOAP, &tag);
        if (getpid() != master) {
            // The child has run the restore and been stopped; the master answered long ago.
            DS_TRACE(CRBL_VERBOSE_LEVEL, "%s(): child process exit", name);
            exit(0);
        }
        if (status != 0)
            DS_TRACE(CRBL_FATALERROR_LEVEL, "Kvapi::%s() crbl_create_job failure. ret val = %d",
                     name, status);
    }
    if (status == 0) {
        kvapi::forgetJobResult(tag);
        response.JobId = soap_strdup(soap, tag != nullptr ? tag : "");
    } else if (response.Message != nullptr) {
        kvapi::setFailure(soap, response.Message, 1, CRBL_COMMANDERROR_LEVEL, status,
                          "ERROR: api execution failed");
    }
    return KvapiDataset::translateToSoapReturnCode(status);
}

}  // namespace

// ----- the synchronous operations -------------------------------------------------------------

#define DATASET_SYNC(NS, OP, TYPE)                                                                \
    int __KVDatasetHttp__##OP(struct soap* soap, _##NS##__##OP* request,                          \
                              _##NS##__##OP##Response& response) {                                \
        return datasetSync(soap, "KvapiDataset::__KVDatasetHttp__" #OP, TYPE, request, response); \
    }

DATASET_SYNC(KVDataset, KVDatasetBackupAdd, KVAPI_DATASET_BACKUP_ADD)
DATASET_SYNC(KVDataset, KVDatasetBackupDelete, KVAPI_DATASET_BACKUP_DELETE)
DATASET_SYNC(KVDataset, KVDatasetBackupStart, KVAPI_DATASET_BACKUP_START)
DATASET_SYNC(KVDataset, KVDatasetBackupEnd, KVAPI_DATASET_BACKUP_END)
DATASET_SYNC(KVDataset, KVDatasetBackupStatus, KVAPI_DATASET_BACKUP_STATUS)
DATASET_SYNC(KVDataset, KVDatasetBackupMetadataSet, KVAPI_DATASET_BACKUP_METADATA_SET)
DATASET_SYNC(KVDataset, KVDatasetBackupMetadataGet, KVAPI_DATASET_BACKUP_METADATA_GET)
DATASET_SYNC(KVDataset, KVDatasetListBackupEnd, KVAPI_DATASET_BACKUP_LIST_END)
DATASET_SYNC(KVDataset, KVDatasetListBackupNext, KVAPI_DATASET_BACKUP_LIST_NEXT)
DATASET_SYNC(KVDataset, KVDatasetListBackupStart, KVAPI_DATASET_BACKUP_LIST_START)
DATASET_SYNC(KVDataset, KVDatasetBackupVersionIterEnd, KVAPI_DATASET_BACKUP_VERSION_ITER_END)
DATASET_SYNC(KVDataset, KVDatasetBackupVersionIterNext, KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT)
DATASET_SYNC(KVDataset, KVDatasetBackupVersionIterStart, KVAPI_DATASET_BACKUP_VERSION_ITER_START)
DATASET_SYNC(KVDataset, KVDatasetBackupRetentionChange, KVAPI_DATASET_BACKUP_RETENTION_CHANGE)
DATASET_SYNC(KVDataset, KVDatasetBackupSnapshotCreate, KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE)
DATASET_SYNC(KVDataset, KVDatasetBackupLocationGet, KVAPI_DATASET_BACKUP_LOCATION_GET)
DATASET_SYNC(KVDatasetV11, KVDatasetBackupConnect, KVAPI_DATASET_BACKUP_CONNECT)
DATASET_SYNC(KVDataset, KVDatasetCreate, KVAPI_DATASET_CREATE)
DATASET_SYNC(KVDataset, KVDatasetDelete, KVAPI_DATASET_DELETE)
DATASET_SYNC(KVDataset, KVDatasetVSSBackupPrepare, KVAPI_DATASET_VSS_BACKUP_PREPARE)
DATASET_SYNC(KVDataset, KVDatasetVSSBackupEnd, KVAPI_DATASET_VSS_BACKUP_END)
DATASET_SYNC(KVDataset, KVDatasetMetadataSet, KVAPI_DATASET_METADATA_SET)
DATASET_SYNC(KVDataset, KVDatasetMetadataGet, KVAPI_DATASET_METADATA_GET)
DATASET_SYNC(KVDataset, KVDatasetPolicyIterEnd, KVAPI_DATASET_POLICY_ITER_END)
DATASET_SYNC(KVDataset, KVDatasetPolicyIterNext, KVAPI_DATASET_POLICY_ITER_NEXT)
DATASET_SYNC(KVDataset, KVDatasetPolicyIterStart, KVAPI_DATASET_POLICY_ITER_START)
DATASET_SYNC(KVDataset, KVDatasetProtectionPolicyGet, KVAPI_DATASET_PROTECTION_POLICY_GET)
DATASET_SYNC(KVDataset, KVDatasetProtectionPolicySet, KVAPI_DATASET_PROTECTION_POLICY_SET)
DATASET_SYNC(KVDataset, KVDatasetProtect, KVAPI_DATASET_PROTECT)
DATASET_SYNC(KVDataset, KVDatasetGetInfo, KVAPI_DATASET_GET_INFO)
DATASET_SYNC(KVDataset, KVDatasetTransferNow, KVAPI_DATASET_TRANSFERNOW)
DATASET_SYNC(KVDataset, KVDatasetConformanceInitiate, KVAPI_DATASET_CONFORMANCE_INITIATE)
DATASET_SYNC(KVDataset, KVDatasetSecondaryRetentionInfoGet,
             KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET)

// ----- member add and removal, the restores ---------------------------------------------------

int __KVDatasetHttp__KVDatasetMemberAdd(struct soap* soap, _KVDataset__KVDatasetMemberAdd* request,
                                        _KVDataset__KVDatasetMemberAddResponse& response) {
    return memberOperation(soap, "KvapiDataset::__KVDatasetHttp__KVDatasetMemberAdd",
                           KVAPI_DATASET_MEMBER_ADD, request, response);
}

int __KVDatasetHttp__KVDatasetMemberRemove(struct soap* soap,
                                           _KVDataset__KVDatasetMemberRemove* request,
                                           _KVDataset__KVDatasetMemberRemoveResponse& response) {
    return memberOperation(soap, "KvapiDataset::__KVDatasetHttp__KVDatasetMemberRemove",
                           KVAPI_DATASET_MEMBER_REMOVE, request, response);
}

int __KVDatasetHttp__KVDatasetRestore(struct soap* soap, _KVDataset__KVDatasetRestore* request,
                                      _KVDataset__KVDatasetRestoreResponse& response) {
    return restoreOperation(soap, "__KVDatasetHttp__KVDatasetRestore", KVAPI_DATASET_RESTORE,
                            request, response);
}

int __KVDatasetHttp__KVDatasetRestoreNewPath(
    struct soap* soap, _KVDatasetV11__KVDatasetRestoreNewPath* request,
    _KVDatasetV11__KVDatasetRestoreNewPathResponse& response) {
    return restoreOperation(soap, "__KVDatasetHttp__KVDatasetRestoreNewPath",
                            KVAPI_DATASET_RESTORE_NEW_PATH, request, response);
}
