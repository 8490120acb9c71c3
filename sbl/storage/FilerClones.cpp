// The storage-system object's clone work: clone volumes made from snapshots and prepared for
// use, the list of clone volumes this product made, junction paths for new clones, and the
// clone-split steps with their space check.
#include <algorithm>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

// Removes the snapshot-creation lock file a clone carries over from its snapshot: for dataset
// work in the snapshot's qtree, else at the top of the clone. The file is whatever the snapshot
// caught, often none (a snapshot of a qtree keeps it in the qtree, another tool's snapshot has
// none at all), so a failed removal never leaves reports that would make a clone that was made
// look failed.
int removeCopiedLock(Operation* operation, FilerVolume* clone, const std::string& snapCname,
                     const char* caller) {
    std::string qtree;
    if (operation != nullptr && operation->isDatasetContext()) {
        int ret = operation->getRemoteQtreeNameForSnapshot(snapCname, qtree);
        if (ret != 0) {
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "%s: failed to get corresponding qtree name for snapshot %s, %d\n", caller,
                    snapCname.c_str(), ret);
            return ret;
        }
    }
    const char* where = qtree.empty() ? nullptr : qtree.c_str();
    if (operation == nullptr) {
        clone->releasePutFileLock(where);
        return 0;
    }
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    if (int ret = clone->releasePutFileLock(where); ret != 0)
        F_TRACE(CRBL_ADMINERROR_LEVEL, "%s: no lock file removed from clone %s, %d\n", caller,
                clone->getObjectName(), ret);
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
    return 0;
}

// Drops the operation's clone object; when another user holds it, gives back this reference.
int dropVolume(Operation* operation, FilerVolume* volume, bool traceFailure) {
    int ret = volume->destroy(operation);
    if (ret != 0) {
        if (traceFailure)
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "SblCommon::destroy: %s failed to destroy filervol object %s, %d\n",
                    volume->getObjectName(), volume->getObjectName(), ret);
        FilerVolume::release(volume);
    }
    return ret;
}

}  // namespace

int Filer::updateTwinvolList() {
    int ret = refreshVolumeList();
    if (ret == 0) ret = linkAllFilerVolumes();
    Operation* operation = getOwnerOperation();
    bool stopped = false;
    for (SoftPointer* link : filerVolumeLinks) {
        Held<FilerVolume> volume(FilerVolume::acquire(operation, ret, *link));
        if (!volume || ret != 0) {
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "Filer::updateTwinvolList: %s failed to create & init filervolume, %d\n",
                    link->getName().c_str(), ret);
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
            stopped = true;
            break;
        }
        std::string type;
        ret = volume->getTwinvolType(type);
        if (ret != 0) {
            F_TRACE(CRBL_VERBOSE_LEVEL,
                    "Filer::updateTwinvolList: getTwinvolType failed for volume %s",
                    link->getName().c_str());
            stopped = true;
            break;
        }
        if (!type.empty()) {
            F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::updateTwinvolList: %s pushed into KVX Twinvollist ",
                    link->getName().c_str());
            twinvolList.push_back(new SoftPointer(*link));
        }
    }
    if (!stopped) {
        twinvolList.sort([](const SoftPointer* a, const SoftPointer* b) { return *a < *b; });
        for (auto it = twinvolList.begin(); it != twinvolList.end();) {
            auto next = std::next(it);
            if (next != twinvolList.end() && SoftPointer::isSame(**it, **next)) {
                twinvolList.erase(next);
            } else {
                it = next;
            }
        }
    }
    return ret;
}

int Filer::getCloneChildVolumes(const std::string& volumeName, std::list<std::string>& children) {
    updateTwinvolList();
    const std::string prefix = std::string(getObjectName()) + ":/vol/";
    for (const QuillonVolumeInfo& record : volumeInfo) {
        if (prefix + record.name == volumeName) {
            children = record.cloneChildren;
            break;
        }
    }
    // A cluster-mode listing names each clone's parent, not a parent's clones.
    if (children.empty())
        for (const QuillonVolumeInfo& record : volumeInfo)
            if (!record.cloneParentVolume.empty() &&
                prefix + record.cloneParentVolume == volumeName)
                children.push_back(record.name);
    return 0;
}

