// What a snapshot's table of contents says about the storage files and the other snapshots a
// set of filespecs needs.
#include <memory>
#include <new>
#include <set>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerFile.h"

// Uses a snapshot's table of contents to work out which filer files a set of filespecs rests on,
// and from the volumes of those files which further snapshots go with this one.
// getFfileSpsFromSTOC finds or reads the table and caches it through setStoc;
// getRelatedSnapshotSps builds on its list and makes one snapshot name for each other volume. The
// two yes-or-no queries at the end only consult a cached table and do not load one, so a call that
// caches it has to come first.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

// Copied nodes: the table's checks take lists of their own.
std::list<SoftPointer*> copyNodes(const std::list<SoftPointer*>& list) {
    // Only the list nodes are new: the pointers still lead to the caller's SoftPointers, which are
    // not duplicated.
    return std::list<SoftPointer*>(list.begin(), list.end());
}

// The table the owning operation holds for its snapshot (dataset restores and connects).
SnapshotTOC* operationStoc(Operation* operation) {
    if (operation == nullptr || !operation->isDatasetOperation()) return nullptr;
    // The cast may still answer null here, and null tells the caller to read a table of its own.
    auto* fileSpecOperation = dynamic_cast<FileSpecOperation*>(operation);
    return fileSpecOperation != nullptr ? fileSpecOperation->m_stoc_p : nullptr;
}

}  // namespace

int Snapshot::getFfileSpsFromSTOC(const std::list<SoftPointer*>& fileSpecs,
                                  const std::list<SoftPointer*>& lunSoftPtrs,
                                  std::list<SoftPointer*>& ffileSoftPtrs) {
    Operation* operation = getOwnerOperation();
    if (getStoc() == nullptr) {
        SnapshotTOC* stoc = operationStoc(operation);
        // Tells a table made here from one borrowed from the operation; setStoc is given the flag
        // together with the pointer.
        const bool owned = stoc == nullptr;
        std::unique_ptr<SnapshotTOC> made;
        if (owned) {
            // Until release() hands it to setStoc, made frees the new table on each early return
            // below.
            made.reset(new (std::nothrow) SnapshotTOC(this, m_snapQtree));
            if (!made) return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
            stoc = made.get();
            STOC_info* info = nullptr;
            if (stoc->readSTOC(info) != 0) {
                SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "Snapshot::getFfileSpsFromSTOC: snapshot %s doesn't have STOC info\n",
                         getObjectName());
                return CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
            }
        }
        // A table read just now may need its names moved to where the snapshot lies today; a
        // remote snapshot's table comes from the dataset copy and is taken as it is.
        if (!m_isRemoteSnapshot) {
            const int ret = stoc->handleMovedSnapshot(copyNodes(fileSpecs), copyNodes(lunSoftPtrs));
            if (ret != 0) return ret;
        }
        // Reached only after the read and the move check have passed, so a failed attempt caches
        // nothing and the next call tries again.
        setStoc(owned ? made.release() : stoc, owned);
    }

    int ret = 0;
    for (const SoftPointer* sp : fileSpecs) {
        if (sp == nullptr) continue;
        FileSpec* fileSpec = FileSpec::acquire(operation, ret, *sp);
        // A null filespec with ret still 0 becomes NOT_FOUND, so that it is not taken for success.
        if (fileSpec == nullptr) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        // The results of all filespecs gather in one list. After a failure the entries added so
        // far stay in it, and the caller has to clear them.
        ret = m_stoc_p->getAllFfileSpsFromSTOC(fileSpec, ffileSoftPtrs);
        FileSpec::release(fileSpec);
        if (ret != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::getFfileSpsFromSTOC: failed to get filer file list from snapshot "
                     "%s\n",
                     getObjectName());
            return ret;
        }
    }
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::getFfileSpsFromSTOC: %s, ret=%d\n", getObjectName(),
             ret);
    return ret;
}

