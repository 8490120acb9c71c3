// Records of the snapshot web service that the daemon's commands fill: the reply of a snapshot
// disconnect, whose message the disconnect command sets when it succeeds, and the
// connected-resource records of a snap connect. Generated at build time like the other records
// (root soap/services.h).
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire.

//gsoap KVSnapshotHttp service name: KVSnapshotHttp
//gsoap KVSnapshotHttp service style: document
//gsoap KVSnapshotHttp service encoding: literal
//gsoap KVSnapshotHttp service namespace: http://localhost/Kelvane/Snapshot/v_1_1/KVSnapshotHttp_1_1
//gsoap KVSnapshotHttp service location: http://localhost:4094/Kelvane/KVSnapshot/v_11
//gsoap KVSnapshotNetTcp service name: KVSnapshotNetTcp
//gsoap KVSnapshotNetTcp service style: document
//gsoap KVSnapshotNetTcp service encoding: literal
//gsoap KVSnapshotNetTcp service namespace: http://localhost/Kelvane/Snapshot/v_1_1/KVSnapshotNetTcp_1_1
//gsoap KVSnapshotNetTcp service location: http://localhost:4094/Kelvane/KVSnapshot/v_11
//gsoap KVSnapshotHttpV10 service name: KVSnapshotHttpV10
//gsoap KVSnapshotHttpV10 service style: document
//gsoap KVSnapshotHttpV10 service encoding: literal
//gsoap KVSnapshotHttpV10 service namespace: http://localhost/Kelvane/Snapshot/v_1.0/KVSnapshotHttp
//gsoap KVSnapshotHttpV10 service location: http://localhost:4094/Kelvane/KVSnapshot/v_11
//gsoap KVSnapshotNetTcpV10 service name: KVSnapshotNetTcpV10
//gsoap KVSnapshotNetTcpV10 service style: document
//gsoap KVSnapshotNetTcpV10 service encoding: literal
//gsoap KVSnapshotNetTcpV10 service namespace: http://localhost/Kelvane/Snapshot/v_1.0/KVSnapshotNetTcp
//gsoap KVSnapshotNetTcpV10 service location: http://localhost:4094/Kelvane/KVSnapshot/v_11
//gsoap KVSnapRemoteHttp service name: KVSnapRemoteHttp
//gsoap KVSnapRemoteHttp service style: document
//gsoap KVSnapRemoteHttp service encoding: literal
//gsoap KVSnapRemoteHttp service namespace: http://localhost/Kelvane/SnapRemote/v_1.0/KVSnapRemoteHttp
//gsoap KVSnapRemoteHttp service location: http://localhost:4094/Kelvane/KVSnapRemote/v_10
//gsoap KVSnapRemoteNetTcp service name: KVSnapRemoteNetTcp
//gsoap KVSnapRemoteNetTcp service style: document
//gsoap KVSnapRemoteNetTcp service encoding: literal
//gsoap KVSnapRemoteNetTcp service namespace: http://localhost/Kelvane/SnapRemote/v_1.0/KVSnapRemoteNetTcp
//gsoap KVSnapRemoteNetTcp service location: http://localhost:4094/Kelvane/KVSnapRemote/v_10
//gsoap KVSnapshotV11 schema namespace: http://localhost/Kelvane/Snapshot/v_1_1
//gsoap KVSnapshotV11 schema elementForm: qualified
//gsoap KVSnapshotV11 schema attributeForm: unqualified

//gsoap KVSnapshot schema namespace: http://localhost/Kelvane/Snapshot/v_1.0
//gsoap KVSnapshot schema elementForm: qualified
//gsoap KVSnapshot schema attributeForm: unqualified
//gsoap KVSnapRemote schema namespace: http://localhost/Kelvane/SnapRemote/v_1.0
//gsoap KVSnapRemote schema elementForm: qualified
//gsoap KVSnapRemote schema attributeForm: unqualified

#import "kvcommon.h"

// ----- the snapshot list ---------------------------------------------------------------------

// One snapshot of the list: where it lies, the host objects it holds, and a message.
class KVCommon__KVStorageSnapshot {
  public:
    KVCommon__SnapshotLocator* SnapshotLocator 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    KVCommon__KVMessage* Message 0;
    struct soap* soap;  // the context the record lives in: what fills it allocates there
};

