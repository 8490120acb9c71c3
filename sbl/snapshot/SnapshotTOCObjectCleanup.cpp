// Removing what a table put on the live volume (its file and the put-file lock), and reading
// a snapshot's table file as text.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace

int SnapshotTOC::cleanupSTOC(bool force) {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::cleanupSTOC: %s starting ...\n",
              orNull(m_snapname));
    // A table that put no file and holds no lock (every table read back from a snapshot) has
    // nothing on the storage system: its destruction, which may come after its operation has
    // ended, must not reach for the volume.
    if (!m_stocWritten && !m_putFileLockHeld && !force) return 0;
    std::string path;
    int ret = makeSTOCFilePath(path);
    if (ret != 0) return ret;
    Operation* op = getOperation();
    const SoftPointer volumeSp = m_snapshot->getFilerVolumeSoftPointer();
    int status = 0;
    FilerVolume* volume = FilerVolume::acquire(op, status, volumeSp);
    if (volume == nullptr) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::cleanupSTOC: FilerVolume::acquire %s failed => %d\n",
                  volumeSp.getName().c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }

    ret = 0;
    if (m_stocWritten || force) {
        ErrorReportList saved;
        if (force && op != nullptr) op->saveErrorReportList(saved);
        const int deleted = volume->deleteFile(path);
        if (force) {
            // A forced clean-up runs on failure paths where the file may never have been put:
            // what the delete reports is noise to the user.
            if (op != nullptr) {
                op->clearErrorReports();
                op->restoreErrorReportList(saved);
            }
            m_stocWritten = false;
        } else if (deleted != 0) {
            if (op != nullptr) {
                op->reportError(orNull(m_snapname), "SnapshotTOC", deleted, CRBL_COMMANDERROR_LEVEL,
                                1066,
                                "Failed to cleanup STOC from storage system.\nManually delete file "
                                "%s on storage system %s.\n",
                                path.c_str(), volumeSp.getContext().c_str());
            }
            ret = deleted;
        } else {
            m_stocWritten = false;
        }
    }
    // Only a lock this table took is released, forced or not: the lock file serialises the
    // uploads of every host, so one this table never took is another writer's.
    if (m_putFileLockHeld) {
        // The release reports its own failure; the clean-up's result stays the file step's.
        const std::string& qtree = m_snapshot->getQtreeName();
        volume->releasePutFileLock(qtree.empty() ? nullptr : qtree.c_str());
        m_putFileLockHeld = false;
    }
    FilerVolume::release(volume);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::cleanupSTOC: => %d\n", ret);
    return ret;
}

int SnapshotTOC::getStocFile(std::string& contents) {
    std::string path;
    int ret = getFilerSTOCFilePath(path);
    if (ret != 0) return ret;
    const SoftPointer volumeSp = m_snapshot->getFilerVolumeSoftPointer();
    int status = 0;
    FilerVolume* volume = FilerVolume::acquire(getOperation(), status, volumeSp);
    if (volume == nullptr) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::getStocFile: FilerVolume::acquire %s failed => %d\n",
                  volumeSp.getName().c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    ret = volume->readFile(path, contents);
    FilerVolume::release(volume);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getStocFile: => %d\n", ret);
    return ret;
}
