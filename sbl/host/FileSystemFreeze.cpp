// Freeze and thaw of a file system, the activation and deactivation of lists of file systems
// under the host-wide locks, and nested mounts: file systems mounted inside another one's
// directory tree that must be unmounted first and mounted last.
#include <stdint.h>

#include <algorithm>
#include <new>
#include <set>

#include "assistant/i86pc/FsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemNesting.h"

#define FSYS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESYSTEM, __VA_ARGS__)

namespace fsnesting {

// A name is nested if it is longer than the other, starts with it and goes on at a slash. "/a/b"
// therefore lies in "/a" while "/ab" does not, and "/a" lies in "/" because that name itself ends
// in a slash. Equal names make no pair.
bool sortAndFindNested(std::list<std::string>& names, std::string& child, std::string& parent) {
    // The descending order stays in the caller's list, found pair or not, and puts children before
    // their parents: "/a", "/a/b" and "/a.x" become "/a/b", "/a.x", "/a".
    names.sort();
    names.reverse();
    // Comparing neighbours only misses a parent separated from its child by a sibling such as
    // "/a.x" ('.' sorts before '/'), so every pair is looked at.
    for (const std::string& inner : names)
        for (const std::string& outer : names)
            if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                (inner[outer.size()] == '/' || (!outer.empty() && outer.back() == '/'))) {
                // The first pair found is enough; getRecursiveFileSystemMounts only traces it and
                // then works on the whole list.
                child = inner;
                parent = outer;
                return true;
            }
    return false;
}

}  // namespace fsnesting

namespace {

// The volume-manager lock and, with parallel operations, the host-entity lock around one
// activation or deactivation.
class ListLocks {
  public:
    // Nothing is locked yet, and no destructor unlocks: each successful take needs its own give.
    // Both pointers are borrowed and must outlive the object.
    ListLocks(FileSpec* fileSpec, Operation* operation)
        : fileSpec(fileSpec), operation(operation) {}
    // vmFailed tells a volume-manager lock failure from a host-entity lock one.
    int take(bool& vmFailed) {
        vmFailed = false;
        // The volume-manager lock is taken first and given back last; keep this order the same in
        // take and give.
        int ret = FileSpec::acquireVmLock(fileSpec, operation, vmHeld);
        if (ret != 0) {
            vmFailed = true;
            return ret;
        }
        if (g_enableParallelOps == 1) {
            ret = operation->acquireLock(Operation::fileSpecLock);
            // Only a negative result is a failure of the host-entity lock. The volume-manager lock
            // is then released again, so a failed take leaves the caller nothing to give back.
            if (ret < 0) {
                FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
                return ret;
            }
        }
        return 0;
    }
    // fileSpecFailed tells a host-entity lock failure from a volume-manager lock one.
    int give(bool& fileSpecFailed) {
        fileSpecFailed = false;
        // The setting must not change between take and give, or the host-entity lock would stay
        // held or be released without having been taken.
        if (g_enableParallelOps == 1) {
            int ret = operation->releaseLock(Operation::fileSpecLock);
            if (ret < 0) {
                fileSpecFailed = true;
                // The volume-manager lock is released even now. Its own result is dropped, because
                // the first failure is the one returned.
                FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
                return ret;
            }
        }
        return FileSpec::releaseVmLock(fileSpec, operation, vmHeld);
    }

  private:
    FileSpec* fileSpec;
    Operation* operation;
    // Carries what acquireVmLock recorded over to releaseVmLock, which is why take and give must
    // be called on the same object.
    bool vmHeld = false;
};

}  // namespace

