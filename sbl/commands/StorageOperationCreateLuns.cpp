// Storage create, LUN provisioning: the new LUNs are created on the storage systems, mapped to
// this host, discovered and probed as host devices and prepared for the volume manager under
// the bus lock, listed with their device files, and connected on the other cluster nodes of a
// cluster-wide create.
#include <cassert>
#include <cstdlib>
#include <memory>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/LunBatch.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

// Builds the LUN side of a storage create, with the CreateRun carrying state from step to step.
// createNewLuns queues the LUNs in one batch and records the finished ones in
// m_vizizSoftPointerList. createMapAndDiscover then maps that list, discovers it and fills
// run.metaDevices, which createListDevices prints and, for a provisioning create, turns into
// response records. createOnOtherNodes works from the same LUN list, so creation has to come
// first. Statuses are 0 for success; run.endAtOnce additionally marks bus lock failures and a
// failed connect on the other nodes.
#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kCheckFileRbacCreate = Rbac::STORAGE_CREATE_DELETE;

}  // namespace

// Stops at the first name that fails but still completes the batch, so that LUNs accepted earlier
// are printed and recorded. With names a, b, c and a refusal of b, c is not tried, a is completed,
// and b's status is returned ahead of the completion's own.
int StorageOperation::createNewLuns(CreateRun& run) {
    LunBatch batch(this);
    run.batch = &batch;
    run.batchNames.clear();
    int status = 0;
    for (const std::string& name : run.lunNames) {
        status = run.filerVol != nullptr ? createOneLunInVolume(run, name)
                                         : createOneNamedLun(run, name);
        if (status != 0) break;
    }
    const int checked = completeNewLuns(run);
    // The batch is a local of this method, so the run must not keep its address past the return.
    run.batch = nullptr;
    return status != 0 ? status : checked;
}

// Settles the LUNs that createLunOnVolume handed to the batch; the callback gets one LUN's result
// at a time. It is called both at the end of createNewLuns and before a failure line is printed,
// and it answers 0 when no batch is set.
int StorageOperation::completeNewLuns(CreateRun& run) {
    if (run.batch == nullptr) return 0;
    return run.batch->complete([&](size_t index, SoftPointer* lunSp, int status) {
        // The index selects the name stored when the batch accepted the LUN. The names are cleared
        // only at the start of createNewLuns, so a completion in the middle of the run leaves them
        // in place; at() throws if an index has no name.
        printOutput("\tLUN " + run.batchNames.at(index) + " ... ");
        if (status != 0) {
            printOutput("*failed*\n");
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: StorageOperation::createViziz failed => %d\n",
                     status);
            return;
        }
        // Only LUNs that really came into being enter the list, because mapping, discovery and the
        // node connect all work from it.
        m_vizizSoftPointerList.push_back(lunSp);
        printOutput("created\n");
        run.lunsCreated = true;
    });
}

// Handles a name relative to the one volume already held in run.filerVol, so the name serves both
// as the path and as the text shown. Access, igroups and size are checked before anything is
// created; a refusal here leaves this LUN unmade.
int StorageOperation::createOneLunInVolume(CreateRun& run, const std::string& lunName) {
    FilerVolume* volume = run.filerVol.get();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::create: creating viziz %s on filervol %s\n",
             lunName.c_str(), volume->getObjectName());
    SoftPointer* filer = volume->getFilerSoftPtr();
    assert(filer != nullptr);
    // The assertion disappears in builds with NDEBUG, where this test turns a missing storage
    // system into an error return.
    if (filer == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status =
        checkFileRbac(kCheckFileRbacCreate, filer->getName(), "StorageOperation", "create");
    if (status != 0) return status;
    if (!m_igroupNameList.empty()) {
        status = checkIgroupList(*filer, m_igroupNameList);
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: FileSpecOperation::checkIgroupList failed => %d",
                     status);
            return status;
        }
    }
    if (m_element_type == CMD_ELEMENT_DG || m_element_type == CMD_ELEMENT_FS ||
        m_element_type == CMD_ELEMENT_HVOL) {
        status = adjustLunSizeForDgCreation();
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1540,
                        "Lun size not supported : %llu\n", static_cast<unsigned long long>(m_size));
            return status;
        }
    }
    // The size is read from m_size by the create, so the adjustment above has to be finished by
    // now.
    return createLunOnVolume(run, volume, lunName, lunName);
}

