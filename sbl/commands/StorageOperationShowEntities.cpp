// The host-entity section of storage show: per disk group its host volumes, the file systems on
// them and the group's host devices; per file system on a LUN its device; per NFS file system
// its export. Along the way every object met is handed to the web-service discovery handlers,
// which record it only when the command is a discovery query, so that the command line and the
// web service run the same steps.
//
// The entities arrive acquired and stay so (the show releases them); everything acquired here
// is released in the step that acquired it.
#include <stdint.h>

#include <list>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"

// Builds the entity part of the show in run.entityText and counts disk groups, host volumes and
// file systems in the same ShowRun. listShowEntities sets aside entities on foreign devices, then
// dispatches on the class name; both branches end in listShowDevices, which turns device soft
// pointers into rows through showDevices. Discovery records run beside the text: the record of a
// group or file system is handed down to the handlers of what lies on it. An outcome other than
// done ends the walk and is passed up with status, while a skipped entity returns done.
#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kVolumeResource = 3;
const char* const kStorageRead = "KV.Storage.Read";

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

// Copies of the soft pointers (the object's own may change with its next translation).
std::list<SoftPointer*> copiesOf(const std::list<SoftPointer*>& list) {
    // The caller owns the copies and has to give the list to deleteAll on each way out, early
    // returns included. Null entries are left out, so the result can be dereferenced without a
    // test.
    std::list<SoftPointer*> out;
    for (const SoftPointer* sp : list)
        if (sp != nullptr) out.push_back(new SoftPointer(*sp));
    return out;
}

// Gives the first assistant, or null when there is none; both callers turn null into
// CRBL_ERROR_NOT_FOUND before they use the pointer.
OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> oses = OsAssistant::getAssistants();
    return oses.empty() ? nullptr : oses.front();
}

}  // namespace

// status holds the reason when the outcome is stop or ret. Text and counts of entities listed
// before that point stay in run.
StorageOperation::ListingOutcome StorageOperation::listShowEntities(
    const std::list<FileSpec*>& entities, ShowRun& run, int& status) {
    const bool capabilities = cmdInfo != nullptr && cmdInfo->capabilities;
    for (FileSpec* entity : entities) {
        std::string capabilitiesText;
        // A failure here is only traced: the entity is still listed, with whatever text
        // determineCapabilities left.
        if (capabilities && FileSpec::determineCapabilities(entity, capabilitiesText) != 0)
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::show: determineCapabilities failed for %s\n",
                     entity->getObjectName());

        // An entity on a device that is no storage-system LUN is only named, with its note.
        std::list<SoftPointer*> own;
        if (entity->getPhysicalDeviceSoftPtrs(own) != 0)
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::show: getPhysicalDeviceSoftPtrs failed for %s\n",
                     entity->getObjectName());
        // The entries of own are not freed here; only the copies in devices are, on both ways out
        // of the device loop.
        std::list<SoftPointer*> devices = copiesOf(own);
        bool foreignDevice = false;
        for (const SoftPointer* deviceSp : devices) {
            // A device that cannot be acquired ends the whole listing, not just this entity.
            // status is forced to a nonzero value in case acquire gave no reason.
            Held<PhysicalDevice> device(PhysicalDevice::acquire(this, status, *deviceSp));
            if (!device) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                deleteAll(devices);
                return ListingOutcome::stop;
            }
            // Only the last three decimal digits of the code are compared: 5123 would count as
            // 123. One such device makes the whole entity foreign, hence the break.
            foreignDevice = device->getLastError() % 1000 == CRBL_ERROR_NOT_TESSALY_DEV;
            device.reset();
            if (foreignDevice) break;
        }
        deleteAll(devices);
        if (foreignDevice) {
            // The note takes the error report filed under the entity's class and name. A foreign
            // entity is normal output and no failure, so status is cleared; the counters and
            // run.listed stay as they were.
            run.entityText += std::string(entity->getObjectName()) + " -- " +
                              takeErrorReportText(entity->getClassName(), entity->getObjectName());
            status = 0;
            continue;
        }

        // The class name is what makes the static_cast in each branch valid, so a further kind of
        // entity needs a branch of its own.
        const std::string className = entity->getClassName();
        ListingOutcome outcome = ListingOutcome::done;
        if (className == "DiskGroup") {
            outcome =
                listShowDiskGroup(static_cast<DiskGroup*>(entity), capabilitiesText, run, status);
        } else if (className == "FileSystem") {
            outcome =
                listShowFileSystem(static_cast<FileSystem*>(entity), capabilitiesText, run, status);
        } else {
            CRBL_ASSERT(!"storage show lists disk groups and file systems only");
            continue;
        }
        if (outcome != ListingOutcome::done) return outcome;
    }
    return ListingOutcome::done;
}