class KVCommon__ArrayOfKVStorageSnapshot {
  public:
    std::vector<KVCommon__KVStorageSnapshot*> KVStorageSnapshot 0;
};

// The reply of the discovery service's snapshot list (command type 48): the status message and
// one record per snapshot shown, filled by snap show.
class _KVDiscovery__KVDiscoverySnapshotListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVStorageSnapshot* Snapshots 0;
};

class KVCommon__ArrayOfstring {
  public:
    std::vector<std::string> string 0;
};

// ----- the checks of a volume restore --------------------------------------------------------

// Replicated copies of a volume and the state of their relationships.
class KVSnapRemote__StorageVolume {
  public:
    std::string StorageSystemName 1;
    std::string VolumeName 1;
};

class KVSnapRemote__EcholineRelationship {
  public:
    KVSnapRemote__StorageVolume* Source 0;
    KVSnapRemote__StorageVolume* Destination 0;
};

class KVSnapRemote__EcholineRelationshipStatus {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
    int State 1;
    int Status 1;
    std::string* Progress 0;  // not filled by the daemon
    std::string* BaseSnapshot 0;
    std::string* LagTime 0;  // not filled by the daemon
};

class KVSnapRemote__ArrayOfEcholineRelationshipStatus {
  public:
    std::vector<KVSnapRemote__EcholineRelationshipStatus*> EcholineRelationshipStatus 0;
};

class KVSnapRemote__HoldfastRelationshipStatus {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
    int State 1;
    int Status 1;
    std::string* Progress 0;  // not filled by the daemon
    std::string* BaseSnapshot 0;
    std::string* LagTime 0;  // not filled by the daemon
};

class KVSnapRemote__ArrayOfHoldfastRelationshipStatus {
  public:
    std::vector<KVSnapRemote__HoldfastRelationshipStatus*> HoldfastRelationshipStatus 0;
};

// The outcome of one check: 0 passed, 1 failed, 2 not performed; whether -force overrides a
// failure; the snapshot checked. The derived records name what made the check fail.
class KVSnapshot__CheckResult {
  public:
    int Result 1;
    bool Overridable 1;
    KVCommon__SnapshotLocator* Snapshot 0;
};

class KVSnapshot__RootVolumeCheckResult : public KVSnapshot__CheckResult {};

