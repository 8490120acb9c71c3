// The snapshot mode of the clone split estimate: the space splitting clones made from a
// snapshot would take, worked out from the snapshot's table of contents before such clones
// exist. Every result is named after the snapshot.
#include <algorithm>
#include <memory>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/CloneSplitOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kInvalidFull = "Snapshot Name is Invalid, please specify full snapname";
constexpr const char* kInternal = "Internal error";
constexpr const char* kLunsNotInSnapshot = "lun(s) specified does not exist in the snapshot.";

bool lessByName(const SoftPointer* a, const SoftPointer* b) {
    return a->getName() < b->getName();
}
bool sameName(const SoftPointer* a, const SoftPointer* b) {
    return a->getName() == b->getName();
}

}  // namespace

int CloneSplitOperation::populateFileSpecsFromSnapShots(void* request, void* response) {
    auto* req = static_cast<_KVCloneSplit__KVCloneSplitEstimate*>(request);
    auto* resp = static_cast<_KVCloneSplit__KVCloneSplitEstimateResponse*>(response);
    struct soap* soap = soapContext();
    const std::string snapName = m_snapNames.empty() ? "" : m_snapNames.front();
    std::unique_ptr<SoftPointer> snapSp;
    // Results before the snapshot's soft pointer exists carry the name as given.
    auto result = [&](const char* text, int32_t code) {
        addSplitEstimateRecord(soap, resp, snapSp ? displayNameOf(snapSp.get()) : snapName, "",
                               text, code, true, 0, 0, 0, 0, true);
    };
    const std::string::size_type first = snapName.find(':');
    if (first == std::string::npos || first == 0 ||
        snapName.find(':', first + 1) == std::string::npos) {
        result(kInvalidFull, CS_MSG_INVALID_INPUT);
        return 0;
    }
    SoftPointer* made = nullptr;
    int status = Snapshot::makeCname(this, snapName, made);
    if (status != 0 || made == nullptr) {
        result(kInvalidFull, CS_MSG_INVALID_INPUT);
        return status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    snapSp.reset(made);
    Snapshot* snapshot = Snapshot::acquire(this, status, *snapSp);
    if (snapshot == nullptr) {
        result("Snapshot Name is Invalid", CS_MSG_INVALID_INPUT);
        return status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    std::unique_ptr<Snapshot, int (*)(Snapshot*)> held(snapshot, Snapshot::release);
    status = Snapshot::checkSnapnameSyntax(this, snapName);
    if (status == 0)
        status = Snapshot::checkSnapname(this, snapName, snapshot->getFilerVolumeSoftPointer());
    if (status != 0) {
        result("Snapshot Name is Invalid", CS_MSG_INVALID_INPUT);
        return status;
    }
    status = snapshot->checkExistence();
    if (status != 0) {
        result("Snapshot does not exist", CS_MSG_INVALID_INPUT);
        return status;
    }
    if (!snapshot->isCreatedByKelvane()) {
        result("Snapshot is not created by Kelvane.", CS_MSG_SNAPSHOT_NOT_OURS);
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    std::unique_ptr<SnapshotTOC> toc(new SnapshotTOC(snapshot, ""));
    STOC_info* info = nullptr;
    status = toc->readSTOC(info);
    if (status != 0) {
        result(kInternal, CS_MSG_INVALID_INPUT);
        return status;
    }
    const bool flagGiven = req != nullptr && req->IsLunClone != nullptr;
    const bool lunClones = flagGiven && *req->IsLunClone != 0;
    if (lunClones) {
        int major = 0;
        int minor = 0;
        const bool recent =
            toc->getProductVersion(major, minor) == 0 && (major > 4 || (major == 4 && minor >= 2));
        if (!recent) {
            result("Snapshot is not taken with Kelvane 4.2 or above.", CS_MSG_OPERATION_FAILED);
            return CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
    }
    // Device records of the given file specs.
    std::list<FileSpec*> devices;
    auto releaseDevices = [&] {
        for (FileSpec* device : devices) FileSpec::release(device);
        devices.clear();
    };
    for (SoftPointer* fsSp : m_fileSpecList) {
        FileSpec* fileSpec = FileSpec::acquire(this, status, *fsSp);
        if (fileSpec == nullptr) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            releaseDevices();
            return status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
        FileSpec* device = nullptr;
        status = toc->getFileSpecDevFromSTOC(fileSpec, device);
        FileSpec::release(fileSpec);
        if (status != 0 || device == nullptr) {
            result("Filespec(s) specified does not exist in the snapshot", CS_MSG_INVALID_INPUT);
            releaseDevices();
            return status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION;
        }
        devices.push_back(device);
    }
    // LUN names of the snapshot.
    std::list<std::string> names;
    toc->getAllLunNamesFromSTOC(names);
    if (info != nullptr && info->basedevice_info != nullptr &&
        info->basedevice_info->lun_info != nullptr) {
        const STOC_luninfo* lun = info->basedevice_info->lun_info;
        if (lun->filer_name && lun->filervol_name && lun->lun_name)
            names.push_back(std::string(lun->filer_name) + ":" + lun->filervol_name + "/" +
                            lun->lun_name);
    }
    names.sort();
    names.unique();
    std::list<SoftPointer*> luns;
    auto done = [&](int ret) {
        releaseDevices();
        SoftPointer::clearList(luns);
        return ret;
    };
    for (const std::string& name : names) {
        const std::string::size_type at = name.find(":/");
        SoftPointer* filerSp = nullptr;
        SoftPointer* lunSp = nullptr;
        status = at == std::string::npos ? CRBL_ERROR_CLONE_SPLIT_OPERATION
                                         : Filer::makeCname(this, name.substr(0, at), filerSp);
        if (status == 0) status = Viziz::makeCname(this, *filerSp, name.substr(at + 1), lunSp);
        delete filerSp;
        if (status != 0) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status);
        }
        luns.push_back(lunSp);
    }
    if (luns.empty()) {
        result("lun(s) do not exist in the snapshot.", CS_MSG_INVALID_INPUT);
        return done(0);
    }
    if (!m_vizizSoftPointerList.empty()) {
        for (auto it = luns.begin(); it != luns.end();) {
            bool named = false;
            for (const SoftPointer* given : m_vizizSoftPointerList)
                if (given->getName() == (*it)->getName()) named = true;
            if (named) {
                ++it;
            } else {
                delete *it;
                it = luns.erase(it);
            }
        }
        if (luns.empty()) {
            result(kLunsNotInSnapshot, CS_MSG_INVALID_INPUT);
            return done(0);
        }
    }
    if (!devices.empty()) {
        SoftPointer::clearList(luns);
        for (FileSpec* device : devices) {
            std::list<SoftPointer*> found;
            status = toc->getVizizSpsFromSTOC(device, found);
            if (status != 0) {
                SoftPointer::clearList(found);
                result(kLunsNotInSnapshot, CS_MSG_INVALID_INPUT);
                return done(status);
            }
            for (SoftPointer* sp : found) luns.push_back(sp);
        }
    }
    luns.sort(lessByName);
    for (auto it = luns.begin(); it != luns.end();) {
        auto next = std::next(it);
        if (next != luns.end() && sameName(*it, *next)) {
            delete *next;
            luns.erase(next);
        } else {
            it = next;
        }
    }
    if (!flagGiven) {
        result("Please sepcify clone type.", CS_MSG_INVALID_INPUT);
        return done(0);
    }
    const std::string resultName = displayNameOf(snapSp.get());
    for (SoftPointer* lunSp : luns) {
        Viziz* lun = Viziz::acquire(this, status, *lunSp);
        if (lun == nullptr) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        std::unique_ptr<Viziz, int (*)(Viziz*)> heldLun(lun, Viziz::release);
        SoftPointer* volSp = lun->getFilerVolSoftPtr();
        Filer* filer = lun->getFilerSoftPtr() != nullptr && volSp != nullptr
                           ? Filer::acquire(this, status, *lun->getFilerSoftPtr())
                           : nullptr;
        if (filer == nullptr) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status != 0 ? status : CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        std::unique_ptr<Filer, int (*)(Filer*)> heldFiler(filer, Filer::release);
        if (lunClones) {
            const int64_t available = static_cast<int64_t>(filer->getAvailableSpace(*volSp));
            addSplitEstimateRecord(soap, resp, resultName, volSp->getName(), "", 0, true,
                                   static_cast<int64_t>(lun->getSize()), 0, available, 0, false);
            continue;
        }
        const int64_t total = static_cast<int64_t>(filer->getTotalVolumeSize(*volSp));
        if (total < 0) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            return done(CRBL_ERROR_CLONE_SPLIT_OPERATION);
        }
        FilerQuillon* quillon = filer->getQuillon();
        const std::string volName = volSp->getName().substr(volSp->getName().rfind('/') + 1);
        std::string aggregate;
        uint64_t free = 0;
        status = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                    : quillon->volume_container_aggr(volName, aggregate);
        if (status == 0) status = quillon->aggr_space_info(aggregate, free);
        if (status != 0) {
            result(kInternal, CS_MSG_INVALID_INPUT);
            return done(status);
        }
        addSplitEstimateRecord(soap, resp, resultName,
                               std::string(filer->getObjectName()) + ":" + aggregate, "", 0, true,
                               total, total, static_cast<int64_t>(free), 0, true);
    }
    return done(0);
}
