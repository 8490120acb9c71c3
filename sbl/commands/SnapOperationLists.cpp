// The snapshot objects of one snapshot name on the storage volumes a command reaches: one
// Snapshot per distinct volume. A storage system reached under several addresses lists the
// same volume more than once; with multiple data paths enabled those entries become one
// snapshot that holds the storage files of all of them.
#include <stdlib.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"

#define SL_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

const char* const kObjName = "SnapOperation";
const char* const kClassName = "???";
const int kDuplicated = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_EALREADY);
const int kNotDiscovered =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_VIZIZ_NOT_DISCOVERED);
const int kDevError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_SBL_DEV_ERROR);

// The volume path part of a snapshot's volume name ("vol1" of "sys1:/vol/vol1").
std::string volumePathOf(const Snapshot* snapshot) {
    std::string filerName, rest;
    if (ParseNames::splitFilerVolume(snapshot->getFilerVolumeName(), filerName, rest) != 0)
        return "";
    return rest;
}

// Whether two snapshots lie on the same volume of the same storage system, whatever names the
// system was reached by.
bool sameVolume(const Snapshot* a, const Snapshot* b) {
    return a->getSystemName() == b->getSystemName() &&
           a->getSerialNumber() == b->getSerialNumber() && volumePathOf(a) == volumePathOf(b);
}

}  // namespace

int SnapOperation::makeSnapshotList(const std::string& snapName,
                                    const std::list<SoftPointer*>& ffileSps,
                                    const std::list<SoftPointer*>& volumeSps,
                                    HeldList<Snapshot>& snapshots) {
    CRBL_ASSERT(!volumeSps.empty());
    if (volumeSps.empty()) return CRBL_ERROR_INVALID_ARGUMENTS;
    SL_TRACE(CRBL_INFO_LEVEL, "SnapOperation::makeSnapshotList: %s vdisklist size %d\n",
             snapName.c_str(), static_cast<int>(ffileSps.size()));

    int status = 0;
    if (volumeSps.size() > 1) {
        SL_TRACE(CRBL_INFO_LEVEL,
                 "SnapOperation::makeSnapshotList: Multiple Filer Volumes are supported (%d)\n",
                 static_cast<int>(volumeSps.size()));
        status = Snapshot::checkSnapnameSyntax(this, snapName);
    } else {
        status = Snapshot::checkSnapname(this, snapName, *volumeSps.front());
    }
    if (status != 0) return status;

    char* out = nullptr;
    status = ParseNames::makeSnapshotName(snapName.c_str(), &out);
    const std::string shortName = out != nullptr ? out : "";
    free(out);
    if (status != 0 && CRBL_SUBERROR(status) == CRBL_ERROR_INVALID_NAME) {
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL, 9702,
                    "Invalid snapshot name: %s ", snapName.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    if (status != 0 || shortName.empty()) {
        addErrorReport(ErrorReport::createNoMemory());
        SL_TRACE(CRBL_FATALERROR_LEVEL, "SnapOperation::makeSnapshotList:: NO MEMORY\n");
        return CRBL_ERROR_NO_MEMORY;
    }
    SL_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::makeSnapshotList: %s snapshot name: %s\n",
             snapName.c_str(), shortName.c_str());
    const std::string qtree = ParseNames::getQtreeNameOfPath(snapName.c_str());

    for (const SoftPointer* volumeSp : volumeSps) {
        HeldSoftPointer snapshotSp;
        SoftPointer* madeSnapshotSp = nullptr;
        status = Snapshot::makeCname(this, *volumeSp, qtree, shortName, madeSnapshotSp);
        snapshotSp.reset(madeSnapshotSp);
        if (status != 0 || !snapshotSp) {
            SL_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "SnapOperation::makeSnapshotList: failed to make canonical name for %s\n",
                     volumeSp->getName().c_str());
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        SL_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::makeSnapshotList: %s make new (%s)\n",
                 snapName.c_str(), snapshotSp->getName().c_str());
        Held<Snapshot> snapshot(Snapshot::acquire(this, status, *snapshotSp));
        if (!snapshot) {
            SL_TRACE(CRBL_FATALERROR_LEVEL,
                     "SnapOperation::makeSnapshotList:: acquire of Snapshot %s failed with "
                     "return %d\n",
                     snapName.c_str(), status);
            return CRBL_ERROR_NO_MEMORY;
        }

        bool listed = false;
        for (const Snapshot* s : snapshots) listed = listed || s == snapshot.get();
        if (listed) {
            SL_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "SnapOperation::makeSnapshotList: failed; snapshot argument %s duplicated",
                     snapshot->getObjectName());
            reportError(snapshot->getObjectName(), snapshot->getClassName(), kDuplicated,
                        CRBL_COMMANDERROR_LEVEL, 1044,
                        "snapshot argument %s duplicated on command line\n",
                        snapshot->getObjectName());
            // The list holds one reference already; this acquire's goes back.
            return kDuplicated;
        }

        Snapshot* same = nullptr;
        if (g_enableMultipleDatapaths) {
            for (Snapshot* s : snapshots)
                if (same == nullptr && sameVolume(s, snapshot.get())) same = s;
        } else {
            SL_TRACE(CRBL_VERBOSE_LEVEL,
                     "SnapOperation::makeSnapshotList: g_enableMultipleDatapaths is disabled ");
        }
        if (same != nullptr) {
            SL_TRACE(CRBL_VERBOSE_LEVEL,
                     "SnapOperation::makeSnapshotList:: found dup snapshotfirst:%s second:%s",
                     same->getPrintedName().c_str(), snapshot->getPrintedName().c_str());
            SL_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::makeSnapshotList:: old size:%d",
                     static_cast<int>(same->getFfileSoftPtrList().size()));
            status = snapshot->linkFfiles(ffileSps);
            if (status != 0) return status;
            // The files reached through the second address move to the listed snapshot.
            const std::list<SoftPointer*> moved(snapshot->getFfileSoftPtrList());
            for (const SoftPointer* sp : moved) {
                // The entry is freed by the unlink: it is named by a copy.
                const SoftPointer key(*sp);
                auto* copy = new SoftPointer(key);
                if (same->linkFfile(this, copy) != 0) delete copy;
                snapshot->unlinkFfile(this, key);
            }
            SL_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::makeSnapshotList:: new size:%d",
                     static_cast<int>(same->getFfileSoftPtrList().size()));
            continue;
        }
        // The caller's list holds it from here on.
        Snapshot* listedSnapshot = snapshot.take();
        snapshots.push_back(listedSnapshot);
        SL_TRACE(CRBL_VERBOSE_LEVEL,
                 "SnapOperation::makeSnapshotList:: Insert snapshot %s (FilerVolume: %s) to "
                 "list\n",
                 listedSnapshot->getObjectName(), volumeSp->getName().c_str());
    }
    SL_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::makeSnapshotList:: exit size: %d ret:%d",
             static_cast<int>(snapshots.size()), 0);
    return 0;
}

