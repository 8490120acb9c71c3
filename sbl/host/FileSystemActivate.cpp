// Bringing one host file system into use: its mount point, the device below it, a check of
// the file system, the mount-table entry when one is wanted, the mount and the ownership of
// the mounted directory. A failure takes back what this activation did on the host.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <list>
#include <new>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemDeviceNames.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/FilerDirectory.h"

#define FSYS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESYSTEM, __VA_ARGS__)

namespace {

constexpr int kTypeNotSupported =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILESYSTEM, CRBL_ERROR_NOT_SUPPORTED);

// The type as the OS assistant is given it.
std::string lowerCase(const std::string& text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

// What a failed activation must take back on the host.
struct FileSystem::ActivationUndo {
    bool mounted = false;
    bool entryWritten = false;
    bool removeNewDirectories = false;
    std::string mntPoint;
    std::string devName;
    std::string mountEntryDevice;
    std::string firstNewDirectory;
    // The host's own entry for the mount point, which the activation took away to write its
    // own (a file system taken off line keeps its entry, so that it can be mounted again):
    // its device and whether it mounts at boot; empty when there was none or it stays.
    std::string hostEntryDevice;
    bool hostEntryPersistent = false;
    std::string fsType;
    std::string options;

    // Results are ignored: the activation's own failure is what the caller hears. A file
    // system that could not be unmounted keeps its directories: removing them would remove
    // its data (the OS assistant refuses that as well). The host keeps its entry for the mount
    // point: the one written stays when it names the same device, else the old one is written
    // again.
    void run(OsAssistant* os, bool shared) const {
        std::string errorText;
        bool stillMounted = false;
        if (mounted && os->unmountFileSystem(mntPoint, devName, shared, errorText) != 0) {
            stillMounted = true;
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::activate: %s still mounted, keeping its directories: %s\n",
                       mntPoint.c_str(), errorText.c_str());
        }
        std::string canonical;
        if (os->canonicalizePath(mntPoint, canonical, errorText) != 0) canonical = mntPoint;
        const bool entryStands =
            entryWritten && !hostEntryDevice.empty() && hostEntryDevice == mountEntryDevice;
        if (entryWritten && !entryStands)
            os->destroyMountEntry(canonical, mountEntryDevice, shared, errorText);
        if (!hostEntryDevice.empty() && !entryStands) {
            errorText.clear();
            const int put =
                os->createMountEntry(canonical, hostEntryDevice, fsType, options,
                                     hostEntryPersistent ? "true" : "false", shared, errorText);
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::activate: mount entry of %s for %s written again => %d %s\n",
                       mntPoint.c_str(), hostEntryDevice.c_str(), put, errorText.c_str());
        }
        if (removeNewDirectories && !firstNewDirectory.empty() && !stillMounted)
            os->rmdir(firstNewDirectory, shared, errorText);
    }
};

