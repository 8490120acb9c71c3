// Volume-restore fallback snapshots of a create spanning several volumes, and the renaming of
// snapshots taken under a temporary name.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"

// Clones the snapshot list of a create, takes the clones as one group and then swaps their
// temporary names for a common final one. createVbbsFallback drives this; renameTemporarySnapshots
// refreshes the volume's snapshot list after each rename and deletes the whole set when one rename
// fails. The list passed in carries the outcome: once cloning has been tried, a return of 0 leaves
// it either filled with snapshots renamed to the final name, or empty, in which case the caller
// holds no fallback snapshot.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
// Serves two ends: the answer for a volume that was not reached although no status says why, and
// one of the two clone results that make createVbbsFallback fail.
constexpr int kMissingSnapshot =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_SBL_DEV_ERROR);

void releaseAll(std::list<Snapshot*>& snapshots) {
    // Each entry leaves the list before its release, so the list holds no released pointer at any
    // time and is empty at the end.
    while (!snapshots.empty()) {
        Snapshot* snapshot = snapshots.front();
        snapshots.pop_front();
        Snapshot::release(snapshot);
    }
}

}  // namespace

// The name is a parameter because a caller in the middle of a rename tracks itself which name the
// snapshot has on storage.
int SnapOperation::deleteOnSnapshotVolume(Snapshot* snapshot, const std::string& shortName) {
    int status = 0;
    Held<FilerVolume> volume(
        FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer()));
    if (!volume || status != 0) {
        SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation: volume %s of %s not reachable => %d\n",
                 snapshot->getFilerVolumeName().c_str(), shortName.c_str(), status);
        // A null volume with status 0 must still count as a failure, or the caller would take the
        // snapshot for deleted.
        return status != 0 ? status : kMissingSnapshot;
    }
    status = volume->deleteSnapshot(shortName);
    if (status != 0)
        SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation: could not delete %s on %s => %d\n",
                 shortName.c_str(), volume->getObjectName(), status);
    return status;
}

// Reports are told apart by pointer, so the list passed in must hold the operation's own entries
// as they were earlier, not copies of them.
void SnapOperation::keepReportsAddedAsWarnings(const ErrorReportList& before) {
    for (ErrorReport* report : getErrorReports()) {
        if (std::find(before.begin(), before.end(), report) != before.end()) continue;
        // Built while the report is still listed, because its fields come from there. If the
        // allocation fails, the report goes without a replacement.
        auto* warning = new (std::nothrow)
            ErrorReport(report->getObjectName(), report->getClassName(), report->getCode(),
                        CRBL_WARNING_LEVEL, report->getMessageNumber(), report->getMessage());
        SO_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation: report %d kept as a warning\n",
                 report->getMessageNumber());
        removeErrorReport(report);
        if (warning != nullptr) addErrorReport(warning);
    }
}

// Returns nothing on purpose: the rename has already succeeded, and a failed refresh must not make
// the caller delete the set.
void SnapOperation::refreshSnapshotsAfterRename(const SoftPointer& volumeSp) {
    const ErrorReportList before = getErrorReports();
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(this, status, volumeSp));
    if (volume && status == 0) volume->refreshSnapshotList();
    keepReportsAddedAsWarnings(before);
}

// Works for all snapshots or for none. When given, the last argument receives "volume:name" for
// each snapshot the clean-up could not delete; the status returned is that of the failed rename,
// not of the deletions.
int SnapOperation::renameTemporarySnapshots(std::list<Snapshot*>& snapshots,
                                            const std::string& newShortName,
                                            std::list<std::string>* left) {
    // Each snapshot with the name it carries on storage now.
    std::list<std::pair<Snapshot*, std::string>> working;
    for (Snapshot* snapshot : snapshots)
        if (snapshot != nullptr) working.emplace_back(snapshot, snapshot->getShortName());

    int status = 0;
    for (auto& [snapshot, current] : working) {
        // A snapshot already under the final name counts as renamed, but is deleted with the
        // others if a later rename fails.
        if (current == newShortName) continue;
        status = snapshot->rename(this, newShortName);
        if (status != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::renameTemporarySnapshots: %s to %s failed => %d\n",
                     snapshot->getObjectName(), newShortName.c_str(), status);
            break;
        }
        // Set only after the rename succeeded, because the clean-up deletes by this name. If the
        // second of three renames fails, the first snapshot is deleted under the new name, the
        // second and third under their temporary ones.
        current = newShortName;
        // The volume's cache must list the new name for later look-ups in this command.
        refreshSnapshotsAfterRename(snapshot->getFilerVolumeSoftPointer());
    }
    if (status == 0) return 0;

    // None of the set may stay: a set renamed in part is no consistent snapshot.
    for (auto& [snapshot, current] : working) {
        if (deleteOnSnapshotVolume(snapshot, current) != 0 && left != nullptr)
            left->push_back(snapshot->getFilerVolumePrintedName() + ":" + current);
        snapshot->setExists(false);
    }
    return status;
}

int SnapOperation::createVbbsFallback(std::list<Snapshot*>& fallbackSnapshots) {
    if (g_createVbbsFallbackSnaps == 0) return 0;

    const int cloneStatus = cloneSnapshotList(kFallbackSuffix, fallbackSnapshots);
    if (cloneStatus == kMissingSnapshot || cloneStatus == kNoMemory) {
        releaseAll(fallbackSnapshots);
        return cloneStatus;
    }
    // A clone that failed only leaves its volume without a fallback snapshot.
    if (fallbackSnapshots.empty()) return 0;

    int status = takeSnapshotGroup(fallbackSnapshots);
    if (status != 0) {
        SO_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::createVbbsFallback: fallback snapshots not taken => %d\n", status);
        // Borrows the pointers of those that were taken after all; they have to be removed from
        // storage before releaseAll gives the objects up.
        std::list<Snapshot*> left;
        for (Snapshot* snapshot : fallbackSnapshots)
            if (snapshot->exists()) left.push_back(snapshot);
        if (!left.empty()) removeRollbackSnapshots(left);
        releaseAll(fallbackSnapshots);
        return 0;
    }

    char* shortName = nullptr;
    // The first snapshot name of the command supplies the final name. The empty case is caught
    // first, since front() on an empty list is undefined.
    status = m_snapNames.empty()
                 ? CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME)
                 : ParseNames::makeSnapshotName(m_snapNames.front().c_str(), &shortName);
    if (status != 0 || shortName == nullptr) {
        // Without the final name the fallback snapshots would stay under a temporary one.
        free(shortName);
        for (Snapshot* snapshot : fallbackSnapshots) {
            deleteOnSnapshotVolume(snapshot, snapshot->getShortName());
            snapshot->setExists(false);
        }
        releaseAll(fallbackSnapshots);
        // A status of 0 with no string is reported as lack of memory, so that a missing name is
        // not returned as success.
        return status != 0 ? status : kNoMemory;
    }
    const std::string finalName = std::string(shortName) + kFallbackSuffix;
    free(shortName);
    if (renameTemporarySnapshots(fallbackSnapshots, finalName) != 0)
        releaseAll(fallbackSnapshots);  // deleted on storage by the rename's clean-up
    return 0;
}
