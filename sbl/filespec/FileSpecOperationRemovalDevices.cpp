// Host entities that live on LUN devices: the disk groups whose disks are among a list of
// multipath devices and the file systems mounted straight on the others; and, before a disk
// group is taken away, how many of its started host volumes the command leaves out.
#include <algorithm>
#include <list>
#include <string>
#include <strings.h>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"

// Links storage devices to host entities by asking the volume manager, multipath and operating
// system assistants in turn. findDiskGroupsByDevices works in two passes: it matches devices
// against the disks of the disk groups, then looks for mounts on those left over, and hands back
// in remainingOut what neither pass claimed. Soft pointers it appends to fileSpecs belong to the
// caller's list. checkDgRemoval counts the host volumes of a group that are not stopped and has
// findFilespecsOnDg work out which of them the named entities cover; the difference is what the
// command leaves out.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Deletes the entries appended to list after its first keep entries.
void dropAppended(std::list<SoftPointer*>& list, size_t keep) {
    while (list.size() > keep) {
        // Held before the pop, so the soft pointer is deleted at the end of the turn, when the
        // list no longer contains it.
        HeldSoftPointer appended(list.back());
        list.pop_back();
    }
}

// Returns the first assistant of that name, or null when there is none; callers have to test for
// it.
MpAssistant* findMpAssistant(const std::list<MpAssistant*>& assistants, const std::string& name,
                             bool ignoreCase) {
    for (MpAssistant* mp : assistants) {
        if (ignoreCase ? strcasecmp(mp->getName().c_str(), name.c_str()) == 0
                       : mp->getName() == name)
            return mp;
    }
    return nullptr;
}

}  // namespace

