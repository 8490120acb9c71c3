// Translation of a command's host entities down to multipath devices, LUNs, storage directories,
// storage volumes and storage-system names. Each host entity translates itself to its host device
// paths; the paths of all host entities are then probed once, together (in parallel when
// configured), so the slow SCSI queries are not repeated per host entity. What cannot be reached
// is reported per host entity, naming the paths, so the user knows which of the names failed.
#include <new>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/FilerFile.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);

const char* const kNoDevicesText = "Devices are not found or not supported\n";

// Whether the host entity's storage is reached over NFS: an NFS file system, or a host file
// (whose own file system decides what it contributes).
bool isNfsKind(FileSpec* fileSpec) {
    if (std::string(fileSpec->getClassName()) == "HostFile") return true;
    auto* fs = dynamic_cast<FileSystem*>(fileSpec);
    return fs != nullptr && fs->getProtocol() == kFsProtocolNfs;
}

std::string joinNames(const std::list<SoftPointer*>& list, const char* separator) {
    std::string text;
    for (const SoftPointer* sp : list) {
        if (!text.empty()) text += separator;
        text += sp->getName();
    }
    return text;
}

}  // namespace

int FileSpecOperation::translateAll(const std::list<SoftPointer*>& fileSpecSps,
                                    SoftPointerList& metaDevSps, std::list<SoftPointer*>& ffileSps,
                                    std::list<SoftPointer*>& filerVolSps) {
    CRBL_ASSERT(metaDevSps.empty());
    std::list<SoftPointer*> remainingSps;
    const std::list<SoftPointer*> fileSpecs(fileSpecSps);
    int status = splitNfsFileSpecs(fileSpecs, ffileSps, remainingSps);
    if (status == 0 && !remainingSps.empty()) {
        std::list<SoftPointer*> devices;
        status = translateToVdisks(remainingSps, devices, ffileSps);
        metaDevSps.splice(metaDevSps.end(), devices);
    }
    if (status == 0) {
        const std::list<SoftPointer*> files(ffileSps);
        status = getFilerVolSpsFromFfileSps(files, filerVolSps);
    }
    if (status == 0 && filerVolSps.empty()) {
        // Only host files on local file systems (or nothing at all): no storage lies under the
        // command, which every caller needs, so this is the command's failure, not a crash.
        status = CRBL_ERROR_DEVICE_NOT_FOUND;
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2008, "%s",
                    kNoDevicesText);
    }
    SoftPointer::clearList(remainingSps);
    if (status != 0) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpecOperation::translateAll: failed: %d\n", status);
        ffileSps.clear();
        filerVolSps.clear();
        // The copies were made for the caller by this call; nobody else can free them now.
        metaDevSps.clear();
        return status;
    }
    FS_TRACE(CRBL_VERBOSE_LEVEL,
             "FileSpecOperation::translateAll: %d file specs, %d devices, %d files, %d volumes\n",
             static_cast<int>(fileSpecSps.size()), static_cast<int>(metaDevSps.size()),
             static_cast<int>(ffileSps.size()), static_cast<int>(filerVolSps.size()));
    return 0;
}

int FileSpecOperation::splitNfsFileSpecs(const std::list<SoftPointer*>& fileSpecSps,
                                         std::list<SoftPointer*>& ffileSps,
                                         std::list<SoftPointer*>& remainingSps) {
    for (const SoftPointer* sp : fileSpecSps) {
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) return status;
        if (isNfsKind(fileSpec.get())) {
            status = fileSpec->getFilerDirSoftPtrs(ffileSps);
            // A host file on a file system that is not on NFS has no storage directory to
            // name: it contributes nothing (and never reaches LUN translation).
            if (status == CRBL_ERROR_NOT_FOUND &&
                std::string(fileSpec->getClassName()) == "HostFile") {
                FS_TRACE(CRBL_VERBOSE_LEVEL,
                         "FileSpecOperation::splitNfsFileSpecs: %s lies on no NFS mount\n",
                         sp->getName().c_str());
                status = 0;
            }
        } else {
            SoftPointer* copy = new (std::nothrow) SoftPointer(*sp);
            if (copy == nullptr) {
                addErrorReport(ErrorReport::createNoMemory());
                status = kNoMemory;
            } else {
                remainingSps.push_back(copy);
            }
        }
        fileSpec.reset();
        if (status != 0) return status;
    }
    return 0;
}

