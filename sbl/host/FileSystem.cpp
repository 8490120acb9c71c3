/*
 * Represents a file system by its mount point and finds what it lies on: a host volume, a physical
 * device or an NFS directory of a storage system. init reads the mount options and so decides
 * whether the object exists; translate asks the operating system for the mounted device,
 * classifies it, and records one link and the matching protocol. The queries for volumes, disk
 * groups, LUN devices and physical devices translate first and then ask the object behind that
 * link, while linkMetaDevices and isSupported use the links as they stand. Links replaced by a new
 * translation are retired, not freed, because callers may still hold the raw pointers.
 */
#include "sbl/host/FileSystem.h"

#include <new>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblconfig.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystemInternal.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/host/ScsiDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"

using fsys::sharedOperation;
using fsys::str;
using fsys::theOsAssistant;

namespace {

// Queues the standard out-of-memory report if there is an operation to take it, and answers the
// code, so that a caller can report and return in one statement.
int noMemory(Operation* operation) {
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return fsys::kNoMemory;
}

}  // namespace

// Only fills the fields; the mount state is read later by init. The assistant name may be null and
// is then stored as empty, while the mount point must not be empty.
FileSystem::FileSystem(const char* mntPointName, const char* fsAssistantName)
    : FileSpec(mntPointName, "FileSystem"),
      m_protocol(kFsProtocolUnknown),
      m_fsAssistant(nullptr),
      m_freezeCookie(nullptr),
      m_fsFrozen(false),
      m_fsAssistantName(fsAssistantName ? fsAssistantName : ""),
      m_persistent(false),
      m_hasMountEntry(false),
      m_mustResetCookie(false) {
    CRBL_ASSERT("" != str(mntPointName));
}

FileSystem::~FileSystem() = default;

// A physical device is preferred over a host volume. With neither link the text ends in "?:?",
// which is also what an NFS file system shows, since its directory link is not looked at.
std::string FileSystem::dump() {
    const SoftPointer* below =
        m_physDevSoftPtr != nullptr ? m_physDevSoftPtr.get() : m_hvolSoftPtr.get();
    std::string className = below != nullptr ? below->getClassName() : "?";
    std::string objName = below != nullptr ? below->getName() : "?";
    return "FileSystem: " + str(getObjectName()) + " mounted on " + className + ":" + objName +
           "\n";
}

std::string FileSystem::getContext() {
    return std::string();
}

// Settles three things in turn: whether the mount point is mounted, whether its type is supported,
// and, for a mounted one, its persistent mount entry. The type check follows the mount options
// call because that call fills m_fsType.
int FileSystem::init() {
    int ret = SblCommon::init();
    if (ret != 0) return ret;
    Operation* operation = getOwnerOperation();
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    std::string errorText;
    ret = os->getFileSystemMountOptions(getObjectName(), sharedOperation(operation), m_fsType,
                                        m_mountOptions, errorText);
    if (ret != 0) {
        // Not mounted: still a valid object (one about to be created or connected).
        FSYS_TRACE(CRBL_WARNING_LEVEL, "FileSystem::init: %s - can't get mount options: %d %s\n",
                   getObjectName(), ret, errorText.c_str());
        setExists(false);
    } else {
        setExists(true);
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::init: %s - type: %s mount options: %s\n",
                   getObjectName(), m_fsType.c_str(), m_mountOptions.c_str());
    }

    bool multiLine = false;
    errorText.clear();
    // The answer decides further down whether a missing mount entry is tolerated, so init cannot
    // go on without it.
    ret = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::init: %s - hasCapability failed: %d %s\n",
                   getObjectName(), ret, errorText.c_str());
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                "FileSystem", "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 8009,
                "Unable to get this particular OS has MultiLine mount entry\n"));
        return ret;
    }

    ret = isTypeSupported();
    if (ret != 0) return ret;

    m_shortName = getObjectName();

    // A file system that is not mounted is not looked up. Where mount entries can be multi-line, a
    // mounted file system without an entry is accepted; elsewhere every failure, not found
    // included, ends init with report 1738.
    if (exists()) {
        ret = getPersistentMountStatusFromMountEntry();
        if (multiLine) {
            if (ret != 0 && ret != CRBL_ERROR_NOT_FOUND) return ret;
        } else if (ret != 0) {
            if (operation != nullptr)
                operation->reportError(
                    getObjectName(), "FileSystem", ret, CRBL_COMMANDERROR_LEVEL, 1738,
                    "Error attempting to read mount entry for file system %s\n", getObjectName());
            return ret;
        }
    }
    return 0;
}

