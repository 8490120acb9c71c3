// Operations on whole lists of host entities: activation and deactivation as one step under the
// host-wide locks (disk groups imported and deported on the way, nested mounts ordered), the
// management-server access check on the LUNs below a host entity and the commands still allowed
// on a host entity in a restricted volume clone.
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Tags the traces of this source with the host-entity subsystem, so that a call gives only its
// level and text.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// The device-not-found code with the snapshot layer added. activateFilespecs answers it when its
// list names no disk group and each entity on it lies on a volume manager, so there is nothing to
// import or mount.
constexpr int kNoFileSpecsToActivate =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_DEVICE_NOT_FOUND);

// Runs work between the volume-manager lock and, with parallel operations, the host-entity lock.
// lockFailed tells the caller that a lock call (not the work) failed.
template <class Work>
int underLocks(FileSpec* fileSpec, Operation* operation, bool& lockFailed, Work work) {
    // Starts as true and is cleared only after the last release has succeeded, so the early
    // returns below report a lock failure without touching the flag.
    lockFailed = true;
    bool vmHeld = false;
    // The volume-manager lock is the outer lock and the host-entity lock the inner one, released
    // in reverse. Keep this order: two runs taking the locks in opposite orders could each wait
    // for the other.
    int ret = FileSpec::acquireVmLock(fileSpec, operation, vmHeld);
    if (ret != 0) return ret;
    if (g_enableParallelOps == 1) {
        // The lock answers its own positive failure code: any non-zero result means the
        // host entity must not be worked on unlocked.
        ret = operation->acquireLock(Operation::fileSpecLock);
        if (ret != 0) {
            // The outer lock must go back on this way out too. The result of that release is
            // dropped, because the failure to report is that of the inner lock.
            FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
            return ret;
        }
    }
    // Kept apart from ret, because the locks must be released whether the work succeeded or not,
    // and ret is reused for the releases.
    const int workRet = work();
    if (g_enableParallelOps == 1) {
        ret = operation->releaseLock(Operation::fileSpecLock);
        if (ret != 0) {
            FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
            return ret;
        }
    }
    ret = FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
    // A failed release outranks the result of the work: if the work answered 5 and this release 3,
    // the caller gets 3 with lockFailed still true.
    if (ret != 0) return ret;
    lockFailed = false;
    return workRet;
}

// Queues a report on the operation and nothing more; the caller still returns its own status. Each
// failing step passes a different message number, 2247 to 2251, so a report shows which step gave
// up.
void internalError(FileSpec* fileSpec, Operation* operation, int code, int messageNumber,
                   const std::string& text = "Kelvane internal error") {
    operation->addErrorReport(
        new (std::nothrow) ErrorReport("FileSpec::determineCapabilities", fileSpec->getClassName(),
                                       code, CRBL_ADMINERROR_LEVEL, messageNumber, text));
}

}  // namespace

// Hands the LUNs below the entity to the operation, which decides on them as one group. An entity
// without an operation, or an operation that does not use the "owm" method, passes without its
// LUNs being looked up. The LUN pointers are borrowed, so the list is dropped without freeing
// them.
int FileSpec::checkRbac(FileSpec* fileSpec, const std::string& owmOperation, int32_t type) {
    Operation* operation = fileSpec->getOwnerOperation();
    if (operation == nullptr || !operation->isRbacMethod("owm")) return 0;
    std::list<SoftPointer*> luns;
    int ret = getVizizSoftPtrs(fileSpec, luns);
    if (ret != 0) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::checkRbac: getVizizSoftPtrs failed ret:%d\n", ret);
        return ret;
    }
    ret = operation->checkRbacForSoftPointers(owmOperation, type, luns);
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::checkRbac: owmOperation:%s type:%d ret:%d\n",
             owmOperation.c_str(), type, ret);
    return ret;
}

