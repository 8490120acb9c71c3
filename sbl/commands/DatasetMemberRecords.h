// The working records of a dataset member add and removal: the host entities an add puts under
// protection, as the host resolved them, and what an add or a removal then sends to the
// management server. Built by the host side of the commands, worked out by their planners
// (DatasetOperation::planMemberAdd, planMemberRemoval), which touch neither host nor server.
#ifndef SBL_COMMANDS_DATASETMEMBERRECORDS_H
#define SBL_COMMANDS_DATASETMEMBERRECORDS_H

#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "sbl/owm/OwmDatasetRecords.h"

// One access point of a member add, in the kind it is recorded as.
struct MemberAddEntity {
    enum Kind { kDiskGroup, kRawFileSystem, kNfsFileSystem, kLun };
    Kind kind = kLun;
    // Disk group: its short name; file systems: the mount point; LUN: its LUN path
    // <system>:/vol/<volume>/[<qtree>/]<lun>.
    std::string name;
    // Disk group: one (mount point of its first file system or empty, short host-volume name)
    // per host volume.
    std::vector<std::pair<std::string, std::string>> hostVolumes;
    // Disk group: the mount points of all its file systems.
    std::vector<std::string> fileSystemNames;
    // Disk group: its LUN paths, sorted, each once; raw file system: the LUN of its first device.
    std::vector<std::string> luns;
    // Raw file system: the file-system type read when its record is built.
    std::string fsType;
    // NFS file system: the storage directory as the host names it (<system>:<path>), the
    // storage system's own name, and the system directory (own name ":" path).
    std::string directory;
    std::string ownSystem;
    std::string systemDirectory;
};

// The qtree of an NFS directory: (volume part <system>:/vol/<volume>, directory name) -> qtree,
// empty when the directory lies in no qtree; a status.
using MemberQtreeLookup =
    std::function<int(const std::string& volume, const std::string& directory, std::string& qtree)>;

// What a member add or removal sends, or why it stops before sending anything.
struct MemberEditPlan {
    int status = 0;  // 0: send; else the command's result
    // The report of a failure (plain text, never a format); 0 when the failing step made its
    // own reports (a qtree lookup).
    int messageNumber = 0;
    std::string report;
    std::list<OwmMetadataField> metadata;  // the whole metadata to write
    std::list<std::string> toAdd;          // server member names <system>:/<volume>/<qtree>
    std::list<std::string> toRemove;
};

// The management server's name of a protection object <system>:/vol/<volume>/<qtree>: the
// first "/vol" taken out (<system>:/<volume>/<qtree>); a name without it is taken unchanged.
inline std::string memberServerName(const std::string& object) {
    const size_t at = object.find("/vol");
    if (at == std::string::npos) return object;
    return object.substr(0, at) + object.substr(at + 4);
}

#endif  // SBL_COMMANDS_DATASETMEMBERRECORDS_H