int FileSpecOperation::translateToVdisks(const std::list<SoftPointer*>& fileSpecSps,
                                         std::list<SoftPointer*>& metaDevSps,
                                         std::list<SoftPointer*>& ffileSps) {
    const std::list<SoftPointer*> fileSpecs(fileSpecSps);
    int status = translateToMetaDevices(fileSpecs, metaDevSps);
    if (status != 0) return status;
    CRBL_ASSERT(!metaDevSps.empty());
    return MetaDevice::getVizizSoftPtrList(this, metaDevSps, ffileSps);
}

int FileSpecOperation::translateToMetaDevices(const std::list<SoftPointer*>& fileSpecSps,
                                              std::list<SoftPointer*>& metaDevSps) {
    // Collect the host device paths of every host entity into one list (borrowed from the file
    // specs). A host entity that cannot be translated only lacks its devices here.
    std::list<SoftPointer*> devices;
    int lastStatus = 0;
    for (const SoftPointer* sp : fileSpecSps) {
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) return status;
        status = fileSpec->getPhysicalDeviceSoftPtrs(devices);
        lastStatus = status;
        if (status == CRBL_ERROR_DG_DISABLED) {
            reportError(fileSpec->getObjectName(), fileSpec->getClassName(), status,
                        CRBL_ADMINERROR_LEVEL, 2007,
                        "No information because the file spec refers to a disabled DG\n");
        }
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::translateToMetaDevices: %s not translated: %d\n",
                     sp->getName().c_str(), status);
        }
    }
    if (devices.empty()) {
        const int status = lastStatus == CRBL_ERROR_DG_DISABLED ? CRBL_ERROR_DG_DISABLED
                                                                : CRBL_ERROR_DEVICE_NOT_FOUND;
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2008, "%s",
                    kNoDevicesText);
        return status;
    }

    // One discovery pass over all paths.
    SoftPointerList failedDevs;
    int status = failedDevs.fill([&](std::list<SoftPointer*>& out) {
        return PhysicalDevice::discoverMetaDevices(this, devices, metaDevSps, out);
    });
    if (status != 0) return status;

    SoftPointerList unreachable;
    if (!failedDevs.empty()) {
        MpAssistant* mp = nullptr;
        status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (status != 0) return status;
        StringList failedNames;
        for (const SoftPointer* dev : failedDevs) failedNames.push_back(dev->getName());
        StringList stillReachable;
        std::string errorText;
        status = mp->checkAlternatePaths(failedNames, stillReachable, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2056,
                        "Internal error in Mp::checkAlternatePaths : %s\n", errorText.c_str());
            return status;
        }
        // A device the multipath layer still reaches through another path is not lost.
        SoftPointerList reached;
        for (SoftPointer* dev : failedDevs.take()) {
            bool reachable = false;
            for (const std::string& name : stillReachable) {
                if (name == dev->getName()) {
                    reachable = true;
                    break;
                }
            }
            if (reachable)
                reached.push_back(dev);
            else
                unreachable.push_back(dev);
        }
    }

    int result = 0;
    if (!unreachable.empty()) {
        bool resultSet = false;
        for (const SoftPointer* sp : fileSpecSps) {
            Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
            if (!fileSpec) return status;
            std::list<SoftPointer*> own;
            fileSpec->getPhysicalDeviceSoftPtrs(own);
            std::list<SoftPointer*> picked;
            SoftPointer::findFileSpecs(unreachable, own, picked);
            if (!picked.empty()) {
                int deviceStatus = 0;
                int acquireStatus = 0;
                Held<PhysicalDevice> first(
                    PhysicalDevice::acquire(this, acquireStatus, *picked.front()));
                if (first) {
                    deviceStatus = first->getLastError();
                    first.reset();
                } else {
                    deviceStatus = acquireStatus;
                }
                if (deviceStatus == 0) deviceStatus = CRBL_ERROR_DEVICE_NOT_FOUND;
                if (!resultSet) {
                    result = deviceStatus;
                    resultSet = true;
                }
                const std::string names = joinNames(picked, ", ");
                const std::string typeWord = fileSpec->getTypeWord();
                const std::string& given = fileSpec->m_shortName;
                if (CRBL_SUBERROR(deviceStatus) == CRBL_ERROR_NOT_TESSALY_DEV) {
                    reportError(
                        "FileSpecOperation", "???", deviceStatus, CRBL_ADMINERROR_LEVEL, 1508,
                        "Unable to discover all LUNs in %s %s.\nDevice, %s, is not a %s LUN\n",
                        typeWord.c_str(), given.c_str(), names.c_str(), "TESSALY");
                } else {
                    const bool https = g_useHttps != 0;
                    reportError(
                        "FileSpecOperation", "???", deviceStatus, CRBL_ADMINERROR_LEVEL, 1023,
                        "Unable to discover all LUNs in %s %s.\nDevices not responding: "
                        "%s\nPlease check the LUN status on the storage system and bring the LUN "
                        "online if necessary or add the host to the trusted hosts (options "
                        "trusted.hosts) %son the storage system or retry after changing "
                        "kelvane.conf to use %s for storage system communication and restarting "
                        "kelvane daemon.",
                        typeWord.c_str(), given.c_str(), names.c_str(),
                        https ? "and enable SSL " : "", https ? "http" : "https");
                }
            }
        }
        unreachable.clear();
    }

    // Each host entity records the multipath devices below it.
    for (const SoftPointer* sp : fileSpecSps) {
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) return status;
        fileSpec->linkMetaDevices();
    }
    return result;
}

