// The snapshot object: construction, the virtual slots, acquire and release.
#include "sbl/snapshot/Snapshot.h"

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

// Manages the life of a snapshot object, from its lookup by name to the release of what it holds.
// acquire goes through SblCommon's named lookup and supplies a factory that builds the object when
// needed; init then splits the name, acquires the volume, asks for the system's identity and sets
// the exists flag. release hands over to deinitialize, and both deinit and the destructor end in
// freeOwned. The table of contents may be owned or borrowed from an operation, and setStoc and
// getStoc keep the two cases apart.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME);

}  // namespace

// Only stores the names; work that can fail waits for init, which can answer a status.
Snapshot::Snapshot(const char* objName, const char* filerName)
    : SblCommon(objName, "Snapshot"), m_filerName(filerName != nullptr ? filerName : "") {
    CRBL_ASSERT(objName != nullptr && *objName != '\0');
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot: %s, filer name: %s\n",
             objName != nullptr ? objName : "", m_filerName.c_str());
}

Snapshot::~Snapshot() {
    SN_TRACE(CRBL_VERBOSE_LEVEL, "~Snapshot: %s\n", getObjectName());
    // An object dropped without deinit (a failed init, a namesake already registered) still
    // owns what it made.
    freeOwned();
}

// Tables of contents first: cleaning one up reaches the volume through m_filerVolSoftPtr.
void Snapshot::freeOwned() {
    // Frees an owned table, but merely forgets a borrowed one, and clears the lender in both
    // cases.
    setStoc(nullptr, true);
    m_qtreeStocList.clear();
    m_filerVolSoftPtr.reset();
    m_fileSpecDevSoftPtrList.clear();
    m_baseFileSpecSoftPtrList.clear();
    m_ffileSoftPtrList.clear();
}

void Snapshot::setStoc(SnapshotTOC* stoc, bool owned) {
    // Passing the table already owned must not reset the holder, which would free the very object
    // being stored. It stays owned even if owned is false.
    if (stoc != m_ownedStoc.get()) m_ownedStoc.reset(owned ? stoc : nullptr);
    m_stoc_p = stoc;
    // Remembered for borrowed tables only, so that getStoc can tell when the snapshot has passed
    // to another operation.
    m_stocLender = owned ? nullptr : getOwnerOperation();
}

SnapshotTOC* Snapshot::getStoc() const {
    // Borrowed means that the pointer differs from the one the holder has. With neither set, both
    // are null and the answer is null without a look at the lender.
    const bool borrowed = m_stoc_p != m_ownedStoc.get();
    if (borrowed && m_stocLender != const_cast<Snapshot*>(this)->getOwnerOperation())
        return nullptr;
    return m_stoc_p;
}

std::string Snapshot::dump() {
    return std::string("Snapshot: ") + getObjectName() + "\n";
}

std::string Snapshot::getContext() {
    return m_filerName;
}

int Snapshot::collectInfo() {
    return 0;
}