// The order of steps matters. Access is checked first, so a denied group reaches neither the text
// nor the discovery handler. The handler comes next and therefore also sees disabled groups and
// groups that the device type filter drops. The disabled test precedes isShared and the volume
// lookups, which a disabled group never reaches.
StorageOperation::ListingOutcome StorageOperation::listShowDiskGroup(
    DiskGroup* dg, const std::string& capabilitiesText, ShowRun& run, int& status) {
    const bool capabilities = cmdInfo != nullptr && cmdInfo->capabilities;
    const bool sharedOperation = getDeviceType() == 1;
    std::string& text = run.entityText;

    // Three cases: the exception value aborts with ret, another nonzero value skips the group
    // silently with status unchanged, and zero goes on.
    int access = FileSpec::checkRbac(dg, kStorageRead, kVolumeResource);
    if (access == CRBL_OWM_EXCEPTION) {
        status = access;
        return ListingOutcome::ret;
    }
    if (access != 0) return ListingOutcome::done;

    DiscoveryRecord dgRecord = nullptr;
    handleDiskGroupForDiscoveryKvapi(dg, dgRecord);

    // A disabled group gets its heading and, if asked for, its operations, whatever device type
    // was requested. It sets run.listed but does not raise run.dgCount.
    if (dg->getState() == DiskGroup::STATE_DISABLED) {
        text +=
            "dg: " + dg->getDgName() + " (state : disabled)\t\tdgtype " + dg->getVmType() + "\n";
        if (capabilities) text += "\nallowed operations: " + capabilitiesText;
        run.listed = true;
        return ListingOutcome::done;
    }
    bool shared = false;
    status = dg->isShared(shared);
    if (status != 0) return ListingOutcome::stop;
    // The filter works only when a device type was given. If getDeviceType() is 1, sharedOperation
    // is true and a group with shared false is skipped; without a device type both kinds pass.
    if (cmdInfo != nullptr && cmdInfo->devicetype != nullptr && shared != sharedOperation) {
        ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::show: device type skips disk group %s\n",
                 dg->getDgName().c_str());
        return ListingOutcome::done;
    }
    text += "\ndg: " + dg->getDgName() + "\t\tdgtype " + dg->getVmType();
    if (capabilities) text += "\nallowed operations: " + capabilitiesText;
    // The mark is of use only without a filter; with one, all groups that get this far are of the
    // same kind.
    if (cmdInfo != nullptr && cmdInfo->verbose && shared && cmdInfo->devicetype == nullptr)
        text += "\tshared";
    // This changes a shared instance and nothing here sets it back, so the name of the last group
    // that got this far stays in force after the return.
    StorageInterface::Instance().SetVMType(dg->getVmName());

    std::list<SoftPointer*> own;
    if (dg->getHostVolumeSoftPtrs(own) != 0)
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::show: getHostVolumeSoftPtrs failed for %s\n",
                 dg->getObjectName());
    SoftPointerList hostVolumes(own);
    text += "\n";
    ++run.dgCount;

    // The volumes are walked twice because the hostvol lines form a block before the fs lines.
    // Each pass acquires and releases the volume anew and keeps its result in a local hvStatus, so
    // a volume that cannot be acquired does not fail the show.
    for (const SoftPointer* hvSp : hostVolumes) {
        text += "hostvol: " + hvSp->getName() + "\t";
        int hvStatus = 0;
        Held<HostVolume> hv(HostVolume::acquire(this, hvStatus, *hvSp));
        if (!hv) continue;
        text += "state: " + HostVolume::stateName(hv->getState()) + "\n";
    }

    OsAssistant* os = theOsAssistant();
    for (const SoftPointer* hvSp : hostVolumes) {
        text += "fs: " + hvSp->getName() + "\t";
        int hvStatus = 0;
        Held<HostVolume> hv(HostVolume::acquire(this, hvStatus, *hvSp));
        if (!hv) continue;
        // Reset for each volume, so that a file system is never recorded under the previous
        // volume. It is filled from dgRecord here and passed on to the file system handler below.
        DiscoveryRecord hvRecord = nullptr;
        handleHostVolumeForDiscoveryKvapi(hv.get(), dgRecord, hvRecord);
        ++run.hvCount;
        SoftPointer* fsSp = nullptr;
        hv->getFileSystem(fsSp);
        text += "mount point: ";
        if (fsSp == nullptr) {
            text += "NOT MOUNTED\n";
        } else {
            const std::string mountPoint = fsSp->getName();
            std::string fsType, options, entryDevice, error;
            // A missing assistant becomes a failure here, and the stop below is what lets os be
            // dereferenced untested afterwards. Unreadable mount options end the show, whereas an
            // unreadable mount entry merely makes the file system non-persistent.
            status = os == nullptr ? CRBL_ERROR_NOT_FOUND
                                   : os->getFileSystemMountOptions(mountPoint, sharedOperation,
                                                                   fsType, options, error);
            if (status != 0) {
                ST_TRACE(CRBL_ADMINERROR_LEVEL,
                         "StorageOperation::show: getFileSystemMountOptions failed for %s => "
                         "%d\n",
                         mountPoint.c_str(), status);
                return ListingOutcome::stop;
            }
            bool persistent = false;
            error.clear();
            const bool entryRead =
                os->getFileSystemMountEntryDevice(mountPoint, sharedOperation, entryDevice,
                                                  persistent, error) == 0;
            // An entry for this mount point that names another device does not count, even if it
            // is persistent.
            const bool isPersistent = entryRead && entryDevice == hvSp->getName() && persistent;
            ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::show: %s persistent %d\n",
                     mountPoint.c_str(), isPersistent ? 1 : 0);
            text += mountPoint + " " + (isPersistent ? "(persistent)" : "(non-persistent)") +
                    " fstype " + fsType + "\n";
            ++run.fsCount;
            int fsStatus = 0;
            SoftPointer fsCopy(*fsSp);
            // By now the file system is printed and counted; if it cannot be acquired, only its
            // discovery step is missed.
            Held<FileSystem> fs(FileSystem::acquire(this, fsStatus, fsCopy));
            if (fs) {
                handleFileSystemForDiscoveryKvapi(fsCopy, fs.get(), hvRecord);
                fs.reset();
            }
        }
        hv.reset();
        // This is the group's text repeated under each volume, not one determined for the volume.
        if (capabilities) text += "allowed operations: " + capabilitiesText + "\n";
    }
    hostVolumes.clear();

    std::list<SoftPointer*> ownDevices;
    if (dg->getPhysicalDeviceSoftPtrs(ownDevices) != 0)
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::show: getPhysicalDeviceSoftPtrs failed for %s\n",
                 dg->getObjectName());
    std::list<SoftPointer*> devices = copiesOf(ownDevices);
    // The path is empty because only NFS prints it. Trouble in the device rows does not come back
    // through status; incomplete information is noted in run.
    listShowDevices(kFsProtocolLun, "", devices, dgRecord, run);
    deleteAll(devices);
    status = 0;
    return ListingOutcome::done;
}