class KVSnapshot__SnapshotCheckResult : public KVSnapshot__CheckResult {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class KVSnapshot__NewSnapshotWithCloneCheckResult : public KVSnapshot__SnapshotCheckResult {};
class KVSnapshot__NewSnapshotCheckResult : public KVSnapshot__SnapshotCheckResult {};

class KVSnapshot__MappedLunsCheckResult : public KVSnapshot__CheckResult {
  public:
    KVCommon__ArrayOfLunMappingInfo* Mappings 0;
};

class KVSnapshot__EcholineRelationshipsCheckResult : public KVSnapshot__CheckResult {
  public:
    KVSnapRemote__ArrayOfEcholineRelationshipStatus* Relationships 0;
};

class KVSnapshot__HoldfastRelationshipsCheckResult : public KVSnapshot__CheckResult {
  public:
    KVSnapRemote__ArrayOfHoldfastRelationshipStatus* Relationships 0;
};

class KVSnapshot__StringCheckResult : public KVSnapshot__CheckResult {
  public:
    KVCommon__ArrayOfstring* Values 0;
};

class KVSnapshot__InconsistentLunsCheckResult : public KVSnapshot__StringCheckResult {};
class KVSnapshot__NewLunsCheckResult : public KVSnapshot__StringCheckResult {};
class KVSnapshot__NormalFilesCheckResult : public KVSnapshot__StringCheckResult {};
class KVSnapshot__UnmappedLunsCheckResult : public KVSnapshot__StringCheckResult {};
class KVSnapshot__CIFSSharesCheckResult : public KVSnapshot__StringCheckResult {};

// The hosts of a foreign NFS export rule, by kind of access.
class KVSnapshot__ForeignNFSExports {
  public:
    KVCommon__ArrayOfstring* ReadOnlyHosts 0;
    KVCommon__ArrayOfstring* ReadWriteHosts 0;
    KVCommon__ArrayOfstring* RootHosts 0;
};

class KVSnapshot__ForeignNFSExportsCheckResult : public KVSnapshot__CheckResult {
  public:
    KVSnapshot__ForeignNFSExports* Exports 0;
};

class KVSnapshot__ArrayOfCheckResult {
  public:
    std::vector<KVSnapshot__CheckResult*> CheckResult 0;
};

// The result of a finished snapshot restore job, with the outcome of every check.
class KVSnapshot__RestoreJobResult : public KVCommon__JobResult {
  public:
    struct soap* soap;  // the context the record lives in: the check records are made there
    KVSnapshot__ArrayOfCheckResult* CheckResults 0;
};

// ----- snap connect --------------------------------------------------------------------------

// Where a snap connect put the data of one source LUN (filled by the connect of LUN-based
// units): the LUN clone's name, or the volume clone that holds it.
class KVCommon__ClonedStorageVolume {
  public:
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
    int Unrestricted 1;  // 1 unrestricted, 0 restricted or of unknown type
    bool Reused 1;       // the clone existed before this LUN was connected
};

class KVCommon__CloneInfo {
  public:
    KVCommon__ClonedStorageVolume* ClonedStorageVolume 0;  // volume clones only
    char* LunCloneName 0;                                   // LUN clones only
};

class KVCommon__SourceLunConnectInfo {
  public:
    char* StorageSystemName 0;
    char* LunPath 0;  // "<qtree>/<lun>", or the LUN name alone
    KVCommon__CloneInfo* CloneInfo 0;
};

class KVCommon__ArrayOfSourceLunConnectInfo {
  public:
    std::vector<KVCommon__SourceLunConnectInfo*> SourceLunConnectInfo 0;
};

// The storage-system share an NFS unit of a snap connect is reached through.
class KVCommon__StorageSystemShare {
  public:
    char* ShareName 0;
    int ShareType 1;  // 1 NFS export
};

// One host object a snap connect recreated: which object of the snapshot became which object
// on the host, and what storage it was connected from.
class KVSnapshotV11__ConnectedResource {
  public:
    KVCommonV11__StorageResourceMapping* StorageResourceMapping 0;
    KVCommon__ArrayOfSourceLunConnectInfo* SourceLunConnectInfo 0;
    KVCommon__StorageSystemShare* StorageSystemShare 0;
};

class KVSnapshotV11__ArrayOfConnectedResource {
  public:
    std::vector<KVSnapshotV11__ConnectedResource*> ConnectedResource 0;
};

// The reply of a snapshot connect: the status message, the snapshot connected to, and one
// record per host object the connect recreated.
class _KVSnapshotV11__KVSnapshotConnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__SnapshotLocator* SnapshotLocator 0;
    KVSnapshotV11__ArrayOfConnectedResource* ConnectedResources 0;
};

// The reply of a snapshot disconnect: only the status message.
class _KVSnapshotV11__KVSnapshotDisconnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

// The reply of a snapshot create: the status message and one locator per storage volume the
// new snapshot lies on (snapshot name, storage system, volume; the resource member stays unset).
class _KVSnapshot__KVSnapshotCreateResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

// ----- requests of the snapshot service --------------------------------------------------------

// FileSystemType: 0 ntfs, 1 jfs, 2 jfs2, 3 vxfs, 4 ext3, 5 ufs, 6 ext4; VolumeManagerType:
// 0 vxvm, 1 lvm, 2 svm. ConsistencyGroup false: the snapshots need not be taken together.
class KVSnapshot__SnapshotCreateParams {
  public:
    char* SnapshotName 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    char* Description 0;   // not read
    bool* Writable 0;      // not read
    char* Policy 0;        // not read
    int* FileSystemType 0;
    int* VolumeManagerType 0;
    bool* ConsistencyGroup 0;
    bool* Force 0;
};

class _KVSnapshot__KVSnapshotCreate {
  public:
    KVSnapshot__SnapshotCreateParams* SnapshotCreateParams 0;
};

// CloneLevel: 0 LUN clones, 1 optimal, 2 unrestricted volume clones; splitMethod 0 and 1 split
// the clones, 2 does not.
class KVSnapshotV11__SnapshotConnectParams {
  public:
    KVCommon__ArrayOfSnapshotLocator* SnapshotToConnect 0;
    char* Description 0;  // not read
    bool* autorename 0;
    KVCommonV11__ArrayOfStorageResourceMapping* StorageResourceMappings 0;
    char* Owner 0;        // not read
    bool* Shared 0;
    KVCommon__ArrayOfstring* igroupNames 0;
    bool* Persist 0;
    int* CloneLevel 0;
    char* Prefix 0;
    int* splitMethod 0;
    bool* SpaceReservation 0;
    bool* Autoexpand 0;
};