// Drops the current links and the retired ones, which ends the life of the link pointers handed
// out earlier. This happens even if the base clean-up failed, and the status of that clean-up is
// what the caller gets.
int FileSystem::deinit() {
    int ret = SblCommon::deinit();
    m_filerDirSoftPtr.reset();
    m_hvolSoftPtr.reset();
    m_physDevSoftPtr.reset();
    m_retiredSoftPtrs.clear();
    m_translated = false;
    return ret;
}

// Moves the links aside instead of freeing them. A caller may hold the pointer from
// getHostVolumeSoftPtrs while its next query translates again; freeing here would leave that
// pointer dangling. Afterwards all three links are null, so translate has to set only the one that
// applies.
void FileSystem::retireLinks() {
    for (HeldSoftPointer* link : {&m_hvolSoftPtr, &m_physDevSoftPtr, &m_filerDirSoftPtr})
        if (*link != nullptr) m_retiredSoftPtrs.push_back(link->take());
}

int FileSystem::collectInfo() {
    return 0;
}

namespace {

// The NFS device of a mount ("system:path") as the storage objects name it: one trailing "/"
// dropped and, on a cluster-mode system, the junction path turned into the volume path.
int nfsDeviceOfMount(Operation* operation, std::string& device) {
    // The caller has checked that there is a colon. Without one, colon + 1 would wrap round to 0.
    size_t colon = device.find(':');
    std::string filerName = device.substr(0, colon);
    SoftPointer* made = nullptr;
    int ret = Filer::makeCname(operation, filerName, made);
    // Takes over the pointer before the status is checked, so that it is freed on each way out.
    HeldSoftPointer filerSoftPtr(made);
    if (ret != 0) return ret;
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *filerSoftPtr));
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        // A mount of the root arrives as "sys1:", because the caller has removed its only slash.
        // Putting the slash back makes the path "/" instead of empty.
        if (colon + 1 >= device.size()) device += "/";
        std::string path = device.substr(colon + 1);
        device = device.substr(0, colon) + ":" + filer->getVolNameFromJunctionPath(path);
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::translate: junction device %s\n",
                   device.c_str());
    }
    return 0;
}

}  // namespace

