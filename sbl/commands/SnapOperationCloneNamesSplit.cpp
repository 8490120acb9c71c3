// Snap connect's copies after they are made: the management server's checks that the user may
// make them, and their splits from the snapshot (LUN clones one by one, volume clones at the
// end of the connect).
#include <algorithm>
#include <cstdint>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Works out which rights the clones need, hands them to checkRbac or checkRbacForNames, and drives
// the splits through FilerVolume and Filer objects held for one call. The split mode runs through
// all of it: the rights depend on whether it is "off", "on" or "sync", and the split functions
// follow a split to its end for "sync" and otherwise just start it. The collecting helpers only
// fill the caller's list, so the server is not asked before the list is complete. Error reports
// are part of the result: a followed split that proves complete wipes them, while a lack of space
// is reported although the return code stays 0.
#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kFatalError = CRBL_FATALERROR_LEVEL;
constexpr int kAdminError = CRBL_ADMINERROR_LEVEL;
// The type goes with each resource name: a LUN inside a qtree is checked as kRbacQtree, everything
// else in these checks as kRbacVolume.
constexpr int kRbacVolume = 3;
constexpr int kRbacQtree = 4;

// A null object or a null name gives an empty string, because building a std::string from a null
// pointer is undefined and the result goes into reports and joined names.
std::string objectName(const Memorizable* object) {
    const char* name = object != nullptr ? object->getObjectName() : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

// Answers 0 without asking when the RBAC method is not "owm", for a dataset operation, or when
// there are no LUNs. A failure while collecting is returned before the server is asked, so a
// partly filled list is not checked.
int SnapOperation::checkRbacSanClones(const std::list<SoftPointer*>& lunSps) {
    if (!isRbacMethod("owm") || isDatasetOperation() || lunSps.empty()) return 0;
    RbacResourceList resources;
    const int status = collectSanCloneRbacResources(lunSps, resources);
    if (status != 0) return status;
    return checkRbac(resources);
}

// The clone method decides what the rights are asked on: the LUNs themselves for "lunclone", the
// volumes looked up from them for every other method. Two LUNs of one volume with the split mode
// "on" give four entries under "lunclone" (two names with two capabilities each), but two entries
// when the volume is the resource.
int SnapOperation::collectSanCloneRbacResources(const std::list<SoftPointer*>& lunSps,
                                                RbacResourceList& resources) {
    std::string cloneMethod;
    int status = getSanCloneMethod(cloneMethod);
    if (status != 0) return status;
    std::string splitMode;
    status = getEnableSplitClone(splitMode);
    if (status != 0) return status;
    // Just "off" leaves the write right out; "on", "sync" and any other value ask for it.
    const bool write = splitMode != "off";

    if (cloneMethod == "lunclone") {
        for (const SoftPointer* lun : lunSps) {
            const std::string name = lun->getName();
            // An empty qtree name means that the LUN lies directly in the volume, so the right is
            // asked at volume level.
            const int type =
                ParseNames::getQtreeNameOfPath(name.c_str()).empty() ? kRbacVolume : kRbacQtree;
            addUniqueRbacResource(resources, RbacResource{name, "KV.SnapShot.Clone", type});
            if (write)
                addUniqueRbacResource(resources, RbacResource{name, "KV.Storage.Write", type});
        }
        return 0;
    }
    // The storage-layer objects own these entries.
    std::list<SoftPointer*> volumeSps;
    status = getFilerVolSpsFromFfileSps(lunSps, volumeSps);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kAdminError, 2329, "Kelvane internal error");
        return status;
    }
    // Of the volume methods, "optimal" needs the ordinary clone right; any other one is checked
    // against the unrestricted right.
    const char* capability =
        cloneMethod == "optimal" ? "KV.SnapShot.Clone" : "KV.SnapShot.UnrestrictedClone";
    for (const SoftPointer* volume : volumeSps) {
        const std::string name = volume->getName();
        addUniqueRbacResource(resources, RbacResource{name, capability, kRbacVolume});
        if (write)
            addUniqueRbacResource(resources, RbacResource{name, "KV.Storage.Write", kRbacVolume});
    }
    return 0;
}

// Whether there is anything to ask is known only after collecting: a read-only connect or an empty
// unit list leaves no groups, and the status 0 is then returned without a call to the server.
int SnapOperation::checkRbacNfsClones(const std::list<SnapConnectNfsUnit>& nfsUnits) {
    if (!isRbacMethod("owm") || isDatasetOperation()) return 0;
    std::list<RbacNameGroup> groups;
    const int status = collectNfsCloneRbacGroups(nfsUnits, groups);
    if (status != 0 || groups.empty()) return status;
    return checkRbacForNames(groups);
}