class _KVSnapshotV11__KVSnapshotConnect {
  public:
    KVSnapshotV11__SnapshotConnectParams* SnapshotConnectParams 0;
};

class _KVSnapshotV11__KVSnapshotDisconnect {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    bool* Shared 0;
    int* VolumeManagerType 0;
    int* FileSystemType 0;
    bool* ForceDisconnect 0;
};

// RestoreMethod: 0 plain, 1 volume restore, 2 forced volume restore, 3 preview.
class KVSnapshotV11__SnapshotRestoreParam {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
    KVCommon__ArrayOfKVStorageResource* Resources 0;
    int RestoreMethod 1;
    char* Description 0;  // not read
    bool* Force 0;
    char* Owner 0;        // not read
    bool* PlainRestoreForce 0;
};

class KVSnapshotV11__ArrayOfSnapshotRestoreParam {
  public:
    std::vector<KVSnapshotV11__SnapshotRestoreParam*> SnapshotRestoreParam 0;
};

class _KVSnapshotV11__KVSnapshotRestore {
  public:
    KVSnapshotV11__ArrayOfSnapshotRestoreParam* ArrayOfSnapshotRestoreParam 0;
    char* Description 0;  // not read
    bool* Shared 0;
    bool* SpaceReservation 0;
};

// The restore answers at once with the tag of its job.
class _KVSnapshotV11__KVSnapshotRestoreResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

class _KVSnapshot__KVSnapshotJobStatus {
  public:
    char* JobId 0;
};

// JobState: 0 running, 1 ended, 3 cancelled.
class _KVSnapshot__KVSnapshotJobStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
    int* JobState 0;
};

class _KVSnapshot__KVSnapshotJobResult {
  public:
    char* JobId 0;
};

// The outcome of a restore job (its result a KVSnapshot__RestoreJobResult).
class _KVSnapshot__KVSnapshotJobResultResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__JobResult* Result 0;
    char* Reserved 0;  // not written
};

// ----- the 1.0 forms of connect, disconnect and restore (declared, not served) --------------

class _KVSnapshot__KVSnapshotConnect {
  public:
    KVCommon__ArrayOfSnapshotLocator* SnapshotToConnect 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
};

class _KVSnapshot__KVSnapshotConnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotDisconnect {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
};

class _KVSnapshot__KVSnapshotDisconnectResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotRestore {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
    KVCommon__ArrayOfKVStorageResource* Resources 0;
};

class _KVSnapshot__KVSnapshotRestoreResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* JobId 0;
};

// ----- operations the daemon declares and does not serve ------------------------------------