// Goes from mount point to device and then tries the possible owners in order: a volume manager,
// an NFS path, a plain physical device. The old links are retired only after the new soft pointer
// has been made, and for a volume or directory also acquired, so a failure before that point
// leaves the earlier links and protocol in place.
int FileSystem::translate() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(operation != nullptr);
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    const std::string mountPoint = str(getObjectName());

    std::string device, errorText;
    int ret = os->getFileSystemDevice(mountPoint, sharedOperation(operation), device, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSystem::translate %s getDeviceName ret: %d: %s\n",
                   mountPoint.c_str(), ret, errorText.c_str());
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", fsys::kNotFound,
                                   CRBL_COMMANDERROR_LEVEL, 1029, "FS %s is not found\n",
                                   mountPoint.c_str());
        // Whatever the operating system answered, the caller sees not found; the original code and
        // text go only to the trace.
        return fsys::kNotFound;
    }

    // A storage system whose address moved is reached by its new address.
    size_t sep = device.find(":/");
    // Only a network device holds ":/". With "oldhost:/vol/a" and a match of "newhost", the tail
    // from the colon on is kept and the device becomes "newhost:/vol/a". Without a match the
    // device is used as it is.
    if (sep != std::string::npos) {
        std::string address = device.substr(0, sep), newAddress;
        if (getMatchingIpAddress(address, newAddress) == 0 && !newAddress.empty()) {
            device = newAddress + device.substr(sep);
            FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::translate after migration: %s\n",
                       device.c_str());
        }
    }

    // A device was found for the mount point, so the object counts as mounted even if init had
    // marked it otherwise.
    setExists(true);

    std::string dgName, hvName;
    VmAssistant* vmAssistant = nullptr;
    // Has three outcomes that matter below: one manager claims the device, several claim it, which
    // is an error, or none does, which leads on to the NFS and plain device cases. Success without
    // an assistant is treated like none.
    ret = HostVolume::findVolMgrForPath(device, dgName, hvName, vmAssistant);
    if (ret == 0 && vmAssistant != nullptr) {
        const std::string flavour = vmAssistant->getName();
        FSYS_TRACE(CRBL_INFO_LEVEL, "FileSystem::translate: setVM=%s\n", flavour.c_str());
        // This changes the shared storage-stack instance and not just this object, so the setting
        // reaches beyond this translation.
        StorageInterface::Instance().SetVMType(flavour);
        SoftPointer* made = nullptr;
        ret = HostVolume::makeCname(operation, flavour, dgName, hvName, made);
        HeldSoftPointer hvSoftPtr(made);
        if (ret != 0) return ret;
        int status = 0;
        Held<HostVolume> hv(HostVolume::acquire(operation, status, *hvSoftPtr));
        if (!hv) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "HostVolume::translate: %s failed to acquire hostvolume %s\n",
                       mountPoint.c_str(), hvSoftPtr->getName().c_str());
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        // Must come before the reset, which would free the old link while a caller may still hold
        // its pointer.
        retireLinks();
        m_hvolSoftPtr.reset(hvSoftPtr.take());
        m_protocol = kFsProtocolLun;
        // The volume is translated as well, so a problem further down, such as a disabled disk
        // group, comes out as this method's result. The link is already set by then.
        ret = hv->translate();
    } else if (ret == CRBL_ERROR_FOUND_TOO_MANY) {
        if (operation != nullptr)
            operation->reportError(mountPoint, "FileSystem", CRBL_ERROR_FOUND_TOO_MANY,
                                   CRBL_FATALERROR_LEVEL, 1031,
                                   "Multiple volume managers claiming FS %s's device file (%s)\n",
                                   mountPoint.c_str(), device.c_str());
        return fsys::kSeveralVolMgrs;
    } else if (ret != CRBL_ERROR_NOT_FOUND && ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "FileSystem::translate %s interpretHostVolumePath ret: %d\n", mountPoint.c_str(),
                   ret);
        // The offset moves the code into this layer's own range: a result of 5 comes out as
        // kLayeredBase + 5.
        return fsys::kLayeredBase + ret;
    } else {
        FSYS_TRACE(CRBL_INFO_LEVEL, "FS %s's device file (%s) is not volume manager based\n",
                   mountPoint.c_str(), device.c_str());
        // Drops one trailing slash, so that "sys1:/vol/a/" and "sys1:/vol/a" lead to the same
        // storage object name.
        if (!device.empty() && device.back() == '/') device.pop_back();
        if (device.find(':') != std::string::npos) {
            ret = nfsDeviceOfMount(operation, device);
            if (ret != 0) return ret;
        }
        bool isVolume = false;
        // 0 means the device is an NFS path, and isVolume tells a whole volume from a directory.
        // Not found means it is a local device; any other status ends the translation.
        ret = FilerFile::interpretNfsPath(device, isVolume);
        if (ret == 0) {
            SoftPointer* made = nullptr;
            // Only the naming differs between a volume and a directory. Either soft pointer is
            // acquired through FilerDirectory below.
            ret = isVolume ? FilerVolume::makeCname(operation, device, made)
                           : FilerDirectory::makeCname(operation, device, made);
            HeldSoftPointer dirSoftPtr(made);
            if (ret != 0) return ret;
            int status = 0;
            Held<FilerDirectory> dir(FilerDirectory::acquire(operation, status, *dirSoftPtr));
            if (!dir) {
                FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                           "HostVolume::translate: %s failed to acquire filerdirectory %s\n",
                           mountPoint.c_str(), dirSoftPtr->getName().c_str());
                return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            }
            retireLinks();
            m_filerDirSoftPtr.reset(dirSoftPtr.take());
            m_protocol = kFsProtocolNfs;
            // Gives the directory a link back to this file system, so the relation can be followed
            // from both ends. The pointer is handed over and not freed here.
            SoftPointer* self = new (std::nothrow) SoftPointer(this);
            if (self != nullptr) dir->setFileSpecSoftPtr(self);
            ret = self != nullptr ? 0 : noMemory(operation);
        } else if (ret == CRBL_ERROR_NOT_FOUND) {
            SoftPointer* pdSoftPtr = nullptr;
            ret = PhysicalDevice::makeCname(operation, device, pdSoftPtr);
            HeldSoftPointer made(pdSoftPtr);
            if (ret != 0) return ret;
            retireLinks();
            m_physDevSoftPtr = std::move(made);
            m_protocol = kFsProtocolLun;
            ret = readFileSystemCookieFromDevice();
            // Only a result above 1 fails the translation. A 1 is accepted like 0 and is turned
            // into 0 below.
            if (ret > 1) {
                if (operation != nullptr)
                    operation->reportError(mountPoint, "FileSystem", ret, CRBL_ADMINERROR_LEVEL,
                                           1739, "Error trying to read file system cookie for %s\n",
                                           mountPoint.c_str());
                return ret;
            }
            ret = 0;
        } else {
            return ret;
        }
    }
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::translate: %s => %s, %sunder VolMgr (ret=%d)\n",
               mountPoint.c_str(), device.c_str(), m_hvolSoftPtr != nullptr ? "" : "not ", ret);
    return ret;
}

