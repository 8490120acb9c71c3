// The dataset service of kelvaned (binding KVDatasetHttp): protection datasets on the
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
