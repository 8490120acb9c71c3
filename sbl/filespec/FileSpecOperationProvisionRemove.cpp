// Removal of LUNs from the host and the storage system: each LUN leaves the multipathing layer
// and its igroups (product-named igroups go with it) before it is destroyed or only unmapped;
// its device nodes go, and the host rescans when the OS asks for it.
#include <algorithm>
#include <string>

#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/LunBatch.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kInternalError = CRBL_LAYERED_CODE(2, 6, CRBL_ERROR_INTERNAL_ERROR);

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> oses = OsAssistant::getAssistants();
    return oses.empty() ? nullptr : oses.front();
}

// The progress line of one LUN, or under quiet its level-5 traces.
struct LunProgress {
    Operation* op;
    bool quiet;
    void open(const std::string& name) const {
        if (quiet)
            FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::removeLuns: - LUN %s ...\n",
                     name.c_str());
        else
            op->printOutput("\t - LUN " + name + " ... ");
    }
    void end(const std::string& word) const {
        if (quiet)
            FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::removeLuns: %s ...\n", word.c_str());
        else
            op->printOutput(word + "\n");
    }
    void failed() const {
        if (quiet)
            FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::removeLuns: failed ...\n");
        else
            op->printOutput("failed\n");
    }
    void hostFailed(const std::string& word) const {
        if (quiet)
            FS_TRACE(CRBL_INFO_LEVEL,
                     "FileSpecOperation::removeLuns: %s, failed to remove devices on host\n",
                     word.c_str());
        else
            op->printOutput(word + ", failed to remove devices on host\n");
    }
};

// The host devices of LUNs whose device objects know no paths yet (the caller did not look
// them up): one pass over the host's devices before anything is destroyed, since a LUN gone
// from its storage system can no longer be told among them. A step that only gathers
// information: its reports go.
void lookUpHostDevices(Operation* op, const std::list<SoftPointer*>& luns) {
    SoftPointerList unknown;
    for (SoftPointer* lunSp : luns) {
        SoftPointer* madeDeviceSp = nullptr;
        const int madeStatus = MetaDevice::makeMetaDeviceSoftPtr(op, *lunSp, madeDeviceSp);
        HeldSoftPointer deviceSp(madeDeviceSp);
        if (madeStatus != 0 || !deviceSp) continue;
        int status = 0;
        bool known = true;
        {
            Held<MetaDevice> device(MetaDevice::acquire(op, status, *deviceSp));
            std::string cookie;
            if (device) known = !device->m_devicePresent || device->getMpluCookie(cookie) == 0;
        }
        if (!known) unknown.push_back(deviceSp.take());
    }
    if (unknown.empty()) return;
    ErrorReportList saved;
    op->saveErrorReportList(saved);
    SoftPointerList found;
    int status = found.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::getPhysicalDeviceSoftPtrList(op, unknown, out);
    });
    FS_TRACE(CRBL_INFO_LEVEL,
             "FileSpecOperation::removeLuns: looked up %zu LUN devices on the host => %d\n",
             unknown.size(), status);
    op->clearErrorReports();
    op->restoreErrorReportList(saved);
}

}  // namespace

// What the removal keeps from one LUN to the next.
struct FileSpecOperation::LunRemovalWalk {
    FileSpecOperation& operation;
    const std::list<SoftPointer*>& luns;
    OsAssistant* os;
    const LunProgress progress;
    const bool disconnect;
    const bool hostOnly;
    const bool quiet;
    const bool snapDisconnect;
    // The listings that show each destroyed LUN gone are read once per volume, after the last
    // destroy (at the latest when the removal is left).
    LunBatch& destroys;
    // The LUNs of volume clones on a holmrack left for the clone's removal (see
    // removeLunsDestroy).
    std::list<SoftPointer*> withClone{};
    int result = 0;
    // A destroy that failed is the command's result unless a later step fails.
    int firstDestroyFailure = 0;
    // A stop leaves the LUN it met and those after it; the user is told what each is left as
    // and how to finish.
    std::list<std::pair<std::string, std::string>> left{};
    std::list<SoftPointer*>::const_iterator at{};
    int stop(int code, const std::string& state) {
        if (!quiet) {
            left.emplace_back((*at)->getName(), state);
            for (auto rest = std::next(at); rest != luns.end(); ++rest)
                left.emplace_back((*rest)->getName(), "mapped to this host");
            operation.printLunsLeft(left, disconnect);
        }
        return code;
    }
};