// Freezes through the assistant and keeps the cookie it hands out for thaw. The assistant must
// already be set, as it is not looked up here the way disconnect does it. Each successful freeze
// needs a thaw before the next one, which would overwrite the cookie.
int FileSystem::freeze() {
    Operation* operation = getOwnerOperation();
    const char* name = getObjectName();
    if (!exists()) {
        if (operation != nullptr)
            operation->reportError(
                name, getClassName(), CRBL_ERROR_FS_FREEZE_FAILED, CRBL_COMMANDERROR_LEVEL, 1190,
                "Unable to freeze File System: %s.  Verify file system type \n", name);
        return CRBL_ERROR_FS_FREEZE_FAILED;
    }
    CRBL_ASSERT(NULL != m_fsAssistant);
    if (m_fsAssistant == nullptr) return CRBL_ERROR_FS_FREEZE_FAILED;
    bool canFreeze = false;
    std::string errorText;
    // The answer is only traced; the result comes from the freeze call below.
    int ret = m_fsAssistant->hasCapability(eFsCanFreeze, canFreeze, errorText);
    if (ret != 0)
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::freeze: FS::hasCapability failed => %d : %s\n", ret,
                   errorText.c_str());
    else if (!canFreeze)
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "FileSystem::freeze: %s => fs freeze is not supported\n", name);
    CRBL_ASSERT(!m_fsFrozen);
    errorText.clear();
    void* cookie = nullptr;
    ret = m_fsAssistant->freezeFileSystem(name, g_freezeTimeout, cookie, errorText);
    // Stored before ret is looked at, so the member may hold a value after a failure too;
    // m_fsFrozen tells whether a freeze is in force.
    m_freezeCookie = cookie;
    if (ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSystem::freeze: %s => error: %d: %s\n", name, ret,
                   errorText.c_str());
        if (operation != nullptr)
            operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1032,
                                   "File System Manager failed to freeze File System %s: %s\n",
                                   name, errorText.c_str());
    } else {
        m_fsFrozen = true;
        // The cookie is narrowed to fit %x, so where pointers are wider than unsigned the trace
        // shows only its low part.
        FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::freeze: %s => cookie: %x freeze timeout:%d\n",
                   name, static_cast<unsigned>(reinterpret_cast<uintptr_t>(cookie)),
                   g_freezeTimeout);
    }
    return ret;
}

// Hands the cookie saved by freeze back to the assistant. A file system that does not exist, or
// has no assistant, gives 1 and leaves cookie and flag as they were.
int FileSystem::thaw() {
    Operation* operation = getOwnerOperation();
    const char* name = getObjectName();
    if (!exists()) {
        if (operation != nullptr)
            operation->reportError(name, getClassName(), 1, CRBL_COMMANDERROR_LEVEL, 1191,
                                   "Unable to thaw File System: %s.  Verify file system type \n",
                                   name);
        return 1;
    }
    CRBL_ASSERT(NULL != m_fsAssistant);
    CRBL_ASSERT(m_fsFrozen);
    if (m_fsAssistant == nullptr) return 1;
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::thaw: %s cookie=%x\n", name,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_freezeCookie)));
    std::string errorText;
    int ret = m_fsAssistant->thawFileSystem(name, m_freezeCookie, errorText);
    // Whatever the answer, the freeze is over: the lock cannot be given back twice.
    m_freezeCookie = nullptr;
    m_fsFrozen = false;
    if (ret != 0 && operation != nullptr)
        operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1033,
                               "File System Manager failed to thaw File System %s: %s\n", name,
                               errorText.c_str());
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::thaw: %s => %d:%s\n", name, ret, errorText.c_str());
    return ret;
}

// Mounts in list order, so a parent must stand before the file systems nested in it. Locks are
// taken and given back for each file system separately. The first failure ends the loop and leaves
// the earlier ones mounted; an empty list gives 0.
int FileSystem::activateFileSystems(const std::list<FileSystem*>& fileSystems,
                                    Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::activateFileSystems: %d file systems\n",
               static_cast<int>(fileSystems.size()));
    int ret = 0;
    for (FileSystem* fs : fileSystems) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activateFileSystems: %s\n",
                   fs->getObjectName());
        // activate gets an object already marked as existing; deactivate and freeze refuse one
        // that is not.
        fs->setExists(true);
        ListLocks locks(fs, operation);
        bool vmFailed = false, fileSpecFailed = false;
        ret = locks.take(vmFailed);
        if (ret != 0) return ret;
        ret = fs->activate();
        // The locks are given back before the result of activate is looked at, so a failed
        // activation does not keep them. If both fail, the lock error is returned.
        int lockRet = locks.give(fileSpecFailed);
        if (lockRet != 0) return lockRet;
        if (ret != 0) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::activateFileSystems: failed to activate %serror: %d\n",
                       fs->getObjectName(), ret);
            return ret;
        }
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::activateFileSystems: ret: %d\n", ret);
    return 0;
}

