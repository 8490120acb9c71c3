// Freezing and thawing the host filespecs of a snapshot around the storage-side snapshot, and
// deactivating and activating them around a restore.
//
// A frozen file system blocks every writer on the host until it is thawed, so no path out of
// the freeze leaves behind a file system that this call froze: a failed freeze, a filespec
// that cannot be had and a filespec lock that cannot be taken or given back all thaw what was
// frozen before the failure is answered, and the thaw goes on through the list whatever one
// filespec answers.
#include <iterator>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kInconsistentSnap =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INCONSISTENT_SNAP);
constexpr int kInternal = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_SBL_DEV_ERROR);

int freezeOne(FileSpec* fileSpec) {
    return fileSpec->freeze();
}

int thawOne(FileSpec* fileSpec) {
    return fileSpec->thaw();
}

// Runs call on fileSpec under the operation's filespec lock when parallel operations are on.
// Answers the first failing lock call's status (0 when both passed); made tells whether call
// ran and callStatus is what it answered.
int lockedCall(Operation* operation, int (*call)(FileSpec*), FileSpec* fileSpec, bool& made,
               int& callStatus) {
    made = false;
    callStatus = 0;
    const bool locking = g_enableParallelOps == 1 && operation != nullptr;
    if (locking) {
        const int locked = operation->acquireLock(Operation::fileSpecLock);
        if (locked != 0) return locked;
    }
    callStatus = call(fileSpec);
    made = true;
    if (locking) return operation->releaseLock(Operation::fileSpecLock);
    return 0;
}

// A host file is frozen and thawed through the file system that holds it, once per call for
// all the host files of that file system; a file system named beside a host file in it is
// frozen once as well (a second write lock would fail). True when fileSpec's file system was
// handled already by this call, else that file system is noted as handled.
bool fileSystemAlreadyHandled(FileSpec* fileSpec, std::set<std::string>& handled) {
    if (dynamic_cast<FileSystem*>(fileSpec) != nullptr)
        return !handled.insert(fileSpec->getObjectName()).second;
    auto* hostFile = dynamic_cast<HostFile*>(fileSpec);
    if (hostFile == nullptr) return false;
    std::list<SoftPointer*> fileSystems;  // the host file's own entries
    // A host file whose file system is not known is handed to its freeze, which says why.
    if (hostFile->getFileSystemSoftPtrs(fileSystems) != 0 || fileSystems.empty()) return false;
    return !handled.insert(fileSystems.front()->getName()).second;
}

// Thaws one filespec for a failed freeze: under the lock when it can be had, else without it
// (a lock that cannot be taken must not keep a file system write-locked).
void thawAfterFailure(Operation* operation, FileSpec* fileSpec) {
    bool made = false;
    int thawed = 0;
    const int locked = lockedCall(operation, thawOne, fileSpec, made, thawed);
    if (!made) {
        SN_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Snapshot::freezeFilespecs: file-spec lock failed => %d, thawing %s without it\n",
                 locked, fileSpec->getObjectName());
        thawed = fileSpec->thaw();
    }
    if (thawed != 0)
        SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::freezeFilespecs: failed to thaw %s error: %d\n",
                 fileSpec->getObjectName(), thawed);
}

// The disk group under the filespec of softPtr, when it lies on the volume manager: a copy of
// its soft pointer in dgSoftPtr (null when there is none).
int diskGroupOf(Operation* operation, const SoftPointer& softPtr, const char* method,
                const std::string& snapName, HeldSoftPointer& dgSoftPtr) {
    dgSoftPtr.reset();
    int status = 0;
    Held<FileSpec> fileSpec(acquireOrFail<FileSpec>(operation, status, softPtr));
    if (!fileSpec) return status;
    bool volMgr = false;
    status = FileSpec::isVolMgr(fileSpec.get(), volMgr);
    if (status != 0) {
        SN_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::%s: %s failed in isVolMgr %s => %d\n", method,
                 snapName.c_str(), fileSpec->getObjectName(), status);
        return status;
    }
    if (!volMgr) {
        SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::%s: %s: %s is not under VolMgr\n", method,
                 snapName.c_str(), fileSpec->getObjectName());
        return 0;
    }
    SoftPointer* dg = nullptr;
    // A filespec without a disk group of its own has nothing to compare.
    const int found = fileSpec->getDiskGroupSoftPtr(dg);
    HeldSoftPointer made(dg);
    if (found == 0) dgSoftPtr = std::move(made);
    return 0;
}

}  // namespace