int Filer::cloneVolume(const std::string& parentVolume, const std::string& cloneName,
                       const std::string& junctionPath, const std::string& snapshot,
                       int32_t spaceReserve) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret =
        quillon->volume_clone_create(parentVolume, snapshot, cloneName, junctionPath, spaceReserve);
    if (ret != 0) return ret;
    Operation* operation = getOwnerOperation();
    SoftPointer self(this);
    std::string path = "/vol/" + cloneName;
    SoftPointer* made = nullptr;
    ret = FilerVolume::makeCname(operation, self, path, made);
    HeldSoftPointer sp(made);
    if (ret != 0) return ret;
    Held<FilerVolume> clone(FilerVolume::acquire(operation, ret, *sp));
    if (!clone || ret != 0) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    const std::string snapCname = filerName + ":/vol/" + parentVolume + ":" + snapshot;
    ret = removeCopiedLock(operation, clone.get(), snapCname, "Filer::cloneVolume");
    if (ret != 0) return ret;
    return dropVolume(operation, clone.take(), false);
}

int Filer::createSANCloneVolume(const std::string& parentVolume, const std::string& cloneName,
                                const std::string& junctionPath, const std::string& snapshot,
                                int32_t spaceReserve, const std::list<std::string>& lunNames) {
    int ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                 : quillon->volume_clone_create(parentVolume, snapshot, cloneName,
                                                                junctionPath, spaceReserve);
    if (ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::createSANCloneVolume:: failed for %s volume ret: %d",
                cloneName.c_str(), ret);
        return ret;
    }
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::createSANCloneVolume: created volume clone %s\n",
            cloneName.c_str());
    Operation* operation = getOwnerOperation();
    SoftPointer self(this);
    std::string path = "/vol/" + cloneName;
    SoftPointer* made = nullptr;
    ret = FilerVolume::makeCname(operation, self, path, made);
    HeldSoftPointer sp(made);
    if (ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::createSANCloneVolume:: makeCname failed for %s volume ret: %d",
                cloneName.c_str(), ret);
        return ret;
    }
    Held<FilerVolume> clone(FilerVolume::acquire(operation, ret, *sp));
    if (!clone || ret != 0) {
        F_TRACE(CRBL_COMMANDERROR_LEVEL,
                "Filer::createSANCloneVolume: FilerVolume::acquire(%s) failed => %d\n",
                sp->getName().c_str(), ret);
        return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    }
    const std::string snapCname = filerName + ":/vol/" + parentVolume + ":" + snapshot;
    // From here on the clone exists on the storage system: a step that fails takes it away
    // again, as the caller knows of no clone to undo.
    // (The volume object may predate the clone and take it for absent: the calls go to the
    // storage system by name.)
    auto dropClone = [&](int status) {
        if (quillon->volume_offline(cloneName) == 0) quillon->volume_destroy(cloneName);
        return status;
    };
    ret = removeCopiedLock(operation, clone.get(), snapCname, "Filer::createSANCloneVolume");
    if (ret != 0) return dropClone(ret);
    destroyFilerVolume(cloneName);
    ret = clone->refreshTwinvolLuns(filerName + ":/vol/" + parentVolume, lunNames);
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::createSANCloneVolume: refreshTwinvolLuns failed for %s:%s, %d\n",
                getObjectName(), clone->getObjectName(), ret);
        return dropClone(ret);
    }
    ret = clone->unmapAllMappedLuns();
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::createSANCloneVolume: failed to unmap mapped luns in the volume %s, %d\n",
                clone->getObjectName(), ret);
        return dropClone(ret);
    }
    twinvolList.push_back(sp.take());
    return dropVolume(operation, clone.take(), true);
}

