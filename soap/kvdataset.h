// The dataset service of kelvaned (bindings KVDatasetHttp, KVDatasetNetTcp, KVDatasetHttpV10 and
// KVDatasetNetTcpV10): protection datasets on the
// management server, their members, policies, metadata, backups, retention, transfers and
// restores, as the command-line client calls them. soapcpp2 turns this description into the
// stubs, the WSDL and the schemas at build time (soap/CMakeLists.txt, root soap/services.h).
//
// Document/literal, as soap/kvxcli.h: every request and response is one global element whose
// wrapper record is _KVDataset__<Operation> and _KVDataset__<Operation>Response (the two
// operations of the 1.1 interface, backup connect and restore to new paths, use the prefix
// KVDatasetV11). Records carried inside the wrappers are named apart from every wrapper, so
// record and wrapper never declare the same schema type. Every response begins with the status
// message (soap/kvcommon.h).
//
// The operation functions are __KVDatasetHttp__<Operation>: the daemon defines them, the
// client calls soap_call___KVDatasetHttp__<Operation>. Member order is the order on the wire;
// optional members are pointers, absent when null.

//gsoap KVDatasetHttp service name: KVDatasetHttp
//gsoap KVDatasetHttp service style: document
//gsoap KVDatasetHttp service encoding: literal
//gsoap KVDatasetHttp service namespace: http://localhost/Kelvane/Dataset/v_1_1/KVDatasetHttp_1_1
//gsoap KVDatasetHttp service location: http://localhost:4094/Kelvane/KVDataset/v_11
//gsoap KVDatasetNetTcp service name: KVDatasetNetTcp
//gsoap KVDatasetNetTcp service style: document
//gsoap KVDatasetNetTcp service encoding: literal
//gsoap KVDatasetNetTcp service namespace: http://localhost/Kelvane/Dataset/v_1_1/KVDatasetNetTcp_1_1
//gsoap KVDatasetNetTcp service location: http://localhost:4094/Kelvane/KVDataset/v_11
//gsoap KVDatasetHttpV10 service name: KVDatasetHttpV10
//gsoap KVDatasetHttpV10 service style: document
//gsoap KVDatasetHttpV10 service encoding: literal
//gsoap KVDatasetHttpV10 service namespace: http://localhost/Kelvane/Dataset/v_1.0/KVDatasetHttp
//gsoap KVDatasetHttpV10 service location: http://localhost:4094/Kelvane/KVDataset/v_11
//gsoap KVDatasetNetTcpV10 service name: KVDatasetNetTcpV10
//gsoap KVDatasetNetTcpV10 service style: document
//gsoap KVDatasetNetTcpV10 service encoding: literal
//gsoap KVDatasetNetTcpV10 service namespace: http://localhost/Kelvane/Dataset/v_1.0/KVDatasetNetTcp
//gsoap KVDatasetNetTcpV10 service location: http://localhost:4094/Kelvane/KVDataset/v_11
//gsoap KVDataset schema namespace: http://localhost/Kelvane/Dataset/v_1.0
//gsoap KVDataset schema elementForm: qualified
//gsoap KVDataset schema attributeForm: unqualified
//gsoap KVDatasetV11 schema namespace: http://localhost/Kelvane/Dataset/v_1_1
//gsoap KVDatasetV11 schema elementForm: qualified
//gsoap KVDatasetV11 schema attributeForm: unqualified

#import "kvcommon.h"

// ----- records ------------------------------------------------------------------------------

// One user metadata field of a dataset or a backup.
class KVDataset__Metadata {
  public:
    char* Name 0;
    char* Value 0;
};

class KVDataset__ArrayOfMetadata {
  public:
    std::vector<KVDataset__Metadata*> Metadata 0;
};

// The user metadata of one backup of a version.
class KVDataset__BackupMetadata {
  public:
    unsigned int* BackupId 0;
    KVDataset__ArrayOfMetadata* Metadata 0;
};

class KVDataset__ArrayOfBackupMetadata {
  public:
    std::vector<KVDataset__BackupMetadata*> BackupMetadata 0;
};

// Conformance status 0 conformant, 1 conforming, 2 nonconformant; protection status 0
// protected, 1 uninitialized, 2 suspended, 3 failure, 4 lag warning, 5 lag error.
class KVDataset__DatasetInfo {
  public:
    int ConformanceStatus 1;
    int* ProtectionStatus 0;
    bool IsApplicationData 1;
    bool IsDpIgnored 1;
    bool IsDpSuspended 1;
    bool IsProtected 1;
    int MemberCount 1;
    int StatusFlags 1;  // always 0
};

// Retention type codes: 0 hourly, 1 daily, 2 weekly, 3 monthly, 4 unlimited.
class KVDataset__RetentionInfo {
  public:
    int RetentionType 1;
    int Count 1;
    int Duration 1;
};

class KVDataset__ArrayOfRetentionInfo {
  public:
    std::vector<KVDataset__RetentionInfo*> RetentionInfo 0;
};

class KVDataset__PolicyConnectionInfo {
  public:
    char* FromNodeName 0;
    int FromNodeId 1;
    char* ToNodeName 0;
    int ToNodeId 1;
    int ConnectionType 1;  // 0 backup, 1 mirror
};

class KVDataset__ArrayOfPolicyConnectionInfo {
  public:
    std::vector<KVDataset__PolicyConnectionInfo*> PolicyConnectionInfo 0;
};

class KVDataset__PolicyNodeInfo {
  public:
    char* NodeName 0;
    int NodeId 1;
};

class KVDataset__ArrayOfPolicyNodeInfo {
  public:
    std::vector<KVDataset__PolicyNodeInfo*> PolicyNodeInfo 0;
};

class KVDataset__DatasetPolicyInfo {
  public:
    char* Name 0;
    char* Description 0;
    KVDataset__ArrayOfPolicyConnectionInfo* Connections 0;
    KVDataset__ArrayOfPolicyNodeInfo* Nodes 0;
    bool IsNonDisruptiveRestoreCompatible 1;
    bool IsModifiable 1;
};

class KVDataset__ArrayOfDatasetPolicyInfo {
  public:
    std::vector<KVDataset__DatasetPolicyInfo*> DatasetPolicyInfo 0;
};

// One member of a dataset: the host entities it is made of.
class KVDataset__DatasetMemberInfo {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
};

class KVDataset__ArrayOfDatasetMemberInfo {
  public:
    std::vector<KVDataset__DatasetMemberInfo*> DatasetMemberInfo 0;
};

// The transfer status of each backup version asked for, in the order asked: 0 failed,
// 1 transferring, 2 transferred, 3 no transfer information, 5 unknown or no such backup.
class KVDataset__ArrayOfTransferStatus {
  public:
    std::vector<int> TransferStatus 0;
};

class KVDataset__ArrayOfBackupVersionNumber {
  public:
    std::vector<unsigned int> BackupVersion 0;
};

// One backup of a dataset: one node's copy of a backup version.
class KVDataset__BackupInfo {
  public:
    int BackupVersion 1;
    int BackupId 1;
    char* NodeName 0;
    int* NodeId 0;
    int RetentionType 1;  // 0 hourly, 1 daily, 2 weekly, 3 monthly, 4 unlimited
};

class KVDataset__ArrayOfBackupInfo {
  public:
    std::vector<KVDataset__BackupInfo*> BackupInfo 0;
};

class KVDataset__BackupIdInfo {
  public:
    int BackupId 1;
    bool IsPrimary 1;
    int NodeId 1;
    char* NodeName 0;
    int RetentionType 1;
};

class KVDataset__ArrayOfBackupIdInfo {
  public:
    std::vector<KVDataset__BackupIdInfo*> BackupIdInfo 0;
};

class KVDataset__BackupVersionInfo {
  public:
    int BackupVersion 1;
    KVDataset__ArrayOfBackupIdInfo* BackupIds 0;
    int* BackupStatus 0;
    int VersionFlags 1;  // always 0
    char* Description 0;
    int RetentionType 1;
};

class KVDataset__ArrayOfBackupVersionInfo {
  public:
    std::vector<KVDataset__BackupVersionInfo*> BackupVersionInfo 0;
};

// Where the snapshots of one backup lie on the primary and the secondary node.
class KVDataset__BackupLocationInfo {
  public:
    int BackupId 1;
    KVCommon__SnapshotLocator* PrimaryLocation 0;
    KVCommon__SnapshotLocator* SecondaryLocation 0;
    char* Description 0;  // never set
};

class KVDataset__ArrayOfBackupLocationInfo {
  public:
    std::vector<KVDataset__BackupLocationInfo*> BackupLocationInfo 0;
};

// One entity to restore in place.
class KVDataset__RestoreParam {
  public:
    KVCommon__KVStorageResource* StorageResource 0;
    int* Shared 0;  // 1: the entity lies on shared devices
};

class KVDataset__ArrayOfRestoreParam {
  public:
    std::vector<KVDataset__RestoreParam*> RestoreParam 0;
};

