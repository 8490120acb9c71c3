// The discovery service KVDiscovery (bindings KVDiscoveryHttp and KVDiscoveryNetTcp): what the
// host holds, as the storage and snapshot commands fill the replies. The host record of the
// get-info query (the host, its operating system, the file-system and volume types it supports,
// this daemon's web-service port, its storage entities and the storage systems it uses), the
// entity records of the resource list with their parent and child links, the result lists of
// the list queries, the requests and the operations. Generated at build time like the other
// records (root soap/services.h); the commands allocate the records in the request's
// web-service memory and the response owns them.
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire. Every reply holds the status message first and the
// result second; no record shares its name with a request or reply element (soap/README.md).

//gsoap KVDiscoveryHttp service name: KVDiscoveryHttp
//gsoap KVDiscoveryHttp service style: document
//gsoap KVDiscoveryHttp service encoding: literal
//gsoap KVDiscoveryHttp service namespace: http://localhost/Kelvane/Discovery/v_1.0/KVDiscoveryHttp
//gsoap KVDiscoveryHttp service location: http://localhost:4094/Kelvane/KVDiscovery/v_10
//gsoap KVDiscoveryNetTcp service name: KVDiscoveryNetTcp
//gsoap KVDiscoveryNetTcp service style: document
//gsoap KVDiscoveryNetTcp service encoding: literal
//gsoap KVDiscoveryNetTcp service namespace: http://localhost/Kelvane/Discovery/v_1.0/KVDiscoveryNetTcp
//gsoap KVDiscoveryNetTcp service location: http://localhost:4094/Kelvane/KVDiscovery/v_10
//gsoap KVDiscovery schema namespace: http://localhost/Kelvane/Discovery/v_1.0
//gsoap KVDiscovery schema elementForm: qualified
//gsoap KVDiscovery schema attributeForm: unqualified

#import "kvprovision.h"
#import "kvsnapshot.h"

// One host entity of a resource-list reply: its name, a second name it is also known by (the
// LUN behind a device, the disk-group/volume form of a host volume), its resource type (0 LUN
// device, 4 disk group, 5 host volume, 6 file system), what lies on it and what it lies on.
class KVCommon__KVStorageResourceInfo {
  public:
    char* Name 0;
    char* SecondName 0;
    int ResourceType 1;
    KVCommon__ArrayOfKVStorageResource* Children 0;
    KVCommon__ArrayOfKVStorageResource* Parents 0;
};

class KVCommon__ArrayOfKVStorageResourceInfo {
  public:
    std::vector<KVCommon__KVStorageResourceInfo*> KVStorageResourceInfo 0;
};

class KVCommon__ArrayOfKVDiskGroup {
  public:
    std::vector<KVCommon__KVDiskGroup*> KVDiskGroup 0;
};

class KVCommon__ArrayOfKVHostVolume {
  public:
    std::vector<KVCommon__KVHostVolume*> KVHostVolume 0;
};

class KVCommon__ArrayOfKVFileSystem {
  public:
    std::vector<KVCommon__KVFileSystem*> KVFileSystem 0;
};

// Protocol of the daemon's web-service port.
enum KVCommon__AdminProtocol { KVCommon__AdminProtocol__HTTP, KVCommon__AdminProtocol__HTTPS };

class KVCommon__ArrayOfAdminProtocol {
  public:
    std::vector<enum KVCommon__AdminProtocol> AdminProtocol 0;
};

// Where the daemon's web service is reached: the host's first IPv4 address (empty when the host
// name has none), the protocols and the port.
class KVCommon__AdminPort {
  public:
    char* Address 0;
    KVCommon__ArrayOfAdminProtocol* Protocols 0;
    int Port 1;
};

// One storage volume of a storage system: "/vol/<name>", "<system>:/vol/<name>", its qtrees
// (absent when they could not be read) and its option record.
class KVCommon__StorageVolumeInfo {
  public:
    char* ShortName 0;
    char* LongName 0;
    KVCommon__ArrayOfName* Qtrees 0;
    KVCommon__StorageVolumeOptions* Options 0;
};

class KVCommon__ArrayOfStorageVolumeInfo {
  public:
    std::vector<KVCommon__StorageVolumeInfo*> StorageVolumeInfo 0;
};

// A storage system the host has credentials for. Description and PartnerName are not filled by
// the daemon; Model is "Unknown".
class KVCommon__StorageSystemInfo {
  public:
    char* SystemName 0;
    char* Description 0;
    char* OsVersion 0;
    char* Vendor 0;
    char* SerialNumber 0;
    char* RootVolume 0;
    KVCommon__ArrayOfStorageVolumeInfo* Volumes 0;
    char* PartnerName 0;
    bool PartnerConfigured 1;
    char* Model 0;
    bool FailoverStateNormal 1;
};