// Follows one path down: first LUN, then its storage volume, then the type of that volume. The
// answer is appended, so text already in capabilities stays in front of it. A failure on the way
// is both queued as a report and returned.
int FileSpec::determineCapabilities(FileSpec* fileSpec, std::string& capabilities) {
    Operation* operation = fileSpec->getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    std::list<SoftPointer*> luns;
    int ret = getVizizSoftPtrs(fileSpec, luns);
    if (ret != 0) {
        internalError(fileSpec, operation, ret, 2247);
        return ret;
    }
    // This must come before the acquire below, since front() on an empty list is undefined.
    if (luns.empty()) {
        internalError(fileSpec, operation, CRBL_ERROR_NOT_FOUND, 2248);
        return CRBL_ERROR_NOT_FOUND;
    }
    int status = 0;
    // Declared first so that it goes back after the LUN it was found through.
    Held<FilerVolume> volume;
    // Only the first LUN is asked; the type of its volume stands for the whole host entity, even
    // when there are several LUNs.
    Held<Viziz> lun(Viziz::acquire(operation, status, *luns.front()));
    if (!lun) {
        // A null object with status 0 would look like success to the caller, so it is turned into
        // not found.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        internalError(fileSpec, operation, status, 2249);
        return status;
    }
    SoftPointer* volSoftPtr = lun->getFilerVolSoftPtr();
    CRBL_ASSERT(NULL != volSoftPtr);
    // With a null pointer the holder stays empty, so the one check below covers both a LUN without
    // a volume and a volume that could not be acquired.
    if (volSoftPtr != nullptr) volume.reset(FilerVolume::acquire(operation, status, *volSoftPtr));
    if (!volume) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        internalError(fileSpec, operation, status, 2250);
        return status;
    }
    std::string type;
    ret = volume->getTwinvolType(type);
    if (ret != 0) {
        internalError(
            fileSpec, operation, ret, 2251,
            std::string("Could not determine volume type for ") + volume->getObjectName());
        // Unlike the earlier failures, this one also leaves a text in capabilities, next to the
        // queued report and the returned status.
        capabilities += "cannot determine volume type";
    } else {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::determineCapabilities: volume type: %s\n",
                 type.c_str());
        capabilities += type == "restricted"
                            ? "snap disconnect; snap list; snap show; storage show; storage list"
                            : "all";
    }
    return ret;
}

// Goes through the list twice. The first pass only looks: it acquires each entity, collects the
// disk group names and returns on a bad entry before anything has been imported. The second pass
// imports and activates, and the mounts that were put off follow at the end.
int FileSpec::activateFilespecs(const std::list<SoftPointer*>& fileSpecs, Operation* operation) {
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpec::activateFilespecs: %d filespecs to activate\n",
             static_cast<int>(fileSpecs.size()));
    if (fileSpecs.empty()) return 0;
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;

    // Counts the entities that lie on no volume manager. A list holding just one host volume of a
    // volume manager leaves this at 0 and groupNames empty, and is refused below.
    int others = 0;
    std::string groupNames;
    for (SoftPointer* softPtr : fileSpecs) {
        int status = 0;
        // The holder gives the entity back at the end of each turn, so none is still held when the
        // second pass acquires it again.
        Held<FileSpec> fileSpec(acquire(operation, status, *softPtr));
        if (!fileSpec) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        bool volMgr = false;
        int ret = isVolMgr(fileSpec.get(), volMgr);
        if (ret != 0) return ret;
        if (!volMgr) ++others;
        if (DiskGroup* dg = dynamic_cast<DiskGroup*>(fileSpec.get())) {
            if (!groupNames.empty()) groupNames += ", ";
            groupNames += dg->getDgName();
        }
    }
    if (!groupNames.empty()) {
        operation->printOutput("\tImporting " + groupNames + "\n");
    } else if (others == 0) {
        FS_TRACE(CRBL_WARNING_LEVEL, "FileSpec::activateFilespecs: no filespecs to activate\n");
        const char* typeName = getCommandTypeName(operation->getCmdType());
        operation->addErrorReport(new (std::nothrow) ErrorReport(
            typeName ? typeName : "", "Snapshot", 0, CRBL_COMMANDERROR_LEVEL, 1240,
            "no filespecs to activate\n"));
        return kNoFileSpecsToActivate;
    }

    // Raised for the whole loop, so that mounts which must wait for a parent gather on the
    // operation and are made after it.
    operation->setDeferredActivation(true);
    int ret = 0;
    for (SoftPointer* softPtr : fileSpecs) {
        int status = 0;
        Held<FileSpec> fileSpec(acquire(operation, status, *softPtr));
        if (!fileSpec) {
            if (status != 0) {
                ret = status;
                break;
            }
            continue;
        }
        FileSpec* live = fileSpec.get();
        // Forgets an earlier translation, because importing and activating can change what lies
        // below the entity.
        live->m_translated = false;
        bool lockFailed = false;
        if (DiskGroup* dg = dynamic_cast<DiskGroup*>(live)) {
            // Import comes first: a disk group has to be on this host before it can be renamed or
            // activated.
            ret = underLocks(live, operation, lockFailed, [dg] { return dg->import(); });
            if (lockFailed) return ret;  // the deferred-activation flag stays set
            if (ret == 0 && dg->m_renameNeeded) ret = dg->rename();
            if (ret != 0) break;
        }
        // The entity is marked live before its activation is tried, so the mark alone does not
        // prove success. deactivateFilespecs reads the same mark to decide what to skip.
        live->setExists(true);
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::activateFilespecs: activate %s\n",
                 live->getObjectName());
        ret = underLocks(live, operation, lockFailed, [live] { return live->activate(); });
        if (lockFailed) return ret;
        // Any non-zero result ends the loop, even the 99 of a host volume whose activation was
        // skipped. What was activated before stays active.
        if (ret != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpec::activateFilespecs: failed to activate %serror: %d\n",
                     live->getObjectName(), ret);
            break;
        }
    }
    // Reached after a break as well, so a failed activation does not leave the flag raised. It
    // must also be down before the waiting mounts are made, or they could be put off again.
    operation->setDeferredActivation(false);
    if (ret == 0) {
        // Works from a copy, so the operation's own list can be emptied first and a later
        // activation on the same operation does not mount these again.
        const std::list<std::string> deferred = operation->getDeferredMountPoints();
        operation->getDeferredMountPoints().clear();
        ret = FileSystem::activateRecursiveFileSystems(deferred, operation);
    }
    return ret;
}