// Handles a name that carries its own storage system and volume: it derives the volume from the
// name, acquires it for this one LUN and creates the LUN under the remaining path. The volume is
// released on return, whereas createOneLunInVolume uses one held by the run.
int StorageOperation::createOneNamedLun(CreateRun& run, const std::string& lunName) {
    // A refusal's line follows the lines of the LUNs created before it.
    auto failed = [&]() {
        // A completion error replaces the refusal's own status and suppresses the failure line; 0
        // tells the caller to return its own status.
        if (int checked = completeNewLuns(run)) return checked;
        printOutput("*failed*\n");
        return 0;
    };
    char* volumeText = nullptr;
    int status = ParseNames::makeFilerVolumeName(lunName.c_str(), &volumeText);
    if (status != 0 || volumeText == nullptr) {
        // The text may be set even with an error status, and free accepts null, so one call covers
        // both cases.
        free(volumeText);
        const int checked = failed();
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::create: ParseNames::makeFilerVolumeName failed => %d\n",
                 status);
        addErrorReport(ErrorReport::createNoMemory());
        // The completion's error comes first, then the parser's status. The last choice covers a
        // parser that answered 0 but gave no text, which must not pass as success.
        return checked != 0 ? checked : status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    std::string volumeName = volumeText;
    free(volumeText);
    // The LUN's path within its volume: the name without the storage system.
    const size_t colon = lunName.find(':');
    std::string volPath, lunPath;
    // For sys1:/vol/v1/lun0 the parser gets /vol/v1/lun0; a name without a colon is passed whole.
    status = ParseNames::parseLunName(
        colon == std::string::npos ? lunName : lunName.substr(colon + 1), volPath, lunPath);
    if (status != 0) {
        const int checked = failed();
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::create: ParseNames::parseLunName failed => %d\n", status);
        addErrorReport(ErrorReport::createNoMemory());
        return checked != 0 ? checked : status;
    }
    SoftPointer* volumeSp = nullptr;
    status = FilerVolume::makeCname(this, volumeName, volumeSp);
    // Taken into the holder before the status is looked at, so that each return below releases it.
    HeldSoftPointer volumeSpHeld(volumeSp);
    if (status != 0 || volumeSp == nullptr) {
        const int checked = failed();
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::create: FilerVolume::makeCName failed => %d\n",
                 status);
        return checked != 0 ? checked : status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
    if (status != 0 || !volume) {
        const int checked = failed();
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::create: FilerVolume::Acquire failed => %d\n",
                 status);
        return checked != 0 ? checked : status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::create: creating viziz %s on filervol %s\n",
             lunPath.c_str(), volume->getObjectName());
    SoftPointer* filer = volume->getFilerSoftPtr();
    status = filer == nullptr ? CRBL_ERROR_NOT_FOUND
                              : checkFileRbac(kCheckFileRbacCreate, filer->getName(),
                                              "StorageOperation", "create");
    if (status != 0) {
        const int checked = failed();
        return checked != 0 ? checked : status;
    }
    bool restricted = false;
    status = volume->checkRestrictedTwinvol(restricted);
    // The check can succeed and still find the volume restricted; status 1 makes that finding end
    // the create.
    if (status == 0 && restricted) status = 1;
    if (status != 0) return status;
    // The user sees the full name as given, while the volume gets only the path inside it.
    return createLunOnVolume(run, volume.get(), lunName, lunPath);
}

// A 0 from here means that the batch took the LUN, not that the LUN exists: its result arrives in
// completeNewLuns. Both ways of naming a LUN end here.
int StorageOperation::createLunOnVolume(CreateRun& run, FilerVolume* volume,
                                        const std::string& shownName, const std::string& path) {
    SoftPointer* lunSp = nullptr;
    std::string lunType;
    int status = volume->createViziz(path, m_size, lunSp, run.spaceReservation, lunType, run.batch);
    HeldSoftPointer made(lunSp);  // a batch's create hands out none
    if (status != 0) {
        // The LUNs accepted before this one are settled first, so their output lines precede this
        // failure line.
        if (int checked = completeNewLuns(run)) return checked;
        printOutput("\tLUN " + shownName + " ... *failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: StorageOperation::createViziz failed => %d\n", status);
        return status;
    }
    // Added only after the batch has accepted the LUN, so that the batch's index and the position
    // in this list stay in step.
    run.batchNames.push_back(shownName);
    return 0;
}

