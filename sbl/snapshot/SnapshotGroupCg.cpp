// Consistent creation of snapshot groups through storage-side consistency groups (the filer
// fence). The host file systems are frozen; on every storage system of the group a consistency
// group is started over the group's volumes there, all systems in parallel, one thread each;
// then every one is committed, again in parallel, which takes the snapshots; then the file
// systems are thawed. The two phases are separate thread runs so that no system commits before
// every system has started: a start failure anywhere leaves no snapshot at all.
//
// An attempt that fails for any reason drops its error reports, warns once and hands the group
// to best effort. The steps both methods share (restricted-clone check, LUN collection, tables
// of contents, deletion by name) are here too.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/LunOccupiedSizes.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SGCG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SG, __VA_ARGS__)

namespace {

constexpr int kPortNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SG, CRBL_ERROR_NO_MEMORY);
constexpr int kInternal = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SG, CRBL_ERROR_SBL_DEV_ERROR);
constexpr int kSwitchToBestEffortMessage = 1904;
constexpr int kBadCgTimeoutMessage = 1906;
constexpr const char* kRecoveryPrefix = "create snapshot: ";
constexpr const char* kCgTimeoutKey = "snapcreate-cg-timeout";
constexpr const char* kDefaultCgTimeout = "medium";

bool noFilerFence(Operation* operation) {
    return operation != nullptr && operation->getCmdInfo() != nullptr &&
           operation->getCmdInfo()->nofilerfence != 0;
}

// The timeout class for cg-start. A value that is not one of the three (compared exactly) is
// replaced by the default with a warning on the storage system's operation; no value at all
// silently takes the default.
std::string cgTimeoutClass(Filer* filer) {
    const std::string value = config_get_string(kCgTimeoutKey);
    if (value == "urgent" || value == "medium" || value == "relaxed") return value;
    if (!value.empty()) {
        Operation* owner = filer->getOwnerOperation();
        if (owner != nullptr)
            owner->reportError("SnapshotGroup", "???", 0, CRBL_WARNING_LEVEL, kBadCgTimeoutMessage,
                               "Unexpected snapcreate-cg-timeout value %s in kelvane.conf, "
                               "changing it to %s\n",
                               value.c_str(), kDefaultCgTimeout);
    }
    return kDefaultCgTimeout;
}

}  // namespace

int SnapshotGroup::createSnapshots(Operation* operation, const std::list<SnapshotGroup*>& sgList,
                                   bool print) {
    SnapshotGroup* failed = nullptr;
    int failure = 0;
    for (SnapshotGroup* group : sgList) {
        const SnapshotGroupState state = group->getState();
        if (state == SG_STATE_PROCESSED || state == SG_STATE_FAILED) continue;
        if (state == SG_STATE_INIT) {
            failure = group->setStopIoMode(operation);
            if (failure != 0) {
                failed = group;
                break;
            }
            group->setState(SG_STATE_FILERFENCE);
        }
        if (group->getState() == SG_STATE_FILERFENCE) {
            bool supported = false;
            group->isFilerFenceSupported(operation, supported);
            if (noFilerFence(operation) || !supported) group->setState(SG_STATE_BESTEFFORT);
        }
        failure = group->createSnapshots(operation, print);
        if (failure != 0) {
            failed = group;
            break;
        }
        group->setState(SG_STATE_PROCESSED);
    }
    if (failed == nullptr) return 0;

    // The failed group's own attempt removed what it made; the groups taken before it go too.
    failed->setState(SG_STATE_FAILED);
    for (SnapshotGroup* group : sgList) {
        HeldList<Snapshot> snapshots;
        if (Snapshot::acquireList(operation, group->m_snapshotSps, snapshots) != 0) break;
        if (group->getState() == SG_STATE_PROCESSED) deleteSnapshots(operation, snapshots);
    }
    return failure;
}

int SnapshotGroup::createSnapshots(Operation* operation, bool print) {
    if (m_state == SG_STATE_BESTEFFORT) return createSnapshotsBE(operation, print);
    if (m_state != SG_STATE_FILERFENCE) {
        CRBL_ASSERT(!"SnapshotGroup::createSnapshots: group neither filer fence nor best effort");
        return 0;
    }

    // A failed attempt's errors are not the command's: best effort follows, and its errors
    // are. What a successful attempt reports (a lock file it could not delete) stays.
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    const int status = createSnapshotsFF(operation);
    if (status == 0) {
        ErrorReport::cleanErrorReportList(saved, "SnapshotGroup::createSnapshots");
        return 0;
    }
    if (operation != nullptr) {
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    }

    if (operation != nullptr)
        operation->reportError(
            "SnapshotGroup", "???", status, CRBL_WARNING_LEVEL, kSwitchToBestEffortMessage,
            "Attempting to take a crash consistent snapshot.\nSwitching to the best-effort mode\n");
    setState(SG_STATE_BESTEFFORT);
    return createSnapshotsBE(operation, print);
}