// The LUN being removed: its object is given back before its volume destroys the LUN.
struct FileSpecOperation::LunRemovalEntity {
    SoftPointer* lunSp = nullptr;
    std::string name;
    Held<Viziz> lun;
    Held<FilerVolume> volume;
    std::string word;
};

int FileSpecOperation::removeLuns(const std::list<SoftPointer*>& luns, bool disconnect,
                                  bool hostOnly, bool undiscoverAfterRestore, bool quiet) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpecOperation::removeLuns: no OS assistant\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    // The volumes are copied at once: the LUN objects that hold the originals may go below.
    SoftPointerList volumes;
    {
        SoftPointerList lunCopies(luns);
        std::list<SoftPointer*> found;
        int status = getFilerVolSpsFromFfileSps(lunCopies, found);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2274,
                        "Kelvane internal error");
            return status;
        }
        for (const SoftPointer* sp : found) volumes.push_back(new SoftPointer(*sp));
    }
    lookUpHostDevices(this, luns);
    const int cmd = getCmdType();
    LunBatch destroys(this);
    LunRemovalWalk walk{
        *this,      luns,     os,    LunProgress{this, quiet},
        disconnect, hostOnly, quiet, cmd == SNAP_DISCONNECT || isSnapshotDisconnectRequest(),
        destroys};

    for (walk.at = luns.begin(); walk.at != luns.end(); ++walk.at) {
        int code = 0;
        if (removeLunsOne(walk, code)) return code;
    }
    destroys.finishDestroyed();

    int result = walk.result;
    if (!luns.empty()) {
        FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::removeLuns:  Updating the HBA info.");
        std::string errorText;
        os->updateHbaDevice(errorText);
    }
    if (!disconnect) {
        if (!walk.left.empty() && !quiet) printLunsLeft(walk.left, disconnect);
        result = checkAndRemoveKVTwinvols(volumes, walk.withClone);
        if (result != 0) return result;
        result = walk.firstDestroyFailure;
    }
    if (getCmdType() != SNAP_RESTORE && getCmdType() != KVAPI_SNAPSHOT_RESTORE) return result;
    if (undiscoverAfterRestore) {
        bool needed = false;
        std::string errorText;
        int status = os->hasCapability(eOsNeedDiscoveryAfterLunDeletion, needed, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2822,
                        "Internal error in OS::hasCapability: %s\n", errorText.c_str());
            return status;
        }
        if (needed) {
            status = setHBAflagForUndiscoverLuns();
            if (status != 0) return status;
            status = undiscoverLuns();
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2823,
                            "undiscoverLuns failed \n");
                return status;
            }
        }
    }
    return result;
}

