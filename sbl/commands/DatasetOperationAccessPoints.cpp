// The first step of a member add: the access points the request names are resolved on the
// host and sorted into the four kinds that become dataset members. A host volume, or a file
// system on one, stands for its whole disk group, so a disk group is always protected whole;
// a LUN that one of the other access points already covers is dropped; every LUN-based entity
// is followed down to its host devices, and the LUNs named directly must be seen by the host.
// Nothing is changed anywhere, so a failure needs no undoing.
#include <algorithm>
#include <set>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/assistant_types.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

enum AccessPointType { kDiskGroup = 4, kHostVolume = 5, kFileSystem = 6, kLun = 12 };

// Appends a copy of the soft pointer unless the list names the same object.
void addUnique(SoftPointerList& list, const SoftPointer& sp) {
    if (!SoftPointer::find(list, &sp)) list.push_back(new SoftPointer(sp));
}

void appendCopies(SoftPointerList& to, const std::list<SoftPointer*>& from) {
    for (const SoftPointer* sp : from)
        if (sp != nullptr) to.push_back(new SoftPointer(*sp));
}

// The report of a failed step, with one text in its format; the status.
int reportAccessPoints(Operation* op, int status, int severity, int number, const char* format,
                       const std::string& text) {
    op->reportError("DatasetOperation", "???", status, severity, number, format, text.c_str());
    return status;
}

}  // namespace

int DatasetOperation::separateFileSpecSoftPtrs(const KVCommon__ArrayOfKVStorageResource* members,
                                               SoftPointerList& diskGroups,
                                               SoftPointerList& rawFileSystems,
                                               SoftPointerList& nfsFileSystems,
                                               SoftPointerList& luns) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::separateFileSpecSoftPtrs() starting.");
    const std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    OsAssistant* os = osAssistants.front();

    // The access points by name, each of them existing.
    SoftPointerList fileSpecs;
    int status = 0;
    if (accessPointSoftPtrs(members, os, fileSpecs, luns, status)) return status;

    // Each host entity sorted, with the host devices under it.
    SoftPointerList memberDevices, discovery;
    status = sortAccessPoints(fileSpecs, diskGroups, rawFileSystems, nfsFileSystems, memberDevices,
                              discovery);
    if (status != 0) return status;

    // The host's devices discovered with their meta devices.
    SoftPointerList hostDevices;
    if (!isNfsOnly()) {
        status = discoverAccessPointDevices(os, discovery, hostDevices);
        if (status != 0) return status;
    }

    // The LUNs the entities stand on are not members of their own; every device must be
    // translated, and every LUN named directly seen by the host.
    std::string failedDevices;
    for (const SoftPointer* sp : memberDevices) {
        Held<PhysicalDevice> pd(acquireOrFail<PhysicalDevice>(this, status, *sp));
        if (!pd) return status;
        if (pd->isTranslated()) {
            const SoftPointer covered("Viziz", pd->getFilerLunPath(), "");
            luns.removeEntry(&covered);
        } else {
            failedDevices += sp->getName() + " ";
        }
    }
    if (!failedDevices.empty())
        return reportAccessPoints(
            this, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2430, "%s.",
            "Failed to translate the following physical devices " + failedDevices);

    std::set<std::string> seen;
    for (const SoftPointer* sp : hostDevices) {
        Held<PhysicalDevice> pd(acquireOrFail<PhysicalDevice>(this, status, *sp));
        if (!pd) return status;
        if (pd->isTranslated()) seen.insert(pd->getFilerLunPath());
    }
    std::string notPresent;
    for (const SoftPointer* sp : luns) {
        if (seen.count(sp->getName()) != 0) continue;
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *sp));
        if (!lun) return status;
        notPresent += lun->getFilerName() + ":" + lun->getPathName() + " ";
    }
    if (!notPresent.empty())
        return reportAccessPoints(this, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2431,
                                  "The following luns are not present in the host. %s.",
                                  notPresent);
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::separateFileSpecSoftPtrs() done. ret = %d. Volume Manager file "
             "specs: %d, FS on RAW file specs: %d, NFS file specs: %d, Viziz file specs: %d",
             0, static_cast<int>(diskGroups.size()), static_cast<int>(rawFileSystems.size()),
             static_cast<int>(nfsFileSystems.size()), static_cast<int>(luns.size()));
    return 0;
}

