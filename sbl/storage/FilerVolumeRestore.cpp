// Starting single-file restores of a volume's LUNs and files, re-reading the LUN cache after a
// restore and the space reservation of a LUN inside a snapshot.
//
// The storage system runs only so many single-file restores at once, shared with every other
// host; a start waits while all of its slots are taken (it takes nothing itself, so two
// processes that see a free slot together may both start).
#include <stdlib.h>
#include <unistd.h>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

void sleepSeconds(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

}  // namespace

int FilerVolume::restoreVizizFromSnapshot(const std::string& path, const std::string& snapshot) {
    Operation* op = getOwnerOperation();
    auto endRecord = [&](int status) {
        if (op != nullptr)
            op->recoveryLog(1, "%s %s %s %s %s", "PELT of LUN:", path.c_str(),
                            "from snapshot:", snapshot.c_str(),
                            status != 0 ? "failed" : "successful");
    };
    if (op != nullptr)
        op->recoveryLog(0, "%s %s %s %s", "PELT of LUN:", path.c_str(),
                        "from snapshot:", snapshot.c_str());
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) {
        endRecord(ret);
        return ret;
    }
    FilerQuillon* quillon = filer->getQuillon();
    uint32_t limit = 0;
    uint32_t running = 0;
    if (quillon->get_pending_pelt_requests(limit, running)) {
        while (running >= limit) {
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::restoreVizizFromSnapshot: %s: %u of %u restores running, "
                     "waiting %d s\n",
                     getObjectName(), running, limit, g_PeltPollingFrequency);
            sleepSeconds(g_PeltPollingFrequency);
            // A query that fails tells nothing more: waiting on the last counts could last
            // for ever, so the restore is tried and the storage system decides.
            if (!quillon->get_pending_pelt_requests(limit, running)) break;
        }
    }
    crbl_bridge_host_changed();
    if (g_processSoftlinks == 1 && filer->getQuillonClassName() != "FilerQuillonHolmrack")
        ret = snapshotRestoreFile(path, snapshot);
    else
        ret = quillon->snapshot_restore_file(path, "", snapshot);
    filer.reset();
    endRecord(ret);
    return ret;
}

int FilerVolume::snapshotRestoreFile(const std::string& path, const std::string& snapshot) {
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    std::string snapPath;
    ret = ParseNames::getFilePathInSnapshot(path.c_str(), snapshot.c_str(), snapPath);
    QuillonFileInfo info;
    if (ret == 0) ret = quillon->file_get_file_info(snapPath, info);
    if (ret == 0) {
        if (info.fileType == "symlink") {
            std::string target;
            ret = quillon->file_read_symlink(snapPath, target);
            if (ret == 0) ret = quillon->file_create_symlink(path, target);
        } else {
            crbl_bridge_host_changed();
            ret = quillon->snapshot_restore_file(path, "", snapshot);
        }
    }
    filer.reset();
    return ret;
}

int FilerVolume::refreshRestoredVizizData(const std::list<SoftPointer*>& luns) {
    Operation* op = getOwnerOperation();
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t micro = 0;
    if (filer->getFilerVersion(major, minor, micro) != 0) {
        // Counts as no release that needs the wait.
        major = 0;
        minor = 0;
    }
    filer.reset();
    // Restored LUNs of releases 7.0 to 7.2 may show in the listing only a while later.
    const bool mayLag = major == 7 && minor <= 2;
    int waits = 0;
    for (;;) {
        ret = reloadVizizCache(true);
        // Without the listing nothing can be said about the restored LUNs.
        if (ret != 0) return ret;
        if (!mayLag) return 0;
        bool missing = false;
        for (SoftPointer* sp : luns) {
            std::string volPart;
            std::string lunPath;
            int split = ParseNames::parseLunName(sp->getName(), volPart, lunPath);
            if (split != 0) {
                if (op != nullptr)
                    op->reportError(getObjectName(), getClassName(), split, CRBL_ADMINERROR_LEVEL,
                                    2745, "Could not parse volume name from full lun name %s",
                                    sp->getName().c_str());
                return split;
            }
            if (volPart != getObjectName()) continue;
            if (isLinked(*sp)) continue;
            missing = true;
            break;
        }
        if (!missing) return 0;
        // The budget is retries x sleep seconds, and "at most" allows one wait more; counted
        // in waits so that a sleep of 0 still ends.
        if (waits > g_LunOnliningQuillonRetry) {
            if (op != nullptr)
                op->reportError(getObjectName(), getClassName(), CRBL_ERROR_BUSY,
                                CRBL_FATALERROR_LEVEL, 2742, "Could not find restored luns.");
            return CRBL_ERROR_BUSY;
        }
        ++waits;
        sleepSeconds(g_LunOnliningQuillonRetrySleep);
        FilerQuillon::dropKeptListings();
    }
}

int FilerVolume::getLunSpaceResInfoInSnapshot(const std::string& lunPath,
                                              const std::string& snapshot, bool& enabled) {
    Operation* op = getOwnerOperation();
    char* volPath = nullptr;
    int ret = ParseNames::makeFilerVolumePath(getObjectName(), &volPath);
    if (ret != 0 || volPath == nullptr) {
        free(volPath);
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
    }
    const std::string path = std::string(volPath) + "/.snapshot/" + snapshot + "/" + lunPath;
    free(volPath);
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return CRBL_ERROR_NO_MEMORY;
    ret = filer->getQuillon()->lun_get_space_reservation_info(path, enabled);
    filer.reset();
    return ret;
}