int SnapshotGroup::isFilerFenceSupported(Operation* operation, bool& supported) {
    supported = false;
    HeldList<Snapshot> snapshots;
    int status = Snapshot::acquireList(operation, m_snapshotSps, snapshots);
    if (status != 0) return status;

    for (Snapshot* snapshot : snapshots) {
        Held<FilerVolume> volume(
            acquireOrFail<FilerVolume>(operation, status, snapshot->getFilerVolumeSoftPointer()));
        if (!volume) break;
        const SoftPointer* filerSp = volume->getFilerSoftPtr();
        if (filerSp == nullptr) {
            status = kInternal;
            break;
        }
        const SoftPointer filerSoftPtr(*filerSp);
        volume.reset();
        Held<Filer> filer(acquireOrFail<Filer>(operation, status, filerSoftPtr));
        if (!filer) break;
        const bool cg = filer->getQuillon() != nullptr && filer->getQuillon()->isCgSupported();
        supported =
            testpoint_hitn(cg ? 1 : 0, "SnapshotGroup", "isCgSupported", __FILE__, __LINE__) != 0;
        if (!supported) break;
    }

    snapshots.clear();
    SGCG_TRACE(CRBL_INFO_LEVEL,
               "SnapshotGroup::isFilerFenceSupported: %s => filerfence is %s supported\n",
               m_name.c_str(), supported ? "" : "NOT");
    return status;
}

int SnapshotGroup::createSnapshotsFF(Operation* operation) {
    HeldList<Snapshot> snapshots;
    int status = Snapshot::acquireList(operation, m_snapshotSps, snapshots);
    if (status != 0) return status;
    if (snapshots.empty()) return 0;

    status = checkRestrictedTwinvols(operation, snapshots);
    if (status != 0) return status;

    Snapshot* first = snapshots.front();
    const std::string shortName = first->getShortName();
    HeldList<Viziz> luns;
    SoftPointerList namedLunSps;
    SoftPointerList allLunSps;
    std::string filerNames;
    bool frozen = false;

    // Each step either succeeds or sets status; the clean-up below undoes what was done.
    status = getAllLuns(operation, snapshots, luns, namedLunSps);
    if (status == 0) {
        for (Viziz* lun : luns) allLunSps.push_back(new SoftPointer(lun));
        status = createStocs(operation, snapshots, namedLunSps, allLunSps);
    }
    if (status == 0) {
        if (first->freezeFilespecs() != 0)
            status = CRBL_ERROR_FS_FREEZE_FAILED;
        else
            frozen = true;
    }

    // The consistency-group records: one per storage system in order of first appearance,
    // volumes in snapshot order; each snapshot remembers the record that takes it.
    std::list<std::pair<Snapshot*, FilerCg*>> takenBy;
    if (frozen) {
        for (Snapshot* snapshot : snapshots) {
            FilerVolume* volume = acquireOrFail<FilerVolume>(operation, status,
                                                             snapshot->getFilerVolumeSoftPointer());
            if (volume == nullptr) break;
            const SoftPointer* filerSp = volume->getFilerSoftPtr();
            Filer* filer =
                filerSp == nullptr ? nullptr : acquireOrFail<Filer>(operation, status, *filerSp);
            if (filer == nullptr) {
                if (status == 0) status = kInternal;
                FilerVolume::release(volume);
                break;
            }
            FilerCg* record = findFilerCg(filer);
            if (record != nullptr) {
                record->filerVols.push_back(volume);
                Filer::release(filer);
            } else {
                record = new FilerCg(filer, {volume}, snapshot->getShortName());
                m_filerCgList.push_back(record);
            }
            takenBy.emplace_back(snapshot, record);
        }
    }

    if (frozen && status == 0) {
        status = doScaleableExecution(m_filerCgList);
        for (auto it = m_filerCgList.begin(); status == 0 && it != m_filerCgList.end(); ++it) {
            status = (*it)->status;
            if (!filerNames.empty()) filerNames += ",";
            filerNames += (*it)->filer->getObjectName();
        }
    }
    bool recordOpen = false;
    if (frozen && status == 0) {
        if (operation != nullptr) {
            operation->recoveryLog(0, "%s %s on %s", kRecoveryPrefix, shortName.c_str(),
                                   filerNames.c_str());
            recordOpen = true;
        }
        status = doScaleableExecution(m_filerCgList);
        // Only a commit creates snapshots. One refused because the name is taken made none: the
        // snapshot of that name is another command's, which took the name after this one's
        // name check, and the clean-up below must leave it alone.
        for (const auto& [snapshot, record] : takenBy)
            if (CRBL_SUBERROR(record->status) != CRBL_ERROR_EALREADY) snapshot->setCreateSent();
    }
    if (frozen && status == 0) {
        for (FilerCg* record : m_filerCgList) {
            status = record->status;
            if (status != 0) break;
            for (FilerVolume* volume : record->filerVols) {
                SoftPointer* snapSp = nullptr;
                status = Snapshot::makeCname(operation, SoftPointer(volume), "", record->snapName,
                                             snapSp);
                HeldSoftPointer snapSpHeld(snapSp);
                if (status != 0) break;
                Snapshot* snapshot = acquireOrFail<Snapshot>(operation, status, *snapSp);
                snapSpHeld.reset();
                if (snapshot == nullptr) break;
                snapshot->setExists(true);
                Snapshot::release(snapshot);
            }
            if (status != 0) break;
        }
    }
    // A commit that failed closes its record too: the log must not show a snapshot creation
    // still under way.
    if (recordOpen)
        operation->recoveryLog(1, "%s %s on %s %s", kRecoveryPrefix, shortName.c_str(),
                               filerNames.c_str(), status == 0 ? "successful" : "failed");

    if (frozen && first->thawFilespecs() != 0) status = CRBL_ERROR_FS_FREEZE_FAILED;

    // Tables of contents are written before the freeze, so every attempt that got past the LUN
    // collection removes them from the live volumes.
    const int cleanup = deleteStocs(snapshots);
    if (status == 0) status = cleanup;
    if (status != 0) deleteSnapshots(operation, snapshots);

    for (FilerCg* record : m_filerCgList) delete record;
    m_filerCgList.clear();
    return status;
}