// Both protocols run the same course: check access, find deviceName, read the mount data, print,
// list the devices. Access is checked on the file system itself for a LUN, but on the first filer
// directory for NFS. devices is filled for a LUN only and is a plain list, so each return after
// that has to free it.
StorageOperation::ListingOutcome StorageOperation::listShowFileSystem(
    FileSystem* fs, const std::string& capabilitiesText, ShowRun& run, int& status) {
    const bool capabilities = cmdInfo != nullptr && cmdInfo->capabilities;
    const bool sharedOperation = getDeviceType() == 1;
    const uint32_t protocol = fs->getProtocol();
    const std::string mountPoint = fs->getObjectName();
    // The question mark remains when no device or directory is found, or when the partition lookup
    // ends in a status not handled below.
    std::string deviceName = "?";
    std::string actualPath, address, fqdn;
    std::list<SoftPointer*> devices;

    if (protocol == kFsProtocolLun) {
        int access = FileSpec::checkRbac(fs, kStorageRead, kVolumeResource);
        if (access == CRBL_OWM_EXCEPTION) {
            status = access;
            return ListingOutcome::ret;
        }
        if (access != 0) return ListingOutcome::done;
        std::list<SoftPointer*> own;
        if (fs->getPhysicalDeviceSoftPtrs(own) == 0) {
            devices = copiesOf(own);
            CRBL_ASSERT(!devices.empty());
        }
        if (!devices.empty()) {
            // Only the first device gives the file system its name; listShowDevices later shows
            // them all.
            Held<PhysicalDevice> device(PhysicalDevice::acquire(this, status, *devices.front()));
            if (!device) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                deleteAll(devices);
                return ListingOutcome::stop;
            }
            std::string partition;
            // Without a partition name the device's own name serves. With several partitions none
            // can be picked, so the device name gets a remark instead.
            const int partitionStatus = device->getPartitionName(partition);
            if (partitionStatus == 0)
                deviceName = partition;
            else if (partitionStatus == CRBL_ERROR_NOT_FOUND)
                deviceName = device->getObjectName();
            else if (partitionStatus == CRBL_ERROR_FOUND_TOO_MANY)
                deviceName = std::string(device->getObjectName()) + " (multiple partitions)";
        }
    } else if (protocol == kFsProtocolNfs) {
        std::list<SoftPointer*> own;
        std::list<SoftPointer*> dirs;
        if (fs->getFilerDirSoftPtrs(own) == 0) {
            dirs = copiesOf(own);
            CRBL_ASSERT(!dirs.empty());
        }
        if (!dirs.empty()) {
            int access = checkRbacForSoftPointer(kStorageRead, kVolumeResource, *dirs.front());
            if (access == CRBL_OWM_EXCEPTION) {
                status = access;
                deleteAll(dirs);
                return ListingOutcome::ret;
            }
            if (access != 0) {
                deleteAll(dirs);
                return ListingOutcome::done;
            }
            deviceName = dirs.front()->getName();
            // f1:/vol/a has its colon at index 2 and gives f1. A name without a colon is used
            // whole, since find then returns npos.
            const std::string filerName = deviceName.substr(0, deviceName.find(':'));
            SoftPointer* filerSp = nullptr;
            Held<Filer> filer;
            // A filer that cannot be made or acquired is no error: deviceName then stays as the
            // directory's soft pointer gave it.
            int filerStatus = Filer::makeCname(this, filerName, filerSp);
            HeldSoftPointer filerSpHeld(filerSp);
            if (filerStatus == 0 && filerSp != nullptr)
                filer.reset(Filer::acquire(this, filerStatus, *filerSp));
            // A failed lookup must leave an empty string, because the comparison with the mount
            // entry below ignores empty values.
            if (Filer::getIpAddressByDns(filerName, address) != 0) address.clear();
            if (Filer::getFqdnNameByDns(filerName, fqdn) != 0) fqdn.clear();
            if (filer) {
                if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
                    // Cluster mode: the export is named by its junction path.
                    int dirStatus = 0;
                    Held<FilerDirectory> dir(
                        FilerDirectory::acquire(this, dirStatus, *dirs.front()));
                    if (dir) {
                        deviceName = filerName + ":" + dir->getJunctionPathName();
                        dir.reset();
                    }
                }
                filer.reset();
            }
            deleteAll(dirs);
            // Needs the final deviceName, so it follows the junction path step. devices is still
            // empty for NFS, so this stop has nothing to free.
            status = getActualExportPath(deviceName, actualPath);
            if (status != 0) return ListingOutcome::stop;
        }
    } else {
        CRBL_ASSERT(!"a file system lies on a LUN or an NFS export");
        return ListingOutcome::done;
    }

    // Mount data.
    OsAssistant* os = theOsAssistant();
    std::string fsType, options, entryDevice, error;
    status = os == nullptr ? CRBL_ERROR_NOT_FOUND
                           : os->getFileSystemMountOptions(mountPoint, sharedOperation, fsType,
                                                           options, error);
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::show: getFileSystemMountOptions failed for %s => %d\n",
                 mountPoint.c_str(), status);
        deleteAll(devices);
        return ListingOutcome::stop;
    }
    bool persistent = false;
    error.clear();
    const bool entryRead = os->getFileSystemMountEntryDevice(mountPoint, sharedOperation,
                                                             entryDevice, persistent, error) == 0;
    // Example: deviceName is f1:/vol/a, fqdn is f1.lab and the entry reads f1.lab:/vol/a. The
    // split is at index 6, the host equals fqdn, and the entry becomes f1:/vol/a, which now equals
    // deviceName. For a LUN both address and fqdn are empty and the entry stays as read.
    if (entryRead && persistent && !entryDevice.empty()) {
        // An entry naming the storage system by its address or full name names it as the
        // listing does.
        const std::string::size_type split = entryDevice.find(":/");
        const std::string host = entryDevice.substr(0, split);
        if (split != std::string::npos &&
            ((!address.empty() && host == address) || (!fqdn.empty() && host == fqdn)))
            entryDevice = deviceName.substr(0, deviceName.find(":/")) + entryDevice.substr(split);
    }
    bool isPersistent = entryRead && entryDevice == deviceName && persistent;
    if (!isPersistent) {
        std::string cookie;
        isPersistent = fs->makeCombinedFileSystemCookie(entryDevice, cookie) == 0;
    }
    const char* word = isPersistent ? "(persistent)" : "(non-persistent)";
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::show: %s %s\n", mountPoint.c_str(), word);

    DiscoveryRecord rawRecord = nullptr;
    // Has to run before listShowDevices, which passes rawRecord on to the device rows.
    handleRawFileSystemForDiscoveryKvapi(deviceName, fs, rawRecord);
    std::string& text = run.entityText;
    if (protocol == kFsProtocolNfs) {
        text += "NFS device: " + deviceName + "\tmount point: " + mountPoint + " " + word + "\n";
        if (capabilities) text += "allowed operations: all (NFS)\n";
        // NFS needs a flag of its own, since listShowDevices returns for NFS before it sets
        // run.listed.
        run.nfsListed = true;
    } else {
        text += "raw device: " + deviceName + "\tmount point: " + mountPoint + " " + word +
                " fstype " + fsType + "\n";
        if (capabilities) text += "allowed operations: " + capabilitiesText + "\n";
    }
    ++run.fsCount;
    listShowDevices(protocol, actualPath, devices, rawRecord, run);
    deleteAll(devices);
    status = 0;
    return ListingOutcome::done;
}

