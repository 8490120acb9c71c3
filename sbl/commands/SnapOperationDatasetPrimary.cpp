// Snap restore of a dataset request: the management server brings the LUNs or NFS entities
// back in place from the backup's snapshot; the host lets go of the LUNs before and takes them
// up again after, and the files the restore brought back that must not stay are deleted.
#include <list>
#include <new>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr const char* kMode = "restore_primary";
constexpr int kBusLock = 0;
// The command's "-devicetype shared".
constexpr int kSharedDevices = 1;

bool namedIn(const std::list<SoftPointer*>& list, const std::string& name) {
    for (const SoftPointer* sp : list)
        if (sp != nullptr && sp->getName() == name) return true;
    return false;
}

// The restore's failure, with the management server's text when it gave one.
void reportRestoreFailure(Operation* op, int status, const std::string& errorText, int plainNumber,
                          int textNumber) {
    if (errorText.empty())
        op->reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, plainNumber,
                        "Restore to primary failed\n");
    else
        op->reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, textNumber, "%s\n",
                        errorText.c_str());
}

// Brings back online the LUNs a failed restore took offline, so that nothing of the host's
// stays offline and the restore's recovery finds them as they were; the restore's own failure
// is what the caller reports, so these steps leave no reports.
void onlineAgain(Operation* op, const std::list<SoftPointer*>& takenOffline) {
    ErrorReportList saved;
    op->saveErrorReportList(saved);
    for (SoftPointer* sp : takenOffline) {
        int status = 0;
        Viziz* lun = acquireOrFail<Viziz>(op, status, *sp);
        if (lun != nullptr) {
            status = lun->online();
            Viziz::release(lun);
        }
        SO_TRACE(status == 0 ? CRBL_VERBOSE_LEVEL : CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::datasetRestorePrimary: lun %s online again => %d\n",
                 sp->getName().c_str(), status);
    }
    op->clearErrorReports();
    op->restoreErrorReportList(saved);
}

// The first report of a failure after the management server restored the LUNs becomes one
// that says so: the data is the backup's although the command failed.
void sayDataRestored(Operation* op, int status, const std::string& snapName) {
    const ErrorReportList reports = op->getErrorReports();
    std::string cause = reports.empty() ? std::string() : reports.front()->getMessage();
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    const int number = reports.empty() ? 2833 : reports.front()->getMessageNumber();
    op->clearErrorReports();
    op->reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, number,
                    "The LUNs were restored from snapshot %s, but the host could not take them up "
                    "again: %s\n",
                    snapName.c_str(),
                    cause.empty() ? "Failed to map restored lun(s)" : cause.c_str());
}

}  // namespace

