// The records of the backup list and the backup version list: a backup is one copy of a
// dataset's data on one data-protection node; a backup version groups the backups of one
// version across nodes. Which fields a release's client reads is told by OwmBackupFields.
#ifndef SBL_OWM_OWMBACKUPRECORDS_H
#define SBL_OWM_OWMBACKUPRECORDS_H

#include <stdint.h>

#include <list>
#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/owm/OwmDatasetRecords.h"

struct OwmBackupTransferInfo {
    int32_t sourceBackupId = -1;
    int32_t sourceStoragesetId = -1;
    std::string sourceNodeName;
    int32_t sourceNodeId = -1;
    int32_t destinationBackupId = -1;
    int32_t destinationStoragesetId = -1;
    std::string destinationNodeName;
    int32_t destinationNodeId = -1;
    std::string connectionType;
    std::string transferStatus;
    bool transferNeeded = false;  // read by the backup version list only
    int32_t jobId = -1;
};

struct OwmSnapshotContentInfo {
    int32_t primaryId = -1;
    std::string primaryName;
    std::string primarySnapshotName;
    std::string primarySnapshotUniqueId;
    int32_t secondaryQtreeId = -1;
    std::string secondaryQtreeName;
};

struct OwmVersionMemberInfo {
    std::list<OwmSnapshotContentInfo> contents;
    std::string snapshotName;
    std::string snapshotUniqueId;
    int32_t volumeId = -1;
    std::string volumeName;
};

struct OwmBackupIdInfo {
    int32_t backupId = -1;
    bool furtherFlag = false;  // not read by the list
    int32_t jobId = -1;
    int32_t nodeId = -1;
    std::string nodeName;
    std::list<OwmMetadataField> metadata;
};

struct OwmBackupInfo {
    std::string description;
    int32_t backupId = -1;
    std::list<OwmMetadataField> metadata;
    std::list<OwmBackupTransferInfo> transferInfos;
    std::string transferStatus;
    int32_t backupVersion = -1;
    bool isForPropagation = true;
    std::string nodeName;
    int32_t nodeId = -1;
    std::string retentionType;
    bool isAddingMembers = false;
    std::list<OwmVersionMemberInfo> versionMembers;
};

// The status a backup version leaves the list with; the dataset layer fills in its own.
constexpr int32_t kOwmBackupStatusUnset = 5;

struct OwmBackupVersionInfo {
    int32_t backupVersion = -1;
    std::list<OwmBackupIdInfo> backupIdInfos;
    bool isFullyPropagated = true;
    std::string description;
    int32_t backupStatus = kOwmBackupStatusUnset;
    std::string retentionType;
    std::list<OwmVersionMemberInfo> versionMembers;
    std::list<OwmBackupTransferInfo> transferInfos;
};

// The fields beyond the base ones that a release's client reads.
struct OwmBackupFields {
    bool nodeId = false;
    bool addingMembers = false;
    bool transferInfos = false;
};

// Every child of elem as a version member with its snapshot contents.
std::list<OwmVersionMemberInfo> readVersionMembers(qa_elem_t* elem);
// One child of "backups".
OwmBackupInfo readBackupInfo(qa_elem_t* elem, const OwmBackupFields& fields);
// One child of "backup-versions"; transfer infos only when readTransferInfos.
OwmBackupVersionInfo readBackupVersionInfo(qa_elem_t* elem, bool readTransferInfos);

#endif  // SBL_OWM_OWMBACKUPRECORDS_H