int FileSystem::getFileSystemSoftPtrs(std::list<SoftPointer*>& list) {
    SoftPointer* self = new (std::nothrow) SoftPointer(this);
    if (self == nullptr) return noMemory(getOwnerOperation());
    list.push_back(self);
    return 0;
}

// Has an answer only for a file system under a volume manager; one on NFS or on a plain device
// gives not found. The pointer added is the member itself, not a copy.
int FileSystem::getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) {
    int ret = translate();
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getHostVolumeSoftPtrs: %s translate failed %d\n", getObjectName(),
                   ret);
        return ret;
    }
    if (m_hvolSoftPtr == nullptr) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getHostVolumeSoftPtrs: %s failed to find hostvolume\n",
                   getObjectName());
        return fsys::kNotFound;
    }
    // Compares addresses, not names, so it catches this very pointer being added twice but not
    // another soft pointer to the same volume.
    for (SoftPointer* sp : list) CRBL_ASSERT(sp != m_hvolSoftPtr.get());
    list.push_back(m_hvolSoftPtr.get());
    return 0;
}

// Leaves softPointer null if translation fails or there is no host volume. A disk group can be
// reached only through the volume, which supplies the new pointer, so a file system on NFS or a
// plain device answers not found.
int FileSystem::getDiskGroupSoftPtr(SoftPointer*& softPointer) {
    softPointer = nullptr;
    int ret = translate();
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getDiskGroupSoftPtr: %s translate failed %d\n", getObjectName(),
                   ret);
        return ret;
    }
    if (m_hvolSoftPtr == nullptr) return fsys::kNotFound;
    int status = 0;
    Held<HostVolume> hv(HostVolume::acquire(getOwnerOperation(), status, *m_hvolSoftPtr));
    if (!hv) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "HostVolume::getDiskGroupSoftPtr: %s failed to acquire hostvolume %s\n",
                   getObjectName(), m_hvolSoftPtr->getName().c_str());
        return status;
    }
    ret = hv->getDiskGroupSoftPtr(softPointer);
    hv.reset();
    return ret;
}

