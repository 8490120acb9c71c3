// Records of the provisioning service's storage create: the response of a create with one
// created-storage record per new LUN, and the LUN records it refers to. Generated at build time
// like the other records (root soap/services.h); storage create allocates them in the
// request's web-service memory and the response owns them.
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire. The created-storage records are named apart from
// the response wrapper (soap/README.md).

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
