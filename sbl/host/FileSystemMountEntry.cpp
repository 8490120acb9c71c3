// Mount-table entries, persistent mounts and the file-system cookie of a device.
#include <new>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "common/command_types.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemInternal.h"
#include "sbl/host/PhysicalDevice.h"

using fsys::sharedOperation;
using fsys::str;
using fsys::theOsAssistant;

namespace {

// Clears mp first, so a null operation leaves the caller with a null pointer and not a stale one.
// Callers test the pointer as well as the code.
int mpAssistantOf(Operation* operation, MpAssistant*& mp) {
    mp = nullptr;
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    return operation->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
}

}  // namespace

// Returns 0 when a persistent mount is possible and an error code otherwise. The checks go from
// the OS to the partition, the file-system assistant and the multipath assistant, each needed only
// if the earlier ones did not settle the answer. When the multipath assistant mounts by UUID, a
// successful call also leaves the cookie in m_fsCookie.
int FileSystem::fsOkForPersistentMount(Operation* operation) {
    const std::string mountPoint = str(getObjectName());
    uint32_t protocol = getProtocol();
    // The partition rules concern only a file system lying directly on a LUN; anything else passes
    // at once.
    if (protocol != kFsProtocolLun || m_physDevSoftPtr == nullptr) return 0;

    OsAssistant* os = theOsAssistant();
    CRBL_ASSERT(NULL != os);
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    bool wholeDeviceOk = false;
    std::string errorText;
    int ret =
        os->hasCapability(eOsCanSupportPersistentMountWithoutPartition, wholeDeviceOk, errorText);
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1790,
                                   "Internal error in OS::hasCapability: %s\n", errorText.c_str());
        return ret;
    }
    // An OS that can mount a whole device persistently needs no partition, so the device is never
    // acquired and m_fsCookie stays untouched.
    if (wholeDeviceOk) return 0;

    int status = 0;
    // The device is held only while its partition name and count are read. Both are copied into
    // locals, since the messages below are built after the reset.
    Held<PhysicalDevice> pd(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
    if (!pd) return status;
    std::string partition;
    ret = pd->getPartitionName(partition);
    const int partitions = pd->getPartitionCount();
    const std::string device = m_physDevSoftPtr->getName();
    pd.reset();
    // Exactly one partition is required here: none gives this error, two or more the next one, and
    // only a return of 0 leaves a usable name in partition.
    if (ret == CRBL_ERROR_NOT_FOUND) {
        if (operation != nullptr)
            operation->reportError(
                mountPoint, "FileSystem", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1791,
                "Device %s does not have a partition. A single partition is required to support "
                "a persistent mount for file system %s. Retry command with '-nopersist' option\n",
                device.c_str(), mountPoint.c_str());
        return ret;
    }
    if (ret == CRBL_ERROR_FOUND_TOO_MANY) {
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1792,
                                   "Kelvane does not support devices with more then one "
                                   "partition: %s - %d partitions.\n",
                                   device.c_str(), partitions);
        return ret;
    }
    // Any other failure is passed on without a report on the operation.
    if (ret != 0) return ret;

    // The assistant is looked up once and kept in the member, where readFileSystemCookieFromDevice
    // finds it too.
    if (m_fsAssistant == nullptr) m_fsAssistant = getFsAssistant(m_fsType);
    if (m_fsAssistant == nullptr) {
        std::string types;
        ret = getSupportedFsTypes(types);
        // If even the list of supported types can't be had, that error replaces the
        // unsupported-type one.
        if (ret != 0) return ret;
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem",
                                   CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT,
                                   CRBL_COMMANDERROR_LEVEL, 1793,
                                   "File system %s is of a type (%s) not managed by Kelvane.\n"
                                   "Supported file system types are : %s\n",
                                   mountPoint.c_str(), m_fsType.c_str(), types.c_str());
        return CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT;
    }
    bool supportsId = false;
    errorText.clear();
    ret = m_fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
    if (ret != 0) {
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                mountPoint, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1794,
                "Internal error is fsAssistant hasCapability"));
        return ret;
    }
    MpAssistant* mp = nullptr;
    ret = mpAssistantOf(operation, mp);
    // Success with a null assistant counts as a failure too, and becomes CRBL_ERROR_NOT_FOUND so
    // that the caller doesn't see 0.
    if (ret != 0 || mp == nullptr) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::fsOkForPersistentMount: no multipath assistant: %d\n", ret);
        return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    }
    bool byId = false;
    errorText.clear();
    ret = mp->hasCapability(eMpCanSupportPersistentMountWithUUId, byId, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::fsOkForPersistentMount: MP::hasCapability failed: %d %s\n", ret,
                   errorText.c_str());
        return ret;
    }
    // Without mounting by UUID no cookie is needed, so the check ends here with m_fsCookie
    // unchanged.
    if (!byId) return 0;
    errorText.clear();
    // The cookie is read from the single partition found above, not from the whole device.
    ret = m_fsAssistant->getFileSystemCookie(partition, m_fsCookie, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::fsOkForPersistentMount: getFileSystemCookie %s failed: %d %s\n",
                   partition.c_str(), ret, errorText.c_str());
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1795,
                                   "Failed to read file system cookie required to support "
                                   "persistent mount from device %s\n",
                                   partition.c_str());
        return ret;
    }
    return 0;
}