class KVCommon__ArrayOfStorageSystemInfo {
  public:
    std::vector<KVCommon__StorageSystemInfo*> StorageSystemInfo 0;
};

// The host. OsType: 0 SunOS, 2 HP-UX, 3 Linux, 4 AIX. OsServicePack, ClusterName, ClusterNodes
// and ClusterVersion are not filled by the daemon; StorageSystems only when asked for.
class KVCommon__KVHost {
  public:
    char* HostName 0;
    char* OsName 0;
    char* OsVersion 0;
    char* OsServicePack 0;
    int OsType 1;
    char* Architecture 0;
    KVCommon__ArrayOfFileSystemType* FileSystemTypes 0;
    KVCommon__ArrayOfVolumeType* VolumeTypes 0;
    bool Clustered 1;
    char* ClusterName 0;
    KVCommon__ArrayOfName* ClusterNodes 0;
    char* ClusterVersion 0;
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    KVCommon__AdminPort* AdminPort 0;
    KVCommon__ArrayOfStorageSystemInfo* StorageSystems 0;
};

// ----- requests and replies of the discovery operations ----------------------------------------

class _KVDiscovery__KVDiscoveryGetInfo {
  public:
    bool IncludeStorageSystems 1;
};

class _KVDiscovery__KVDiscoveryGetInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__KVHost* Host 0;
};

class _KVDiscovery__KVDiscoveryBaseDeviceListInfo {
  public:
    char* InitiatorName 0;  // not supported: a request carrying one is refused
    KVCommon__ArrayOfName* LunNames 0;
};

class _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVBaseDevice* BaseDevices 0;
};

class _KVDiscovery__KVDiscoveryDiskGroupListInfo {
  public:
    char* Reserved 0;  // not read
    KVCommon__ArrayOfName* DiskGroupNames 0;
};

class _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVDiskGroup* DiskGroups 0;
};

class _KVDiscovery__KVDiscoveryVolumeListInfo {
  public:
    KVCommon__ArrayOfName* HostVolumeNames 0;
};

class _KVDiscovery__KVDiscoveryVolumeListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVHostVolume* HostVolumes 0;
};

class _KVDiscovery__KVDiscoveryFileSystemListInfo {
  public:
    KVCommon__ArrayOfName* FileSystemNames 0;
};

class _KVDiscovery__KVDiscoveryFileSystemListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVFileSystem* FileSystems 0;
};

class _KVDiscovery__KVDiscoveryStorageResourceListInfo {
  public:
    KVCommon__ArrayOfKVStorageResource* StorageResources 0;
    int* ResourceType 0;
};

class _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfKVStorageResourceInfo* StorageResources 0;
};

// The snapshots of one entity (a resource with a name) or of the volume a locator names.
class _KVDiscovery__KVDiscoverySnapshotListInfo {
  public:
    KVCommon__KVStorageResource* StorageResource 0;
    KVCommon__SnapshotLocator* SnapshotLocator 0;
};

// Initiator listings: declared by the service, not served by this daemon (the operations
// answer with a fault).
class _KVDiscovery__KVDiscoveryInitiatorListInfo {
  public:
    char* HostName 0;
};

class _KVDiscovery__KVDiscoveryInitiatorListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfName* Initiators 0;
};

class _KVDiscovery__KVDiscoveryInitiatorTargetListInfo {
  public:
    char* InitiatorName 0;
};

class _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVCommon__ArrayOfName* Targets 0;
};

