// Space figures of LUN clones and volume clones, and the test that a LUN clone's backing
// snapshot can be split from. They only read the storage systems.
#include <memory>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Whether the snapshot's table of contents was written by product version 4.2 or later. A
// table that cannot be read, or holds no version, counts as older.
bool tocVersionAtLeast42(Snapshot* snapshot, SnapshotTOC*& toc) {
    toc = new SnapshotTOC(snapshot, "");
    STOC_info* info = nullptr;
    if (toc->readSTOC(info) != 0) return false;
    int major = 0;
    int minor = 0;
    if (toc->getProductVersion(major, minor) != 0) return false;
    return major > 4 || (major == 4 && minor >= 2);
}

}  // namespace

bool cloneSplitSnapshotVersionOk(Snapshot* snapshot) {
    SnapshotTOC* toc = nullptr;
    bool ok = tocVersionAtLeast42(snapshot, toc);
    delete toc;
    return ok;
}

int CloneSplitOperation::cloneSPlitEstimate(const SoftPointer& lunSp, int64_t& lunSize,
                                            int64_t& occupiedSize, int64_t& availableSpace,
                                            int64_t& dataSize, std::string& container) {
    lunSize = 0;
    dataSize = 0;
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    SoftPointer* volSp = lun->getFilerVolSoftPtr();
    lunSize = static_cast<int64_t>(lun->getSize());
    Held<Filer> filer(lun->getFilerSoftPtr() != nullptr
                          ? Filer::acquire(this, status, *lun->getFilerSoftPtr())
                          : nullptr);
    if (!filer || volSp == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    occupiedSize = 0;
    const std::string name = lun->getObjectName();
    const std::string::size_type at = name.find(":/");
    const std::string lunPath = at == std::string::npos ? name : name.substr(at + 1);
    container += volSp->getName();
    uint64_t occupied = 0;
    bool reserved = false;
    FilerQuillon* quillon = filer->getQuillon();
    status = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                : quillon->lun_get_occupied_size(lunPath, occupied);
    if (status == 0) status = quillon->lun_get_space_reservation_info(lunPath, reserved);
    if (status != 0) return status;
    occupiedSize = static_cast<int64_t>(occupied);
    availableSpace = static_cast<int64_t>(filer->getAvailableSpace(*volSp));
    const std::string parentLun =
        std::string(filer->getObjectName()) + ":" + lun->getBackingLunPath();
    SoftPointer filerSp(filer.get());
    status = getLunSizeFromSnapshot(parentLun, lun->getBackingSnapshotName(), filerSp, dataSize);
    filer.reset();
    lun.reset();
    if (status != 0) return status;
    if (reserved) {
        const int64_t d = occupiedSize - dataSize;
        availableSpace += d > 0 ? lunSize - d : lunSize;
    }
    return 0;
}

int CloneSplitOperation::cloneSPlitEstimate(const SoftPointer& volSp, std::string& container,
                                            int64_t& splitEstimate, int64_t& aggrFreeSpace,
                                            int64_t& totalSize) {
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(this, status, volSp));
    if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    Held<Filer> filer(volume->getFilerSoftPtr() != nullptr
                          ? Filer::acquire(this, status, *volume->getFilerSoftPtr())
                          : nullptr);
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    totalSize = static_cast<int64_t>(filer->getTotalVolumeSize(volSp));
    splitEstimate = 0;
    // The adapters take the bare volume name.
    const std::string volName = volume->getVolumeName();
    uint64_t estimate = 0;
    status = filer->volume_clone_splitestimate(volName, estimate);
    splitEstimate = static_cast<int64_t>(estimate);
    std::string aggregate;
    FilerQuillon* quillon = filer->getQuillon();
    if (status == 0)
        status = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                    : quillon->volume_container_aggr(volName, aggregate);
    if (status == 0) {
        container += std::string(filer->getObjectName()) + ":" + aggregate;
        aggrFreeSpace = 0;
        uint64_t available = 0;
        status = quillon->aggr_space_info(aggregate, available);
        aggrFreeSpace = static_cast<int64_t>(available);
    }
    return status;
}

int CloneSplitOperation::getLunSizeFromSnapshot(const std::string& parentLunName,
                                                const std::string& snapName,
                                                const SoftPointer& filerSp, int64_t& dataSize) {
    const std::string fullName = filerSp.getName() + ":" + snapName;
    SoftPointer* snapSp = nullptr;
    int status = Snapshot::makeCname(this, fullName, snapSp);
    HeldSoftPointer snapSpHeld(snapSp);
    Snapshot* snapshot =
        status == 0 && snapSp != nullptr ? Snapshot::acquire(this, status, *snapSp) : nullptr;
    if (snapshot == nullptr) return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    SnapshotTOC* toc = nullptr;
    int ret = tocVersionAtLeast42(snapshot, toc) ? 0 : CRBL_ERROR_CLONE_SPLIT_OPERATION;
    if (ret == 0 && toc->getLunSizeFromSTOC(parentLunName, dataSize) != 0)
        ret = CRBL_ERROR_CLONE_SPLIT_OPERATION;
    delete toc;
    Snapshot::release(snapshot);
    return ret;
}

int CloneSplitOperation::checkLunCloneBackingSnapshot(const SoftPointer& filerSp,
                                                      const std::string& snapName, int32_t& code,
                                                      std::string& text) {
    const std::string fullName = filerSp.getName() + ":" + snapName;
    SoftPointer* snapSp = nullptr;
    int status = Snapshot::makeCname(this, fullName, snapSp);
    HeldSoftPointer snapSpHeld(snapSp);
    if (status != 0 || snapSp == nullptr) {
        code = CS_MSG_NO_BACKING_SNAPSHOT;
        text = "Backing Snapshot not found";
        return status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    Held<Snapshot> snapshot(Snapshot::acquire(this, status, *snapSp));
    if (!snapshot) {
        code = CS_MSG_NO_BACKING_SNAPSHOT;
        text = "Unable to acquire Snapshot";
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    if (!snapshot->exists()) {
        code = CS_MSG_NO_BACKING_SNAPSHOT;
        text = "Backing Snapshot could not be Found.";
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    if (!snapshot->isCreatedByKelvane()) {
        code = CS_MSG_SNAPSHOT_NOT_OURS;
        text = "Backing Snapshot is not created by Kelvane.";
        const std::string name = snapshot->getObjectName();
        snapshot.reset();
        setHcal(3109, "Snapshot not created by Kelvane " + name);
        reportCloneSplitError(CRBL_ERROR_CLONE_SPLIT_OPERATION, CRBL_ADMINERROR_LEVEL, 3109,
                              "Snapshot Not created by Kelvane " + name);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    const bool recent = cloneSplitSnapshotVersionOk(snapshot.get());
    snapshot.reset();
    if (!recent) {
        code = CS_MSG_SNAPSHOT_TOO_OLD;
        text = "Backing Snapshot is not taken with Kelvane 4.2 or above.";
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    return 0;
}