int Snapshot::freezeFilespecs() {
    Operation* operation = getOwnerOperation();
    const std::string name = getObjectName();
    SN_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::freezeFilespecs: %s: freeze %d filespecs\n",
             name.c_str(), static_cast<int>(m_fileSpecDevSoftPtrList.size()));

    // The disk-group configuration as it stands before the freeze: the thaw compares with it.
    for (SoftPointer* softPtr : m_fileSpecDevSoftPtrList) {
        HeldSoftPointer dgSoftPtr;
        int ret = diskGroupOf(operation, *softPtr, "freezeFilespecs", name, dgSoftPtr);
        if (ret != 0) return ret;
        if (dgSoftPtr == nullptr) continue;
        Held<DiskGroup> dg(acquireOrFail<DiskGroup>(operation, ret, *dgSoftPtr));
        if (!dg) return ret;
        ret = dg->getDgConfigInfo(dg->m_dgConfigInfo);
        if (ret != 0) {
            SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::freezeFilespecs: %s failed to get dg %s config information: %d\n",
                     name.c_str(), dg->getObjectName(), ret);
            return ret;
        }
    }

    bool nested = false;
    HeldList<FileSystem> nestedFileSystems;
    std::list<SoftPointer*> nestedSoftPtrs;  // entries of m_fileSpecDevSoftPtrList
    int ret = FileSystem::getRecursiveFileSystemMounts(m_fileSpecDevSoftPtrList, operation, nested,
                                                       nestedFileSystems, nestedSoftPtrs);
    if (ret != 0) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "Snapshot::freezeFilespecs: failed to detect recursive mountsret: %d\n", ret);
        return ret;
    }

    HeldList<FileSpec> frozen;  // in the order frozen
    std::set<std::string> handled;
    bool failed = false;
    // Freezes one acquired filespec; the reference goes to frozen or is released.
    auto freeze = [&](Held<FileSpec> fileSpec) {
        bool made = false;
        int frozeStatus = 0;
        const int locked = lockedCall(operation, freezeOne, fileSpec.get(), made, frozeStatus);
        if (made && frozeStatus == 0) {
            frozen.push_back(fileSpec.take());
        } else if (made) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::freezeFilespecs: failed to freeze %serror: %d\n",
                     fileSpec->getObjectName(), frozeStatus);
        }
        if (locked != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::freezeFilespecs: file-spec lock failed for %s => %d\n",
                     name.c_str(), locked);
            ret = locked;
            failed = true;
        } else if (frozeStatus != 0) {
            ret = frozeStatus;
            failed = true;
        }
    };

    for (SoftPointer* softPtr : m_fileSpecDevSoftPtrList) {
        if (nested && SoftPointer::find(nestedSoftPtrs, softPtr)) continue;
        int status = 0;
        Held<FileSpec> fileSpec(acquireOrFail<FileSpec>(operation, status, *softPtr));
        if (!fileSpec) {
            ret = status;
            failed = true;
            break;
        }
        if (fileSystemAlreadyHandled(fileSpec.get(), handled)) continue;
        freeze(std::move(fileSpec));
        if (failed) break;
    }
    // File systems mounted inside others go after the ones that hold them: the search hands
    // them innermost first (the order to take them off line), so they are taken from the back.
    // Nothing more is frozen once the call has failed: the failure would otherwise be lost to a
    // later success.
    if (nested && !failed) {
        while (!nestedFileSystems.empty()) {
            Held<FileSpec> fileSpec(nestedFileSystems.take(std::prev(nestedFileSystems.end())));
            if (fileSystemAlreadyHandled(fileSpec.get(), handled)) continue;
            freeze(std::move(fileSpec));
            if (failed) break;
        }
    }
    // The file systems not frozen go back before the frozen ones are thawed.
    nestedFileSystems.clear();

    if (failed)
        for (FileSpec* fileSpec : frozen) thawAfterFailure(operation, fileSpec);
    return failed ? ret : 0;
}