int FileSystem::activate() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    const char* name = getObjectName();
    const std::string mntPoint = name;

    bool supported = true;
    if (isFsSupportsRecursiveMountFreeze(supported) == 0 && !supported &&
        operation->isDeferredActivation()) {
        operation->getDeferredMountPoints().push_back(mntPoint);
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate %s added filesystem\n", name);
        return 0;
    }

    const bool existed = exists();
    const std::string lowerType = lowerCase(m_fsType);
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate %s %s\n", name,
               existed ? "" : "doesn't exist in real");
    command_info* cmdInfo = operation->getCmdInfo();
    if (cmdInfo != nullptr && cmdInfo->mntopts != nullptr && *cmdInfo->mntopts != '\0')
        m_mountOptions = cmdInfo->mntopts;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::activate: activating fs %s: fscookie=%s, mustresetcookie=%s, "
               "persistent=%s, fstype=%s, mntopts=%s\n",
               name, m_fsCookie.c_str(), m_mustResetCookie ? "y" : "n", m_persistent ? "y" : "n",
               m_fsType.c_str(), m_mountOptions.c_str());

    // The device below the file system.
    ActivationUndo undo;
    undo.mntPoint = mntPoint;
    std::string& devName = undo.devName;
    int ret = findActivationDevice(operation, devName);
    if (ret != 0) return ret;

    OsAssistant* os = fsdevice::theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    const bool shared = fsdevice::isShared(operation);
    std::string errorText;
    auto fail = [&](int failure) {
        undo.fsType = lowerType;
        undo.options = m_mountOptions;
        undo.run(os, shared);
        return failure;
    };

    if (!operation->isNfsOnly()) {
        MpAssistant* mp = nullptr;
        ret = operation->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (ret != 0) return ret;
        std::string device;
        ret = mp->getDeviceForFileSystem(devName, device, errorText);
        if (ret != 0) {
            operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 2062,
                                   "Failed to get the physical device.\n");
            return fail(ret);
        }
        devName = device;
    }
    m_activationDevice = devName;

    if (m_fsAssistant == nullptr) m_fsAssistant = getFsAssistant(m_fsType);
    if (m_fsAssistant == nullptr) {
        operation->reportError(name, getClassName(), kTypeNotSupported, CRBL_COMMANDERROR_LEVEL,
                               1272, "File System %s is not supported", m_fsType.c_str());
        return fail(kTypeNotSupported);
    }

    // The mount point, and the check of the file system.
    ret = prepareMountPoint(operation, os, shared, undo);
    if (ret != 0) return fail(ret);
    checkBeforeMount(operation, os, devName, lowerType);

    operation->recoveryLog(0, "%s %s", "mount file system:", name);
    ret = resetCookieForMount(operation, devName);
    if (ret != 0) return fail(ret);

    if (m_fsType.find("nfs") != std::string::npos) {
        ret = fsdevice::nfsClusterDeviceName(this, operation, devName, "activate");
        if (ret != 0) return fail(ret);
    }

    // The mount-table entry, when one is wanted.
    ret = determineMountEntryDevice(m_fsCookie, devName, m_fsAssistant, undo.mountEntryDevice,
                                    operation);
    if (ret != 0) return fail(ret);
    bool writeEntry = false;
    std::string entryValue;
    ret = decideMountEntry(operation, os, shared, undo.mountEntryDevice, devName, writeEntry,
                           entryValue);
    if (ret != 0) return ret;
    ret = writeMountEntryOrOptions(operation, os, shared, writeEntry, entryValue, devName,
                                   lowerType, undo);
    if (ret != 0) return fail(ret);

    // The mount.
    m_activationDevice = devName;
    errorText.clear();
    ret = os->mountFileSystem(mntPoint, devName, lowerType, m_mountOptions, shared, errorText);
    operation->recoveryLog(1, "%s %s %s", "mount file system:", name,
                           ret == 0 ? "successful" : "failed");
    if (ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSystem::activate: %s mount failed %d: %s\n", name,
                   ret, errorText.c_str());
        operation->reportError(name, getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1034,
                               "mount failed: %s.", errorText.c_str());
        return fail(ret);
    }
    setExists(true);

    // The ownership of the mounted directory.
    OperationUserCred cred;
    ret = operation->getUserCred(cred);
    if (ret != 0) {
        undo.mounted = true;
        return fail(ret);
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate: chown path:%s kvx user uid:%d gid:%d",
               name, cred.uid, cred.gid);
    const int cmdType = operation->getCmdType();
    if (getProtocol() == kFsProtocolNfs &&
        (cmdType == SNAP_RESTORE || cmdType == KVAPI_SNAPSHOT_RESTORE)) {
        std::list<SoftPointer*> dirs;
        ret = getFilerDirSoftPtrs(dirs);
        if (ret != 0) {
            undo.mounted = true;
            return fail(ret);
        }
        // The file system stays mounted on the two returns below.
        if (dirs.size() != 1) {
            // A failure: an Info report would leave the command's status at success.
            operation->reportError(name, "FileSystem", CRBL_ERROR_INTERNAL_ERROR,
                                   CRBL_ADMINERROR_LEVEL, 2883, "Internal Error.\n");
            return CRBL_ERROR_INTERNAL_ERROR;
        }
        return applyRestoredDirectoryOwnership(operation, *dirs.front());
    }
    if (cred.uid != 0) {
        int chownRet = ::chown(name, cred.uid, cred.gid);
        if (chownRet != 0)
            FSYS_TRACE(CRBL_INFO_LEVEL,
                       "FileSystem::activate - chown %s uid:%d gid:%d ret:%d errno:%d", name,
                       cred.uid, cred.gid, chownRet, errno);
    }
    return 0;
}