// Works with name groups instead of single resources: each group is one capability with all the
// volumes it applies to. The groups are appended to the caller's list, which is not cleared here.
int SnapOperation::collectNfsCloneRbacGroups(const std::list<SnapConnectNfsUnit>& nfsUnits,
                                             std::list<RbacNameGroup>& groups) {
    std::string splitMode;
    const int status = getEnableSplitClone(splitMode);
    if (status != 0) return status;
    const command_info* info = getCmdInfo();
    // A read-only connect makes no volume clone: nothing to ask for.
    if (info != nullptr && info->readonly != 0) return 0;
    std::list<std::string> names;
    for (const SnapConnectNfsUnit& unit : nfsUnits) names.push_back(unit.filerVolName);
    if (names.empty()) return 0;
    // unique() drops only equal neighbours, so the sort has to come first. Units on v2, v1 and v2
    // become v1, v2.
    names.sort();
    names.unique();
    groups.push_back(RbacNameGroup{"KV.SnapShot.Clone", kRbacVolume, names});
    // Only an asynchronous split asks for write access here; "sync" does not.
    if (splitMode == "on") groups.push_back(RbacNameGroup{"KV.Storage.Write", kRbacVolume, names});
    return 0;
}

// Splits one LUN clone from its snapshot. The pointer newLunSp itself, not a copy, is added to
// splitLuns: as soon as the split has started in the background modes, or once the LUN has no
// backing snapshot left in "sync" mode. A return of 0 alone does not say that a split took place,
// since a lack of space also gives 0; the entry in splitLuns does.
int SnapOperation::splitLunClone(FilerVolume* volume, SoftPointer* newLunSp,
                                 SoftPointerList& splitLuns, Snapshot* snapshot,
                                 const std::string& splitMode) {
    // The volume is ours to give back, whatever the outcome.
    Held<FilerVolume> heldVolume(volume);
    CRBL_ASSERT(volume != nullptr && newLunSp != nullptr);
    if (volume == nullptr || newLunSp == nullptr) return CRBL_ERROR_NOT_FOUND;
    const std::string lunName = newLunSp->getName();

    uint64_t lacking = 0;
    // Two answers come back: the status tells whether the question could be answered at all, and
    // lacking how much space is missing. The second one counts only when the first is 0.
    int status = volume->canSplitLun(*newLunSp, lacking);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kFatalError, 2079,
                    "Cannot determine split information for lun %s.", lunName.c_str());
        return status;
    }
    if (lacking > 0) {
        // The message names "K" but the shortfall is counted in 4096-byte units.
        const std::string snapshotName = objectName(snapshot);
        reportError("SnapOperation", "???", 0, kAdminError, 2081,
                    "Cannot split the lun %s from snapshot %s. Volume %s size needs to be "
                    "increased by %ld K.",
                    lunName.c_str(), snapshotName.c_str(), objectName(volume).c_str(),
                    static_cast<long>(lacking / 4096));
        return 0;
    }
    status = volume->splitViziz(*newLunSp);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kFatalError, 2080, "Cannot split lun %s.",
                    lunName.c_str());
        return status;
    }
    // In every mode but "sync" the split goes on in the background, and nothing here checks how it
    // ends.
    if (splitMode != "sync") {
        splitLuns.push_back(newLunSp);
        return 0;
    }

    // Followed until the storage system has finished (the progress is shown meanwhile).
    CloneSplitStatus progress;
    progress.display = true;
    status = volume->lunSplitStatus(*newLunSp, progress);
    // Followed to the end, the status call answers either "no longer a clone" or 0 at 100%;
    // whether the LUN is free of its snapshot is checked below either way.
    if (status != CRBL_ERROR_LUN_NOT_CLONE && status != 0) {
        CS_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::splitLunClone: split status of %s => %d\n",
                 lunName.c_str(), status);
        return status;
    }
    // The data about the LUN is renewed after the split has been followed, so that the backing
    // snapshot read further down shows the state after the split and not the one from before.
    status = volume->refreshVizizData(*newLunSp);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kFatalError, 2082,
                    "Cannot refresh the viziz information for lun %s.", lunName.c_str());
        return status;
    }
    // This object is held by a bare pointer, unlike the volume, so there must be no early return
    // between here and its release at the end.
    Viziz* lun = Viziz::acquire(this, status, *newLunSp);
    if (lun == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        reportError("SnapOperation", "???", status, kFatalError, 2083,
                    "Cannot acquire the viziz information for lun %s.", lunName.c_str());
        return status;
    }
    // An error here does not end the function: if the backing snapshot then turns out to be empty,
    // this report is cleared with the others and the status goes back to 0.
    status = lun->updateLunInfo();
    if (status != 0)
        reportError("SnapOperation", "???", status, kFatalError, 2084,
                    "Cannot refresh the viziz information for lun %s.", lunName.c_str());
    if (lun->getBackingSnapshot().empty()) {
        // The split is complete: what went wrong on the way no longer matters.
        clearErrorReports();
        status = 0;
        splitLuns.push_back(newLunSp);
    } else {
        reportError("SnapOperation", "???", status, kFatalError, 2085,
                    "Cannot not split the lun %s.", lunName.c_str());
    }
    Viziz::release(lun);
    return status;
}