// Refreshes m_fsCookie from the storage below the file system. The result has three kinds: 0 means
// the cookie was read, 1 means there is none to read (no assistant, no support for it, or no known
// device), and other codes are errors. Callers must tell 1 apart from a real failure.
int FileSystem::readFileSystemCookieFromDevice() {
    Operation* operation = getOwnerOperation();
    if (m_fsAssistant == nullptr) {
        m_fsAssistant = getFsAssistant(m_fsType);
        if (m_fsAssistant == nullptr) return 1;  // show, discovery or provisioning create
    }
    if (!exists()) return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;

    MpAssistant* mp = nullptr;
    int ret = mpAssistantOf(operation, mp);
    if (ret != 0) return ret;
    if (mp == nullptr) return CRBL_ERROR_NOT_FOUND;
    bool byId = false;
    std::string errorText;
    // A failed multipath query counts as "not by UUID" and ends in the result 1, while a failed
    // file-system query below is returned as an error.
    if (mp->hasCapability(eMpCanSupportPersistentMountWithUUId, byId, errorText) != 0) byId = false;
    bool supportsId = false;
    errorText.clear();
    ret = m_fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::readFileSystemCookieFromDevice: FS::hasCapability failed: %d %s\n",
                   ret, errorText.c_str());
        return ret;
    }
    // Both sides must support the id. The old cookie is cleared so that determineMountEntryDevice,
    // given an empty one, falls back to the plain device name.
    if (!byId || !supportsId) {
        m_fsCookie.clear();
        return 1;
    }

    std::string device;
    // The host volume takes precedence; the physical device is looked at only when there is no
    // host volume pointer.
    if (m_hvolSoftPtr != nullptr) {
        device = m_hvolSoftPtr->getName();
    } else if (m_physDevSoftPtr != nullptr) {
        int status = 0;
        // As in fsOkForPersistentMount, the device is let go as soon as name and count are copied,
        // before any report.
        Held<PhysicalDevice> pd(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
        if (!pd) return status;
        std::string partition;
        ret = pd->getPartitionName(partition);
        const int partitions = pd->getPartitionCount();
        pd.reset();
        if (ret == 0) {
            device = partition;
        } else if (ret == CRBL_ERROR_NOT_FOUND) {
            // No partition is fine here, unlike in fsOkForPersistentMount: the file system then
            // lies on the whole device. For a device "sdb" without partitions the cookie is read
            // from "sdb" itself; with one partition it is read from that partition.
            device = m_physDevSoftPtr->getName();
        } else if (ret == CRBL_ERROR_FOUND_TOO_MANY) {
            if (operation != nullptr)
                operation->reportError(str(getObjectName()), "FileSystem", ret,
                                       CRBL_ADMINERROR_LEVEL, 1749,
                                       "Kelvane does not support devices with more then one "
                                       "partition: %s - %d partitions.\n",
                                       m_physDevSoftPtr->getName().c_str(), partitions);
            // With several partitions there is no telling which one holds the file system, so
            // nothing is read.
            return ret;
        } else {
            return ret;
        }
    } else {
        return 1;
    }
    errorText.clear();
    ret = m_fsAssistant->getFileSystemCookie(device, m_fsCookie, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::readFileSystemCookieFromDevice: %s getFileSystemCookie failed: "
                   "%d %s\n",
                   device.c_str(), ret, errorText.c_str());
        return ret;
    }
    return 0;
}

// Chooses the device text for a mount entry. With an empty cookie it is devName itself; otherwise
// the file-system assistant derives it from cookie and name.
int FileSystem::determineMountEntryDevice(const std::string& fsCookie, const std::string& devName,
                                          FsAssistant* fsAssistant, std::string& mountEntryDevice,
                                          Operation* operation) {
    if (fsCookie.empty()) {
        mountEntryDevice = devName;
        return 0;
    }
    // A null assistant is acceptable only together with an empty cookie, which has returned
    // already.
    if (fsAssistant == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    int ret = fsAssistant->getMountEntryDevice(fsCookie, devName, mountEntryDevice);
    if (ret != 0) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::determineMountEntryDevice: %s getMountEntryDevice failed: %d\n",
                   devName.c_str(), ret);
        // The failure is both reported on the operation and returned, so a caller need not report
        // it again.
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                devName, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1830,
                "Unable to determine mount entry device from file system cookie\n"));
    }
    return ret;
}