// Adds to snapshotSoftPtrs only when the whole search succeeds; on failure the caller's list is
// left as it was.
int Snapshot::getRelatedSnapshotSps(const std::list<SoftPointer*>& lunSoftPtrs,
                                    const std::list<SoftPointer*>& fileSpecs,
                                    SoftPointerList& snapshotSoftPtrs) {
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::getRelatedSnapshotSps:: %d filespecs, %d LUNs\n",
             static_cast<int>(fileSpecs.size()), static_cast<int>(lunSoftPtrs.size()));
    Operation* operation = getOwnerOperation();
    std::list<SoftPointer*> ffiles;
    int ret = getFfileSpsFromSTOC(fileSpecs, lunSoftPtrs, ffiles);
    if (ret != 0) {
        SN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Snapshot::getRelatedSnapshotSps: failed to get filespecs from STOC => %d\n", ret);
        SoftPointer::clearList(ffiles);
        return ret;
    }
    const std::string ownVolume = getFilerVolumeName();
    const std::string shortName = getShortName();
    std::list<SoftPointer*> found;
    std::set<std::string> seenVolumes;
    for (const SoftPointer* sp : ffiles) {
        FilerFile* file = FilerFile::acquire(operation, ret, *sp);
        if (file == nullptr) {
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            SN_TRACE(CRBL_FATALERROR_LEVEL,
                     "Snapshot::getRelatedSnapshotSps: %s failed to acquire %s filer filer => "
                     "%d\n",
                     getObjectName(), sp->getName().c_str(), ret);
            // Leaves the loop instead of returning, so that ffiles and found are both cleared
            // below.
            break;
        }
        const SoftPointer* volumeSp = file->getFilerVolSoftPtr();
        // The volume is copied because volumeSp comes from the file, which is released on the next
        // line. A file without a volume gets an empty name and is skipped.
        const SoftPointer volume =
            volumeSp != nullptr ? SoftPointer(*volumeSp) : SoftPointer("FilerVolume", "", "");
        FilerFile::release(file);
        // Each volume counts once, and the snapshot's own volume not at all. With files on v1, v2,
        // v2 and v3 and this snapshot on v1, two names are made, for v2 and v3.
        if (volume.getName().empty() || !seenVolumes.insert(volume.getName()).second) continue;
        if (volume.getName() == ownVolume) continue;
        SoftPointer* snapSp = nullptr;
        // The other snapshot is named by its volume and this snapshot's short name, which the
        // snapshots of one command share.
        ret = makeCname(operation, volume, "", shortName, snapSp);
        if (ret != 0) break;
        SN_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::getRelatedSnapshotSps: snapshot %s on filer volume: %s\n",
                 snapSp->getName().c_str(), volume.getName().c_str());
        found.push_back(snapSp);
    }
    SoftPointer::clearList(ffiles);
    if (ret != 0) {
        SoftPointer::clearList(found);
        return ret;
    }
    // The splice moves the entries without copying, so found is empty afterwards and the caller
    // owns them. The count traced next includes what the list held before.
    snapshotSoftPtrs.splice(snapshotSoftPtrs.end(), found);
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::getRelatedSnapshotSps:: found %d snapshots (ret=%d)\n",
             static_cast<int>(snapshotSoftPtrs.size()), ret);
    return 0;
}

bool Snapshot::hasLunBackedFileSystem(const std::list<SoftPointer*>& fileSystems) {
    SnapshotTOC* stoc = getStoc();
    // False also means that no table is cached yet, not just that the table names no such file
    // system.
    return stoc != nullptr && stoc->hasLunBackedFileSystem(copyNodes(fileSystems));
}

int Snapshot::isFilerDirectoryOnQtree(const std::string& filerDir, bool& onQtree) {
    // Set first so that the caller has a defined value even when the call fails for want of a
    // table.
    onQtree = false;
    SnapshotTOC* stoc = getStoc();
    if (stoc == nullptr) {
        SN_TRACE(CRBL_FATALERROR_LEVEL,
                 "Snapshot::isFilerDirectoryOnQtree: m_stoc_p is not yet read");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    return stoc->isFilerDirectoryOnQtree(filerDir, onQtree);
}
