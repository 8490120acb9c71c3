// The daemon's side of the dataset and clone-split web services until their handlers exist.
//
// The command-line client already calls these operations, so the daemon must answer them:
// each one checks the caller like every other operation (HTTP 401 for a wrong password), then
// answers inside a normal response that the service is not available yet: a message with a
// non-zero result code and that sentence, and an empty list wherever the response has a list
// of results. The clone-split start, whose response has no message, answers with job id "-1"
// and the sentence in the message of its one result, as a start that made no job does. No job
// is created and nothing is changed.
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/daemon/daemon_auth.h"
#include "soap/soapH.h"

namespace {

// Trace component of the web-service handlers, with the handler groups as modules.
constexpr int kWebServiceComponent = 12;
constexpr int kDatasetModule = 1;
constexpr int kCloneSplitModule = 6;

// The severity the handlers give every message they make.
constexpr int kHandlerSeverity = 5;

const char* const kDatasetUnavailable = "The dataset service is not available yet.";
const char* const kCloneSplitUnavailable = "The clone split service is not available yet.";

// A failure message in the request's memory; null when that memory is exhausted.
KVCommon__KVMessage* unavailableMessage(struct soap* soap, const char* text) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
    int* severity = soap_new_int(soap);
    if (!message || !severity) return nullptr;
    *severity = kHandlerSeverity;
    message->severity = severity;
    message->returnCode = CRBL_ERROR_NOT_SUPPORTED;
    message->text = soap_strdup(soap, text);
    return message;
}

// Authenticates the caller; 0 with the failure message made (null when out of memory), or the
// status of a failed authentication.
int checkCaller(struct soap* soap, int module, const char* operation, const char* text,
                KVCommon__KVMessage** message) {
    CrblTrace(CRBL_VERBOSE_LEVEL, kWebServiceComponent, module, "%s() starting.", operation);
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    *message = unavailableMessage(soap, text);
    CrblTrace(CRBL_INFO_LEVEL, kWebServiceComponent, module, "%s(): %s", operation, text);
    return 0;
}

template <class Response>
int answerDataset(struct soap* soap, Response& response, const char* operation) {
    KVCommon__KVMessage* message = nullptr;
    int ret = checkCaller(soap, kDatasetModule, operation, kDatasetUnavailable, &message);
    if (ret != 0) return ret;
    if (!message) return SOAP_EOM;
    response.Message = message;
    return SOAP_OK;
}

template <class Response, class List>
int answerCloneSplit(struct soap* soap, Response& response, const char* operation,
                     List* (*newList)(struct soap*, int)) {
    KVCommon__KVMessage* message = nullptr;
    int ret = checkCaller(soap, kCloneSplitModule, operation, kCloneSplitUnavailable, &message);
    if (ret != 0) return ret;
    response.Message = message;
    response.Results = newList(soap, -1);
    if (!message || !response.Results) return SOAP_EOM;
    return SOAP_OK;
}

}  // namespace

// ----- dataset service --------------------------------------------------------------------

#define DATASET_OPERATION(NS, OP)                                                    \
    int __KVDatasetHttp__##OP(struct soap* soap, _##NS##__##OP*,                     \
                              _##NS##__##OP##Response& response) {                   \
        return answerDataset(soap, response, "KvapiDataset::__KVDatasetHttp__" #OP); \
    }

// An operation whose response carries a list: the list is there, and empty.
#define DATASET_OPERATION_WITH_LIST(NS, OP, LIST, TYPE)                                 \
    int __KVDatasetHttp__##OP(struct soap* soap, _##NS##__##OP*,                        \
                              _##NS##__##OP##Response& response) {                      \
        int ret = answerDataset(soap, response, "KvapiDataset::__KVDatasetHttp__" #OP); \
        if (ret != SOAP_OK) return ret;                                                 \
        response.LIST = soap_new_##TYPE(soap);                                          \
        return response.LIST ? SOAP_OK : SOAP_EOM;                                      \
    }

DATASET_OPERATION(KVDataset, KVDatasetCreate)
DATASET_OPERATION(KVDataset, KVDatasetDelete)
DATASET_OPERATION(KVDataset, KVDatasetProtectionPolicyGet)
DATASET_OPERATION(KVDataset, KVDatasetProtectionPolicySet)
DATASET_OPERATION(KVDataset, KVDatasetMemberAdd)
DATASET_OPERATION(KVDataset, KVDatasetMemberRemove)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetMetadataGet, Metadata, KVDataset__ArrayOfMetadata)
DATASET_OPERATION(KVDataset, KVDatasetMetadataSet)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetBackupMetadataGet, BackupMetadata,
                            KVDataset__ArrayOfBackupMetadata)