// The storage system and volume a restore to new paths writes to.
class KVDatasetV11__DestinationStorage {
  public:
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
};

// A snapshot and the entities restored from it to new paths.
class KVDatasetV11__RestoreNewPathParam {
  public:
    KVCommon__SnapshotLocator* SnapshotLocator 0;
    KVCommonV11__ArrayOfStorageResourceMapping* StorageResourceMappings 0;
    KVDatasetV11__DestinationStorage* DestinationStorage 0;
};

class KVDatasetV11__ArrayOfRestoreNewPathParam {
  public:
    std::vector<KVDatasetV11__RestoreNewPathParam*> RestoreNewPathParam 0;
};

// The result of a finished restore to new paths: the job's outcome and the entities it made,
// each with the entity it came from.
class KVDatasetV11__RestoreNewPathResult : public KVCommon__JobResult {
  public:
    KVCommonV11__ArrayOfStorageResourceMapping* StorageResourceMappings 0;
};

// ----- request and response elements -------------------------------------------------------

class _KVDataset__KVDatasetCreate {
  public:
    char* DatasetName 0;
    char* DatasetDescription 0;
    char* ApplicationName 0;
    char* ApplicationServerName 0;
    char* ApplicationVersion 0;
};

class _KVDataset__KVDatasetCreateResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetDelete {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetDeleteResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetProtectionPolicyGet {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetProtectionPolicyGetResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* PolicyName 0;
};

class _KVDataset__KVDatasetProtectionPolicySet {
  public:
    char* DatasetName 0;
    char* PolicyName 0;
};

class _KVDataset__KVDatasetProtectionPolicySetResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetMemberAdd {
  public:
    char* DatasetName 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    int* FileSystemType 0;
    char* VirtualizationType 0;
};

class _KVDataset__KVDatasetMemberAddResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetMemberRemove {
  public:
    char* DatasetName 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    int* FileSystemType 0;
    char* VirtualizationType 0;
};

class _KVDataset__KVDatasetMemberRemoveResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetMetadataGet {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetMetadataGetResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfMetadata* Metadata 0;
};

class _KVDataset__KVDatasetMetadataSet {
  public:
    char* DatasetName 0;
    KVDataset__ArrayOfMetadata* Metadata 0;
};

class _KVDataset__KVDatasetMetadataSetResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupMetadataGet {
  public:
    char* DatasetName 0;
    unsigned int BackupVersion 1;
};

class _KVDataset__KVDatasetBackupMetadataGetResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfBackupMetadata* BackupMetadata 0;
};

class _KVDataset__KVDatasetBackupMetadataSet {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
    KVDataset__ArrayOfMetadata* Metadata 0;
};

class _KVDataset__KVDatasetBackupMetadataSetResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetJobStatus {
  public:
    char* JobId 0;
};

class _KVDataset__KVDatasetJobStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int* Status 0;
};

class _KVDataset__KVDatasetJobResult {
  public:
    char* JobId 0;
};

class _KVDataset__KVDatasetJobResultResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__JobResult* JobResult 0;
};

class _KVDataset__KVDatasetBackupDelete {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
    int* WhatToDelete 0;
};

class _KVDataset__KVDatasetBackupDeleteResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupAdd {
  public:
    char* DatasetName 0;
    int BackupVersion 1;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
};

class _KVDataset__KVDatasetBackupAddResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupStart {
  public:
    char* DatasetName 0;
    char* BackupDescription 0;
    int RetentionType 1;
    int Propagate 1;
};

class _KVDataset__KVDatasetBackupStartResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int BackupVersion 1;
    int* BackupId 0;
};

class _KVDataset__KVDatasetBackupRetentionChange {
  public:
    char* DatasetName 0;
    int BackupVersion 1;
    int* BackupId 0;
    char* NodeName 0;
    int RetentionType 1;
};

class _KVDataset__KVDatasetBackupRetentionChangeResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupSnapshotCreate {
  public:
    char* DatasetName 0;
    int BackupVersion 1;
    char* BackupDescription 0;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
    int* Standalone 0;
    int* FileSystemType 0;
    char* VirtualizationType 0;
    int* Related 0;
};

class _KVDataset__KVDatasetBackupSnapshotCreateResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetTransferNow {
  public:
    char* DatasetName 0;
    int RetentionType 1;
};

class _KVDataset__KVDatasetTransferNowResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class _KVDataset__KVDatasetRestore {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
    KVDataset__ArrayOfRestoreParam* RestoreParams 0;
};

class _KVDataset__KVDatasetRestoreResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class _KVDatasetV11__KVDatasetRestoreNewPath {
  public:
    char* DatasetName 0;
    int BackupVersion 1;
    int* BackupId 0;
    KVDatasetV11__ArrayOfRestoreNewPathParam* RestoreNewPathParams 0;
};

class _KVDatasetV11__KVDatasetRestoreNewPathResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class _KVDatasetV11__KVDatasetBackupConnect {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
    KVCommonV11__ArrayOfStorageResourceMapping* StorageResourceMappings 0;
    char* CloneVolumeName 0;
};

class _KVDatasetV11__KVDatasetBackupConnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommonV11__ArrayOfStorageResourceMapping* StorageResourceMappings 0;
};

class _KVDataset__KVDatasetSecondaryRetentionInfoGet {
  public:
    char* DatasetName 0;
    int* RetentionType 0;
};

class _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfRetentionInfo* RetentionInfo 0;
};

class _KVDataset__KVDatasetConformanceInitiate {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetConformanceInitiateResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetProtect {
  public:
    char* DatasetName 0;
    int Protect 1;
};

class _KVDataset__KVDatasetProtectResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetGetInfo {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetGetInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__DatasetInfo* DatasetInfo 0;
};

class _KVDataset__KVDatasetPolicyIterStart {
  public:
};

class _KVDataset__KVDatasetPolicyIterStartResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int RecordCount 1;
    char* Tag 0;
};

class _KVDataset__KVDatasetPolicyIterNext {
  public:
    char* Tag 0;
    int MaxRecords 1;
};

class _KVDataset__KVDatasetPolicyIterNextResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfDatasetPolicyInfo* Policies 0;
};

class _KVDataset__KVDatasetPolicyIterEnd {
  public:
    char* Tag 0;
};

class _KVDataset__KVDatasetPolicyIterEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetMemberIterStart {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetMemberIterStartResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int RecordCount 1;
    char* Tag 0;
};

class _KVDataset__KVDatasetMemberIterNext {
  public:
    char* Tag 0;
    int MaxRecords 1;
};

class _KVDataset__KVDatasetMemberIterNextResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfDatasetMemberInfo* Members 0;
};

class _KVDataset__KVDatasetMemberIterEnd {
  public:
    char* Tag 0;
};

class _KVDataset__KVDatasetMemberIterEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupVersionIterStart {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
};

class _KVDataset__KVDatasetBackupVersionIterStartResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int RecordCount 1;
    char* Tag 0;
};

class _KVDataset__KVDatasetBackupVersionIterNext {
  public:
    char* Tag 0;
    int MaxRecords 1;
};

class _KVDataset__KVDatasetBackupVersionIterNextResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfBackupVersionInfo* BackupVersions 0;
    int RecordsReturned 1;
};

class _KVDataset__KVDatasetBackupVersionIterEnd {
  public:
    char* Tag 0;
};

class _KVDataset__KVDatasetBackupVersionIterEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupStatus {
  public:
    char* DatasetName 0;
    KVDataset__ArrayOfBackupVersionNumber* BackupVersions 0;
};

class _KVDataset__KVDatasetBackupStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfTransferStatus* TransferStatus 0;
};

class _KVDataset__KVDatasetListBackupStart {
  public:
    char* DatasetName 0;
    unsigned int* BackupId 0;
};

class _KVDataset__KVDatasetListBackupStartResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int RecordCount 1;
    char* Tag 0;
};

class _KVDataset__KVDatasetListBackupNext {
  public:
    char* Tag 0;
    unsigned int MaxRecords 1;
};

class _KVDataset__KVDatasetListBackupNextResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfBackupInfo* Backups 0;
    int RecordsReturned 1;
};

class _KVDataset__KVDatasetListBackupEnd {
  public:
    char* Tag 0;
};

class _KVDataset__KVDatasetListBackupEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetBackupLocationGet {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
};

class _KVDataset__KVDatasetBackupLocationGetResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVDataset__ArrayOfBackupLocationInfo* BackupLocations 0;
};

class _KVDataset__KVDatasetBackupEnd {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
};

class _KVDataset__KVDatasetBackupEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetVSSBackupPrepare {
  public:
    char* DatasetName 0;
};

class _KVDataset__KVDatasetVSSBackupPrepareResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVDataset__KVDatasetVSSBackupEnd {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
};

class _KVDataset__KVDatasetVSSBackupEndResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