int SnapOperation::datasetRestorePrimary(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                         const std::list<SoftPointer*>& restoreNfsSoftPtrs,
                                         const std::list<SoftPointer*>& notLiveLunSoftPtrs) {
    SO_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::datasetRestorePrimary: %zu LUN(s), %zu NFS\n",
             restoreLunSoftPtrs.size(), restoreNfsSoftPtrs.size());
    if (m_datasetOp == nullptr) {
        int status = ensureDatasetOperation();
        if (status != 0) return status;
    }

    const std::list<OsAssistant*> oses = OsAssistant::getAssistants();
    if (oses.size() != 1 || oses.front() == nullptr) {
        reportError(kObjName, kClassName, CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 9170,
                    "Internal error in OS::hasCapability: %s\n", "no single OS assistant");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OsAssistant* os = oses.front();
    bool cyclicMultipathing = false;
    std::string osError;
    int status =
        os->hasCapability(eOsCanHaveCyclicMultipathingDependency, cyclicMultipathing, osError);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 9170,
                    "Internal error in OS::hasCapability: %s\n", osError.c_str());
        return status;
    }
    if (restoreLunSoftPtrs.empty() && restoreNfsSoftPtrs.empty()) return 0;

    // Without a snapshot there is nothing to restore from; refuse before the host lets go of
    // anything.
    if (m_snapshotList.empty() || m_snapshotList.front() == nullptr) {
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 0,
                    "Restore to primary failed: the command has no snapshot\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    Snapshot* snapshot = m_snapshotList.front();
    const std::string snapName = snapshot->getObjectName();

    // NFS entities.
    if (restoreLunSoftPtrs.empty()) return restorePrimaryNfs(*snapshot, restoreNfsSoftPtrs);

    // LUNs.
    std::list<std::string> lunNames;
    std::list<SoftPointer*> takenOffline;
    status = restorePrimaryLetGoOfLuns(restoreLunSoftPtrs, notLiveLunSoftPtrs, cyclicMultipathing,
                                       lunNames, takenOffline);
    if (status != 0) return status;

    // Whatever the server did, the LUNs taken offline and off the host above are brought online,
    // mapped and discovered again: a restore that failed leaves them as they were or restored,
    // never offline. Its failure is the command's once they are back.
    std::string errorText;
    const int restored =
        m_datasetOp->dataset_restore_to_primary(errorText, snapName, lunNames, false, false);
    if (restored != 0) {
        reportRestoreFailure(this, restored, errorText, 2644, 2645);
        onlineAgain(this, takenOffline);
    }

    int back = restorePrimaryTakeUpLuns(restoreLunSoftPtrs, lunNames, os);
    if (back != 0) {
        // A LUN left offline or unmapped keeps the host's file systems down: bring every LUN
        // online and take them up again once more, as after a refused restore. A second
        // attempt that works finishes the restore; its own reports tell nothing new.
        ErrorReportList firstAttempt;
        saveErrorReportList(firstAttempt);
        onlineAgain(this, restoreLunSoftPtrs);
        const int again = restorePrimaryTakeUpLuns(restoreLunSoftPtrs, lunNames, os);
        SO_TRACE(again == 0 ? CRBL_INFO_LEVEL : CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::datasetRestorePrimary: LUNs taken up again after %d => %d\n", back,
                 again);
        clearErrorReports();
        if (again == 0 && restored == 0) {
            ErrorReport::cleanErrorReportList(firstAttempt, "datasetRestorePrimary");
            back = 0;
        } else {
            restoreErrorReportList(firstAttempt);
            if (restored == 0) sayDataRestored(this, back, snapName);
        }
    }
    // The restore's own failure is the cause; one of bringing the LUNs back is reported too.
    if (restored != 0) return restored;
    if (back != 0) return back;

    // The files the restore brought back are deleted as a courtesy: what cannot be deleted is
    // named in a warning, and no failure here undoes the restore.
    const ErrorReportList before = getErrorReports();
    removeUnwantedFiles(restoreLunSoftPtrs, false, kMode);
    dropErrorReportsAddedSince(before);
    return 0;
}

