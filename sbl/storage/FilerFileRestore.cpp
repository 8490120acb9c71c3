// The plain-file and LUN side of a single-file snapshot restore: submitting one request through
// the volume, polling the storage system until it reports the restore finished, and the partial
// restore of a byte range. The storage system does the copying; the host only asks and waits.
#include <unistd.h>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerHold.h"
#include "sbl/storage/FilerVolume.h"

#define FF_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FFILE, __VA_ARGS__)

namespace {

// Classic mode with host-handled links: the restored entry may be a link, which has no
// restore status of its own.
bool linksByHost(Filer* filer) {
    return g_processSoftlinks == 1 && filer->getQuillonClassName() != "FilerQuillonHolmrack";
}

void sleepSeconds(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
}

}  // namespace

int FilerFile::restore(const std::string& snapshot) {
    int ret = restoreStart(snapshot, {});
    return ret != 0 ? ret : restoreCompletion(snapshot);
}

int FilerFile::restoreStart(const std::string& snapshot, const std::list<std::string>&) {
    int ret = setPeltAttrib();
    if (ret != 0) return ret;
    Operation* op = getOwnerOperation();
    if (m_filerVolSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    FilerVolume* volume = FilerVolume::acquire(op, status, *m_filerVolSoftPtr);
    if (volume == nullptr) {
        FF_TRACE(CRBL_WARNING_LEVEL, "FilerFile::restoreStart: Failed to acquire filer volume %s\n",
                 m_filerVolSoftPtr->getName().c_str());
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The request recreates links itself; a live file in the way would stay what it is.
    if (exists() && std::string(getClassName()) == "FilerFile" && g_processSoftlinks == 1) {
        FF_TRACE(CRBL_VERBOSE_LEVEL, "FilerFile::restoreStart:removing the file:%s",
                 getObjectName());
        m_reportRemoveErrors = false;
        if (remove() != 0)
            FF_TRACE(CRBL_VERBOSE_LEVEL, "FilerFile::restoreStart:Failed to remove %s",
                     getObjectName());
    }
    m_restoreInProgress = true;
    FF_TRACE(CRBL_VERBOSE_LEVEL, "FilerFile::restoreStart: %s : %s from %s\n", getObjectName(),
             getPathName().c_str(), snapshot.c_str());
    ret = volume->restoreVizizFromSnapshot(getPathName(), snapshot);
    if (ret != 0) m_restoreInProgress = false;
    FilerVolume::release(volume);
    return ret;
}

int FilerFile::restoreCompletion(const std::string& snapshot) {
    int shortWaits = 0;
    int longWaits = 0;
    int checks = 0;
    while (m_restoreInProgress) {
        bool inProgress = false;
        ++checks;
        int ret = checkPeltStatus(inProgress);
        if (ret != 0) {
            FF_TRACE(CRBL_INFO_LEVEL,
                     "FilerFile::restoreCompletion: cannot verify whether restore %s completed: "
                     "ret=%d\n",
                     getObjectName(), ret);
            return ret;
        }
        if (!inProgress) {
            m_restoreInProgress = false;
            setExists(true);
            FF_TRACE(CRBL_INFO_LEVEL,
                     "FilerFile::restoreCompletion: %s restore completed (num Pelt status "
                     "checks: %d)\n",
                     getObjectName(), checks);
            return 0;
        }
        if (shortWaits < g_QuillonNumRetries) {
            ++shortWaits;
            sleepSeconds(g_QuillonRetrySleep);
        } else if (longWaits < g_RestoreLunNumRetries) {
            ++longWaits;
            shortWaits = 0;
            sleepSeconds(g_RestoreLunRetrySleep);
        } else {
            FF_TRACE(CRBL_ADMINERROR_LEVEL, "FilerFile::restoreCompletion: %s timeout expired\n",
                     getObjectName());
            if (Operation* op = getOwnerOperation())
                op->reportError(getObjectName(), getClassName(), CRBL_ERROR_TIMEOUT_EXPIRED,
                                CRBL_COMMANDERROR_LEVEL, 1609,
                                "Restore timeout expired: failed to restore %s from snapshot %s\n",
                                getObjectName(), snapshot.c_str());
            return CRBL_ERROR_TIMEOUT_EXPIRED;
        }
    }
    // Nothing submitted: nothing to wait for.
    return 0;
}

int FilerFile::checkPeltStatus(bool& inProgress) {
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) {
        FF_TRACE(CRBL_WARNING_LEVEL, "FilerFile::checkPeltStatus: Failed to acquire filer %s\n",
                 m_filerSoftPtr != nullptr ? m_filerSoftPtr->getName().c_str() : "");
        return hold.status;
    }
    if (linksByHost(hold.filer)) return checkIfFileRestored(inProgress);
    return hold.filer->getQuillon()->lun_restore_status(getPathName(), inProgress);
}

int FilerFile::checkIfFileRestored(bool& inProgress) {
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    QuillonFileInfo info;
    int ret = hold.filer->getQuillon()->file_get_file_info(getPathName(), info);
    if (ret != 0) {
        FF_TRACE(CRBL_ADMINERROR_LEVEL, "FilerFile::checkIfFileRestored:%s failed -> %d\n",
                 getPathName().c_str(), ret);
        return ret;
    }
    if (info.fileType == "symlink") {
        inProgress = false;
        return 0;
    }
    return hold.filer->getQuillon()->lun_restore_status(getPathName(), inProgress);
}

int FilerFile::partialrestore(const std::string& snapshot, uint64_t startByte, uint64_t byteCount) {
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    crbl_bridge_host_changed();
    return hold.filer->getQuillon()->snapshot_partial_restore_file(byteCount, getPathName(),
                                                                   snapshot, startByte);
}

int FilerFile::partialRestoreFileInfo(uint64_t& maxByteCount) {
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    return hold.filer->getQuillon()->snapshot_partial_restore_file_list_info(maxByteCount);
}
