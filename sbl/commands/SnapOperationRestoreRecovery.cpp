// Snap restore's rollback snapshots and its recovery: the snapshots of the volumes' state taken
// before anything is restored, and the restore back from them when a later phase fails, so
// that the host is left with the data and the active host entities it had before.
#include <algorithm>
#include <list>
#include <set>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define SRR_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The maker named in the support line of report 1536.
constexpr const char* kSupportVendor = "Tessaly ";
// The reports of a table of contents and of a lock file whose deletion failed.
constexpr int32_t kTableLeftReport = 1066;
constexpr int32_t kLockLeftReport = 1017;

}  // namespace

int SnapOperation::restoreCreateRollback(SnapRestoreState& st) {
    st.failRestore = false;
    // A missing host entity or LUNs named directly leave nothing whose state the
    // rollback could bring back as a whole.
    if (m_notExistingCount != 0 || !m_vizizSoftPointerList.empty() || g_createRollback == 0 ||
        st.restoreMethod == "partialRestore") {
        recoveryLog(1, "%s", "DO NOT create rollback snapshot, as configured");
        return 0;
    }

    ErrorReportList saved;
    saveErrorReportList(saved);
    const int status = createRollback(st.rollbackSnapshots);
    if (status != 0 && g_mustCreateRollback != 0) {
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        // A clone that could not be made still leaves the rollback snapshots of the volumes
        // before it on storage; the restore does not run, so nobody would delete them.
        if (!st.rollbackSnapshots.empty()) removeRollbackSnapshots(st.rollbackSnapshots);
        SRR_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::zureVovudud: rollback snapshots could not be taken => %d\n",
                  status);
        return status;
    }
    // The restore goes on with what was taken; the attempt's reports must not fail it. A table
    // or lock file the attempt could not delete stays on the live volume, where it refuses the
    // volume's later snapshots: its report, which names the file, stays as a warning.
    struct Left {
        std::string object, className, text;
        int32_t code, number;
    };
    std::list<Left> left;
    for (const ErrorReport* report : getErrorReports())
        if (report != nullptr &&
            (report->getMessageNumber() == kTableLeftReport ||
             report->getMessageNumber() == kLockLeftReport) &&
            std::none_of(left.begin(), left.end(),
                         [&](const Left& l) { return l.text == report->getMessage(); }))
            left.push_back({report->getObjectName(), report->getClassName(), report->getMessage(),
                            report->getCode(), report->getMessageNumber()});
    clearErrorReports();
    restoreErrorReportList(saved);
    for (const Left& l : left)
        reportError(l.object, l.className, l.code, CRBL_WARNING_LEVEL, l.number, "%s",
                    l.text.c_str());
    return 0;
}

int SnapOperation::refreshRestoredLunsOnHost(const std::list<SoftPointer*>& luns,
                                             int messageNumber) {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    if (osAssistants.size() != 1) return CRBL_ERROR_INTERNAL_ERROR;
    OsAssistant* os = osAssistants.front();

    StringList devices;
    std::string errorText;
    int status = os->getAllDiscoveredDevices(devices, errorText);
    if (status == CRBL_ERROR_NOT_SUPPORTED) {
        MpAssistant* mp = nullptr;
        status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (status != 0) return status;
        CRBL_ASSERT(mp != nullptr);
        if (mp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        devices.clear();
        errorText.clear();
        status = mp->getAllDevices(devices, errorText);
    }
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, messageNumber,
                    "Failed to get all devices discovered on OS: %s\n", errorText.c_str());
        return status;
    }
    std::list<SoftPointer*> paths;
    status = PhysicalDevice::makeCnameList(this, devices, paths);
    if (status == 0 && !paths.empty() && !luns.empty())
        status = PhysicalDevice::refreshLunInfo(paths, luns, this);
    SoftPointer::clearList(paths);
    return status;
}

