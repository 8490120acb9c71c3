// The checks snap create, rename and connect run before they change anything: snapshot name
// conflicts, NFS mounts that are not persistent, and the disk-group metadata space of a clone.
#include <list>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "common/command_types.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"

// Answers 0 when the command may go on and an error code when it may not. The name check looks for
// the snapshot on each volume involved and, once an overwrite is forced and any question is
// confirmed, deletes the old snapshots itself, so on that path it does change the storage systems.
// Fallback snapshots of the same name are removed by a helper that it calls at the point where
// nothing else can refuse the command. The NFS check gathers all offenders into one report, and
// the metadata step stores the size obtained from the volume manager in the unit.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
// These codes carry the layer and the module besides the plain error, so they must be compared
// whole: not-found from SBL_FILERQUILLON is a different number from not-found of SBL_OPERATION.
constexpr int kAlready = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_EALREADY);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kMissingSnapshot =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_SBL_DEV_ERROR);
// What the storage API answers for a snapshot that is not there.
constexpr int kStorageNotFound =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_NOT_FOUND);

}  // namespace

// Deletes the snapshot named shortName plus kFallbackSuffix on the volume of each snapshot given.
// It does nothing unless the command is a create and g_createVbbsFallbackSnaps is 1. The first
// failure ends the loop, with the fallbacks on earlier volumes already gone. The entries must not
// be null, since they are used untested; checkAndResolveNameConflict tests each of them before it
// calls.
int SnapOperation::deleteOldFallbackSnapshots(const std::list<Snapshot*>& snapshots,
                                              const std::string& shortName) {
    const bool create = getCmdType() == SNAP_CREATE || m_isKvapiSnapCreate;
    if (!create || g_createVbbsFallbackSnaps != 1) return 0;
    const std::string fallback = shortName + kFallbackSuffix;
    for (Snapshot* snapshot : snapshots) {
        int status = 0;
        Held<FilerVolume> volume(
            FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer()));
        if (!volume || status != 0)
            return status != 0 ? status
                               : CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
        // The earlier reports are set aside first, so that clearing up after a not-found answer
        // removes only what this deletion reported.
        ErrorReportList saved;
        saveErrorReportList(saved);
        status = volume->deleteSnapshot(fallback);
        if (status == kStorageNotFound) {
            // No fallback snapshot of the name: nothing to clear away, nothing to tell.
            clearErrorReports();
            status = 0;
        }
        if (status != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation: deleting %s on %s failed => %d\n",
                     fallback.c_str(), volume->getObjectName(), status);
            // On a failure the saved reports are not put back; those of the failed deletion are
            // left to explain it.
            ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
            return status;
        }
        restoreErrorReportList(saved);
    }
    return 0;
}