// Sets m_persistent from the mount table. The early error returns leave the member at its previous
// value, so it is current only once the lookup has been made.
int FileSystem::getPersistentMountStatusFromMountEntry() {
    if (!exists()) return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;
    Operation* operation = getOwnerOperation();
    OsAssistant* os = theOsAssistant();
    CRBL_ASSERT(NULL != os);
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    bool multiLine = false;
    std::string errorText;
    int ret = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (ret != 0) {
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                "FileSystem", "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 8005,
                "Unable to get this particular OS has MultiLine mount entry\n"));
        return ret;
    }
    std::string device;
    bool persistent = false;
    errorText.clear();
    ret = os->getFileSystemMountEntryDevice(str(getObjectName()), sharedOperation(operation),
                                            device, persistent, errorText);
    int answer = 0;
    // A failed lookup clears m_persistent on either kind of OS; only the return code differs. With
    // multi-line entries the caller gets CRBL_ERROR_NOT_FOUND, elsewhere 0. An entry found but not
    // persistent gives false and 0 in both cases.
    if (multiLine) {
        m_persistent = ret == 0 && persistent;
        if (ret != 0) answer = CRBL_ERROR_NOT_FOUND;
    } else {
        m_persistent = ret == 0 && persistent;
    }
    FSYS_TRACE(CRBL_INFO_LEVEL,
               "FileSystem::getPersistentMountStatusFromMountEntry: PersistentlyMounted = %s",
               m_persistent ? "yes" : "no");
    return answer;
}

// Removes the entry of devName only if it belongs to mntPoint. A missing entry, or one for another
// mount point, is no error and returns 0; only a missing OS assistant makes the call fail.
int FileSystem::destroyMountEntry(const std::string& devName, const std::string& mntPoint,
                                  bool& removed, Operation* operation) {
    removed = false;
    FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::destroyMountEntry: mount entry '%s %s'\n",
               devName.c_str(), mntPoint.c_str());
    OsAssistant* os = theOsAssistant();
    CRBL_ASSERT(NULL != os);
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    std::string canonical, errorText;
    // If the path can't be made canonical, the caller's spelling is used, so the cleanup still
    // goes on.
    if (os->canonicalizePath(mntPoint, canonical, errorText) != 0) canonical = mntPoint;

    std::string entryMountPoint;
    errorText.clear();
    // The lookup goes by device, so the mount point it returns must still be compared with the one
    // asked for.
    int ret =
        os->getMountEntryPoint(devName, sharedOperation(operation), entryMountPoint, errorText);
    if (ret != 0 || entryMountPoint.empty()) {
        FSYS_TRACE(CRBL_WARNING_LEVEL,
                   "FileSystem::destroyMountEntry: %s could not find mount entry for %s\n",
                   canonical.c_str(), devName.c_str());
        return 0;
    }
    // Copies are compared, so the spellings used in the call and messages below stay as they are
    // whatever isSamePath does to its arguments.
    std::string entryCopy = entryMountPoint, canonicalCopy = canonical;
    if (isSamePath(entryCopy, canonicalCopy)) {
        removed = true;
        errorText.clear();
        ret = os->destroyMountEntry(canonical, devName, sharedOperation(operation), errorText);
        // A failed removal is only a warning on the operation; the return code stays 0, so a
        // caller that cares must look at the reports.
        if (ret != 0 && operation != nullptr)
            operation->reportError(mntPoint, "FileSystem", ret, CRBL_WARNING_LEVEL, 1586,
                                   "Error removing file system %s: Error removing permanent "
                                   "entry in system mount table file: %s",
                                   canonical.c_str(), errorText.c_str());
        return 0;
    }
    // The device is entered for some other mount point. That entry is left alone and shown to the
    // user.
    FSYS_TRACE(CRBL_WARNING_LEVEL,
               "FileSystem::destroyMountEntry: %s unexpected mount entry '%s %s'\n",
               canonical.c_str(), devName.c_str(), entryMountPoint.c_str());
    if (operation != nullptr)
        operation->reportError(mntPoint, "FileSystem", 0, CRBL_WARNING_LEVEL, 1838,
                               "Unexpected permanent entry in system mount table file for file "
                               "system %s\n\t'%s %s'\n",
                               canonical.c_str(), devName.c_str(), entryMountPoint.c_str());
    return 0;
}