int SnapOperation::restoreRecover(SnapRestoreState& st, int failedStatus) {
    st.failRestore = false;
    if (m_notExistingCount != 0) {
        reactivateUnrestoredFileSpecs(st);
        SRR_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::zureVovudud: Failed to restore non-existing filespec => %d\n",
                  failedStatus);
        return failedStatus;
    }
    // Restored volumes, and volumes whose live files or LUNs the restore removed before it
    // got to restore them: both differ from the state the rollback snapshots hold.
    std::set<std::string> changed(st.restoredVolumes.begin(), st.restoredVolumes.end());
    changed.insert(st.changedVolumes.begin(), st.changedVolumes.end());
    if (changed.empty()) {
        reactivateUnrestoredFileSpecs(st);
        settleRollbackSnapshots(st, {});
        return failedStatus;
    }

    SRR_TRACE(CRBL_ADMINERROR_LEVEL,
              "SnapOperation::zureVovudud: Restore failed; restoring back from rollback\n");
    int recoveryStatus = 0;
    // The volumes that still differ from their rollback snapshots: each one restored back
    // leaves the set.
    std::set<std::string> stillChanged = changed;
    for (Snapshot* rollback : st.rollbackSnapshots) {
        if (rollback == nullptr) continue;
        const std::string volume = rollback->getFilerVolumeName();
        if (changed.count(volume) == 0 && changed.count(rollback->getFilerVolumePrintedName()) == 0)
            continue;
        const std::string name = rollback->getObjectName();
        recoveryLog(0, "%s %s", "restore from rollback snapshot: ", name.c_str());
        const int status = rollback->restore(this, "lunrestore");
        recoveryLog(1, "%s %s %s", "restore from rollback snapshot: ", name.c_str(),
                    status == 0 ? "successful" : "failed");
        if (status == 0) {
            stillChanged.erase(volume);
            stillChanged.erase(rollback->getFilerVolumePrintedName());
        }
        if (status != 0) {
            SRR_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::zureVovudud: ERROR! Failed to restore rollback snapshot %s "
                      "on %s => %d\n",
                      name.c_str(), volume.c_str(), status);
            recoveryStatus = status;
            break;
        }
    }

    if (!st.stocVizizSps.empty()) {
        const int status = refreshRestoredLunsOnHost(st.stocVizizSps, 1708);
        if (status != 0 && recoveryStatus == 0) recoveryStatus = status;
    }

    if (recoveryStatus != 0) {
        if (st.volumeRestore) return recoveryStatus;
        SRR_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::zureVovudud: Failed to restore from rollback snapshots => %d\n",
                  recoveryStatus);
        reportError("SnapOperation", "???", recoveryStatus, CRBL_ADMINERROR_LEVEL, 1536,
                    "Requested restore operation partially failed, and attempted recovery from "
                    "that partial failure to pre-restore state failed. \nContact %stechnical "
                    "support",
                    kSupportVendor);
        // The host's file systems come back all the same, so that what the LUNs hold can be
        // looked at; the report above says it may be neither the old data nor the snapshot's.
        if (!st.rollbackSnapshots.empty() && st.rollbackSnapshots.front() != nullptr) {
            ErrorReportList saved;
            saveErrorReportList(saved);
            const int activated = activateFileSpecsAfterFailure(
                st.rollbackSnapshots.front()->getFileSpecDevSoftPtrList());
            SRR_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::zureVovudud: file specs activated after the failed "
                      "recovery => %d\n",
                      activated);
            clearErrorReports();
            restoreErrorReportList(saved);
        }
        settleRollbackSnapshots(st, stillChanged);
        return recoveryStatus;
    }
    // From here every changed volume that had a rollback snapshot holds its data again.
    if (st.volumeRestore) {
        settleRollbackSnapshots(st, {});
        return failedStatus;
    }
    // Without a rollback snapshot nothing was brought back and nothing can be activated from
    // one: the failed phase's status tells more than the generic restore failure.
    if (st.rollbackSnapshots.empty() || st.rollbackSnapshots.front() == nullptr)
        return failedStatus;

    Snapshot* first = st.rollbackSnapshots.front();
    SRR_TRACE(CRBL_ADMINERROR_LEVEL,
              "SnapOperation::zureVovudud: Activate filespecs from rollback snapshot %s on %s\n",
              first->getObjectName(), first->getFilerVolumeName().c_str());
    const std::list<SoftPointer*> fileSpecs = first->getFileSpecDevSoftPtrList();
    const int activated = activateFileSpecsAfterFailure(fileSpecs);
    SRR_TRACE(CRBL_ADMINERROR_LEVEL,
              "SnapOperation::zureVovudud: Activate filespecs from rollback snapshots %s\n",
              activated == 0 ? "succeeded" : "failed");
    settleRollbackSnapshots(st, {});
    return CRBL_ERROR_RESTORE_FAILED;
}

