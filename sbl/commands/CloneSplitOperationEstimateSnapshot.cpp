// The snapshot mode of the clone split estimate: the space splitting clones made from a
// snapshot would take, worked out from the snapshot's table of contents before such clones
// exist. Every result is named after the snapshot.
#include <algorithm>
#include <memory>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

// Works out split estimates for clones that could be made from a snapshot, in four steps that
// share one SnapshotEstimate. The steps open and validate the snapshot, look up device records for
// the given file specs, settle the list of LUNs, and add one record per LUN. The first three
// return true to stop the run, having put an error record in the response and the return value in
// code. The order is fixed: the table of contents opened first feeds the next two steps, and the
// device records decide which LUNs are used.
#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kInvalidFull = "Snapshot Name is Invalid, please specify full snapname";
constexpr const char* kInternal = "Internal error";
constexpr const char* kLunsNotInSnapshot = "lun(s) specified does not exist in the snapshot.";

// Orders by name rather than by address, so that equal names end up side by side for the duplicate
// removal that uses sameName.
bool lessByName(const SoftPointer* a, const SoftPointer* b) {
    return a->getName() < b->getName();
}
bool sameName(const SoftPointer* a, const SoftPointer* b) {
    return a->getName() == b->getName();
}

}  // namespace

// What the snapshot mode works with: the snapshot, its table of contents, the device records
// of the given host entities and the LUNs whose estimates are answered. The devices and LUNs go
// first, the snapshot's soft pointer last.
struct CloneSplitOperation::SnapshotEstimate {
    CloneSplitOperation& op;
    struct soap* soap;
    _KVCloneSplit__KVCloneSplitEstimateResponse* resp;
    // The first four members are filled by position in populateFileSpecsFromSnapShots, so their
    // order has to match that initializer.
    std::string snapName;
    // Tells an omitted clone type from an explicit false, since lunClones is false in both cases.
    bool flagGiven = false;
    bool lunClones = false;
    // Members are destroyed in reverse order of declaration. The table of contents is built on the
    // snapshot, and the snapshot is acquired through this soft pointer, so each must be declared
    // after what it depends on.
    HeldSoftPointer snapSp{};
    Held<Snapshot> snapshot{};
    std::unique_ptr<SnapshotTOC> toc{};
    // Set by readSTOC; estimateLunsOfSnapshot tests it for null before use.
    STOC_info* info = nullptr;
    SoftPointerList luns{};
    HeldList<FileSpec> devices{};
    // Results before the snapshot's soft pointer exists carry the name as given.
    void result(const char* text, int32_t code) {
        addSplitEstimateRecord(soap, resp, snapSp ? op.displayNameOf(snapSp.get()) : snapName, "",
                               text, code, true, 0, 0, 0, 0, true);
    }
};

// With no snapshot name the estimate starts with an empty string, which estimateOpenSnapshot
// rejects as invalid.
int CloneSplitOperation::populateFileSpecsFromSnapShots(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitEstimate*>(request);
    SnapshotEstimate estimate{*this, soapContext(),
                              static_cast<_KVCloneSplit__KVCloneSplitEstimateResponse*>(response),
                              m_snapNames.empty() ? "" : m_snapNames.front()};
    estimate.flagGiven = req != nullptr && req->IsLunClone != nullptr;
    estimate.lunClones = estimate.flagGiven && *req->IsLunClone != 0;
    int code = 0;
    // The step's return value says whether to stop, not whether it failed: code can be 0 while the
    // error is told in the response alone.
    if (estimateOpenSnapshot(estimate, code)) return code;
    // Device records of the given host entities.
    if (estimateDeviceRecords(estimate, code)) return code;
    // LUN names of the snapshot.
    if (estimateLunsOfSnapshot(estimate, code)) return code;
    return estimateRecordsOfLuns(estimate);
}

