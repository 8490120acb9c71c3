// The single data-protection calls: backup versions made, changed and deleted, a backup
// transfer started, the locations of a backup's files, and the restores.
#include "log/trace.h"
#include "sbl/owm/COWMImpl.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "sbl/owm/OwmTextConversions.h"

namespace {

constexpr int kBackupNotFound = 22281;
constexpr int32_t kRetentionUnchanged = 5;
constexpr const char* kFailed = "COWMImpl: data-protection call failed, reason: %s";

void addOptText(qa_elem_t* e, const char* name, const std::optional<std::string>& v,
                bool nonEmpty) {
    if (v.has_value()) owm::addText(e, name, &*v, nonEmpty);
}

void addOptInt(qa_elem_t* e, const char* name, const std::optional<int32_t>& v) {
    if (v.has_value()) qa_child_add_int(e, name, *v);
}

void addRetention(qa_elem_t* e, int32_t retentionType) {
    qa_child_add_string(e, "retention-type", getRetentionTypeName(retentionType).c_str());
}

// "version-members" of a create: flat, texts only when not empty.
qa_elem_t* versionMembersOfCreate(const std::list<OwmVersionMemberSpec>* members) {
    qa_elem_t* list = qa_elem_new("version-members");
    if (members == nullptr) return list;
    for (const OwmVersionMemberSpec& m : *members) {
        if (m.contents.has_value()) {
            qa_elem_t* contents = qa_elem_new("snapshot-contents");
            for (const OwmSnapshotContentSpec& c : *m.contents) {
                addOptInt(contents, "primary-id", c.primaryId);
                addOptText(contents, "primary-name", c.primaryName, true);
                addOptText(contents, "primary-snapshot-name", c.primarySnapshotName, true);
                addOptText(contents, "primary-snapshot-unique-id", c.primarySnapshotUniqueId, true);
                addOptInt(contents, "secondary-qtree-id", c.secondaryQtreeId);
                addOptText(contents, "secondary-qtree-name-or-id", c.secondaryQtreeNameOrId, true);
            }
            qa_child_add(list, contents);
        }
        qa_child_add_string(list, "snapshot-name", m.snapshotName.c_str());
        qa_child_add_string(list, "snapshot-unique-id", m.snapshotUniqueId.c_str());
        addOptInt(list, "volume-id", m.volumeId);
        addOptText(list, "volume-name", m.volumeName, true);
    }
    return list;
}

// "version-members" of a modify: one "version-member-info" per member.
qa_elem_t* versionMembersOfModify(const std::list<OwmVersionMemberInfo>& members) {
    qa_elem_t* list = qa_elem_new("version-members");
    for (const OwmVersionMemberInfo& m : members) {
        qa_elem_t* info = qa_elem_new("version-member-info");
        qa_elem_t* contents = qa_elem_new("snapshot-contents");
        for (const OwmSnapshotContentInfo& c : m.contents) {
            qa_elem_t* one = qa_elem_new("snapshot-member-info");
            qa_child_add_string(one, "primary-name", c.primaryName.c_str());
            qa_child_add_string(one, "primary-snapshot-name", c.primarySnapshotName.c_str());
            qa_child_add_string(one, "primary-snapshot-unique-id",
                                c.primarySnapshotUniqueId.c_str());
            qa_child_add(contents, one);
        }
        qa_child_add(info, contents);
        qa_child_add_string(info, "snapshot-name", m.snapshotName.c_str());
        qa_child_add_string(info, "snapshot-unique-id", m.snapshotUniqueId.c_str());
        if (m.volumeId != 0) qa_child_add_int(info, "volume-id", m.volumeId);
        qa_child_add_string(info, "volume-name", m.volumeName.c_str());
        qa_child_add(list, info);
    }
    return list;
}

const char* traceFlag(const bool* flag) {
    return *flag ? "true" : "false";
}

int32_t orZero(const int32_t* value) {
    return value != nullptr ? *value : 0;
}

}  // namespace

