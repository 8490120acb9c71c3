/*
 * Serves the different kinds of file spec through one interface: it acquires, releases and
 * classifies them, guards volume manager work with vmConfigLock, and settles names. The class name
 * string selects the subclass, so acquire, release, getTypeName and isVolMgr must know the same
 * four classes. acquireVmLock sets a lockHeld flag that the caller hands on to releaseVmLock.
 * checkAndGenerateName leaves the judgement of a name to a FileSpecNameChecker and finishes by
 * fetching the reserved names from it.
 */
#include "sbl/host/FileSpec.h"

#include <algorithm>
#include <memory>
#include <new>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TaggedNameGenerator.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpecNameChecker.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Command types that never take the volume-manager lock: the snapshot connects.
constexpr int kSnapConnect = 5;
constexpr int kKvapiSnapshotConnect = 44;
constexpr int kKvapiDatasetSnapConnect = 76;
// The host has volume-manager assistants, but none of the selected type.
constexpr int kNoSelectableVmAssistant =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);

// A name generator's sequence has no end without a length limit, so a checker that never
// finds a candidate available would keep the loop going for ever: after this many candidates
// the choice gives up as if the generator had run out.
constexpr int kMaxGeneratedCandidates = 10000;

bool isSnapConnect(const Operation* operation) {
    const int type = operation->getCmdType();
    return type == kSnapConnect || type == kKvapiSnapshotConnect ||
           type == kKvapiDatasetSnapConnect;
}

// Compares the text, not the pointers, and a null class name matches nothing, so getClassName()
// results can be passed straight in.
bool isClass(const char* className, const char* wanted) {
    return className != nullptr && std::string(className) == wanted;
}

}  // namespace

FileSpec::FileSpec(const char* objName, const char* className)
    : SblCommon(objName, className),
      m_translated(false),
      m_requireDeviceConfigInfo(false),
      m_ioNotStopped(true) {
    FS_TRACE(CRBL_DEBUG_LEVEL, "FileSpec::FileSpec: %s:%s\n", className ? className : "",
             objName ? objName : "");
}

FileSpec::~FileSpec() {
    FS_TRACE(CRBL_DEBUG_LEVEL, "FilerSpec::~FileSpec %s:%s\n", m_className ? m_className.get() : "",
             m_objName ? m_objName.get() : "");
}

int FileSpec::getFilerDirSoftPtrs(std::list<SoftPointer*>&) {
    return 0;
}

// An unknown class name asserts, sets status to CRBL_ERROR_SBL_DEV_ERROR and gives null; the four
// known classes leave status to their own acquire.
FileSpec* FileSpec::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string className = softPointer.getClassName();
    if (className == "DiskGroup") return DiskGroup::acquire(operation, status, softPointer);
    if (className == "HostVolume") return HostVolume::acquire(operation, status, softPointer);
    if (className == "FileSystem") return FileSystem::acquire(operation, status, softPointer);
    if (className == "HostFile") return HostFile::acquire(operation, status, softPointer);
    FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpec::acquire: unknown class %s\n", className.c_str());
    CRBL_ASSERT(false);
    status = CRBL_ERROR_SBL_DEV_ERROR;
    return nullptr;
}

// Undoes acquire through the same subclass. The static_cast is unchecked, so getClassName() must
// name the object's real type. Null is accepted and gives 0.
int FileSpec::release(FileSpec* fileSpec) {
    if (fileSpec == nullptr) return 0;
    const char* className = fileSpec->getClassName();
    if (isClass(className, "DiskGroup"))
        return DiskGroup::release(static_cast<DiskGroup*>(fileSpec));
    if (isClass(className, "HostVolume"))
        return HostVolume::release(static_cast<HostVolume*>(fileSpec));
    if (isClass(className, "FileSystem"))
        return FileSystem::release(static_cast<FileSystem*>(fileSpec));
    if (isClass(className, "HostFile")) return HostFile::release(static_cast<HostFile*>(fileSpec));
    CRBL_ASSERT(false);
    return CRBL_ERROR_SBL_DEV_ERROR;
}

// A failed release does not stop the loop; the individual codes are dropped and the result is 0 in
// every case.
int FileSpec::releaseList(const std::list<FileSpec*>& fileSpecs) {
    for (FileSpec* fileSpec : fileSpecs) release(fileSpec);
    return 0;
}

