// The removal of a command's host entities from start to end: translation, access-right and clone
// checks, the complete check phase, and only when nothing blocks, the removal phase and the
// host device clean-up under the host-wide LUN lock.
#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"

// Runs one removal command through a series of gates, each of which can end it before the removal
// phase starts. The lists filled by translation feed the access-right and clone checks, while the
// check and removal phases work from the caller's own list. The forced check leaves its result in
// m_removalRightsChecked for the forced removal to read, so the two must run in this order on the
// same object.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

int FileSpecOperation::processFileSpecsRemoval(const std::list<SoftPointer*>& fileSpecs,
                                               bool nodelete, bool hostOnly, bool full) {
    const int type = getCmdType();
    const bool snapDisconnect = type == SNAP_DISCONNECT || type == KVAPI_SNAPSHOT_DISCONNECT;
    SoftPointerList metaDevSps;
    std::list<SoftPointer*> ffileSps;
    std::list<SoftPointer*> filerVolSps;

    const std::list<SoftPointer*> entities(fileSpecs.begin(), fileSpecs.end());
    int status = translateAll(entities, metaDevSps, ffileSps, filerVolSps);
    if (status != 0) return status;
    warnIfFilersOfLunsInFailover(std::list<SoftPointer*>(ffileSps.begin(), ffileSps.end()));

    auto finish = [&](int result) {
        printOutput("\n");
        return result;
    };

    status = checkRbacFileSpecs(nodelete, ffileSps);
    if (status != 0) return status;

    bool restricted = false;
    status = checkLunsOnRestrictedTwinvols(
        std::list<SoftPointer*>(ffileSps.begin(), ffileSps.end()), restricted);
    // Snapshot and host disconnects go on whatever this check found, and status is set anew
    // further down. Other commands stop here: status 0 with restricted true returns 1.
    if ((status != 0 || restricted) && !snapDisconnect && type != HOST_DISCONNECT) {
        // A restricted clone without a status of its own is refused all the same.
        return status != 0 ? status : 1;
    }

    if (snapDisconnect) {
        bool allCloned = false;
        std::string message;
        status = verifyForAllFilerObjectsCloned(
            std::list<SoftPointer*>(ffileSps.begin(), ffileSps.end()), allCloned, message);
        // This ending is shown only when some object is not cloned; a check that itself fails
        // reports its own text instead.
        message += " Please use 'storage disconnect' or 'storage delete'.";
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2736,
                        "Failed to verify if corresponding lun(s) or storage system volumes are "
                        "cloned or not");
            return status;
        }
        if (!allCloned) {
            reportError("StorageOperation", "???", 1, CRBL_ADMINERROR_LEVEL, 2737, "%s",
                        message.c_str());
            return 1;
        }
    }

    status = full ? checkForceRemoveFileSpecs(fileSpecs, nodelete, hostOnly)
                  : checkRemoveFileSpecs(fileSpecs, nodelete, hostOnly);
    if (status != 0) return finish(status);
    printOutput("\n");

    // The checks run before the lock is taken, so a command they refuse never holds it. Between
    // here and releaseLock there must be no early return, or the lock would stay held.
    if (g_enableParallelOps == 1) {
        const int rc = acquireLock(busLock);
        if (rc != 0) return rc;
    }
    status = full ? forceRemoveFileSpecs(fileSpecs, nodelete, hostOnly)
                  : removeFileSpecs(fileSpecs, nodelete, hostOnly);
    // A failed removal skips this step. When it does run, its result becomes the result of the
    // command.
    if (status == 0 && type != HOST_DISCONNECT && (transportsUsed == 1 || transportsUsed == 2))
        status = undiscoverLuns();
    if (g_enableParallelOps == 1) releaseLock(busLock);
    return finish(status);
}