// Appends to fileSpecs without clearing it, so entries already there stay and also count when
// duplicates are looked for.
int FileSpecOperation::findDiskGroupsByDevices(const std::list<MetaDevice*>& devices,
                                               std::list<SoftPointer*>& fileSpecs,
                                               std::list<MetaDevice*>& remainingOut) {
    std::list<VmAssistant*> vms = VmAssistant::assistantList != nullptr
                                      ? VmAssistant::getAssistants()
                                      : std::list<VmAssistant*>();
    std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                       ? OsAssistant::getAssistants()
                                       : std::list<OsAssistant*>();
    CRBL_ASSERT(oses.size() == 1);
    if (oses.size() != 1) return CRBL_ERROR_INTERNAL_ERROR;
    OsAssistant* os = oses.front();
    // Marks where the caller's own entries end. If 3 came in and 5 are there when fail runs, the
    // last 2 are deleted and the first 3 stay.
    const size_t keep = fileSpecs.size();
    auto fail = [&](int status) {
        dropAppended(fileSpecs, keep);
        remainingOut.clear();
        return status;
    };
    // A working copy that shrinks with each match; the caller's devices list is not changed.
    std::list<MetaDevice*> remaining = devices;
    std::string errorText;
    StorageInterface& stack = StorageInterface::Instance();

    for (VmAssistant* vm : vms) {
        const std::string vmType = vm->getName();
        // Set on the shared instance and not put back after the loop. The second pass chooses its
        // multipath assistant by GetVMType.
        stack.SetVMType(vmType);
        MpAssistant* chosen = nullptr;
        int status = getMpAssistant(vmType, chosen);
        if (status != 0) return status;
        StringList dgNames;
        // A volume manager that cannot list its groups is passed over, not treated as a failure of
        // the search.
        if (vm->getDiskGroupNames(dgNames, errorText) != 0) continue;
        for (const std::string& dgName : dgNames) {
            StringList disks;
            status = vm->getDiskGroupDisks(dgName, disks, errorText);
            // A disabled group cannot be matched through its disks, so it is reported without a
            // device match. Clearing disks makes the matching loop below do nothing for it, and no
            // device leaves remaining on its account.
            if (status == CRBL_ERROR_DG_DISABLED) {
                HeldSoftPointer dgSp;
                SoftPointer* madeDgSp = nullptr;
                status = DiskGroup::makeSoftPointer(this, vmType, dgName, madeDgSp);
                dgSp.reset(madeDgSp);
                if (status != 0) return fail(status);
                DiskGroup* dg = DiskGroup::acquire(this, status, *dgSp);
                if (dg == nullptr) return fail(status);
                // The mark must outlive this call (the show command reads it), so the object
                // stays held by the operation.
                dg->m_state = DiskGroup::STATE_DISABLED;
                fileSpecs.push_back(dgSp.take());
                disks.clear();
            } else if (status != 0) {
                continue;
            }
            std::list<MpAssistant*> mps = MpAssistant::assistantList != nullptr
                                              ? MpAssistant::getAssistants()
                                              : std::list<MpAssistant*>();
            MpAssistant* byDefault = findMpAssistant(mps, stack.GetMPType(), true);
            CRBL_ASSERT(byDefault != NULL);
            if (byDefault == nullptr) return fail(CRBL_ERROR_INTERNAL_ERROR);
            StringList mpTypes;
            getAllMpTypes(vmType, mpTypes);
            for (const std::string& disk : disks) {
                // Collects the disk's device names as the default multipath assistant knows them:
                // the assistants of the listed types give the splus behind the disk, and byDefault
                // translates those. A type or splu that yields nothing is skipped, so names may
                // end up empty and the disk then matches no device.
                StringList names;
                for (const std::string& type : mpTypes) {
                    // A type the stack knows but the host has no assistant for lists nothing.
                    MpAssistant* mp = findMpAssistant(mps, type, false);
                    if (mp == nullptr) continue;
                    StringList splus;
                    if (mp->getSplus(disk, splus, errorText) != 0) continue;
                    for (const std::string& splu : splus) {
                        std::string device;
                        if (byDefault->getSpluCorrespondingDevice(splu, device, errorText) == 0)
                            names.push_back(device);
                    }
                }
                std::list<MetaDevice*> candidates = remaining;
                MetaDevice* matched = nullptr;
                // Both loops stop at the first match, so one disk claims at most one device.
                for (auto name = names.begin(); name != names.end() && !matched; ++name) {
                    for (auto cand = candidates.begin(); cand != candidates.end() && !matched;
                         ++cand) {
                        std::string cookie;
                        status = (*cand)->getMpluCookie(cookie);
                        CRBL_ASSERT(status == 0);
                        bool match = false;
                        status = chosen->compareMpluCookie(cookie, *name, match, errorText);
                        // An error fails the whole call instead of passing for no match, which
                        // would leave the device in remaining as if no disk group used it.
                        if (status != 0) {
                            reportError("???", "FileSpecOperation", status, CRBL_ADMINERROR_LEVEL,
                                        1629,
                                        "Mulitpathing error (%d) while determining if device %s, "
                                        "is under VM control\n%s",
                                        status, cookie.c_str(), errorText.c_str());
                            return fail(status);
                        }
                        if (match) matched = *cand;
                    }
                }
                if (matched == nullptr) continue;
                SoftPointer* dgSp = nullptr;
                status = DiskGroup::makeSoftPointer(this, vmType, dgName, dgSp);
                HeldSoftPointer dgSpHeld(dgSp);
                if (status != 0) return fail(status);
                // Several disks of one group may match. The first adds the group; for the next,
                // find succeeds, nothing is taken from dgSpHeld, and the extra soft pointer is
                // deleted. The device leaves remaining either way.
                if (!SoftPointer::find(fileSpecs, dgSp)) fileSpecs.push_back(dgSpHeld.take());
                remaining.remove(matched);
            }
        }
    }

    // Starts with all unmatched devices. The loop below walks remaining and erases from
    // remainingOut, so erasing does not disturb the iteration.
    remainingOut = remaining;
    bool needTranslation = false;
    int status = os->hasCapability(eOsNeedMpDeviceTranslation, needTranslation, errorText);
    if (status != 0) return status;

    for (MetaDevice* device : remaining) {
        std::string cookie;
        // A device that gives no cookie, no associated devices or no mount point is skipped and so
        // stays in remainingOut for the caller.
        if (device->makeMpluCookie() != 0 || device->getMpluCookie(cookie) != 0 || cookie.empty())
            continue;
        MpAssistant* chosen = nullptr;
        status = getMpAssistant(stack.GetVMType(), chosen);
        if (status != 0) return status;
        StringList listed;
        if (chosen->getAssociatedDevices(cookie, listed, errorText) != 0) continue;
        if (needTranslation) {
            StringList splus;
            if (chosen->getSplus(cookie, splus, errorText) != 0) continue;
            listed.insert(listed.end(), splus.begin(), splus.end());
        }
        if (listed.empty()) continue;
        const std::string first = listed.front();
        std::list<MpAssistant*> mps = MpAssistant::assistantList != nullptr
                                          ? MpAssistant::getAssistants()
                                          : std::list<MpAssistant*>();
        // The mount may be known under another assistant's name for the same device, so their
        // translations of the first name are tried as well, after the names already listed.
        for (MpAssistant* mp : mps) {
            std::string corresponding;
            if (mp->getSpluCorrespondingDevice(first, corresponding, errorText) == 0)
                listed.push_back(corresponding);
        }
        for (const std::string& name : listed) {
            std::string mountPoint;
            if (os->getMountPointForPhysicalDevice(name, mountPoint, errorText) != 0) continue;
            if (mountPoint.empty()) continue;
            SoftPointer* fsSp = nullptr;
            status = FileSystem::makeCname(this, mountPoint, fsSp);
            HeldSoftPointer fsSpHeld(fsSp);
            if (status != 0) {
                remaining.clear();
                return fail(status);
            }
            // The first name with a mount point settles the device. It leaves remainingOut even
            // when its file system was already listed, as with two devices under one mount point.
            if (!SoftPointer::find(fileSpecs, fsSp)) fileSpecs.push_back(fsSpHeld.take());
            remainingOut.remove(device);
            break;
        }
    }
    return 0;
}