bool FileSpecOperation::removeLunsOne(LunRemovalWalk& walk, int& code) {
    LunRemovalEntity entity;
    entity.lunSp = *walk.at;
    SoftPointer* lunSp = entity.lunSp;
    entity.name = lunSp->getName();
    const std::string& name = entity.name;
    const LunProgress& progress = walk.progress;
    int status = 0;
    entity.lun.reset(Viziz::acquire(this, status, *lunSp));
    Held<Viziz>& lun = entity.lun;
    if (!lun) {
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::removeLuns: acquire of LUN %s failed => %d\n", name.c_str(),
                 status);
        code = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        return true;
    }
    if (!lun->exists()) {
        reportError("FileSpecOperation", "???", 0, CRBL_WARNING_LEVEL, 1461,
                    "LUN does not exist for %s\n", name.c_str());
        return false;
    }
    int protocol = 0;
    status = lun->getScsiProtocol(protocol);
    const int protocolStatus = status;
    if (status != 0 && status != CRBL_ERROR_LUN_NOT_MAPPED_ANY) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1958,
                    "getScsiProtocol() failed for lun %s\n", name.c_str());
        code = walk.stop(status, "mapped to this host");
        return true;
    }
    SoftPointer* volSp = lun->getFilerVolSoftPtr();
    const SoftPointer volumeName = volSp != nullptr ? *volSp : SoftPointer("FilerVolume", "", "");
    if (protocolStatus == CRBL_ERROR_LUN_NOT_MAPPED_ANY && !walk.disconnect && !walk.hostOnly) {
        // Mapped nowhere: nothing of it is on any host, it is simply destroyed.
        progress.open(name);
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, volumeName));
        if (!volume) {
            code = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            return true;
        }
        lun.reset();
        status = volume->destroyViziz(*lunSp, &walk.destroys);
        if (status == 0) {
            progress.end("deleted");
        } else {
            progress.failed();
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::removeLuns: destroy of LUN %s failed => %d\n",
                     name.c_str(), status);
            if (walk.firstDestroyFailure == 0) walk.firstDestroyFailure = status;
            walk.left.emplace_back(name, "unmapped");
        }
        return false;
    }
    if (protocolStatus == 0) {
        transportsUsed |= protocol == 0   ? CRBL_FCP_FLAG
                          : protocol == 1 ? CRBL_ISCSI_FLAG
                                          : (CRBL_FCP_FLAG | CRBL_ISCSI_FLAG);
        FS_TRACE(CRBL_VERBOSE_LEVEL, "%s: hbaflags = %d", "removeLuns",
                 static_cast<int>(transportsUsed));
    }
    bool cyclic = false;
    std::string errorText;
    status = walk.os->hasCapability(eOsCanHaveCyclicMultipathingDependency, cyclic, errorText);
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2189,
                    "Internal error in OS::hasCapability: %s\n", errorText.c_str());
        code = status;
        return true;
    }
    if (cyclic) {
        status = prepUndiscoverLun(lunSp, true);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2188,
                        "Not able to unconfigure device on multipathing software.");
            code = status;
            return true;
        }
    }
    std::list<std::string> local, mixed, foreign;
    status = getMappedIgroupsByCategory(*lunSp, local, mixed, foreign);
    if (status != 0) {
        code = walk.stop(status, "mapped to this host");
        return true;
    }
    if (local.empty()) {
        reportError("FileSpecOperation", "???", kInternalError, CRBL_ADMINERROR_LEVEL, 1487,
                    "LUN, %s, not mapped to this host.", name.c_str());
        code = kInternalError;
        return true;
    }
    entity.word = walk.disconnect ? "disconnected" : "deleted";
    entity.volume.reset(FilerVolume::acquire(this, status, volumeName));
    if (!entity.volume) {
        code = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        return true;
    }
    if (!walk.hostOnly && !walk.disconnect) {
        const LunRemovalNext next = removeLunsDestroy(walk, entity, local, code);
        if (next == LunRemovalNext::Stop) return true;
        if (next == LunRemovalNext::NextLun) return false;
    } else if (!walk.hostOnly) {
        std::list<std::string> initiators;
        status = igroupCleanup(lunSp, local, initiators);
        if (status != 0) {
            code = walk.stop(status, mappedStateAfterCleanup());
            return true;
        }
        entity.volume->refreshAfterRemoval(*lunSp);
        progress.open(name);
    }
    lun.reset();
    entity.volume.reset();
    // Host step.
    status = prepUndiscoverLun(lunSp, false);
    walk.result = status;
    if (status == 0 || Operation::m_isVirtual)
        progress.end(entity.word);
    else
        progress.hostFailed(entity.word);
    return false;
}

std::string FileSpecOperation::mappedStateAfterCleanup() const {
    std::string state;
    for (const std::string& ig : m_cleanupStillMapped)
        state += (state.empty() ? "mapped to igroup " : ", ") + ig;
    return state.empty() ? std::string("unmapped") : state;
}