// Unmounts in list order, so nested file systems must come first. On failure those already down
// are mounted again in reverse: with "/a/b/c", "/a/b" and "/a", a failure at the third brings back
// "/a/b" and then "/a/b/c".
int FileSystem::deactivateFileSystems(const std::list<FileSystem*>& fileSystems,
                                      Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::deactivateFileSystems: %d file systems\n",
               static_cast<int>(fileSystems.size()));
    std::list<FileSystem*> done;
    int ret = 0;
    for (FileSystem* fs : fileSystems) {
        // A file system that is not live does not enter done either, so the rollback does not
        // mount something that was down before.
        if (!fs->exists()) {
            FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::deactivateFileSystems: %s is not live\n",
                       fs->getObjectName());
            continue;
        }
        ListLocks locks(fs, operation);
        bool vmFailed = false, fileSpecFailed = false;
        ret = locks.take(vmFailed);
        // A host-entity lock failure returns at once and leaves those in done unmounted; mounting
        // them again would need that same lock. A volume-manager lock failure goes on to the
        // rollback.
        if (ret != 0 && !vmFailed) return ret;
        if (ret == 0) {
            ret = fs->deactivate();
            int lockRet = locks.give(fileSpecFailed);
            if (lockRet != 0 && fileSpecFailed) return lockRet;
            if (ret == 0) {
                done.push_back(fs);
                // A failing give of the volume-manager lock is rolled back like a failing
                // unmount: the file system is down already.
                ret = lockRet;
            }
        }
        if (ret != 0) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::deactivateFileSystems: failed to deactivate %serror: %d\n",
                       fs->getObjectName(), ret);
            // The rollback's activations run with deferred activation off, and it is not switched
            // on again here.
            operation->setDeferredActivation(false);
            std::list<FileSystem*> back(done.rbegin(), done.rend());
            // The result is ignored: the caller gets the error that started the rollback, not one
            // from the rollback itself.
            activateFileSystems(back, operation);
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::deactivateFileSystems: ret: %d\n", ret);
            return ret;
        }
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::deactivateFileSystems: ret: %d\n", ret);
    return 0;
}