// Splits the volumes that hold the given LUNs, one after another. Trouble before a split has
// started ends the loop and leaves the remaining volumes unsplit; a split that fails while it is
// being followed is only noted, and the next volume is tried. The mode "off" is not tested here:
// any value but "sync" starts the splits in the background.
int SnapOperation::splitTwinvol(SoftPointerList& newLunSps) {
    std::string splitMode;
    int status = getEnableSplitClone(splitMode);
    if (status != 0) return status;
    const bool sync = splitMode == "sync";
    const command_info* info = getCmdInfo();
    const bool verbose = info != nullptr && info->verbose != 0;

    // The storage-layer objects own these entries.
    std::list<SoftPointer*> volumeSps;
    status = getFilerVolSpsFromFfileSps(newLunSps, volumeSps);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kAdminError, 2276, "Kelvane internal error");
        return status;
    }

    // Filled in "sync" mode only, so that one warning at the end can name every failed split. Each
    // name brings its own separator: a single failure reads "filer1:/vol/v1 , ".
    std::string failedSplits;
    for (const SoftPointer* volumeSp : volumeSps) {
        CRBL_ASSERT(volumeSp != nullptr);
        if (volumeSp == nullptr) continue;
        // The call sets status as well as giving the object. A missing object with status 0 is
        // turned into not-found below; otherwise the loop would end with a success code.
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
        if (!volume) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // Stays empty when the volume has no storage system pointer, so that case and a failed
        // acquire both end in the branch below.
        Held<Filer> filer;
        if (volume->getFilerSoftPtr() != nullptr)
            filer.reset(Filer::acquire(this, status, *volume->getFilerSoftPtr()));
        if (!filer) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        // The storage calls take the bare volume name; the texts show "/vol/<volume>".
        const std::string bareName = volume->getVolumeName();
        const std::string shortName = volume->getShortName();
        const std::string printedName = objectName(filer.get()) + ":" + shortName;
        bool stop = false;
        int64_t increment = 0;
        // The chain asks before it acts: volume_clone_split is reached only when the question
        // could be answered and no increment is needed. The increment branch stops the loop with
        // status still 0, so its report is the sole sign of it.
        status = filer->canSplitCloneVolume(bareName, increment);
        if (status != 0) {
            reportError("SnapOperation", "???", status, kAdminError, 2257,
                        "SnapOperation::splitTwinvol: Cannot determine split information of "
                        "volume %s .",
                        shortName.c_str());
            stop = true;
        } else if (increment != 0) {
            reportError("SnapOperation", "???", 0, kAdminError, 2259,
                        "Cannot split the vol %s .Aggregate needs size increment of %ld.",
                        shortName.c_str(), static_cast<long>(increment));
            stop = true;
        } else if ((status = filer->volume_clone_split(bareName)) != 0) {
            reportError("SnapOperation", "???", status, kAdminError, 2258,
                        "Cannot split the volume %s .", shortName.c_str());
            stop = true;
        } else if (!sync) {
            if (verbose) printOutput("Split initiated for " + printedName + "\n");
        } else {
            CloneSplitStatus progress;
            progress.display = true;
            status = volume->cloneSplitStatus(progress);
            // Followed to the end: "no longer a clone", or 0 at 100%.
            if (status == CRBL_ERROR_VOLUME_NOT_CLONE || status == 0) {
                status = 0;
                clearErrorReports();
                if (verbose) printOutput("Split for volume " + printedName + " successful\n");
            } else {
                failedSplits += printedName + " , ";
            }
        }
        if (stop) break;
    }
    if (!failedSplits.empty())
        printOutput("WARNING: The following splits failed: " + failedSplits + "\n");
    // The list's copies are done with.
    newLunSps.clear();
    return status;
}