// The device the file system is mounted from, before the multipath layer names it: the
// partition of a LUN (or the LUN itself), the host volume, or "system:path" of a directory.
int FileSystem::findActivationDevice(Operation* operation, std::string& devName) {
    const char* name = getObjectName();
    int status = 0;
    if (m_physDevSoftPtr != nullptr) {
        Held<PhysicalDevice> dev(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
        if (!dev) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        std::string partition;
        int ret = dev->getPartitionName(partition);
        if (ret == CRBL_ERROR_FOUND_TOO_MANY) {
            operation->reportError(name, getClassName(), CRBL_ERROR_FOUND_TOO_MANY,
                                   CRBL_ADMINERROR_LEVEL, 1750,
                                   "Kelvane does not support devices with more then one "
                                   "partition: %s - %d partitions.\n",
                                   dev->getObjectName(), dev->getPartitionCount());
            return CRBL_ERROR_FOUND_TOO_MANY;
        }
        if (ret == 0) {
            devName = partition;
            FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate %s, partition: %s\n", name,
                       partition.c_str());
        } else {
            devName = m_physDevSoftPtr->getName();
            FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate %s, no partitions\n", name);
        }
    } else if (m_hvolSoftPtr != nullptr) {
        devName = m_hvolSoftPtr->getName();
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate LVM hostvolume: %s\n",
                   devName.c_str());
    } else if (m_filerDirSoftPtr != nullptr) {
        Held<FilerDirectory> dir(FilerDirectory::acquire(operation, status, *m_filerDirSoftPtr));
        if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        devName = dir->getFilerName() + ":" + dir->getPathName();
    }
    CRBL_ASSERT((NULL != m_hvolSoftPtr) || (NULL != m_physDevSoftPtr) ||
                (NULL != m_filerDirSoftPtr));
    return devName.empty() ? CRBL_ERROR_INTERNAL_ERROR : 0;
}

// Makes the mount point (refused when a file system is mounted there already) and takes the
// host's own mount-table entry for it away, noting in undo what a failure must put back. A
// non-zero answer is for the activation to fail with.
int FileSystem::prepareMountPoint(Operation* operation, OsAssistant* os, bool shared,
                                  ActivationUndo& undo) {
    const char* name = getObjectName();
    const std::string& mntPoint = undo.mntPoint;
    std::string errorText;
    if (os->getFirstNonExistentDirectory(mntPoint, undo.firstNewDirectory, errorText) != 0) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::activate %s, %s.\n", name, errorText.c_str());
        undo.firstNewDirectory.clear();
    }

    int ret = createMountPoint(mntPoint, operation);
    if (ret == 0) {
        undo.removeNewDirectories = true;
    } else if (ret == CRBL_ERROR_NAME_INUSE) {
        undo.removeNewDirectories = true;
        std::string type, options;
        errorText.clear();
        int mounted = os->getFileSystemMountOptions(mntPoint, shared, type, options, errorText);
        if (mounted == 0 || mounted == CRBL_ERROR_CLUSTER_NODES_NOT_UNIFORM) {
            operation->reportError(
                name, getClassName(), CRBL_ERROR_NAME_INUSE, CRBL_ADMINERROR_LEVEL, 1594,
                "Error mounting file system %s. Mount point is already in use. ", name);
            return CRBL_ERROR_NAME_INUSE;
        }
    } else {
        return ret;
    }

    std::string hostEntryDevice;
    bool hostEntryPersistent = false;
    errorText.clear();
    if (os->getFileSystemMountEntryDevice(mntPoint, shared, hostEntryDevice, hostEntryPersistent,
                                          errorText) != 0)
        hostEntryDevice.clear();
    errorText.clear();
    ret = os->destroyMountEntryByMountPoint(mntPoint, shared, errorText);
    if (ret == 0 && !hostEntryDevice.empty()) {
        undo.hostEntryDevice = hostEntryDevice;
        undo.hostEntryPersistent = hostEntryPersistent;
    }
    if (ret != 0) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "OsAssistant::destroyMountEntry failed %s => %d\n",
                   errorText.c_str(), ret);
        if (ret != CRBL_ERROR_NOT_FOUND)
            operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1861,
                                   "Failed to destroy mount entry : %s\n", errorText.c_str());
    }
    return 0;
}