int SnapOperation::restorePrimaryNfs(Snapshot& snapshot,
                                     const std::list<SoftPointer*>& restoreNfsSoftPtrs) {
    const std::string snapName = snapshot.getObjectName();
    std::string errorText;
    std::list<std::string> nfsNames;
    for (const SoftPointer* sp : restoreNfsSoftPtrs) nfsNames.push_back(sp->getName());
    std::string filer, path;
    ParseNames::parseFilerName(nfsNames.front(), filer, path);
    const std::string firstName = filer + ":" + path;
    bool onQtree = false;
    int status = snapshot.isFilerDirectoryOnQtree(firstName, onQtree);
    if (status != 0) return status;

    status = m_datasetOp->dataset_restore_to_primary(errorText, snapName, nfsNames, true, onQtree);
    if (status != 0) {
        reportRestoreFailure(this, status, errorText, 2682, 2683);
        return status;
    }

    ErrorReportList saved;
    saveErrorReportList(saved);
    removeUnwantedFiles(restoreNfsSoftPtrs, true, kMode);
    status = acquireDatasetLockOnPath(nfsNames.front());
    if (status != 0) {
        ErrorReport::cleanErrorReportList(saved, "datasetRestorePrimary");
        return status;
    }
    for (const SoftPointer* sp : restoreNfsSoftPtrs) {
        int fileStatus = 0;
        Held<FilerFile> file(acquireOrFail<FilerFile>(this, fileStatus, *sp));
        if (!file) {
            reportError(kObjName, kClassName, fileStatus, CRBL_ADMINERROR_LEVEL, 2684,
                        "Failed to acquire storage system file: %s\n", sp->getName().c_str());
            continue;
        }
        const SoftPointer* volSp = file->getFilerVolSoftPtr();
        Held<FilerVolume> volume(
            volSp == nullptr ? nullptr : acquireOrFail<FilerVolume>(this, fileStatus, *volSp));
        if (!volume) {
            if (volSp == nullptr) fileStatus = CRBL_ERROR_NOT_FOUND;
            reportError(kObjName, kClassName, fileStatus, CRBL_ADMINERROR_LEVEL, 2685,
                        "Failed to acquire storage system volume: %s\n",
                        volSp == nullptr ? sp->getName().c_str() : volSp->getName().c_str());
            continue;
        }
        fileStatus = volume->releasePutFileLock(nullptr);
        SO_TRACE(CRBL_VERBOSE_LEVEL, "datasetRestorePrimary: lock file of %s: %d\n",
                 sp->getName().c_str(), fileStatus);
    }
    status = releaseOrRefreshDatasetLockOnPath(nfsNames.front(), true);
    if (status != 0) {
        ErrorReport::cleanErrorReportList(saved, "datasetRestorePrimary");
        return status;
    }
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

int SnapOperation::restorePrimaryLetGoOfLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                             const std::list<SoftPointer*>& notLiveLunSoftPtrs,
                                             bool cyclicMultipathing,
                                             std::list<std::string>& lunNames,
                                             std::list<SoftPointer*>& takenOffline) {
    int status = setHBAflagForUndiscoverLuns();
    if (status != 0) return status;
    // Once a LUN's host devices are being removed, a refusal gives them back: the host
    // entities on them come up again only on devices the host sees.
    bool devicesRemoved = false;
    for (SoftPointer* lunSp : restoreLunSoftPtrs) {
        const std::string name = lunSp->getName();
        if (cyclicMultipathing) {
            devicesRemoved = true;
            status = prepUndiscoverLun(lunSp, true);
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 9171,
                            "Failed to remove MPIO devices for lun %s\n", name.c_str());
                restorePrimaryGiveBackLuns(restoreLunSoftPtrs, takenOffline, devicesRemoved);
                return status;
            }
        }
        if (!namedIn(notLiveLunSoftPtrs, name)) {
            devicesRemoved = true;
            status = prepUndiscoverLun(lunSp, false);
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 9172,
                            "Failed to remove devices for lun %s\n", name.c_str());
                restorePrimaryGiveBackLuns(restoreLunSoftPtrs, takenOffline, devicesRemoved);
                return status;
            }
        }
        lunNames.push_back(name);
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *lunSp));
        if (!lun) {
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2642,
                        "Failed to acquire lun %s\n", name.c_str());
            undiscoverLuns();
            restorePrimaryGiveBackLuns(restoreLunSoftPtrs, takenOffline, devicesRemoved);
            return status;
        }
        if (lun->exists() && lun->isOnline()) {
            status = lun->offline();
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2681,
                            "Failed to offline lun %s\n", name.c_str());
                lun.reset();
                undiscoverLuns();
                restorePrimaryGiveBackLuns(restoreLunSoftPtrs, takenOffline, devicesRemoved);
                return status;
            }
            takenOffline.push_back(lunSp);
        }
    }
    status = undiscoverLuns();
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2907,
                    "SnapOperation::datasetRestorePrimary undiscoverLuns failed\n");
        restorePrimaryGiveBackLuns(restoreLunSoftPtrs, takenOffline, devicesRemoved);
        return status;
    }
    return 0;
}

void SnapOperation::restorePrimaryGiveBackLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                               const std::list<SoftPointer*>& takenOffline,
                                               bool devicesRemoved) {
    onlineAgain(this, takenOffline);
    if (!devicesRemoved) return;
    // The refusal's own report says what went wrong; a failure here shows when the host
    // entities do not come up, which the restore names.
    ErrorReportList saved;
    saveErrorReportList(saved);
    const bool busLock = g_enableParallelOps == 1;
    int status = busLock ? acquireLock(kBusLock) : 0;
    if (status >= 0) {
        status = restorePrimaryDiscover(restoreLunSoftPtrs);
        if (busLock) {
            const int released = releaseLock(kBusLock);
            if (released < 0 && status == 0) status = released;
        }
    }
    SO_TRACE(status == 0 ? CRBL_VERBOSE_LEVEL : CRBL_ADMINERROR_LEVEL,
             "SnapOperation::datasetRestorePrimary: LUNs discovered again after the refusal "
             "=> %d\n",
             status);
    clearErrorReports();
    restoreErrorReportList(saved);
    if (status != 0)
        for (const SoftPointer* sp : restoreLunSoftPtrs)
            if (sp != nullptr) m_lunsNotFoundAgain.push_back(sp->getName());
}

