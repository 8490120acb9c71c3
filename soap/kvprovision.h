// Records of the provisioning service's storage create: the response of a create with one
// created-storage record per new LUN, and the LUN records it refers to. Generated at build time
// like the other records (root soap/services.h); storage create allocates them in the
// request's web-service memory and the response owns them.
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire. The created-storage records are named apart from
// the response wrapper (soap/README.md).

//gsoap KVProvisionHttp service name: KVProvisionHttp
//gsoap KVProvisionHttp service style: document
//gsoap KVProvisionHttp service encoding: literal
//gsoap KVProvisionHttp service namespace: http://localhost/Kelvane/Provision/v_1.0/KVProvisionHttp
//gsoap KVProvisionHttp service location: http://localhost:4094/Kelvane/KVProvision/v_10
//gsoap KVProvisionNetTcp service name: KVProvisionNetTcp
//gsoap KVProvisionNetTcp service style: document
//gsoap KVProvisionNetTcp service encoding: literal
//gsoap KVProvisionNetTcp service namespace: http://localhost/Kelvane/Provision/v_1.0/KVProvisionNetTcp
//gsoap KVProvisionNetTcp service location: http://localhost:4094/Kelvane/KVProvision/v_10
//gsoap KVProvision schema namespace: http://localhost/Kelvane/Provision/v_1.0
//gsoap KVProvision schema elementForm: qualified
//gsoap KVProvision schema attributeForm: unqualified

#import "kvhoststack.h"

// A LUN as the storage system knows it: its path within the volume (qtree "/" name, or the
// name alone), its storage system and volume, size in bytes, serial number and whether space
// is reserved for it.
class KVCommon__LunInformation {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* LunName 0;
    char* Reserved 0;  // not filled by the daemon
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
    ULONG64* Size 0;
    char* SerialNumber 0;
    bool* SpaceReservationEnabled 0;
};

// Where a LUN lies, and whether it is a LUN clone.
class KVCommon__StorageSystemResource {
  public:
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
    KVCommon__LunInformation* LunInformation 0;
    bool IsLunClone 1;
};

// A LUN device of the host: its transport (1 fcp, 0 iscsi; absent when both or unknown),
// whether it is mapped to other hosts too, the igroups it is mapped to (resource type 7),
// where it lies and the host's device file(s), ", " between paths.
class KVCommon__KVBaseDevice {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* Name 0;
    char* ObjectName 0;
    int* Shared 0;  // 1: the device is shared in a cluster
    int* Transport 0;
    bool MappedToOtherHosts 1;
    KVCommon__ArrayOfKVStorageResource* MappedIgroups 0;
    KVCommon__StorageSystemResource* StorageSystemResource 0;
    char* DeviceName 0;
};

class KVCommon__ArrayOfKVBaseDevice {
  public:
    std::vector<KVCommon__KVBaseDevice*> KVBaseDevice 0;
};

// What one storage create made for one of its LUNs: the LUN's device, then the host volume,
// file system and disk group the create built on the LUNs (shared by every record of the
// create; absent when not built).
class KVProvision__CreatedStorage {
  public:
    KVCommon__KVBaseDevice* BaseDevice 0;
    KVCommon__KVHostVolume* HostVolume 0;
    KVCommon__KVFileSystem* FileSystem 0;
    KVCommon__KVDiskGroup* DiskGroup 0;
};

class KVProvision__ArrayOfCreatedStorage {
  public:
    std::vector<KVProvision__CreatedStorage*> CreatedStorage 0;
};

// Response of KVProvisionCreateStorage: the status message, then the storage created.
class _KVProvision__KVProvisionCreateStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVProvision__ArrayOfCreatedStorage* CreatedStorageList 0;
};

// ----- the provisioning service's can-create check -----------------------------------------

// What a client needs to create the LUN it asked about: the host's volume-manager and
// file-system types (numbers as in the comment of KVCommon__ArrayOfFileSystemType; volume
// managers 0 vxvm, 1 lvm, 2 svm, 3 any other), the options of the LUN's storage volume, where
// the LUN would lie, and the range of LUN sizes the volume takes, in bytes.
class KVProvision__StorageCreationInfo {
  public:
    KVCommon__ArrayOfVolumeType* VolumeTypes 0;
    KVCommon__ArrayOfFileSystemType* FileSystemTypes 0;
    KVCommon__StorageVolumeOptions* StorageVolumeOptions 0;
    KVCommon__LunInformation* LunInformation 0;
    ULONG64 MaximumLunSize 1;
    ULONG64 MinimumLunSize 1;
};