// Adds to hostVolumes, without duplicates, the host volumes of dgSp that the given entities stand
// for. Entities that do not exist or do not sit on a volume manager are passed over.
int FileSpecOperation::findFilespecsOnDg(const std::list<SoftPointer*>& fileSpecs,
                                         const SoftPointer& dgSp, SoftPointerList& hostVolumes) {
    int status = 0;
    for (const SoftPointer* sp : fileSpecs) {
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) return status;
        if (!fileSpec->exists()) continue;
        bool volMgr = false;
        status = FileSpec::isVolMgr(fileSpec.get(), volMgr);
        if (status != 0) return status;
        // Naming the disk group itself covers none of its host volumes.
        if (!volMgr || sp->getClassName() == "DiskGroup") continue;
        // A stopped volume is not in the active count, so it must not count as covered. With two
        // started volumes, one of them named along with a stopped one, counting both would give 2
        // - 2 = 0 left out instead of 1.
        if (sp->getClassName() == "HostVolume" &&
            static_cast<HostVolume*>(fileSpec.get())->getState() != HOSTVOL_AVAIL)
            continue;
        SoftPointer* ownDg = nullptr;
        status = fileSpec->getDiskGroupSoftPtr(ownDg);
        HeldSoftPointer ownDgHeld(ownDg);
        if (status != 0 || ownDg == nullptr) return status;
        if (SoftPointer::isSame(*ownDg, dgSp)) {
            std::list<SoftPointer*> hvs;
            status = fileSpec->getHostVolumeSoftPtrs(hvs);
            if (status != 0) return status;
            // A file system and its host volume may both be named; they cover one volume and must
            // be counted once. The copy belongs to hostVolumes.
            if (!hvs.empty() && !SoftPointer::find(hostVolumes, hvs.front()))
                hostVolumes.push_back(new SoftPointer(*hvs.front()));
        }
    }
    return status;
}

// Sets active to the number of volumes not stopped and leftOut to those of them that fileSpecs
// does not cover. For a group of five with one stopped and three of the others named, active is 4
// and leftOut is 4 - 3 = 1. Both start at 0 and may be incomplete on failure, so status has to be
// tested first.
int FileSpecOperation::checkDgRemoval(const std::list<SoftPointer*>& fileSpecs,
                                      const SoftPointer& dgSp, int& active, int& leftOut) {
    active = 0;
    leftOut = 0;
    int status = 0;
    Held<DiskGroup> dg(DiskGroup::acquire(this, status, dgSp));
    if (!dg) return status;
    std::list<SoftPointer*> borrowed;
    status = dg->getHostVolumeSoftPtrs(borrowed);
    if (status != 0) return status;
    SoftPointerList hvs(borrowed);
    for (const SoftPointer* sp : hvs) {
        Held<HostVolume> hv(HostVolume::acquire(this, status, *sp));
        if (!hv) break;
        // An unknown state counts as active: only a stopped volume may be left behind.
        if (hv->getState() != HOSTVOL_UNAVAIL) ++active;
    }
    hvs.clear();
    // With no active volume there is nothing to cover, so the lookup is skipped and leftOut stays
    // 0. That is the case once the last started volume of a group has been taken down.
    if (status == 0 && active > 0) {
        SoftPointerList covered;
        status = findFilespecsOnDg(fileSpecs, dgSp, covered);
        if (status == 0) leftOut = active - static_cast<int>(covered.size());
    }
    return status;
}
