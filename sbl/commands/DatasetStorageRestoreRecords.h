// The work of one storage volume in a restore that the management server carries out: the
// restore to primary and the restore to new paths make one unit per volume and run each
// through DatasetOperation::restorePrimaryInParallel / restoreNewPathInParallel, one after the
// other or one thread each.
#ifndef SBL_COMMANDS_DATASETSTORAGERESTORERECORDS_H
#define SBL_COMMANDS_DATASETSTORAGERESTORERECORDS_H

#include <list>
#include <string>

#include "sbl/owm/OwmBackupCalls.h"

class DatasetOperation;

// The restore operation fills the inputs; the unit's restore the outputs. A thread reads only
// the inputs of its own unit and writes only its outputs.
struct AsyncRestoreParams {
    // system ":/vol/" volume: the volume whose dataset lock the unit holds
    std::string filerVolume;
    // restore to primary: the members and paths to restore in place
    std::list<OwmRestorePathSpec> primaryPaths;
    // restore to new paths: the members and paths with their destination host and path
    std::list<OwmRecoverMemberSpec> newPathMembers;
    // restore to new paths: system ":/vol/" volume "/" path of every LUN or file of the unit
    std::list<std::string> originalPaths;
    // output of a restore to new paths: per original path, in its order, where it went
    // (empty when the job did not say)
    std::list<std::string> restoredPaths;
    DatasetOperation* owner = nullptr;  // runs the unit; not owned
    std::string errorText;              // output: why the unit failed, empty otherwise
    unsigned char succeeded = 0;        // output: 1 when the unit was restored
    unsigned char isNfsRestore = 0;     // NFS files, not LUNs
    // restore to new paths only: the caller holds the volume's dataset lock already, so the
    // unit neither takes nor releases it (it still refreshes it while the job runs)
    unsigned char skipDatasetLock = 0;
};

#endif  // SBL_COMMANDS_DATASETSTORAGERESTORERECORDS_H
