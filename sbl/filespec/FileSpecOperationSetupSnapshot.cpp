// Snapshot restore and connect preparation of a host-entity command's set-up, and the long
// snapshot name a restore derives from the command's host entities. What the preparation reads
// of the snapshot and its table of contents lies beside the snapshot objects
// (sbl/snapshot/FileSpecOperationSnapshotSetup.cpp).
#include <stdlib.h>
#include <strings.h>

#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

const char* const kObjName = "FileSpecOperation";
const char* const kClassName = "CLASS_FILESPEC_OPERATION,";
// ParseNames name types.
constexpr int kLunLongName = 2;
constexpr int kFullSnapshotName = 9;

template <class Kind>
std::list<Kind*> registered() {
    return Kind::assistantList != nullptr ? Kind::getAssistants() : std::list<Kind*>();
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> assistants = registered<OsAssistant>();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

// Component 6 (system:/vol/volume) of a storage name; empty when it has none.
std::string volumeOfName(const std::string& name) {
    char* out = nullptr;
    std::string volume;
    if (ParseNames::getComponent(name.c_str(), &out, 6) == 0 && out != nullptr) volume = out;
    free(out);
    return volume;
}

// "system:/vol/volume" of an NFS export "system:/path": cut before the first "/" at or after
// the seventh character following the ":" of ":/" (the whole text when there is none).
std::string volumeOfExport(const std::string& device) {
    const size_t colon = device.find(":/");
    const size_t cut = device.find('/', colon + 7);
    return cut == std::string::npos ? device : device.substr(0, cut);
}

// "system:/vol/volume" of the NFS export an NFS file system mounts: on a cluster-mode system
// the export is a junction path, named after the volume the system says is mounted there.
int volumeOfNfsDevice(Operation* op, std::string device, std::string& volume) {
    const size_t colon = device.find(":/");
    const std::string filerName = device.substr(0, colon);
    std::string path = device.substr(colon + 1);
    SoftPointer* made = nullptr;
    int status = Filer::makeCname(op, filerName, made);
    HeldSoftPointer filerSp(made);
    if (status != 0) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::getSnapshotLongName: no storage system %s: %d\n",
                 filerName.c_str(), status);
        return status;
    }
    Held<Filer> filer(Filer::acquire(op, status, *filerSp));
    if (!filer) {
        if (status == 0) status = CRBL_ERROR_INTERNAL_ERROR;
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::getSnapshotLongName: cannot acquire %s: %d\n",
                 filerName.c_str(), status);
        return status;
    }
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        path = filer->getVolNameFromJunctionPath(path);
        device = filerName + ":" + path;
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::getSnapshotLongName: junction path gives %s\n",
                 device.c_str());
    }
    volume = volumeOfExport(device);
    return 0;
}

// The volume text of the first physical device of an acquired host entity, which is released
// here: 0 and the text, or non-zero when the devices lead to none.
int volumeOfDevices(Operation* op, FileSpec* entity, std::string& volume) {
    std::list<SoftPointer*> devices;
    int status = entity->getPhysicalDeviceSoftPtrs(devices);
    HeldSoftPointer first;
    if (status == 0 && !devices.empty()) first.reset(new SoftPointer(*devices.front()));
    FileSpec::release(entity);
    if (first == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    Held<PhysicalDevice> device(PhysicalDevice::acquire(op, status, *first));
    if (!device) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (!device->isTranslated()) status = device->translate();
    if (status == 0) volume = volumeOfName(device->getFilerName() + ":" + device->getLunPath());
    device.reset();
    if (status != 0) return status;
    return volume.empty() ? CRBL_ERROR_NOT_FOUND : 0;
}

// Which registered volume managers have the disk group (and host volume, when hvName is not
// empty); the library's volume-manager type is left at the one found (at its old value when
// none is). 0 with found set or not; 2 when a second one has it.
int findOnlyVolumeManager(const std::string& dgName, const std::string& hvName, bool& found) {
    StorageInterface& stack = StorageInterface::Instance();
    const std::string before = stack.GetVMType();
    std::string owner;
    found = false;
    for (VmAssistant* assistant : registered<VmAssistant>()) {
        stack.SetVMType(assistant->getName());
        bool has = false;
        std::string errorText;
        if (assistant->hasDiskGroup(dgName, has, errorText) != 0 || !has) continue;
        if (!hvName.empty()) {
            has = false;
            if (assistant->hasHostVol(dgName, hvName, has, errorText) != 0 || !has) continue;
        }
        if (found) {
            stack.SetVMType(before);
            return 2;
        }
        found = true;
        owner = assistant->getName();
    }
    stack.SetVMType(found ? owner : before);
    return 0;
}

}  // namespace

