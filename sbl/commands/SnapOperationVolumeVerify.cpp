// The snapshot command's entry to the checks of a volume-based restore: the checks themselves
// belong to the snapshot (sbl/snapshot/SnapshotVolumeVerify.cpp) and need of the command only
// what every file-spec operation has.
#include <list>
#include <string>
#include <utility>

#include "sbl/commands/SnapOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"

int Snapshot::restoreVerifyVol(SnapOperation* op, std::list<SoftPointer*> fileSpecs,
                               std::list<SoftPointer*> luns, const std::string& volRestoreMethod,
                               KVSnapshot__RestoreJobResult* jobResult) {
    return verifyVolumeRestore(op, std::move(fileSpecs), std::move(luns), volRestoreMethod,
                               jobResult);
}