// Tests run from cheap to costly: the form of the name, the objects, existence, origin, and then
// reading the table of contents. On success snapSp, snapshot, toc and info are set for the later
// steps.
bool CloneSplitOperation::estimateOpenSnapshot(SnapshotEstimate& e, int& code) {
    const std::string& snapName = e.snapName;
    // A full name needs two colons and a non-empty first part. "f1:/vol/v1:s1" passes, while "s1",
    // "f1:/vol/v1" and ":/vol/v1:s1" are refused.
    const std::string::size_type first = snapName.find(':');
    if (first == std::string::npos || first == 0 ||
        snapName.find(':', first + 1) == std::string::npos) {
        e.result(kInvalidFull, CS_MSG_INVALID_INPUT);
        code = 0;
        return true;
    }
    SoftPointer* made = nullptr;
    int status = Snapshot::makeCname(this, snapName, made);
    if (status != 0 || made == nullptr) {
        e.result(kInvalidFull, CS_MSG_INVALID_INPUT);
        // If the call reports 0 but made no object, a general error code is used, so the caller
        // doesn't take the stop for success.
        code = status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
        return true;
    }
    // From here on, result() names its records by the soft pointer's display name instead of the
    // name as given.
    e.snapSp.reset(made);
    e.snapshot.reset(Snapshot::acquire(this, status, *e.snapSp));
    if (!e.snapshot) {
        e.result("Snapshot Name is Invalid", CS_MSG_INVALID_INPUT);
        code = status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
        return true;
    }
    Snapshot* snapshot = e.snapshot.get();
    status = Snapshot::checkSnapnameSyntax(this, snapName);
    // The check against the volume runs only when the syntax check passed, and its status then
    // replaces the first one.
    if (status == 0)
        status = Snapshot::checkSnapname(this, snapName, snapshot->getFilerVolumeSoftPointer());
    if (status != 0) {
        e.result("Snapshot Name is Invalid", CS_MSG_INVALID_INPUT);
        code = status;
        return true;
    }
    status = snapshot->checkExistence();
    if (status != 0) {
        e.result("Snapshot does not exist", CS_MSG_INVALID_INPUT);
        code = status;
        return true;
    }
    if (!snapshot->isCreatedByKelvane()) {
        e.result("Snapshot is not created by Kelvane.", CS_MSG_SNAPSHOT_NOT_OURS);
        code = CRBL_ERROR_CLONE_SPLIT_OPERATION;
        return true;
    }
    e.toc.reset(new SnapshotTOC(snapshot, ""));
    status = e.toc->readSTOC(e.info);
    if (status != 0) {
        e.result(kInternal, CS_MSG_INVALID_INPUT);
        code = status;
        return true;
    }
    // The version matters for LUN clones alone. 4.1 is refused, 4.2 and 5.0 pass, and a version
    // that can't be read counts as too old.
    if (e.lunClones) {
        int major = 0;
        int minor = 0;
        const bool recent = e.toc->getProductVersion(major, minor) == 0 &&
                            (major > 4 || (major == 4 && minor >= 2));
        if (!recent) {
            e.result("Snapshot is not taken with Kelvane 4.2 or above.", CS_MSG_OPERATION_FAILED);
            code = CRBL_ERROR_CLONE_SPLIT_OPERATION;
            return true;
        }
    }
    return false;
}

// Collects one device per file spec. Without file specs the list stays empty, which makes the next
// step take its LUNs from the table of contents by name. One lookup failure ends the run and drops
// the devices gathered so far.
bool CloneSplitOperation::estimateDeviceRecords(SnapshotEstimate& e, int& code) {
    int status = 0;
    for (SoftPointer* fsSp : m_fileSpecList) {
        FileSpec* fileSpec = FileSpec::acquire(this, status, *fsSp);
        if (fileSpec == nullptr) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            e.devices.clear();
            code = status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
            return true;
        }
        FileSpec* device = nullptr;
        status = e.toc->getFileSpecDevFromSTOC(fileSpec, device);
        // Released before the result is tested, so the success and failure paths both give it
        // back.
        FileSpec::release(fileSpec);
        if (status != 0 || device == nullptr) {
            e.result("Filespec(s) specified does not exist in the snapshot", CS_MSG_INVALID_INPUT);
            e.devices.clear();
            code = status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
            return true;
        }
        e.devices.push_back(device);
    }
    return false;
}