FileSpecOperation::LunRemovalNext FileSpecOperation::removeLunsDestroy(
    LunRemovalWalk& walk, LunRemovalEntity& entity, const std::list<std::string>& local,
    int& code) {
    SoftPointer* lunSp = entity.lunSp;
    const std::string& name = entity.name;
    const LunProgress& progress = walk.progress;
    Held<Viziz>& lun = entity.lun;
    Held<FilerVolume>& volume = entity.volume;
    std::list<std::string> initiators;
    int status = igroupCleanup(lunSp, local, initiators);
    if (status != 0) {
        code = walk.stop(status, mappedStateAfterCleanup());
        return LunRemovalNext::Stop;
    }
    progress.open(name);
    bool exempt = !lun->getBackingSnapshot().empty();
    bool holmrack = false;
    bool checkFailed = false;
    if (!exempt) {
        SoftPointer* filerSp = volume->getFilerSoftPtr();
        int filerStatus = 0;
        Held<Filer> filer(filerSp != nullptr ? Filer::acquire(this, filerStatus, *filerSp)
                                             : nullptr);
        if (!filer) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::removeLuns: storage system of %s not acquired "
                     "=> %d\n",
                     name.c_str(), filerStatus);
            checkFailed = true;
        } else {
            holmrack = filer->getQuillonClassName() == "FilerQuillonHolmrack";
        }
    }
    std::string cloneType;
    if (!checkFailed && volume->getTwinvolType(cloneType) != 0) checkFailed = true;
    if (checkFailed) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::removeLuns: volume clone check of %s failed\n", name.c_str());
        lun.reset();
        volume.reset();
        progress.failed();
        if (walk.firstDestroyFailure == 0) walk.firstDestroyFailure = kInternalError;
        walk.left.emplace_back(name, "unmapped");
        prepUndiscoverLun(lunSp, false);
        return LunRemovalNext::NextLun;
    }
    if (walk.snapDisconnect && !cloneType.empty() && !exempt) {
        // The LUN goes with its volume clone: only its object is dropped here. On a holmrack
        // too: destroyed now, it would leave a clone whose removal fails with nothing that
        // leads a command of ours to it; the clone's removal destroys it when the clone stays.
        entity.word = "disconnected";
        if (holmrack) walk.withClone.push_back(lunSp);
        volume->refreshAfterRemoval(*lunSp);
        status = lun->destroy(this);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::removeLuns: object of LUN %s not dropped => %d\n",
                     name.c_str(), status);
            lun.reset();
            volume.reset();
            progress.end(entity.word);
            return LunRemovalNext::NextLun;
        }
        lun.take();  // dropped with its object
        volume.reset();
        return LunRemovalNext::HostStep;
    }
    lun.reset();
    status = volume->destroyViziz(*lunSp, &walk.destroys);
    volume.reset();
    if (status != 0) {
        progress.failed();
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::removeLuns: destroy of LUN %s failed => %d\n", name.c_str(),
                 status);
        if (walk.firstDestroyFailure == 0) walk.firstDestroyFailure = status;
        // Unmapped and kept: its device nodes go all the same.
        walk.left.emplace_back(name, "unmapped");
        prepUndiscoverLun(lunSp, false);
        return LunRemovalNext::NextLun;
    }
    return LunRemovalNext::HostStep;
}

void FileSpecOperation::printLunsLeft(const std::list<std::pair<std::string, std::string>>& left,
                                      bool disconnect) {
    if (left.empty()) return;
    const int cmd = getCmdType();
    const bool snapDisconnect = cmd == SNAP_DISCONNECT || isSnapshotDisconnectRequest();
    const std::string verb = disconnect ? "disconnect" : "delete";
    const std::string command = disconnect       ? "storage disconnect"
                                : snapDisconnect ? "snap disconnect"
                                                 : "storage delete";
    std::string text = "\tThe removal has failed.\n\tPlease " + verb + " LUN" +
                       (left.size() == 1 ? "" : "s") + "\n";
    for (const auto& [name, state] : left) text += "\t\t" + name + " (" + state + ")\n";
    text += "\twith\n";
    for (const auto& entry : left) text += "\t\t" + command + " -lun " + entry.first + "\n";
    printOutput(text);
}