int Snapshot::thawFilespecs() {
    Operation* operation = getOwnerOperation();
    const std::string name = getObjectName();
    int thawFailure = 0;
    int lockFailure = 0;
    std::set<std::string> handled;
    // Every filespec is thawed whatever another one answers: a file system left frozen blocks
    // its writers until somebody thaws it by hand.
    for (SoftPointer* softPtr : m_fileSpecDevSoftPtrList) {
        int status = 0;
        Held<FileSpec> fileSpec(acquireOrFail<FileSpec>(operation, status, *softPtr));
        if (!fileSpec) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::thawFilespecs: failed to acquire %s error: %d\n",
                     softPtr->getName().c_str(), status);
            thawFailure = status;
            continue;
        }
        if (fileSystemAlreadyHandled(fileSpec.get(), handled)) continue;
        bool made = false;
        int thawed = 0;
        const int locked = lockedCall(operation, thawOne, fileSpec.get(), made, thawed);
        if (locked != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::thawFilespecs: file-spec lock failed for %s => %d\n",
                     fileSpec->getObjectName(), locked);
            if (lockFailure == 0) lockFailure = locked;
            if (!made) thawed = fileSpec->thaw();
        }
        if (thawed != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::thawFilespecs: failed to thaw %s error: %d\n",
                     fileSpec->getObjectName(), thawed);
            thawFailure = thawed;
        }
    }
    if (lockFailure != 0) return lockFailure;
    if (thawFailure != 0) return thawFailure;

    // A disk group whose configuration changed while it was frozen may not be what the
    // snapshot holds.
    for (SoftPointer* softPtr : m_fileSpecDevSoftPtrList) {
        HeldSoftPointer dgSoftPtr;
        int ret = diskGroupOf(operation, *softPtr, "thawFilespecs", name, dgSoftPtr);
        if (ret != 0) return ret;
        if (dgSoftPtr == nullptr) continue;
        Held<DiskGroup> dg(acquireOrFail<DiskGroup>(operation, ret, *dgSoftPtr));
        if (!dg) return ret;
        bool match = false;
        ret = dg->checkDgConfigInfo(dg->m_dgConfigInfo, match);
        if (ret != 0) {
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::thawFilespecs: %s failed to checkDgConfigInfo\n", name.c_str());
            return ret;
        }
        if (!match) {
            if (operation != nullptr)
                operation->reportError(
                    name, getClassName(), kInconsistentSnap, CRBL_ADMINERROR_LEVEL, 1093,
                    "DiskGroup %s configuration has changed\n", dg->getObjectName());
            return kInconsistentSnap;
        }
    }
    return 0;
}

int Snapshot::deactivateFileSpecs() {
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::deactivateFileSpecs: %s\n", getObjectName());
    CRBL_ASSERT(m_isVerified);
    if (!m_isVerified) return kInternal;
    SoftPointerList fileSpecs(m_fileSpecDevSoftPtrList.view());
    return FileSpec::deactivateFilespecs(fileSpecs, getOwnerOperation());
}

int Snapshot::activateFileSpecs() {
    SN_TRACE(CRBL_INFO_LEVEL, "Snapshot::activateFileSpecs: %s\n", getObjectName());
    CRBL_ASSERT(m_isVerified);
    CRBL_ASSERT(NULL != m_stoc_p);
    if (!m_isVerified || m_stoc_p == nullptr) return kInternal;
    {
        SoftPointerList fileSpecs(m_fileSpecDevSoftPtrList.view());
        const int prepared = m_stoc_p->prepareFileSpecsInStoc(fileSpecs);
        if (prepared != 0) return prepared;
    }
    SoftPointerList fileSpecs(m_fileSpecDevSoftPtrList.view());
    const int ret = FileSpec::activateFilespecs(fileSpecs, getOwnerOperation());
    m_isVerified = false;
    setStoc(nullptr, true);
    return ret;
}