int FileSpecOperation::getSnapshotLongName(command_info* record, std::string& snapName,
                                           bool nfsOnly) {
    OsAssistant* os = theOsAssistant();
    const bool shared = getDeviceType() == 1;
    static const int kinds[] = {CMD_ELEMENT_DG,   CMD_ELEMENT_FS, CMD_ELEMENT_HVOL, CMD_ELEMENT_LUN,
                                CMD_ELEMENT_LVOL, CMD_ELEMENT_VG, CMD_ELEMENT_FILE};
    for (int kind : kinds) {
        const cmd_element& element = record->cmd_elements[kind];
        for (int i = 0; i < element.count; ++i) {
            const std::string name = text(element.names[i]);
            std::string volume;
            int status = 0;
            switch (kind) {
                case CMD_ELEMENT_LUN:
                    if (ParseNames::getNameType(name.c_str()) == kLunLongName)
                        volume = volumeOfName(name);
                    break;

                case CMD_ELEMENT_FS: {
                    if (os == nullptr) break;
                    std::string device, errorText;
                    if (os->getFileSystemDevice(name, shared, device, errorText) != 0 ||
                        device.empty())
                        break;
                    if (device.find(":/") != std::string::npos) {
                        status = volumeOfNfsDevice(this, device, volume);
                        if (status != 0) return status;
                        break;
                    }
                    if (nfsOnly) return 1;
                    SoftPointer* fsSp = nullptr;
                    const int named = FileSystem::makeCname(this, name, fsSp);
                    HeldSoftPointer fsSpHeld(fsSp);
                    if (named != 0 || fsSp == nullptr) break;
                    Held<FileSystem> fileSystem(FileSystem::acquire(this, status, *fsSp));
                    fsSpHeld.reset();
                    if (!fileSystem) break;
                    bool onVolumeManager = false;
                    if (fileSystem->isVolMgr(onVolumeManager) != 0) break;
                    if (!onVolumeManager) {
                        volumeOfDevices(this, fileSystem.get(), volume);
                        break;
                    }
                    SoftPointer* dgSp = nullptr;
                    const int found = fileSystem->getDiskGroupSoftPtr(dgSp);
                    HeldSoftPointer dgCopy(dgSp);
                    fileSystem.reset();
                    if (found != 0 || !dgCopy) break;
                    DiskGroup* dg = DiskGroup::acquire(this, status, *dgCopy);
                    if (dg != nullptr) volumeOfDevices(this, dg, volume);
                    break;
                }

                case CMD_ELEMENT_HVOL:
                case CMD_ELEMENT_LVOL: {
                    const size_t slash = name.find('/');
                    if (slash == std::string::npos) return CRBL_ERROR_HV_TYPE;
                    bool found = false;
                    if (findOnlyVolumeManager(name.substr(0, slash), name.substr(slash + 1),
                                              found) != 0) {
                        reportError("SnapOperation", "???", CRBL_ERROR_HV_NAME_NOT_UNIQUE,
                                    CRBL_COMMANDERROR_LEVEL, 2114,
                                    "Unable to uniquely identify hostvolume as multiple volume "
                                    "managers may have the same hostvolume name\n");
                        return CRBL_ERROR_HV_NAME_NOT_UNIQUE;
                    }
                    if (!found) break;
                    SoftPointer* hvSp = nullptr;
                    const int named = HostVolume::makeCnameFromFullName(
                        this, StorageInterface::Instance().GetVMType(), name, hvSp);
                    HeldSoftPointer hvSpHeld(hvSp);
                    if (named != 0 || hvSp == nullptr) break;
                    HostVolume* hostVolume = HostVolume::acquire(this, status, *hvSp);
                    if (hostVolume != nullptr) volumeOfDevices(this, hostVolume, volume);
                    break;
                }

                case CMD_ELEMENT_DG:
                case CMD_ELEMENT_VG: {
                    bool found = false;
                    if (findOnlyVolumeManager(name, "", found) != 0) {
                        reportError("SnapOperation", "???", CRBL_ERROR_DG_NAME_NOT_UNIQUE,
                                    CRBL_COMMANDERROR_LEVEL, 2115,
                                    "Unable to uniquely identify diskgroup as multiple volume "
                                    "managers may have the same diskgroup name\n");
                        return CRBL_ERROR_DG_NAME_NOT_UNIQUE;
                    }
                    if (!found) break;
                    SoftPointer* dgSp = nullptr;
                    const int named = DiskGroup::makeSoftPointer(
                        this, StorageInterface::Instance().GetVMType(), name, dgSp);
                    HeldSoftPointer dgSpHeld(dgSp);
                    if (named != 0 || dgSp == nullptr) break;
                    DiskGroup* dg = DiskGroup::acquire(this, status, *dgSp);
                    if (dg != nullptr) volumeOfDevices(this, dg, volume);
                    break;
                }

                case CMD_ELEMENT_FILE: {
                    if (os == nullptr) break;
                    StringList mounts;
                    std::string errorText;
                    if (os->getAllMounts(mounts, errorText) != 0) break;
                    // Plain text prefixes: an NFS mount point decides for every file under it,
                    // even one that a local file system nested inside holds.
                    for (const std::string& mount : mounts) {
                        if (name.compare(0, mount.size(), mount) != 0) continue;
                        std::string device;
                        if (os->getFileSystemDevice(mount, shared, device, errorText) != 0)
                            continue;
                        if (device.find(":/") == std::string::npos) continue;
                        // An export under /vol/ names its volume itself; another path is a
                        // cluster-mode junction path, which only the storage system resolves.
                        if (device.find(":/vol/") != std::string::npos) {
                            volume = volumeOfExport(device);
                            break;
                        }
                        status = volumeOfNfsDevice(this, device, volume);
                        if (status != 0) return status;
                        break;
                    }
                    break;
                }
                default:
                    break;
            }
            if (!volume.empty()) {
                snapName = volume + ":" + snapName;
                return 0;
            }
        }
    }
    return 1;
}