int SnapshotGroup::doScaleableExecution(std::list<FilerCg*>& filerCgList) {
    CRBL_ASSERT(!filerCgList.empty());
    if (filerCgList.empty()) return 0;
    ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
    scinitattr attr;
    const int executions = static_cast<int>(filerCgList.size());
    if (port->initScaleableExecutionPort(attr, executions) != 0) {
        SGCG_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotGroup::doScaleableExecution failed to initialize for %d executions\n",
                   executions);
        return kPortNoMemory;
    }
    ScaleableExecutionStatus progress;
    for (FilerCg* record : filerCgList) {
        const int status =
            port->startScaleableExecution(attr, startAsyncFilerCgMethod, record, progress);
        if (status != 0) {
            const int error = errno;
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::doScaleableExecution failed to create thread (%d:%d) %s\n",
                       error, status, strerror(error));
            port->checkCompletionStatus(attr, progress);
            port->destroyScaleableExecutionPort(attr);
            return status;
        }
    }
    const int status = port->checkCompletionStatus(attr, progress);
    port->destroyScaleableExecutionPort(attr);
    return status;
}

void* SnapshotGroup::startAsyncFilerCgMethod(void* arg) {
    auto* record = static_cast<FilerCg*>(arg);
    if (record->started)
        commitFilerCg(record);
    else
        startFilerCg(record);
    return nullptr;
}

int SnapshotGroup::startFilerCg(FilerCg* filerCg) {
    const std::list<std::string> volumes = filerCg->getVolumeNames();
    SGCG_TRACE(CRBL_INFO_LEVEL,
               "SnapshotGroup::startFilerCg: starting filer fence on %s for %d volumes\n",
               filerCg->filer->getObjectName(), static_cast<int>(volumes.size()));
    FilerQuillon* quillon = filerCg->filer->getQuillon();
    if (quillon == nullptr) {
        filerCg->status = kInternal;
        return filerCg->status;
    }
    // Flushing narrows the window the commit must cover; a failure here does not matter, so
    // it leaves no report to fail the command that goes on. The groups of other storage
    // systems run beside this one: only the sync's own report of this system goes.
    Operation* operation = filerCg->filer->getOwnerOperation();
    const ErrorReportList before =
        operation != nullptr ? operation->getErrorReports() : ErrorReportList();
    if (quillon->strafs_sync(volumes) != 0 && operation != nullptr) {
        const std::string own =
            "Strafs consistancy point on storage system " + filerCg->filer->getFilerName() + ":";
        for (ErrorReport* report : operation->getErrorReports())
            if (std::find(before.begin(), before.end(), report) == before.end() &&
                report->getMessage().find(own) != std::string::npos)
                operation->removeErrorReport(report);
    }
    const std::string timeout = cgTimeoutClass(filerCg->filer);
    int32_t cgId = -1;
    const int status = quillon->cg_start(filerCg->snapName, timeout, volumes, cgId);
    if (status == 0) {
        filerCg->cgId = cgId;
        filerCg->started = true;
    }
    filerCg->status = status;
    return status;
}

