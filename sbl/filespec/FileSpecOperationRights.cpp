// Access rights of the host-entity commands: the storage systems' access files ("native"), the
// management server's capabilities for the removal commands ("owm"), the pre-check of a
// snapshot create on LUNs named directly, and the disk group a host device belongs to.
#include <algorithm>
#include <cstdlib>
#include <list>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"

// Answers two kinds of questions for the commands: may the user do this, and is the device free.
// Rights are checked in one of two ways, chosen through isRbacMethod: the native way collects the
// storage systems behind the files and asks about each, the owm way turns the files into requests
// for capabilities on named resources. Each way passes with 0 when it is not the chosen one.
// checkSnapshotLunsOk joins the native check with tests for disk group, partitions and file
// system, and getDiskGroupOfDevice serves it as well as the removal checks.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kNoPermission = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_PERMISSION);
// Resource types of the management server's checks.
constexpr int32_t kRbacVolume = 3;
constexpr int32_t kRbacQtree = 4;
constexpr int32_t kRbacLun = 5;

// The name made by ParseNames has to be freed with free(), so it is copied first. An empty result
// means that no long name could be made, and the callers then fall back to the volume's own name.
std::string longVolumeName(const std::string& filerName, const std::string& volume) {
    char* made = ParseNames::makeLongVolumeName(filerName.c_str(), volume.c_str());
    if (made == nullptr) return "";
    std::string name = made;
    free(made);
    return name;
}

// unique() removes equal neighbours only, hence the sort before it.
void sortUnique(std::list<std::string>& names) {
    names.sort();
    names.unique();
}

}  // namespace

// Asks about each storage system even after a refusal and puts the outcome into a single report.
// The code returned is that of the last system that failed: when the first refuses and the second
// cannot be read, the message names both and the read error of the second is returned.
int FileSpecOperation::checkRbacPermsMultiFiler(int accessLevel,
                                                const std::list<std::string>& filerNameList,
                                                const std::string& className,
                                                const std::string& actionText) {
    if (!isRbacMethod("native")) return 0;
    CRBL_ASSERT(!filerNameList.empty());
    std::string refused, unread;
    int result = 0;
    for (const std::string& name : filerNameList) {
        bool granted = false;
        const int status = Rbac::verifyRbacPerms(accessLevel, name, this, granted);
        if (status != 0) {
            unread += name + " ";
            result = status;
        } else if (!granted) {
            refused += name + " ";
            result = kNoPermission;
        } else {
            FS_TRACE(CRBL_INFO_LEVEL,
                     "FileSpecOperation::checkRbacPermsMultiFiler: has permission to %s on %s\n",
                     actionText.c_str(), name.c_str());
        }
    }
    if (result == 0) return 0;
    std::string message;
    if (!refused.empty())
        message = "Insufficient access permission to " + actionText +
                  " on storage system: " + refused + "\n";
    if (!unread.empty()) message += "Failed to read access permission on storage system: " + unread;
    reportError("-", className, result, CRBL_COMMANDERROR_LEVEL, 1509, "%s", message.c_str());
    return result;
}

// Reduces the files to the distinct storage systems they live on, so ten LUNs on one system cost
// one query. A file that cannot be acquired ends the check with its status.
int FileSpecOperation::verifyRbacPermsForFfileList(int accessLevel,
                                                   const std::list<SoftPointer*>& ffileSps,
                                                   const std::string& actionText) {
    std::list<std::string> names;
    for (const SoftPointer* sp : ffileSps) {
        int status = 0;
        Held<FilerFile> file(acquireOrFail<FilerFile>(this, status, *sp));
        if (!file) return status;
        // Files in snapshots are only read, and files that do not exist are not touched.
        if (!file->exists() || file->isInSnapshotDir()) continue;
        const SoftPointer* filerSoftPtr = file->getFilerSoftPtr();
        std::string filerName;
        if (filerSoftPtr != nullptr) {
            filerName = filerSoftPtr->getName();
        } else {
            std::string path;
            ParseNames::parseFilerName(file->getObjectName(), filerName, path);
        }
        if (!filerName.empty() && std::find(names.begin(), names.end(), filerName) == names.end())
            names.push_back(filerName);
    }
    // Nothing to check counts as granted; this also keeps an empty list away from the assertion in
    // checkRbacPermsMultiFiler.
    if (names.empty()) return 0;
    return checkRbacPermsMultiFiler(accessLevel, names, "FileSpecOperation", actionText);
}

