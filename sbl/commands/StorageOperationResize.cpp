// Storage resize: grows a volume-manager disk group that lives on the LUNs of one storage
// volume, by adding a LUN (-addlun) or by growing the group's last LUN. What the command
// resolves on the way (the group, its devices, the storage volume) is held only for the
// command and given back when it ends, whatever the outcome; nothing it did is undone.
#include <algorithm>
#include <list>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/storage/FilerVolume.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

std::string joined(const std::list<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

int StorageOperation::resize() {
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation:::resize \n");
    setDeviceType(0);
    // New LUNs of a resize are reserved unless -noreserve says otherwise; the configuration
    // setting does not apply here.
    bool keepUnresolved = false;
    resolveSpaceReservation(true, false, keepUnresolved);

    if (m_vmAssistant == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::resize: no volume manager\n");
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    const std::string vmType = m_vmAssistant->getName();
    SoftPointerList fileSpecs;
    SoftPointer* dgSp = nullptr;
    int status = DiskGroup::makeSoftPointer(this, vmType, m_dg_name, dgSp);
    HeldSoftPointer made(dgSp);
    if (status != 0 || dgSp == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::resize: DiskGroup::makeCname(%s,%s) failed => %d\n",
                 m_dg_name.c_str(), vmType.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    fileSpecs.push_back(made.take());
    Held<DiskGroup> dg(DiskGroup::acquire(this, status, *dgSp));
    if (!dg || status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::resize: DiskGroup::acquire(%s) failed => %d\n",
                 m_dg_name.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }

    bool shared = false;
    status = dg->isShared(shared);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1969,
                    "Unable to check if disk group %s is shared or dedicated\n", m_dg_name.c_str());
        return status;
    }
    if (shared) {
        setDeviceType(1);
        // On a node that is not the master the command runs there and this process ends.
        status = setupClusterExecution(true);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1970,
                        "Cluster-wide operation cannot be done on this host.\n");
            return status;
        }
    }

    printOutput("\tdiscovering filer LUNs in disk group " + m_dg_name + "...");
    SoftPointerList metaDevices;
    status = metaDevices.fill(
        [&](std::list<SoftPointer*>& out) { return translateToMetaDevices(fileSpecs, out); });
    if (status != 0) {
        printOutput("*failed*\n");
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::resize: translateToMetaDevices failed => %d\n", status);
        return status;
    }
    printOutput("done\n");
    if (metaDevices.empty()) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1576,
                    "Could not find LUNs associated with disk group %s", m_dg_name.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    status = checkRbacForSoftPointers("KV.Storage.Write", 5, metaDevices);
    if (status != 0) return status;

    std::list<std::string> volumes, qtrees;
    for (const SoftPointer* md : metaDevices) {
        std::string filer, volPath, dir, leaf;
        status = ParseNames::splitFilerPath(md->getName(), filer, volPath, dir, leaf);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1577,
                        "Could not parse storage system volume name from LUN %s (component of "
                        "disk group %s)",
                        md->getName().c_str(), m_dg_name.c_str());
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::resize: ParseNames::parseLunName(%s) =>%d",
                     md->getName().c_str(), status);
            return status;
        }
        volumes.push_back(filer + ":" + volPath);
        while (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
        if (!dir.empty()) qtrees.push_back(dir);
    }
    volumes.sort();
    volumes.unique();
    qtrees.sort();
    qtrees.unique();
    if (volumes.size() > 1) {
        reportError("StorageOperation", "???", CRBL_ERROR_FOUND_TOO_MANY, CRBL_COMMANDERROR_LEVEL,
                    1578,
                    "Cannot resize disk group (%s) with LUNs from multiple storage system "
                    "volumes (%s)",
                    m_dg_name.c_str(), joined(volumes).c_str());
        return CRBL_ERROR_FOUND_TOO_MANY;
    }
    if (qtrees.size() > 1) {
        reportError("StorageOperation", "???", CRBL_ERROR_FOUND_TOO_MANY, CRBL_COMMANDERROR_LEVEL,
                    2060, "Cannot resize disk group (%s) with LUNs from multiple qtrees (%s)",
                    m_dg_name.c_str(), joined(qtrees).c_str());
        return CRBL_ERROR_FOUND_TOO_MANY;
    }

    const std::string volumeName = volumes.front();
    std::string targetPath = volumeName + (qtrees.empty() ? "" : "/" + qtrees.front());
    Held<FilerVolume> volume;
    {
        std::string name = volumeName;
        HeldSoftPointer volSp;
        SoftPointer* madeVolSp = nullptr;
        status = FilerVolume::makeCname(this, name, madeVolSp);
        volSp.reset(madeVolSp);
        if (status != 0 || !volSp) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::resize: FilerVolume::makeCname(%s) ==> %d",
                     volumeName.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        volume.reset(FilerVolume::acquire(this, status, *volSp));
        if (!volume || status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::resize: FilerVolume::acquire(%s) ==> %d",
                     volumeName.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
    }
    bool restricted = false;
    if (volume->checkRestrictedTwinvol(restricted) != 0 || restricted)
        return CRBL_ERROR_NOT_SUPPORTED;
    SoftPointer* filerSp = volume->getFilerSoftPtr();
    if (filerSp == nullptr) return CRBL_ERROR_NOT_FOUND;
    warnIfOneFilerInFailover(*filerSp);
    status = checkFileRbac(4, filerSp->getName(), "StorageOperation", "resize");
    if (status != 0) return status;

    status = m_addLunP ? resizeAddLun(dg.get(), volume.get(), targetPath)
                       : resizeLunResize(dg.get(), metaDevices);
    if (status != 0) return status;

    printOutput("Disk group " + dg->getDgName() + " has been resized\n");
    std::list<SoftPointer*> hostVolumes;  // the group's own soft pointers
    if (dg->getHostVolumeSoftPtrs(hostVolumes) == 0 && !hostVolumes.empty())
        printOutput(
            "Desired resize of host volumes or file systems \ncontained in disk group must be "
            "done manually\n");
    return 0;
}
