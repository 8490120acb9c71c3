// Clone split status (asked of the storage systems) and result (read from the job's status
// map as this child daemon inherited it).
#include <stdlib.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The adapter's code for a LUN that does not exist.
constexpr int kAdapterLunNotFound =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_LUN_NOT_FOUND);

// The percent of a status answer: kept at exactly 100 or without a total, else worked out from
// the counts.
int32_t progressPercent(int32_t percent, int32_t completed, int32_t total) {
    if (percent == 100 || total == 0) return percent;
    return splitPercent(completed, total);
}

}  // namespace

int CloneSplitOperation::cloneSplitStatus(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitStatus*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitStatusResponse*>(response);
    struct soap* soap = soapContext();
    if (req != nullptr && req->JobId != nullptr) {
        if (crbl_job_find(req->JobId) == nullptr) {
            addSplitStatusResult(soap, nullptr, resp, "Job Id is not valid", CS_MSG_STATUS_FAILED,
                                 "");
            return 0;
        }
    }
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty()) {
        addSplitStatusResult(soap, nullptr, resp, "No filespec passed.", CS_MSG_INVALID_INPUT, "");
        return 0;
    }
    getSplitStatus(response);
    addSplitStatusResult(soap, nullptr, resp, "", 0, "");
    return 0;
}

int CloneSplitOperation::getSplitStatus(void* response) {
    CloneLists lists;
    populateClonesListsFromStatusMap(response, lists);

    auto fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt) {
        SoftPointer* fileSpec = *fsIt;
        const std::string objName = (*it)->getName();
        const std::string volName = objName.substr(objName.rfind('/') + 1);
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, **it));
        if (!volume) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::getSplitStatus Failed to acquire filer volume%s\n",
                     objName.c_str());
            continue;
        }
        Held<Filer> filer(volume->getFilerSoftPtr() != nullptr
                              ? Filer::acquire(this, status, *volume->getFilerSoftPtr())
                              : nullptr);
        if (!filer) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::getSplitStatus Failed to acquire filer %s\n",
                     objName.c_str());
            continue;
        }
        int32_t percent = 0, processed = 0, total = 0;
        status = filer->volume_clone_split_status(volName, percent, processed, total);
        std::string text;
        int32_t code = 0;
        bool recorded = false;
        if (status == CRBL_ERROR_VOLUME_NOT_CLONE || status == CRBL_ERROR_LUN_NOT_CLONE) {
            // No split any more: finished, unless the parent still counts it among its clones.
            bool stillClone = false;
            const std::string parent = volume->getCloneParentVolume();
            if (!parent.empty()) {
                std::string parentName = std::string(filer->getObjectName()) + ":/vol/" + parent;
                SoftPointer* madeParentSp = nullptr;
                const int madeStatus = FilerVolume::makeCname(this, parentName, madeParentSp);
                HeldSoftPointer parentSp(madeParentSp);
                if (madeStatus == 0 && parentSp) {
                    Held<FilerVolume> parentVol(FilerVolume::acquire(this, status, *parentSp));
                    std::list<std::string> clones;
                    if (parentVol && parentVol->getVolumeClones(clones) == 0)
                        for (const std::string& clone : clones)
                            if (clone == "/vol/" + volName) stillClone = true;
                }
            }
            if (stillClone) {
                CS_TRACE(CRBL_INFO_LEVEL,
                         "CloneSplitOperation::getStatus:  %s is a Clone, so Failed due to "
                         "insufficient space",
                         volName.c_str());
                text = "Insufficient storage space";
                code = CS_MSG_STATUS_FAILED;
            } else {
                CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::getStatus: %s is not a clone",
                         volName.c_str());
                percent = 100;
            }
        } else if (status != 0) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::getStatus: Failed to get Split status for "
                     "volcloneFilespec %s",
                     objName.c_str());
            addFileSpecStatusResult(response, fileSpec, "Could not retrieve Clone Split Status",
                                    CS_MSG_STATUS_FAILED, 0, 0, 0);
            recorded = true;
        }
        filer.reset();
        volume.reset();
        if (recorded) continue;
        percent = progressPercent(percent, processed, total);
        addFileSpecStatusResult(response, fileSpec, text, code, percent, total, processed);
    }

    fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt) {
        SoftPointer* fileSpec = *fsIt;
        const std::string objName = (*it)->getName();
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(this, status, **it));
        if (!lun) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::getSplitStatus: Failed to acquire VIziz %s",
                     objName.c_str());
            continue;
        }
        Held<Filer> filer(lun->getFilerSoftPtr() != nullptr
                              ? Filer::acquire(this, status, *lun->getFilerSoftPtr())
                              : nullptr);
        if (!filer) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::cloneSplitStatus:Failed to acquire filer %s",
                     objName.c_str());
            continue;
        }
        char* path = nullptr;
        status = ParseNames::makePath(objName.c_str(), &path);
        if (status != 0 || path == nullptr) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::cloneSplitStatus: Failed to create lun path for "
                     "VIziz %s %s",
                     objName.c_str(), status == CRBL_ERROR_NO_MEMORY ? ", reason : No Memory" : "");
            free(path);
            continue;
        }
        const std::string lunPath = path;
        free(path);
        int32_t percent = 0, completed = 0, total = 0;
        std::string text;
        int32_t code = 0;
        if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
            // A cluster-mode system splits a LUN clone at once.
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::getSplitStatus: %s on a cluster-mode system is split\n",
                     objName.c_str());
            filer.reset();
            lun.reset();
            addFileSpecStatusResult(response, fileSpec, "", 0, 100, 0, 0);
            continue;
        }
        status = filer->lun_clone_split_status(lunPath, completed, total);
        if (status != 0 && status != CRBL_ERROR_LUN_NOT_CLONE && status != kAdapterLunNotFound) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::getSplitStatus:Failed to get lun clone split status "
                     "for clone %s",
                     objName.c_str());
            filer.reset();
            lun.reset();
            addFileSpecStatusResult(response, fileSpec, "Failed to get lun clone split status",
                                    CS_MSG_STATUS_FAILED, 0, 0, 0);
            continue;
        }
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::getSplitStatus:Blocks_Total %d, Blocks_Completed %d", total,
                 completed);
        if (status != 0) {
            std::string type, backing;
            lun->getCloneType(type, backing);
            DSMetadataParser::trimWhitespace(type);
            if (type == kCloneTypeLun || type == kCloneTypeVolume) {
                text = "Insufficient storage space";
                code = CS_MSG_STATUS_FAILED;
            } else {
                percent = 100;
            }
        }
        filer.reset();
        lun.reset();
        percent = progressPercent(percent, completed, total);
        addFileSpecStatusResult(response, fileSpec, text, code, percent, total, completed);
    }
    return 0;
}

