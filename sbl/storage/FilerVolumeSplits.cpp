// Clone splits and volume clones: starting, stopping and watching LUN clone splits, watching
// volume clone splits, the free space a LUN split needs, the clones made from a volume, and
// what kind of product-made clone a volume is (its table of contents is read in
// FilerVolumeTOC.cpp, through the snapshot objects' answers).
#include <assert.h>
#include <stdlib.h>

#include <list>
#include <map>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// Codes built this way carry the layer and the class as well as the error, so code that wants the
// bare error has to take it out with CRBL_SUBERROR, as FilerVolumeTOC.cpp does.
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_MEMORY);
constexpr int kLunNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_LUN_NOT_FOUND);
// The storage system answers a LUN split status with no entry for the LUN as a total of 0 and
// no error. A split whose total stays unknown this many looks in a row is given up instead of
// being asked about for ever.
constexpr int kMaxLooksWithoutTotal = 100;

// Owns the text that ParseNames::makePath hands back, so that each early return below releases it.
// The text is released with free, which accepts null, so an unfilled object is fine. Do not copy
// one: both copies would free the same pointer.
struct ParsedText {
    char* text = nullptr;
    ~ParsedText() { free(text); }
};

// done × 100 / total; a total of 0 (not known yet) is 0 %.
uint32_t percentOf(uint32_t done, uint32_t total) {
    // The product is taken in 64 bits because done × 100 no longer fits 32 bits from about 43
    // million blocks on. The division rounds down, so 999 of 1000 gives 99 and a split shows 100
    // only once done has reached total; the display loops rely on that to know when to stop.
    return total == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / total);
}

// For example, 25, 30, 120 and "blocks" give "25% (30/120 blocks done)".
std::string progress(uint32_t percent, uint32_t done, uint32_t total, const char* unit) {
    return std::to_string(percent) + "% (" + std::to_string(done) + "/" + std::to_string(total) +
           " " + unit + " done)";
}