// VolumeManager present: whether a logical-volume layout is wanted.
class _KVProvision__KVProvisionCanCreateStorage {
  public:
    char* StorageVolumePath 0;
    char* StorageSystemName 0;
    bool* VolumeManager 0;
};

class _KVProvision__KVProvisionCanCreateStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
    KVProvision__StorageCreationInfo* CreationInfo 0;
};

// ----- the storage create request ------------------------------------------------------------

// One LUN to create, or (without a name, with a disk-group size) the one storage volume the
// create makes its LUNs in.
class KVProvision__LunCreateParam {
  public:
    char* LunName 0;
    ULONG64* LunSize 0;
    char* StorageSystemName 1;
    char* StorageVolumeName 1;
};

class KVProvision__ArrayOfLunCreateParam {
  public:
    std::vector<KVProvision__LunCreateParam*> LunCreateParam 0;
};

class KVProvision__DiskGroupCreateParam {
  public:
    char* Name 1;
    ULONG64* Size 0;
};

// Logical false: no volume manager (the create's nolvm); VolumeType names the volume manager.
class KVProvision__HostVolumeCreateParam {
  public:
    char* Name 0;
    char* Layout 0;      // not read
    ULONG64* Size 0;     // not read
    bool Logical 1;
    KVCommon__VolumeType* VolumeType 0;
};

class KVProvision__FileSystemOption {
  public:
    char* Name 0;
    char* Value 0;
};

class KVProvision__ArrayOfFileSystemOption {
  public:
    std::vector<KVProvision__FileSystemOption*> FileSystemOption 0;
};

// FileSystemType: 1 jfs, 2 jfs2, 3 vxfs, 4 ext3, 5 ufs, 6 ext4. The first mount point is used;
// the options named mntopts and fsopts (any letter case) give the mount and create options.
class KVProvision__FileSystemCreateParam {
  public:
    int* FileSystemType 0;
    KVCommon__ArrayOfName* MountPoints 0;
    char* Label 0;         // not read
    bool* ReadOnly 0;      // not read
    char* Description 0;   // not read
    KVProvision__ArrayOfFileSystemOption* Options 0;
    bool* Persist 0;
};

// One storage to create: the LUNs, optionally a disk group, a host volume and a file system on
// them (each built when its create flag is true), the igroups to map to, space reservation.
class KVProvision__StorageCreateParam {
  public:
    bool UseIgroups 1;
    char* Description 0;  // not read
    KVCommon__ArrayOfName* IgroupNames 0;
    KVProvision__ArrayOfLunCreateParam* LunInfo 0;
    char* Owner 0;        // not read
    bool Shared 1;
    KVProvision__DiskGroupCreateParam* DiskGroup 0;
    bool* addCreateDg 0;
    KVProvision__HostVolumeCreateParam* HostVolume 0;
    bool* createHostVolume 0;
    KVProvision__FileSystemCreateParam* FileSystem 0;
    bool* createFileSystem 0;
    bool* SpaceReservation 0;
};

class KVProvision__ArrayOfStorageCreateParam {
  public:
    std::vector<KVProvision__StorageCreateParam*> StorageCreateParam 0;
};

class _KVProvision__KVProvisionCreateStorage {
  public:
    KVProvision__ArrayOfStorageCreateParam* StorageCreateParams 0;
};

// ----- operations this daemon does not serve -------------------------------------------------