DATASET_OPERATION(KVDataset, KVDatasetBackupMetadataSet)
DATASET_OPERATION(KVDataset, KVDatasetJobStatus)
DATASET_OPERATION(KVDataset, KVDatasetJobResult)
DATASET_OPERATION(KVDataset, KVDatasetBackupDelete)
DATASET_OPERATION(KVDataset, KVDatasetBackupAdd)
DATASET_OPERATION(KVDataset, KVDatasetBackupStart)
DATASET_OPERATION(KVDataset, KVDatasetBackupRetentionChange)
DATASET_OPERATION(KVDataset, KVDatasetBackupSnapshotCreate)
DATASET_OPERATION(KVDataset, KVDatasetTransferNow)
DATASET_OPERATION(KVDataset, KVDatasetRestore)
DATASET_OPERATION(KVDatasetV11, KVDatasetRestoreNewPath)
DATASET_OPERATION_WITH_LIST(KVDatasetV11, KVDatasetBackupConnect, StorageResourceMappings,
                            KVCommonV11__ArrayOfStorageResourceMapping)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetSecondaryRetentionInfoGet, RetentionInfo,
                            KVDataset__ArrayOfRetentionInfo)
DATASET_OPERATION(KVDataset, KVDatasetConformanceInitiate)
DATASET_OPERATION(KVDataset, KVDatasetProtect)
DATASET_OPERATION(KVDataset, KVDatasetGetInfo)
DATASET_OPERATION(KVDataset, KVDatasetPolicyIterStart)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetPolicyIterNext, Policies,
                            KVDataset__ArrayOfDatasetPolicyInfo)
DATASET_OPERATION(KVDataset, KVDatasetPolicyIterEnd)
DATASET_OPERATION(KVDataset, KVDatasetMemberIterStart)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetMemberIterNext, Members,
                            KVDataset__ArrayOfDatasetMemberInfo)
DATASET_OPERATION(KVDataset, KVDatasetMemberIterEnd)
DATASET_OPERATION(KVDataset, KVDatasetBackupVersionIterStart)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetBackupVersionIterNext, BackupVersions,
                            KVDataset__ArrayOfBackupVersionInfo)
DATASET_OPERATION(KVDataset, KVDatasetBackupVersionIterEnd)
DATASET_OPERATION_WITH_LIST(KVDataset, KVDatasetBackupLocationGet, BackupLocations,
                            KVDataset__ArrayOfBackupLocationInfo)

// ----- clone-split service ----------------------------------------------------------------

int __KVCloneSplitHttp__KVCloneSplitEstimate(
    struct soap* soap, _KVCloneSplit__KVCloneSplitEstimate*,
    _KVCloneSplit__KVCloneSplitEstimateResponse& response) {
    return answerCloneSplit(soap, response,
                            "KvapiCloneSplit::__KVCloneSplitHttp__KVCloneSplitEstimate",
                            soap_new_KVCloneSplit__ArrayOfSplitEstimateResult);
}

int __KVCloneSplitHttp__KVCloneSplitStatus(struct soap* soap, _KVCloneSplit__KVCloneSplitStatus*,
                                           _KVCloneSplit__KVCloneSplitStatusResponse& response) {
    return answerCloneSplit(soap, response,
                            "KvapiCloneSplit::__KVCloneSplitHttp__KVCloneSplitStatus",
                            soap_new_KVCloneSplit__ArrayOfSplitStatusResult);
}

int __KVCloneSplitHttp__KVCloneSplitStop(struct soap* soap, _KVCloneSplit__KVCloneSplitStop*,
                                         _KVCloneSplit__KVCloneSplitStopResponse& response) {
    return answerCloneSplit(soap, response, "KvapiCloneSplit::__KVCloneSplitHttp__KVCloneSplitStop",
                            soap_new_KVCloneSplit__ArrayOfSplitStopResult);
}

int __KVCloneSplitHttp__KVCloneSplitResult(struct soap* soap, _KVCloneSplit__KVCloneSplitResult*,
                                           _KVCloneSplit__KVCloneSplitResultResponse& response) {
    int ret =
        answerCloneSplit(soap, response, "KvapiCloneSplit::__KVCloneSplitHttp__KVCloneSplitResult",
                         soap_new_KVCloneSplit__ArrayOfSplitJobResult);
    if (ret != SOAP_OK) return ret;
    response.AllValid = soap_new_int(soap);
    if (!response.AllValid) return SOAP_EOM;
    *response.AllValid = 0;
    return SOAP_OK;
}

// The start has no message of its own: one result carries it, and the job id says that no
// split job was made.
int __KVCloneSplitHttp__KVCloneSplitStart(struct soap* soap, _KVCloneSplit__KVCloneSplitStart*,
                                          _KVCloneSplit__KVCloneSplitStartResponse& response) {
    const char* operation = "KvapiCloneSplit::__KVCloneSplitHttp__KVCloneSplitStart";
    KVCommon__KVMessage* message = nullptr;
    int ret = checkCaller(soap, kCloneSplitModule, operation, kCloneSplitUnavailable, &message);
    if (ret != 0) return ret;
    KVCloneSplit__SplitStartResult* result = soap_new_KVCloneSplit__SplitStartResult(soap);
    response.Results = soap_new_KVCloneSplit__ArrayOfSplitStartResult(soap);
    response.JobId = soap_strdup(soap, "-1");
    if (!message || !result || !response.Results || !response.JobId) return SOAP_EOM;
    result->Message = message;
    response.Results->SplitStartResult.push_back(result);
    return SOAP_OK;
}
