// Snap restore: the set-up of one restore, the snapshot list and the vbbs fallback list with
// their questions, the order of the phases, and what the working state gives back at the end.
#include <list>
#include <set>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "soap/soapH.h"

#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

bool noPromptInEffect(const command_info* info) {
    return (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
}

}  // namespace

void FreeHeapJobResult::operator()(KVSnapshot__RestoreJobResult* result) const {
    if (result == nullptr) return;
    Snapshot::freeCheckResults(result);
    delete result->CheckResults;
    delete result;
}

void SnapOperation::releaseRestoreState(SnapRestoreState& st) {
    // Borrowed entries first: they point into the owned lists.
    st.liveNotInStoc.clear();
    st.stocNotLive.clear();
    deleteAll(st.liveStocLunSps);
    deleteAll(st.stocFileSps);
    deleteAll(st.stocVizizSps);
    deleteAll(st.liveVizizSps);
    deleteAll(st.refreshVizizSps);
    for (Snapshot* snapshot : st.rollbackSnapshots) Snapshot::release(snapshot);
    st.rollbackSnapshots.clear();
    st.preRestoreLunSizes.clear();
    st.preRestoreLunSerials.clear();
    st.firstSnapshot = nullptr;
    st.ownedJobResult.reset();
    st.jobResult = nullptr;
}

int SnapOperation::restoreSetUp(SnapRestoreState& st) {
    command_info* info = getCmdInfo();
    if (g_traceLevel > 5)
        SO_TRACE(CRBL_INFO_LEVEL, "SnapOperation::zureVovudud starting: %d filespecs, %d luns\n",
                 static_cast<int>(m_fileSpecList.size()),
                 static_cast<int>(m_vizizSoftPointerList.size()));

    const std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                             ? OsAssistant::getAssistants()
                                             : std::list<OsAssistant*>();
    // One OS assistant per installation: anything else is a broken install, not a user error.
    CRBL_ASSERT(oses.size() == 1);
    if (oses.size() != 1) return CRBL_ERROR_INTERNAL_ERROR;

    st.webServiceRestore = getCmdType() == KVAPI_SNAPSHOT_RESTORE;
    st.verbose = info != nullptr && info->verbose != 0;

    st.discoverBeforePelt = true;
    std::string errorText;
    (void)oses.front()->hasCapability(eOsNeedDiscoveryBeforePerformingPELT, st.discoverBeforePelt,
                                      errorText);

    st.clusterWide = false;
    if (info != nullptr && info->devicetype != nullptr &&
        std::string(info->devicetype) == "shared") {
        const int status = setupClusterExecution(true);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1978,
                        "Cluster-wide operation cannot be done on this host.\n");
            return status;
        }
        st.clusterWide = true;
    }

    bool keepUnresolved = true;
    (void)resolveSpaceReservation(true, true, keepUnresolved);

    int status = getVolRestoreMethod(st.restoreMethod);
    if (status != 0) return status;
    if (st.restoreMethod == "preview" || st.restoreMethod == "execute") {
        std::string unused;
        status = getSpaceReservationsVolumeEnabled(unused);
        if (status != 0) return status;
        st.volumeRestore = true;
    } else {
        st.volumeRestore = false;
    }
    return 0;
}

int SnapOperation::askFallbackQuestion(const char* question, int messageNumber, bool& declined) {
    declined = false;
    if (noPromptInEffect(getCmdInfo())) return 0;
    bool yes = false;
    const int status = askYesNo(question, yes);
    if (status != 0) return status;
    if (!yes) {
        reportError(kObjName, kClassName, kUserAborted, CRBL_ADMINERROR_LEVEL, messageNumber,
                    "Operation aborted at user request\n");
        return kUserAborted;
    }
    declined = true;
    return 0;
}

int SnapOperation::makeVbbsFallbackList() {
    if (g_createVbbsFallbackSnaps == 0) return 0;
    for (Snapshot* snapshot : m_snapshotList) {
        if (snapshot == nullptr) continue;
        HeldSoftPointer sp;
        SoftPointer* madeSp = nullptr;
        int status = Snapshot::makeCname(this, snapshot->getFilerVolumeSoftPointer(),
                                         snapshot->getSnapQtree(),
                                         snapshot->getShortName() + kFallbackSuffix, madeSp);
        sp.reset(madeSp);
        if (status != 0 || !sp) return status != 0 ? status : kNoMemory;
        Snapshot* fallback = snapshot->clone(*sp, status);
        if (fallback == nullptr) return status != 0 ? status : kNoMemory;
        m_rollbackSnapList.push_back(fallback);
    }
    return 0;
}

