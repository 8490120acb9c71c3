// Taking a file system out of use: deactivate unmounts it and nothing else; disconnect also
// unlinks it from what lies below, removes the mount-table entries that name it and removes an
// empty mount-point directory.
#include <new>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemDeviceNames.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/FilerDirectory.h"

// Ties each trace in this file to the same module and component, so that a call gives only the
// level, the format and its arguments.
#define FSYS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESYSTEM, __VA_ARGS__)

namespace {

// Used both in the report and as the return value of deactivate, so the two agree on the code for
// a file system that is not there.
constexpr int kFsDoesNotExist =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_FILESPEC_DOES_NOT_EXIST);

// The separator goes in only once out holds text: "a" and "b" give "a, b", one item stands alone,
// and an empty list gives an empty string.
std::string joined(const StringList& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

// Checks that the file system exists, that its mount point carries one mount only and that
// something lies below it, and only then has the OS assistant unmount it. An owner operation is
// optional: without one, a failure shows only in the return code and the traces. Success leaves
// the exists flag as it was; disconnect clears it itself.
int FileSystem::deactivate() {
    Operation* operation = getOwnerOperation();
    const char* name = getObjectName();
    OsAssistant* os = fsdevice::theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::deactivate %s %s\n", name,
               exists() ? "" : "doesn't exist in real");
    if (!exists()) {
        // The mount point is plain text here, never a format.
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                name, getClassName(), kFsDoesNotExist, CRBL_COMMANDERROR_LEVEL, 1281,
                std::string("Cannot find file system ") + name + "\n"));
        return kFsDoesNotExist;
    }
    bool multiple = false;
    StringList devices;
    std::string errorText;
    int ret = os->hasMultipleMounts(name, multiple, devices, errorText);
    // Nothing has been changed up to here, so failing to learn the mounts ends the call with the
    // file system still in place.
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1910,
                                   "Unable to determine device name for file system %s", name);
        return ret;
    }
    // With several devices on one mount point the name does not tell which mount is meant, so none
    // is touched. The report lists the devices and carries code 0, while the caller gets
    // CRBL_ERROR_MTAB_CONFLICT.
    if (multiple) {
        FSYS_TRACE(
            CRBL_COMMANDERROR_LEVEL,
            "FileSystem::deactivate: File system %s has multiple mounts; cannot deactivate\n",
            name);
        if (operation != nullptr)
            operation->reportError(name, getClassName(), 0, CRBL_ADMINERROR_LEVEL, 1911,
                                   "Unable to determine device for file system %s. Multiple "
                                   "mounts exist for this mount point:\n\t%s",
                                   name, joined(devices).c_str());
        return CRBL_ERROR_MTAB_CONFLICT;
    }
    // A file system lies on exactly one thing; which one was found by translation.
    CRBL_ASSERT((NULL != m_hvolSoftPtr) || (NULL != m_physDevSoftPtr) ||
                (NULL != m_filerDirSoftPtr));
    CRBL_ASSERT((NULL == m_hvolSoftPtr) || (NULL == m_physDevSoftPtr) ||
                (NULL != m_filerDirSoftPtr));
    // The physical device is looked at first, then the host volume, and the filer directory is
    // what remains. disconnect starts with the host volume, which comes to the same as long as
    // only one of the pointers is set.
    const SoftPointer* below = m_physDevSoftPtr ? m_physDevSoftPtr.get()
                               : m_hvolSoftPtr  ? m_hvolSoftPtr.get()
                                                : m_filerDirSoftPtr.get();
    // Without anything below there is no device name to hand to the unmount.
    if (below == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const std::string devName = below->getName();
    // The recovery log gets one line before the unmount and one with the outcome after it. If the
    // process ends in between, the first line stands alone and shows which unmount was under way.
    if (operation != nullptr) operation->recoveryLog(0, "%s %s", "unmount file system: ", name);
    // The string was already lent to hasMultipleMounts; clearing it keeps text from that call out
    // of an unmount error.
    errorText.clear();
    ret = os->unmountFileSystem(name, devName, fsdevice::isShared(operation), errorText);
    if (operation != nullptr)
        operation->recoveryLog(1, "%s %s %s", "unmount file system: ", name,
                               ret == 0 ? "successful" : "failed");
    if (ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSystem::deactivate: %s unmount failed %d: %s\n",
                   name, ret, errorText.c_str());
        if (operation != nullptr)
            operation->reportError(name, getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1035,
                                   "unmount failed: %s", errorText.c_str());
        return ret;
    }
    return 0;
}

