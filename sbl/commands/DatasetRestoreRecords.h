// The restore units of the dataset restores and connects: one record per group of access points
// that one snapshot connect or snapshot restore brings back (access points sharing LUNs, or the
// LUNs and NFS files of one snapshot), as the parameter checks of the restore commands make
// them and the executors send them. Records are plain values that own their texts and lists.
#ifndef SBL_COMMANDS_DATASETRESTORERECORDS_H
#define SBL_COMMANDS_DATASETRESTORERECORDS_H

#include <string>
#include <vector>

// Access-point type names of the records.
namespace restoretype {
constexpr const char* kFileSystem = "FileSystem";
constexpr const char* kFilerVolume = "FilerVolume";  // an NFS file system
constexpr const char* kHostVolume = "HostVolume";
constexpr const char* kDiskGroup = "DiskGroup";
constexpr const char* kLun = "Viziz";
constexpr const char* kFilerFile = "FilerFile";  // an NFS file of a restore in place
}  // namespace restoretype

struct UniqueRestoreNewPathParam {
    // <system>:/vol/<volume>:<snapshot> of the snapshot whose data is brought back.
    std::string remoteSnapName;
    // The three access-point lists are parallel: source name, new name, type name.
    std::vector<std::string> srcAccessPointNames;
    std::vector<std::string> dstAccessPointNames;
    std::vector<std::string> accessPointTypes;
    // The LUNs of the first access point (long names under its stack, or the LUN as given).
    std::vector<std::string> srcLongLunNames;
    // LUN names on the connect side.
    std::vector<std::string> destShortLunNames;
    // The snapshot's storage system and volume (without "/vol/") when the data is brought
    // back elsewhere; empty when unchanged.
    std::string originalSystemName;
    std::string originalSystemVol;
    bool shared = false;
    // Volume-manager type of the first access point's member.
    std::string vmType;
    bool useLunCloneForBackupConnect = false;
    // The primary snapshot the request named.
    std::string longSnapName;
};

#endif  // SBL_COMMANDS_DATASETRESTORERECORDS_H