// The 1.0 forms of backup connect and restore to new paths, which only the V10 bindings carry
// (they are not served): sources and destinations as two resource lists.
class _KVDataset__KVDatasetRestoreNewPath {
  public:
    char* DatasetName 0;
    int BackupVersion 1;
    int* BackupId 0;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
    KVCommon__ArrayOfKVStorageResource* SourceResources 0;
    KVCommon__ArrayOfKVStorageResource* DestinationResources 0;
};

class _KVDataset__KVDatasetRestoreNewPathResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class _KVDataset__KVDatasetBackupConnect {
  public:
    char* DatasetName 0;
    int* BackupVersion 0;
    int* BackupId 0;
    KVCommon__ArrayOfSnapshotLocator* SnapshotLocators 0;
    KVCommon__ArrayOfKVStorageResource* SourceResources 0;
    KVCommon__ArrayOfKVStorageResource* DestinationResources 0;
};

class _KVDataset__KVDatasetBackupConnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVStorageResource* ConnectedResources 0;
};

// ----- operations ---------------------------------------------------------------------------

//gsoap KVDatasetHttp service method-action: KVDatasetCreate ""
int __KVDatasetHttp__KVDatasetCreate(
    _KVDataset__KVDatasetCreate* KVDataset__KVDatasetCreate,
    _KVDataset__KVDatasetCreateResponse& KVDataset__KVDatasetCreateResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetDelete ""
int __KVDatasetHttp__KVDatasetDelete(
    _KVDataset__KVDatasetDelete* KVDataset__KVDatasetDelete,
    _KVDataset__KVDatasetDeleteResponse& KVDataset__KVDatasetDeleteResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetProtectionPolicyGet ""
int __KVDatasetHttp__KVDatasetProtectionPolicyGet(
    _KVDataset__KVDatasetProtectionPolicyGet* KVDataset__KVDatasetProtectionPolicyGet,
    _KVDataset__KVDatasetProtectionPolicyGetResponse&
        KVDataset__KVDatasetProtectionPolicyGetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetProtectionPolicySet ""
int __KVDatasetHttp__KVDatasetProtectionPolicySet(
    _KVDataset__KVDatasetProtectionPolicySet* KVDataset__KVDatasetProtectionPolicySet,
    _KVDataset__KVDatasetProtectionPolicySetResponse&
        KVDataset__KVDatasetProtectionPolicySetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMemberAdd ""
int __KVDatasetHttp__KVDatasetMemberAdd(
    _KVDataset__KVDatasetMemberAdd* KVDataset__KVDatasetMemberAdd,
    _KVDataset__KVDatasetMemberAddResponse& KVDataset__KVDatasetMemberAddResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMemberRemove ""
int __KVDatasetHttp__KVDatasetMemberRemove(
    _KVDataset__KVDatasetMemberRemove* KVDataset__KVDatasetMemberRemove,
    _KVDataset__KVDatasetMemberRemoveResponse& KVDataset__KVDatasetMemberRemoveResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMetadataGet ""
int __KVDatasetHttp__KVDatasetMetadataGet(
    _KVDataset__KVDatasetMetadataGet* KVDataset__KVDatasetMetadataGet,
    _KVDataset__KVDatasetMetadataGetResponse& KVDataset__KVDatasetMetadataGetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMetadataSet ""
int __KVDatasetHttp__KVDatasetMetadataSet(
    _KVDataset__KVDatasetMetadataSet* KVDataset__KVDatasetMetadataSet,
    _KVDataset__KVDatasetMetadataSetResponse& KVDataset__KVDatasetMetadataSetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupMetadataGet ""
int __KVDatasetHttp__KVDatasetBackupMetadataGet(
    _KVDataset__KVDatasetBackupMetadataGet* KVDataset__KVDatasetBackupMetadataGet,
    _KVDataset__KVDatasetBackupMetadataGetResponse& KVDataset__KVDatasetBackupMetadataGetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupMetadataSet ""
int __KVDatasetHttp__KVDatasetBackupMetadataSet(
    _KVDataset__KVDatasetBackupMetadataSet* KVDataset__KVDatasetBackupMetadataSet,
    _KVDataset__KVDatasetBackupMetadataSetResponse& KVDataset__KVDatasetBackupMetadataSetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetJobStatus ""
int __KVDatasetHttp__KVDatasetJobStatus(
    _KVDataset__KVDatasetJobStatus* KVDataset__KVDatasetJobStatus,
    _KVDataset__KVDatasetJobStatusResponse& KVDataset__KVDatasetJobStatusResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetJobResult ""
int __KVDatasetHttp__KVDatasetJobResult(
    _KVDataset__KVDatasetJobResult* KVDataset__KVDatasetJobResult,
    _KVDataset__KVDatasetJobResultResponse& KVDataset__KVDatasetJobResultResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupDelete ""
int __KVDatasetHttp__KVDatasetBackupDelete(
    _KVDataset__KVDatasetBackupDelete* KVDataset__KVDatasetBackupDelete,
    _KVDataset__KVDatasetBackupDeleteResponse& KVDataset__KVDatasetBackupDeleteResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupAdd ""
int __KVDatasetHttp__KVDatasetBackupAdd(
    _KVDataset__KVDatasetBackupAdd* KVDataset__KVDatasetBackupAdd,
    _KVDataset__KVDatasetBackupAddResponse& KVDataset__KVDatasetBackupAddResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupStart ""
int __KVDatasetHttp__KVDatasetBackupStart(
    _KVDataset__KVDatasetBackupStart* KVDataset__KVDatasetBackupStart,
    _KVDataset__KVDatasetBackupStartResponse& KVDataset__KVDatasetBackupStartResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupRetentionChange ""
int __KVDatasetHttp__KVDatasetBackupRetentionChange(
    _KVDataset__KVDatasetBackupRetentionChange* KVDataset__KVDatasetBackupRetentionChange,
    _KVDataset__KVDatasetBackupRetentionChangeResponse&
        KVDataset__KVDatasetBackupRetentionChangeResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupSnapshotCreate ""
int __KVDatasetHttp__KVDatasetBackupSnapshotCreate(
    _KVDataset__KVDatasetBackupSnapshotCreate* KVDataset__KVDatasetBackupSnapshotCreate,
    _KVDataset__KVDatasetBackupSnapshotCreateResponse&
        KVDataset__KVDatasetBackupSnapshotCreateResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetTransferNow ""
int __KVDatasetHttp__KVDatasetTransferNow(
    _KVDataset__KVDatasetTransferNow* KVDataset__KVDatasetTransferNow,
    _KVDataset__KVDatasetTransferNowResponse& KVDataset__KVDatasetTransferNowResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetRestore ""
int __KVDatasetHttp__KVDatasetRestore(
    _KVDataset__KVDatasetRestore* KVDataset__KVDatasetRestore,
    _KVDataset__KVDatasetRestoreResponse& KVDataset__KVDatasetRestoreResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetRestoreNewPath ""
int __KVDatasetHttp__KVDatasetRestoreNewPath(
    _KVDatasetV11__KVDatasetRestoreNewPath* KVDatasetV11__KVDatasetRestoreNewPath,
    _KVDatasetV11__KVDatasetRestoreNewPathResponse& KVDatasetV11__KVDatasetRestoreNewPathResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupConnect ""
int __KVDatasetHttp__KVDatasetBackupConnect(
    _KVDatasetV11__KVDatasetBackupConnect* KVDatasetV11__KVDatasetBackupConnect,
    _KVDatasetV11__KVDatasetBackupConnectResponse& KVDatasetV11__KVDatasetBackupConnectResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetSecondaryRetentionInfoGet ""
int __KVDatasetHttp__KVDatasetSecondaryRetentionInfoGet(
    _KVDataset__KVDatasetSecondaryRetentionInfoGet* KVDataset__KVDatasetSecondaryRetentionInfoGet,
    _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse&
        KVDataset__KVDatasetSecondaryRetentionInfoGetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetConformanceInitiate ""
int __KVDatasetHttp__KVDatasetConformanceInitiate(
    _KVDataset__KVDatasetConformanceInitiate* KVDataset__KVDatasetConformanceInitiate,
    _KVDataset__KVDatasetConformanceInitiateResponse&
        KVDataset__KVDatasetConformanceInitiateResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetProtect ""
int __KVDatasetHttp__KVDatasetProtect(
    _KVDataset__KVDatasetProtect* KVDataset__KVDatasetProtect,
    _KVDataset__KVDatasetProtectResponse& KVDataset__KVDatasetProtectResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetGetInfo ""
int __KVDatasetHttp__KVDatasetGetInfo(
    _KVDataset__KVDatasetGetInfo* KVDataset__KVDatasetGetInfo,
    _KVDataset__KVDatasetGetInfoResponse& KVDataset__KVDatasetGetInfoResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetPolicyIterStart ""
int __KVDatasetHttp__KVDatasetPolicyIterStart(
    _KVDataset__KVDatasetPolicyIterStart* KVDataset__KVDatasetPolicyIterStart,
    _KVDataset__KVDatasetPolicyIterStartResponse& KVDataset__KVDatasetPolicyIterStartResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetPolicyIterNext ""
int __KVDatasetHttp__KVDatasetPolicyIterNext(
    _KVDataset__KVDatasetPolicyIterNext* KVDataset__KVDatasetPolicyIterNext,
    _KVDataset__KVDatasetPolicyIterNextResponse& KVDataset__KVDatasetPolicyIterNextResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetPolicyIterEnd ""
int __KVDatasetHttp__KVDatasetPolicyIterEnd(
    _KVDataset__KVDatasetPolicyIterEnd* KVDataset__KVDatasetPolicyIterEnd,
    _KVDataset__KVDatasetPolicyIterEndResponse& KVDataset__KVDatasetPolicyIterEndResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMemberIterStart ""
int __KVDatasetHttp__KVDatasetMemberIterStart(
    _KVDataset__KVDatasetMemberIterStart* KVDataset__KVDatasetMemberIterStart,
    _KVDataset__KVDatasetMemberIterStartResponse& KVDataset__KVDatasetMemberIterStartResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMemberIterNext ""
int __KVDatasetHttp__KVDatasetMemberIterNext(
    _KVDataset__KVDatasetMemberIterNext* KVDataset__KVDatasetMemberIterNext,
    _KVDataset__KVDatasetMemberIterNextResponse& KVDataset__KVDatasetMemberIterNextResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetMemberIterEnd ""
int __KVDatasetHttp__KVDatasetMemberIterEnd(
    _KVDataset__KVDatasetMemberIterEnd* KVDataset__KVDatasetMemberIterEnd,
    _KVDataset__KVDatasetMemberIterEndResponse& KVDataset__KVDatasetMemberIterEndResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupVersionIterStart ""
int __KVDatasetHttp__KVDatasetBackupVersionIterStart(
    _KVDataset__KVDatasetBackupVersionIterStart* KVDataset__KVDatasetBackupVersionIterStart,
    _KVDataset__KVDatasetBackupVersionIterStartResponse&
        KVDataset__KVDatasetBackupVersionIterStartResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupVersionIterNext ""
int __KVDatasetHttp__KVDatasetBackupVersionIterNext(
    _KVDataset__KVDatasetBackupVersionIterNext* KVDataset__KVDatasetBackupVersionIterNext,
    _KVDataset__KVDatasetBackupVersionIterNextResponse&
        KVDataset__KVDatasetBackupVersionIterNextResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupVersionIterEnd ""
int __KVDatasetHttp__KVDatasetBackupVersionIterEnd(
    _KVDataset__KVDatasetBackupVersionIterEnd* KVDataset__KVDatasetBackupVersionIterEnd,
    _KVDataset__KVDatasetBackupVersionIterEndResponse&
        KVDataset__KVDatasetBackupVersionIterEndResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupLocationGet ""
int __KVDatasetHttp__KVDatasetBackupLocationGet(
    _KVDataset__KVDatasetBackupLocationGet* KVDataset__KVDatasetBackupLocationGet,
    _KVDataset__KVDatasetBackupLocationGetResponse& KVDataset__KVDatasetBackupLocationGetResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupEnd ""
int __KVDatasetHttp__KVDatasetBackupEnd(_KVDataset__KVDatasetBackupEnd* KVDataset__KVDatasetBackupEnd, _KVDataset__KVDatasetBackupEndResponse& KVDataset__KVDatasetBackupEndResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetBackupStatus ""
int __KVDatasetHttp__KVDatasetBackupStatus(_KVDataset__KVDatasetBackupStatus* KVDataset__KVDatasetBackupStatus, _KVDataset__KVDatasetBackupStatusResponse& KVDataset__KVDatasetBackupStatusResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetListBackupStart ""
int __KVDatasetHttp__KVDatasetListBackupStart(_KVDataset__KVDatasetListBackupStart* KVDataset__KVDatasetListBackupStart, _KVDataset__KVDatasetListBackupStartResponse& KVDataset__KVDatasetListBackupStartResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetListBackupNext ""
int __KVDatasetHttp__KVDatasetListBackupNext(_KVDataset__KVDatasetListBackupNext* KVDataset__KVDatasetListBackupNext, _KVDataset__KVDatasetListBackupNextResponse& KVDataset__KVDatasetListBackupNextResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetListBackupEnd ""
int __KVDatasetHttp__KVDatasetListBackupEnd(_KVDataset__KVDatasetListBackupEnd* KVDataset__KVDatasetListBackupEnd, _KVDataset__KVDatasetListBackupEndResponse& KVDataset__KVDatasetListBackupEndResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetVSSBackupPrepare ""
int __KVDatasetHttp__KVDatasetVSSBackupPrepare(_KVDataset__KVDatasetVSSBackupPrepare* KVDataset__KVDatasetVSSBackupPrepare, _KVDataset__KVDatasetVSSBackupPrepareResponse& KVDataset__KVDatasetVSSBackupPrepareResponse);

//gsoap KVDatasetHttp service method-action: KVDatasetVSSBackupEnd ""
int __KVDatasetHttp__KVDatasetVSSBackupEnd(_KVDataset__KVDatasetVSSBackupEnd* KVDataset__KVDatasetVSSBackupEnd, _KVDataset__KVDatasetVSSBackupEndResponse& KVDataset__KVDatasetVSSBackupEndResponse);

// ----- the other bindings: the same operations (the V10 ones with the 1.0 records) -----------

//gsoap KVDatasetNetTcp service method-action: KVDatasetCreate ""
int __KVDatasetNetTcp__KVDatasetCreate(_KVDataset__KVDatasetCreate* KVDataset__KVDatasetCreate, _KVDataset__KVDatasetCreateResponse& KVDataset__KVDatasetCreateResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetDelete ""
int __KVDatasetNetTcp__KVDatasetDelete(_KVDataset__KVDatasetDelete* KVDataset__KVDatasetDelete, _KVDataset__KVDatasetDeleteResponse& KVDataset__KVDatasetDeleteResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetProtectionPolicyGet ""
int __KVDatasetNetTcp__KVDatasetProtectionPolicyGet(_KVDataset__KVDatasetProtectionPolicyGet* KVDataset__KVDatasetProtectionPolicyGet, _KVDataset__KVDatasetProtectionPolicyGetResponse& KVDataset__KVDatasetProtectionPolicyGetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetProtectionPolicySet ""
int __KVDatasetNetTcp__KVDatasetProtectionPolicySet(_KVDataset__KVDatasetProtectionPolicySet* KVDataset__KVDatasetProtectionPolicySet, _KVDataset__KVDatasetProtectionPolicySetResponse& KVDataset__KVDatasetProtectionPolicySetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMemberAdd ""
int __KVDatasetNetTcp__KVDatasetMemberAdd(_KVDataset__KVDatasetMemberAdd* KVDataset__KVDatasetMemberAdd, _KVDataset__KVDatasetMemberAddResponse& KVDataset__KVDatasetMemberAddResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMemberRemove ""
int __KVDatasetNetTcp__KVDatasetMemberRemove(_KVDataset__KVDatasetMemberRemove* KVDataset__KVDatasetMemberRemove, _KVDataset__KVDatasetMemberRemoveResponse& KVDataset__KVDatasetMemberRemoveResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMetadataGet ""
int __KVDatasetNetTcp__KVDatasetMetadataGet(_KVDataset__KVDatasetMetadataGet* KVDataset__KVDatasetMetadataGet, _KVDataset__KVDatasetMetadataGetResponse& KVDataset__KVDatasetMetadataGetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMetadataSet ""
int __KVDatasetNetTcp__KVDatasetMetadataSet(_KVDataset__KVDatasetMetadataSet* KVDataset__KVDatasetMetadataSet, _KVDataset__KVDatasetMetadataSetResponse& KVDataset__KVDatasetMetadataSetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupMetadataGet ""
int __KVDatasetNetTcp__KVDatasetBackupMetadataGet(_KVDataset__KVDatasetBackupMetadataGet* KVDataset__KVDatasetBackupMetadataGet, _KVDataset__KVDatasetBackupMetadataGetResponse& KVDataset__KVDatasetBackupMetadataGetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupMetadataSet ""
int __KVDatasetNetTcp__KVDatasetBackupMetadataSet(_KVDataset__KVDatasetBackupMetadataSet* KVDataset__KVDatasetBackupMetadataSet, _KVDataset__KVDatasetBackupMetadataSetResponse& KVDataset__KVDatasetBackupMetadataSetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetJobStatus ""
int __KVDatasetNetTcp__KVDatasetJobStatus(_KVDataset__KVDatasetJobStatus* KVDataset__KVDatasetJobStatus, _KVDataset__KVDatasetJobStatusResponse& KVDataset__KVDatasetJobStatusResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetJobResult ""
int __KVDatasetNetTcp__KVDatasetJobResult(_KVDataset__KVDatasetJobResult* KVDataset__KVDatasetJobResult, _KVDataset__KVDatasetJobResultResponse& KVDataset__KVDatasetJobResultResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupDelete ""
int __KVDatasetNetTcp__KVDatasetBackupDelete(_KVDataset__KVDatasetBackupDelete* KVDataset__KVDatasetBackupDelete, _KVDataset__KVDatasetBackupDeleteResponse& KVDataset__KVDatasetBackupDeleteResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupAdd ""
int __KVDatasetNetTcp__KVDatasetBackupAdd(_KVDataset__KVDatasetBackupAdd* KVDataset__KVDatasetBackupAdd, _KVDataset__KVDatasetBackupAddResponse& KVDataset__KVDatasetBackupAddResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupStart ""
int __KVDatasetNetTcp__KVDatasetBackupStart(_KVDataset__KVDatasetBackupStart* KVDataset__KVDatasetBackupStart, _KVDataset__KVDatasetBackupStartResponse& KVDataset__KVDatasetBackupStartResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupRetentionChange ""
int __KVDatasetNetTcp__KVDatasetBackupRetentionChange(_KVDataset__KVDatasetBackupRetentionChange* KVDataset__KVDatasetBackupRetentionChange, _KVDataset__KVDatasetBackupRetentionChangeResponse& KVDataset__KVDatasetBackupRetentionChangeResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupSnapshotCreate ""
int __KVDatasetNetTcp__KVDatasetBackupSnapshotCreate(_KVDataset__KVDatasetBackupSnapshotCreate* KVDataset__KVDatasetBackupSnapshotCreate, _KVDataset__KVDatasetBackupSnapshotCreateResponse& KVDataset__KVDatasetBackupSnapshotCreateResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetTransferNow ""
int __KVDatasetNetTcp__KVDatasetTransferNow(_KVDataset__KVDatasetTransferNow* KVDataset__KVDatasetTransferNow, _KVDataset__KVDatasetTransferNowResponse& KVDataset__KVDatasetTransferNowResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetRestore ""
int __KVDatasetNetTcp__KVDatasetRestore(_KVDataset__KVDatasetRestore* KVDataset__KVDatasetRestore, _KVDataset__KVDatasetRestoreResponse& KVDataset__KVDatasetRestoreResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetRestoreNewPath ""
int __KVDatasetNetTcp__KVDatasetRestoreNewPath(_KVDatasetV11__KVDatasetRestoreNewPath* KVDatasetV11__KVDatasetRestoreNewPath, _KVDatasetV11__KVDatasetRestoreNewPathResponse& KVDatasetV11__KVDatasetRestoreNewPathResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupConnect ""
int __KVDatasetNetTcp__KVDatasetBackupConnect(_KVDatasetV11__KVDatasetBackupConnect* KVDatasetV11__KVDatasetBackupConnect, _KVDatasetV11__KVDatasetBackupConnectResponse& KVDatasetV11__KVDatasetBackupConnectResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetSecondaryRetentionInfoGet ""
int __KVDatasetNetTcp__KVDatasetSecondaryRetentionInfoGet(_KVDataset__KVDatasetSecondaryRetentionInfoGet* KVDataset__KVDatasetSecondaryRetentionInfoGet, _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse& KVDataset__KVDatasetSecondaryRetentionInfoGetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetConformanceInitiate ""
int __KVDatasetNetTcp__KVDatasetConformanceInitiate(_KVDataset__KVDatasetConformanceInitiate* KVDataset__KVDatasetConformanceInitiate, _KVDataset__KVDatasetConformanceInitiateResponse& KVDataset__KVDatasetConformanceInitiateResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetProtect ""
int __KVDatasetNetTcp__KVDatasetProtect(_KVDataset__KVDatasetProtect* KVDataset__KVDatasetProtect, _KVDataset__KVDatasetProtectResponse& KVDataset__KVDatasetProtectResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetGetInfo ""
int __KVDatasetNetTcp__KVDatasetGetInfo(_KVDataset__KVDatasetGetInfo* KVDataset__KVDatasetGetInfo, _KVDataset__KVDatasetGetInfoResponse& KVDataset__KVDatasetGetInfoResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetPolicyIterStart ""
int __KVDatasetNetTcp__KVDatasetPolicyIterStart(_KVDataset__KVDatasetPolicyIterStart* KVDataset__KVDatasetPolicyIterStart, _KVDataset__KVDatasetPolicyIterStartResponse& KVDataset__KVDatasetPolicyIterStartResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetPolicyIterNext ""
int __KVDatasetNetTcp__KVDatasetPolicyIterNext(_KVDataset__KVDatasetPolicyIterNext* KVDataset__KVDatasetPolicyIterNext, _KVDataset__KVDatasetPolicyIterNextResponse& KVDataset__KVDatasetPolicyIterNextResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetPolicyIterEnd ""
int __KVDatasetNetTcp__KVDatasetPolicyIterEnd(_KVDataset__KVDatasetPolicyIterEnd* KVDataset__KVDatasetPolicyIterEnd, _KVDataset__KVDatasetPolicyIterEndResponse& KVDataset__KVDatasetPolicyIterEndResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMemberIterStart ""
int __KVDatasetNetTcp__KVDatasetMemberIterStart(_KVDataset__KVDatasetMemberIterStart* KVDataset__KVDatasetMemberIterStart, _KVDataset__KVDatasetMemberIterStartResponse& KVDataset__KVDatasetMemberIterStartResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMemberIterNext ""
int __KVDatasetNetTcp__KVDatasetMemberIterNext(_KVDataset__KVDatasetMemberIterNext* KVDataset__KVDatasetMemberIterNext, _KVDataset__KVDatasetMemberIterNextResponse& KVDataset__KVDatasetMemberIterNextResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetMemberIterEnd ""
int __KVDatasetNetTcp__KVDatasetMemberIterEnd(_KVDataset__KVDatasetMemberIterEnd* KVDataset__KVDatasetMemberIterEnd, _KVDataset__KVDatasetMemberIterEndResponse& KVDataset__KVDatasetMemberIterEndResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupVersionIterStart ""
int __KVDatasetNetTcp__KVDatasetBackupVersionIterStart(_KVDataset__KVDatasetBackupVersionIterStart* KVDataset__KVDatasetBackupVersionIterStart, _KVDataset__KVDatasetBackupVersionIterStartResponse& KVDataset__KVDatasetBackupVersionIterStartResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupVersionIterNext ""
int __KVDatasetNetTcp__KVDatasetBackupVersionIterNext(_KVDataset__KVDatasetBackupVersionIterNext* KVDataset__KVDatasetBackupVersionIterNext, _KVDataset__KVDatasetBackupVersionIterNextResponse& KVDataset__KVDatasetBackupVersionIterNextResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupVersionIterEnd ""
int __KVDatasetNetTcp__KVDatasetBackupVersionIterEnd(_KVDataset__KVDatasetBackupVersionIterEnd* KVDataset__KVDatasetBackupVersionIterEnd, _KVDataset__KVDatasetBackupVersionIterEndResponse& KVDataset__KVDatasetBackupVersionIterEndResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupLocationGet ""
int __KVDatasetNetTcp__KVDatasetBackupLocationGet(_KVDataset__KVDatasetBackupLocationGet* KVDataset__KVDatasetBackupLocationGet, _KVDataset__KVDatasetBackupLocationGetResponse& KVDataset__KVDatasetBackupLocationGetResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupEnd ""
int __KVDatasetNetTcp__KVDatasetBackupEnd(_KVDataset__KVDatasetBackupEnd* KVDataset__KVDatasetBackupEnd, _KVDataset__KVDatasetBackupEndResponse& KVDataset__KVDatasetBackupEndResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetBackupStatus ""
int __KVDatasetNetTcp__KVDatasetBackupStatus(_KVDataset__KVDatasetBackupStatus* KVDataset__KVDatasetBackupStatus, _KVDataset__KVDatasetBackupStatusResponse& KVDataset__KVDatasetBackupStatusResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetListBackupStart ""
int __KVDatasetNetTcp__KVDatasetListBackupStart(_KVDataset__KVDatasetListBackupStart* KVDataset__KVDatasetListBackupStart, _KVDataset__KVDatasetListBackupStartResponse& KVDataset__KVDatasetListBackupStartResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetListBackupNext ""
int __KVDatasetNetTcp__KVDatasetListBackupNext(_KVDataset__KVDatasetListBackupNext* KVDataset__KVDatasetListBackupNext, _KVDataset__KVDatasetListBackupNextResponse& KVDataset__KVDatasetListBackupNextResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetListBackupEnd ""
int __KVDatasetNetTcp__KVDatasetListBackupEnd(_KVDataset__KVDatasetListBackupEnd* KVDataset__KVDatasetListBackupEnd, _KVDataset__KVDatasetListBackupEndResponse& KVDataset__KVDatasetListBackupEndResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetVSSBackupPrepare ""
int __KVDatasetNetTcp__KVDatasetVSSBackupPrepare(_KVDataset__KVDatasetVSSBackupPrepare* KVDataset__KVDatasetVSSBackupPrepare, _KVDataset__KVDatasetVSSBackupPrepareResponse& KVDataset__KVDatasetVSSBackupPrepareResponse);

//gsoap KVDatasetNetTcp service method-action: KVDatasetVSSBackupEnd ""
int __KVDatasetNetTcp__KVDatasetVSSBackupEnd(_KVDataset__KVDatasetVSSBackupEnd* KVDataset__KVDatasetVSSBackupEnd, _KVDataset__KVDatasetVSSBackupEndResponse& KVDataset__KVDatasetVSSBackupEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetCreate ""
int __KVDatasetHttpV10__KVDatasetCreate(_KVDataset__KVDatasetCreate* KVDataset__KVDatasetCreate, _KVDataset__KVDatasetCreateResponse& KVDataset__KVDatasetCreateResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetDelete ""
int __KVDatasetHttpV10__KVDatasetDelete(_KVDataset__KVDatasetDelete* KVDataset__KVDatasetDelete, _KVDataset__KVDatasetDeleteResponse& KVDataset__KVDatasetDeleteResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetProtectionPolicyGet ""
int __KVDatasetHttpV10__KVDatasetProtectionPolicyGet(_KVDataset__KVDatasetProtectionPolicyGet* KVDataset__KVDatasetProtectionPolicyGet, _KVDataset__KVDatasetProtectionPolicyGetResponse& KVDataset__KVDatasetProtectionPolicyGetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetProtectionPolicySet ""
int __KVDatasetHttpV10__KVDatasetProtectionPolicySet(_KVDataset__KVDatasetProtectionPolicySet* KVDataset__KVDatasetProtectionPolicySet, _KVDataset__KVDatasetProtectionPolicySetResponse& KVDataset__KVDatasetProtectionPolicySetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMemberAdd ""
int __KVDatasetHttpV10__KVDatasetMemberAdd(_KVDataset__KVDatasetMemberAdd* KVDataset__KVDatasetMemberAdd, _KVDataset__KVDatasetMemberAddResponse& KVDataset__KVDatasetMemberAddResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMemberRemove ""
int __KVDatasetHttpV10__KVDatasetMemberRemove(_KVDataset__KVDatasetMemberRemove* KVDataset__KVDatasetMemberRemove, _KVDataset__KVDatasetMemberRemoveResponse& KVDataset__KVDatasetMemberRemoveResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMetadataGet ""
int __KVDatasetHttpV10__KVDatasetMetadataGet(_KVDataset__KVDatasetMetadataGet* KVDataset__KVDatasetMetadataGet, _KVDataset__KVDatasetMetadataGetResponse& KVDataset__KVDatasetMetadataGetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMetadataSet ""
int __KVDatasetHttpV10__KVDatasetMetadataSet(_KVDataset__KVDatasetMetadataSet* KVDataset__KVDatasetMetadataSet, _KVDataset__KVDatasetMetadataSetResponse& KVDataset__KVDatasetMetadataSetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupMetadataGet ""
int __KVDatasetHttpV10__KVDatasetBackupMetadataGet(_KVDataset__KVDatasetBackupMetadataGet* KVDataset__KVDatasetBackupMetadataGet, _KVDataset__KVDatasetBackupMetadataGetResponse& KVDataset__KVDatasetBackupMetadataGetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupMetadataSet ""
int __KVDatasetHttpV10__KVDatasetBackupMetadataSet(_KVDataset__KVDatasetBackupMetadataSet* KVDataset__KVDatasetBackupMetadataSet, _KVDataset__KVDatasetBackupMetadataSetResponse& KVDataset__KVDatasetBackupMetadataSetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetJobStatus ""
int __KVDatasetHttpV10__KVDatasetJobStatus(_KVDataset__KVDatasetJobStatus* KVDataset__KVDatasetJobStatus, _KVDataset__KVDatasetJobStatusResponse& KVDataset__KVDatasetJobStatusResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetJobResult ""
int __KVDatasetHttpV10__KVDatasetJobResult(_KVDataset__KVDatasetJobResult* KVDataset__KVDatasetJobResult, _KVDataset__KVDatasetJobResultResponse& KVDataset__KVDatasetJobResultResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupDelete ""
int __KVDatasetHttpV10__KVDatasetBackupDelete(_KVDataset__KVDatasetBackupDelete* KVDataset__KVDatasetBackupDelete, _KVDataset__KVDatasetBackupDeleteResponse& KVDataset__KVDatasetBackupDeleteResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupAdd ""
int __KVDatasetHttpV10__KVDatasetBackupAdd(_KVDataset__KVDatasetBackupAdd* KVDataset__KVDatasetBackupAdd, _KVDataset__KVDatasetBackupAddResponse& KVDataset__KVDatasetBackupAddResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupStart ""
int __KVDatasetHttpV10__KVDatasetBackupStart(_KVDataset__KVDatasetBackupStart* KVDataset__KVDatasetBackupStart, _KVDataset__KVDatasetBackupStartResponse& KVDataset__KVDatasetBackupStartResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupRetentionChange ""
int __KVDatasetHttpV10__KVDatasetBackupRetentionChange(_KVDataset__KVDatasetBackupRetentionChange* KVDataset__KVDatasetBackupRetentionChange, _KVDataset__KVDatasetBackupRetentionChangeResponse& KVDataset__KVDatasetBackupRetentionChangeResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupSnapshotCreate ""
int __KVDatasetHttpV10__KVDatasetBackupSnapshotCreate(_KVDataset__KVDatasetBackupSnapshotCreate* KVDataset__KVDatasetBackupSnapshotCreate, _KVDataset__KVDatasetBackupSnapshotCreateResponse& KVDataset__KVDatasetBackupSnapshotCreateResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetTransferNow ""
int __KVDatasetHttpV10__KVDatasetTransferNow(_KVDataset__KVDatasetTransferNow* KVDataset__KVDatasetTransferNow, _KVDataset__KVDatasetTransferNowResponse& KVDataset__KVDatasetTransferNowResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetRestore ""
int __KVDatasetHttpV10__KVDatasetRestore(_KVDataset__KVDatasetRestore* KVDataset__KVDatasetRestore, _KVDataset__KVDatasetRestoreResponse& KVDataset__KVDatasetRestoreResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetRestoreNewPath ""
int __KVDatasetHttpV10__KVDatasetRestoreNewPath(_KVDataset__KVDatasetRestoreNewPath* KVDataset__KVDatasetRestoreNewPath, _KVDataset__KVDatasetRestoreNewPathResponse& KVDataset__KVDatasetRestoreNewPathResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupConnect ""
int __KVDatasetHttpV10__KVDatasetBackupConnect(_KVDataset__KVDatasetBackupConnect* KVDataset__KVDatasetBackupConnect, _KVDataset__KVDatasetBackupConnectResponse& KVDataset__KVDatasetBackupConnectResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetSecondaryRetentionInfoGet ""
int __KVDatasetHttpV10__KVDatasetSecondaryRetentionInfoGet(_KVDataset__KVDatasetSecondaryRetentionInfoGet* KVDataset__KVDatasetSecondaryRetentionInfoGet, _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse& KVDataset__KVDatasetSecondaryRetentionInfoGetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetConformanceInitiate ""
int __KVDatasetHttpV10__KVDatasetConformanceInitiate(_KVDataset__KVDatasetConformanceInitiate* KVDataset__KVDatasetConformanceInitiate, _KVDataset__KVDatasetConformanceInitiateResponse& KVDataset__KVDatasetConformanceInitiateResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetProtect ""
int __KVDatasetHttpV10__KVDatasetProtect(_KVDataset__KVDatasetProtect* KVDataset__KVDatasetProtect, _KVDataset__KVDatasetProtectResponse& KVDataset__KVDatasetProtectResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetGetInfo ""
int __KVDatasetHttpV10__KVDatasetGetInfo(_KVDataset__KVDatasetGetInfo* KVDataset__KVDatasetGetInfo, _KVDataset__KVDatasetGetInfoResponse& KVDataset__KVDatasetGetInfoResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetPolicyIterStart ""
int __KVDatasetHttpV10__KVDatasetPolicyIterStart(_KVDataset__KVDatasetPolicyIterStart* KVDataset__KVDatasetPolicyIterStart, _KVDataset__KVDatasetPolicyIterStartResponse& KVDataset__KVDatasetPolicyIterStartResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetPolicyIterNext ""
int __KVDatasetHttpV10__KVDatasetPolicyIterNext(_KVDataset__KVDatasetPolicyIterNext* KVDataset__KVDatasetPolicyIterNext, _KVDataset__KVDatasetPolicyIterNextResponse& KVDataset__KVDatasetPolicyIterNextResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetPolicyIterEnd ""
int __KVDatasetHttpV10__KVDatasetPolicyIterEnd(_KVDataset__KVDatasetPolicyIterEnd* KVDataset__KVDatasetPolicyIterEnd, _KVDataset__KVDatasetPolicyIterEndResponse& KVDataset__KVDatasetPolicyIterEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMemberIterStart ""
int __KVDatasetHttpV10__KVDatasetMemberIterStart(_KVDataset__KVDatasetMemberIterStart* KVDataset__KVDatasetMemberIterStart, _KVDataset__KVDatasetMemberIterStartResponse& KVDataset__KVDatasetMemberIterStartResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMemberIterNext ""
int __KVDatasetHttpV10__KVDatasetMemberIterNext(_KVDataset__KVDatasetMemberIterNext* KVDataset__KVDatasetMemberIterNext, _KVDataset__KVDatasetMemberIterNextResponse& KVDataset__KVDatasetMemberIterNextResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetMemberIterEnd ""
int __KVDatasetHttpV10__KVDatasetMemberIterEnd(_KVDataset__KVDatasetMemberIterEnd* KVDataset__KVDatasetMemberIterEnd, _KVDataset__KVDatasetMemberIterEndResponse& KVDataset__KVDatasetMemberIterEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupVersionIterStart ""
int __KVDatasetHttpV10__KVDatasetBackupVersionIterStart(_KVDataset__KVDatasetBackupVersionIterStart* KVDataset__KVDatasetBackupVersionIterStart, _KVDataset__KVDatasetBackupVersionIterStartResponse& KVDataset__KVDatasetBackupVersionIterStartResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupVersionIterNext ""
int __KVDatasetHttpV10__KVDatasetBackupVersionIterNext(_KVDataset__KVDatasetBackupVersionIterNext* KVDataset__KVDatasetBackupVersionIterNext, _KVDataset__KVDatasetBackupVersionIterNextResponse& KVDataset__KVDatasetBackupVersionIterNextResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupVersionIterEnd ""
int __KVDatasetHttpV10__KVDatasetBackupVersionIterEnd(_KVDataset__KVDatasetBackupVersionIterEnd* KVDataset__KVDatasetBackupVersionIterEnd, _KVDataset__KVDatasetBackupVersionIterEndResponse& KVDataset__KVDatasetBackupVersionIterEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupLocationGet ""
int __KVDatasetHttpV10__KVDatasetBackupLocationGet(_KVDataset__KVDatasetBackupLocationGet* KVDataset__KVDatasetBackupLocationGet, _KVDataset__KVDatasetBackupLocationGetResponse& KVDataset__KVDatasetBackupLocationGetResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupEnd ""
int __KVDatasetHttpV10__KVDatasetBackupEnd(_KVDataset__KVDatasetBackupEnd* KVDataset__KVDatasetBackupEnd, _KVDataset__KVDatasetBackupEndResponse& KVDataset__KVDatasetBackupEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetBackupStatus ""
int __KVDatasetHttpV10__KVDatasetBackupStatus(_KVDataset__KVDatasetBackupStatus* KVDataset__KVDatasetBackupStatus, _KVDataset__KVDatasetBackupStatusResponse& KVDataset__KVDatasetBackupStatusResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetListBackupStart ""
int __KVDatasetHttpV10__KVDatasetListBackupStart(_KVDataset__KVDatasetListBackupStart* KVDataset__KVDatasetListBackupStart, _KVDataset__KVDatasetListBackupStartResponse& KVDataset__KVDatasetListBackupStartResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetListBackupNext ""
int __KVDatasetHttpV10__KVDatasetListBackupNext(_KVDataset__KVDatasetListBackupNext* KVDataset__KVDatasetListBackupNext, _KVDataset__KVDatasetListBackupNextResponse& KVDataset__KVDatasetListBackupNextResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetListBackupEnd ""
int __KVDatasetHttpV10__KVDatasetListBackupEnd(_KVDataset__KVDatasetListBackupEnd* KVDataset__KVDatasetListBackupEnd, _KVDataset__KVDatasetListBackupEndResponse& KVDataset__KVDatasetListBackupEndResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetVSSBackupPrepare ""
int __KVDatasetHttpV10__KVDatasetVSSBackupPrepare(_KVDataset__KVDatasetVSSBackupPrepare* KVDataset__KVDatasetVSSBackupPrepare, _KVDataset__KVDatasetVSSBackupPrepareResponse& KVDataset__KVDatasetVSSBackupPrepareResponse);

//gsoap KVDatasetHttpV10 service method-action: KVDatasetVSSBackupEnd ""
int __KVDatasetHttpV10__KVDatasetVSSBackupEnd(_KVDataset__KVDatasetVSSBackupEnd* KVDataset__KVDatasetVSSBackupEnd, _KVDataset__KVDatasetVSSBackupEndResponse& KVDataset__KVDatasetVSSBackupEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetCreate ""
int __KVDatasetNetTcpV10__KVDatasetCreate(_KVDataset__KVDatasetCreate* KVDataset__KVDatasetCreate, _KVDataset__KVDatasetCreateResponse& KVDataset__KVDatasetCreateResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetDelete ""
int __KVDatasetNetTcpV10__KVDatasetDelete(_KVDataset__KVDatasetDelete* KVDataset__KVDatasetDelete, _KVDataset__KVDatasetDeleteResponse& KVDataset__KVDatasetDeleteResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetProtectionPolicyGet ""
int __KVDatasetNetTcpV10__KVDatasetProtectionPolicyGet(_KVDataset__KVDatasetProtectionPolicyGet* KVDataset__KVDatasetProtectionPolicyGet, _KVDataset__KVDatasetProtectionPolicyGetResponse& KVDataset__KVDatasetProtectionPolicyGetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetProtectionPolicySet ""
int __KVDatasetNetTcpV10__KVDatasetProtectionPolicySet(_KVDataset__KVDatasetProtectionPolicySet* KVDataset__KVDatasetProtectionPolicySet, _KVDataset__KVDatasetProtectionPolicySetResponse& KVDataset__KVDatasetProtectionPolicySetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMemberAdd ""
int __KVDatasetNetTcpV10__KVDatasetMemberAdd(_KVDataset__KVDatasetMemberAdd* KVDataset__KVDatasetMemberAdd, _KVDataset__KVDatasetMemberAddResponse& KVDataset__KVDatasetMemberAddResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMemberRemove ""
int __KVDatasetNetTcpV10__KVDatasetMemberRemove(_KVDataset__KVDatasetMemberRemove* KVDataset__KVDatasetMemberRemove, _KVDataset__KVDatasetMemberRemoveResponse& KVDataset__KVDatasetMemberRemoveResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMetadataGet ""
int __KVDatasetNetTcpV10__KVDatasetMetadataGet(_KVDataset__KVDatasetMetadataGet* KVDataset__KVDatasetMetadataGet, _KVDataset__KVDatasetMetadataGetResponse& KVDataset__KVDatasetMetadataGetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMetadataSet ""
int __KVDatasetNetTcpV10__KVDatasetMetadataSet(_KVDataset__KVDatasetMetadataSet* KVDataset__KVDatasetMetadataSet, _KVDataset__KVDatasetMetadataSetResponse& KVDataset__KVDatasetMetadataSetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupMetadataGet ""
int __KVDatasetNetTcpV10__KVDatasetBackupMetadataGet(_KVDataset__KVDatasetBackupMetadataGet* KVDataset__KVDatasetBackupMetadataGet, _KVDataset__KVDatasetBackupMetadataGetResponse& KVDataset__KVDatasetBackupMetadataGetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupMetadataSet ""
int __KVDatasetNetTcpV10__KVDatasetBackupMetadataSet(_KVDataset__KVDatasetBackupMetadataSet* KVDataset__KVDatasetBackupMetadataSet, _KVDataset__KVDatasetBackupMetadataSetResponse& KVDataset__KVDatasetBackupMetadataSetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetJobStatus ""
int __KVDatasetNetTcpV10__KVDatasetJobStatus(_KVDataset__KVDatasetJobStatus* KVDataset__KVDatasetJobStatus, _KVDataset__KVDatasetJobStatusResponse& KVDataset__KVDatasetJobStatusResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetJobResult ""
int __KVDatasetNetTcpV10__KVDatasetJobResult(_KVDataset__KVDatasetJobResult* KVDataset__KVDatasetJobResult, _KVDataset__KVDatasetJobResultResponse& KVDataset__KVDatasetJobResultResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupDelete ""
int __KVDatasetNetTcpV10__KVDatasetBackupDelete(_KVDataset__KVDatasetBackupDelete* KVDataset__KVDatasetBackupDelete, _KVDataset__KVDatasetBackupDeleteResponse& KVDataset__KVDatasetBackupDeleteResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupAdd ""
int __KVDatasetNetTcpV10__KVDatasetBackupAdd(_KVDataset__KVDatasetBackupAdd* KVDataset__KVDatasetBackupAdd, _KVDataset__KVDatasetBackupAddResponse& KVDataset__KVDatasetBackupAddResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupStart ""
int __KVDatasetNetTcpV10__KVDatasetBackupStart(_KVDataset__KVDatasetBackupStart* KVDataset__KVDatasetBackupStart, _KVDataset__KVDatasetBackupStartResponse& KVDataset__KVDatasetBackupStartResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupRetentionChange ""
int __KVDatasetNetTcpV10__KVDatasetBackupRetentionChange(_KVDataset__KVDatasetBackupRetentionChange* KVDataset__KVDatasetBackupRetentionChange, _KVDataset__KVDatasetBackupRetentionChangeResponse& KVDataset__KVDatasetBackupRetentionChangeResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupSnapshotCreate ""
int __KVDatasetNetTcpV10__KVDatasetBackupSnapshotCreate(_KVDataset__KVDatasetBackupSnapshotCreate* KVDataset__KVDatasetBackupSnapshotCreate, _KVDataset__KVDatasetBackupSnapshotCreateResponse& KVDataset__KVDatasetBackupSnapshotCreateResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetTransferNow ""
int __KVDatasetNetTcpV10__KVDatasetTransferNow(_KVDataset__KVDatasetTransferNow* KVDataset__KVDatasetTransferNow, _KVDataset__KVDatasetTransferNowResponse& KVDataset__KVDatasetTransferNowResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetRestore ""
int __KVDatasetNetTcpV10__KVDatasetRestore(_KVDataset__KVDatasetRestore* KVDataset__KVDatasetRestore, _KVDataset__KVDatasetRestoreResponse& KVDataset__KVDatasetRestoreResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetRestoreNewPath ""
int __KVDatasetNetTcpV10__KVDatasetRestoreNewPath(_KVDataset__KVDatasetRestoreNewPath* KVDataset__KVDatasetRestoreNewPath, _KVDataset__KVDatasetRestoreNewPathResponse& KVDataset__KVDatasetRestoreNewPathResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupConnect ""
int __KVDatasetNetTcpV10__KVDatasetBackupConnect(_KVDataset__KVDatasetBackupConnect* KVDataset__KVDatasetBackupConnect, _KVDataset__KVDatasetBackupConnectResponse& KVDataset__KVDatasetBackupConnectResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetSecondaryRetentionInfoGet ""
int __KVDatasetNetTcpV10__KVDatasetSecondaryRetentionInfoGet(_KVDataset__KVDatasetSecondaryRetentionInfoGet* KVDataset__KVDatasetSecondaryRetentionInfoGet, _KVDataset__KVDatasetSecondaryRetentionInfoGetResponse& KVDataset__KVDatasetSecondaryRetentionInfoGetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetConformanceInitiate ""
int __KVDatasetNetTcpV10__KVDatasetConformanceInitiate(_KVDataset__KVDatasetConformanceInitiate* KVDataset__KVDatasetConformanceInitiate, _KVDataset__KVDatasetConformanceInitiateResponse& KVDataset__KVDatasetConformanceInitiateResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetProtect ""
int __KVDatasetNetTcpV10__KVDatasetProtect(_KVDataset__KVDatasetProtect* KVDataset__KVDatasetProtect, _KVDataset__KVDatasetProtectResponse& KVDataset__KVDatasetProtectResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetGetInfo ""
int __KVDatasetNetTcpV10__KVDatasetGetInfo(_KVDataset__KVDatasetGetInfo* KVDataset__KVDatasetGetInfo, _KVDataset__KVDatasetGetInfoResponse& KVDataset__KVDatasetGetInfoResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetPolicyIterStart ""
int __KVDatasetNetTcpV10__KVDatasetPolicyIterStart(_KVDataset__KVDatasetPolicyIterStart* KVDataset__KVDatasetPolicyIterStart, _KVDataset__KVDatasetPolicyIterStartResponse& KVDataset__KVDatasetPolicyIterStartResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetPolicyIterNext ""
int __KVDatasetNetTcpV10__KVDatasetPolicyIterNext(_KVDataset__KVDatasetPolicyIterNext* KVDataset__KVDatasetPolicyIterNext, _KVDataset__KVDatasetPolicyIterNextResponse& KVDataset__KVDatasetPolicyIterNextResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetPolicyIterEnd ""
int __KVDatasetNetTcpV10__KVDatasetPolicyIterEnd(_KVDataset__KVDatasetPolicyIterEnd* KVDataset__KVDatasetPolicyIterEnd, _KVDataset__KVDatasetPolicyIterEndResponse& KVDataset__KVDatasetPolicyIterEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMemberIterStart ""
int __KVDatasetNetTcpV10__KVDatasetMemberIterStart(_KVDataset__KVDatasetMemberIterStart* KVDataset__KVDatasetMemberIterStart, _KVDataset__KVDatasetMemberIterStartResponse& KVDataset__KVDatasetMemberIterStartResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMemberIterNext ""
int __KVDatasetNetTcpV10__KVDatasetMemberIterNext(_KVDataset__KVDatasetMemberIterNext* KVDataset__KVDatasetMemberIterNext, _KVDataset__KVDatasetMemberIterNextResponse& KVDataset__KVDatasetMemberIterNextResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetMemberIterEnd ""
int __KVDatasetNetTcpV10__KVDatasetMemberIterEnd(_KVDataset__KVDatasetMemberIterEnd* KVDataset__KVDatasetMemberIterEnd, _KVDataset__KVDatasetMemberIterEndResponse& KVDataset__KVDatasetMemberIterEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupVersionIterStart ""
int __KVDatasetNetTcpV10__KVDatasetBackupVersionIterStart(_KVDataset__KVDatasetBackupVersionIterStart* KVDataset__KVDatasetBackupVersionIterStart, _KVDataset__KVDatasetBackupVersionIterStartResponse& KVDataset__KVDatasetBackupVersionIterStartResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupVersionIterNext ""
int __KVDatasetNetTcpV10__KVDatasetBackupVersionIterNext(_KVDataset__KVDatasetBackupVersionIterNext* KVDataset__KVDatasetBackupVersionIterNext, _KVDataset__KVDatasetBackupVersionIterNextResponse& KVDataset__KVDatasetBackupVersionIterNextResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupVersionIterEnd ""
int __KVDatasetNetTcpV10__KVDatasetBackupVersionIterEnd(_KVDataset__KVDatasetBackupVersionIterEnd* KVDataset__KVDatasetBackupVersionIterEnd, _KVDataset__KVDatasetBackupVersionIterEndResponse& KVDataset__KVDatasetBackupVersionIterEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupLocationGet ""
int __KVDatasetNetTcpV10__KVDatasetBackupLocationGet(_KVDataset__KVDatasetBackupLocationGet* KVDataset__KVDatasetBackupLocationGet, _KVDataset__KVDatasetBackupLocationGetResponse& KVDataset__KVDatasetBackupLocationGetResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupEnd ""
int __KVDatasetNetTcpV10__KVDatasetBackupEnd(_KVDataset__KVDatasetBackupEnd* KVDataset__KVDatasetBackupEnd, _KVDataset__KVDatasetBackupEndResponse& KVDataset__KVDatasetBackupEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetBackupStatus ""
int __KVDatasetNetTcpV10__KVDatasetBackupStatus(_KVDataset__KVDatasetBackupStatus* KVDataset__KVDatasetBackupStatus, _KVDataset__KVDatasetBackupStatusResponse& KVDataset__KVDatasetBackupStatusResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetListBackupStart ""
int __KVDatasetNetTcpV10__KVDatasetListBackupStart(_KVDataset__KVDatasetListBackupStart* KVDataset__KVDatasetListBackupStart, _KVDataset__KVDatasetListBackupStartResponse& KVDataset__KVDatasetListBackupStartResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetListBackupNext ""
int __KVDatasetNetTcpV10__KVDatasetListBackupNext(_KVDataset__KVDatasetListBackupNext* KVDataset__KVDatasetListBackupNext, _KVDataset__KVDatasetListBackupNextResponse& KVDataset__KVDatasetListBackupNextResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetListBackupEnd ""
int __KVDatasetNetTcpV10__KVDatasetListBackupEnd(_KVDataset__KVDatasetListBackupEnd* KVDataset__KVDatasetListBackupEnd, _KVDataset__KVDatasetListBackupEndResponse& KVDataset__KVDatasetListBackupEndResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetVSSBackupPrepare ""
int __KVDatasetNetTcpV10__KVDatasetVSSBackupPrepare(_KVDataset__KVDatasetVSSBackupPrepare* KVDataset__KVDatasetVSSBackupPrepare, _KVDataset__KVDatasetVSSBackupPrepareResponse& KVDataset__KVDatasetVSSBackupPrepareResponse);

//gsoap KVDatasetNetTcpV10 service method-action: KVDatasetVSSBackupEnd ""
int __KVDatasetNetTcpV10__KVDatasetVSSBackupEnd(_KVDataset__KVDatasetVSSBackupEnd* KVDataset__KVDatasetVSSBackupEnd, _KVDataset__KVDatasetVSSBackupEndResponse& KVDataset__KVDatasetVSSBackupEndResponse);