// Collects the file systems that do not support a freeze with recursive mounts and looks for one
// mounted inside another. If there is one, fileSystems receives them acquired, children first, as
// deactivateFileSystems needs them. Go by nested, not by nestedFileSpecs: two unrelated candidates
// leave that list filled with nested false. Its pointers are those of fileSpecs, not copies.
int FileSystem::getRecursiveFileSystemMounts(const std::list<SoftPointer*>& fileSpecs,
                                             Operation* operation, bool& nested,
                                             HeldList<FileSystem>& fileSystems,
                                             std::list<SoftPointer*>& nestedFileSpecs) {
    nested = false;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::getRecursiveFileSystemMounts: %d file specs\n",
               static_cast<int>(fileSpecs.size()));
    int ret = 0;
    std::list<std::string> candidates;
    bool stopped = false;
    for (SoftPointer* softPtr : fileSpecs) {
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(operation, status, *softPtr));
        if (!fileSpec) {
            FSYS_TRACE(CRBL_FATALERROR_LEVEL,
                       "FileSystem::getRecursiveFileSystemMounts: failed to acquire filespec: %s\n",
                       softPtr->getName().c_str());
            // The caller must not go on as if the search had found nothing.
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            stopped = true;
            break;
        }
        std::list<SoftPointer*> fsSoftPtrs;
        if (fileSpec->getFileSystemSoftPtrs(fsSoftPtrs) != 0) continue;
        for (SoftPointer* fsSoftPtr : fsSoftPtrs) {
            FileSystem* fs = FileSystem::acquire(operation, status, *fsSoftPtr);
            if (fs == nullptr) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::getRecursiveFileSystemMounts: failed to acquire "
                           "filesystem: %s\n",
                           fsSoftPtr->getName().c_str());
                ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
                stopped = true;
                break;
            }
            // Starting from true, a failed query counts as support, so only a clear no makes a
            // candidate.
            bool supported = true;
            if (fs->isFsSupportsRecursiveMountFreeze(supported) == 0 && !supported) {
                // Added once per matching file system, so a file spec with two of them is listed
                // twice until the repeats are removed below.
                nestedFileSpecs.push_back(softPtr);
                candidates.push_back(fs->getObjectName());
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::getRecursiveFileSystemMounts: added filesystem: %s\n",
                           fs->getObjectName());
            }
            FileSystem::release(fs);
        }
        // A file system's own list holds a new soft pointer naming itself.
        SoftPointerList ownList;
        // Only for a file spec that is itself a FileSystem does ownList take the pointers over;
        // those of other file specs are left alone. The splice empties fsSoftPtrs, so it must
        // follow the loop above, and it precedes the break so that a stopped search hands them
        // over too.
        if (dynamic_cast<FileSystem*>(fileSpec.get()) != nullptr)
            ownList.splice(ownList.end(), fsSoftPtrs);
        if (stopped) break;
    }
    if (stopped) {
        nestedFileSpecs.clear();
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::getRecursiveFileSystemMounts: ret: %d isRecursive:%d\n", ret, 0);
        return ret;
    }
    // Nesting needs two file systems, so with fewer the list is emptied and the answer is no.
    if (candidates.size() < 2) {
        nestedFileSpecs.clear();
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getRecursiveFileSystemMounts: no recursive workaround required\n");
        return 0;
    }
    std::set<SoftPointer*> seen;
    // Keeps the first of each pointer and the order of the list. Pointers are compared, not names,
    // so two soft pointers to the same object both stay.
    for (auto it = nestedFileSpecs.begin(); it != nestedFileSpecs.end();)
        it = seen.insert(*it).second ? std::next(it) : nestedFileSpecs.erase(it);

    std::string child, parent;
    nested = fsnesting::sortAndFindNested(candidates, child, parent);
    if (nested) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::getRecursiveFileSystemMounts: found recursive mountpoints "
                   "child:%s parent:%s\n",
                   child.c_str(), parent.c_str());
        // All candidates are acquired, not just the pair found, in the descending order
        // sortAndFindNested left behind.
        for (const std::string& name : candidates) {
            SoftPointer* softPtr = nullptr;
            ret = FileSystem::makeCname(operation, name, softPtr);
            // Owns the pointer from here on, so the break below does not lose it.
            HeldSoftPointer softPtrHeld(softPtr);
            if (ret != 0) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::getRecursiveFileSystemMounts: makeCname failed for:%s\n",
                           name.c_str());
                break;
            }
            int status = 0;
            FileSystem* fs = FileSystem::acquire(operation, status, *softPtr);
            softPtrHeld.reset();
            if (fs == nullptr) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::getRecursiveFileSystemMounts: failed to acquire "
                           "filesystem %s\n",
                           name.c_str());
                break;
            }
            fileSystems.push_back(fs);
        }
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::getRecursiveFileSystemMounts: ret: %d isRecursive:%d\n", ret,
               nested ? 1 : 0);
    return ret;
}

// Acquires every file system before the first is activated, so a name that cannot be resolved
// leaves all of them unmounted. An empty list gives 0.
int FileSystem::activateRecursiveFileSystems(const std::list<std::string>& mntPoints,
                                             Operation* operation) {
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activateRecursiveFileSystems: %d mount points\n",
               static_cast<int>(mntPoints.size()));
    int ret = 0;
    std::list<FileSystem*> fileSystems;
    if (!mntPoints.empty()) {
        std::list<std::string> names(mntPoints);
        // Ascending order puts a prefix first, so "/a" is mounted before "/a/b". The sorting is
        // done on a copy, as the caller's list is const.
        names.sort();
        for (const std::string& name : names) {
            SoftPointer* softPtr = nullptr;
            ret = FileSystem::makeCname(operation, name, softPtr);
            HeldSoftPointer softPtrHeld(softPtr);
            if (ret != 0) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::activateRecursiveFileSystems: makeCname failed for:%s\n",
                           name.c_str());
                break;
            }
            int status = 0;
            FileSystem* fs = FileSystem::acquire(operation, status, *softPtr);
            softPtrHeld.reset();
            if (fs == nullptr) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "FileSystem::activateRecursiveFileSystems: failed to acquire "
                           "filesystem %s\n",
                           name.c_str());
                // Keeps ret from staying 0, which would let the activation below run on an
                // incomplete list.
                ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
                break;
            }
            fileSystems.push_back(fs);
        }
        if (ret == 0) ret = activateFileSystems(fileSystems, operation);
        // Runs after a break as well and releases just what was acquired, since a null result is
        // not added to the list.
        for (FileSystem* fs : fileSystems) FileSystem::release(fs);
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activateRecursiveFileSystems: ret: %d\n", ret);
    return ret;
}