void SnapOperation::settleRollbackSnapshots(SnapRestoreState& st,
                                            const std::set<std::string>& stillChanged) {
    // A rollback snapshot of a volume that holds what it held before the restore (never
    // changed, or restored back) is needed no more, and the failed command removes what it
    // made (unless the configuration keeps rollback snapshots). One that may hold the only
    // copy of its volume's data from before the restore stays, and so does one that cannot
    // be deleted: both are named with the command that deletes them.
    std::list<std::string> kept;
    for (Snapshot* rollback : st.rollbackSnapshots) {
        if (rollback == nullptr) continue;
        // A volume reverted by a volume restore gave up the snapshots newer than the one
        // restored, its rollback snapshot among them: there is nothing left to keep or name.
        if (st.volumeRestore &&
            std::find(st.restoredVolumes.begin(), st.restoredVolumes.end(),
                      rollback->getFilerVolumePrintedName()) != st.restoredVolumes.end())
            continue;
        const bool liveAsBefore = stillChanged.count(rollback->getFilerVolumeName()) == 0 &&
                                  stillChanged.count(rollback->getFilerVolumePrintedName()) == 0;
        if (liveAsBefore && g_removeRollback != 0) {
            std::list<Snapshot*> one{rollback};
            ErrorReportList saved;
            saveErrorReportList(saved);
            const int removed = removeRollbackSnapshots(one);
            clearErrorReports();
            restoreErrorReportList(saved);
            if (removed == 0) continue;
        }
        kept.push_back(rollback->getObjectName());
    }
    if (kept.empty()) return;
    const bool many = kept.size() > 1;
    std::string text = std::string("\tThe restore kept rollback snapshot") + (many ? "s" : "") +
                       " of the data from before the restore:\n";
    for (const std::string& name : kept) text += "\t\t" + name + "\n";
    text += std::string("\tDelete ") + (many ? "them" : "it") + " once no longer needed with\n";
    for (const std::string& name : kept) text += "\t\tsnap delete " + name + "\n";
    printOutput(text);
}

void SnapOperation::reportActivationFailure(int status) {
    if (status == CRBL_ERROR_COMMON_HV_NAMESPACE_HAS_HV)
        reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2193,
                    "Diskgroup import failed, hostvolume name already present on host\n");
    else if (status == CRBL_ERROR_INTERNAL_ERROR)
        reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2194,
                    "Snap restore failed, internal error\n");
    else if (status == CRBL_ERROR_VOLUME_MGR_ERROR)
        reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2195,
                    "Snap restore failed, error from volume manager\n");
}

void SnapOperation::reactivateUnrestoredFileSpecs(SnapRestoreState& st) {
    if (!st.fileSpecsDeactivated || !st.restoredVolumes.empty() || !st.changedVolumes.empty())
        return;
    // Once is enough: every path out of the restore passes here at most once, but the flag
    // keeps a second caller from mounting twice.
    st.fileSpecsDeactivated = false;
    // The storage holds what it held before the restore: the host entities come up again
    // as they were, which the rollback snapshot recorded just before they went off line.
    const Snapshot* rollback =
        st.rollbackSnapshots.empty() ? nullptr : st.rollbackSnapshots.front();
    const std::list<SoftPointer*> fileSpecs =
        rollback != nullptr ? rollback->getFileSpecDevSoftPtrList() : m_fileSpecList;
    SRR_TRACE(CRBL_ADMINERROR_LEVEL,
              "SnapOperation::zureVovudud: nothing restored; activate the %d live filespecs "
              "again\n",
              static_cast<int>(fileSpecs.size()));
    const int activated = activateFileSpecsAfterFailure(fileSpecs);
    SRR_TRACE(CRBL_ADMINERROR_LEVEL,
              "SnapOperation::zureVovudud: Activate live filespecs after the failure %s => %d\n",
              activated == 0 ? "succeeded" : "failed", activated);
    if (activated != 0) reportActivationFailure(activated);
    if (activated != 0) namePrimaryLunsNotFoundAgain(st);
}