// ----- operations ---------------------------------------------------------------------------
// Both bindings name the same elements; the dispatcher serves a request element by the first
// binding, KVDiscoveryHttp, whose functions NetTcp's forward to.

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryGetInfo ""
int __KVDiscoveryHttp__KVDiscoveryGetInfo(_KVDiscovery__KVDiscoveryGetInfo* KVDiscovery__KVDiscoveryGetInfo,
    _KVDiscovery__KVDiscoveryGetInfoResponse& KVDiscovery__KVDiscoveryGetInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryStorageResourceListInfo ""
int __KVDiscoveryHttp__KVDiscoveryStorageResourceListInfo(_KVDiscovery__KVDiscoveryStorageResourceListInfo* KVDiscovery__KVDiscoveryStorageResourceListInfo,
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& KVDiscovery__KVDiscoveryStorageResourceListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryBaseDeviceListInfo ""
int __KVDiscoveryHttp__KVDiscoveryBaseDeviceListInfo(_KVDiscovery__KVDiscoveryBaseDeviceListInfo* KVDiscovery__KVDiscoveryBaseDeviceListInfo,
    _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse& KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryDiskGroupListInfo ""
int __KVDiscoveryHttp__KVDiscoveryDiskGroupListInfo(_KVDiscovery__KVDiscoveryDiskGroupListInfo* KVDiscovery__KVDiscoveryDiskGroupListInfo,
    _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse& KVDiscovery__KVDiscoveryDiskGroupListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryVolumeListInfo ""
int __KVDiscoveryHttp__KVDiscoveryVolumeListInfo(_KVDiscovery__KVDiscoveryVolumeListInfo* KVDiscovery__KVDiscoveryVolumeListInfo,
    _KVDiscovery__KVDiscoveryVolumeListInfoResponse& KVDiscovery__KVDiscoveryVolumeListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryFileSystemListInfo ""
int __KVDiscoveryHttp__KVDiscoveryFileSystemListInfo(_KVDiscovery__KVDiscoveryFileSystemListInfo* KVDiscovery__KVDiscoveryFileSystemListInfo,
    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse& KVDiscovery__KVDiscoveryFileSystemListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoverySnapshotListInfo ""
int __KVDiscoveryHttp__KVDiscoverySnapshotListInfo(_KVDiscovery__KVDiscoverySnapshotListInfo* KVDiscovery__KVDiscoverySnapshotListInfo,
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse& KVDiscovery__KVDiscoverySnapshotListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryInitiatorListInfo ""
int __KVDiscoveryHttp__KVDiscoveryInitiatorListInfo(_KVDiscovery__KVDiscoveryInitiatorListInfo* KVDiscovery__KVDiscoveryInitiatorListInfo,
    _KVDiscovery__KVDiscoveryInitiatorListInfoResponse& KVDiscovery__KVDiscoveryInitiatorListInfoResponse);

//gsoap KVDiscoveryHttp service method-action: KVDiscoveryInitiatorTargetListInfo ""
int __KVDiscoveryHttp__KVDiscoveryInitiatorTargetListInfo(_KVDiscovery__KVDiscoveryInitiatorTargetListInfo* KVDiscovery__KVDiscoveryInitiatorTargetListInfo,
    _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse& KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryGetInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryGetInfo(_KVDiscovery__KVDiscoveryGetInfo* KVDiscovery__KVDiscoveryGetInfo,
    _KVDiscovery__KVDiscoveryGetInfoResponse& KVDiscovery__KVDiscoveryGetInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryStorageResourceListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryStorageResourceListInfo(_KVDiscovery__KVDiscoveryStorageResourceListInfo* KVDiscovery__KVDiscoveryStorageResourceListInfo,
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& KVDiscovery__KVDiscoveryStorageResourceListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryBaseDeviceListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryBaseDeviceListInfo(_KVDiscovery__KVDiscoveryBaseDeviceListInfo* KVDiscovery__KVDiscoveryBaseDeviceListInfo,
    _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse& KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryDiskGroupListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryDiskGroupListInfo(_KVDiscovery__KVDiscoveryDiskGroupListInfo* KVDiscovery__KVDiscoveryDiskGroupListInfo,
    _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse& KVDiscovery__KVDiscoveryDiskGroupListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryVolumeListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryVolumeListInfo(_KVDiscovery__KVDiscoveryVolumeListInfo* KVDiscovery__KVDiscoveryVolumeListInfo,
    _KVDiscovery__KVDiscoveryVolumeListInfoResponse& KVDiscovery__KVDiscoveryVolumeListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryFileSystemListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryFileSystemListInfo(_KVDiscovery__KVDiscoveryFileSystemListInfo* KVDiscovery__KVDiscoveryFileSystemListInfo,
    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse& KVDiscovery__KVDiscoveryFileSystemListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoverySnapshotListInfo ""
int __KVDiscoveryNetTcp__KVDiscoverySnapshotListInfo(_KVDiscovery__KVDiscoverySnapshotListInfo* KVDiscovery__KVDiscoverySnapshotListInfo,
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse& KVDiscovery__KVDiscoverySnapshotListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryInitiatorListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryInitiatorListInfo(_KVDiscovery__KVDiscoveryInitiatorListInfo* KVDiscovery__KVDiscoveryInitiatorListInfo,
    _KVDiscovery__KVDiscoveryInitiatorListInfoResponse& KVDiscovery__KVDiscoveryInitiatorListInfoResponse);

//gsoap KVDiscoveryNetTcp service method-action: KVDiscoveryInitiatorTargetListInfo ""
int __KVDiscoveryNetTcp__KVDiscoveryInitiatorTargetListInfo(_KVDiscovery__KVDiscoveryInitiatorTargetListInfo* KVDiscovery__KVDiscoveryInitiatorTargetListInfo,
    _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse& KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse);
