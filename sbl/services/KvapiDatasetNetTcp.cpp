// The dataset service's other bindings, apart from the operations, so that a program with
// operations of its own (a test double of the service) links the bindings against them.
// NetTcp: each operation is the Http binding's. The V10 bindings (the 1.0 interface) are
// declared for old clients and serve nothing: a fault.
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

#define DATASET_NETTCP(NS, OP)                                             \
    int __KVDatasetNetTcp__##OP(struct soap* soap, _##NS##__##OP* request, \
                                _##NS##__##OP##Response& response) {       \
        return __KVDatasetHttp__##OP(soap, request, response);             \
    }
#define DATASET_V10(OP)                                                                          \
    int __KVDatasetHttpV10__##OP(struct soap*, _KVDataset__##OP*, _KVDataset__##OP##Response&) { \
        return kvapi::notImplemented();                                                          \
    }                                                                                            \
    int __KVDatasetNetTcpV10__##OP(struct soap* soap, _KVDataset__##OP* request,                 \
                                   _KVDataset__##OP##Response& response) {                       \
        return __KVDatasetHttpV10__##OP(soap, request, response);                                \
    }
#define DATASET_BINDINGS(OP) DATASET_NETTCP(KVDataset, OP) DATASET_V10(OP)

DATASET_BINDINGS(KVDatasetCreate)
DATASET_BINDINGS(KVDatasetDelete)
DATASET_BINDINGS(KVDatasetProtectionPolicyGet)
DATASET_BINDINGS(KVDatasetProtectionPolicySet)
DATASET_BINDINGS(KVDatasetMemberAdd)
DATASET_BINDINGS(KVDatasetMemberRemove)
DATASET_BINDINGS(KVDatasetMetadataGet)
DATASET_BINDINGS(KVDatasetMetadataSet)
DATASET_BINDINGS(KVDatasetBackupMetadataGet)
DATASET_BINDINGS(KVDatasetBackupMetadataSet)
DATASET_BINDINGS(KVDatasetJobStatus)
DATASET_BINDINGS(KVDatasetJobResult)
DATASET_BINDINGS(KVDatasetBackupDelete)
DATASET_BINDINGS(KVDatasetBackupAdd)
DATASET_BINDINGS(KVDatasetBackupStart)
DATASET_BINDINGS(KVDatasetBackupRetentionChange)
DATASET_BINDINGS(KVDatasetBackupSnapshotCreate)
DATASET_BINDINGS(KVDatasetTransferNow)
DATASET_BINDINGS(KVDatasetRestore)
DATASET_NETTCP(KVDatasetV11, KVDatasetRestoreNewPath)
DATASET_V10(KVDatasetRestoreNewPath)
DATASET_NETTCP(KVDatasetV11, KVDatasetBackupConnect)
DATASET_V10(KVDatasetBackupConnect)
DATASET_BINDINGS(KVDatasetSecondaryRetentionInfoGet)
DATASET_BINDINGS(KVDatasetConformanceInitiate)
DATASET_BINDINGS(KVDatasetProtect)
DATASET_BINDINGS(KVDatasetGetInfo)
DATASET_BINDINGS(KVDatasetPolicyIterStart)
DATASET_BINDINGS(KVDatasetPolicyIterNext)
DATASET_BINDINGS(KVDatasetPolicyIterEnd)
DATASET_BINDINGS(KVDatasetMemberIterStart)
DATASET_BINDINGS(KVDatasetMemberIterNext)
DATASET_BINDINGS(KVDatasetMemberIterEnd)
DATASET_BINDINGS(KVDatasetBackupVersionIterStart)
DATASET_BINDINGS(KVDatasetBackupVersionIterNext)
DATASET_BINDINGS(KVDatasetBackupVersionIterEnd)
DATASET_BINDINGS(KVDatasetBackupLocationGet)
DATASET_BINDINGS(KVDatasetBackupEnd)
DATASET_BINDINGS(KVDatasetBackupStatus)
DATASET_BINDINGS(KVDatasetListBackupStart)
DATASET_BINDINGS(KVDatasetListBackupNext)
DATASET_BINDINGS(KVDatasetListBackupEnd)
DATASET_BINDINGS(KVDatasetVSSBackupPrepare)
DATASET_BINDINGS(KVDatasetVSSBackupEnd)