int SnapOperation::restoreBuildSnapshotLists(SnapRestoreState& st) {
    const bool execute = st.restoreMethod == "execute";
    const bool fallbackConfigured = g_createVbbsFallbackSnaps == 1;
    int status = 0;
    st.fallbackNeeded = false;
    st.fallbackDeclined = false;

    // The related snapshots of the first one, only to tell whether the restore spans more
    // than one snapshot.
    auto spansRelated = [&](bool& related) {
        related = false;
        Snapshot* first = m_snapshotList.empty() ? nullptr : m_snapshotList.front();
        CRBL_ASSERT(first != nullptr);
        if (first == nullptr) return;
        SoftPointerList relatedSps;
        const std::list<SoftPointer*> luns = m_vizizSoftPointerList;
        const std::list<SoftPointer*> fileSpecs = m_fileSpecList;
        // Only a hint for the fallback: the restore goes on when the snapshots cannot be
        // told, so a failure must not leave a report that fails the command later.
        const ErrorReportList before = getErrorReports();
        if (first->getRelatedSnapshotSps(luns, fileSpecs, relatedSps) != 0)
            dropErrorReportsAddedSince(before);
        related = !relatedSps.empty();
        relatedSps.clear();
    };

    const bool noneExists =
        m_notExistingCount != 0 && m_notExistingCount == static_cast<int>(m_fileSpecList.size());
    if (noneExists) {
        const std::string name = m_snapNames.empty() ? std::string() : m_snapNames.front();
        const std::string fallbackName = name + kFallbackSuffix;
        status = addSnapshotByName(m_snapshotList, name);
        if (status != 0) return status;
        if (execute && fallbackConfigured) {
            bool related = false;
            spansRelated(related);
            if (related || m_snapshotList.size() > 1) {
                st.fallbackNeeded = true;
                status = addSnapshotByName(m_rollbackSnapList, fallbackName);
            } else {
                // One snapshot on one volume: a failed volume restore redoes it LUN by LUN
                // from the same snapshot.
                status = addSnapshotByName(m_rollbackSnapList, name);
            }
            if (status != 0) {
                bool declined = false;
                status = askFallbackQuestion(
                    "VBBS fallback snapshots are not available Do you want to continue? (y/n) ",
                    2308, declined);
                if (status != 0) return status;
            }
        }
    } else {
        status = makeSnapshotListFromFileSpecs();
        if (status != 0) return status;
        bool related = false;
        spansRelated(related);
        st.fallbackNeeded = related || m_snapshotList.size() > 1;
        if (execute && st.fallbackNeeded && fallbackConfigured) {
            status = makeVbbsFallbackList();
            if (status != 0) return status;
        }
    }

    status = getAllRelatedSnapshotsOnVolumes(m_snapshotList);
    if (status != 0) return status;
    if (execute && st.fallbackNeeded && fallbackConfigured) {
        // An empty list was already asked about (or passed over without prompts) when its
        // snapshot could not be had.
        status =
            m_rollbackSnapList.empty() ? 0 : getAllRelatedSnapshotsOnVolumes(m_rollbackSnapList);
        if (status != 0) {
            bool declined = false;
            status = askFallbackQuestion(
                "VBBS fallback snapshots are not available. Do you want to continue? (y/n) ", 2309,
                declined);
            if (status != 0) return status;
            if (declined) {
                clearErrorReports();
                st.fallbackDeclined = true;
            }
        }
    }

    if (g_traceLevel > 5)
        SO_TRACE(CRBL_INFO_LEVEL, "SnapOperation::zureVovudud:: %d snapshots\n",
                 static_cast<int>(m_snapshotList.size()));
    st.firstSnapshot = m_snapshotList.empty() ? nullptr : m_snapshotList.front();
    return 0;
}

int SnapOperation::restoreRunPhases(SnapRestoreState& st) {
    // Rollback snapshots: a failure here stops the command only when they are mandatory (the
    // phase then answers non-zero, having given back what it took).
    st.failRestore = false;
    int status = restoreCreateRollback(st);
    if (status != 0) return status;

    // A dataset restore holds its volume's dataset lock throughout: kept alive between the
    // phases, so that a restore waiting for it does not take it for a stale one.
    st.failRestore = false;
    refreshDatasetLocksOfCommand();
    status = restorePrepareHost(st);
    refreshDatasetLocksOfCommand();
    if (status == 0) status = restoreOnStorage(st);
    refreshDatasetLocksOfCommand();
    if (status == 0) status = restoreReactivate(st);
    if (status != 0) {
        if (st.failRestore) return restoreRecover(st, status);
        // A stop after the live host entities went off line leaves them off line only
        // when the storage no longer holds their data as it was.
        reactivateUnrestoredFileSpecs(st);
        if (st.volumeRestoreStopped) printVolumeRestoreLeft(st);
        std::set<std::string> changed(st.restoredVolumes.begin(), st.restoredVolumes.end());
        changed.insert(st.changedVolumes.begin(), st.changedVolumes.end());
        settleRollbackSnapshots(st, changed);
        return status;
    }
    return restoreReport(st, 0);
}