// Returns no status, so a failure here cannot stop the show. The rows are collected in a local
// string first, so that a table broken off midway never reaches run.entityText.
void StorageOperation::listShowDevices(uint32_t protocol, const std::string& actualPath,
                                       const std::list<SoftPointer*>& devices,
                                       DiscoveryRecord record, ShowRun& run) {
    std::string& text = run.entityText;
    if (cmdInfo != nullptr && cmdInfo->verbose) {
        text += "Protocol: " + FileSystem::protocolName(protocol);
        if (protocol == kFsProtocolNfs) text += "\tActual Path: " + actualPath;
        text += "\n";
    }
    if (protocol == kFsProtocolNfs) {
        text += "\n";
        return;
    }
    // A file system whose device lookup failed ends up here as well, with an empty list.
    if (devices.empty()) {
        text += "\nUnable to display device information, verify disk group configuration\n";
        return;
    }
    addProtoToArr(devices, run.protoFlags);
    std::string listing;
    // Capabilities are passed as false because both callers have already added the operations of
    // the entity itself.
    int status = showDevices(devices, false, record, listing);
    // Incomplete information still comes with a usable table: the code is kept in run and the rows
    // are printed as after a success.
    if (status == CRBL_ERROR_INCOMPLETE_INFO) {
        run.incompleteStatus = CRBL_ERROR_INCOMPLETE_INFO;
        status = 0;
    }
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL, "StorageOperation::show: showDevices failed => %d\n",
                 status);
        return;
    }
    text += listing + "\n";
    run.listed = true;
}
