#include "sbl/owm/OwmBackupCalls.h"

#include "sbl/owm/OwmElem.h"

OwmBackupLocation readBackupLocation(qa_elem_t* elem) {
    OwmBackupLocation l;
    l.backupId = owm::integer(elem, "backup-id");
    l.memberId = owm::integer(elem, "member-id");
    l.memberName = owm::text(elem, "member-name");
    l.path = owm::text(elem, "path");
    l.pathFound = owm::flag(elem, "path-found", true);
    l.primarySnapshotName = owm::text(elem, "primary-snapshot-name");
    l.primarySnapshotUniqueId = owm::text(elem, "primary-snapshot-unique-id");
    l.secondaryQtreeId = owm::integer(elem, "secondary-qtree-id");
    l.secondaryQtreeName = owm::text(elem, "secondary-qtree-name");
    l.snapshotName = owm::text(elem, "snapshot-name");
    l.storageSystemId = owm::integer(elem, "storage-system-id");
    l.storageSystemName = owm::text(elem, "storage-system-name");
    l.volumeId = owm::integer(elem, "volume-id");
    return l;
}
