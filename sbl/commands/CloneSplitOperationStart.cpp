// Clone split start: the checks of the estimate plus a space test the force flag overrides,
// then one split per clone. A refused or failing clone gets its result and the others go on.
#include <iterator>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/HeldObject.h"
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
    SplitStartChecks checks;

    // ---- LUN clone checks ----
    startCheckLunClones(response, lists, force, checks);

    // ---- volume clone checks ----
    startCheckVolumeClones(response, lists, force, checks);

    // ---- the management server's write check: a failure starts nothing at all ----
    int status = checkOwmAccessForSplit(response, lists.lunClones, lists.lunFileSpecs,
                                        checks.lunStatus, checks.lunFailed, kCloneTypeLun);
    if (status != 0) return status;
    status = checkOwmAccessForSplit(response, lists.volClones, lists.volFileSpecs, checks.volStatus,
                                    checks.volFailed, kCloneTypeVolume);
    if (status != 0) return status;

    // ---- LUN clone splits ----
    bool anyStarted = startLunSplits(response, lists, checks);
    // ---- volume clone splits ----
    if (startVolumeSplits(response, lists, checks)) anyStarted = true;
    return anyStarted ? 0 : CRBL_ERROR_CLONE_SPLIT_OPERATION;
}

void CloneSplitOperation::startCheckLunClones(void* response, const CloneLists& lists, bool force,
                                              SplitStartChecks& checks) {
    const std::list<SoftPointer*> filers = filersOfLuns(lists.lunClones);
    auto filerIt = filers.begin();
    auto fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt) {
        SoftPointer* filerSp = filerIt != filers.end() ? *filerIt++ : nullptr;
        SoftPointer* fileSpec = *fsIt;
        if (endsWithName(checks.lunFailed, fileSpec)) {
            checks.lunStatus.push_back("NO");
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
            checks.lunStatus.push_back("OK");
        } else {
            checks.lunStatus.push_back("NO");
            checks.lunFailed.push_back(fileSpec);
            addSplitStartResult(response, fileSpec, text, code);
        }
    }
}

void CloneSplitOperation::startCheckVolumeClones(void* response, const CloneLists& lists,
                                                 bool force, SplitStartChecks& checks) {
    auto fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt) {
        SoftPointer* fileSpec = *fsIt;
        const std::string filerName = filerNameOfVolume(**it);
        checks.volFilerNames.push_back(filerName);
        if (endsWithName(checks.volFailed, fileSpec)) {
            checks.volStatus.push_back("NO");
            continue;
        }
        int32_t code = 0;
        std::string text;
        bool ok = checkVolumeClone(**it, filerName, false, code, text);
        if (ok) {
            int status = 0;
            bool busy = false;
            {
                Held<FilerVolume> volume(FilerVolume::acquire(this, status, **it));
                status = volume ? volume->hasBusySnapshot(busy) : status;
            }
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
            checks.volStatus.push_back("OK");
        } else {
            checks.volStatus.push_back("NO");
            checks.volFailed.push_back(fileSpec);
            addSplitStartResult(response, fileSpec, text, code);
        }
    }
}

bool CloneSplitOperation::startLunSplits(void* response, const CloneLists& lists,
                                         SplitStartChecks& checks) {
    bool anyStarted = false;
    int status = 0;
    std::list<SoftPointer*> lunStarted;
    auto st = checks.lunStatus.begin();
    auto fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt, ++st) {
        SoftPointer* fileSpec = *fsIt;
        if (*st == "NO") continue;
        if (holdsName(checks.lunFailed, fileSpec)) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::clone_split_start: %s skipped, its filespec failed\n",
                     (*it)->getName().c_str());
            continue;
        }
        if (holdsName(lunStarted, *it)) {
            addSplitStartResult(response, fileSpec, kCloneTypeLun, 0);
            continue;
        }
        Held<Viziz> lun(Viziz::acquire(this, status, **it));
        Held<FilerVolume> volume(lun ? lun->getFilerVolume() : nullptr);
        if (!volume) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::clone_split_start: cannot acquire %s or its volume\n",
                     (*it)->getName().c_str());
            continue;
        }
        status = volume->splitViziz(**it);
        volume.reset();
        lun.reset();
        if (status == 0) {
            addSplitStartResult(response, fileSpec, kCloneTypeLun, 0);
            lunStarted.push_back(*it);
            anyStarted = true;
        } else {
            addSplitStartResult(response, fileSpec, firstErrorText(), CS_MSG_START_FAILED);
            checks.lunFailed.push_back(fileSpec);
            setHcal(3102, "Cannot split lun " + (*it)->getName());
            reportCloneSplitError(status, CRBL_FATALERROR_LEVEL, 3102,
                                  "Cannot split lun " + (*it)->getName() + ".");
        }
    }
    return anyStarted;
}

bool CloneSplitOperation::startVolumeSplits(void* response, const CloneLists& lists,
                                            SplitStartChecks& checks) {
    bool anyStarted = false;
    int status = 0;
    std::list<SoftPointer*> volStarted;
    auto st = checks.volStatus.begin();
    auto fsIt = lists.volFileSpecs.begin();
    auto nameIt = checks.volFilerNames.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end();
         ++it, ++fsIt, ++st, ++nameIt) {
        SoftPointer* fileSpec = *fsIt;
        if (*st == "NO" || holdsName(checks.volFailed, fileSpec)) continue;
        if (holdsName(volStarted, *it)) {
            addSplitStartResult(response, fileSpec, kCloneTypeVolume, 0);
            continue;
        }
        Held<Filer> filer;
        Held<FilerVolume> volume;
        {
            SoftPointer* madeFilerSp = nullptr;
            const int madeStatus = Filer::makeCname(this, *nameIt, madeFilerSp);
            HeldSoftPointer filerSp(madeFilerSp);
            if (madeStatus == 0 && filerSp) filer.reset(Filer::acquire(this, status, *filerSp));
        }
        if (filer) volume.reset(FilerVolume::acquire(this, status, **it));
        if (!volume) {
            CS_TRACE(CRBL_INFO_LEVEL,
                     "CloneSplitOperation::clone_split_start: cannot acquire %s or its system\n",
                     (*it)->getName().c_str());
            continue;
        }
        const std::string name = (*it)->getName();
        const std::string::size_type at = name.find(":/");
        const std::string volName = at == std::string::npos ? name : name.substr(at + 6);
        status = filer->volume_clone_split(volName);
        volume.reset();
        filer.reset();
        if (status == 0) {
            addSplitStartResult(response, fileSpec, kCloneTypeVolume, 0);
            volStarted.push_back(*it);
            anyStarted = true;
        } else {
            addSplitStartResult(response, fileSpec, firstErrorText(), CS_MSG_START_FAILED);
            checks.volFailed.push_back(fileSpec);
            setHcal(3103, "Cannot split Twinvol " + name);
            reportCloneSplitError(status, CRBL_FATALERROR_LEVEL, 3103,
                                  "Cannot split Twinvol " + name + ".");
        }
    }
    return anyStarted;
}