bool DatasetOperation::accessPointSoftPtrs(const KVCommon__ArrayOfKVStorageResource* members,
                                           OsAssistant* os, SoftPointerList& fileSpecs,
                                           SoftPointerList& luns, int& result) {
    auto deferred = [this, &result]() {
        restoreErrorReportList(deferredErrorReports);
        result = static_cast<int>(deferredStatus);
        return true;
    };
    auto stop = [&result](int status) {
        result = status;
        return true;
    };
    std::list<std::string> lunNames;
    std::string missing;
    int status = 0;
    const std::vector<KVCommon__KVStorageResource*> none;
    for (const KVCommon__KVStorageResource* r :
         members != nullptr ? members->KVStorageResource : none) {
        if (r == nullptr) continue;
        const std::string name = textOf(r->ResourceName);
        if (isNfsOnly()) {
            if (r->ResourceType != kFileSystem) return deferred();
            std::string canonical, error;
            status = os->canonicalizePath(name, canonical, error);
            if (status != 0)
                return stop(reportAccessPoints(this, status, CRBL_ADMINERROR_LEVEL, 2425,
                                               "Canonicalizing Path failed : %s ", error));
            bool nfs = false;
            status = os->isDeviceMountedViaNfs(canonical, nfs, error);
            if (status != 0) {
                reportError("DatasetOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2426,
                            "Internal Error.");
                return stop(status);
            }
            if (!nfs) return deferred();
        }
        const std::string vmType = StorageInterface::Instance().GetVMType();
        SoftPointer* sp = nullptr;
        switch (r->ResourceType) {
            case kFileSystem:
                status = FileSystem::makeCname(this, name, sp);
                break;
            case kDiskGroup:
                status = DiskGroup::makeSoftPointer(this, vmType, name, sp);
                break;
            case kHostVolume:
                status = HostVolume::makeCnameFromFullName(this, vmType, name, sp);
                break;
            case kLun:
                lunNames.push_back(name);
                continue;
            default:
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                            CRBL_ADMINERROR_LEVEL, 2427, "Not a valid Access Point Type %d.",
                            r->ResourceType);
                return stop(CRBL_ERROR_DATASET_OPERATION);
        }
        HeldSoftPointer made(sp);
        if (status != 0) return stop(status);
        fileSpecs.push_back(made.take());
        Held<FileSpec> spec(FileSpec::acquire(this, status, *sp));
        if (!spec || status != 0) return stop(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
        if (!spec->exists()) missing += sp->getName() + " ";
    }

    if (!lunNames.empty()) {
        status = buildVizizSoftPointerList(lunNames, "", false);
        if (status != 0) return stop(status);
        luns.splice(luns.end(), m_vizizSoftPointerList);
    }
    for (const SoftPointer* sp : luns) {
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *sp));
        if (!lun) return stop(status);
        if (!lun->exists()) missing += lun->getFilerName() + ":" + lun->getPathName() + " ";
    }
    if (!missing.empty())
        return stop(reportAccessPoints(this, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                                       2428, "The access points %s do not exist.", missing));
    return false;
}