// The check of the file system before it is mounted, when its kind wants one after a restore
// or the configuration asks for it always; its failure is only traced and logged.
void FileSystem::checkBeforeMount(Operation* operation, OsAssistant* os,
                                  const std::string& devName, const std::string& lowerType) {
    const char* name = getObjectName();
    bool needsFsck = false;
    int ret = m_fsAssistant->needsFsckAfterRestore(needsFsck);
    CRBL_ASSERT(CRBL_SUCCESS == ret);
    if (!needsFsck && g_forceFsckOnRestore == 0) return;
    operation->recoveryLog(0, "%s %s %s %s%s", "fsck file system:", name,
                           "(device:", devName.c_str(), ")");
    std::string errorText;
    ret = os->fsck(devName, lowerType, m_fsckOptions, errorText);
    if (ret != 0)
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSystem::activate: %s fsck failed %d: %s\n", name,
                   ret, errorText.c_str());
    operation->recoveryLog(1, "%s %s %s %s%s %s", "fsck file system:", name,
                           "(device:", devName.c_str(), ")", ret == 0 ? "successful" : "failed");
}

// A file system that must not keep the identity it was copied with gets a new one, where its
// kind has one.
int FileSystem::resetCookieForMount(Operation* operation, const std::string& devName) {
    if (!m_mustResetCookie) return 0;
    const char* name = getObjectName();
    bool supportsId = false;
    std::string errorText;
    int ret = m_fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
    if (ret != 0) {
        operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1751,
                               "Internal error in Fs::hasCapability: %s\n", errorText.c_str());
        return ret;
    }
    if (!supportsId) return 0;
    std::string generated;
    errorText.clear();
    ret = m_fsAssistant->setFileSystemCookie(devName, true, m_fsCookie, generated, errorText);
    if (ret != 0) {
        operation->reportError(name, getClassName(), ret, CRBL_ADMINERROR_LEVEL, 1752,
                               "Error trying to set file system cookie: %s\n", errorText.c_str());
        return ret;
    }
    m_fsCookie = generated;
    return 0;
}

// Whether a mount-table entry is to be written for entryDevice, and the boot value it gets,
// from what the table holds for the device already and how the host writes its entries.
int FileSystem::decideMountEntry(Operation* operation, OsAssistant* os, bool shared,
                                 const std::string& entryDevice, const std::string& devName,
                                 bool& writeEntry, std::string& entryValue) {
    const char* name = getObjectName();
    const std::string mntPoint = name;
    writeEntry = false;
    std::string errorText;
    {
        std::string entryMntPoint;
        int ret = os->getMountEntryPoint(entryDevice, shared, entryMntPoint, errorText);
        if (ret != 0) {
            writeEntry = m_persistent;
        } else if (entryMntPoint != mntPoint) {
            writeEntry = m_persistent;
            if (operation->getCmdType() == KVAPI_DATASET_SNAP_CONNECT)
                operation->reportError(name, "FileSystem", 0, CRBL_WARNING_LEVEL, 2671,
                                       "Filesystem already mounted at %s", entryMntPoint.c_str());
            else
                operation->reportError(name, "FileSystem", 0, CRBL_WARNING_LEVEL, 1584,
                                       "Incorrect entry in mount table file for device %s and "
                                       "file system %s",
                                       devName.c_str(), entryMntPoint.c_str());
        } else if (!m_persistent) {
            operation->reportError(name, "FileSystem", 4, CRBL_WARNING_LEVEL, 1754,
                                   "Mount table already contains entry for device %s and file "
                                   "system %s",
                                   devName.c_str(), entryMntPoint.c_str());
        }
    }

    bool multiLine = false;
    errorText.clear();
    int ret = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::activate osAssistant->hasCapability failed: %s => %d\n",
                   errorText.c_str(), ret);
        operation->reportError("FileSystem", "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 8008,
                               "Unable to get this particular OS has MultiLine mount entry\n");
        return ret;
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::activate fs_multiline %d has_mnt_entry %d",
               m_hasMountEntry ? 1 : 0, m_persistent ? 1 : 0);
    entryValue = "false";
    if (multiLine) {
        writeEntry = m_hasMountEntry;
        entryValue = m_persistent ? "true" : "false";
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::activate fs_multiline %d entry value %s",
               writeEntry ? 1 : 0, entryValue.c_str());
    return 0;
}