int SnapOperation::makeSnapshotListFromFileSpecs() {
    // Neither list owns its entries: they are the storage-layer objects' soft pointers.
    std::list<SoftPointer*> ffileSps;
    std::list<SoftPointer*> volumeSps;
    if (!m_vizizSoftPointerList.empty()) {
        ffileSps = m_vizizSoftPointerList;
        getFilerVolSpsFromFfileSps(ffileSps, volumeSps);
    }

    ErrorReportList saved;
    saveErrorReportList(saved);
    if (!m_fileSpecList.empty()) {
        const std::list<SoftPointer*> fileSpecs(m_fileSpecList);
        SoftPointerList metaDevSps;
        const int status = translateAll(fileSpecs, metaDevSps, ffileSps, volumeSps);
        metaDevSps.clear();
        if (status != 0) {
            SL_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::makeSnapshotListFromFileSpecs: failed: no Vdisks, no "
                     "Ffiles\n");
            ErrorReport::cleanErrorReportList(saved, "makeSnapshotListFromFileSpecs");
            reportError(kObjName, kClassName, kNotDiscovered, CRBL_ADMINERROR_LEVEL, 1041,
                        "Failed to gather information about filespecs\n");
            return kNotDiscovered;
        }
        // What the translation reported on the way does not concern the command.
        clearErrorReports();
    }
    restoreErrorReportList(saved);

    if (m_snapNames.size() != 1) {
        SL_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::makeSnapshotListFromFileSpecs: must be 1 snapshot name in an "
                 "operation: %d snapshots\n",
                 static_cast<int>(m_snapNames.size()));
        reportError(kObjName, kClassName, kDevError, CRBL_COMMANDERROR_LEVEL, 1042,
                    "Exactly one snapshot name must be given: %d given\n",
                    static_cast<int>(m_snapNames.size()));
        return kDevError;
    }
    if (volumeSps.empty()) {
        // Nothing named reaches a storage volume: there is no snapshot to make.
        reportError(kObjName, kClassName, kNotDiscovered, CRBL_ADMINERROR_LEVEL, 1041,
                    "Failed to gather information about filespecs\n");
        return kNotDiscovered;
    }
    // What is made joins the operation's list, released by deinit, even when the call fails.
    HeldList<Snapshot> made;
    const int status = makeSnapshotList(m_snapNames.front(), ffileSps, volumeSps, made);
    m_snapshotList.splice(m_snapshotList.end(), made.take());
    return status;
}