// Asks the physical device if there is one, otherwise the host volume. An NFS file system has
// neither and gets not found, whereas getPhysicalDeviceSoftPtrs answers 0 for it with nothing
// added.
int FileSystem::getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    int ret = translate();
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getMetaDeviceSoftPtrs: %s translate failed %d\n", getObjectName(),
                   ret);
        return ret;
    }
    Operation* operation = getOwnerOperation();
    int status = 0;
    if (m_physDevSoftPtr != nullptr) {
        Held<PhysicalDevice> pd(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
        if (!pd) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "FileSystem::getMetaDeviceSoftPtrs: %s failed to acquire device %s\n",
                       getObjectName(), m_physDevSoftPtr->getName().c_str());
            return status;
        }
        SoftPointer* md = nullptr;
        ret = pd->getMetaDeviceSoftPtr(md);
        // A device without a LUN device adds nothing and still counts as success, so callers must
        // be ready for an unchanged list.
        if (ret == 0 && md != nullptr) list.push_back(md);
        pd.reset();
        return ret;
    }
    if (m_hvolSoftPtr != nullptr) {
        Held<HostVolume> hv(HostVolume::acquire(operation, status, *m_hvolSoftPtr));
        if (!hv) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "HostVolume::getMetaDeviceSoftPtrs: %s failed to acquire hostvolume %s\n",
                       getObjectName(), m_hvolSoftPtr->getName().c_str());
            return status;
        }
        ret = hv->getMetaDeviceSoftPtrs(list);
        hv.reset();
        return ret;
    }
    return fsys::kNotFound;
}

int FileSystem::getFilerDirSoftPtrs(std::list<SoftPointer*>& list) {
    int ret = translate();
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getFilerDirSoftPtrs: %s translate failed %d\n", getObjectName(),
                   ret);
        return ret;
    }
    // A file system that is not on NFS is no error here, so a caller can run through a mixed list
    // and gather the directories there are.
    if (m_filerDirSoftPtr == nullptr) return 0;
    // Holds after a translation, because translate retires all three links before it sets one.
    CRBL_ASSERT(m_physDevSoftPtr == nullptr && m_hvolSoftPtr == nullptr);
    if (SoftPointer::find(list, m_filerDirSoftPtr.get())) return 0;
    list.push_back(m_filerDirSoftPtr.get());
    return 0;
}

// Does not translate, so the links must have been set before; with neither a device nor a volume
// link it answers not found. On a plain device this file system becomes the parent of the LUN
// device, while under a volume manager the host volume does the linking.
int FileSystem::linkMetaDevices() {
    Operation* operation = getOwnerOperation();
    int status = 0;
    if (m_physDevSoftPtr != nullptr) {
        Held<PhysicalDevice> pd(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
        if (!pd) return status;
        SoftPointer* mdSoftPtr = nullptr;
        int ret = pd->getMetaDeviceSoftPtr(mdSoftPtr);
        if (ret != 0 || mdSoftPtr == nullptr) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        // The device's own soft pointer: copied before the device goes back, which it does
        // before its LUN device is acquired.
        SoftPointer mdCopy(*mdSoftPtr);
        pd.reset();
        Held<MetaDevice> md(MetaDevice::acquire(operation, status, mdCopy));
        if (!md) return status;
        SoftPointer self(this);
        // The address is that of a local object, so it is good only for the length of this call.
        return md->setParentFileSpecSoftPtr(&self);
    }
    if (m_hvolSoftPtr != nullptr) {
        Held<HostVolume> hv(HostVolume::acquire(operation, status, *m_hvolSoftPtr));
        if (!hv) return status;
        return hv->linkMetaDevices();
    }
    FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::linkMetaDevices: %s failed to find hostvolume\n",
               getObjectName());
    return fsys::kNotFound;
}

