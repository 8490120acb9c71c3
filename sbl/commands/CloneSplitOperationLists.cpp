// The clone lists of a clone split command: from the storage systems (start and estimate) or
// from the running splits' status maps (status and stop).
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/FilerVolume.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void dropLast(std::list<SoftPointer*>& list, size_t keep) {
    while (list.size() > keep) list.pop_back();
}

}  // namespace

int CloneSplitOperation::translateOne(SoftPointer* fileSpec, bool& san,
                                      std::list<SoftPointer*>& files,
                                      std::list<SoftPointer*>& volumes) {
    std::list<SoftPointer*> one{fileSpec};
    SoftPointerList devices;
    int status = translateAll(one, devices, files, volumes);
    // The device copies only tell a SAN host entity from an NFS one here.
    san = !devices.empty();
    return status;
}

int CloneSplitOperation::populateClonesLists(void* response, CloneLists& lists) {
    CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::populateClonesLists started %d", cmdType);
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty()) return 0;
    const bool estimate = cmdType == KVAPI_CLONE_SPLIT_ESTIMATE;
    auto refuse = [&](SoftPointer* fileSpec, const char* text) {
        if (estimate)
            addSplitEstimateResult(response, fileSpec, "", text, CS_MSG_INVALID_INPUT, true, 0, 0,
                                   0, 0, true);
        else
            addSplitStartResult(response, fileSpec, text, CS_MSG_INVALID_INPUT);
    };
    for (SoftPointer* fileSpec : m_fileSpecList) {
        std::list<SoftPointer*> files, volumes;
        bool san = false;
        if (translateOne(fileSpec, san, files, volumes) != 0) {
            refuse(fileSpec, "Invalid FileSpec.");
            continue;
        }
        if (!san) {
            for (SoftPointer* volSp : volumes) {
                int status = 0;
                FilerVolume* volume = FilerVolume::acquire(this, status, *volSp);
                if (volume == nullptr) {
                    CS_TRACE(CRBL_VERBOSE_LEVEL,
                             "CloneSplitOperation::populateClonesLists Unable to acquire volume "
                             "%s\n",
                             volSp->getName().c_str());
                    continue;
                }
                if (!volume->getCloneParentVolume().empty() &&
                    !volume->getCloneParentSnapshot().empty()) {
                    lists.volClones.push_back(keep(new SoftPointer(*volSp)));
                    lists.volFileSpecs.push_back(fileSpec);
                } else {
                    lists.lunClones.push_back(volSp);
                    lists.lunFileSpecs.push_back(fileSpec);
                }
                FilerVolume::release(volume);
            }
            continue;
        }
        const size_t lunMark = lists.lunClones.size();
        const size_t volMark = lists.volClones.size();
        std::string kind;
        bool mixed = false;
        for (SoftPointer* lunSp : files) {
            std::string type;
            detectCloneType(*lunSp, type);
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::populateClonesLists Lun %s, detected as %s.\n",
                     lunSp->getName().c_str(), type.c_str());
            if (kind.empty()) kind = type;
            if (kind != kCloneTypeNone && type != kind) {
                mixed = true;
                break;
            }
            if (kind == kCloneTypeVolume) {
                SoftPointer* volSp = volumeOfLun(*lunSp);
                if (volSp == nullptr) continue;
                lists.volClones.push_back(volSp);
                lists.volFileSpecs.push_back(fileSpec);
            } else {
                lists.lunClones.push_back(lunSp);
                lists.lunFileSpecs.push_back(fileSpec);
            }
        }
        if (mixed) {
            refuse(fileSpec, "FileSpec contains lun(s) that are not of the same clone type.");
            dropLast(lists.lunClones, lunMark);
            dropLast(lists.lunFileSpecs, lunMark);
            dropLast(lists.volClones, volMark);
            dropLast(lists.volFileSpecs, volMark);
        }
    }
    for (SoftPointer* lunSp : m_vizizSoftPointerList) {
        std::string type;
        detectCloneType(*lunSp, type);
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::populateClonesLists Lun %s, detected as %s.\n",
                 lunSp->getName().c_str(), type.c_str());
        if (type == kCloneTypeVolume) {
            SoftPointer* volSp = volumeOfLun(*lunSp);
            if (volSp == nullptr) continue;
            lists.volClones.push_back(volSp);
            lists.volFileSpecs.push_back(lunSp);
        } else {
            lists.lunClones.push_back(lunSp);
            lists.lunFileSpecs.push_back(lunSp);
        }
    }
    return 0;
}

int CloneSplitOperation::populateClonesListsFromStatusMap(void* response, CloneLists& lists) {
    CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::populateClonesListsFromStatusMap started %d",
             cmdType);
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty()) return 0;
    const bool stop = cmdType == KVAPI_CLONE_SPLIT_STOP;
    struct soap* soap = soapContext();
    auto notFound = [](const std::string& name) {
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::populateClonesListsFromStatusMap could not find status "
                 "map for fileSpec Name %s\n",
                 name.c_str());
    };
    for (SoftPointer* fileSpec : m_fileSpecList) {
        const std::string name = displayNameOf(fileSpec);
        std::list<SoftPointer*> files, volumes;
        bool san = false;
        if (translateOne(fileSpec, san, files, volumes) != 0) {
            if (stop)
                addSplitStopResult(soap,
                                   static_cast<_KVCloneSplit__KVCloneSplitStopResponse*>(response),
                                   name, "Invalid FileSpec.", CS_MSG_INVALID_INPUT, 0, true);
            else
                addFileSpecStatusResult(response, fileSpec, "Invalid FileSpec.",
                                        CS_MSG_INVALID_INPUT, 0, 0, 0);
            continue;
        }
        SplitStatusEntry* entry = findRunningSplitStatus(name);
        if (entry == nullptr) {
            notFound(name);
            continue;
        }
        const bool volumeClones = entry->cloneType == kCloneTypeVolume;
        const std::list<SoftPointer*>& clones = san && !volumeClones ? files : volumes;
        for (SoftPointer* clone : clones) {
            if (volumeClones) {
                lists.volClones.push_back(clone);
                lists.volFileSpecs.push_back(fileSpec);
            } else {
                lists.lunClones.push_back(clone);
                lists.lunFileSpecs.push_back(fileSpec);
            }
        }
    }
    for (SoftPointer* lunSp : m_vizizSoftPointerList) {
        const std::string name = displayNameOf(lunSp);
        SplitStatusEntry* entry = findRunningSplitStatus(name);
        if (entry == nullptr) {
            notFound(name);
            continue;
        }
        if (entry->cloneType != kCloneTypeVolume) {
            lists.lunClones.push_back(lunSp);
            lists.lunFileSpecs.push_back(lunSp);
        } else {
            SoftPointer* volSp = volumeOfLun(*lunSp);
            if (volSp == nullptr) continue;
            lists.volClones.push_back(volSp);
            lists.volFileSpecs.push_back(lunSp);
        }
    }
    return 0;
}