int FileSpecOperation::getFilerVolSpsFromFfileSps(const std::list<SoftPointer*>& ffileSps,
                                                  std::list<SoftPointer*>& filerVolSps) {
    for (const SoftPointer* sp : ffileSps) {
        int status = 0;
        Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
        if (!file) return status;
        SoftPointer* volume = file->getFilerVolSoftPtr();
        file.reset();
        CRBL_ASSERT(volume != nullptr);
        if (volume != nullptr && !SoftPointer::find(filerVolSps, volume))
            filerVolSps.push_back(volume);
    }
    return 0;
}

void FileSpecOperation::getFilerAccessNames(const std::list<SoftPointer*>& filerVolSps,
                                            std::list<std::string>& filerAccessNames) {
    CRBL_ASSERT(!filerVolSps.empty());
    for (const SoftPointer* sp : filerVolSps) {
        const std::string& name = sp->getContext();
        bool known = false;
        for (const std::string& have : filerAccessNames) {
            if (have == name) {
                known = true;
                break;
            }
        }
        if (!known) filerAccessNames.push_back(name);
    }
}

int FileSpecOperation::getAllScsiConnectedLuns(std::list<SoftPointer*>& vizizSps) {
    MpAssistant* mp = nullptr;
    int status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;
    StringList devices;
    std::string errorText;
    status = mp->getAllDevices(devices, errorText);
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1625,
                    "Could not get the list of all devices: %s\n", errorText.c_str());
        return status;
    }
    m_allHostDeviceNames.assign(devices.begin(), devices.end());
    if (devices.empty()) return 0;

    SoftPointerList paths;
    for (const std::string& name : devices) {
        SoftPointer* sp = nullptr;
        status = PhysicalDevice::makeCname(this, name, sp);
        if (status != 0) return status;
        paths.push_back(sp);
    }
    std::list<SoftPointer*> metaDevs;
    std::list<SoftPointer*> failed;
    status = PhysicalDevice::discoverMetaDevices(this, paths, metaDevs, failed);
    paths.clear();
    SoftPointer::clearList(failed);
    if (status == 0) status = MetaDevice::getVizizSoftPtrList(this, metaDevs, vizizSps);
    // The LUN soft pointers handed out are the multipath devices' own; the device objects stay
    // registered with this operation, so only the copies of their names go.
    SoftPointer::clearList(metaDevs);
    return status;
}

bool FileSpecOperation::isNfsFileSpec(const std::list<SoftPointer*>& fileSpecSps) {
    for (const SoftPointer* sp : fileSpecSps) {
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpecOperation::isNfsFileSpec: %s: %d\n",
                     sp->getName().c_str(), status);
            continue;
        }
        const bool nfs = isNfsKind(fileSpec.get());
        fileSpec.reset();
        if (nfs) return true;
    }
    return false;
}
