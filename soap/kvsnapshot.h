// Records of the snapshot web service that the daemon's commands fill: the reply of a snapshot
// disconnect, whose message the disconnect command sets when it succeeds, and the
// connected-resource records of a snap connect. Generated at build time like the other records
// (root soap/services.h).
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire.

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
