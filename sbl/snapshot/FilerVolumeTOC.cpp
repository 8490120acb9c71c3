// What kind of product-made clone a storage volume is, read from the table of contents of the
// snapshot it was cloned from. The volume's methods that read it live here, beside the snapshot
// objects, which stand above the storage objects.
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"

// Finds out whether a cloned volume carries a table of contents that names it, and which type that
// table records. The volume's object name and parent snapshot name are turned into a canonical
// snapshot name, the snapshot is acquired, and a SnapshotTOC is built over it for the caller to
// delete. readOwnTable drives this, reads the table and compares the volume name recorded in it;
// getTwinvolTypeFromTOC passes on the type alone. A missing table is an ordinary answer with
// status 0, while unreadableFails decides whether a failed read is answered as an error.
#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_MEMORY);

}  // namespace

int FilerVolume::getVolumeTOC(SnapshotTOC*& toc) {
    toc = nullptr;
    Operation* operation = getOwnerOperation();
    SoftPointer* snapSp = nullptr;
    int ret = Snapshot::makeCname(operation, getObjectName(), "", m_cloneParentSnapshot, snapSp);
    // Held from here on so that the early return below frees the soft pointer too.
    HeldSoftPointer snapSpHeld(snapSp);
    if (ret != 0) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FilerVolume::getVolumeTOC: failed to make snapshot canonical namefor %s\n",
                 getObjectName());
        return ret;
    }
    Snapshot* snapshot = Snapshot::acquire(operation, ret, *snapSp);
    // Copied because the soft pointer is freed on the next line, while the traces further down
    // still need the name.
    const std::string snapName = snapSp->getName();
    snapSpHeld.reset();
    if (snapshot == nullptr) {
        FV_TRACE(CRBL_FATALERROR_LEVEL,
                 "FilerVolume::getVolumeTOC: acquire of Snapshot %s failed with return %d\n",
                 snapName.c_str(), ret);
        return CRBL_ERROR_NO_MEMORY;
    }
    ret = 0;
    toc = new (std::nothrow) SnapshotTOC(snapshot, snapshot->getSnapQtree());
    if (toc == nullptr) {
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::getVolumeTOC: NO Memory for SnapshotTOC %s\n",
                 snapName.c_str());
        ret = kNoMemory;
    }
    Snapshot::release(snapshot);
    return ret;
}

int FilerVolume::getTwinvolTypeFromTOC(std::string& type, bool unreadableFails) {
    // The flag is dropped here, so an empty type with status 0 can mean no table, a table of
    // another volume, or a table without a type.
    bool described = false;
    return readOwnTable(described, type, unreadableFails);
}

int FilerVolume::readOwnTable(bool& described, std::string& type, bool unreadableFails) {
    described = false;
    type.clear();
    Operation* operation = getOwnerOperation();
    SnapshotTOC* toc = nullptr;
    int ret = 0;
    // Probing must not leave reports for the user.
    if (operation != nullptr) {
        ErrorReportList saved;
        // The order matters: earlier reports are set aside, the probe runs, its own reports are
        // cleared, and only then do the saved ones come back.
        operation->saveErrorReportList(saved);
        ret = getVolumeTOC(toc);
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    } else {
        ret = getVolumeTOC(toc);
    }
    // Only a table that is not there means "no table"; one that could not be read may well be
    // there.
    auto unreadable = [](int status) {
        return status != 0 && CRBL_SUBERROR(status) != CRBL_ERROR_NOT_FOUND;
    };
    if (ret != 0 || toc == nullptr) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::getTwinvolType: no table of contents for %s, %d\n", getObjectName(),
                 ret);
        // Nothing to delete on this path: getVolumeTOC leaves toc null whenever it fails.
        return unreadableFails && unreadable(ret) ? ret : 0;
    }
    STOC_info* general = nullptr;
    const int read = toc->readVolumeTOC(general);
    if (read != 0 && general == nullptr && unreadableFails && unreadable(read)) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FilerVolume::getTwinvolType: table of contents of %s not read => %d\n",
                 getObjectName(), read);
        delete toc;
        return read;
    }
    if (read != 0 || general == nullptr) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::getTwinvolType: %s does not look made by this product\n",
                 getObjectName());
    } else {
        const std::string name =
            general->snap_filervol_name != nullptr ? general->snap_filervol_name : "";
        // The table comes from the parent snapshot, so it may describe a different volume; its
        // type counts only if the recorded name matches one of this volume's two names.
        described = name == getLongName() || name == getObjectName();
        if (described)
            type = general->twinvol_type != nullptr ? general->twinvol_type : "";
        else
            FV_TRACE(CRBL_WARNING_LEVEL,
                     "FilerVolume::getTwinvolType: table of contents of %s describes %s\n",
                     getObjectName(), name.c_str());
    }
    delete toc;
    return 0;
}