// Takes nested mounts down first, then the entities in list order, deporting each disk group after
// its deactivation. Only a failure inside the loop leads to the list being activated again; a
// failure while handling nested mounts, or a lock failure, returns directly.
int FileSpec::deactivateFilespecs(const std::list<SoftPointer*>& fileSpecs, Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpec::deactivateFilespecs: %d filespecs to deactivate\n",
             static_cast<int>(fileSpecs.size()));
    operation->setDeferredActivation(false);

    bool nested = false;
    HeldList<FileSystem> nestedFileSystems;
    std::list<SoftPointer*> nestedFileSpecs;
    int ret = FileSystem::getRecursiveFileSystemMounts(fileSpecs, operation, nested,
                                                       nestedFileSystems, nestedFileSpecs);
    if (ret != 0) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, 7,
                  "FileSpec::deactivateFilespecs: failed to detect recursive mountsret: %d\n", ret);
        return ret;
    }
    if (nested) {
        ret = FileSystem::deactivateFileSystems(nestedFileSystems, operation);
        // Given back before the host entities below are acquired again.
        nestedFileSystems.clear();
        if (ret != 0) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSpec::deactivateFilespecs: ret: %d", ret);
            return ret;
        }
        operation->setDeferredActivation(true);
    }

    bool failed = false;
    for (SoftPointer* softPtr : fileSpecs) {
        int status = 0;
        Held<FileSpec> fileSpec(acquire(operation, status, *softPtr));
        if (!fileSpec) {
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            failed = true;
            break;
        }
        // An entity that is not live has nothing to take down. For a disk group this skips the
        // deport as well.
        if (!fileSpec->exists()) {
            FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::deactivateFilespecs: %s is not live\n",
                     fileSpec->getObjectName());
            continue;
        }
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::deactivateFilespecs: deactivate %s\n",
                 fileSpec->getObjectName());
        bool lockFailed = false;
        FileSpec* live = fileSpec.get();
        ret = underLocks(live, operation, lockFailed, [live] { return live->deactivate(); });
        // No attempt is made to activate the list again here, since activation would need the same
        // locks.
        if (lockFailed) return ret;
        if (ret != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpec::deactivateFilespecs: failed to deactivate %serror: %d\n",
                     fileSpec->getObjectName(), ret);
            failed = true;
            break;
        }
        if (DiskGroup* dg = dynamic_cast<DiskGroup*>(live)) {
            // Reached only when the group was deactivated without error. A failed deport counts
            // like a failed deactivation and brings the list back up.
            ret = dg->deport();
            if (ret != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpec::deactivateFilespecs: %s failed %d\n",
                         fileSpec->getObjectName(), ret);
                failed = true;
                break;
            }
        }
    }
    if (failed) {
        const std::list<SoftPointer*> all(fileSpecs);
        // The whole list is passed, including entities the loop never reached. The result is
        // dropped, so the caller sees the failure that started this and not that of the recovery.
        activateFilespecs(all, operation);
    }
    FS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSpec::deactivateFilespecs: ret: %d", ret);
    return ret;
}