// Decides whether a snapshot name already in use may be taken over. All snapshots must share one
// short name, because the first one's name serves for every message and deletion. A conflict
// without force ends with kAlready; with force and prompt the user is asked, and a "no" ends with
// kUserAborted; with force alone the old snapshots are deleted at once.
int SnapOperation::checkAndResolveNameConflict(const std::list<Snapshot*>& snapshots, bool force,
                                               bool prompt) {
    CRBL_ASSERT(!snapshots.empty() && NULL != snapshots.front());
    if (snapshots.empty() || snapshots.front() == nullptr) return kMissingSnapshot;
    const std::string shortName = snapshots.front()->getShortName();

    SoftPointerList conflictSps;  // copies
    for (Snapshot* snapshot : snapshots) {
        CRBL_ASSERT(NULL != snapshot && snapshot->getShortName() == shortName);
        if (snapshot == nullptr) return kMissingSnapshot;
        if (snapshot->exists())
            conflictSps.push_back(new SoftPointer(snapshot->getFilerVolumeSoftPointer()));
    }
    // The old fallback snapshots go only once the create is sure to go on: with no snapshot
    // of the name, or when an overwrite was forced and confirmed (below).
    if (conflictSps.empty()) return deleteOldFallbackSnapshots(snapshots, shortName);

    HeldList<FilerVolume> volumes;
    int status = FilerVolume::acquireList(this, conflictSps, volumes);
    conflictSps.clear();
    if (status != 0) return status;
    std::string volumeText;
    for (FilerVolume* volume : volumes) {
        // A single volume stays on the line of the message, while several each start on a new
        // indented line. The question below follows suit, with "volume " before one name and
        // "volumes:" before a list.
        if (volumes.size() > 1) volumeText += "\n\t\t";
        volumeText += volume->getLongName();
    }

    if (!force) {
        reportError(kObjName, kClassName, kAlready, CRBL_COMMANDERROR_LEVEL, 1155,
                    "Snapshot %s already exists on %s.\nPlease use -f (force) flag to overwrite "
                    "existing snapshot",
                    shortName.c_str(), volumeText.c_str());
        volumes.clear();
        return kAlready;
    }
    if (prompt) {
        bool yes = false;
        status = askYesNo("You requested to overwrite existing snapshot " + shortName +
                              " on filer volume" + (volumes.size() > 1 ? "s:" : " ") + volumeText +
                              "\nAre you sure? (y/n) ",
                          yes);
        // A question that could not be asked keeps its own error code; only a real "no" is
        // reported as an abort.
        if (status == 0 && !yes) {
            reportError(kObjName, kClassName, kUserAborted, CRBL_ADMINERROR_LEVEL, 1605,
                        "Operation aborted at user request\n");
            status = kUserAborted;
        }
        if (status != 0) {
            volumes.clear();
            return status;
        }
    }

    // The fallback snapshots go first: if that fails, the loop below stops at its first test and
    // the existing snapshots of the name are still there.
    status = deleteOldFallbackSnapshots(snapshots, shortName);
    for (FilerVolume* volume : volumes) {
        if (status != 0) break;
        // The list of a volume is refreshed after its deletion, so that the object does not go on
        // listing the deleted snapshot. A failure ends the loop, but the deletions on earlier
        // volumes stand.
        status = volume->deleteSnapshot(shortName);
        if (status != 0)
            SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation: deleting %s on %s failed => %d\n",
                     shortName.c_str(), volume->getObjectName(), status);
        else
            volume->refreshSnapshotList();
    }
    // The flags are cleared together and only after every deletion has worked, so the name counts
    // as free on all volumes or on none.
    if (status == 0)
        for (Snapshot* snapshot : snapshots) snapshot->setExists(false);
    volumes.clear();
    return status;
}

// Collects the names of all NFS file systems without a persistent mount, so that the user sees the
// full list in one report. A file spec that cannot be acquired ends the check at once with its own
// code. The configuration option named in the message is not tested here.
int SnapOperation::checkNonPersistentNfs() {
    std::string text;
    for (const SoftPointer* softPtr : m_fileSpecList) {
        if (softPtr == nullptr) continue;
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *softPtr));
        if (!fileSpec || status != 0)
            return status != 0 ? status
                               : CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
        // The cast gives null for a file spec that is not a file system, and the test that follows
        // passes over it.
        auto* fileSystem = dynamic_cast<FileSystem*>(fileSpec.get());
        if (fileSystem != nullptr && fileSystem->getProtocol() == kFsProtocolNfs) {
            // A mount whose entry cannot be read counts as not persistent.
            if (fileSystem->getPersistentMountStatusFromMountEntry() != 0)
                fileSystem->m_persistent = false;
            if (!fileSystem->m_persistent) text += std::string(" ") + fileSpec->getObjectName();
        }
    }
    if (text.empty()) return 0;
    reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1858,
                "Snapshot creation for non-persistent NFS file systems:\n %s \nPlease change the "
                "configuration file option \"snapcreate-check-nonpersistent-nfs\" to \"off\" if "
                "snapshot has to be created for non-persistent NFS file systems, or add an "
                "appropriate entry in the File System Table file (e.g. /etc/fstab in case of "
                "linux) of this Operating System to make this a persistent NFS file system.",
                text.c_str());
    return CRBL_ERROR_NOT_SUPPORTED;
}

// Units of any other kind are left alone. For a disk group the size replaces cloneSpace instead of
// being added to it, and goes through a local variable so that a failed call leaves the unit
// unchanged.
int SnapOperation::adjustVmDgMetadataSize(SnapConnectUnit& unit) {
    if (unit.kind != UNIT_DG) return 0;
    VmAssistant* assistant = nullptr;
    int status = getVmAssistant(assistant);
    if (status != 0) return status;
    unsigned long long size = 0;
    status = assistant->lunSizeForDgCreation(0, 1, size);
    if (status != 0) {
        SO_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::adjustVmDgMetadataSize: %s: the volume manager failed => %d\n",
                 unit.baseName.c_str(), status);
        return status;
    }
    unit.cloneSpace = size;
    return 0;
}
