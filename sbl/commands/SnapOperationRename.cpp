// Snap rename (command type 4): renames one snapshot on its storage volume, and with
// volume-restore fallback snapshots in use (g_createVbbsFallbackSnaps 1) the fallback snapshot of
// the old name along with it. Both renames go through one worker that checks the two names, the
// access rights and the snapshot's existence, and settles a conflict with an existing snapshot
// of the new name before it asks the storage system.
#include <cstdlib>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"

#define SR_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
// The snapshot renamed, its fallback snapshot not looked for or not renamed.
constexpr int kMsgFallbackNotLookedFor = 1182;
constexpr int kMsgFallbackNotRenamed = 1183;

// The short snapshot name of a name as typed; false when it has none.
bool shortNameOf(const std::string& name, std::string& shortName) {
    char* parsed = nullptr;
    const int status = ParseNames::makeSnapshotName(name.c_str(), &parsed);
    if (status != 0 || parsed == nullptr || *parsed == '\0') {
        free(parsed);
        return false;
    }
    shortName = parsed;
    free(parsed);
    return true;
}

}  // namespace

int SnapOperation::snapRename() {
    if (m_snapNames.size() != 2) {
        const int count = static_cast<int>(m_snapNames.size());
        SR_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::snapRename invalid command: %d snapnames. Must be 2.\n", count);
        reportError("SnapOperation", "???", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1049,
                    "Invalid command: rename operation must have 2 snapshot names (%d)\n", count);
        return kInvalidCmd;
    }
    const std::string current = m_snapNames.front();
    const std::string renamed = m_snapNames.back();
    int status = checkRenameNameLengths(current, renamed);
    if (status != 0) return status;
    status = renameSnapshotWorker(current, renamed);
    if (status != 0 || g_createVbbsFallbackSnaps != 1) return status;

    // The fallback snapshot of the old name follows the snapshot; when it is not there only
    // the snapshot itself was renamed.
    const std::string oldFallback = current + kFallbackSuffix;
    const std::string newFallback = renamed + kFallbackSuffix;
    // From here on the snapshot carries its new name: a failure leaves the two apart, and the
    // report says so with the command that renames the fallback snapshot too.
    const std::string finish = "\t\t" + std::string(getCommandTypeName(getCmdType())) + " " +
                               oldFallback + " " + newFallback + "\n";
    Snapshot* fallback = makeSnapshotObject(oldFallback, nullptr, status);
    if (fallback == nullptr) {
        if (status == 0) status = kNotFound;
        reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, kMsgFallbackNotLookedFor,
                    "Snapshot %s was renamed to %s, but whether it has a fallback snapshot %s "
                    "could not be found out. If it has, rename that with\n%s",
                    current.c_str(), renamed.c_str(), oldFallback.c_str(), finish.c_str());
        return status;
    }
    if (fallback->exists()) {
        status = renameSnapshotWorker(oldFallback, newFallback);
        if (status != 0)
            reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL,
                        kMsgFallbackNotRenamed,
                        "Snapshot %s was renamed to %s, but its fallback snapshot %s was not. "
                        "Rename it with\n%s",
                        current.c_str(), renamed.c_str(), oldFallback.c_str(), finish.c_str());
    }
    Snapshot::release(fallback);
    return status;
}

int SnapOperation::checkRenameNameLengths(const std::string& current, const std::string& renamed) {
    int status = checkSnapNameLengths(renamed, false, false);
    if (status != 0 || g_createVbbsFallbackSnaps != 1) return status;
    // The fallback copy's new name counts only when there is a copy to rename: looked up only
    // when that name would be too long.
    if (!snapNameTooLong(renamed, false, true)) return 0;
    Held<Snapshot> fallback(makeSnapshotObject(current + kFallbackSuffix, nullptr, status));
    if (!fallback) return status;
    return fallback->exists() ? checkSnapNameLengths(renamed, false, true) : 0;
}

int SnapOperation::renameSnapshotWorker(const std::string& current, const std::string& renamed) {
    std::string currentShort, newShort;
    if (!shortNameOf(current, currentShort)) {
        reportError("SnapOperation", "???", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1179,
                    "Invalid command: snapshot name %s is invalid", current.c_str());
        SR_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::snapRename: failed to make snapname from %s\n", current.c_str());
        return kInvalidCmd;
    }
    if (!shortNameOf(renamed, newShort)) {
        reportError("SnapOperation", "???", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1180,
                    "Invalid command: snapshot name %s is invalid", renamed.c_str());
        return kInvalidCmd;
    }
    SR_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapRename %s to %s (%s to %s)\n", current.c_str(),
             renamed.c_str(), currentShort.c_str(), newShort.c_str());
    if (currentShort == newShort) {
        reportError("SnapOperation", "???", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1181,
                    "Invalid command: snapshot %s being renamed to same name",
                    currentShort.c_str());
        return kInvalidCmd;
    }

    int status = 0;
    Held<Snapshot> snapshot(makeSnapshotObject(current, nullptr, status));
    if (!snapshot) return status != 0 ? status : kNotFound;
    // Declared after the snapshot: given back before it.
    Held<Snapshot> target;

    const SoftPointer volumeSp = snapshot->getFilerVolumeSoftPointer();
    status = Snapshot::checkSnapname(this, renamed, volumeSp);
    if (status != 0) return status;

    status = checkRbacForSoftPointer("KV.SnapShot.Write", 3, volumeSp);
    if (status != 0) return status;
    status =
        checkRbacPermsMultiFiler(2, {snapshot->getFilerName()}, "SnapOperation", "rename snapshot");
    if (status != 0) return status;

    if (!snapshot->exists()) {
        const std::string printed = snapshot->getFilerVolumePrintedName();
        SR_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "Snapshot::rename: snapshot %s doesn't exist on a filervol %s\n",
                 currentShort.c_str(), printed.c_str());
        reportError("SnapOperation", "???", kNotFound, CRBL_COMMANDERROR_LEVEL, 1092,
                    "snapshot %s doesn't exist on a storage system volume %s\n",
                    currentShort.c_str(), printed.c_str());
        return kNotFound;
    }

    HeldSoftPointer targetSp;
    SoftPointer* madeTargetSp = nullptr;
    status = Snapshot::makeCname(this, volumeSp, snapshot->getSnapQtree(), newShort, madeTargetSp);
    targetSp.reset(madeTargetSp);
    if (status != 0) return status;
    target.reset(Snapshot::acquire(this, status, *targetSp));
    if (!target) {
        SR_TRACE(CRBL_COMMANDERROR_LEVEL, "Failed to acquire renamed snapshot %s, error: %d\n",
                 newShort.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }

    const command_info* info = getCmdInfo();
    const bool force = info != nullptr && info->force != 0;
    const bool noprompt = (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
    const bool prompt =
        testpoint_hitn(noprompt ? 0 : 1, "SnapOperation", "prompt", __FILE__, __LINE__) != 0;
    std::list<Snapshot*> targets{target.get()};
    status = checkAndResolveNameConflict(targets, force, prompt);
    if (status != 0) return status;

    status = snapshot->rename(this, newShort);
    if (status != 0) return status;
    snapshot->setExists(false);
    target->setExists(true);
    // Later look-ups in this command (the fallback's rename) must see the volume as it is now.
    refreshSnapshotsAfterRename(volumeSp);

    SR_TRACE(CRBL_VERBOSE_LEVEL, "Renamed snapshot from %s to %s \n", current.c_str(),
             renamed.c_str());
    printOutput(std::string(getCommandTypeName(getCmdType())) + " renamed snapshot " + current +
                " to new name " + renamed + "\n");
    return 0;
}