int SnapshotGroup::commitFilerCg(FilerCg* filerCg) {
    SGCG_TRACE(CRBL_INFO_LEVEL,
               "SnapshotGroup::commitFilerCg: starting filer fence on %s for %d volumes\n",
               filerCg->filer->getObjectName(), static_cast<int>(filerCg->filerVols.size()));
    FilerQuillon* quillon = filerCg->filer->getQuillon();
    filerCg->status = quillon == nullptr ? kInternal : quillon->cg_commit(filerCg->cgId);
    return filerCg->status;
}

int SnapshotGroup::checkRestrictedTwinvols(Operation* operation,
                                           const std::list<Snapshot*>& snapshots) {
    for (Snapshot* snapshot : snapshots) {
        int status = 0;
        Held<FilerVolume> volume(
            acquireOrFail<FilerVolume>(operation, status, snapshot->getFilerVolumeSoftPointer()));
        if (!volume) return status;
        bool restricted = false;
        const int ret = volume->checkRestrictedTwinvol(restricted);
        if (ret != 0 || restricted) {
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::checkRestrictedTwinvols: Snapshot %s is on a restricted "
                       "vol clone: %s\n",
                       snapshot->getObjectName(), volume->getObjectName());
            return 1;
        }
    }
    return 0;
}

int SnapshotGroup::getAllLuns(Operation* operation, const std::list<Snapshot*>& snapshots,
                              HeldList<Viziz>& luns, SoftPointerList& namedLuns) {
    std::list<SoftPointer*> lunSps;
    for (Snapshot* snapshot : snapshots) {
        for (SoftPointer* sp : snapshot->getVizizSoftPtrs()) {
            CRBL_ASSERT(!SoftPointer::find(lunSps, sp));
            lunSps.push_back(sp);
        }
    }
    const int status = Viziz::acquireList(operation, lunSps, luns);
    if (status != 0) return status;
    for (Viziz* lun : luns)
        if (!lun->m_givenName.empty()) namedLuns.push_back(new SoftPointer(lun));
    return 0;
}

int SnapshotGroup::createStocs(Operation* operation, const std::list<Snapshot*>& snapshots,
                               const std::list<SoftPointer*>& namedLuns,
                               const std::list<SoftPointer*>& allLuns) {
    (void)operation;
    if (snapshots.empty()) return 0;
    Snapshot* first = snapshots.front();
    const std::string snapId = Snapshot::makeSnapId(first);
    // A copy: every table gets the same filespecs, whatever a table's collection does to the
    // first snapshot's own list.
    const SoftPointerList fileSpecs(first->getFileSpecDevSoftPtrList());
    // Every volume's table lists every LUN: each LUN's occupied size is asked once.
    LunOccupiedSizes occupiedSizes;
    for (Snapshot* snapshot : snapshots) {
        const int status = snapshot->createStoc(fileSpecs, namedLuns, snapId, allLuns);
        if (status != 0) {
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::createStocs: Failed to create STOC %s on %s => %d\n",
                       snapshot->getShortName().c_str(), snapshot->getFilerVolumeName().c_str(),
                       status);
            return status;
        }
    }
    return 0;
}

// Every snapshot's tables are cleaned even after one clean-up failed: stopping there would
// leave the later volumes' table files on their live volumes. The first failure is answered.
int SnapshotGroup::deleteStocs(const std::list<Snapshot*>& snapshots) {
    int first = 0;
    for (Snapshot* snapshot : snapshots) {
        const int status = snapshot->cleanupStocs();
        if (status != 0) {
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::deleteStocs: Failed to delete STOC %s on %s => %d\n",
                       snapshot->getShortName().c_str(), snapshot->getFilerVolumeName().c_str(),
                       status);
            if (first == 0) first = status;
        }
    }
    return first;
}

int SnapshotGroup::deleteSnapshots(Operation* operation, const std::list<Snapshot*>& snapshots) {
    for (Snapshot* snapshot : snapshots) {
        int status = 0;
        const SoftPointer volumeSp = snapshot->getFilerVolumeSoftPointer();
        Held<FilerVolume> volume(acquireOrFail<FilerVolume>(operation, status, volumeSp));
        if (!volume) {
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::deleteSnapshots: FilerVolume::acquire %s failed => %d\n",
                       volumeSp.getName().c_str(), status);
            continue;
        }
        const std::string shortName = snapshot->getShortName();
        if (!snapshot->isCreateSent()) {
            // Never asked for by this operation: a snapshot of that name now on the volume is
            // another command's.
            continue;
        }
        status = volume->deleteSnapshot(shortName);
        if (status != 0) {
            SGCG_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::deleteSnapshots: failed to remove snapshot %s from filer "
                       "%s => %d\n",
                       shortName.c_str(), volume->getObjectName(), status);
        } else {
            // Gone: should a later attempt be refused the name, nothing of this operation's is
            // there any more.
            snapshot->clearCreateSent();
        }
        snapshot->setExists(false);
    }
    return 0;
}