// Asks the volume managers in turn and stops at the first that answers with a group.
// CRBL_ERROR_NOT_FOUND is a plain no and moves on to the next; another error ends the search,
// since membership is then unknown. With no assistants the result is 0 and inDiskGroup false, so
// callers must read both.
int FileSpecOperation::getDiskGroupOfDevice(const std::string& deviceName, bool& inDiskGroup,
                                            std::string& dgName) {
    inDiskGroup = false;
    dgName.clear();
    std::list<VmAssistant*> assistants;
    if (VmAssistant::assistantList != nullptr) assistants = VmAssistant::getAssistants();
    for (VmAssistant* assistant : assistants) {
        std::string answer, errorText;
        const int status = assistant->getDiskDiskGroup(deviceName, answer, errorText);
        if (status == CRBL_ERROR_NOT_FOUND) continue;
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1480,
                        "Volume manager error (%d) while checking disk group membership for "
                        "device(s) %s:\n%s",
                        status, deviceName.c_str(), errorText.c_str());
            return status;
        }
        inDiskGroup = true;
        dgName = answer;
        return 0;
    }
    return 0;
}

// The command type decides the question. Storage deletes and disconnects and host disconnects are
// settled with one capability for the files as given. A snapshot disconnect goes on below the
// switch, because there the resource to ask about depends on where each file lives. Other commands
// pass unchecked.
int FileSpecOperation::checkRbacFileSpecs(bool nodelete, const std::list<SoftPointer*>& ffileSps) {
    if (!isRbacMethod("owm")) return 0;
    switch (getCmdType()) {
        case STORAGE_DELETE:
        case STORAGE_DISCONNECT:
            return checkRbacForSoftPointers(nodelete ? kCapStorageWrite : kCapStorageDelete,
                                            kRbacLun, ffileSps);
        case HOST_DISCONNECT:
            return checkRbacForSoftPointers(kCapConfigWrite, kRbacVolume, ffileSps);
        case SNAP_DISCONNECT:
        case KVAPI_SNAPSHOT_DISCONNECT:
            break;
        default:
            return 0;
    }
    std::string splitClone;
    int status = getEnableSplitClone(splitClone);
    if (status != 0) return status;
    const bool splitOff = splitClone == "off";

    std::list<std::string> volumes, lunsInVolume, lunsInQtree;
    for (const SoftPointer* sp : ffileSps) {
        Held<FilerFile> file(acquireOrFail<FilerFile>(this, status, *sp));
        if (!file) return status;
        const SoftPointer* volSoftPtr = file->getFilerVolSoftPtr();
        const SoftPointer* filerSoftPtr = file->getFilerSoftPtr();
        if (volSoftPtr == nullptr || filerSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
        Held<FilerVolume> volume(acquireOrFail<FilerVolume>(this, status, *volSoftPtr));
        if (!volume) return status;
        Held<Filer> filer(acquireOrFail<Filer>(this, status, *filerSoftPtr));
        if (!filer) return status;

        if (file->getClassName() != std::string("Viziz")) {
            // The storage directory of an NFS host entity: a product clone is checked on the
            // volume it was cloned from unless clones are split.
            std::string parent;
            if (splitOff) parent = filer->getCloneParentVolume(*volSoftPtr);
            std::string name;
            if (!parent.empty()) name = longVolumeName(filer->getObjectName(), parent);
            // The volume's own name is used in two cases: no parent was found or looked up, or no
            // long name could be made from it.
            volumes.push_back(name.empty() ? volume->getObjectName() : name);
            continue;
        }
        std::string twinvolType;
        status = volume->getTwinvolType(twinvolType);
        if (status != 0) return status;
        // A nonempty type marks the volume as a clone. Unlike for the directories above, the
        // parent is looked up whether or not clones are split.
        if (!twinvolType.empty()) {
            // A LUN on a volume clone: its parent volume, or the clone itself when the storage
            // system records no parent that names a volume.
            const std::string parent = filer->getCloneParentVolume(*volSoftPtr);
            std::string name;
            if (!parent.empty()) name = longVolumeName(filer->getObjectName(), parent);
            volumes.push_back(name.empty() ? volume->getObjectName() : name);
            continue;
        }
        const std::string lunName = file->getObjectName();
        if (!ParseNames::getQtreeNameOfPath(lunName.c_str()).empty())
            lunsInQtree.push_back(lunName);
        else
            lunsInVolume.push_back(lunName);
    }
    // Several LUNs on one clone add the same volume more than once; the request carries it once.
    sortUnique(volumes);
    sortUnique(lunsInVolume);
    sortUnique(lunsInQtree);

    // Empty groups are left out. Two LUNs on clones of the same parent and one plain LUN outside a
    // qtree give two groups: the plain LUN under kCapSnapShotClone, and the parent, named once,
    // under kCapSnapShotClone when the split setting is off or kCapStorageDelete otherwise.
    std::list<RbacNameGroup> request;
    if (!lunsInVolume.empty()) request.push_back({kCapSnapShotClone, kRbacVolume, lunsInVolume});
    if (!volumes.empty())
        request.push_back({splitOff ? kCapSnapShotClone : kCapStorageDelete, kRbacVolume, volumes});
    if (!lunsInQtree.empty()) request.push_back({kCapSnapShotClone, kRbacQtree, lunsInQtree});
    return checkRbacForNames(request);
}

// Sets ok to false for failures and refusals alike; the return value tells them apart. A device in
// a disk group or with a file system is noted as CRBL_ERROR_BUSY and the loop goes on, so one run
// can name several, while an error ends it at once.
int FileSpecOperation::checkSnapshotLunsOk(const std::list<SoftPointer*>& lunSps, bool& ok) {
    std::list<OsAssistant*> osAssistants;
    if (OsAssistant::assistantList != nullptr) osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    ok = true;
    int status = verifyRbacPermsForFfileList(1, lunSps, "create snapshot");
    if (status != 0) {
        ok = false;
        return status;
    }
    SoftPointerList devices;
    status = devices.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::makeMetaDeviceSoftPtrList(this, lunSps, out);
    });
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1917,
                    "Error probing devices\n");
        ok = false;
        return status;
    }
    {
        SoftPointerList paths;  // not used: the call fills in the devices' own paths
        // This has to succeed before the loop below, which reads the paths from the devices
        // themselves.
        status = paths.fill([&](std::list<SoftPointer*>& out) {
            return MetaDevice::getPhysicalDeviceSoftPtrList(this, devices, out);
        });
        if (status != 0) {
            ok = false;
            return status;
        }
    }
    command_info* info = getCmdInfo();
    // force changes the wording of the messages in this method; ok and the returned code are the
    // same with and without it.
    const bool force = info != nullptr && info->force != 0;
    int result = 0;
    for (const SoftPointer* deviceSoftPtr : devices) {
        Held<MetaDevice> device(acquireOrFail<MetaDevice>(this, status, *deviceSoftPtr));
        if (!device) {
            ok = false;
            return status;
        }
        const SoftPointer* lunSoftPtr = device->getVizizSoftPtr();
        CRBL_ASSERT(NULL != lunSoftPtr);
        const std::string lunName = lunSoftPtr != nullptr ? lunSoftPtr->getName() : "";
        std::string cookie;
        status = device->getMpluCookie(cookie);
        if (status != 0 || cookie.empty()) {
            // An empty cookie with status 0 would otherwise leave this branch as a success, so it
            // gets a code of its own.
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            device->m_devicePresent = false;
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1918,
                        "Unable to determine device name associated with LUN %s\n",
                        lunName.c_str());
            ok = false;
            return status;
        }
        bool inDiskGroup = false;
        std::string dgName;
        status = getDiskGroupOfDevice(cookie, inDiskGroup, dgName);
        if (status != 0) {
            ok = false;
            return status;
        }
        if (inDiskGroup) {
            printOutput((force ? "\t - LUN " : "\t - cannot create snapshot of LUN ") + lunName +
                        " - part of volume group " + dgName + "\n");
            ok = false;
            result = CRBL_ERROR_BUSY;
            continue;
        }
        std::list<SoftPointer*> paths;  // borrowed from the device
        status = device->getPhysicalDeviceSoftPtrs(paths);
        if (status != 0) {
            ok = false;
            return status;
        }
        for (const SoftPointer* pathSoftPtr : paths) {
            Held<PhysicalDevice> path(acquireOrFail<PhysicalDevice>(this, status, *pathSoftPtr));
            if (!path) {
                ok = false;
                return status;
            }
            std::string partition;
            status = path->getPartitionName(partition);
            // More than one partition ends the whole check here, whereas the removal check prints
            // a line and goes on to the next LUN.
            if (status == CRBL_ERROR_FOUND_TOO_MANY) {
                reportError("FileSpecOperation", "???", CRBL_ERROR_FOUND_TOO_MANY,
                            CRBL_ADMINERROR_LEVEL, 1919,
                            "Kelvane does no support devices with more than one partition: %s - "
                            "%d partitions.\n",
                            path->getObjectName(), path->getPartitionCount());
                ok = false;
                return CRBL_ERROR_FOUND_TOO_MANY;
            }
            // CRBL_ERROR_NOT_FOUND stands for a path without a partition and is accepted; other
            // codes end the check.
            if (status != 0 && status != CRBL_ERROR_NOT_FOUND) {
                ok = false;
                return status;
            }
        }
        bool hasFileSystem = false;
        std::string examined;
        // Overwrites status, so a not-found code left by the last path does not reach the caller.
        status = device->hasRawFileSystem(hasFileSystem, examined);
        if (status != 0) {
            ok = false;
            return status;
        }
        if (hasFileSystem) {
            printOutput((force ? "\t - LUN " : "\t - cannot create snapshot for LUN ") + lunName +
                        " - has file system on device " + examined + "\n");
            ok = false;
            result = CRBL_ERROR_BUSY;
        }
    }
    // Either 0 or CRBL_ERROR_BUSY at this point. With three LUNs, the first in a disk group and
    // the last with a file system, both are printed and a single CRBL_ERROR_BUSY is returned.
    return result;
}
