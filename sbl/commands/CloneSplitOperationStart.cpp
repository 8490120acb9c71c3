// Clone split start: the checks of the estimate plus a space test the force flag overrides,
// then one split per clone. A refused or failing clone gets its result and the others go on.
#include <iterator>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

int CloneSplitOperation::clone_split_start(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitStart*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitStartResponse*>(response);
    struct soap* soap = soapContext();
    if (resp != nullptr && resp->Results == nullptr)
        resp->Results = soap_new_KVCloneSplit__ArrayOfSplitStartResult(soap, -1);
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty()) {
        addSplitStartResult(response, nullptr, "No filespec passed.", CS_MSG_INVALID_INPUT);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    const bool force = req != nullptr && req->Force != nullptr && *req->Force;
    CloneLists lists;
    populateClonesLists(response, lists);
    const std::list<SoftPointer*> filers = filersOfLuns(lists.lunClones);

    // ---- LUN clone checks ----
    std::list<std::string> lunStatus;
    std::list<SoftPointer*> lunFailed;
    auto filerIt = filers.begin();
    auto fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt) {
        SoftPointer* filerSp = filerIt != filers.end() ? *filerIt++ : nullptr;
        SoftPointer* fileSpec = *fsIt;
        if (endsWithName(lunFailed, fileSpec)) {
            lunStatus.push_back("NO");
            continue;
        }
        int32_t code = 0;
        std::string text;
        bool ok = checkLunClone(**it, filerSp, false, code, text);
        if (ok) {
            int64_t lunSize = 0, occupied = 0, available = 0, dataSize = 0;
            std::string container;
            int status =
                cloneSPlitEstimate(**it, lunSize, occupied, available, dataSize, container);
            if (status != 0) {
                ok = false;
                code = CS_MSG_START_FAILED;
                text = "Failed to get the Estimate of the Lun";
                setHcal(3113, "Failed to get the Estimate of the lun " + (*it)->getName());
                reportCloneSplitError(
                    status, CRBL_FATALERROR_LEVEL, 3113,
                    "Failed to get the Estimate of the lun " + (*it)->getName() + ".");
            } else {
                int64_t owned = occupied - dataSize;
                if (owned < 0) owned = 0;
                const int64_t required = lunSize - owned;
                if (required > available && !force) {
                    ok = false;
                    code = CS_MSG_START_FAILED;
                    text = "No space available to split Lun";
                }
            }
        }
        if (ok) {
            lunStatus.push_back("OK");
        } else {
            lunStatus.push_back("NO");
            lunFailed.push_back(fileSpec);
            addSplitStartResult(response, fileSpec, text, code);
        }
    }

    // ---- volume clone checks ----
    std::list<std::string> volStatus;
    std::list<SoftPointer*> volFailed;
    std::list<std::string> volFilerNames;
    fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt) {
        SoftPointer* fileSpec = *fsIt;
        const std::string filerName = filerNameOfVolume(**it);
        volFilerNames.push_back(filerName);
        if (endsWithName(volFailed, fileSpec)) {
            volStatus.push_back("NO");
            continue;
        }
        int32_t code = 0;
        std::string text;
        bool ok = checkVolumeClone(**it, filerName, false, code, text);
        if (ok) {
            int status = 0;
            FilerVolume* volume = FilerVolume::acquire(this, status, **it);
            bool busy = false;
            status = volume != nullptr ? volume->hasBusySnapshot(busy) : status;
            if (volume != nullptr) FilerVolume::release(volume);
            if (status != 0) {
                ok = false;
                code = CS_MSG_NOT_SPLITTABLE;
                text = "Could not get lun clone information for storage system volume" +
                       (*it)->getName();
            } else if (busy) {
                ok = false;
                code = CS_MSG_NOT_SPLITTABLE;
                text =
                    "Storage system Volume " + (*it)->getName() + " contains restricted snapshots";
            }
        }
        if (ok) {
            int64_t estimate = 0, aggrFree = 0, total = 0;
            std::string container;
            int status = cloneSPlitEstimate(**it, container, estimate, aggrFree, total);
            if (status != 0) {
                ok = false;
                code = CS_MSG_START_FAILED;
                text = "Failed to get Volume clone estimate.";
                setHcal(3115, "Failed to get Volume clone estimate for " + (*it)->getName());
                reportCloneSplitError(
                    status, CRBL_FATALERROR_LEVEL, 3115,
                    "Failed to get Volume clone estimate for  " + (*it)->getName() + ".");
            } else if (estimate > aggrFree && !force) {
                ok = false;
                code = CS_MSG_START_FAILED;
                text = "No Space to split Volume.";
            }
        }
        if (ok) {
            volStatus.push_back("OK");
        } else {
            volStatus.push_back("NO");
            volFailed.push_back(fileSpec);
            addSplitStartResult(response, fileSpec, text, code);
        }
    }

    // ---- the management server's write check: a failure starts nothing at all ----
    int status = checkOwmAccessForSplit(response, lists.lunClones, lists.lunFileSpecs, lunStatus,
                                        lunFailed, kCloneTypeLun);
    if (status != 0) return status;
    status = checkOwmAccessForSplit(response, lists.volClones, lists.volFileSpecs, volStatus,
                                    volFailed, kCloneTypeVolume);
    if (status != 0) return status;

    bool anyStarted = false;
    // ---- LUN clone splits ----
    std::list<SoftPointer*> lunStarted;
    auto st = lunStatus.begin();
    fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt, ++st) {
        SoftPointer* fileSpec = *fsIt;
        if (*st == "NO") continue;
        if (holdsName(lunFailed, fileSpec)) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::clone_split_start: %s skipped, its filespec failed\n",
                     (*it)->getName().c_str());
            continue;
        }
        if (holdsName(lunStarted, *it)) {
            addSplitStartResult(response, fileSpec, kCloneTypeLun, 0);
            continue;
        }
        Viziz* lun = Viziz::acquire(this, status, **it);
        FilerVolume* volume = lun != nullptr ? lun->getFilerVolume() : nullptr;
        if (volume == nullptr) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::clone_split_start: cannot acquire %s or its volume\n",
                     (*it)->getName().c_str());
            if (lun != nullptr) Viziz::release(lun);
            continue;
        }
        status = volume->splitViziz(**it);
        FilerVolume::release(volume);
        Viziz::release(lun);
        if (status == 0) {
            addSplitStartResult(response, fileSpec, kCloneTypeLun, 0);
            lunStarted.push_back(*it);
            anyStarted = true;
        } else {
            addSplitStartResult(response, fileSpec, firstErrorText(), CS_MSG_START_FAILED);
            lunFailed.push_back(fileSpec);
            setHcal(3102, "Cannot split lun " + (*it)->getName());
            reportCloneSplitError(status, CRBL_FATALERROR_LEVEL, 3102,
                                  "Cannot split lun " + (*it)->getName() + ".");
        }
    }

    // ---- volume clone splits ----
    std::list<SoftPointer*> volStarted;
    st = volStatus.begin();
    fsIt = lists.volFileSpecs.begin();
    auto nameIt = volFilerNames.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end();
         ++it, ++fsIt, ++st, ++nameIt) {
        SoftPointer* fileSpec = *fsIt;
        if (*st == "NO" || holdsName(volFailed, fileSpec)) continue;
        if (holdsName(volStarted, *it)) {
            addSplitStartResult(response, fileSpec, kCloneTypeVolume, 0);
            continue;
        }
        SoftPointer* filerSp = nullptr;
        Filer* filer = nullptr;
        FilerVolume* volume = nullptr;
        if (Filer::makeCname(this, *nameIt, filerSp) == 0 && filerSp != nullptr)
            filer = Filer::acquire(this, status, *filerSp);
        delete filerSp;
        if (filer != nullptr) volume = FilerVolume::acquire(this, status, **it);
        if (volume == nullptr) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::clone_split_start: cannot acquire %s or its system\n",
                     (*it)->getName().c_str());
            if (filer != nullptr) Filer::release(filer);
            continue;
        }
        const std::string name = (*it)->getName();
        const std::string::size_type at = name.find(":/");
        const std::string volName = at == std::string::npos ? name : name.substr(at + 6);
        status = filer->volume_clone_split(volName);
        FilerVolume::release(volume);
        Filer::release(filer);
        if (status == 0) {
            addSplitStartResult(response, fileSpec, kCloneTypeVolume, 0);
            volStarted.push_back(*it);
            anyStarted = true;
        } else {
            addSplitStartResult(response, fileSpec, firstErrorText(), CS_MSG_START_FAILED);
            volFailed.push_back(fileSpec);
            setHcal(3103, "Cannot split Twinvol " + name);
            reportCloneSplitError(status, CRBL_FATALERROR_LEVEL, 3103,
                                  "Cannot split Twinvol " + name + ".");
        }
    }
    return anyStarted ? 0 : CRBL_ERROR_CLONE_SPLIT_OPERATION;
}