std::string Filer::getNewJunctionPathForClone(const std::string& parentVolume) {
    Operation* operation = getOwnerOperation();
    SoftPointer self(this);
    std::string path = "/vol/" + parentVolume;
    SoftPointer* made = nullptr;
    int ret = FilerVolume::makeCname(operation, self, path, made);
    HeldSoftPointer sp(made);
    if (ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getNewJunctionPathForClone makeCname failed for %s volume ret: %d",
                parentVolume.c_str(), ret);
        return "";
    }
    Held<FilerVolume> parent(FilerVolume::acquire(operation, ret, *sp));
    if (!parent || ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getNewJunctionPathForClone FilerVolume::acquire(%s) failed => %d\n",
                sp->getName().c_str(), ret);
        return "";
    }
    std::string answer;
    const std::string base = parent->getJunctionPath();
    if (!base.empty()) {
        NameGenerator generator(base, -1);
        for (;;) {
            std::string name;
            if (generator.generateName(name) != 0 || name.empty()) {
                answer.clear();
                break;
            }
            const bool inUse = junctionMap.count(name) != 0;
            F_TRACE(CRBL_VERBOSE_LEVEL,
                    "Filer::getNewJunctionPathForClone generated junction path name %s %s",
                    name.c_str(), inUse ? "exist" : "does not exist");
            if (!inUse) {
                answer = name;
                break;
            }
        }
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getNewJunctionPathForClone generated junction path is %s\n",
                answer.c_str());
    }
    return answer;
}

int Filer::compareFilerVolumeSnapshots(const std::string& parentVolume,
                                       const std::string& cloneVolume, bool& newSnapshot) {
    Operation* operation = getOwnerOperation();
    const std::string parentName = std::string(getObjectName()) + ":/vol/" + parentVolume;
    const std::string cloneName = std::string(getObjectName()) + ":/vol/" + cloneVolume;
    F_TRACE(CRBL_INFO_LEVEL,
            "Filer::compareFilerVolumeSnapshots starting for parentVol: %s ,cloneVol: %s\n",
            parentName.c_str(), cloneName.c_str());
    SoftPointer self(this);
    std::string parentPath = "/vol/" + parentVolume;
    std::string clonePath = "/vol/" + cloneVolume;
    SoftPointer* madeParent = nullptr;
    int ret = FilerVolume::makeCname(operation, self, parentPath, madeParent);
    HeldSoftPointer parentSp(madeParent);
    if (ret != 0) {
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::compareFilerVolumeSnapshots unable to makeCname parentVol %sret:%d\n",
                parentName.c_str(), ret);
        return ret;
    }
    SoftPointer* madeClone = nullptr;
    ret = FilerVolume::makeCname(operation, self, clonePath, madeClone);
    HeldSoftPointer cloneSp(madeClone);
    if (ret != 0) {
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::compareFilerVolumeSnapshots unable to makeCname cloneVol %si ret:%d\n",
                cloneName.c_str(), ret);
        return ret;
    }
    Held<FilerVolume> parent(FilerVolume::acquire(operation, ret, *parentSp));
    Held<FilerVolume> clone;
    if (!parent || ret != 0) {
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::compareFilerVolumeSnapshots unable to acquire parentVol %s ret:%d\n",
                parentName.c_str(), ret);
        if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
    } else {
        clone.reset(FilerVolume::acquire(operation, ret, *cloneSp));
        if (!clone || ret != 0) {
            F_TRACE(CRBL_INFO_LEVEL,
                    "Filer::compareFilerVolumeSnapshots unable to acquire cloneVol %s ret:%d\n",
                    cloneName.c_str(), ret);
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
        }
    }
    if (ret == 0) {
        const std::list<QuillonSnapshotInfo> parentSnaps = parent->getSnapInfoList();
        const std::list<QuillonSnapshotInfo> cloneSnaps = clone->getSnapInfoList();
        F_TRACE(CRBL_INFO_LEVEL, "Filer::compareFilerVolumeSnapshots parent: %d, clone: %d\n",
                static_cast<int>(parentSnaps.size()), static_cast<int>(cloneSnaps.size()));
        for (const QuillonSnapshotInfo& snap : cloneSnaps) {
            bool named = false;
            bool differs = false;
            for (const QuillonSnapshotInfo& p : parentSnaps) {
                if (p.name != snap.name) continue;
                named = true;
                if (p.accessTime != snap.accessTime) {
                    differs = true;
                    break;
                }
            }
            if (!named) {
                F_TRACE(CRBL_INFO_LEVEL,
                        "Filer::compareFilerVolumeSnapshots Snapshot %s not found in parent. "
                        "Might be a new snapshot.",
                        snap.name.c_str());
                newSnapshot = true;
                break;
            }
            if (differs) {
                newSnapshot = true;
                F_TRACE(CRBL_INFO_LEVEL,
                        "Filer::compareFilerVolumeSnapshots New snapshots found in clone %s\n",
                        cloneName.c_str());
                break;
            }
        }
    }
    return ret;
}

