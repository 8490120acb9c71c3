// Deleting and renaming a snapshot on its volume, and the snapshot object of another name made
// from an existing one.
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"

// Removal and renaming follow one pattern: acquire the volume on behalf of the owner operation,
// send it a single request by short name, and return its status. Held keeps the volume for just
// that request. Cloning sends the volume no delete or rename; it acquires a second Snapshot object
// and fills it from this one's lists and flags.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME);

// Replaces list by copies of from.
void copyList(const std::list<SoftPointer*>& from, SoftPointerList& list) {
    // Whatever the list held before is dropped, and null entries are skipped. Each entry is a new
    // SoftPointer, so the two lists share no objects and either may be cleared without harm to the
    // other.
    list.clear();
    for (const SoftPointer* sp : from)
        if (sp != nullptr) list.push_back(new SoftPointer(*sp));
}

}  // namespace

int Snapshot::remove() {
    const std::string name = getObjectName();
    const std::string volumeName = getFilerVolumeName();
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::remove: %s\n", name.c_str());
    Operation* operation = getOwnerOperation();
    const std::string shortName = getShortName();
    // A snapshot not marked as existing is refused before the volume is acquired, and the caller
    // gets a not-found code, not success.
    if (!exists()) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "Snapshot::remove: snapshot %s doesn't exist on a filervol %s\n", name.c_str(),
                 volumeName.c_str());
        if (operation != nullptr)
            operation->reportError(name, getClassName(), kNotFound, CRBL_COMMANDERROR_LEVEL, 1091,
                                   "snapshot %s doesn't exist on a storage system volume %s\n",
                                   shortName.c_str(), volumeName.c_str());
        return kNotFound;
    }
    int status = 0;
    Held<FilerVolume> volume(
        acquireOrFail<FilerVolume>(operation, status, getFilerVolumeSoftPointer()));
    if (!volume) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::remove: FilerVolume::acquire %s failed => %d\n",
                 volumeName.c_str(), status);
        return status;
    }
    status = volume->deleteSnapshot(shortName);
    // The mark is cleared only once the volume has accepted the delete. After a failure the
    // snapshot still counts as existing, so remove can be called again.
    if (status == 0)
        setExists(false);
    else
        SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::remove: failed to remove %s on %s => %d\n",
                 shortName.c_str(), volumeName.c_str(), status);
    volume.reset();
    return status;
}

// Renames the snapshot on the volume only: this object keeps its old name after a success, so a
// caller needs an object of the new name to go on. The operation argument is ignored in favour of
// the owner operation.
int Snapshot::rename(Operation* /*operation*/, const std::string& newName) {
    const std::string shortName = getShortName();
    const std::string volumeName = getFilerVolumeName();
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::rename: %s to %s\n", shortName.c_str(), newName.c_str());
    int status = 0;
    Held<FilerVolume> volume(
        acquireOrFail<FilerVolume>(getOwnerOperation(), status, getFilerVolumeSoftPointer()));
    if (!volume) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::rename: FilerVolume::acquire %s failed => %d\n",
                 volumeName.c_str(), status);
        return status;
    }
    status = volume->renameSnapshot(shortName, newName);
    if (status != 0)
        SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "Snapshot::rename: failed to rename %s to %s on %s => %d\n", shortName.c_str(),
                 newName.c_str(), volumeName.c_str(), status);
    volume.reset();
    return status;
}

// On success the caller gets an acquired object that it must release; on failure it gets null and
// a non-zero status. This object's own name is refused before anything is acquired.
Snapshot* Snapshot::clone(const SoftPointer& newSoftPtr, int& status) {
    status = 0;
    if (newSoftPtr.getName() == getObjectName()) {
        status = kInvalidName;
        return nullptr;
    }
    Snapshot* copy = Snapshot::acquire(getOwnerOperation(), status, newSoftPtr);
    if (copy == nullptr) {
        // Keeps the promise that null never comes with a status of 0.
        if (status == 0) status = kNotFound;
        return nullptr;
    }
    // An object that comes with an error is given back here, since the caller will see only null.
    if (status != 0) {
        Snapshot::release(copy);
        return nullptr;
    }
    copyList(m_fileSpecDevSoftPtrList, copy->m_fileSpecDevSoftPtrList);
    copyList(m_ffileSoftPtrList, copy->m_ffileSoftPtrList);
    copyList(m_baseFileSpecSoftPtrList, copy->m_baseFileSpecSoftPtrList);
    copy->m_snapQtree = m_snapQtree;
    copy->m_isVerified = m_isVerified;
    // The table describes the snapshot it was collected for, so the copy starts without one and
    // needs its own createStoc before create.
    copy->setStoc(nullptr, true);
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::clone: From: %s on %s To: %s on %s\n", getObjectName(),
             getFilerVolumeName().c_str(), copy->getObjectName(),
             copy->getFilerVolumeName().c_str());
    return copy;
}