// Takes the bus lock around mapping, discovery and volume manager preparation, but only when
// parallel operations are enabled. run.lockHeld tells whether the lock is still owned, because
// createMapDiscoverLocked normally gives it back itself.
int StorageOperation::createMapAndDiscover(CreateRun& run) {
    if (g_enableParallelOps == 1) {
        int status = acquireLock(busLock);
        if (status != 0) {
            run.endAtOnce = true;
            return status;
        }
        run.lockHeld = true;
    }
    int status = createMapDiscoverLocked(run);
    // Still true only when the locked part returned early, before reaching its own release.
    if (run.lockHeld) {
        int release = releaseLock(busLock);
        run.lockHeld = false;
        // A release error is returned in place of the earlier status.
        if (release != 0) {
            run.endAtOnce = true;
            return release;
        }
    }
    return status;
}

// The lock drops as soon as the volume-manager step is over, so that the device listing runs
// without it; on an earlier failure the caller releases it.
int StorageOperation::releaseCreateBusLock(CreateRun& run) {
    // With parallel operations off the lock was not taken, and that counts as success.
    if (!run.lockHeld) return 0;
    // Cleared before the release is tried, so that a failed release is not repeated by
    // createMapAndDiscover.
    run.lockHeld = false;
    int status = releaseLock(busLock);
    if (status != 0) run.endAtOnce = true;
    return status;
}

// Each step feeds the next: mapped LUNs are discovered, discovered LUNs give the meta devices, and
// these give the physical devices. A failure returns at once with the lock possibly still held,
// which createMapAndDiscover handles.
int StorageOperation::createMapDiscoverLocked(CreateRun& run) {
    printNewLunMappingStart();
    int status = 0;
    {
        // The callee works on a copy that ends with this block, so the member list stays whole for
        // the discovery and later steps.
        SoftPointerList luns(m_vizizSoftPointerList);
        status = mapLunsAndCreateIgroups(luns);
    }
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: FileSpecOperation::mapLunsAndCreateIgroups failed "
                 "=> %d\n",
                 status);
        return status;
    }
    printOutput("done\n");
    printOutput("\tdiscovering new lun(s) ... ");
    // Remembers the reports that exist already, since earlier steps may have left some that say
    // nothing about the discovery.
    const ErrorReportList before = getErrorReports();
    status = discoverNewLuns(m_vizizSoftPointerList, true);
    if (status == 0) {
        // The discovery answers success when preparing the new devices failed and leaves only
        // its reports; a file system must not be built on a LUN the host could not prepare.
        for (const ErrorReport* report : getErrorReports()) {
            bool seen = false;
            // Reports are compared by address. With A present before and A, B after, A is skipped
            // and B decides: its code becomes the status, or 1 if that code is 0, so that a new
            // report is not taken for success.
            for (const ErrorReport* old : before) seen = seen || old == report;
            if (seen) continue;
            status = report->getCode() != 0 ? report->getCode() : 1;
            break;
        }
    }
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::create: Rescan of luns failedret code %d\n", status);
        return status;
    }
    {
        SoftPointerList luns(m_vizizSoftPointerList);
        status = MetaDevice::makeMetaDeviceSoftPtrList(this, luns, run.metaDevices);
    }
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: MetaDevice::makeMetaDeviceSoftPtrList failed => %d\n",
                 status);
        reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1421,
                    "Error probing new devices\n");
        return status;
    }
    {
        SoftPointerList devices(run.metaDevices);
        status = MetaDevice::getPhysicalDeviceSoftPtrList(this, devices, run.physDevices);
    }
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: MetaDevice::getPhysicalDeviceSoftPtrList failed => "
                 "%d\n",
                 status);
        return status;
    }

    // Read again: the test point may answer differently now.
    const bool nolvm = readCreateNolvm();
    if (m_element_type == CMD_ELEMENT_LUN || nolvm || run.vms.empty()) {
        // Both branches release the lock before the closing output, and a release error ends the
        // step even though the devices are ready.
        if (int release = releaseCreateBusLock(run)) return release;
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::create: skipping LVM initialization of luns\n");
    } else {
        std::string format, errorText;
        run.os->getFormatForEfi(StorageInterface::Instance().GetVMType(), g_userEfiLabel, format,
                                errorText);
        std::string initError;
        status = vmInitLuns(format, initError);
        // The lock is given back before the preparation's status is examined, so it is freed on
        // failure too. If both go wrong, the release error is the one returned.
        if (int release = releaseCreateBusLock(run)) return release;
        if (status != 0) {
            printOutput("*failed*\n");
            ST_TRACE(CRBL_ADMINERROR_LEVEL, "StorageOperation::create: vmInitLuns failed => %d",
                     status);
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1422,
                        "LVM initialization of luns failed:\n %s\n", initError.c_str());
            return status;
        }
    }
    printOutput("done\n\n");
    return 0;
}