int FileSystem::getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    int ret = translate();
    if (ret != 0) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                   "FileSystem::getPhysicalDeviceSoftPtrs: %s translate failed %d\n",
                   getObjectName(), ret);
        // A disabled disk group gets a report that names the file system, since the status alone
        // would not tell the user which one is affected.
        if (ret == CRBL_ERROR_DG_DISABLED && getOwnerOperation() != nullptr)
            getOwnerOperation()->reportError(
                getObjectName(), "FileSystem", ret, CRBL_ADMINERROR_LEVEL, 2003,
                "File system %s refers to a disabled DG\n", getObjectName());
        return ret;
    }
    // NFS has no devices on this host, so an unchanged list is the right answer and not a failure.
    if (m_protocol == kFsProtocolNfs) return 0;
    if (m_physDevSoftPtr != nullptr) {
        list.push_back(m_physDevSoftPtr.get());
        return 0;
    }
    if (m_hvolSoftPtr != nullptr) {
        int status = 0;
        Held<HostVolume> hv(HostVolume::acquire(getOwnerOperation(), status, *m_hvolSoftPtr));
        if (!hv) {
            FSYS_TRACE(CRBL_ADMINERROR_LEVEL,
                       "HostVolume::getPhysicalDeviceSoftPtrs: %s failed to acquire hostvolume "
                       "%s\n",
                       getObjectName(), m_hvolSoftPtr->getName().c_str());
            return status;
        }
        ret = hv->getPhysicalDeviceSoftPtrs(list);
        hv.reset();
        return ret;
    }
    return fsys::kNotFound;
}

std::string FileSystem::getTypeWord() {
    return "file system";
}

// Points the file system at the device that now stands for its LUN. It makes the meta devices for
// the given LUN and compares them with those found through the current link; if they match, the
// link stays, and if not, it is replaced by the physical device of the new ones. It expects
// exactly one LUN and no host volume.
int FileSystem::probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) {
    CRBL_ASSERT(1 == lunSoftPtrs.size());
    CRBL_ASSERT(m_hvolSoftPtr == nullptr);
    Operation* operation = getOwnerOperation();
    SoftPointerList newMds;
    int ret = newMds.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::makeMetaDeviceSoftPtrList(operation, lunSoftPtrs, out);
    });
    if (ret != 0) {
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "FileSystem::probeAllAndLinkMdsPds: %s failed makeMetaDeviceSoftPtrList(): %d\n",
                   getObjectName(), ret);
        return ret;
    }
    std::list<SoftPointer*> currentMds;
    ret = getMetaDeviceSoftPtrs(currentMds);
    // This failure is only traced. It means there is no usable current link to compare with, so
    // the method goes on and makes a new one.
    if (ret != 0)
        FSYS_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "FileSystem::probeAllAndLinkMdsPds: %s getMetaDeviceSoftPtrs failed: %d\n",
                   getObjectName(), ret);
    // The meta devices' own soft pointers are not copies: only the new list is freed.
    std::list<SoftPointer*> newNodes = newMds, currentNodes = currentMds;
    // Both conditions are needed: after a failed query currentMds says nothing reliable about the
    // present link.
    if (ret == 0 && SoftPointer::listsEqual(newNodes, currentNodes)) return 0;
    // From here on a failure leaves the file system without a device link instead of with an
    // outdated one.
    m_physDevSoftPtr.reset();
    const bool restore =
        operation != nullptr && operation->getCmdType() == KVAPI_DATASET_SNAP_RESTORE;
    // A restore can change what a LUN holds, so answers cached from before could be wrong. The
    // cache is off only while the devices are looked up.
    if (restore) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::probeAllAndLinkMdsPds: scsi cache disabled\n");
        ScsiDevice::disableScsiCache();
    }
    SoftPointerList physDevSps;
    ret = physDevSps.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::getPhysicalDeviceSoftPtrList(operation, newMds, out);
    });
    // Runs before ret is checked, so a failed lookup cannot leave the cache switched off.
    if (restore) {
        ScsiDevice::enableScsiCache();
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::probeAllAndLinkMdsPds: scsi cache enabled\n");
    }
    if (ret != 0) {
        FSYS_TRACE(
            CRBL_COMMANDERROR_LEVEL,
            "FileSystem::probeAllAndLinkMdsPds: %s getPhysicalDeviceSoftPtrList failed: %d\n",
            getObjectName(), ret);
        return ret;
    }
    CRBL_ASSERT(physDevSps.size() > 0);
    if (physDevSps.empty()) return CRBL_ERROR_NOT_FOUND;
    if (physDevSps.size() > 1)
        FSYS_TRACE(CRBL_WARNING_LEVEL,
                   "FileSystem::probeAllAndLinkMdsPds: %s getPhysicalDeviceSoftPtrList MUST return "
                   "only one (not %d) PD\n",
                   getObjectName(), static_cast<int>(physDevSps.size()));
    // Takes the first device out of the list and into the link. Any others are only warned about
    // and go with the list.
    m_physDevSoftPtr.reset(physDevSps.take(physDevSps.begin()));
    return 0;
}

