// The snapshot command object: life cycle, the volume-manager lock of snap connect and the
// dataset forwarders. Set-up is in SnapOperationSetup.cpp; each command in its own files.
#include "sbl/commands/SnapOperation.h"

#include <new>

#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoftPointer.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "soap/soapH.h"

#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kVmNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kApiNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);

// The snapshot's volume-restore checks take the command as its host-entity operation.
FileSpecOperation* asFileSpecOperation(SnapOperation* operation) {
    return operation;
}

const bool g_snapOperationBaseSet = set_snap_operation_base(asFileSpecOperation);

}  // namespace

SnapOperation::SnapOperation(int cmdType) : FileSpecOperation(cmdType) {}

SnapOperation::~SnapOperation() {
    // The LUNs the set-up resolved from the command's names are the command's; the host
    // entities are deleted by deinit, but a command whose init failed goes without deinit.
    SoftPointer::clearList(m_vizizSoftPointerList);
    SoftPointer::clearList(m_fileSpecList);
    for (FileSpecSet* set : m_cliFileSpecSetList) delete set;
    m_cliFileSpecSetList.clear();
    // The operation's list only lends the same sets to the host objects.
    getFileSpecSetList().clear();
    m_filerFileSnapNames.clear();
    // Records made in a request's memory go with the request.
    for (KVCommon__KVStorageSnapshot* record : m_storageSnapshotList)
        if (record != nullptr && record->soap == nullptr) Snapshot::freeShowRecord(record);
    m_storageSnapshotList.clear();
    delete m_datasetOp;
    m_datasetOp = nullptr;
}

int SnapOperation::snapConnect(struct soap* soap, void* response) {
    // The connect's working state lives in this call; the closing steps release what it holds.
    SnapConnectState st;
    st.soapContext = soap;
    if (st.soapContext == nullptr && getJob() != nullptr)
        st.soapContext = crbl_job_soap_context(getJob());
    st.response = static_cast<_KVSnapshotV11__KVSnapshotConnectResponse*>(response);
    int status = connectSetUp(st);
    if (!st.endedBeforeClosing) status = connectUnits(st, status);
    status = connectClosingSteps(st, status);
    // A connect that ended before its imports still holds the names it chose.
    const int released = releaseDiskGroupNames(st);
    return status != 0 ? status : released;
}

int SnapOperation::zureVovudud(struct soap* soap, void* response) {
    SnapRestoreState st;
    st.soap = soap;
    st.response = response;
    int status = restoreSetUp(st);
    if (status == 0) status = restoreBuildSnapshotLists(st);
    bool answered = false;  // a restore or a preview that went through
    if (status == 0) {
        bool stop = false;
        bool previewPassed = false;
        status = restoreChecks(st, stop, previewPassed);
        if (stop) {
            answered = status == 0 && previewPassed;
        } else if (status == 0) {
            status = restoreRunPhases(st);
            answered = status == 0;
        }
    }
    // The text is all a response without a message record misses: the restore itself stays
    // a success (a non-zero answer without a report would be taken for a broken command).
    if (answered && st.webServiceRestore)
        (void)setSoapResultText(KVAPI_SNAPSHOT_RESTORE, "Snap Restore Successful");
    releaseRestoreState(st);
    // The next restore of the same entities may begin once this one has ended.
    releaseDatasetLocksOfCommand();
    return status;
}

int SnapOperation::disconnect() {
    reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1168,
                "Command '%s' is not supported\n", getCommandTypeName(getCmdType()));
    return CRBL_ERROR_NOT_SUPPORTED;
}

int SnapOperation::acquireVmLock(bool& vmLockHeld) {
    vmLockHeld = false;
    if (g_enableParallelOps == 0) return 0;

    // A host without a volume manager (of the configured type) connects without the lock:
    // the reports of the look-up are not the command's.
    ErrorReportList saved;
    saveErrorReportList(saved);
    VmAssistant* vm = nullptr;
    int status = getVmAssistant(vm);
    if (status == 0 && vm != nullptr) {
        bool fabricates = false;
        std::string errorText;
        status = vm->hasCapability(eVmCanFabricateDg, fabricates, errorText);
        if (status != 0) {
            ErrorReport::cleanErrorReportList(saved, "acquireVmLock");
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2641,
                        "Failed to read Volume Manager's capability : %s", errorText.c_str());
            return status;
        }
        if (fabricates) {
            if (g_enableParallelOps == 1) {
                // Any result but 0 means the lock is not held (the lock's own report stays).
                int locked = acquireLock(vmConfigLock);
                if (locked != 0) {
                    ErrorReport::cleanErrorReportList(saved, "acquireVmLock");
                    return locked;
                }
            }
            vmLockHeld = true;
            m_vmLockHeld = true;
        }
    } else if (status != 0 && status != CRBL_ERROR_VOLUME_MGR_ERROR && status != kVmNotFound) {
        ErrorReport::cleanErrorReportList(saved, "acquireVmLock");
        return status;
    }
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

