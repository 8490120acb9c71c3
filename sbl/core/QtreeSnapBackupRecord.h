// One qtree (or volume root) of a dataset's backups, as the dataset operation lists them: where
// the data lay when the snapshot was taken and where its backup copy lives now. A dataset
// snapshot connect moves the table of contents' LUNs and storage directories by these records.
// The snapshot names are short; the volume of the qtree path beside each makes its long name.
#ifndef SBL_CORE_QTREESNAPBACKUPRECORD_H
#define SBL_CORE_QTREESNAPBACKUPRECORD_H

#include <string>

struct QtreeSnapBackupRecord {
    // Set: the backup lies on the primary node, the data is still where the table says; the
    // connect uses the original snapshot.
    bool inPlace = false;
    // "<storage system>:/vol/<volume>/<qtree>", "-" as the qtree of the volume root.
    std::string primaryQtreePath;
    // The short name of the original snapshot.
    std::string primarySnapName;
    // Where the backup copy lives, in the form of primaryQtreePath.
    std::string secondaryQtreePath;
    // The short name of the snapshot to connect from at the secondary location.
    std::string secondarySnapName;
};

#endif  // SBL_CORE_QTREESNAPBACKUPRECORD_H