void COWMImpl::createBackupVersion(int32_t retentionType, int32_t versionTimestamp,
                                   int32_t& backupId,
                                   const std::list<OwmVersionMemberSpec>* members,
                                   const std::string* datasetName, const std::string* description,
                                   const std::list<OwmMetadataField>* metadata,
                                   const bool* complete, const bool* forPropagation,
                                   const int32_t* storagesetId, const bool* addingMembers,
                                   OwmRelease release) {
    const std::string dataset = datasetName != nullptr ? *datasetName : "Not specified";
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_version_create for dataset: %s",
               dataset.c_str());
    traceQapiCall("dp-backup-version-create", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-backup-version-create");
    addRetention(request, retentionType);
    qa_child_add(request, versionMembersOfCreate(members));
    qa_child_add_int(request, "version-timestamp", versionTimestamp);
    owm::addText(request, "dataset-name-or-id", datasetName, true);
    owm::addText(request, "backup-description", description, true);
    if (metadata != nullptr) {
        qa_elem_t* list = qa_elem_new("backup-metadata");
        for (const OwmMetadataField& f : *metadata) {
            qa_child_add_string(list, "field-name", f.name.c_str());
            qa_child_add_string(list, "field-value", f.value.c_str());
        }
        qa_child_add(request, list);
    }
    owm::addBool(request, "is-complete", complete);
    owm::addBool(request, "is-for-propagation", forPropagation);
    owm::addInt(request, "storageset-id", storagesetId);
    if (release >= OwmRelease::amber && addingMembers != nullptr) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL,
                   "COWMAmber::qapi_dp_backup_version_create is-adding-members: %s",
                   traceFlag(addingMembers));
        owm::addBool(request, "is-adding-members", addingMembers);
    }
    owm::ElemPtr reply = call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(28, dataset.c_str(), serverErrno, why.c_str());
    });
    backupId = owm::integer(reply.get(), "backup-id");
}

void COWMImpl::qapi_dp_backup_version_create(
    int32_t retentionType, int32_t versionTimestamp, int32_t& backupId,
    const std::list<OwmVersionMemberSpec>* members, const std::string* datasetName,
    const std::string* description, const std::list<OwmMetadataField>* metadata,
    const bool* complete, const bool* forPropagation, const int32_t* storagesetId,
    const bool* addingMembers) {
    createBackupVersion(retentionType, versionTimestamp, backupId, members, datasetName,
                        description, metadata, complete, forPropagation, storagesetId,
                        addingMembers, OwmRelease::base);
}

