// LUN preparation and refresh through host paths, and file systems made directly on the raw
// device of a LUN (no volume manager), recorded as the parent host entity of its MetaDevice.
#include <functional>
#include <list>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

// Two batch jobs and one creation path share the helpers below. Preparation and refresh acquire
// the host paths that exist, translate them quietly, pick devices by the LUN behind each
// translated path, hand them to the OS assistant one at a time and release everything acquired.
// File system creation instead works on this one object: it settles the assistants and file system
// type, rules out a device already in use, makes a partition where the OS needs one, then creates
// the file system and links it to the MetaDevice. That link is what the file system getter later
// reads back. A failed link undoes the mount work.
#define PD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_PHYS_DEV, __VA_ARGS__)

namespace {

// Compared with g_ostype; EFI labels are considered on no other value.
constexpr int kOsSunOs = 4;
// Internal marker that must not reach the caller: both batch methods turn it into a report and
// CRBL_ERROR_UNKNOWN before they return.
constexpr int kTemporaryStatus = -1;

// A count other than one gives null, even where the assert lets execution go on. The callers here
// answer null with CRBL_ERROR_INTERNAL_ERROR.
OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    return osAssistants.size() == 1 ? osAssistants.front() : nullptr;
}

// A null operation counts as not shared.
bool sharedOperation(Operation* operation) {
    return operation != nullptr && operation->getDeviceType() == 1;
}

// Identity is class name plus name, not the address: the pointer made from a path and the one in
// the caller's list are different objects for the same LUN.
bool sameObject(const SoftPointer& a, const SoftPointer& b) {
    return a.getClassName() == b.getClassName() && a.getName() == b.getName();
}

// The acquired paths that exist, in order; the others are released. The first failing acquire
// ends it (kept holds what was acquired before, for the caller to release).
int acquireExisting(Operation* operation, const std::list<SoftPointer*>& paths,
                    std::list<PhysicalDevice*>& kept) {
    // A path that is acquired but does not exist is skipped without an error, so a stale entry in
    // the list does not stop the batch. A path that cannot be acquired does stop it, with
    // CRBL_ERROR_NOT_FOUND when the acquire gave no status of its own.
    for (SoftPointer* sp : paths) {
        int status = 0;
        Held<PhysicalDevice> device(PhysicalDevice::acquire(operation, status, *sp));
        if (!device) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // take() moves the hold into kept, so from here the device has to be given back through
        // releaseAll.
        if (device->exists())
            kept.push_back(device.take());
        else
            device.reset();
    }
    return 0;
}

// Translates the paths; the reports of the single queries are dropped, those from before kept.
void translateQuietly(Operation* operation, const std::list<PhysicalDevice*>& devices) {
    // The order matters: the earlier reports are set aside first, the clear then drops what
    // translation added, and the restore brings the earlier ones back. The status of
    // translateDevices is ignored, because choosePaths asks each device whether it is translated.
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    PhysicalDevice::translateDevices(devices, operation);
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
}

// The LUN soft pointer of a translated path (the caller's).
int lunOfPath(Operation* operation, PhysicalDevice* device, SoftPointer*& lunSoftPtr) {
    // Two steps, since a LUN name is built under its storage system: the filer pointer comes
    // first, then the LUN pointer from it and the LUN path. The device must be translated already,
    // as the assert expects both names to be filled. The filer pointer is only a helper and goes
    // away on return.
    lunSoftPtr = nullptr;
    const std::string filerName = device->getFilerName();
    const std::string lunPath = device->getLunPath();
    CRBL_ASSERT(!filerName.empty() && !lunPath.empty());
    SoftPointer* filerSoftPtr = nullptr;
    int status = Filer::makeCname(operation, filerName, filerSoftPtr);
    HeldSoftPointer filerSoftPtrHeld(filerSoftPtr);
    if (status != 0) return status;
    return Viziz::makeCname(operation, *filerSoftPtr, lunPath, lunSoftPtr);
}