int SnapOperation::activateFileSpecsAfterFailure(const std::list<SoftPointer*>& fileSpecs) {
    // The checks made sure that the live host entities are laid out as the snapshots
    // recorded them, so their tables name the mount point of each host volume. A table that
    // cannot say (not read, or already given up after an activation) leaves the host
    // volumes as they are; that is no failure of the restore's own.
    const ErrorReportList before = getErrorReports();
    bool prepared = false;
    for (Snapshot* snapshot : m_snapshotList) {
        SnapshotTOC* stoc = snapshot != nullptr ? snapshot->getStoc() : nullptr;
        if (stoc == nullptr) continue;
        const ErrorReportList beforeTable = getErrorReports();
        const int status = stoc->prepareFileSpecsInStoc(fileSpecs);
        if (status != 0) {
            SRR_TRACE(CRBL_INFO_LEVEL,
                      "SnapOperation::zureVovudud: mount points of %s not taken from its table "
                      "=> %d\n",
                      snapshot->getObjectName(), status);
            dropErrorReportsAddedSince(beforeTable);
        } else {
            prepared = true;
        }
    }
    // Without a table the named host entities still know the devices they were on: they
    // come up after the entities under them.
    std::list<SoftPointer*> activated(fileSpecs);
    if (!prepared)
        for (SoftPointer* named : m_fileSpecList)
            if (named != nullptr && !SoftPointer::find(activated, named))
                activated.push_back(named);
    const int status = FileSpec::activateFilespecs(activated, this);
    // A host that failed the restore's activation mostly fails this one the same way: the
    // user hears of each failure once.
    dropRepeatedErrorReportsSince(before);
    if (status != 0) printFileSystemsLeftUnmounted(activated);
    return status;
}

void SnapOperation::dropRepeatedErrorReportsSince(const ErrorReportList& before) {
    // Of the earlier reports only those still listed are looked at: the steps since may have
    // cleared (and freed) some of them.
    const ErrorReportList now = getErrorReports();
    ErrorReportList earlier;
    ErrorReportList added;
    for (ErrorReport* report : now) {
        if (report == nullptr) continue;
        if (std::find(before.begin(), before.end(), report) != before.end())
            earlier.push_back(report);
        else
            added.push_back(report);
    }
    for (ErrorReport* report : added) {
        const bool repeated =
            std::any_of(earlier.begin(), earlier.end(), [&](const ErrorReport* r) {
                return r->getMessageNumber() == report->getMessageNumber() &&
                       r->getObjectName() == report->getObjectName() &&
                       r->getMessage() == report->getMessage();
            });
        if (repeated) removeErrorReport(report);
    }
}

void SnapOperation::printFileSystemsLeftUnmounted(const std::list<SoftPointer*>& fileSpecs) {
    OsAssistant* os =
        OsAssistant::getAssistants().size() == 1 ? OsAssistant::getAssistants().front() : nullptr;
    if (os == nullptr) return;
    const bool shared = getDeviceType() == 1;
    // Mount point and the host command that mounts it, for each file system not mounted.
    std::list<std::pair<std::string, std::string>> left;
    for (const SoftPointer* sp : fileSpecs) {
        if (sp == nullptr || sp->getClassName() != "FileSystem") continue;
        const std::string mntPoint = sp->getName();
        if (std::any_of(left.begin(), left.end(),
                        [&](const auto& entry) { return entry.first == mntPoint; }))
            continue;
        std::string type, options, errorText;
        if (os->getFileSystemMountOptions(mntPoint, shared, type, options, errorText) == 0)
            continue;
        int status = 0;
        FileSystem* fs = FileSystem::acquire(this, status, *sp);
        std::string command;
        if (fs != nullptr) {
            command = fs->remountCommand();
            FileSystem::release(fs);
        }
        left.emplace_back(mntPoint, command);
    }
    if (left.empty()) return;
    const bool many = left.size() > 1;
    std::string text =
        std::string("\tThe restore left file system") + (many ? "s" : "") + " unmounted:\n";
    for (const auto& entry : left) text += "\t\t" + entry.first + "\n";
    std::string commands;
    for (const auto& entry : left)
        if (!entry.second.empty()) commands += "\t\t" + entry.second + "\n";
    if (!commands.empty())
        text += std::string("\tPlease mount ") + (many ? "them" : "it") + " with\n" + commands;
    printOutput(text);
}