// Writes the mount-table entry (a failure is reported and the mount goes on), or, with no
// entry and no options given, takes the kind's default mount options. A non-zero answer is
// for the activation to fail with.
int FileSystem::writeMountEntryOrOptions(Operation* operation, OsAssistant* os, bool shared,
                                         bool writeEntry, const std::string& entryValue,
                                         const std::string& devName,
                                         const std::string& lowerType, ActivationUndo& undo) {
    const char* name = getObjectName();
    const std::string& mntPoint = undo.mntPoint;
    std::string errorText;
    if (writeEntry) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::activate: creating mount entry for fs %s with mount entry device "
                   "%s\n",
                   name, undo.mountEntryDevice.c_str());
        operation->recoveryLog(0, "%s %s %s", "create mount entry :", undo.mountEntryDevice.c_str(),
                               name);
        std::string canonical;
        if (os->canonicalizePath(mntPoint, canonical, errorText) != 0) canonical = mntPoint;
        errorText.clear();
        int ret = os->createMountEntry(canonical, undo.mountEntryDevice, lowerType, m_mountOptions,
                                       entryValue, shared, errorText);
        operation->recoveryLog(1, "%s %s %s %s",
                               "create mount entry :", undo.mountEntryDevice.c_str(), name,
                               ret == 0 ? "successful" : "failed");
        if (ret == 0)
            undo.entryWritten = true;
        else
            operation->reportError(name, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1585,
                                   "Error activating file system %s: Error creating permanent "
                                   "entry in mount table file : %s",
                                   name, errorText.c_str());
    } else if (m_mountOptions.empty()) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL,
                   "FileSystem::activate: empty mount options for fs %s; attempting to get "
                   "default\n",
                   name);
        std::string options;
        int ret = m_fsAssistant->getDefaultMountOptions(mntPoint, devName, options, errorText);
        if (ret != 0) {
            operation->reportError(name, "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 1902,
                                   "Unable to mount file system: %s\nPlease retry with -mntopts "
                                   "option.\n",
                                   errorText.c_str());
            return ret;
        }
        m_mountOptions = options;
    }
    return 0;
}

// A restored directory of a storage system mounted again gets the owner and permissions it
// had, unless they are applied already or it is a volume's root. Failures are reported as
// warnings: the file system stays mounted.
int FileSystem::applyRestoredDirectoryOwnership(Operation* operation, const SoftPointer& dirSp) {
    const char* name = getObjectName();
    int status = 0;
    Held<FilerDirectory> dir(FilerDirectory::acquire(operation, status, dirSp));
    if (!dir) {
        CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, 6,
                  "FileSystem::activate:: failed to acquire filer dir\n");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    std::string filerName, volPath, dirName, leafName;
    ParseNames::splitFilerPath(dir->getObjectName(), filerName, volPath, dirName, leafName);
    const bool volumeRoot =
        (dirName.empty() || dirName == "/") && (leafName.empty() || leafName == "/");
    if (dir->isOwnerApplied() || volumeRoot) return 0;
    int chownRet = ::chown(name, dir->getUid(), dir->getGid());
    FSYS_TRACE(CRBL_VERBOSE_LEVEL,
               "FileSystem::activate: chown path:%s filer dir path %s uid:%d gid:%d ret %d", name,
               dir->getObjectName(), dir->getUid(), dir->getGid(), chownRet);
    if (chownRet != 0) {
        operation->reportError(name, "FileSystem", 0, 5, 2884,
                               "Could not set uid %d and gid %d on %s. Please check if "
                               "proper permissions are given.\n",
                               dir->getUid(), dir->getGid(), name);
        return 0;
    }
    int chmodRet = ::chmod(name, static_cast<mode_t>(dir->getPerm()));
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, 31,
              "FileSystem::activate: chmod %s perm %d ret:%d errno:%d", name, dir->getPerm(),
              chmodRet, chmodRet != 0 ? errno : 0);
    if (chmodRet != 0)
        operation->reportError(name, "FileSystem", 0, 5, 2885,
                               "Could not set perm %d on %s. Please check if proper "
                               "permissions are given.\n",
                               dir->getPerm(), name);
    return 0;
}

std::string FileSystem::remountCommand() {
    // The device of the host's entry for the mount point, else the one the last activation
    // mounted from; the type and options are the file system's own, as the activation gives
    // them to the host's mount.
    std::string device, errorText;
    bool persistent = false;
    OsAssistant* os = fsdevice::theOsAssistant();
    const std::string mntPoint = getObjectName();
    if (os == nullptr ||
        os->getFileSystemMountEntryDevice(mntPoint, fsdevice::isShared(getOwnerOperation()), device,
                                          persistent, errorText) != 0)
        device = m_activationDevice;
    if (device.empty() || m_fsType.empty()) return "";
    const bool options = !m_mountOptions.empty() && m_mountOptions != "-";
    return "mount -F " + lowerCase(m_fsType) + (options ? " -o " + m_mountOptions : "") + " " +
           device + " " + mntPoint;
}
