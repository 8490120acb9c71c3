// One snapshot group of a backup snapshot create: the members that share one snapshot name,
// what the daemon's internal snapshot create takes of them, and what the backup version is told
// the snapshot holds.
#ifndef SBL_COMMANDS_DATASETSNAPSHOTGROUPRECORDS_H
#define SBL_COMMANDS_DATASETSNAPSHOTGROUPRECORDS_H

#include <string>
#include <vector>

struct SnapshotGroupParams {
    // Short name of the group's snapshot; empty until given or generated.
    std::string snapshotName;
    std::vector<std::string> fileSystems;  // mount points
    std::vector<std::string> hostVolumes;  // <disk group>/<host volume>
    std::vector<std::string> diskGroups;
    std::vector<std::string> luns;  // long LUN names
    // The storage path of each selected member's LUN (<system>:/vol/<volume>[/<qtree>]/<lun>),
    // or the storage directory of a member without LUNs: the volumes the snapshot touches.
    std::vector<std::string> lunPaths;
    // The management-server members the snapshot holds, <system>:/vol/<volume>/<qtree> ("-"
    // for a volume's data outside all qtrees).
    std::vector<std::string> protectionObjects;
};

#endif  // SBL_COMMANDS_DATASETSNAPSHOTGROUPRECORDS_H