int FileSpecOperation::prepUndiscoverLun(SoftPointer* lunSp, bool unconfigure) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return CRBL_ERROR_NOT_FOUND;
    const std::list<MpAssistant*> mpAssistants = MpAssistant::getAssistants();
    MpAssistant* mp = nullptr;
    int status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;
    if (mp == nullptr) return CRBL_ERROR_NOT_FOUND;
    Held<MetaDevice> held;
    {
        HeldSoftPointer deviceSp;
        SoftPointer* madeDeviceSp = nullptr;
        status = MetaDevice::makeMetaDeviceSoftPtr(this, *lunSp, madeDeviceSp);
        deviceSp.reset(madeDeviceSp);
        if (status != 0 || !deviceSp) return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        held.reset(MetaDevice::acquire(this, status, *deviceSp));
    }
    MetaDevice* device = held.get();
    if (device == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (!device->m_devicePresent) return 0;

    std::string cookie;
    if (device->getMpluCookie(cookie) != 0) {
        // A device object without paths: the caller did not look the LUN up on the host. Look
        // for its paths now (a step that only gathers information: its reports go); a LUN
        // mapped but never discovered has none, and nothing of it is to release.
        std::list<SoftPointer*> paths;
        device->getPhysicalDeviceSoftPtrs(paths);
        if (paths.empty()) {
            ErrorReportList saved;
            saveErrorReportList(saved);
            std::list<SoftPointer*> devices = {new SoftPointer(device)};
            std::list<SoftPointer*> found;
            MetaDevice::getPhysicalDeviceSoftPtrList(this, devices, found);
            SoftPointer::clearList(devices);
            SoftPointer::clearList(found);
            clearErrorReports();
            restoreErrorReportList(saved);
            device->getPhysicalDeviceSoftPtrs(paths);
            if (!device->m_devicePresent || paths.empty()) return 0;
        }
    }
    if (device->getMpluCookie(cookie) != 0) {
        reportError("FileSpecOperation", "???", kInternalError, CRBL_ADMINERROR_LEVEL, 1667,
                    "Unable to determine device name associated with LUN, %s",
                    device->getLunLongName().c_str());
        return kInternalError;
    }
    StringList splus;
    std::string errorText;
    status = mp->getSplus(cookie, splus, errorText);
    if (status != 0 || splus.empty()) {
        std::string deviceName;
        status = mp->getSpluCorrespondingDevice(cookie, deviceName, errorText);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::prepUndiscoverLun getSplus() failed: %s => %d",
                     errorText.c_str(), status);
            return 0;
        }
        splus.clear();
        splus.push_back(cookie);
    }

    if (!unconfigure) {
        std::list<std::string> removal(splus.begin(), splus.end());
        for (MpAssistant* assistant : mpAssistants) {
            bool needsMpath = false;
            std::string capText;
            assistant->hasCapability(eMpNeedsMpathDeviceForPrepPathRemoval, needsMpath, capText);
            std::string deviceName;
            std::string text;
            if (assistant->getSpluCorrespondingDevice(splus.front(), deviceName, text) != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::prepUndiscoverLun: no device of %s: %s\n",
                         splus.front().c_str(), text.c_str());
                continue;
            }
            StringList toRemove;
            status = assistant->prepPathRemoval(needsMpath ? cookie : deviceName, toRemove, text);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1462,
                            "Failed to unconfigure multipathing for %s: %s\n",
                            device->getLunLongName().c_str(), text.c_str());
                return status;
            }
            removal.insert(removal.end(), toRemove.begin(), toRemove.end());
        }
        removal.sort();
        removal.unique();
        for (const std::string& name : removal) {
            std::string text;
            status = os->removeDeviceNode(name, text);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1463,
                            "device node removal failed for %s: %s.\n", name.c_str(), text.c_str());
                return status;
            }
        }
        return 0;
    }

    const int cmd = getCmdType();
    const bool diskUnsetup =
        cmd == STORAGE_DELETE || cmd == SNAP_DISCONNECT || isSnapshotDisconnectRequest();
    for (MpAssistant* assistant : mpAssistants) {
        for (const std::string& splu : splus) {
            std::string deviceName;
            std::string text;
            if (assistant->getSpluCorrespondingDevice(splu, deviceName, text) != 0) continue;
            status = assistant->unconfigureMpluDevice(deviceName, diskUnsetup, text);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2190,
                            "Failed to unconfigure multipathing for %s: %s\n",
                            device->getLunLongName().c_str(), text.c_str());
                return status;
            }
            break;
        }
    }
    return 0;
}

