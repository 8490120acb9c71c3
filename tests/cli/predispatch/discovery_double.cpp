// The discovery and provisioning services of the scripted double
// (tests/cli/dataclient/service_double.h): every operation of both bindings answers with what
// the test scripted for it under the operation's name, by default a message with result code 0.
// The snapshot service is the double's too (snapshot_double.cpp).
#include "tests/cli/dataclient/service_double.h"

#define DOUBLE_OPERATION(BINDING, OP, REQUEST, RESPONSE)                            \
    int __##BINDING##__##OP(struct soap* soap, REQUEST* request, RESPONSE& reply) { \
        return cstest::ServiceDouble::instance().handle(#OP, soap, request, reply); \
    }

DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryGetInfo, _KVDiscovery__KVDiscoveryGetInfo,
                 _KVDiscovery__KVDiscoveryGetInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryStorageResourceListInfo,
                 _KVDiscovery__KVDiscoveryStorageResourceListInfo,
                 _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryBaseDeviceListInfo,
                 _KVDiscovery__KVDiscoveryBaseDeviceListInfo,
                 _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryDiskGroupListInfo,
                 _KVDiscovery__KVDiscoveryDiskGroupListInfo,
                 _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryVolumeListInfo,
                 _KVDiscovery__KVDiscoveryVolumeListInfo,
                 _KVDiscovery__KVDiscoveryVolumeListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryFileSystemListInfo,
                 _KVDiscovery__KVDiscoveryFileSystemListInfo,
                 _KVDiscovery__KVDiscoveryFileSystemListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoverySnapshotListInfo,
                 _KVDiscovery__KVDiscoverySnapshotListInfo,
                 _KVDiscovery__KVDiscoverySnapshotListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryInitiatorListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryHttp, KVDiscoveryInitiatorTargetListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorTargetListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryGetInfo, _KVDiscovery__KVDiscoveryGetInfo,
                 _KVDiscovery__KVDiscoveryGetInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryStorageResourceListInfo,
                 _KVDiscovery__KVDiscoveryStorageResourceListInfo,
                 _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryBaseDeviceListInfo,
                 _KVDiscovery__KVDiscoveryBaseDeviceListInfo,
                 _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryDiskGroupListInfo,
                 _KVDiscovery__KVDiscoveryDiskGroupListInfo,
                 _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryVolumeListInfo,
                 _KVDiscovery__KVDiscoveryVolumeListInfo,
                 _KVDiscovery__KVDiscoveryVolumeListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryFileSystemListInfo,
                 _KVDiscovery__KVDiscoveryFileSystemListInfo,
                 _KVDiscovery__KVDiscoveryFileSystemListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoverySnapshotListInfo,
                 _KVDiscovery__KVDiscoverySnapshotListInfo,
                 _KVDiscovery__KVDiscoverySnapshotListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryInitiatorListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorListInfoResponse)
DOUBLE_OPERATION(KVDiscoveryNetTcp, KVDiscoveryInitiatorTargetListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorTargetListInfo,
                 _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionCanCreateStorage,
                 _KVProvision__KVProvisionCanCreateStorage,
                 _KVProvision__KVProvisionCanCreateStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionCreateStorage, _KVProvision__KVProvisionCreateStorage,
                 _KVProvision__KVProvisionCreateStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionAddInitiator, _KVProvision__KVProvisionAddInitiator,
                 _KVProvision__KVProvisionAddInitiatorResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionCancelOperation,
                 _KVProvision__KVProvisionCancelOperation,
                 _KVProvision__KVProvisionCancelOperationResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionCanConnectStorage,
                 _KVProvision__KVProvisionCanConnectStorage,
                 _KVProvision__KVProvisionCanConnectStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionCanExpandStorage,
                 _KVProvision__KVProvisionCanExpandStorage,
                 _KVProvision__KVProvisionCanExpandStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionConnectStorage,
                 _KVProvision__KVProvisionConnectStorage,
                 _KVProvision__KVProvisionConnectStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionDeleteStorage, _KVProvision__KVProvisionDeleteStorage,
                 _KVProvision__KVProvisionDeleteStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionDisconnectStorage,
                 _KVProvision__KVProvisionDisconnectStorage,
                 _KVProvision__KVProvisionDisconnectStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionExpandStorage, _KVProvision__KVProvisionExpandStorage,
                 _KVProvision__KVProvisionExpandStorageResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionGetOperationResults,
                 _KVProvision__KVProvisionGetOperationResults,
                 _KVProvision__KVProvisionGetOperationResultsResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionGetOperationStatus,
                 _KVProvision__KVProvisionGetOperationStatus,
                 _KVProvision__KVProvisionGetOperationStatusResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionRemoveInitiator,
                 _KVProvision__KVProvisionRemoveInitiator,
                 _KVProvision__KVProvisionRemoveInitiatorResponse)
DOUBLE_OPERATION(KVProvisionHttp, KVProvisionValidateConnectStorage,
                 _KVProvision__KVProvisionValidateConnectStorage,
                 _KVProvision__KVProvisionValidateConnectStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionCanCreateStorage,
                 _KVProvision__KVProvisionCanCreateStorage,
                 _KVProvision__KVProvisionCanCreateStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionCreateStorage,
                 _KVProvision__KVProvisionCreateStorage,
                 _KVProvision__KVProvisionCreateStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionAddInitiator, _KVProvision__KVProvisionAddInitiator,
                 _KVProvision__KVProvisionAddInitiatorResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionCancelOperation,
                 _KVProvision__KVProvisionCancelOperation,
                 _KVProvision__KVProvisionCancelOperationResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionCanConnectStorage,
                 _KVProvision__KVProvisionCanConnectStorage,
                 _KVProvision__KVProvisionCanConnectStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionCanExpandStorage,
                 _KVProvision__KVProvisionCanExpandStorage,
                 _KVProvision__KVProvisionCanExpandStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionConnectStorage,
                 _KVProvision__KVProvisionConnectStorage,
                 _KVProvision__KVProvisionConnectStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionDeleteStorage,
                 _KVProvision__KVProvisionDeleteStorage,
                 _KVProvision__KVProvisionDeleteStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionDisconnectStorage,
                 _KVProvision__KVProvisionDisconnectStorage,
                 _KVProvision__KVProvisionDisconnectStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionExpandStorage,
                 _KVProvision__KVProvisionExpandStorage,
                 _KVProvision__KVProvisionExpandStorageResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionGetOperationResults,
                 _KVProvision__KVProvisionGetOperationResults,
                 _KVProvision__KVProvisionGetOperationResultsResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionGetOperationStatus,
                 _KVProvision__KVProvisionGetOperationStatus,
                 _KVProvision__KVProvisionGetOperationStatusResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionRemoveInitiator,
                 _KVProvision__KVProvisionRemoveInitiator,
                 _KVProvision__KVProvisionRemoveInitiatorResponse)
DOUBLE_OPERATION(KVProvisionNetTcp, KVProvisionValidateConnectStorage,
                 _KVProvision__KVProvisionValidateConnectStorage,
                 _KVProvision__KVProvisionValidateConnectStorageResponse)