void COWMImpl::deleteBackupVersion(const int32_t* backupId, const int32_t* backupVersion,
                                   const std::string* datasetName, const std::string* nodeName,
                                   const bool* allowDeferredDelete,
                                   const bool* deleteMultipleBackups, OwmRelease release) {
    const std::string dataset = datasetName != nullptr ? *datasetName : "";
    OWM_TRACE1(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dp_backup_version_delete backup id: %d version: %d dataset: %s",
               backupId != nullptr ? *backupId : -1, backupVersion != nullptr ? *backupVersion : -1,
               dataset.c_str());
    traceQapiCall("dp-backup-version-delete", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-backup-version-delete");
    owm::addInt(request, "backup-id", backupId);
    owm::addInt(request, "backup-version", backupVersion);
    owm::addText(request, "dataset-name-or-id", datasetName, true);
    owm::addText(request, "node-name", nodeName, true);
    if (release >= OwmRelease::birch) {
        for (const auto& [name, value] :
             {std::pair{"allow-deferred-delete", allowDeferredDelete},
              std::pair{"delete-multiple-backups", deleteMultipleBackups}})
            if (value != nullptr) qa_child_add_int(request, name, *value ? 1 : 0);
    }
    call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        if (serverErrno == kBackupNotFound)
            OWM_ERROR(58, orZero(backupVersion), dataset.c_str(), serverErrno, why.c_str());
        // The report names the backup the way the caller named it.
        if (backupId != nullptr)
            OWM_ERROR(46, "id", *backupId, dataset.c_str(), serverErrno, why.c_str());
        OWM_ERROR(46, "version", orZero(backupVersion), dataset.c_str(), serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dp_backup_version_delete(const int32_t* backupId, const int32_t* backupVersion,
                                             const std::string* datasetName,
                                             const std::string* nodeName,
                                             const bool* allowDeferredDelete,
                                             const bool* deleteMultipleBackups) {
    deleteBackupVersion(backupId, backupVersion, datasetName, nodeName, allowDeferredDelete,
                        deleteMultipleBackups, OwmRelease::base);
}

void COWMImpl::modifyBackupVersion(const int32_t* backupId,
                                   const std::list<OwmMetadataField>* metadata,
                                   const std::string* datasetName,
                                   const std::list<OwmVersionMemberInfo>* members,
                                   const bool* complete, const int32_t* backupVersion,
                                   const int32_t* statusProcessId, const std::string* description,
                                   const std::string* statusName, const std::string* statusValue,
                                   int32_t retentionType, const std::string* nodeNameOrId,
                                   const bool* addingMembers, OwmRelease release) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_version_modify for backup id: %d",
               backupId != nullptr ? *backupId : -1);
    traceQapiCall("dp-backup-version-modify", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-backup-version-modify");
    owm::addText(request, "backup-description", description, true);
    owm::addInt(request, "backup-id", backupId);
    if (metadata != nullptr)
        qa_child_add(request, makeMetadataFieldList("backup-metadata", *metadata));
    if (members != nullptr) qa_child_add(request, versionMembersOfModify(*members));
    owm::addInt(request, "backup-status-process-id", statusProcessId);
    owm::addInt(request, "backup-version", backupVersion);
    owm::addBool(request, "is-complete", complete);
    owm::addText(request, "backup-status-name", statusName, false);
    owm::addText(request, "backup-status-value", statusValue, false);
    owm::addText(request, "dataset-name-or-id", datasetName, false);
    if (retentionType != kRetentionUnchanged) addRetention(request, retentionType);
    if (release >= OwmRelease::cedar) owm::addText(request, "node-name-or-id", nodeNameOrId, true);
    if (release >= OwmRelease::amber && addingMembers != nullptr) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL,
                   "COWMAmber::qapi_dp_backup_version_modify is-adding-members: %s",
                   traceFlag(addingMembers));
        owm::addBool(request, "is-adding-members", addingMembers);
    }
    call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(47, orZero(backupId), serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dp_backup_version_modify(
    const int32_t* backupId, const std::list<OwmMetadataField>* metadata,
    const std::string* datasetName, const std::list<OwmVersionMemberInfo>* members,
    const bool* complete, const int32_t* backupVersion, const int32_t* statusProcessId,
    const std::string* description, const std::string* statusName, const std::string* statusValue,
    int32_t retentionType, const std::string* nodeNameOrId, const bool* addingMembers) {
    modifyBackupVersion(backupId, metadata, datasetName, members, complete, backupVersion,
                        statusProcessId, description, statusName, statusValue, retentionType,
                        nodeNameOrId, addingMembers, OwmRelease::base);
}

void COWMImpl::qapi_dp_backup_start(const std::string& datasetName, int32_t retentionType,
                                    int32_t& jobId, const std::string* description,
                                    const std::string* destination) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_start for dataset: %s",
               datasetName.c_str());
    traceQapiCall("dp-backup-start", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-backup-start");
    owm::addText(request, "backup-description", description, true);
    owm::addText(request, "backup-destination", destination, true);
    qa_child_add_string(request, "dataset-name-or-id", datasetName.c_str());
    addRetention(request, retentionType);
    owm::ElemPtr reply = call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(45, datasetName.c_str(), serverErrno, why.c_str());
    });
    jobId = owm::integer(reply.get(), "job-id");
}