// Command types that checkRestrictedTwinvol turns down on a restricted volume. A type not listed
// here is let through, so a new command that changes or connects storage has to be added by hand
// to be refused.
bool refusedOnRestricted(int type) {
    switch (type) {
        case SNAP_CREATE:
        case SNAP_DELETE:
        case SNAP_RENAME:
        case SNAP_CONNECT:
        case SNAP_RESTORE:
        case STORAGE_CREATE:
        case STORAGE_DELETE:
        case STORAGE_RESIZE:
        case STORAGE_CONNECT:
        case STORAGE_DISCONNECT:
        case KVAPI_SNAPSHOT_CREATE:
        case KVAPI_SNAPSHOT_CONNECT:
        case KVAPI_SNAPSHOT_RESTORE:
        case KVAPI_PROVISION_CREATE_STORAGE:
        case KVAPI_DATASET_SNAP_RESTORE:
        case KVAPI_DATASET_SNAP_CONNECT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- starting and stopping a LUN clone split ----

int FilerVolume::splitViziz(const SoftPointer& lunSoftPtr) {
    ParsedText path;
    int ret = ParseNames::makePath(lunSoftPtr.getName().c_str(), &path.text);
    // A zero status with no text counts as a failure too and becomes kNoMemory, so path.text is
    // not null from here on. The operation is optional: without one the caller gets the status but
    // no report.
    if (ret != 0 || path.text == nullptr) {
        if (Operation* op = getOwnerOperation()) op->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : kNoMemory;
    }
    // acquireFiler sets ret when it yields no filer, and that status is what the caller gets.
    Held<Filer> filer(acquireFiler("FilerVolume::splitViziz() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    // A filer without a quillon object cannot take the call, which is answered as not supported
    // instead of dereferencing null. The status returned is that of the split call alone; progress
    // is followed separately through lunSplitStatus.
    ret = filer->getQuillon() == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                         : filer->getQuillon()->lun_clone_split(path.text);
    filer.reset();
    return ret;
}

// Takes the same path and filer steps as splitViziz, but the stop call goes to the Filer itself,
// not through getQuillon().
int FilerVolume::stopSplitViziz(const SoftPointer& lunSoftPtr) {
    ParsedText path;
    int ret = ParseNames::makePath(lunSoftPtr.getName().c_str(), &path.text);
    if (ret != 0 || path.text == nullptr) {
        if (Operation* op = getOwnerOperation()) op->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : kNoMemory;
    }
    Held<Filer> filer(
        acquireFiler("FilerVolume::stopSplitViziz() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    ret = filer->lun_clone_split_stop(path.text);
    filer.reset();
    return ret;
}

// ---- space for a LUN split ----

int FilerVolume::canSplitLun(const SoftPointer& lunSoftPtr, uint64_t& sizeIncrease) {
    // Works out by how much the volume would have to grow before the LUN could be split from its
    // parent. The LUN's whole size is taken as the space needed, with nothing deducted for blocks
    // it may already have of its own. A shortage is not an error: it is told only through
    // sizeIncrease, and the return value stays 0.
    Operation* operation = getOwnerOperation();
    int ret = 0;
    Held<Viziz> lun(Viziz::acquire(operation, ret, lunSoftPtr));
    if (!lun || ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::canSplitLun Failed to acquire Viziz; error =>   %d", ret);
        // No LUN together with a zero status would look like success to the caller, so it is
        // turned into "not found" before it is reported and returned.
        if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
        if (operation != nullptr)
            operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_FATALERROR_LEVEL, 2095,
                                   "Cannot find newly created lun %s ",
                                   lunSoftPtr.getName().c_str());
        return ret;
    }
    // Both sizes are held signed, so that a negative free space can be told from a real figure and
    // the subtraction below cannot wrap.
    const int64_t needed = static_cast<int64_t>(lun->getSize());
    Held<Filer> filer(acquireFiler("FilerVolume::canSplitLun() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    const int64_t available = static_cast<int64_t>(filer->getAvailableSpace(*m_filerVolSoftPtr));
    // A negative figure means the free space is not known. That is reported to the user, but
    // sizeIncrease keeps whatever the caller put in it and the method still returns 0, so callers
    // should set it before the call.
    if (available < 0) {
        if (operation != nullptr)
            operation->reportError(getObjectName(), "FilerVolume", 0, CRBL_ADMINERROR_LEVEL, 2096,
                                   "Could not get free space info for volume %s.\n",
                                   getObjectName());
    } else {
        // With 10 GB needed and 4 GB free the increase is 6 GB; with 4 GB needed and 10 GB free it
        // is 0.
        sizeIncrease = needed > available ? static_cast<uint64_t>(needed - available) : 0;
        FV_TRACE(CRBL_INFO_LEVEL,
                 "Filer::canSplitCloneVolume: free space in volume => %lld Require space for lun "
                 "split => %lld \n",
                 static_cast<long long>(available), static_cast<long long>(needed));
        FV_TRACE(CRBL_INFO_LEVEL, "Filer::canSplitCloneVolume: size incr reqd. => %lld ",
                 static_cast<long long>(sizeIncrease));
    }
    return 0;
}

// ---- watching splits ----

int FilerVolume::lunSplitStatus(const SoftPointer& lunSoftPtr, CloneSplitStatus& record) {
    // Has two modes, chosen by record.display. With display on, it stays in a loop and prints
    // progress until the split ends, fails or is given up; with display off, it looks once and
    // appends a line to record.text. An operation is required, since output and reports go through
    // it.
    Operation* operation = getOwnerOperation();
    assert(operation != nullptr);
    // Where asserts are compiled out, this check is what keeps a null operation from being used.
    if (operation == nullptr) return CRBL_ERROR_NOT_FOUND;
    ParsedText path;
    int ret = ParseNames::makePath(lunSoftPtr.getName().c_str(), &path.text);
    if (ret != 0 || path.text == nullptr) {
        operation->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : kNoMemory;
    }
    const std::string lunPath = path.text;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    const std::string header = " clone split of lun " + lunPath + " completed by";
    int32_t done = 0, total = 0;
    if (record.display) {
        operation->printOutput(header);
        // Last total that was not 0. Once the split is over the LUN is no longer a clone and the
        // final line takes its block counts from here.
        uint32_t remembered = 0;
        int looksWithoutTotal = 0;
        for (;;) {
            ret = filer->lun_clone_split_status(lunPath, done, total);
            // "Not a clone" is not a failure here: it is how a finished split shows itself,
            // because the LUN no longer depends on its parent.
            if (ret != 0 && ret != CRBL_ERROR_LUN_NOT_CLONE) {
                FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FilerVolume::lunSplitStatus: lun %s split status failed: %d completed "
                         "%d\n",
                         lunPath.c_str(), ret, done);
                operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL,
                                       2093, "Getting split status failed for lun %s\n",
                                       lunPath.c_str());
                break;
            }
            if (total != 0) remembered = static_cast<uint32_t>(total);
            uint32_t shownDone = static_cast<uint32_t>(done);
            uint32_t shownTotal = static_cast<uint32_t>(total);
            uint32_t percent;
            if (ret == CRBL_ERROR_LUN_NOT_CLONE) {
                // If the last known total was 5000, this prints "100% (5000/5000 blocks done)". If
                // the very first look already finds no clone, nothing was remembered and the line
                // reads 0/0.
                shownDone = shownTotal = remembered;
                percent = 100;
            } else {
                percent = percentOf(shownDone, shownTotal);
            }
            operation->printOutput("\n......" + progress(percent, shownDone, shownTotal, "blocks"));
            // The loop can end here with ret at 0, when the counts reached the total, or at
            // CRBL_ERROR_LUN_NOT_CLONE, when the split was already over. Both mean done, so
            // callers must not treat the second as an error.
            if (percent == 100) {
                operation->printOutput(" *done*\n\n");
                break;
            }
            // Counts looks in a row: a single look with a total sets it back to 0, so a slow split
            // that does report its size is never given up.
            looksWithoutTotal = total == 0 ? looksWithoutTotal + 1 : 0;
            if (looksWithoutTotal >= kMaxLooksWithoutTotal) {
                ret = kLunNotFound;
                operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL,
                                       2093, "Getting split status failed for lun %s\n",
                                       lunPath.c_str());
                break;
            }
        }
    } else {
        // A single look, with no waiting. A LUN that is no longer a clone adds nothing to
        // record.text and is told by the returned status alone.
        ret = filer->lun_clone_split_status(lunPath, done, total);
        if (ret != 0 && ret != CRBL_ERROR_LUN_NOT_CLONE) {
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FilerVolume::lunSplitStatus: filervol %s split status nodisplay failed: %d "
                     "completed %d\n",
                     getObjectName(), ret, done);
            operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL, 2094,
                                   "Getting split status failed for lun %s\n", lunPath.c_str());
        } else if (ret == 0) {
            const uint32_t percent =
                percentOf(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
            // Only a split still under way is recorded. The text is appended, so one record can
            // gather the lines of several LUNs and volumes.
            if (percent != 100)
                record.text += header + "......" +
                               progress(percent, static_cast<uint32_t>(done),
                                        static_cast<uint32_t>(total), "blocks") +
                               " \n";
        }
    }
    filer.reset();
    return ret;
}

// The volume counterpart of lunSplitStatus, with the same two modes and the same ways to end. It
// differs in counting inodes instead of blocks and in getting a percent from the storage system
// along with the counts.
int FilerVolume::cloneSplitStatus(CloneSplitStatus& record) {
    Operation* operation = getOwnerOperation();
    assert(operation != nullptr);
    if (operation == nullptr) return CRBL_ERROR_NOT_FOUND;
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    const std::string volumeName = getVolumeName();
    const std::string header =
        std::string(" clone split of volume ") + getObjectName() + " completed by";
    int32_t percent = 0, done = 0, total = 0;
    // The storage system gives the percent; only a 0 is worked out from the inode counts.
    auto percentNow = [&]() {
        // The figures are captured by reference, so each call uses those of the latest look. With
        // percent 0, done 30 and total 40 it gives 75; with percent 60 it gives 60 whatever the
        // counts say.
        return percent != 0 ? static_cast<uint32_t>(percent)
                            : percentOf(static_cast<uint32_t>(done), static_cast<uint32_t>(total));
    };
    if (record.display) {
        operation->printOutput(header);
        uint32_t remembered = 0;
        int looksWithoutTotal = 0;
        for (;;) {
            ret = filer->volume_clone_split_status(volumeName, percent, done, total);
            if (ret != 0 && ret != CRBL_ERROR_VOLUME_NOT_CLONE) {
                FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FilerVolume::cloneSplitStatus: filervol %s split status failed: %d "
                         "completed %d\n",
                         getObjectName(), ret, done);
                operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL,
                                       2091, "Getting split status failed for volume %s\n",
                                       getObjectName());
                break;
            }
            if (total != 0) remembered = static_cast<uint32_t>(total);
            uint32_t shownDone = static_cast<uint32_t>(done);
            uint32_t shownTotal = static_cast<uint32_t>(total);
            uint32_t shown;
            if (ret == CRBL_ERROR_VOLUME_NOT_CLONE) {
                // As with LUNs, a volume that is no longer a clone has finished its split, and the
                // last known total stands for both counts.
                shownDone = shownTotal = remembered;
                shown = 100;
            } else {
                shown = percentNow();
            }
            operation->printOutput("\n......" + progress(shown, shownDone, shownTotal, "inodes"));
            if (shown == 100) {
                operation->printOutput(" *done*\n\n");
                break;
            }
            // A percent without a total is still an answer, so only a look that brings neither
            // counts towards giving up.
            looksWithoutTotal = total == 0 && percent == 0 ? looksWithoutTotal + 1 : 0;
            if (looksWithoutTotal >= kMaxLooksWithoutTotal) {
                ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NOT_FOUND);
                operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL,
                                       2091, "Getting split status failed for volume %s\n",
                                       getObjectName());
                break;
            }
        }
    } else {
        ret = filer->volume_clone_split_status(volumeName, percent, done, total);
        if (ret != 0 && ret != CRBL_ERROR_VOLUME_NOT_CLONE) {
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FilerVolume::cloneSplitStatus: filervol %s split status nodisplay failed: %d "
                     "completed %d\n",
                     getObjectName(), ret, done);
            operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL, 2092,
                                   "Getting split status failed for volume %s\n", getObjectName());
        } else if (ret == 0) {
            const uint32_t shown = percentNow();
            if (shown != 100)
                record.text += header + "......" +
                               progress(shown, static_cast<uint32_t>(done),
                                        static_cast<uint32_t>(total), "inodes") +
                               " \n";
        }
    }
    filer.reset();
    return ret;
}