// Prints one line per meta device, the LUN name followed by its paths, as in "- sys1:/vol/v1/lun0
// => path1, path2". For a provisioning create it also gathers one record per device in the same
// order, and the first error ends the listing.
int StorageOperation::createListDevices(CreateRun& run) {
    printOutput("\tLUN to device file mappings:");
    for (const SoftPointer* deviceSp : run.metaDevices) {
        int status = 0;
        Held<MetaDevice> device(MetaDevice::acquire(this, status, *deviceSp));
        if (status != 0 || !device) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::create MetaDevice::acquire failed => %d\n", status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        std::list<SoftPointer*> paths;
        device->getPhysicalDeviceSoftPtrs(paths);
        printOutput("\n\t- " + device->getLunLongName() + " => ");
        // The paths and the LUN's soft pointer belong to the device; copies outlive its
        // release.
        SoftPointerList pathCopies(paths);
        const SoftPointer* lunSp = device->getVizizSoftPtr();
        // A device without a LUN pointer gives a null copy, which addCreateBaseDevice answers with
        // not found.
        HeldSoftPointer lunCopy(lunSp != nullptr ? new SoftPointer(*lunSp) : nullptr);
        device.reset();
        bool first = true;
        for (const SoftPointer* pathSp : pathCopies) {
            Held<PhysicalDevice> path(PhysicalDevice::acquire(this, status, *pathSp));
            if (status != 0 || !path) {
                ST_TRACE(CRBL_ADMINERROR_LEVEL,
                         "StorageOperation::create PhysicalDevice::acquire failed => %d\n", status);
                return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            }
            // The separator goes before each path except the first, so the line has no trailing
            // comma.
            if (!first) printOutput(", ");
            printOutput(path->getObjectName());
            first = false;
        }
        if (m_kvapiProvisionCreate) {
            status = addCreateBaseDevice(run, lunCopy.get());
            if (status != 0) return status;
        }
    }
    printOutput("\n\n");
    return 0;
}

// Acquires the LUN into run.recordLun, fills a response record from it and appends the record to
// run.baseDevices. Once the record has been read, the LUN is released on success and on failure
// alike.
int StorageOperation::addCreateBaseDevice(CreateRun& run, const SoftPointer* lunSp) {
    int status = 0;
    run.recordLun.reset(lunSp != nullptr ? Viziz::acquire(this, status, *lunSp) : nullptr);
    // A null lunSp leaves status at 0 with no object, so both have to be tested.
    if (status != 0 || run.recordLun == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: Viziz::acquire failed, return code %d\n", status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The record lives in the request's memory, as the response that takes it over.
    struct soap* soap = getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;
    KVCommon__KVBaseDevice* record =
        soap != nullptr ? soap_new_KVCommon__KVBaseDevice(soap) : nullptr;
    // A missing job or SOAP context ends here as well and is reported as lack of memory.
    if (record == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    status = run.recordLun->get_KVBaseDevice_Info(record);
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::create Viziz::get_KVBaseDevice_Info failed => %d for lun %s\n",
                 status, run.recordLun->getObjectName());
        // Reported once the clean-up has said what stays; the clean-up deletes the LUN, which
        // it cannot while this object is held.
        run.unreadLun = run.recordLun->getObjectName();
        run.recordLun.reset();
        return status;
    }
    run.baseDevices.push_back(record);
    run.recordLun.reset();
    return 0;
}

// Does its work only for device type 1; other types return success untouched. The connect gets a
// copy of the LUN list, with true selecting connect over disconnect.
int StorageOperation::createOnOtherNodes(CreateRun& run) {
    if (getDeviceType() != 1) return 0;
    SoftPointerList luns(m_vizizSoftPointerList);
    int status = connectDisconnectLunsToSlaveNodes(luns, true);
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::create: connectDisconnectLunsToSlaveNodes failed => %d\n",
                 status);
        // What was connected stays: the nodes that took the LUNs use them.
        run.endAtOnce = true;
    }
    return status;
}