void SnapOperation::namePrimaryLunsNotFoundAgain(const SnapRestoreState& st) {
    if (m_lunsNotFoundAgain.empty()) return;
    const std::list<std::string> down = hostEntitiesLeftOffLine(st);
    if (down.empty()) return;
    std::string luns, entities;
    for (const std::string& name : m_lunsNotFoundAgain) luns += " " + name;
    for (const std::string& entry : down) entities += (entities.empty() ? "" : ", ") + entry;
    const bool many = m_lunsNotFoundAgain.size() > 1;
    const std::string advice = std::string("The host did not find LUN") + (many ? "s" : "") + luns +
                               " again: left off line are " + entities +
                               ". To bring them back, run kelvane host connect -lun" + luns +
                               ", then the same dataset restore again.";
    // Only the first report reaches the dataset job's result: the advice goes with it.
    ErrorReportList reports;
    saveErrorReportList(reports);
    clearErrorReports();
    if (reports.empty()) {
        reportError(kObjName, kClassName, CRBL_ERROR_RESTORE_FAILED, CRBL_ADMINERROR_LEVEL, 2834,
                    "%s\n", advice.c_str());
        return;
    }
    ErrorReport* first = reports.front();
    reports.pop_front();
    std::string cause = first->getMessage();
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    ErrorReport* named = new (std::nothrow)
        ErrorReport(first->getObjectName(), first->getClassName(), first->getCode(),
                    first->getSeverity(), first->getMessageNumber(),
                    cause + (!cause.empty() && cause.back() == '.' ? " " : ". ") + advice + "\n");
    // Without memory for the longer text the report stays as it was.
    if (named != nullptr) {
        delete first;
        first = named;
    }
    addErrorReport(first);
    for (ErrorReport* report : reports) addErrorReport(report);
}

int SnapOperation::restorePrimaryTakeUpLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                            const std::list<std::string>& lunNames,
                                            OsAssistant* os) {
    // The assistants' types only decide how mappings are cleaned; their look-ups leave no
    // reports.
    std::string osType, mpType = "none";
    {
        ErrorReportList saved;
        saveErrorReportList(saved);
        os->getType(osType);
        MpAssistant* mp = nullptr;
        if (getMpAssistant(StorageInterface::Instance().GetVMType(), mp) == 0 && mp != nullptr) {
            std::string type;
            if (mp->getType(type) == 0) mpType = type;
        }
        clearErrorReports();
        restoreErrorReportList(saved);
    }
    const bool shared = getDeviceType() == kSharedDevices;
    const bool preserveRemoteMappings = !shared || (osType == "solaris" && mpType == "DMP");

    int status = 0;
    {
        SoftPointerList luns(restoreLunSoftPtrs);
        status = removeLunMapInfoForVdisks(luns, preserveRemoteMappings);
    }
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2831,
                    "Failed to remove lun mappings info\n");
        return status;
    }
    status = unmapNewlyRestoredLuns(std::list<std::string>(lunNames), preserveRemoteMappings);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2832,
                    "Failed to unmap lun mappings for restored luns\n");
        return status;
    }

    const bool busLock = g_enableParallelOps == 1;
    if (busLock) {
        int lockStatus = acquireLock(kBusLock);
        if (lockStatus < 0) return lockStatus;
    }
    // Mapping, cluster connect and discovery, each way out releasing the busLock.
    status = restorePrimaryMapAndDiscover(restoreLunSoftPtrs, shared);
    if (busLock) {
        int lockStatus = releaseLock(kBusLock);
        if (lockStatus < 0) return lockStatus;
    }
    return status;
}

int SnapOperation::restorePrimaryMapAndDiscover(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                                bool shared) {
    int st = 0;
    {
        SoftPointerList luns(restoreLunSoftPtrs);
        st = mapLunsAndCreateIgroups(luns);
    }
    if (st != 0) {
        reportError(kObjName, kClassName, st, CRBL_ADMINERROR_LEVEL, 2833,
                    "Failed to map restored lun(s)\n");
        return st;
    }
    if (shared) {
        SoftPointerList luns(restoreLunSoftPtrs);
        st = connectDisconnectLunsToSlaveNodes(luns, true);
        if (st != 0) return st;
    }
    return restorePrimaryDiscover(restoreLunSoftPtrs);
}

int SnapOperation::restorePrimaryDiscover(const std::list<SoftPointer*>& restoreLunSoftPtrs) {
    int st = 0;
    {
        SoftPointerList luns(restoreLunSoftPtrs);
        SoftPointerList devices;
        st = devices.fill([&](std::list<SoftPointer*>& out) {
            return MetaDevice::makeMetaDeviceSoftPtrList(this, luns, out);
        });
        if (st != 0) return st;
        for (const SoftPointer* deviceSp : devices) {
            Held<MetaDevice> device(acquireOrFail<MetaDevice>(this, st, *deviceSp));
            if (!device) return st;
            device->clearMpluCookie();
            device->clearPhysicalDeviceSoftPtrs();
        }
    }
    st = discoverNewLuns(std::list<SoftPointer*>(), false);
    if (st != 0) {
        reportError(kObjName, kClassName, st, CRBL_ADMINERROR_LEVEL, 2834,
                    "Failed to discover new lun(s)\n");
        return st;
    }
    return mpRescan();
}