// All or nothing for the caller's list: objects gather in a local list and move over only after
// the last acquire has succeeded. If the third of five pointers fails, fileSpecs is as it was
// before the call. A null entry also ends the call, with CRBL_ERROR_NOT_FOUND.
int FileSpec::acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                          HeldList<FileSpec>& fileSpecs) {
    HeldList<FileSpec> acquired;
    for (const SoftPointer* sp : softPointers) {
        int status = 0;
        FileSpec* fileSpec = sp != nullptr ? acquire(operation, status, *sp) : nullptr;
        if (fileSpec == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        acquired.push_back(fileSpec);
    }
    fileSpecs.splice(fileSpecs.end(), acquired);
    return 0;
}

std::string FileSpec::getTypeName(FileSpec* fileSpec) {
    const char* className = fileSpec != nullptr ? fileSpec->getClassName() : nullptr;
    if (isClass(className, "DiskGroup")) return "Disk Group";
    if (isClass(className, "HostVolume")) return "Host Volume";
    if (isClass(className, "FileSystem")) return "File System";
    if (isClass(className, "HostFile")) return "Host File";
    return "Unknown";
}

// Disk groups and host volumes always count as volume manager objects, while file systems and host
// files have to be asked. On a null object or an unknown class volMgr is false and the return code
// is nonzero.
int FileSpec::isVolMgr(FileSpec* fileSpec, bool& volMgr) {
    volMgr = false;
    CRBL_ASSERT(NULL != fileSpec);
    if (fileSpec == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    const char* className = fileSpec->getClassName();
    if (isClass(className, "FileSystem"))
        return static_cast<FileSystem*>(fileSpec)->isVolMgr(volMgr);
    if (isClass(className, "HostFile")) return static_cast<HostFile*>(fileSpec)->isVolMgr(volMgr);
    const bool dgOrHv = isClass(className, "DiskGroup") || isClass(className, "HostVolume");
    CRBL_ASSERT(dgOrHv);
    if (!dgOrHv) return CRBL_ERROR_SBL_DEV_ERROR;
    volMgr = true;
    return 0;
}

// Goes from the file spec to its meta devices and acquires each just long enough to read its
// pointer. Entries are appended as they are found, so after a failure on the third meta device
// luns can already hold those of the first two. A meta device without a pointer is passed over.
int FileSpec::getVizizSoftPtrs(FileSpec* fileSpec, std::list<SoftPointer*>& luns) {
    Operation* operation = fileSpec != nullptr ? fileSpec->getOwnerOperation() : nullptr;
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    std::list<SoftPointer*> metaDevices;
    int ret = fileSpec->getMetaDeviceSoftPtrs(metaDevices);
    if (ret != 0) return ret;
    for (SoftPointer* mdSoftPtr : metaDevices) {
        CRBL_ASSERT(NULL != mdSoftPtr);
        if (mdSoftPtr == nullptr) continue;
        int status = 0;
        MetaDevice* md = MetaDevice::acquire(operation, status, *mdSoftPtr);
        if (md == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        SoftPointer* lun = md->getVizizSoftPtr();
        if (lun != nullptr) luns.push_back(lun);
        MetaDevice::release(md);
    }
    return 0;
}

// Takes vmConfigLock only for a volume manager object whose assistant reports eVmCanFabricateDg. A
// return of 0 does not mean that the lock was taken; lockHeld carries what releaseVmLock needs to
// know.
int FileSpec::acquireVmLock(FileSpec* fileSpec, Operation* operation, bool& lockHeld) {
    lockHeld = false;
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::acquireVmLock: started\n");
    if (g_enableParallelOps == 0 || isSnapConnect(operation)) return 0;
    // A command that holds the lock from its name choice through its creation (storage
    // create) has it already.
    if (operation != nullptr && operation->holdsLock(Operation::vmConfigLock)) return 0;

    bool volMgr = false;
    int ret = isVolMgr(fileSpec, volMgr);
    if (ret != 0 || !volMgr) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::acquireVmLock: bVolMgr = %s, ret = %d \n",
                 volMgr ? "true" : "false", ret);
        return ret;
    }

    ErrorReportList saved;
    // Finding no assistant is acceptable below, so reports from that lookup must not stay on the
    // command. The earlier reports are set aside, and the successful end clears the list and puts
    // them back.
    operation->saveErrorReportList(saved);
    VmAssistant* assistant = nullptr;
    ret = DiskGroup::getVmAssistant(operation, assistant);
    // Without a usable assistant no lock is taken: this branch runs on to the common end and
    // returns 0 with lockHeld false.
    if (ret == CRBL_ERROR_VOLUME_MGR_ERROR || ret == kNoSelectableVmAssistant) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::acquireVmLock:  vm assistant not found \n");
    } else if (ret != 0) {
        ErrorReport::cleanErrorReportList(saved, "FileSpec::acquireVmLock");
        return ret;
    } else {
        bool canFabricate = false;
        std::string errorText;
        ret = assistant->hasCapability(eVmCanFabricateDg, canFabricate, errorText);
        if (ret != 0) {
            ErrorReport::cleanErrorReportList(saved, "FileSpec::acquireVmLock");
            operation->reportError("FileSpec", "???", ret, CRBL_ADMINERROR_LEVEL, 2633,
                                   "Failed to read Volume Manager's capability : %s",
                                   errorText.c_str());
            return ret;
        }
        if (canFabricate) {
            // At 1 the lock is really taken. At another nonzero value, such as 2, only the flag is
            // set, and releaseVmLock skips the release by the same test.
            if (g_enableParallelOps == 1) {
                // The lock reports its own failure (a positive code): it is never taken for
                // held.
                ret = operation->acquireLock(Operation::vmConfigLock);
                if (ret != 0) {
                    ErrorReport::cleanErrorReportList(saved, "FileSpec::acquireVmLock");
                    return ret;
                }
            }
            lockHeld = true;
        }
    }
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
    return 0;
}