// ---- volume clones ----

int FilerVolume::getVolumeClones(std::list<std::string>& volumePaths) {
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    if (!filer) return ret;
    std::list<std::string> children;
    ret = filer->getCloneChildVolumes(getObjectName(), children);
    // Names are added behind what the list already holds, "vol1" as "/vol/vol1". This happens
    // before the status is returned, so the caller has to check the status before relying on the
    // list.
    for (const std::string& child : children) volumePaths.push_back("/vol/" + child);
    filer.reset();
    return ret;
}

// Leaves type empty with status 0 when the volume is not a clone, or when no table of contents
// describes it. With unreadableFails set, a table that could not be read gives its error status
// instead of passing for a missing one.
int FilerVolume::getTwinvolType(std::string& type, bool unreadableFails) {
    type.clear();
    // Both the parent volume and the parent snapshot must be known, since the table is looked up
    // by that snapshot; otherwise the storage system is not asked at all.
    if (m_cloneParentVolume.empty() || m_cloneParentSnapshot.empty()) return 0;
    return getTwinvolTypeFromTOC(type, unreadableFails);
}

// Gives two answers: restricted tells what the volume is, and the return value tells whether the
// current command may go on. A command outside the refused list gets 0 with restricted still true,
// so the caller can act on it.
int FilerVolume::checkRestrictedTwinvol(bool& restricted) {
    restricted = false;
    std::string type;
    getTwinvolType(type);
    Operation* operation = getOwnerOperation();
    const command_info* info = operation != nullptr ? operation->getCmdInfo() : nullptr;
    const bool oneNode = info != nullptr && info->onenode != 0;
    // A command run with onenode set is exempt: restricted is then false even for a volume whose
    // table says "restricted". An empty type, as for a volume that is not a clone, also means
    // unrestricted.
    restricted = type == "restricted" && !oneNode;
    if (restricted && operation != nullptr && refusedOnRestricted(operation->getCmdType())) {
        operation->reportError(getObjectName(), "FilerVolume", 1, CRBL_COMMANDERROR_LEVEL, 2260,
                               "Operation not allowed on restricted twinvol.\n ");
        return 1;
    }
    return 0;
}