class _KVProvision__KVProvisionAddInitiator {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionAddInitiatorResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionCancelOperation {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionCancelOperationResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionCanConnectStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionCanConnectStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionCanExpandStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionCanExpandStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionConnectStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionConnectStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionDeleteStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionDeleteStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionDisconnectStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionDisconnectStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionExpandStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionExpandStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionGetOperationResults {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionGetOperationResultsResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionGetOperationStatus {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionGetOperationStatusResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionRemoveInitiator {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionRemoveInitiatorResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVProvision__KVProvisionValidateConnectStorage {
  public:
    char* Reserved 0;
};

class _KVProvision__KVProvisionValidateConnectStorageResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

// ----- operations ---------------------------------------------------------------------------
// The dispatcher serves a request element by the first binding, KVProvisionHttp; the NetTcp
// functions forward to it.

//gsoap KVProvisionHttp service method-action: KVProvisionCanCreateStorage ""
int __KVProvisionHttp__KVProvisionCanCreateStorage(_KVProvision__KVProvisionCanCreateStorage* KVProvision__KVProvisionCanCreateStorage,
    _KVProvision__KVProvisionCanCreateStorageResponse& KVProvision__KVProvisionCanCreateStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionCreateStorage ""
int __KVProvisionHttp__KVProvisionCreateStorage(_KVProvision__KVProvisionCreateStorage* KVProvision__KVProvisionCreateStorage,
    _KVProvision__KVProvisionCreateStorageResponse& KVProvision__KVProvisionCreateStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionAddInitiator ""
int __KVProvisionHttp__KVProvisionAddInitiator(_KVProvision__KVProvisionAddInitiator* KVProvision__KVProvisionAddInitiator,
    _KVProvision__KVProvisionAddInitiatorResponse& KVProvision__KVProvisionAddInitiatorResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionCancelOperation ""
int __KVProvisionHttp__KVProvisionCancelOperation(_KVProvision__KVProvisionCancelOperation* KVProvision__KVProvisionCancelOperation,
    _KVProvision__KVProvisionCancelOperationResponse& KVProvision__KVProvisionCancelOperationResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionCanConnectStorage ""
int __KVProvisionHttp__KVProvisionCanConnectStorage(_KVProvision__KVProvisionCanConnectStorage* KVProvision__KVProvisionCanConnectStorage,
    _KVProvision__KVProvisionCanConnectStorageResponse& KVProvision__KVProvisionCanConnectStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionCanExpandStorage ""
int __KVProvisionHttp__KVProvisionCanExpandStorage(_KVProvision__KVProvisionCanExpandStorage* KVProvision__KVProvisionCanExpandStorage,
    _KVProvision__KVProvisionCanExpandStorageResponse& KVProvision__KVProvisionCanExpandStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionConnectStorage ""
int __KVProvisionHttp__KVProvisionConnectStorage(_KVProvision__KVProvisionConnectStorage* KVProvision__KVProvisionConnectStorage,
    _KVProvision__KVProvisionConnectStorageResponse& KVProvision__KVProvisionConnectStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionDeleteStorage ""
int __KVProvisionHttp__KVProvisionDeleteStorage(_KVProvision__KVProvisionDeleteStorage* KVProvision__KVProvisionDeleteStorage,
    _KVProvision__KVProvisionDeleteStorageResponse& KVProvision__KVProvisionDeleteStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionDisconnectStorage ""
int __KVProvisionHttp__KVProvisionDisconnectStorage(_KVProvision__KVProvisionDisconnectStorage* KVProvision__KVProvisionDisconnectStorage,
    _KVProvision__KVProvisionDisconnectStorageResponse& KVProvision__KVProvisionDisconnectStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionExpandStorage ""
int __KVProvisionHttp__KVProvisionExpandStorage(_KVProvision__KVProvisionExpandStorage* KVProvision__KVProvisionExpandStorage,
    _KVProvision__KVProvisionExpandStorageResponse& KVProvision__KVProvisionExpandStorageResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionGetOperationResults ""
int __KVProvisionHttp__KVProvisionGetOperationResults(_KVProvision__KVProvisionGetOperationResults* KVProvision__KVProvisionGetOperationResults,
    _KVProvision__KVProvisionGetOperationResultsResponse& KVProvision__KVProvisionGetOperationResultsResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionGetOperationStatus ""
int __KVProvisionHttp__KVProvisionGetOperationStatus(_KVProvision__KVProvisionGetOperationStatus* KVProvision__KVProvisionGetOperationStatus,
    _KVProvision__KVProvisionGetOperationStatusResponse& KVProvision__KVProvisionGetOperationStatusResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionRemoveInitiator ""
int __KVProvisionHttp__KVProvisionRemoveInitiator(_KVProvision__KVProvisionRemoveInitiator* KVProvision__KVProvisionRemoveInitiator,
    _KVProvision__KVProvisionRemoveInitiatorResponse& KVProvision__KVProvisionRemoveInitiatorResponse);

//gsoap KVProvisionHttp service method-action: KVProvisionValidateConnectStorage ""
int __KVProvisionHttp__KVProvisionValidateConnectStorage(_KVProvision__KVProvisionValidateConnectStorage* KVProvision__KVProvisionValidateConnectStorage,
    _KVProvision__KVProvisionValidateConnectStorageResponse& KVProvision__KVProvisionValidateConnectStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionCanCreateStorage ""
int __KVProvisionNetTcp__KVProvisionCanCreateStorage(_KVProvision__KVProvisionCanCreateStorage* KVProvision__KVProvisionCanCreateStorage,
    _KVProvision__KVProvisionCanCreateStorageResponse& KVProvision__KVProvisionCanCreateStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionCreateStorage ""
int __KVProvisionNetTcp__KVProvisionCreateStorage(_KVProvision__KVProvisionCreateStorage* KVProvision__KVProvisionCreateStorage,
    _KVProvision__KVProvisionCreateStorageResponse& KVProvision__KVProvisionCreateStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionAddInitiator ""
int __KVProvisionNetTcp__KVProvisionAddInitiator(_KVProvision__KVProvisionAddInitiator* KVProvision__KVProvisionAddInitiator,
    _KVProvision__KVProvisionAddInitiatorResponse& KVProvision__KVProvisionAddInitiatorResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionCancelOperation ""
int __KVProvisionNetTcp__KVProvisionCancelOperation(_KVProvision__KVProvisionCancelOperation* KVProvision__KVProvisionCancelOperation,
    _KVProvision__KVProvisionCancelOperationResponse& KVProvision__KVProvisionCancelOperationResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionCanConnectStorage ""
int __KVProvisionNetTcp__KVProvisionCanConnectStorage(_KVProvision__KVProvisionCanConnectStorage* KVProvision__KVProvisionCanConnectStorage,
    _KVProvision__KVProvisionCanConnectStorageResponse& KVProvision__KVProvisionCanConnectStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionCanExpandStorage ""
int __KVProvisionNetTcp__KVProvisionCanExpandStorage(_KVProvision__KVProvisionCanExpandStorage* KVProvision__KVProvisionCanExpandStorage,
    _KVProvision__KVProvisionCanExpandStorageResponse& KVProvision__KVProvisionCanExpandStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionConnectStorage ""
int __KVProvisionNetTcp__KVProvisionConnectStorage(_KVProvision__KVProvisionConnectStorage* KVProvision__KVProvisionConnectStorage,
    _KVProvision__KVProvisionConnectStorageResponse& KVProvision__KVProvisionConnectStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionDeleteStorage ""
int __KVProvisionNetTcp__KVProvisionDeleteStorage(_KVProvision__KVProvisionDeleteStorage* KVProvision__KVProvisionDeleteStorage,
    _KVProvision__KVProvisionDeleteStorageResponse& KVProvision__KVProvisionDeleteStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionDisconnectStorage ""
int __KVProvisionNetTcp__KVProvisionDisconnectStorage(_KVProvision__KVProvisionDisconnectStorage* KVProvision__KVProvisionDisconnectStorage,
    _KVProvision__KVProvisionDisconnectStorageResponse& KVProvision__KVProvisionDisconnectStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionExpandStorage ""
int __KVProvisionNetTcp__KVProvisionExpandStorage(_KVProvision__KVProvisionExpandStorage* KVProvision__KVProvisionExpandStorage,
    _KVProvision__KVProvisionExpandStorageResponse& KVProvision__KVProvisionExpandStorageResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionGetOperationResults ""
int __KVProvisionNetTcp__KVProvisionGetOperationResults(_KVProvision__KVProvisionGetOperationResults* KVProvision__KVProvisionGetOperationResults,
    _KVProvision__KVProvisionGetOperationResultsResponse& KVProvision__KVProvisionGetOperationResultsResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionGetOperationStatus ""
int __KVProvisionNetTcp__KVProvisionGetOperationStatus(_KVProvision__KVProvisionGetOperationStatus* KVProvision__KVProvisionGetOperationStatus,
    _KVProvision__KVProvisionGetOperationStatusResponse& KVProvision__KVProvisionGetOperationStatusResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionRemoveInitiator ""
int __KVProvisionNetTcp__KVProvisionRemoveInitiator(_KVProvision__KVProvisionRemoveInitiator* KVProvision__KVProvisionRemoveInitiator,
    _KVProvision__KVProvisionRemoveInitiatorResponse& KVProvision__KVProvisionRemoveInitiatorResponse);

//gsoap KVProvisionNetTcp service method-action: KVProvisionValidateConnectStorage ""
int __KVProvisionNetTcp__KVProvisionValidateConnectStorage(_KVProvision__KVProvisionValidateConnectStorage* KVProvision__KVProvisionValidateConnectStorage,
    _KVProvision__KVProvisionValidateConnectStorageResponse& KVProvision__KVProvisionValidateConnectStorageResponse);