int Snapshot::init() {
    m_isRemoteSnapshot = false;
    const std::string name = getObjectName();
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::init: %s\n", name.c_str());
    Operation* operation = getOwnerOperation();

    // The parser knows snapshot names of volumes only; one named through a qtree is split here.
    std::string volName, qtree;
    // For example, "sys1:/vol/vol1/qt1:snap1" gives the volume "sys1:/vol/vol1" and the qtree
    // "qt1"; without the qtree part, qtree is empty.
    if (!splitSnapshotName(name, volName, qtree)) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::init: Invalid snapshot name %s\n",
                 name.c_str());
        if (operation != nullptr)
            operation->reportError(name, "Snapshot", kInvalidName, CRBL_COMMANDERROR_LEVEL, 1086,
                                   "Invalid snapshot name %s\n", name.c_str());
        return kInvalidName;
    }
    m_filerVolSoftPtr.reset(new (std::nothrow) SoftPointer("FilerVolume", volName, m_filerName));
    if (m_filerVolSoftPtr == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
    }

    int ret = 0;
    // Holds the volume until init returns, by whichever path, because the snapshot list is asked
    // of it further down.
    Held<FilerVolume> volume(FilerVolume::acquire(operation, ret, *m_filerVolSoftPtr));
    if (!volume) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::init: FilerVolume::acquire %s failed => %d\n",
                 volName.c_str(), ret);
        // A null volume with status 0 must not pass for success, so it becomes "not found".
        return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    }
    m_snapQtree = qtree;

    std::string filerPart, path;
    ret = ParseNames::parseFilerName(name, filerPart, path);
    if (ret == 0) ret = Filer::getSystemName(operation, filerPart, m_systemName, m_serialNumber);
    if (ret != 0) {
        SN_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::init: getSystemName failed for %s filer\n",
                 filerPart.c_str());
        return ret;
    }

    // Dataset operations look the snapshot up through their own check, which may follow it to a
    // remote copy. KVAPI_DATASET_BACKUP_ADD, and a snapshot without an operation, take the other
    // branch and ask the volume's snapshot list directly.
    if (operation != nullptr && operation->isDatasetOperation() &&
        operation->getCmdType() != KVAPI_DATASET_BACKUP_ADD) {
        bool present = false;
        ret = isSnapshotPresentForDatasetOp(present);
        if (ret != 0) {
            SN_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::init: could not verify snapshot existence  by default we will "
                     "set it to false\n");
            setExists(false);
            return ret;
        }
        setExists(present);
    } else {
        std::string shortName;
        // The volume's list is asked by short name: "sys1:/vol/vol1:snap1" is looked up as
        // "snap1".
        if (!getSnapshotShortName(name, shortName)) {
            SN_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::Snapshot::init %s is a not a valid short snap name", name.c_str());
            if (operation != nullptr)
                operation->reportError(name, "Snapshot", kInvalidName, CRBL_COMMANDERROR_LEVEL,
                                       9760, "Invalid Snapshot name: %s", name.c_str());
            return kInvalidName;
        }
        // A snapshot list that cannot be read leaves the snapshot's presence unknown: the
        // command must not go on as if it were absent (and so take, rename or skip it).
        bool present = false;
        ret = volume->hasSnapshot(shortName, present);
        if (ret != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::init: %s: snapshot list of %s unreadable => %d\n", name.c_str(),
                     volName.c_str(), ret);
            return ret;
        }
        setExists(present);
    }
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::init: %s %s on FilerVolume: %s (%s)\n", name.c_str(),
             exists() ? "exists" : "does NOT exist", volName.c_str(), volume->getObjectName());
    return 0;
}

int Snapshot::deinit() {
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::deinit: %s\n", getObjectName());
    // The destructor calls freeOwned again; by then the pointers and lists are empty, so the
    // second call finds nothing to free.
    freeOwned();
    return 0;
}

Snapshot* Snapshot::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    // The constructor takes an empty name for a programming error; a soft pointer built from
    // outside text is refused here instead.
    if (softPointer.getName().empty()) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::acquire: empty snapshot name\n");
        status = kInvalidName;
        return nullptr;
    }
    // The factory passes the soft pointer's context on as the storage-system name. It uses the
    // non-throwing new, so running out of memory shows up as a null object rather than an
    // exception.
    SblCommon* found = SblCommon::acquireNamed(
        "Snapshot", softPointer.getName(), operation, status, [&]() -> SblCommon* {
            return new (std::nothrow)
                Snapshot(softPointer.getName().c_str(), softPointer.getContext().c_str());
        });
    if (found == nullptr) return nullptr;
    auto* result = dynamic_cast<Snapshot*>(found);
    CRBL_ASSERT(result != nullptr);
    return result;
}

int Snapshot::acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                          HeldList<Snapshot>& snapshots) {
    // Collects the new references apart from the caller's list, so that a return halfway releases
    // just these.
    HeldList<Snapshot> acquired;
    for (const SoftPointer* sp : softPointers) {
        int status = 0;
        Snapshot* snapshot = sp != nullptr ? acquire(operation, status, *sp) : nullptr;
        // A null entry in softPointers leaves status at 0, hence the substitute error; otherwise
        // acquire's own status is answered.
        if (snapshot == nullptr) return status != 0 ? status : CRBL_ERROR_INVALID_ARGUMENTS;
        acquired.push_back(snapshot);
    }
    // Moves the references over to the caller, leaving nothing in acquired to be released at the
    // return.
    snapshots.splice(snapshots.end(), acquired);
    return 0;
}

int Snapshot::release(Snapshot* snapshot) {
    // Null is accepted and answers 0, so callers and releaseList need no check of their own.
    return snapshot != nullptr ? snapshot->deinitialize() : 0;
}

int Snapshot::releaseList(std::list<Snapshot*>& snapshots) {
    // The single statuses are dropped; one failed release does not keep the rest from being
    // released.
    for (Snapshot* snapshot : snapshots) release(snapshot);
    // The pointers may no longer be valid after their release, so none is left in the caller's
    // list.
    snapshots.clear();
    return 0;
}
