#include "sbl/owm/OwmBackupRecords.h"

#include "sbl/owm/OwmElem.h"

namespace {

// The transfer-needed flag is the backup version list's only; the backup list leaves it.
std::list<OwmBackupTransferInfo> readTransferInfos(qa_elem_t* elem, bool readNeeded) {
    std::list<OwmBackupTransferInfo> infos;
    owm::eachChild(elem, [&](qa_elem_t* t) {
        OwmBackupTransferInfo i;
        i.sourceBackupId = owm::integer(t, "source-backup-id");
        i.sourceStoragesetId = owm::integer(t, "source-storageset-id");
        i.sourceNodeName = owm::text(t, "source-node-name");
        i.sourceNodeId = owm::integer(t, "source-node-id");
        i.destinationBackupId = owm::integer(t, "destination-backup-id");
        i.destinationStoragesetId = owm::integer(t, "destination-storageset-id");
        i.destinationNodeName = owm::text(t, "destination-node-name");
        i.destinationNodeId = owm::integer(t, "destination-node-id");
        i.connectionType = owm::text(t, "connection-type");
        i.transferStatus = owm::text(t, "backup-transfer-status");
        if (readNeeded) i.transferNeeded = owm::flag(t, "backup-transfer-needed", true);
        i.jobId = owm::integer(t, "job-id");
        infos.push_back(std::move(i));
    });
    return infos;
}

}  // namespace

std::list<OwmVersionMemberInfo> readVersionMembers(qa_elem_t* elem) {
    std::list<OwmVersionMemberInfo> members;
    owm::eachChild(elem, [&](qa_elem_t* m) {
        OwmVersionMemberInfo v;
        v.snapshotName = owm::text(m, "snapshot-name");
        v.snapshotUniqueId = owm::text(m, "snapshot-unique-id");
        v.volumeId = owm::integer(m, "volume-id");
        v.volumeName = owm::text(m, "volume-name");
        owm::eachChild(qa_elem_child(m, "snapshot-contents"), [&](qa_elem_t* c) {
            OwmSnapshotContentInfo s;
            s.primaryId = owm::integer(c, "primary-id");
            s.primaryName = owm::text(c, "primary-name");
            s.primarySnapshotName = owm::text(c, "primary-snapshot-name");
            s.primarySnapshotUniqueId = owm::text(c, "primary-snapshot-unique-id");
            s.secondaryQtreeId = owm::integer(c, "secondary-qtree-id");
            s.secondaryQtreeName = owm::text(c, "secondary-qtree-name");
            v.contents.push_back(std::move(s));
        });
        members.push_back(std::move(v));
    });
    return members;
}

OwmBackupInfo readBackupInfo(qa_elem_t* elem, const OwmBackupFields& fields) {
    OwmBackupInfo b;
    b.description = owm::text(elem, "backup-description");
    b.backupId = owm::integer(elem, "backup-id");
    b.transferStatus = owm::text(elem, "backup-transfer-status");
    b.backupVersion = owm::integer(elem, "backup-version");
    b.isForPropagation = owm::flag(elem, "is-for-propagation", true);
    b.nodeName = owm::text(elem, "node-name");
    if (fields.nodeId) b.nodeId = owm::integer(elem, "node-id");
    b.retentionType = owm::text(elem, "retention-type");
    if (fields.addingMembers) b.isAddingMembers = owm::flag(elem, "is-adding-members", false);
    if (fields.transferInfos)
        b.transferInfos = readTransferInfos(qa_elem_child(elem, "backup-transfer-infos"), false);
    b.metadata = readMetadataFields(qa_elem_child(elem, "backup-metadata"));
    b.versionMembers = readVersionMembers(qa_elem_child(elem, "version-members"));
    return b;
}

OwmBackupVersionInfo readBackupVersionInfo(qa_elem_t* elem, bool readTransfers) {
    OwmBackupVersionInfo v;
    v.description = owm::text(elem, "backup-description");
    v.backupVersion = owm::integer(elem, "backup-version");
    v.retentionType = owm::text(elem, "retention-type");
    v.isFullyPropagated = owm::flag(elem, "is-fully-propagated", true);
    owm::eachChild(qa_elem_child(elem, "backup-id-infos"), [&](qa_elem_t* i) {
        OwmBackupIdInfo id;
        id.backupId = owm::integer(i, "backup-id");
        id.jobId = owm::integer(i, "job-id");
        id.nodeId = owm::integer(i, "node-id");
        id.nodeName = owm::text(i, "node-name");
        id.metadata = readMetadataFields(qa_elem_child(i, "backup-metadata"));
        v.backupIdInfos.push_back(std::move(id));
    });
    v.versionMembers = readVersionMembers(qa_elem_child(elem, "version-members"));
    if (readTransfers)
        v.transferInfos = readTransferInfos(qa_elem_child(elem, "backup-transfer-infos"), true);
    return v;
}
