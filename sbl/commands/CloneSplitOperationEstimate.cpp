// Clone split estimate: per LUN clone and volume clone the space a split takes and the space
// its container has, with totals that count each container once.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

// Answers an estimate request in two passes over the LUN clones and volume clones. The first pass
// checks each clone and notes "OK" or "NO" in a status list that runs parallel to the clone list;
// the second asks for figures for clones that passed and adds their records. A refused clone
// doesn't stop the others: its file spec gets an error record and the loops go on. A request that
// names a snapshot leaves for the snapshot mode before either pass, once the response has its
// starting values.
#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int64_t kNoVolumeSize = -1;  // all ones: the volume is not in the cached list

// Whether the container is new in this phase (then it is remembered).
bool firstOf(std::list<std::string>& seen, const std::string& container) {
    for (const std::string& name : seen)
        if (name == container) return false;
    // Containers A, B, A give true, true, false, so the third record is marked as a repeat.
    seen.push_back(container);
    return true;
}

}  // namespace

// Iterators over clones, file specs, filers and statuses advance together, so an entry added to or
// skipped in one list must have its counterpart in the others.
int CloneSplitOperation::clone_split_estimate(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitEstimate*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitEstimateResponse*>(response);
    struct soap* soap = soapContext();
    if (resp != nullptr) {
        // A Summary already present is reused, a missing one is allocated, and both start with
        // zero totals. The second null test covers an allocation that yields nothing.
        if (resp->Summary == nullptr)
            resp->Summary = soap_new_KVCloneSplit__SplitEstimateResult(soap);
        if (resp->Summary != nullptr)
            resp->Summary->OwnedSpace = resp->Summary->SharedSpace = resp->Summary->RequiredSpace =
                resp->Summary->AvailableSpace = 0;
        if (resp->spaceSufficient == nullptr)
            resp->spaceSufficient = soaprecord::value<bool>(soap, true);
        else
            *resp->spaceSufficient = true;
    }
    // Placed before the test for empty lists because the snapshot mode can work without file specs
    // or LUNs in the request.
    if (req != nullptr && req->SnapshotName != nullptr)
        return populateFileSpecsFromSnapShots(request, response);
    if (m_fileSpecList.empty() && m_vizizSoftPointerList.empty()) {
        // There is no file spec to name here, so the record carries a null one, and the same text
        // is set as the overall message.
        addSplitEstimateResult(response, nullptr, "", "No filespec passed.", CS_MSG_INVALID_INPUT,
                               true, 0, 0, 0, 0, true);
        setEstimateMessage(soap, resp, "No filespec passed.", CS_MSG_INVALID_INPUT);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    CloneLists lists;
    populateClonesLists(response, lists);
    const std::list<SoftPointer*> filers = filersOfLuns(lists.lunClones);
    bool failed = false;
    int ret = 0;

    // ---- checks ----
    std::list<std::string> lunStatus;
    std::list<SoftPointer*> lunFailed;
    auto filerIt = filers.begin();
    auto fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt) {
        // If the filer list runs out the pointer is null, and checkLunClone turns that into a
        // refusal.
        SoftPointer* filerSp = filerIt != filers.end() ? *filerIt++ : nullptr;
        SoftPointer* fileSpec = *fsIt;
        // Neighbouring clones of one file spec share a single error record: once the first is
        // refused, the rest are marked without being checked.
        if (endsWithName(lunFailed, fileSpec)) {
            CS_TRACE(CRBL_VERBOSE_LEVEL,
                     "CloneSplitOperation::clone_split_estimate: %s failed already\n",
                     fileSpec->getName().c_str());
            // The status is pushed even for a skipped clone; otherwise the figures pass would read
            // the status of the wrong LUN.
            lunStatus.push_back("NO");
            continue;
        }
        int32_t code = 0;
        std::string text;
        if (checkLunClone(**it, filerSp, true, code, text)) {
            lunStatus.push_back("OK");
            ret = 0;
        } else {
            lunStatus.push_back("NO");
            lunFailed.push_back(fileSpec);
            addSplitEstimateResult(response, fileSpec, "", text, code, true, 0, 0, 0, 0, false);
            failed = true;
            ret = CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
    }
    std::list<std::string> volStatus;
    std::list<SoftPointer*> volFailed;
    fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt) {
        SoftPointer* fileSpec = *fsIt;
        // Passed on because checkVolumeClone needs the filer name to build the parent snapshot's
        // full name.
        const std::string filerName = filerNameOfVolume(**it);
        if (endsWithName(volFailed, fileSpec)) {
            volStatus.push_back("NO");
            continue;
        }
        int32_t code = 0;
        std::string text;
        if (checkVolumeClone(**it, filerName, true, code, text)) {
            volStatus.push_back("OK");
            ret = 0;
        } else {
            volStatus.push_back("NO");
            volFailed.push_back(fileSpec);
            addSplitEstimateResult(response, fileSpec, "", text, code, true, 0, 0, 0, 0, true);
            failed = true;
            ret = CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
    }

    // ---- figures ----
    std::list<std::string> seen;
    auto st = lunStatus.begin();
    fsIt = lists.lunFileSpecs.begin();
    for (auto it = lists.lunClones.begin(); it != lists.lunClones.end(); ++it, ++fsIt, ++st) {
        SoftPointer* fileSpec = *fsIt;
        // One bad LUN rules out its whole file spec. If LUNs a and b belong to the same spec and b
        // was refused, a is skipped here although its own status is "OK". The list also grows in
        // this loop, so a failed estimate drops the spec's later LUNs.
        if (*st == "NO" || holdsName(lunFailed, fileSpec)) continue;
        int64_t lunSize = 0, occupied = 0, available = 0, dataSize = 0;
        std::string container;
        // This overload fills four figures for a LUN; the volume overload below takes the
        // container first and fills three.
        ret = cloneSPlitEstimate(**it, lunSize, occupied, available, dataSize, container);
        if (ret != 0) {
            addSplitEstimateResult(response, fileSpec, "", "Failed to get estimate",
                                   CS_MSG_ESTIMATE_FAILED, true, 0, 0, 0, 0, false);
            lunFailed.push_back(fileSpec);
            failed = true;
            continue;
        }
        addSplitEstimateResult(response, fileSpec, container, "", 0, firstOf(seen, container),
                               lunSize, occupied, available, dataSize, false);
    }
    // LUN and volume phases count containers separately. Without the reset, a container already
    // met in the LUN phase would be marked as a repeat for its first volume.
    seen.clear();
    st = volStatus.begin();
    fsIt = lists.volFileSpecs.begin();
    for (auto it = lists.volClones.begin(); it != lists.volClones.end(); ++it, ++fsIt, ++st) {
        SoftPointer* fileSpec = *fsIt;
        if (*st == "NO") continue;
        int64_t estimate = 0, aggrFree = 0, total = 0;
        std::string container;
        ret = cloneSPlitEstimate(**it, container, estimate, aggrFree, total);
        // A total of -1 is treated as a failed estimate even when the call itself returned 0, so
        // that it never reaches a record as a size.
        if (ret != 0 || total == kNoVolumeSize) {
            addSplitEstimateResult(response, fileSpec, "", "Failed to get estimate",
                                   CS_MSG_ESTIMATE_FAILED, true, 0, 0, 0, 0, true);
            volFailed.push_back(fileSpec);
            failed = true;
            continue;
        }
        const bool first = firstOf(seen, container);
        Held<FilerVolume> volume(FilerVolume::acquire(this, ret, **it));
        bool newer = false;
        if (volume) ret = volume->checkForNewerSnapshots(newer);
        if (!volume || ret != 0) {
            CS_TRACE(
                CRBL_INFO_LEVEL,
                "CloneSplitOperation::clone_split_estimate: newer-snapshot test of %s failed\n",
                (*it)->getName().c_str());
            continue;
        }
        std::string text;
        // The comparison with the parent volume runs only when newer snapshots exist; otherwise
        // the text stays empty.
        if (newer) {
            Filer* filer = volume->getFilerSoftPtr() != nullptr
                               ? Filer::acquire(this, ret, *volume->getFilerSoftPtr())
                               : nullptr;
            bool differs = false;
            if (filer != nullptr)
                ret = filer->compareFilerVolumeSnapshots(volume->getCloneParentVolume(),
                                                         volume->getVolumeName(), differs);
            // Released by hand because this pointer isn't in a holder. The test below reads just
            // the pointer's value, not the object.
            if (filer != nullptr) Filer::release(filer);
            if (filer == nullptr || ret != 0) {
                CS_TRACE(CRBL_INFO_LEVEL,
                         "CloneSplitOperation::clone_split_estimate: snapshot comparison of %s "
                         "failed\n",
                         (*it)->getName().c_str());
                continue;
            }
            // This is a warning, not a failure: the record keeps code 0 and its figures, and the
            // text names the volume whose snapshots would go.
            if (differs)
                text = (*it)->getName() + " contains snapshot(s) that will be " +
                       "deleted if split is attempted on this spec";
        }
        volume.reset();
        // The figures follow the order of the LUN record: space needed, volume total, free space
        // of the container, and 0 for the data size, which this overload doesn't supply.
        addSplitEstimateResult(response, fileSpec, container, text, 0, first, estimate, total,
                               aggrFree, 0, true);
    }
    // A single failed clone is enough for the failure message; records already added for other
    // clones stay in the response.
    if (failed)
        setEstimateMessage(soap, resp, "Clone Split Estimate Failed", CS_MSG_ESTIMATE_FAILED);
    else
        setEstimateMessage(soap, resp, "", 0);
    return ret;
}
