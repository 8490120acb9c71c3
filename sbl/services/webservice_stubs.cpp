// The daemon's side of the dataset web service until its handlers exist.
//
// The command-line client already calls these operations, so the daemon must answer them:
// each one checks the caller like every other operation (HTTP 401 for a wrong password), then
// answers inside a normal response that the service is not available yet: a message with a
// non-zero result code and that sentence, and an empty list wherever the response has a list
// of results. No job is created and nothing is changed.
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/daemon/daemon_auth.h"
#include "soap/soapH.h"

namespace {

// Trace component of the web-service handlers, with the handler groups as modules.
constexpr int kWebServiceComponent = 12;
constexpr int kDatasetModule = 1;

// The severity the handlers give every message they make.
constexpr int kHandlerSeverity = 5;

const char* const kDatasetUnavailable = "The dataset service is not available yet.";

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