// The host side of one igroup's clean-up: the LUN's paths refreshed (where the OS needs it)
// and their device entries released. 0, or the failure that ends the clean-up.
static int releaseHostPaths(FileSpecOperation* op, OsAssistant* os, MetaDevice* device) {
    std::list<SoftPointer*> paths;
    device->getPhysicalDeviceSoftPtrs(paths);
    for (SoftPointer* pathSp : paths) {
        int status = 0;
        Held<PhysicalDevice> path(PhysicalDevice::acquire(op, status, *pathSp));
        if (!path) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string deviceName = path->getObjectName();
        path.reset();
        bool refresh = false;
        std::string text;
        status = os->hasCapability(eOsNeedRefreshLunInfo, refresh, text);
        if (status != 0) return status;
        if (refresh) {
            status = os->refreshLunInfo(deviceName, text);
            if (status != 0 && CRBL_SUBERROR(status) != CRBL_ERROR_SCSI_ADD) {
                std::string inUse;
                os->isDeviceInUse(deviceName, inUse);
                op->reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1957,
                                "%s", (text + inUse).c_str());
                return status;
            }
        }
        op->forceUnconfigureLuns(os, deviceName);
    }
    return 0;
}

int FileSpecOperation::igroupCleanup(SoftPointer* lunSp, const std::list<std::string>& igroupNames,
                                     std::list<std::string>& initiators) {
    initiators.sort();
    const bool guest = Operation::m_isVirtual;
    if (guest) printOutput("\n\tdeporting lun(s) from Guest OS ... ");
    auto finish = [&](int status) {
        if (guest) printOutput(status != 0 ? "*failed*\n" : "done\n");
        return status;
    };
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return finish(CRBL_ERROR_NOT_FOUND);

    int status = 0;
    SoftPointerList igroups;
    std::string filerName;
    Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
    if (!lun) return finish(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
    status =
        igroups.fill([&](std::list<SoftPointer*>& out) { return lun->getIgroupSoftPtrs(out); });
    SoftPointer* lunFilerSp = lun->getFilerSoftPtr();
    const SoftPointer filerSp = lunFilerSp != nullptr ? *lunFilerSp : SoftPointer("Filer", "", "");
    lun.reset();
    if (status != 0) return finish(status);
    Held<Filer> filer(Filer::acquire(this, status, filerSp));
    if (!filer) return finish(status != 0 ? status : CRBL_ERROR_NOT_FOUND);

    status = 0;
    m_cleanupStillMapped.clear();
    for (SoftPointer* igroupSp : igroups) {
        std::string systemName;
        std::string igroupName;
        if (ParseNames::parseFilerName(igroupSp->getName(), systemName, igroupName) == 0 &&
            std::find(igroupNames.begin(), igroupNames.end(), igroupName) != igroupNames.end())
            m_cleanupStillMapped.push_back(igroupName);
    }
    for (SoftPointer* igroupSp : igroups) {
        std::string systemName;
        std::string igroupName;
        status = ParseNames::parseFilerName(igroupSp->getName(), systemName, igroupName);
        if (status != 0) break;
        if (std::find(igroupNames.begin(), igroupNames.end(), igroupName) == igroupNames.end())
            continue;
        Held<Igroup> igroup(Igroup::acquire(this, status, *igroupSp));
        if (!igroup) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        status = igroup->unmapViziz(*lunSp);
        igroup.reset();
        if (status != 0) break;
        m_cleanupStillMapped.remove(igroupName);

        lun.reset(Viziz::acquire(this, status, *lunSp));
        if (!lun) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        const SoftPointer* deviceSp = lun->m_metaDeviceSoftPtr.get();
        const SoftPointer deviceName =
            deviceSp != nullptr ? *deviceSp : SoftPointer("MetaDevice", "", "");
        lun.reset();
        bool hostSide = deviceSp != nullptr;
        if (!hostSide && guest) {
            FS_TRACE(CRBL_INFO_LEVEL,
                     "FileSpecOperation::igroupCleanup: LUN %s has no multipath device\n",
                     lunSp->getName().c_str());
            status = 0;
            break;
        }
        // Outside a guest a LUN that was mapped but never discovered has nothing on the host
        // to release: the igroup's own clean-up still runs.
        if (hostSide) {
            Held<MetaDevice> device(MetaDevice::acquire(this, status, deviceName));
            if (!device) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                break;
            }
            if (device->m_devicePresent) status = releaseHostPaths(this, os, device.get());
            device.reset();
            if (status != 0) break;
        }
        int index = 0;
        if (!TypedNameGenerator::parseName(igroupName, "Igroup", index).empty()) {
            // Housekeeping: the LUN is off the igroup already. An igroup that cannot be
            // destroyed holds this host's initiators only, maps nothing the removal made, and
            // stays, as one made by a create does: the removal goes on, and the user is told.
            ErrorReportList saved;
            saveErrorReportList(saved);
            const int destroyed = filer->destroyIgroup(*igroupSp);
            clearErrorReports();
            restoreErrorReportList(saved);
            if (destroyed != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::igroupCleanup: igroup %s not destroyed => %d\n",
                         igroupSp->getName().c_str(), destroyed);
                printOutput("\t - igroup " + igroupSp->getName() + " was not destroyed; LUN " +
                            lunSp->getName() + " is unmapped from it\n");
            }
        }
    }
    filer.reset();
    return finish(status);
}