int FileSpecOperation::prepareSnapshotRestoreAndConnect(command_info* record) {
    const int cmdType = getCmdType();
    const bool restore = isSnapshotRestoreCommand(cmdType);
    if (!restore && !isSnapshotConnectCommand(cmdType)) return 0;

    const cmd_element& snaps = record->cmd_elements[CMD_ELEMENT_SNAPNAME];
    std::string snapName = snaps.count > 0 ? text(snaps.names[0]) : std::string();
    if (snapName.empty()) {
        // The command front ends always name one; a request that does not cannot go on.
        reportError(kObjName, kClassName, CRBL_ERROR_INVALID_ARGUMENTS, CRBL_COMMANDERROR_LEVEL,
                    2113, "No snapshot name was given for the snapshot %s.\n",
                    restore ? "restore" : "connect");
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }

    if (restore && ParseNames::getNameType(snapName.c_str()) != kFullSnapshotName) {
        int rc = getSnapshotLongName(record, snapName, isNfsOnly());
        if (rc != 0 || ParseNames::getNameType(snapName.c_str()) != kFullSnapshotName) {
            reportError(kObjName, kClassName, CRBL_ERROR_RESTORE_FAILED, CRBL_COMMANDERROR_LEVEL,
                        2113, "Unable to generate long snapshot name through filespec.");
            return CRBL_ERROR_RESTORE_FAILED;
        }
        FS_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::init: snapshot full name set to %s\n",
                 snapName.c_str());
    }

    SnapshotSetupRequest request;
    request.snapName = snapName;
    request.restore = restore;
    request.datasetRestore = cmdType == KVAPI_DATASET_SNAP_RESTORE;
    request.namesFiles = record->cmd_elements[CMD_ELEMENT_FILE].count > 0;
    request.mountOptionsGiven = !text(record->mntopts).empty();
    const cmd_element& fileSystems = record->cmd_elements[CMD_ELEMENT_FS];
    for (int i = 0; i < fileSystems.count; ++i)
        request.fileSystems.push_back(text(fileSystems.names[i]));
    std::string fsType, vmType, mpType;
    bool finished = false;
    int status = readSnapshotForSetup(request, fsType, vmType, mpType, finished);
    if (status != 0 || finished) return status;
    FS_TRACE(CRBL_DEBUG_LEVEL,
             "FileSpecOperation::init: Following entries are read from stoc file: FS type: %s, VM "
             "type: %s, MP type: %s\n",
             fsType.c_str(), vmType.c_str(), mpType.c_str());

    StorageInterface& stack = StorageInterface::Instance();
    if (!fsType.empty()) {
        FsAssistant* chosen = nullptr;
        for (FsAssistant* assistant : registered<FsAssistant>()) {
            std::string type;
            if (assistant->getType(type) != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::init: file system assistant %s has no type\n",
                         assistant->getName().c_str());
                return CRBL_ERROR_INTERNAL_ERROR;
            }
            if (sameNoCase(type, fsType)) {
                chosen = assistant;
                break;
            }
        }
        if (chosen == nullptr) {
            reportError(kObjName, kClassName, CRBL_ERROR_FS_TYPE, CRBL_COMMANDERROR_LEVEL, 2103,
                        "Unable to initialize filesystem assistant %s as present in the snapshot\n",
                        fsType.c_str());
            return CRBL_ERROR_FS_TYPE;
        }
        stack.SetFSType(chosen->getName());
    }

    if (!vmType.empty()) {
        bool known = false;
        for (VmAssistant* assistant : registered<VmAssistant>())
            if (sameNoCase(assistant->getName(), vmType)) {
                known = true;
                break;
            }
        if (!known) {
            reportError(kObjName, kClassName, CRBL_ERROR_DG_TYPE, CRBL_COMMANDERROR_LEVEL, 2104,
                        "Unable to initialize volume manager assistant %s as present in the "
                        "snapshot\n",
                        vmType.c_str());
            return CRBL_ERROR_DG_TYPE;
        }
        stack.SetVMType(vmType);
    }

    if (!mpType.empty()) {
        bool known = false;
        for (MpAssistant* assistant : registered<MpAssistant>())
            if (sameNoCase(assistant->getName(), mpType)) {
                known = true;
                break;
            }
        if (!known) {
            reportError(kObjName, kClassName, CRBL_ERROR_MP_TYPE, CRBL_COMMANDERROR_LEVEL, 2105,
                        "Unable to find multipathing software %s as present in the snapshot\n",
                        mpType.c_str());
            return CRBL_ERROR_MP_TYPE;
        }
        if (!isNfsOnly()) stack.SetMPTypeForVM(stack.GetVMType(), mpType);
    }
    return 0;
}