// Takes LUNs of the parent volume, points at the LUNs of the same names in this volume, and
// refreshes those together. The caller keeps ownership of luns; the pointers gathered in mine
// belong to this method and must go through clearList on every way out.
int FilerVolume::refreshTwinvolLuns(const std::string& parentVolume,
                                    const std::list<SoftPointer*>& luns) {
    Operation* operation = getOwnerOperation();
    std::list<SoftPointer*> mine;
    int ret = 0;
    for (const SoftPointer* sp : luns) {
        std::string volumePart, lunName;
        ret = ParseNames::parseLunName(sp->getName(), volumePart, lunName);
        // One name that cannot be parsed ends the whole call before anything is refreshed, even if
        // that LUN lies in another volume.
        if (ret != 0) {
            if (operation != nullptr)
                operation->reportError(getObjectName(), "FilerVolume", ret, CRBL_ADMINERROR_LEVEL,
                                       2906,
                                       "Could not parse storage system name from full lun name %s",
                                       sp->getName().c_str());
            SoftPointer::clearList(mine);
            return ret;
        }
        // LUNs outside the parent volume have no counterpart in this clone and are passed over
        // without an error.
        if (volumePart != parentVolume) continue;
        SoftPointer* clone = nullptr;
        ret = Viziz::makeSoftPointerInVolume(operation, lunName, *m_filerVolSoftPtr, clone);
        if (ret != 0) {
            FV_TRACE(CRBL_INFO_LEVEL,
                     "FilerVolume::refreshTwinvolLuns: no soft pointer for %s in %s, %d\n",
                     lunName.c_str(), getObjectName(), ret);
            SoftPointer::clearList(mine);
            return ret;
        }
        mine.push_back(clone);
    }
    ret = refreshVizizDataList(mine);
    if (ret != 0)
        FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::refreshTwinvolLuns: refresh of %s failed, %d\n",
                 getObjectName(), ret);
    SoftPointer::clearList(mine);
    return ret;
}

// Wraps plain LUN names in soft pointers on this volume's filer and hands them to the overload
// above. The names must be full ones, volume included, because that overload parses them to find
// the LUNs of parentVolume.
int FilerVolume::refreshTwinvolLuns(const std::string& parentVolume,
                                    const std::list<std::string>& lunNames) {
    std::list<SoftPointer*> luns;
    for (const std::string& name : lunNames) {
        SoftPointer* sp = new (std::nothrow) SoftPointer("Viziz", name, m_filerName);
        // The nothrow form of new returns null instead of throwing, so the pointers made so far
        // can be released here and the shortage reported.
        if (sp == nullptr) {
            SoftPointer::clearList(luns);
            if (Operation* op = getOwnerOperation())
                op->addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        luns.push_back(sp);
    }
    int ret = refreshTwinvolLuns(parentVolume, luns);
    // The other overload does not release the pointers it is given, so they are released here
    // whether the refresh worked or not.
    SoftPointer::clearList(luns);
    return ret;
}