int DatasetOperation::sortAccessPoints(const std::list<SoftPointer*>& fileSpecs,
                                       SoftPointerList& diskGroups, SoftPointerList& rawFileSystems,
                                       SoftPointerList& nfsFileSystems,
                                       SoftPointerList& memberDevices, SoftPointerList& discovery) {
    int status = 0;
    for (const SoftPointer* sp : fileSpecs) {
        Held<FileSpec> held(FileSpec::acquire(this, status, *sp));
        if (status != 0) return status;
        if (!held) continue;
        FileSpec* spec = held.get();
        const std::string cls = sp->getClassName();
        std::list<SoftPointer*> devices;
        if ((status = spec->translate()) != 0) return status;
        if ((status = spec->getPhysicalDeviceSoftPtrs(devices)) != 0) return status;
        if (cls == "DiskGroup") {
            appendCopies(memberDevices, devices);
            addUnique(diskGroups, *sp);
            continue;
        }
        SoftPointer* dg = nullptr;
        if (cls == "HostVolume") {
            appendCopies(memberDevices, devices);
            status = spec->getDiskGroupSoftPtr(dg);
            HeldSoftPointer dgHeld(dg);
            if (status != 0) return status;
            if (dg != nullptr) addUnique(diskGroups, *dg);
            continue;
        }
        if (cls != "FileSystem") continue;
        auto* fs = static_cast<FileSystem*>(spec);
        bool volMgr = false;
        if ((status = fs->isVolMgr(volMgr)) != 0) return status;
        if (volMgr) {
            appendCopies(memberDevices, devices);
            status = spec->getDiskGroupSoftPtr(dg);
            HeldSoftPointer dgHeld(dg);
            if (status != 0) return status;
            if (dg != nullptr) addUnique(diskGroups, *dg);
        } else if (fs->getProtocol() == 1) {
            nfsFileSystems.push_back(new SoftPointer(*sp));
        } else {
            // A raw file system's devices are discovered with the host's, and its LUN is
            // checked like those of the volume-manager entities.
            appendCopies(memberDevices, devices);
            appendCopies(discovery, devices);
            rawFileSystems.push_back(new SoftPointer(*sp));
        }
    }
    return 0;
}

int DatasetOperation::discoverAccessPointDevices(OsAssistant* os, SoftPointerList& discovery,
                                                 SoftPointerList& hostDevices) {
    const std::string vmType = StorageInterface::Instance().GetVMType();
    MpAssistant* mp = nullptr;
    int status = getMpAssistant(vmType, mp);
    if (status != 0) return status;
    CRBL_ASSERT(mp != nullptr);
    bool needOsDevices = false;
    std::string error;
    status = mp->hasCapability(eMpDatasetNeedOsDeviceList, needOsDevices, error);
    if (status != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::separateFileSpecSoftPtrs(): "
                 "MP::hasCapability=>eMpDatasetNeedOsDeviceList  failed,ret code %d: %s\n",
                 status, error.c_str());
        return reportAccessPoints(this, status, CRBL_ADMINERROR_LEVEL, 2876,
                                  "Internal error in MP::hasCapability: %s\n", error);
    }
    StringList osDevices, allDevices;
    if (needOsDevices) {
        status = os->getAllDiscoveredDevices(osDevices, error);
        if (status != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::separateFileSpecSoftPtrs(): "
                     "OsAssistant::getAllDiscoveredDevices  failed, ret code %d: %s\n",
                     status, error.c_str());
            return reportAccessPoints(this, status, CRBL_ADMINERROR_LEVEL, 2877,
                                      "Failed to get all devices discovered on OS: %s\n", error);
        }
    }
    status = mp->getAllDevices(allDevices, error);
    if (status != 0)
        return reportAccessPoints(this, status, CRBL_ADMINERROR_LEVEL, 2429,
                                  "Could not get the list of all devices: %s.", error);
    allDevices.splice(allDevices.end(), osDevices);
    for (const std::string& path : allDevices) {
        HeldSoftPointer sp;
        SoftPointer* madeSp = nullptr;
        status = PhysicalDevice::makeCname(this, path, madeSp);
        sp.reset(madeSp);
        if (status != 0) return status;
        hostDevices.push_back(sp.take());
    }
    hostDevices.splice(hostDevices.end(), discovery);
    // Each device once, in the order it first came.
    SoftPointerList unique;
    while (!hostDevices.empty()) {
        HeldSoftPointer sp(hostDevices.take(hostDevices.begin()));
        if (!SoftPointer::find(unique, sp.get())) unique.push_back(sp.take());
    }
    hostDevices = std::move(unique);
    if (!hostDevices.empty()) {
        SoftPointerList metaDevices, failed;
        status = metaDevices.fill([&](std::list<SoftPointer*>& reached) {
            return failed.fill([&](std::list<SoftPointer*>& unreached) {
                return PhysicalDevice::discoverMetaDevices(this, hostDevices, reached, unreached);
            });
        });
        if (status != 0) return status;
    }
    return 0;
}