int SnapOperation::releaseVmLock(bool vmLockHeld) {
    if (g_enableParallelOps != 1 || !vmLockHeld) return 0;
    m_vmLockHeld = false;
    return releaseLock(vmConfigLock);
}

int SnapOperation::deinit() {
    m_snapNames.clear();
    const int type = getCmdType();
    if (type == SNAP_RESTORE || type == KVAPI_SNAPSHOT_RESTORE) closeRestoreRecoveryRecord();
    while (!m_snapshotList.empty()) {
        Snapshot* snapshot = m_snapshotList.front();
        m_snapshotList.pop_front();
        if (snapshot != nullptr) Snapshot::release(snapshot);
    }
    // The fallback snapshots a restore cloned are acquired objects too; they are given back
    // here with the others rather than left holding their references.
    while (!m_rollbackSnapList.empty()) {
        Snapshot* snapshot = m_rollbackSnapList.front();
        m_rollbackSnapList.pop_front();
        if (snapshot != nullptr) Snapshot::release(snapshot);
    }
    return FileSpecOperation::deinit();
}

void SnapOperation::closeRestoreRecoveryRecord() {
    if (m_restoreRecoveryOpen == false) return;
    const command_info* info = getCmdInfo();
    recoveryLog(1, "%s", info != nullptr && info->cmd_line != nullptr ? info->cmd_line : "");
    m_restoreRecoveryOpen = false;
}

// ----- dataset forwarders ------------------------------------------------------------------

int SnapOperation::ensureDatasetOperation() {
    if (m_datasetOp != nullptr) return 0;
    DatasetOperation* datasetOp = new (std::nothrow) DatasetOperation();
    if (datasetOp == nullptr) {
        reportError(kObjName, kClassName, kApiNoMemory, CRBL_FATALERROR_LEVEL, 0,
                    "Out of memory for the dataset operation\n");
        return kApiNoMemory;
    }
    m_datasetOp = datasetOp;
    // The dataset operation reports its own set-up failures; it is kept either way, as the
    // command's one dataset operation.
    int status = m_datasetOp->setParams(this);
    if (status != 0)
        SO_TRACE(CRBL_INFO_LEVEL, "SnapOperation: dataset operation set-up answered %d\n", status);
    return 0;
}

int SnapOperation::getRemoteQtreeNameForSnapshot(const std::string& snapName, std::string& qtree) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    std::string remoteSnapName;
    return m_datasetOp->getSnapNameBasedOnBackupData(snapName, remoteSnapName, false, qtree);
}

int SnapOperation::getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    return m_datasetOp->getRemoteSnapNameForSnapshot(snapName, remote);
}

int SnapOperation::getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                                std::list<std::string>& remote) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    return m_datasetOp->getPrimaryAndRemoteSnapnames(primary, remote);
}

int SnapOperation::dataset_restore_stoc_to_new_path(std::string& errorText,
                                                    const std::string& longSnapName,
                                                    const std::string& filerName,
                                                    const std::string& volName,
                                                    std::string& restoredPath) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    status = m_datasetOp->dataset_restore_stoc_to_new_path(errorText, std::string(longSnapName),
                                                           std::string(filerName),
                                                           std::string(volName), restoredPath);
    if (status != 0)
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2690, "%s\n",
                    errorText.c_str());
    return status;
}

int SnapOperation::getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    status = m_datasetOp->getQtreeSnapBackupInfo(records);
    if (status != 0)
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2860, "Internal Error");
    return status;
}

int SnapOperation::getStocQtreeOnPrimary(const std::string& snapName, std::string& qtree) {
    int status = ensureDatasetOperation();
    if (status != 0) return status;
    status = m_datasetOp->getStocQtreeOnPrimary(snapName, qtree);
    if (status != 0)
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2789, "Internal Error");
    return status;
}