int CloneSplitOperation::cloneSplitResult(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitResult*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitResultResponse*>(response);
    struct soap* soap = soapContext();
    CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::cloneSplitResult Entered:\n");
    if (resp == nullptr) return 0;
    if (resp->Results == nullptr)
        resp->Results = soap_new_KVCloneSplit__ArrayOfSplitJobResult(soap, -1);
    if (resp->Message == nullptr) resp->Message = soap_new_KVCommon__KVMessage(soap, -1);
    if (resp->Message != nullptr) resp->Message->returnCode = 0;
    if (resp->AllValid == nullptr)
        resp->AllValid = soaprecord::value<int>(soap, 1);
    else
        *resp->AllValid = 1;
    if (req == nullptr || req->JobId == nullptr) return 0;
    Job* job = crbl_job_find(req->JobId);
    // A job without split bookkeeping is no clone split job: as unknown as a missing one.
    if (job != nullptr) crbl_job_lock(job);
    const SplitJobInfo* info =
        job != nullptr && !crbl_job_released(job) ? crbl_job_split_info(job) : nullptr;
    if (info == nullptr) {
        if (job != nullptr) crbl_job_unlock(job);
        if (resp->Message != nullptr) {
            resp->Message->returnCode = CS_MSG_JOB_NOT_VALID;
            resp->Message->text = soaprecord::text(soap, "Job Id is not valid");
        }
        *resp->AllValid = 0;
        return 0;
    }
    int ret = 0;
    const SplitStatusMap* map = info->statusMap.get();
    auto report = [&](const std::string& name, const SplitStatusEntry& entry) {
        if (addSplitJobStateResult(soap, resp, entry.state, entry.percentDone, name) ==
            CS_MSG_IN_PROGRESS)
            ret = CS_MSG_IN_PROGRESS;
    };
    if (map != nullptr) {
        const bool named =
            req->StorageResources != nullptr && !req->StorageResources->KVStorageResource.empty();
        if (named) {
            for (const KVCommon__KVStorageResource* resource :
                 req->StorageResources->KVStorageResource) {
                if (resource == nullptr || resource->ResourceName == nullptr) continue;
                auto it = map->find(resource->ResourceName);
                if (it != map->end()) report(it->first, *it->second);
            }
        } else {
            for (const auto& item : *map)
                if (!item.second->removed) report(item.first, *item.second);
        }
    }
    crbl_job_unlock(job);
    return ret;
}