// Looks the object up by name through SblCommon and supplies the function that builds one, with
// the soft pointer's context as the assistant name. An empty name is refused first, since the
// constructor asserts against it. A result that is not null must go back through release.
FileSystem* FileSystem::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string objName = softPointer.getName();
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::acquire: %s\n", objName.c_str());
    if (objName.empty()) {
        status = CRBL_ERROR_INVALID_ARGUMENTS;
        return nullptr;
    }
    SblCommon* obj =
        SblCommon::acquireNamed("FileSystem", objName, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) FileSystem(objName.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    FileSystem* found = dynamic_cast<FileSystem*>(obj);
    CRBL_ASSERT(found);
    return found;
}

// Ends the caller's use through deinitialize and not through delete, because acquire obtained the
// object from SblCommon. Null is accepted and answers 0.
int FileSystem::release(FileSystem* fileSystem) {
    if (fileSystem == nullptr) return 0;
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::release: %s\n", fileSystem->getObjectName());
    return fileSystem->deinitialize();
}

// The path is made canonical first, so that different spellings of one mount point give one object
// name. On failure softPointer is null and the operating system's own text goes into the report;
// on success the new pointer is the caller's.
int FileSystem::makeCname(Operation* operation, const std::string& path,
                          SoftPointer*& softPointer) {
    softPointer = nullptr;
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_SBL_DEV_ERROR;
    std::string absolutePath, errorText;
    int ret = os->canonicalizePath(path, absolutePath, errorText);
    if (ret != 0) {
        FSYS_TRACE(CRBL_VERBOSE_LEVEL, "Canonicalizing Path %s failed.", path.c_str());
        if (operation != nullptr) {
            const char* typeName = getCommandTypeName(operation->getCmdType());
            operation->addErrorReport(new (std::nothrow)
                                          ErrorReport(typeName ? typeName : "???", "FileSystem",
                                                      ret, CRBL_ADMINERROR_LEVEL, 2033, errorText));
        }
        return ret;
    }
    softPointer = new (std::nothrow) SoftPointer("FileSystem", absolutePath, "");
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

// The protocol has to be settled before this is called: the unknown value asserts and, with
// assertions compiled out, gives an empty text.
std::string FileSystem::protocolName(uint32_t protocol) {
    switch (protocol) {
        case kFsProtocolNfs:
            return "NFS";
        case kFsProtocolLun:
            return "SCSI";
        default:
            CRBL_ASSERT(protocol == kFsProtocolNfs || protocol == kFsProtocolLun);
            return "";
    }
}

// Changes its arguments: unless they are equal at once, both come back ending in a slash. "/mnt/a"
// and "/mnt/a/" compare as the same path, but "/mnt/a//" stays different, because at most one
// slash is added and none is removed.
bool FileSystem::isSamePath(std::string& a, std::string& b) {
    if (a == b) return true;
    if (a.empty() || a.back() != '/') a += '/';
    if (b.empty() || b.back() != '/') b += '/';
    return a == b;
}

// Translates only when no link is known yet, so repeated questions are cheap. If the translation
// fails, volMgr stays false and the status tells the caller not to rely on it.
int FileSystem::isVolMgr(bool& volMgr) {
    volMgr = false;
    if (m_hvolSoftPtr == nullptr && m_physDevSoftPtr == nullptr && m_filerDirSoftPtr == nullptr) {
        int ret = translate();
        if (ret != 0) return ret;
        CRBL_ASSERT((NULL != m_hvolSoftPtr) || (NULL != m_physDevSoftPtr) ||
                    (NULL != m_filerDirSoftPtr));
    }
    volMgr = m_hvolSoftPtr != nullptr;
    return 0;
}

// Stores a copy, so the caller keeps its own pointer; null clears the link. The copy is made
// before the old link is replaced, so running out of memory leaves the old one in place.
int FileSystem::setFilerDirSoftPtr(const SoftPointer* filerDirSoftPtr) {
    SoftPointer* copy = nullptr;
    if (filerDirSoftPtr != nullptr) {
        copy = new (std::nothrow) SoftPointer(*filerDirSoftPtr);
        if (copy == nullptr) return noMemory(getOwnerOperation());
    }
    m_filerDirSoftPtr.reset(copy);
    return 0;
}

// Meant for use before translation, since translate sets the protocol itself from what it finds.
void FileSystem::setProtocol(uint32_t protocol) {
    CRBL_ASSERT(!m_translated);
    m_protocol = protocol;
}

uint32_t FileSystem::getProtocol() {
    // The status is dropped, so a failed translation can still give the unknown protocol; callers
    // have to allow for that value.
    if (m_protocol == kFsProtocolUnknown) translate();
    return m_protocol;
}

// Takes over the pointer, so the caller must not free it. Passing the pointer already held does
// nothing, as a reset could otherwise free the very object being stored.
void FileSystem::setHostVolumeSoftPtr(SoftPointer* hvolSoftPtr) {
    if (hvolSoftPtr == m_hvolSoftPtr.get()) return;
    m_hvolSoftPtr.reset(hvolSoftPtr);
}

// Refuses a file system that does not exist or whose device serves the system or swap. It is meant
// for file systems that are not under a volume manager, and it does not translate: without a
// device link, as on NFS, the answer is 0.
int FileSystem::isSupported() {
    Operation* operation = getOwnerOperation();
    const std::string mountPoint = str(getObjectName());
    if (!exists()) {
        if (operation != nullptr)
            operation->addErrorReport(new (std::nothrow) ErrorReport(
                mountPoint, "FileSystem", fsys::kNotExisting, CRBL_COMMANDERROR_LEVEL, 1282,
                "Cannot find file system " + mountPoint + "\n"));
        return fsys::kNotExisting;
    }
    CRBL_ASSERT(NULL == m_hvolSoftPtr);
    if (m_physDevSoftPtr == nullptr) return 0;
    int status = 0;
    Held<PhysicalDevice> pd(PhysicalDevice::acquire(operation, status, *m_physDevSoftPtr));
    if (!pd) return status;
    bool system = false, swap = false;
    int ret = pd->isSystemDev(system);
    // The second question is asked only if the first succeeded, so one check of ret below covers
    // both.
    if (ret == 0) ret = pd->isSwapDev(swap);
    const std::string device = m_physDevSoftPtr->getName();
    pd.reset();
    if (ret != 0) return ret;
    if (!system && !swap) return 0;
    // With system true and swap false the text reads "system"; only both together give "system and
    // swap". The case with neither has already returned.
    const char* kind = system && swap ? "system and swap" : (system ? "system" : "swap");
    if (operation != nullptr)
        operation->addErrorReport(new (std::nothrow) ErrorReport(
            mountPoint, "FileSystem", fsys::kUnsupportedDevice, CRBL_COMMANDERROR_LEVEL, 1273,
            std::string("Operation is not supported") + " on " + kind + " device (" + device +
                ").\n" + " Please resubmit your request, leaving out the " + "file system (" +
                mountPoint + ").\n"));
    return fsys::kUnsupportedDevice;
}