void COWMImpl::qapi_dp_backup_get_location(const std::list<OwmBackupPathSpec>& paths,
                                           std::list<OwmBackupLocation>& locations,
                                           const int32_t* backupId, const int32_t* backupVersion,
                                           const std::string* datasetName) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_backup_get_location for backup id: %d",
               backupId != nullptr ? *backupId : -1);
    traceQapiCall("dp-backup-get-location", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-backup-get-location");
    owm::addInt(request, "backup-id", backupId);
    owm::addInt(request, "backup-version", backupVersion);
    owm::addText(request, "dataset-name-or-id", datasetName, true);
    qa_elem_t* list = qa_elem_new("paths");
    for (const OwmBackupPathSpec& p : paths) {
        qa_elem_t* info = qa_elem_new("dp-backup-path-info");
        addOptInt(info, "member-id", p.memberId);
        addOptText(info, "member-name", p.memberName, false);
        addOptText(info, "path", p.path, false);
        addOptText(info, "primary-snapshot-name", p.primarySnapshotName, false);
        addOptText(info, "primary-snapshot-unique-id", p.primarySnapshotUniqueId, false);
        qa_child_add(list, info);
    }
    qa_child_add(request, list);
    owm::ElemPtr reply = call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(44, orZero(backupId), serverErrno, why.c_str());
    });
    locations.clear();
    owm::eachChild(qa_elem_child(reply.get(), "backup-locations"),
                   [&](qa_elem_t* l) { locations.push_back(readBackupLocation(l)); });
}

void COWMImpl::restore_to_primary(const std::string& datasetName,
                                  const std::list<OwmRestorePathSpec>& paths, int32_t& jobId,
                                  const int32_t* backupId, const int32_t* backupVersion) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::restore_to_primary for dataset: %s",
               datasetName.c_str());
    traceQapiCall("dp-restore-to-primary", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-restore-to-primary");
    owm::addInt(request, "backup-id", backupId);
    owm::addInt(request, "backup-version", backupVersion);
    qa_child_add_string(request, "dataset-name-or-id", datasetName.c_str());
    qa_elem_t* list = qa_elem_new("paths");
    for (const OwmRestorePathSpec& p : paths) {
        qa_elem_t* info = qa_elem_new("dp-path-info");
        qa_child_add_string(info, "member-name-or-id", p.memberNameOrId.c_str());
        qa_child_add_string(info, "path", p.path.c_str());
        addOptText(info, "primary-snapshot-name", p.primarySnapshotName, false);
        addOptText(info, "primary-snapshot-unique-id", p.primarySnapshotUniqueId, false);
        qa_child_add(list, info);
    }
    qa_child_add(request, list);
    owm::ElemPtr reply = call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(32, datasetName.c_str(), orZero(backupId), serverErrno, why.c_str());
    });
    jobId = owm::integer(reply.get(), "job-id");
}

void COWMImpl::qapi_dp_restore_to_new_path(const std::string& datasetName,
                                           const std::list<OwmRecoverMemberSpec>& members,
                                           int32_t& jobId, const int32_t* backupId,
                                           const int32_t* backupVersion,
                                           const bool* migrateRelationship) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dp_restore_to_new_path for dataset: %s",
               datasetName.c_str());
    traceQapiCall("dp-restore-to-new-path", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dp-restore-to-new-path");
    owm::addInt(request, "backup-id", backupId);
    owm::addInt(request, "backup-version", backupVersion);
    qa_child_add_string(request, "dataset-name-or-id", datasetName.c_str());
    owm::addBool(request, "migrate-relationship", migrateRelationship);
    qa_elem_t* list = qa_elem_new("members");
    for (const OwmRecoverMemberSpec& m : members) {
        qa_elem_t* info = qa_elem_new("dp-recover-member-info");
        qa_child_add_string(info, "destination-host", m.destinationHost.c_str());
        qa_child_add_string(info, "destination-path", m.destinationPath.c_str());
        qa_child_add_string(info, "member-name-or-id", m.memberNameOrId.c_str());
        qa_child_add_string(info, "path", m.path.c_str());
        addOptText(info, "primary-snapshot-name", m.primarySnapshotName, false);
        addOptText(info, "primary-snapshot-unique-id", m.primarySnapshotUniqueId, false);
        qa_child_add(list, info);
    }
    qa_child_add(request, list);
    owm::ElemPtr reply = call(request, 1, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(33, datasetName.c_str(), orZero(backupId), serverErrno, why.c_str());
    });
    jobId = owm::integer(reply.get(), "job-id");
}