// Goes from the unmount to the object below, then to the mount table and last to the directory.
// Earlier steps are not undone when a later one fails, so an error can leave the file system
// unmounted with its mount entries still there. Unlike deactivate it cannot work without an owner
// operation.
int FileSystem::disconnect() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    OsAssistant* os = fsdevice::theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    const bool shared = fsdevice::isShared(operation);

    int ret = deactivate();
    if (ret != 0) return ret;
    // The unmount is done, so the flag is cleared before the later steps, each of which may return
    // early.
    setExists(false);

    std::string devName;
    std::string partition;
    // Only the physical-device branch below sets hasPartition and supportsId; on a host volume or
    // a filer directory both stay false.
    bool hasPartition = false;
    bool supportsId = false;
    int status = 0;
    if (m_hvolSoftPtr != nullptr) {
        // The volume is held within this branch only. Its name is copied into devName because the
        // mount-table steps need it after the volume has been given back.
        Held<HostVolume> hvol(HostVolume::acquire(operation, status, *m_hvolSoftPtr));
        // A null object with status 0 would otherwise be returned as success, hence the fallback
        // to CRBL_ERROR_NOT_FOUND. The other two branches do the same.
        if (!hvol) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        devName = hvol->getObjectName();
        hvol->setFileSystemSoftPtr(nullptr);
        hvol->setRecordedMountPoint("", "");
        hvol->m_translated = false;
    } else if (m_physDevSoftPtr != nullptr) {
        Held<PhysicalDevice> dev(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
        if (!dev) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        devName = dev->getObjectName();
        ret = dev->getPartitionName(partition);
        // Three outcomes are told apart: 0 means one partition with its name in partition, too
        // many ends the disconnect, and another code is read as having no partition, with the text
        // cleared.
        if (ret == CRBL_ERROR_FOUND_TOO_MANY) {
            operation->reportError(getObjectName(), getClassName(), CRBL_ERROR_FOUND_TOO_MANY,
                                   CRBL_ADMINERROR_LEVEL, 1740,
                                   "Kelvane does not support devices with more then one "
                                   "partition: %s - %d partitions\n",
                                   devName.c_str(), dev->getPartitionCount());
            return CRBL_ERROR_FOUND_TOO_MANY;
        }
        hasPartition = ret == 0;
        if (!hasPartition) partition.clear();
        std::string errorText;
        // The assistant is looked up by type only if the object has none yet, and is then kept in
        // the member.
        if (m_fsAssistant == nullptr) m_fsAssistant = getFsAssistant(m_fsType);
        // A missing assistant is turned into an error code, so it takes the same reporting path as
        // a failed capability query.
        ret = m_fsAssistant == nullptr
                  ? CRBL_ERROR_NOT_FOUND
                  : m_fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
        if (ret != 0) {
            operation->reportError(getObjectName(), getClassName(), ret, CRBL_ADMINERROR_LEVEL,
                                   1825, "Internal error in Fs::hasCapability: %s\n",
                                   errorText.c_str());
            return ret;
        }
    } else if (m_filerDirSoftPtr != nullptr) {
        Held<FilerDirectory> dir(FilerDirectory::acquire(operation, status, *m_filerDirSoftPtr));
        if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // Gives the form "filer1:/vol/a", which nfsClusterDeviceName splits at its first colon.
        devName = dir->getFilerName() + ":" + dir->getPathName();
        dir->setFileSpecSoftPtr(nullptr);
    } else {
        CRBL_ASSERT(false);
        return CRBL_ERROR_INTERNAL_ERROR;
    }

    const std::string mntPoint = getObjectName();
    // The search finds "nfs" anywhere in the type, so "nfs4" matches as well. The name has to be
    // rewritten before destroyMountEntry receives it, since the entry is looked for under that
    // device name.
    if (m_fsType.find("nfs") != std::string::npos) {
        ret = fsdevice::nfsClusterDeviceName(this, operation, devName, "disconnect");
        if (ret != 0) return ret;
    }

    bool removed = false;
    ret = destroyMountEntry(devName, mntPoint, removed, operation);
    if (ret != 0) return ret;

    // A persistent entry may name the device by its partition or by a file system identifier
    // instead of devName, so those forms are looked for too.
    if (m_persistent) {
        bool uuidMounts = false;
        // An NFS-only operation skips the assistant queries. This starting value then keeps
        // partitionRet nonzero, and only hasPartition can open the block below.
        int partitionRet = CRBL_ERROR_NOT_SUPPORTED;
        if (!operation->isNfsOnly()) {
            MpAssistant* mp = nullptr;
            ret = operation->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
            if (ret != 0) return ret;
            std::string errorText;
            // A query that fails is read as no support for mounts by UUID, and the disconnect goes
            // on.
            if (mp->hasCapability(eMpCanSupportPersistentMountWithUUId, uuidMounts, errorText) != 0)
                uuidMounts = false;
            bool isPartition = false;
            errorText.clear();
            partitionRet = mp->isPartitionDevice(devName, isPartition, errorText);
        }
        if (hasPartition || (uuidMounts && partitionRet == 0)) {
            ret = destroyMountEntry(partition, mntPoint, removed, operation);
            if (ret != 0) return ret;
            if (!supportsId) return 0;

            std::string entryDevice, errorText;
            bool persistentEntry = false;
            ret = os->getFileSystemMountEntryDevice(mntPoint, shared, entryDevice, persistentEntry,
                                                    errorText);
            // One device text cannot stand for nodes that disagree about the entry, so this case
            // ends the disconnect.
            if (ret == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
                FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                           "FileSystem::disconnect: mount entry for %s not uniform across all "
                           "the cluster nodes\n",
                           mntPoint.c_str());
                return ret;
            }
            // No entry, or one that is not persistent, means there is nothing more to remove from
            // the table; the directory is still dealt with below.
            if (ret != 0 || !persistentEntry) {
                FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                           "FileSystem::disconnect: mount entry for %s not found\n",
                           mntPoint.c_str());
            } else {
                // The cookie call decides whether the entry may go: 0 lets the removal proceed,
                // CRBL_ERROR_NO_MATCH leaves the conflicting entry and the directory in place with
                // a warning, and another code is an error.
                if (uuidMounts) {
                    std::string combined;
                    ret = makeCombinedFileSystemCookie(entryDevice, combined);
                    CRBL_ASSERT(CRBL_ERROR_NOT_SUPPORTED != ret);
                    if (ret == CRBL_ERROR_NO_MATCH) {
                        operation->reportError(
                            mntPoint, getClassName(), CRBL_ERROR_NO_MATCH, CRBL_WARNING_LEVEL, 1826,
                            "Found conflicting mount entry for file system %s with mount entry "
                            "device %s ",
                            mntPoint.c_str(), entryDevice.c_str());
                        return 0;
                    }
                    if (ret != 0) {
                        operation->reportError(mntPoint, getClassName(), ret, CRBL_ADMINERROR_LEVEL,
                                               1827,
                                               "Error trying to generate mount entry device "
                                               "from file system cookie\n");
                        return ret;
                    }
                }
                FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                           "FileSystem::disconnect: mount entry %sfrom fs cookie for file system "
                           "%s\n",
                           entryDevice.c_str(), mntPoint.c_str());
                ret = destroyMountEntry(entryDevice, mntPoint, removed, operation);
                if (ret != 0) return ret;
            }
        }
    }

    std::string options, errorText;
    // The options are asked for only to learn whether something is still mounted here. Success, or
    // nodes that differ, keeps the directory; another code lets its removal go on.
    ret = os->getFileSystemMountOptions(mntPoint, shared, m_fsType, options, errorText);
    if (ret == 0 || ret == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::disconnect: getFileSystemMountOptions failed %d => %s", ret,
                   errorText.c_str());
        operation->reportError(mntPoint, getClassName(), ret, CRBL_WARNING_LEVEL, 1912,
                               "Mount point %s was not deleted. Another file system is mounted "
                               "at this location.",
                               mntPoint.c_str());
        return ret;
    }
    bool empty = false;
    errorText.clear();
    ret = os->directoryOkForMount(mntPoint, empty, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::disconnect: directoryOkForMount failed: %d => %s", ret,
                   errorText.c_str());
        return ret;
    }
    // Files in the directory are no failure of the disconnect: they stay, the operation gets a
    // warning and the result is 0.
    if (!empty) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::disconnect: mount point %s still in use",
                   mntPoint.c_str());
        operation->reportError(mntPoint, getClassName(), 0, CRBL_WARNING_LEVEL, 1913,
                               "Mount point %s was not deleted. File(s) exist at this location.",
                               mntPoint.c_str());
        return 0;
    }
    errorText.clear();
    // Reached only with nothing found mounted here and the directory empty. A failure is traced
    // but not reported to the operation, yet its code becomes the result.
    ret = os->rmdir(mntPoint, shared, errorText);
    if (ret != 0)
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::disconnect: mount point %s could not be deleted\n",
                   mntPoint.c_str());
    return ret;
}