// Chooses the LUNs in stages: names from the table of contents, narrowed to the LUNs given in the
// request, or replaced by the LUNs of the devices if there are any. Duplicates are then removed.
bool CloneSplitOperation::estimateLunsOfSnapshot(SnapshotEstimate& e, int& code) {
    SnapshotTOC* toc = e.toc.get();
    const STOC_info* info = e.info;
    SoftPointerList& luns = e.luns;
    // The devices go before the LUNs, whatever the outcome.
    auto done = [&](int ret) {
        e.devices.clear();
        e.luns.clear();
        code = ret;
        return true;
    };
    int status = 0;
    std::list<std::string> names;
    toc->getAllLunNamesFromSTOC(names);
    if (info != nullptr && info->basedevice_info != nullptr &&
        info->basedevice_info->lun_info != nullptr) {
        const STOC_luninfo* lun = info->basedevice_info->lun_info;
        // The base device's LUN is added only when all three parts are present. "f1", "/vol/v1"
        // and "l1" become "f1:/vol/v1/l1".
        if (lun->filer_name && lun->filervol_name && lun->lun_name)
            names.push_back(std::string(lun->filer_name) + ":" + lun->filervol_name + "/" +
                            lun->lun_name);
    }
    // unique drops only adjacent equals, so the sort must come first; the base device's LUN may
    // already be among the names.
    names.sort();
    names.unique();
    for (const std::string& name : names) {
        // For "f1:/vol/v1/l1" the mark is at 2, giving filer "f1" and path "/vol/v1/l1". A name
        // without the mark ends the run with an internal error.
        const std::string::size_type at = name.find(":/");
        SoftPointer* filerSp = nullptr;
        SoftPointer* lunSp = nullptr;
        status = at == std::string::npos ? CRBL_ERROR_CLONE_SPLIT_OPERATION
                                         : Filer::makeCname(this, name.substr(0, at), filerSp);
        // The filer's soft pointer is needed just to make the LUN's, so it is held for this turn
        // of the loop; the LUN's goes into the list.
        HeldSoftPointer filerSpHeld(filerSp);
        if (status == 0) status = Viziz::makeCname(this, *filerSp, name.substr(at + 1), lunSp);
        if (status != 0) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status);
        }
        luns.push_back(lunSp);
    }
    if (luns.empty()) {
        e.result("lun(s) do not exist in the snapshot.", CS_MSG_INVALID_INPUT);
        // Finding no LUN is told in the response, while the return value stays 0.
        return done(0);
    }
    // An empty request list means no filter, not an empty result.
    if (!m_vizizSoftPointerList.empty()) {
        for (auto it = luns.begin(); it != luns.end();) {
            bool named = false;
            for (const SoftPointer* given : m_vizizSoftPointerList)
                if (given->getName() == (*it)->getName()) named = true;
            if (named) {
                ++it;
            } else {
                it = luns.erase(it);
            }
        }
        if (luns.empty()) {
            e.result(kLunsNotInSnapshot, CS_MSG_INVALID_INPUT);
            return done(0);
        }
    }
    if (!e.devices.empty()) {
        // The LUNs found by name are discarded here, since the devices decide the selection.
        e.luns.clear();
        for (FileSpec* device : e.devices) {
            SoftPointerList found;
            status = found.fill([&](std::list<SoftPointer*>& out) {
                return toc->getVizizSpsFromSTOC(device, out);
            });
            if (status != 0) {
                found.clear();
                e.result(kLunsNotInSnapshot, CS_MSG_INVALID_INPUT);
                return done(status);
            }
            luns.splice(luns.end(), found);
        }
    }
    luns.sort(lessByName);
    // Erases the following entry and stays in place, so longer runs shrink too: a, a, a, b becomes
    // a, b.
    for (auto it = luns.begin(); it != luns.end();) {
        auto next = std::next(it);
        if (next != luns.end() && sameName(*it, *next)) {
            luns.erase(next);
        } else {
            it = next;
        }
    }
    if (!e.flagGiven) {
        e.result("Please sepcify clone type.", CS_MSG_INVALID_INPUT);
        return done(0);
    }
    // The one exit that leaves the lists filled, because estimateRecordsOfLuns still needs the
    // LUNs.
    return false;
}

// Adds one record per LUN and stops at the first failure; records added for earlier LUNs remain in
// the response beside the error record.
int CloneSplitOperation::estimateRecordsOfLuns(SnapshotEstimate& e) {
    struct soap* soap = e.soap;
    auto* resp = e.resp;
    // The devices go before the LUNs, whatever the outcome.
    auto done = [&](int ret) {
        e.devices.clear();
        e.luns.clear();
        return ret;
    };
    int status = 0;
    const std::string resultName = displayNameOf(e.snapSp.get());
    for (SoftPointer* lunSp : e.luns) {
        Held<Viziz> heldLun(Viziz::acquire(this, status, *lunSp));
        if (!heldLun) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        Viziz* lun = heldLun.get();
        SoftPointer* volSp = lun->getFilerVolSoftPtr();
        // The filer is acquired only if the LUN has both a filer and a volume pointer. A missing
        // volume thus ends in the error branch below, and volSp can be dereferenced after it.
        Held<Filer> heldFiler(lun->getFilerSoftPtr() != nullptr && volSp != nullptr
                                  ? Filer::acquire(this, status, *lun->getFilerSoftPtr())
                                  : nullptr);
        if (!heldFiler) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        Filer* filer = heldFiler.get();
        // A LUN clone's container is the volume: the LUN's size is the space needed, set against
        // the space available in that volume.
        if (e.lunClones) {
            const int64_t available = static_cast<int64_t>(filer->getAvailableSpace(*volSp));
            addSplitEstimateRecord(soap, resp, resultName, volSp->getName(), "", 0, true,
                                   static_cast<int64_t>(lun->getSize()), 0, available, 0, false);
            continue;
        }
        // A volume clone is set against its aggregate instead, with the full volume size as the
        // space needed. The signed type lets a negative size be recognised as an error.
        const int64_t total = static_cast<int64_t>(filer->getTotalVolumeSize(*volSp));
        if (total < 0) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            return done(CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        FilerQuillon* quillon = filer->getQuillon();
        // Takes the part after the last slash, so "f1:/vol/v1" gives "v1". With no slash, npos + 1
        // wraps to 0 and the whole name is kept.
        const std::string volName = volSp->getName().substr(volSp->getName().rfind('/') + 1);
        std::string aggregate;
        uint64_t free = 0;
        // A missing quillon becomes a status, and the status test on the next call then keeps the
        // null pointer from being used.
        status = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                    : quillon->volume_container_aggr(volName, aggregate);
        if (status == 0) status = quillon->aggr_space_info(aggregate, free);
        if (status != 0) {
            e.result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status);
        }
        // The aggregate is prefixed with the filer's name, as in "f1:aggr1", so equal aggregate
        // names on two filers stay distinct.
        addSplitEstimateRecord(soap, resp, resultName,
                               std::string(filer->getObjectName()) + ":" + aggregate, "", 0, true,
                               total, total, static_cast<int64_t>(free), 0, true);
    }
    return done(0);
}