// Repeats the early exits of acquireVmLock, so g_enableParallelOps must not change between the two
// calls: going from 1 to 0 would leave the lock held.
int FileSpec::releaseVmLock(FileSpec*, Operation* operation, bool lockHeld) {
    if (g_enableParallelOps == 0 || isSnapConnect(operation)) return 0;
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpec::releaseVmLock: vmLockHeld = %s\n",
             lockHeld ? "true" : "false");
    if (!lockHeld || g_enableParallelOps != 1) return 0;
    return operation->releaseLock(Operation::vmConfigLock);
}

// An empty name asks for a generated one; any other name is only checked. On success reservedNames
// is replaced by the checker's list, on failure it is untouched. After a failed generation name
// can hold the last candidate, so passing it in again would check that candidate instead of
// generating.
int FileSpec::checkAndGenerateName(std::list<std::string>& reservedNames, std::string& name,
                                   const std::string& typeName, FileSpecNameChecker& checker,
                                   const std::string& baseName, int maxLength, int tag) {
    if (name.empty()) {
        std::unique_ptr<NameGenerator> generator;
        // Only -1 selects the generator without a tag; 0 is passed on as a tag like other values.
        if (tag == -1)
            generator.reset(new (std::nothrow) TypedNameGenerator(typeName, baseName, maxLength));
        else
            generator.reset(new (std::nothrow)
                                TaggedNameGenerator(typeName, baseName, tag, maxLength));
        if (!generator) return CRBL_ERROR_NO_MEMORY;
        // Stands when the loop runs out without a break, so 10000 unavailable candidates give the
        // same code as a generator that fails.
        int result = CRBL_ERROR_CONFLICTING_ENTITY;
        for (int tries = 0; tries < kMaxGeneratedCandidates; ++tries) {
            std::string candidate;
            int ret = generator->generateName(candidate);
            if (ret != 0) {
                CRBL_ASSERT(10 == ret);
                result = CRBL_ERROR_CONFLICTING_ENTITY;
                break;
            }
            name = candidate;
            // An invalid candidate ends the search; only an unavailable one leads to the next. If
            // the first two candidates are taken and the third is free, the loop leaves with tries
            // at 2 and result 0.
            if (!checker.isValid(name)) {
                result = CRBL_ERROR_INVALID_NAME;
                break;
            }
            bool available = false;
            ret = checker.available(name, available);
            if (ret != 0) {
                result = ret;
                break;
            }
            if (available) {
                result = 0;
                break;
            }
        }
        if (result != 0) return result;
    } else {
        if (!checker.isValid(name)) return CRBL_ERROR_INVALID_NAME;
        bool available = false;
        int ret = checker.available(name, available);
        if (ret != 0) return ret;
        if (!available) return CRBL_ERROR_NAME_INUSE;
    }
    reservedNames = checker.generateNames(name);
    return 0;
}

// Changes the list passed in and returns a copy of it. Adding c to {a, b} gives {a, b, c}; adding
// b asserts and leaves {a, b}, so the name is not entered twice.
std::list<std::string> FileSpec::generateUniqueNames(FileSpecNameChecker&, const std::string& name,
                                                     std::list<std::string>& reservedNames) {
    const bool fresh =
        std::find(reservedNames.begin(), reservedNames.end(), name) == reservedNames.end();
    CRBL_ASSERT(fresh);
    if (fresh) reservedNames.push_back(name);
    return reservedNames;
}

// Returns a new copy of the first record with the same class and path, which the caller must
// delete. Null means no match, or that the copy could not be allocated.
FileSpecSet* FileSpec::findFileSpecRecord(const std::list<FileSpecSet*>& records,
                                          const std::string& className, const std::string& path) {
    for (const FileSpecSet* record : records) {
        if (record == nullptr || record->className != className) continue;
        // Local copies keep the record and the caller's path unchanged whatever isSamePath does
        // with its arguments.
        std::string a = record->src;
        std::string b = path;
        if (FileSystem::isSamePath(a, b)) return new (std::nothrow) FileSpecSet(*record);
    }
    return nullptr;
}
