// Records shared by kelvaned's web services (dataset, clone split, and the later ones): the
// status message every response begins with, the reference to a host entity, the snapshot
// locator and the job result. Imported by each service description that uses them, once per
// soapcpp2 run (soap/services.h).
//
// Naming: a record KVCommon__X is the complex type X of the KVCommon schema. No record here has
// a wrapper of the same name (wrappers are the services' own _Service__Operation records), so
// no record needs the Type suffix of soap/kvxcli.h.
//
// Optional members are pointers (absent when null, minOccurs 0); texts are char* so that an
// absent text and an empty one stay apart. Member order is the order on the wire.

//gsoap KVCommon schema namespace: http://localhost/Kelvane/Common/v_1.0
//gsoap KVCommon schema elementForm: qualified
//gsoap KVCommon schema attributeForm: unqualified
//gsoap KVCommonV11 schema namespace: http://localhost/Kelvane/Common/v_1_1
//gsoap KVCommonV11 schema elementForm: qualified
//gsoap KVCommonV11 schema attributeForm: unqualified

#import "stlvector.h"

// The status of an operation: returnCode 0 is success, any other value a failure whose
// sentence for the user is text.
class KVCommon__KVMessage {
  public:
    int* severity 0;       // 5 on messages the handlers make, 4 a warning
    char* source 0;        // who wrote the message
    int* messageNumber 0;  // number of the report the text comes from
    char* details 0;       // never set by the daemon
    int returnCode 1;
    char* text 0;
};

// A version as two numbers (the product version "5.2": Major 5, Minor 2).
class KVCommon__VersionInfo {
  public:
    int* Major 0;
    int* Minor 0;
};

// One byte range of a LUN or file for a partial restore: from Start up to End (End > Start).
class KVCommon__Range {
  public:
    ULONG64 Start 1;
    ULONG64 End 1;
};

class KVCommon__ArrayOfRange {
  public:
    std::vector<KVCommon__Range*> Range 0;
};

// A host entity: type code 4 disk group, 5 host volume, 6 file system, 9 single file,
// 10 storage-system directory, 12 LUN; the host's name of it.
class KVCommon__KVStorageResource {
  public:
    int ResourceType 1;
    char* ResourceName 0;
    KVCommon__ArrayOfRange* Ranges 0;
};

class KVCommon__ArrayOfKVStorageResource {
  public:
    std::vector<KVCommon__KVStorageResource*> KVStorageResource 0;
};

// Where a snapshot lies, and the host entity it belongs to when known.
class KVCommon__SnapshotLocator {
  public:
    char* SnapshotName 0;
    KVCommon__KVStorageResource* StorageResource 0;
    char* StorageSystemName 0;
    char* StorageVolumeName 0;
};

class KVCommon__ArrayOfSnapshotLocator {
  public:
    std::vector<KVCommon__SnapshotLocator*> SnapshotLocator 0;
};

// The outcome of a finished job.
class KVCommon__JobResult {
  public:
    KVCommon__KVMessage* Message 0;
};

// A source entity and the entity it becomes (restore to new paths, connect of a backup).
class KVCommonV11__StorageResourceMapping {
  public:
    KVCommon__KVStorageResource* SourceResource 0;
    KVCommon__KVStorageResource* DestinationResource 0;
    char* DestinationDiskGroupName 0;
    char* DestinationHostVolumeName 0;
    int* Shared 0;  // 1: the entity lies on shared devices
};

class KVCommonV11__ArrayOfStorageResourceMapping {
  public:
    std::vector<KVCommonV11__StorageResourceMapping*> StorageResourceMapping 0;
};

// The options of a storage volume that the storage commands report before they create storage
// on it. Each flag is absent when it could not be read.
class KVCommon__StorageVolumeOptions {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* VolumeName 0;
    char* VolumePath 0;
    bool* ReplicationDestination 0;
    bool* ReplicationTransferBroken 0;
    bool* NoSnap 0;                  // volume option nosnap is "on"
    bool* VolumeCloneSupported 0;    // the storage system makes writable volume clones
    bool* CreateUcode 0;             // volume option create_ucode is "on"
    bool* ConvertUcode 0;            // volume option convert_ucode is "on"
    bool* NoSnapDir 0;               // volume option nosnapdir is "on"
};

// One initiator of an igroup; Alias is "N/A" where the storage system keeps none.
class KVCommon__InitiatorInformation {
  public:
    char* InitiatorName 0;
    char* Alias 0;
};

class KVCommon__ArrayOfInitiatorInformation {
  public:
    std::vector<KVCommon__InitiatorInformation*> InitiatorInformation 0;
};

// One igroup a LUN is mapped to. Transport: 0 fcp, 1 iscsi. OsType: 0 default, 1 solaris,
// 2 windows, 3 hpux, 4 linux, 5 aix, 6 netware, 7 vmware, 8 openvms.
class KVCommon__iGroupInfo {
  public:
    char* Name 0;
    int Transport 1;
    int OsType 1;
    KVCommon__ArrayOfInitiatorInformation* Initiators 0;  // absent for an igroup without any
};

class KVCommon__ArrayOfiGroupInfo {
  public:
    std::vector<KVCommon__iGroupInfo*> iGroupInfo 0;
};

// The igroup mappings of one mapped LUN of a volume; LunName is the LUN's path within its
// volume (lun0, qt1/lun0).
class KVCommon__LunMappingInfo {
  public:
    char* LunName 0;
    KVCommon__ArrayOfiGroupInfo* iGroups 0;
};

class KVCommon__ArrayOfLunMappingInfo {
  public:
    struct soap* soap;  // the context the array lives in: its mapping records are made there
    std::vector<KVCommon__LunMappingInfo*> LunMappingInfo 0;
};