// Step shared by preparation and refresh: the devices to work on, chosen per translated path.
// onPath decides for each path (and its LUN) whether it is taken.
int choosePaths(Operation* operation, const std::list<PhysicalDevice*>& kept,
                const std::function<bool(PhysicalDevice*, const SoftPointer&)>& onPath,
                std::list<PhysicalDevice*>& chosen) {
    for (PhysicalDevice* device : kept) {
        // An untranslated path has no LUN to compare, so it is passed over silently. Preparation
        // notices the gap later through the LUNs still unmatched; refresh does not report it.
        if (!device->isTranslated()) continue;
        SoftPointer* lunSoftPtr = nullptr;
        int status = lunOfPath(operation, device, lunSoftPtr);
        // Held before the status is tested, so the pointer is freed on the error return as well as
        // at the end of each round.
        HeldSoftPointer lunSoftPtrHeld(lunSoftPtr);
        if (status != 0) return status;
        // chosen borrows pointers that kept still holds. Only kept may be released, or a device
        // would be given back twice.
        if (onPath(device, *lunSoftPtr)) chosen.push_back(device);
    }
    return 0;
}

// Names \"a\" and \"b\" give \"a, b\"; an empty list gives an empty text.
std::string joinNames(const std::list<const SoftPointer*>& list) {
    std::string text;
    for (const SoftPointer* sp : list) {
        if (!text.empty()) text += ", ";
        text += sp->getName();
    }
    return text;
}

// The list is emptied as well, so no pointer to a released device stays behind in it.
void releaseAll(std::list<PhysicalDevice*>& devices) {
    for (PhysicalDevice* device : devices) PhysicalDevice::release(device);
    devices.clear();
}

}  // namespace

