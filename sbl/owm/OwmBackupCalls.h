// The records of the single backup and restore calls: what a backup version is made or
// changed with, the paths a location query and the restores name, and the locations found.
// Optional members are left out of the request when absent.
#ifndef SBL_OWM_OWMBACKUPCALLS_H
#define SBL_OWM_OWMBACKUPCALLS_H

#include <stdint.h>

#include <list>
#include <optional>
#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/owm/OwmBackupRecords.h"

struct OwmSnapshotContentSpec {
    std::optional<int32_t> primaryId;
    std::optional<std::string> primaryName;
    std::optional<std::string> primarySnapshotName;
    std::optional<std::string> primarySnapshotUniqueId;
    std::optional<int32_t> secondaryQtreeId;
    std::optional<std::string> secondaryQtreeNameOrId;
};

struct OwmVersionMemberSpec {
    std::optional<int32_t> volumeId;
    std::optional<std::string> volumeName;
    std::optional<std::list<OwmSnapshotContentSpec>> contents;
    std::string snapshotName;
    std::string snapshotUniqueId;
};

struct OwmBackupPathSpec {
    std::optional<int32_t> memberId;
    std::optional<std::string> memberName;
    std::optional<std::string> path;
    std::optional<std::string> primarySnapshotName;
    std::optional<std::string> primarySnapshotUniqueId;
};

struct OwmRestorePathSpec {
    std::string memberNameOrId;
    std::string path;
    std::optional<std::string> primarySnapshotName;
    std::optional<std::string> primarySnapshotUniqueId;
};

struct OwmRecoverMemberSpec {
    std::string destinationHost;
    std::string destinationPath;
    std::string memberNameOrId;
    std::string path;
    std::optional<std::string> primarySnapshotName;
    std::optional<std::string> primarySnapshotUniqueId;
};

struct OwmBackupLocation {
    int32_t backupId = -1;
    int32_t memberId = -1;
    std::string memberName;
    std::string path;
    bool pathFound = true;
    std::string primarySnapshotName;
    std::string primarySnapshotUniqueId;
    int32_t secondaryQtreeId = -1;
    std::string secondaryQtreeName;
    std::string snapshotName;
    int32_t storageSystemId = -1;
    std::string storageSystemName;
    int32_t volumeId = -1;
};

// One child of "backup-locations".
OwmBackupLocation readBackupLocation(qa_elem_t* elem);

#endif  // SBL_OWM_OWMBACKUPCALLS_H