int Filer::canSplitCloneVolume(const std::string& cloneVolume, int64_t& lacking) {
    uint64_t required = 0;
    int ret = volume_clone_splitestimate(cloneVolume, required);
    std::string aggregate;
    if (ret == 0)
        ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                 : quillon->volume_container_aggr(cloneVolume, aggregate);
    if (ret != 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Could not get aggregate container for vol %s.\n",
                cloneVolume.c_str());
        return ret;
    }
    uint64_t available = 0;
    ret = quillon->aggr_space_info(aggregate, available);
    const int64_t free = static_cast<int64_t>(available);
    if (ret == 0 && free >= 0) {
        const int64_t need = static_cast<int64_t>(required);
        F_TRACE(CRBL_INFO_LEVEL,
                "Filer::canSplitCloneVolume: free space in aggr => %lld Require space for split "
                "=> %lld \n",
                static_cast<long long>(free), static_cast<long long>(need));
        lacking = need <= free ? 0 : need - free;
        F_TRACE(CRBL_INFO_LEVEL, "Filer::canSplitCloneVolume: size incr reqd. => %lld ",
                static_cast<long long>(lacking));
        return 0;
    }
    if (ret == 0) ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND);
    F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::canSplitCloneVolume: aggr space info => %lld\n",
            static_cast<long long>(free));
    if (Operation* operation = getOwnerOperation())
        operation->reportError(filerName, "Filer", ret, 2, 2069,
                               "Could not get free space info for aggregate %s. Cannot split "
                               "volume %s.\n",
                               aggregate.c_str(), cloneVolume.c_str());
    return ret;
}

int Filer::volume_clone_split(const std::string& cloneVolume) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret = quillon->volume_clone_split(std::string(cloneVolume));
    if (ret != 0) F_TRACE(CRBL_VERBOSE_LEVEL, "Could not split vol %s.\n", cloneVolume.c_str());
    return ret;
}

int Filer::volume_clone_split_stop(const std::string& cloneVolume) {
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret = quillon->volume_clone_split_stop(std::string(cloneVolume));
    if (ret != 0)
        F_TRACE(CRBL_VERBOSE_LEVEL, "Could not stop volume split for vol %s.\n",
                cloneVolume.c_str());
    return ret;
}

int Filer::volume_clone_split_status(const std::string& cloneVolume, int32_t& percentDone,
                                     int32_t& inodesProcessed, int32_t& inodesTotal) {
    percentDone = 0;
    inodesProcessed = 0;
    inodesTotal = 0;
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret = quillon->volume_clone_split_status(std::string(cloneVolume), percentDone,
                                                 inodesProcessed, inodesTotal);
    if (ret != 0)
        F_TRACE(CRBL_VERBOSE_LEVEL, "Could not get status of volume %s split\n",
                cloneVolume.c_str());
    return ret;
}

int Filer::lun_clone_split_status(const std::string& lunPath, int32_t& blocksCompleted,
                                  int32_t& blocksTotal) {
    blocksCompleted = 0;
    blocksTotal = 0;
    if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    int ret = quillon->lun_clone_split_status(std::string(lunPath), blocksCompleted, blocksTotal);
    if (ret != 0)
        F_TRACE(CRBL_VERBOSE_LEVEL, "Could not get status of lun %s  split.\n", lunPath.c_str());
    return ret;
}