// All or nothing in matching, but not in preparing: a LUN without a path fails the call before the
// OS touches any device, while a failure in the preparing loop leaves the devices before it
// prepared.
int PhysicalDevice::prepareLunsForUse(const std::list<SoftPointer*>& paths,
                                      const std::list<SoftPointer*>& luns, bool lunCreation,
                                      Operation* operation) {
    CRBL_ASSERT(operation != nullptr);
    OsAssistant* os = theOsAssistant();
    // Tested before the first acquire, so this return has nothing to release.
    if (os == nullptr || operation == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    std::list<PhysicalDevice*> kept;
    int status = acquireExisting(operation, paths, kept);
    if (status == 0) {
        translateQuietly(operation, kept);
        // A working copy of the pointers, not of the objects; striking entries off leaves the
        // caller's list as it was.
        std::list<const SoftPointer*> needing(luns.begin(), luns.end());
        std::list<PhysicalDevice*> toPrepare;
        // Each LUN through the first of its paths only.
        status = choosePaths(
            operation, kept,
            [&needing](PhysicalDevice*, const SoftPointer& lun) {
                // A match strikes the LUN off, so its further paths find nothing. With LUNs A and
                // B and paths p1 to A, p2 to A, p3 to B, p1 and p3 are chosen and needing ends
                // empty. Without p3, B remains and is named in report 1411.
                for (auto it = needing.begin(); it != needing.end(); ++it) {
                    if (!sameObject(**it, lun)) continue;
                    needing.erase(it);
                    return true;
                }
                return false;
            },
            toPrepare);
        if (status == 0 && !needing.empty()) {
            operation->reportError(
                "???", "PhysicalDevice", CRBL_ERROR_NO_MATCH, CRBL_ADMINERROR_LEVEL, 1411,
                "Could not find physical devices corresponding to LUNs \"%s\" in device list. "
                "Make sure storage system WWPN is added to the HBA driver configuration file.\n",
                joinNames(needing).c_str());
            // This status also keeps the loop below from starting.
            status = CRBL_ERROR_NO_MATCH;
        }
        for (auto it = toPrepare.begin(); status == 0 && it != toPrepare.end(); ++it) {
            PhysicalDevice* device = *it;
            bool useEfi = false;
            status = device->checkLabelSupportforEFI(operation, lunCreation, useEfi);
            // Leaves before the OS call, so no label is written on the strength of a failed
            // version query.
            if (status != 0) break;
            PD_TRACE(CRBL_INFO_LEVEL, "PhysicalDevice::prepareLunsForUse: %s efi:%d\n",
                     device->getObjectName(), useEfi ? 1 : 0);
            std::string errorText;
            status = os->prepareLunForUse(device->getObjectName(), useEfi, errorText);
            if (status != 0)
                operation->reportError("???", "PhysicalDevice", status, CRBL_ADMINERROR_LEVEL, 1412,
                                       "OS preparation of LUN %s through device %s failed: %s",
                                       device->getFilerLunPath().c_str(), device->getObjectName(),
                                       errorText.c_str());
        }
    }
    if (status == kTemporaryStatus) {
        operation->reportError(
            "???", "PhysicalDevice", CRBL_ERROR_UNKNOWN, CRBL_FATALERROR_LEVEL, 1413,
            "Unknown error (bug) in PhysicalDevice::prepareLunForUse temporary return value %d",
            kTemporaryStatus);
        status = CRBL_ERROR_UNKNOWN;
    }
    // Reached on success and failure alike, including a failed acquire that left some devices in
    // kept.
    releaseAll(kept);
    return status;
}

// Differs from preparation in its choice: paths are not struck off, so a LUN with two translated
// paths is refreshed through both. The OS is asked whether it needs this at all, and the first
// failing refresh ends the loop.
int PhysicalDevice::refreshLunInfo(const std::list<SoftPointer*>& paths,
                                   const std::list<SoftPointer*>& luns, Operation* operation) {
    CRBL_ASSERT(operation != nullptr);
    OsAssistant* os = theOsAssistant();
    if (os == nullptr || operation == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    std::list<PhysicalDevice*> kept;
    int status = acquireExisting(operation, paths, kept);
    int tempStatus = 0;
    if (status == 0) {
        translateQuietly(operation, kept);
        std::list<PhysicalDevice*> toRefresh;
        // Every path of a LUN; LUNs without a path are not reported.
        status = choosePaths(
            operation, kept,
            [&luns](PhysicalDevice* device, const SoftPointer& lun) {
                // Runs before the LUN is compared, so partition information is saved for every
                // translated path reached, also for those whose LUN is not in the list and when
                // the OS needs no refresh.
                device->savePartitionInfo();
                for (SoftPointer* sp : luns)
                    if (sameObject(*sp, lun)) return true;
                return false;
            },
            toRefresh);
        bool need = false;
        if (status == 0) {
            std::string errorText;
            int ret = os->hasCapability(eOsNeedRefreshLunInfo, need, errorText);
            if (ret != 0) {
                // The real code is kept aside for report 1711, while the marker stops the loop;
                // the caller sees CRBL_ERROR_UNKNOWN.
                tempStatus = ret;
                status = kTemporaryStatus;
            }
        }
        for (auto it = toRefresh.begin(); status == 0 && need && it != toRefresh.end(); ++it) {
            PhysicalDevice* device = *it;
            std::string errorText;
            status = os->refreshLunInfo(device->getObjectName(), errorText);
            if (status == 0) continue;
            std::string inUse;
            // Asked only after a failure, to add to the message what the assistant says about the
            // device being in use. Its result does not replace the refresh status.
            os->isDeviceInUse(device->getObjectName(), inUse);
            errorText += inUse;
            operation->reportError("???", "PhysicalDevice", status, CRBL_ADMINERROR_LEVEL, 1710,
                                   "OS refresh of LUN %s through device %s failed: %s",
                                   device->getFilerLunPath().c_str(), device->getObjectName(),
                                   errorText.c_str());
        }
    }
    if (status == kTemporaryStatus) {
        operation->reportError(
            "???", "PhysicalDevice", CRBL_ERROR_UNKNOWN, CRBL_FATALERROR_LEVEL, 1711,
            "Unknown error (bug) in PhysicalDevice::refreshLunInfo temporary return value %d",
            tempStatus);
        status = CRBL_ERROR_UNKNOWN;
    }
    releaseAll(kept);
    return status;
}

// The answer starts as true and each test can only take it away; every error return leaves it
// false. The unnamed flag, passed as lunCreation by preparation, has no influence.
int PhysicalDevice::checkLabelSupportforEFI(Operation* operation, bool, bool& useEfi) {
    useEfi = true;
    if (g_ostype != kOsSunOs || g_userEfiLabel != 1) {
        useEfi = false;
        return 0;
    }
    const int cmdType = operation != nullptr ? operation->getCmdType() : 0;
    // Restore commands never get an EFI label. This is settled before the storage system is asked
    // for its version, so they do not depend on that query.
    if (cmdType == SNAP_RESTORE || cmdType == KVAPI_SNAPSHOT_RESTORE ||
        cmdType == KVAPI_DATASET_RESTORE) {
        useEfi = false;
        return 0;
    }
    // Examples for the test below: 7.2.0 fails on micro and 7.1.5 on minor, while 7.2.1, 7.3.0 and
    // 8.0.0 keep EFI. An unknown version arrives as 0.0.0 and fails on major.
    int32_t major = 0, minor = 0, micro = 0;
    int status = getFilerObjFromPhysicalDevice(operation, major, minor, micro);
    if (status != 0) {
        useEfi = false;
        return status;
    }
    // EFI labels from storage OS 7.2.1 on.
    if (major < 7 || (major == 7 && minor < 2) || (major == 7 && minor == 2 && micro <= 0))
        useEfi = false;
    return 0;
}

int PhysicalDevice::getFilerObjFromPhysicalDevice(Operation* operation, int32_t& major,
                                                  int32_t& minor, int32_t& micro) {
    major = minor = micro = 0;
    SoftPointer* made = nullptr;
    int status = Filer::makeCname(operation, getFilerName(), made);
    HeldSoftPointer filerSoftPtr(made);
    if (status != 0) return status;
    Held<Filer> filer(Filer::acquire(operation, status, *filerSoftPtr));
    if (!filer) return CRBL_ERROR_NOT_FOUND;
    int32_t dot = 0;
    // An unreadable version is no error. The numbers are zeroed again in case the query filled
    // some of them, and the caller then decides against EFI.
    if (filer->getFilerVersion(major, minor, micro, dot) != 0) major = minor = micro = 0;
    return 0;
}

// The link is stored on the MetaDevice rather than on this path, so it is found through any path
// that leads to the same MetaDevice.
int PhysicalDevice::setFileSystem(const SoftPointer* fsSoftPtr) {
    SoftPointer* mdSoftPtr = nullptr;
    int status = getMetaDeviceSoftPtr(mdSoftPtr);
    if (status != 0) return status;
    if (mdSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    Held<MetaDevice> md(MetaDevice::acquire(getOwnerOperation(), status, *mdSoftPtr));
    if (!md) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    status = md->setParentFileSpecSoftPtr(fsSoftPtr);
    md.reset();
    return status;
}

// A null pointer with status 0 means the device has no parent recorded. On an error the pointer
// may already be set, for instance when the parent is not a FileSystem, so callers must look at
// the status first.
int PhysicalDevice::getFileSystem(const SoftPointer*& fsSoftPtr) {
    fsSoftPtr = nullptr;
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    if (op == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    SoftPointer* mdSoftPtr = nullptr;
    int status = getMetaDeviceSoftPtr(mdSoftPtr);
    if (status != 0) return status;
    if (mdSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    Held<MetaDevice> md(MetaDevice::acquire(op, status, *mdSoftPtr));
    if (!md) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    fsSoftPtr = md->getParentFileSpecSoftPtr();
    if (fsSoftPtr != nullptr) {
        Held<FileSpec> spec(FileSpec::acquire(op, status, *fsSoftPtr));
        if (!spec) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        } else {
            // The parent can be another kind of FileSpec; the cast on the acquired object tells
            // them apart.
            if (dynamic_cast<FileSystem*>(spec.get()) == nullptr)
                status = CRBL_ERROR_NOT_MOUNTED_FILESYSTEM;
            spec.reset();
        }
    }
    md.reset();
    return status;
}

int PhysicalDevice::createFileSystem(const std::string& fsName, const std::string& options,
                                     const std::string& fsType, bool persistent,
                                     std::string& mountOptions, SoftPointer*& fsSoftPtr) {
    fsSoftPtr = nullptr;
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    OsAssistant* os = theOsAssistant();
    if (op == nullptr || os == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const std::string device = getObjectName();
    // The text goes through \"%s\" so that a percent sign in a device name or assistant message is
    // not taken as a format.
    auto report = [&](int code, int msg, const std::string& text) {
        op->reportError(device, "PhysicalDevice", code, CRBL_ADMINERROR_LEVEL, msg, "%s",
                        text.c_str());
    };

    MpAssistant* mp = nullptr;
    int status = op->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;
    if (mp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;

    // A copy goes to the lookup, so fsType still holds the caller's request for report 1824; the
    // creation further down uses the copy.
    std::string chosenType = fsType;
    FsAssistant* fsAssistant = nullptr;
    status = FileSystem::getFsAssistantForCreate(chosenType, fsAssistant);
    if (status != 0 || fsAssistant == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        op->reportError(device, "PhysicalDevice", status, CRBL_ADMINERROR_LEVEL, 1824,
                        "No appropriate file system support available for Kelvane to create "
                        "file system %s%s",
                        fsType.empty() ? "" : "of type ", fsType.c_str());
        return status;
    }

    SoftPointer* mdSoftPtr = nullptr;
    status = getMetaDeviceSoftPtr(mdSoftPtr);
    if (status != 0) return status;
    if (mdSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    Held<MetaDevice> md(MetaDevice::acquire(op, status, *mdSoftPtr));
    if (!md) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    bool found = false;
    std::string foundOn;
    status = md->hasRawFileSystem(found, foundOn);
    // Given back here because setFileSystem acquires the same MetaDevice again once the file
    // system exists.
    md.reset();
    if (status != 0) return status;
    if (found) {
        report(CRBL_ERROR_EALREADY, 1777,
               "Device " + (foundOn.empty() ? device : foundOn) +
                   " already associated with a file system");
        return CRBL_ERROR_EALREADY;
    }

    std::string errorText;
    bool noPartitionNeeded = false;
    status = os->hasCapability(eOsCanSupportPersistentMountWithoutPartition, noPartitionNeeded,
                               errorText);
    if (status != 0) {
        report(status, 1778, "Internal error in OS::hasCapability: " + errorText + "\n");
        return status;
    }
    bool mustSetCookie = false;
    status = mp->hasCapability(eMpCanSupportPersistentMountWithUUId, mustSetCookie, errorText);
    if (status != 0) return status;

    // The whole device is the target unless the OS needs a partition for persistent mounts; then
    // the new partition takes its place.
    std::string target = device;
    if (!noPartitionNeeded) {
        // Existing partitions are refused rather than reused. This and the id check come before
        // createPartition, so a refusal leaves the disk unchanged.
        if (m_partitionCount > 0) {
            report(CRBL_ERROR_EALREADY, 1779,
                   "Cannot create file system on device " + device + ": it already has " +
                       std::to_string(m_partitionCount) + " partition(s)");
            return CRBL_ERROR_EALREADY;
        }
        bool supportsId = false;
        status = fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
        if (status != 0) {
            report(status, 1780, "Internal error in FS::hasCapability: " + errorText + "\n");
            return status;
        }
        if (!supportsId) {
            report(CRBL_ERROR_INTERNAL_ERROR, 1781,
                   "Cannot create file system " + fsName + " on " + device +
                       ": Cannot support persistent mounts");
            return CRBL_ERROR_INTERNAL_ERROR;
        }
        unsigned long long size = 0;
        std::string partition;
        status = os->createPartition(device, size, partition, errorText);
        if (status != 0) {
            report(status, 1782,
                   "Failed to create partition on device " + device + ": " + errorText + "\n");
            return status;
        }
        // Recorded at once, so a second call on this object meets a count of 1 and stops with
        // report 1779.
        m_partitionCount = 1;
        m_partitionName = partition;
        target = partition;
    }

    std::string fsDevice;
    status = mp->getDeviceForFileSystem(target, fsDevice, errorText);
    if (status != 0) {
        report(status, 2066, "Failed to get physical device.\n");
        return status;
    }

    std::string mountEntryDevice;
    std::string mountPoint;
    SoftPointer* madeSoftPtr = nullptr;
    FileSystem* made = nullptr;
    status = FileSystem::createFileSystem(fsName, options, chosenType, persistent, mountOptions,
                                          fsDevice, mountEntryDevice, os, fsAssistant, op,
                                          mustSetCookie, mountPoint, madeSoftPtr, made);
    // The caller gets the soft pointer only once the device is linked to the file system.
    HeldSoftPointer createdSoftPtr(madeSoftPtr);
    Held<FileSystem> fileSystem(made);
    // The create step leaves nothing behind on failure (its outputs stay null).
    if (status != 0) return status;

    // Last step that can fail. Until it succeeds the caller's pointer stays null and
    // createdSoftPtr keeps ownership, so the error return frees it.
    status = setFileSystem(createdSoftPtr.get());
    if (status != 0) {
        // Undo what the create step made; the undo's own failures do not change the answer.
        // The directory goes only when it is empty (the assistant refuses otherwise), so a
        // file system the unmount could not take keeps its data.
        const bool shared = sharedOperation(op);
        std::string ignored;
        os->unmountFileSystem(fsName, device, shared, ignored);
        if (persistent) os->destroyMountEntry(mountPoint, mountEntryDevice, shared, ignored);
        os->rmdir(fsName, false, ignored);
        return status;
    }
    // Ownership passes to the caller here.
    fsSoftPtr = createdSoftPtr.take();
    PD_TRACE(CRBL_INFO_LEVEL, "PhysicalDevice::createFileSystem: %s on %s\n", mountPoint.c_str(),
             fsDevice.c_str());
    return 0;
}