int FileSpecOperation::setHBAflagForUndiscoverLuns() {
    std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (hbas.empty()) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::setHBAflagForUndiscoverLuns: no HBA assistant\n");
        reportError("FileSpecOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2824,
                    "HBA Assistant not found\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    uint32_t bits = 0;
    for (HbaAssistant* hba : hbas) {
        crbl_hba_type type = CRBL_HBA_DOWN;
        unsigned short portCount = 0;
        std::string errorText;
        int status = getHbaType(hba, type, portCount, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2825,
                        "Cannot obtain provider information: %s\n", errorText.c_str());
            return status;
        }
        if (type == CRBL_HBA_ISCSI) bits |= CRBL_ISCSI_FLAG;
        if (type == CRBL_HBA_FCP) bits |= CRBL_FCP_FLAG;
    }
    if (bits == 0) {
        reportError("FileSpecOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2826,
                    "Couldn't determine the transport protocol for lun rescan.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    transportsUsed |= bits;
    FS_TRACE(CRBL_VERBOSE_LEVEL, "%s: hbaflags = %d", "setHBAflagForUndiscoverLuns",
             static_cast<int>(transportsUsed));
    return 0;
}

int FileSpecOperation::undiscoverLuns() {
    const bool verbose = getCmdInfo() != nullptr && getCmdInfo()->verbose == 1;
    auto show = [&](const char* text) {
        if (verbose) printOutput(text);
    };
    show(" device rescan ... ");
    StringList devices;
    const StringList noLunIds;
    int status = rescanLuns(devices, noLunIds);
    if (status != 0) {
        show("failed\n");
        return status;
    }
    show("done\n");
    show(" multi-pathing rescan ... ");
    status = mpRescan();
    show(status != 0 ? "failed\n" : "done\n");
    return status;
}