class _KVSnapshot__KVSnapshotDelete {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotDeleteResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotRename {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotRenameResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotCanCreateTwinvol {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotCanCreateTwinvolResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotCapabilityInfo {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotCapabilityInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotsDelete {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotsDeleteResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapshot__KVSnapshotsRename {
  public:
    KVCommon__ArrayOfSnapshotLocator* Snapshots 0;
};

class _KVSnapshot__KVSnapshotsRenameResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapRemote__KVEcholineBreak {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
};

class _KVSnapRemote__KVEcholineBreakResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapRemote__KVEcholineGetStatus {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
};

class _KVSnapRemote__KVEcholineGetStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapRemote__KVEcholineRelease {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
};

class _KVSnapRemote__KVEcholineReleaseResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVSnapRemote__KVEcholineResync {
  public:
    KVSnapRemote__EcholineRelationship* Relationship 0;
};

class _KVSnapRemote__KVEcholineResyncResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

// ----- operations ---------------------------------------------------------------------------
// The dispatcher serves a request element by the first binding that names it: KVSnapshotHttp,
// whose functions NetTcp's forward to; the V10 bindings are reached only through their own 1.0
// elements (connect, disconnect, restore) and answer with a fault.

//gsoap KVSnapshotHttp service method-action: KVSnapshotCreate ""
int __KVSnapshotHttp__KVSnapshotCreate(_KVSnapshot__KVSnapshotCreate* KVSnapshot__KVSnapshotCreate, _KVSnapshot__KVSnapshotCreateResponse& KVSnapshot__KVSnapshotCreateResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotConnect ""
int __KVSnapshotHttp__KVSnapshotConnect(_KVSnapshotV11__KVSnapshotConnect* KVSnapshotV11__KVSnapshotConnect, _KVSnapshotV11__KVSnapshotConnectResponse& KVSnapshotV11__KVSnapshotConnectResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotDisconnect ""
int __KVSnapshotHttp__KVSnapshotDisconnect(_KVSnapshotV11__KVSnapshotDisconnect* KVSnapshotV11__KVSnapshotDisconnect, _KVSnapshotV11__KVSnapshotDisconnectResponse& KVSnapshotV11__KVSnapshotDisconnectResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotRestore ""
int __KVSnapshotHttp__KVSnapshotRestore(_KVSnapshotV11__KVSnapshotRestore* KVSnapshotV11__KVSnapshotRestore, _KVSnapshotV11__KVSnapshotRestoreResponse& KVSnapshotV11__KVSnapshotRestoreResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotJobStatus ""
int __KVSnapshotHttp__KVSnapshotJobStatus(_KVSnapshot__KVSnapshotJobStatus* KVSnapshot__KVSnapshotJobStatus, _KVSnapshot__KVSnapshotJobStatusResponse& KVSnapshot__KVSnapshotJobStatusResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotJobResult ""
int __KVSnapshotHttp__KVSnapshotJobResult(_KVSnapshot__KVSnapshotJobResult* KVSnapshot__KVSnapshotJobResult, _KVSnapshot__KVSnapshotJobResultResponse& KVSnapshot__KVSnapshotJobResultResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotDelete ""
int __KVSnapshotHttp__KVSnapshotDelete(_KVSnapshot__KVSnapshotDelete* KVSnapshot__KVSnapshotDelete, _KVSnapshot__KVSnapshotDeleteResponse& KVSnapshot__KVSnapshotDeleteResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotRename ""
int __KVSnapshotHttp__KVSnapshotRename(_KVSnapshot__KVSnapshotRename* KVSnapshot__KVSnapshotRename, _KVSnapshot__KVSnapshotRenameResponse& KVSnapshot__KVSnapshotRenameResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotCanCreateTwinvol ""
int __KVSnapshotHttp__KVSnapshotCanCreateTwinvol(_KVSnapshot__KVSnapshotCanCreateTwinvol* KVSnapshot__KVSnapshotCanCreateTwinvol, _KVSnapshot__KVSnapshotCanCreateTwinvolResponse& KVSnapshot__KVSnapshotCanCreateTwinvolResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotCapabilityInfo ""
int __KVSnapshotHttp__KVSnapshotCapabilityInfo(_KVSnapshot__KVSnapshotCapabilityInfo* KVSnapshot__KVSnapshotCapabilityInfo, _KVSnapshot__KVSnapshotCapabilityInfoResponse& KVSnapshot__KVSnapshotCapabilityInfoResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotsDelete ""
int __KVSnapshotHttp__KVSnapshotsDelete(_KVSnapshot__KVSnapshotsDelete* KVSnapshot__KVSnapshotsDelete, _KVSnapshot__KVSnapshotsDeleteResponse& KVSnapshot__KVSnapshotsDeleteResponse);

//gsoap KVSnapshotHttp service method-action: KVSnapshotsRename ""
int __KVSnapshotHttp__KVSnapshotsRename(_KVSnapshot__KVSnapshotsRename* KVSnapshot__KVSnapshotsRename, _KVSnapshot__KVSnapshotsRenameResponse& KVSnapshot__KVSnapshotsRenameResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotCreate ""
int __KVSnapshotNetTcp__KVSnapshotCreate(_KVSnapshot__KVSnapshotCreate* KVSnapshot__KVSnapshotCreate, _KVSnapshot__KVSnapshotCreateResponse& KVSnapshot__KVSnapshotCreateResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotConnect ""
int __KVSnapshotNetTcp__KVSnapshotConnect(_KVSnapshotV11__KVSnapshotConnect* KVSnapshotV11__KVSnapshotConnect, _KVSnapshotV11__KVSnapshotConnectResponse& KVSnapshotV11__KVSnapshotConnectResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotDisconnect ""
int __KVSnapshotNetTcp__KVSnapshotDisconnect(_KVSnapshotV11__KVSnapshotDisconnect* KVSnapshotV11__KVSnapshotDisconnect, _KVSnapshotV11__KVSnapshotDisconnectResponse& KVSnapshotV11__KVSnapshotDisconnectResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotRestore ""
int __KVSnapshotNetTcp__KVSnapshotRestore(_KVSnapshotV11__KVSnapshotRestore* KVSnapshotV11__KVSnapshotRestore, _KVSnapshotV11__KVSnapshotRestoreResponse& KVSnapshotV11__KVSnapshotRestoreResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotJobStatus ""
int __KVSnapshotNetTcp__KVSnapshotJobStatus(_KVSnapshot__KVSnapshotJobStatus* KVSnapshot__KVSnapshotJobStatus, _KVSnapshot__KVSnapshotJobStatusResponse& KVSnapshot__KVSnapshotJobStatusResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotJobResult ""
int __KVSnapshotNetTcp__KVSnapshotJobResult(_KVSnapshot__KVSnapshotJobResult* KVSnapshot__KVSnapshotJobResult, _KVSnapshot__KVSnapshotJobResultResponse& KVSnapshot__KVSnapshotJobResultResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotDelete ""
int __KVSnapshotNetTcp__KVSnapshotDelete(_KVSnapshot__KVSnapshotDelete* KVSnapshot__KVSnapshotDelete, _KVSnapshot__KVSnapshotDeleteResponse& KVSnapshot__KVSnapshotDeleteResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotRename ""
int __KVSnapshotNetTcp__KVSnapshotRename(_KVSnapshot__KVSnapshotRename* KVSnapshot__KVSnapshotRename, _KVSnapshot__KVSnapshotRenameResponse& KVSnapshot__KVSnapshotRenameResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotCanCreateTwinvol ""
int __KVSnapshotNetTcp__KVSnapshotCanCreateTwinvol(_KVSnapshot__KVSnapshotCanCreateTwinvol* KVSnapshot__KVSnapshotCanCreateTwinvol, _KVSnapshot__KVSnapshotCanCreateTwinvolResponse& KVSnapshot__KVSnapshotCanCreateTwinvolResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotCapabilityInfo ""
int __KVSnapshotNetTcp__KVSnapshotCapabilityInfo(_KVSnapshot__KVSnapshotCapabilityInfo* KVSnapshot__KVSnapshotCapabilityInfo, _KVSnapshot__KVSnapshotCapabilityInfoResponse& KVSnapshot__KVSnapshotCapabilityInfoResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotsDelete ""
int __KVSnapshotNetTcp__KVSnapshotsDelete(_KVSnapshot__KVSnapshotsDelete* KVSnapshot__KVSnapshotsDelete, _KVSnapshot__KVSnapshotsDeleteResponse& KVSnapshot__KVSnapshotsDeleteResponse);

//gsoap KVSnapshotNetTcp service method-action: KVSnapshotsRename ""
int __KVSnapshotNetTcp__KVSnapshotsRename(_KVSnapshot__KVSnapshotsRename* KVSnapshot__KVSnapshotsRename, _KVSnapshot__KVSnapshotsRenameResponse& KVSnapshot__KVSnapshotsRenameResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotCreate ""
int __KVSnapshotHttpV10__KVSnapshotCreate(_KVSnapshot__KVSnapshotCreate* KVSnapshot__KVSnapshotCreate, _KVSnapshot__KVSnapshotCreateResponse& KVSnapshot__KVSnapshotCreateResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotConnect ""
int __KVSnapshotHttpV10__KVSnapshotConnect(_KVSnapshot__KVSnapshotConnect* KVSnapshot__KVSnapshotConnect, _KVSnapshot__KVSnapshotConnectResponse& KVSnapshot__KVSnapshotConnectResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotDisconnect ""
int __KVSnapshotHttpV10__KVSnapshotDisconnect(_KVSnapshot__KVSnapshotDisconnect* KVSnapshot__KVSnapshotDisconnect, _KVSnapshot__KVSnapshotDisconnectResponse& KVSnapshot__KVSnapshotDisconnectResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotRestore ""
int __KVSnapshotHttpV10__KVSnapshotRestore(_KVSnapshot__KVSnapshotRestore* KVSnapshot__KVSnapshotRestore, _KVSnapshot__KVSnapshotRestoreResponse& KVSnapshot__KVSnapshotRestoreResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotJobStatus ""
int __KVSnapshotHttpV10__KVSnapshotJobStatus(_KVSnapshot__KVSnapshotJobStatus* KVSnapshot__KVSnapshotJobStatus, _KVSnapshot__KVSnapshotJobStatusResponse& KVSnapshot__KVSnapshotJobStatusResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotJobResult ""
int __KVSnapshotHttpV10__KVSnapshotJobResult(_KVSnapshot__KVSnapshotJobResult* KVSnapshot__KVSnapshotJobResult, _KVSnapshot__KVSnapshotJobResultResponse& KVSnapshot__KVSnapshotJobResultResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotDelete ""
int __KVSnapshotHttpV10__KVSnapshotDelete(_KVSnapshot__KVSnapshotDelete* KVSnapshot__KVSnapshotDelete, _KVSnapshot__KVSnapshotDeleteResponse& KVSnapshot__KVSnapshotDeleteResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotRename ""
int __KVSnapshotHttpV10__KVSnapshotRename(_KVSnapshot__KVSnapshotRename* KVSnapshot__KVSnapshotRename, _KVSnapshot__KVSnapshotRenameResponse& KVSnapshot__KVSnapshotRenameResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotCanCreateTwinvol ""
int __KVSnapshotHttpV10__KVSnapshotCanCreateTwinvol(_KVSnapshot__KVSnapshotCanCreateTwinvol* KVSnapshot__KVSnapshotCanCreateTwinvol, _KVSnapshot__KVSnapshotCanCreateTwinvolResponse& KVSnapshot__KVSnapshotCanCreateTwinvolResponse);

//gsoap KVSnapshotHttpV10 service method-action: KVSnapshotCapabilityInfo ""
int __KVSnapshotHttpV10__KVSnapshotCapabilityInfo(_KVSnapshot__KVSnapshotCapabilityInfo* KVSnapshot__KVSnapshotCapabilityInfo, _KVSnapshot__KVSnapshotCapabilityInfoResponse& KVSnapshot__KVSnapshotCapabilityInfoResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotCreate ""
int __KVSnapshotNetTcpV10__KVSnapshotCreate(_KVSnapshot__KVSnapshotCreate* KVSnapshot__KVSnapshotCreate, _KVSnapshot__KVSnapshotCreateResponse& KVSnapshot__KVSnapshotCreateResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotConnect ""
int __KVSnapshotNetTcpV10__KVSnapshotConnect(_KVSnapshot__KVSnapshotConnect* KVSnapshot__KVSnapshotConnect, _KVSnapshot__KVSnapshotConnectResponse& KVSnapshot__KVSnapshotConnectResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotDisconnect ""
int __KVSnapshotNetTcpV10__KVSnapshotDisconnect(_KVSnapshot__KVSnapshotDisconnect* KVSnapshot__KVSnapshotDisconnect, _KVSnapshot__KVSnapshotDisconnectResponse& KVSnapshot__KVSnapshotDisconnectResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotRestore ""
int __KVSnapshotNetTcpV10__KVSnapshotRestore(_KVSnapshot__KVSnapshotRestore* KVSnapshot__KVSnapshotRestore, _KVSnapshot__KVSnapshotRestoreResponse& KVSnapshot__KVSnapshotRestoreResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotJobStatus ""
int __KVSnapshotNetTcpV10__KVSnapshotJobStatus(_KVSnapshot__KVSnapshotJobStatus* KVSnapshot__KVSnapshotJobStatus, _KVSnapshot__KVSnapshotJobStatusResponse& KVSnapshot__KVSnapshotJobStatusResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotJobResult ""
int __KVSnapshotNetTcpV10__KVSnapshotJobResult(_KVSnapshot__KVSnapshotJobResult* KVSnapshot__KVSnapshotJobResult, _KVSnapshot__KVSnapshotJobResultResponse& KVSnapshot__KVSnapshotJobResultResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotDelete ""
int __KVSnapshotNetTcpV10__KVSnapshotDelete(_KVSnapshot__KVSnapshotDelete* KVSnapshot__KVSnapshotDelete, _KVSnapshot__KVSnapshotDeleteResponse& KVSnapshot__KVSnapshotDeleteResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotRename ""
int __KVSnapshotNetTcpV10__KVSnapshotRename(_KVSnapshot__KVSnapshotRename* KVSnapshot__KVSnapshotRename, _KVSnapshot__KVSnapshotRenameResponse& KVSnapshot__KVSnapshotRenameResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotCanCreateTwinvol ""
int __KVSnapshotNetTcpV10__KVSnapshotCanCreateTwinvol(_KVSnapshot__KVSnapshotCanCreateTwinvol* KVSnapshot__KVSnapshotCanCreateTwinvol, _KVSnapshot__KVSnapshotCanCreateTwinvolResponse& KVSnapshot__KVSnapshotCanCreateTwinvolResponse);

//gsoap KVSnapshotNetTcpV10 service method-action: KVSnapshotCapabilityInfo ""
int __KVSnapshotNetTcpV10__KVSnapshotCapabilityInfo(_KVSnapshot__KVSnapshotCapabilityInfo* KVSnapshot__KVSnapshotCapabilityInfo, _KVSnapshot__KVSnapshotCapabilityInfoResponse& KVSnapshot__KVSnapshotCapabilityInfoResponse);

//gsoap KVSnapRemoteHttp service method-action: KVEcholineBreak ""
int __KVSnapRemoteHttp__KVEcholineBreak(_KVSnapRemote__KVEcholineBreak* KVSnapRemote__KVEcholineBreak, _KVSnapRemote__KVEcholineBreakResponse& KVSnapRemote__KVEcholineBreakResponse);

//gsoap KVSnapRemoteHttp service method-action: KVEcholineGetStatus ""
int __KVSnapRemoteHttp__KVEcholineGetStatus(_KVSnapRemote__KVEcholineGetStatus* KVSnapRemote__KVEcholineGetStatus, _KVSnapRemote__KVEcholineGetStatusResponse& KVSnapRemote__KVEcholineGetStatusResponse);

//gsoap KVSnapRemoteHttp service method-action: KVEcholineRelease ""
int __KVSnapRemoteHttp__KVEcholineRelease(_KVSnapRemote__KVEcholineRelease* KVSnapRemote__KVEcholineRelease, _KVSnapRemote__KVEcholineReleaseResponse& KVSnapRemote__KVEcholineReleaseResponse);

//gsoap KVSnapRemoteHttp service method-action: KVEcholineResync ""
int __KVSnapRemoteHttp__KVEcholineResync(_KVSnapRemote__KVEcholineResync* KVSnapRemote__KVEcholineResync, _KVSnapRemote__KVEcholineResyncResponse& KVSnapRemote__KVEcholineResyncResponse);

//gsoap KVSnapRemoteNetTcp service method-action: KVEcholineBreak ""
int __KVSnapRemoteNetTcp__KVEcholineBreak(_KVSnapRemote__KVEcholineBreak* KVSnapRemote__KVEcholineBreak, _KVSnapRemote__KVEcholineBreakResponse& KVSnapRemote__KVEcholineBreakResponse);

//gsoap KVSnapRemoteNetTcp service method-action: KVEcholineGetStatus ""
int __KVSnapRemoteNetTcp__KVEcholineGetStatus(_KVSnapRemote__KVEcholineGetStatus* KVSnapRemote__KVEcholineGetStatus, _KVSnapRemote__KVEcholineGetStatusResponse& KVSnapRemote__KVEcholineGetStatusResponse);

//gsoap KVSnapRemoteNetTcp service method-action: KVEcholineRelease ""
int __KVSnapRemoteNetTcp__KVEcholineRelease(_KVSnapRemote__KVEcholineRelease* KVSnapRemote__KVEcholineRelease, _KVSnapRemote__KVEcholineReleaseResponse& KVSnapRemote__KVEcholineReleaseResponse);

//gsoap KVSnapRemoteNetTcp service method-action: KVEcholineResync ""
int __KVSnapRemoteNetTcp__KVEcholineResync(_KVSnapRemote__KVEcholineResync* KVSnapRemote__KVEcholineResync, _KVSnapRemote__KVEcholineResyncResponse& KVSnapRemote__KVEcholineResyncResponse);
