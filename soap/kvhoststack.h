// Records of the host storage stack that the web-service responses carry: a disk group and a
// host volume as the storage layer fills them, with the volume type of a host volume. Generated
// at build time like the other records (root soap/services.h); the storage layer allocates them
// in the request's web-service memory.
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire.

#import "kvcommon.h"

// RAID layouts a volume manager offers (5 is the only one the daemon reports).
class KVCommon__ArrayOfRaidType {
  public:
    std::vector<int> RaidType 0;
};

// Volume-manager family of a volume type: 0 vxvm, 1 lvm, 2 svm, 3 any other; and its RAID
// layouts (absent where not reported).
class KVCommon__LogicalVolumeType {
  public:
    int VolumeManager 1;
    KVCommon__ArrayOfRaidType* RaidTypes 0;
};

class KVCommon__VolumeType {
  public:
    int* Type 0;
    KVCommon__LogicalVolumeType* LogicalVolume 0;
};

class KVCommon__ArrayOfVolumeType {
  public:
    std::vector<KVCommon__VolumeType*> VolumeType 0;
};

// Shared is absent when the disk group's scope was not read.
class KVCommon__HostVolumeParams {
  public:
    char* Name 0;  // the volume's short name
    KVCommon__VolumeType* VolumeType 0;
    bool* Shared 0;
};

// A host volume: its long name, its parameters, the disk group below it (resource type 4) and
// the file system above it (resource type 6).
class KVCommon__KVHostVolume {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* Name 0;
    KVCommon__HostVolumeParams* Parameters 0;
    KVCommon__KVStorageResource* DiskGroup 0;
    KVCommon__KVStorageResource* FileSystem 0;
};

// A disk group: its short name, its object name, the volume-manager type, the size in bytes
// (the low 32 bits; 0 when unknown), whether it is shared, its host volumes (resource type 5)
// and the LUN devices under it.
class KVCommon__KVDiskGroup {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* Name 0;
    char* ObjectName 0;
    char* VolumeManagerType 0;
    int Size 1;
    bool Shared 1;
    KVCommon__ArrayOfKVStorageResource* HostVolumes 0;
    KVCommon__ArrayOfKVStorageResource* Devices 0;
};

class KVCommon__ArrayOfName {
  public:
    std::vector<char*> Name 0;
};

// A file system: its mount point, its mount options (absent when empty), its names (the mount
// point), its type (0 ntfs, 1 jfs, 2 jfs2, 3 vxfs, 4 ext3, 5 ufs, 6 ext4, 7 none), what it lies
// on (resource type 0 for a LUN device, 5 for a host volume) and whether that is shared.
class KVCommon__KVFileSystem {
  public:
    struct soap* soap;  // the context the record lives in: what fills it allocates there
    char* Name 0;
    char* MountOptions 0;
    KVCommon__ArrayOfName* Names 0;
    int* FileSystemType 0;
    KVCommon__ArrayOfKVStorageResource* ParentResources 0;
    bool Shared 1;
};

// File-system type numbers, one per file-system assistant of the host. The host record and the
// can-create answer number the types by two different tables, which their clients know apart
// (the host record: 1 jfs, 2 jfs2, 3 vxfs, 4 ext3, 5 ext4, 6 ufs, 7 any other; can-create:
// 0 ntfs, 1 jfs, 2 jfs2, 3 vxfs, 4 ext3, 5 ufs, 6 ext4, 7 any other).
class KVCommon__ArrayOfFileSystemType {
  public:
    std::vector<int> FileSystemType 0;
};
