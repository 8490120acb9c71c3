// Snap restore after the storage systems restored the snapshots: the host brought back to a
// working state (LUN objects and volume caches read afresh, LUNs mapped and discovered again,
// changed LUNs refreshed on the host, host entities activated), and the result told.
#include <algorithm>
#include <list>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SRA_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The trace sub-component of the storage-layer object registry, where the stale LUN objects
// are dropped.
constexpr int kObjectTraceModule = 15;

}  // namespace

bool SnapOperation::restoreReverted(const SnapRestoreState& st) {
    return st.volumeRestore && !st.restoredVolumes.empty();
}

int SnapOperation::restoreRefreshRestoredObjects(SnapRestoreState& st) {
    st.failRestore = false;
    // After a revert each step goes on past a failure (see restoreReactivate); the first
    // failure is the answer.
    const bool goOn = restoreReverted(st);
    int failure = 0;
    for (SoftPointer* sp : st.stocVizizSps) {
        if (sp == nullptr) continue;
        int status = 0;
        Viziz* lun = Viziz::acquire(this, status, *sp);
        if (lun == nullptr) {
            status = status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
            if (!goOn) return status;
            if (failure == 0) failure = status;
            continue;
        }
        // The object describes the LUN before the restore; the next use reads it afresh.
        status = lun->destroy(this);
        if (status != 0) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, kObjectTraceModule,
                      "SnapOperation::zureVovudud: %s failed to destroy viziz object %s, %d\n",
                      getCommandTypeName(getCmdType()), sp->getName().c_str(), status);
            Viziz::release(lun);
        }
    }
    for (const std::string& printed : st.restoredVolumes) {
        std::string name = printed;
        SoftPointer* volumeSp = nullptr;
        int status = FilerVolume::makeCname(this, name, volumeSp);
        HeldSoftPointer volumeSpHeld(volumeSp);
        Held<FilerVolume> volume;
        if (status == 0 && volumeSp != nullptr)
            volume.reset(FilerVolume::acquire(this, status, *volumeSp));
        if (volume) {
            status = st.volumeRestore ? volume->refreshRestoredVizizData(st.stocVizizSps)
                                      : volume->refreshVizizDataList(st.stocVizizSps);
            volume.reset();
        } else if (status == 0) {
            status = CRBL_ERROR_INTERNAL_ERROR;
        }
        if (status != 0) {
            st.failRestore = !st.volumeRestore;
            if (!goOn) return status;
            if (failure == 0) failure = status;
        }
    }
    return failure;
}

int SnapOperation::restoreReactivate(SnapRestoreState& st) {
    // Once a volume restore reverted volumes, their rollback snapshots went with the
    // snapshots newer than the one restored: nothing can be restored back, and the volumes
    // hold the snapshot's data. The host is then brought up as far as it goes: a failed step
    // is remembered, the next ones run, and the host entities are activated all the same.
    const bool reverted = restoreReverted(st);
    const ErrorReportList beforeSteps = getErrorReports();
    int failure = restoreRefreshRestoredObjects(st);
    if (failure != 0 && !reverted) return failure;
    st.failRestore = false;
    int status = 0;
    // A step's failure: a LUN restore fails the restore, a volume restore stops, and after a
    // revert it goes on (the answer says whether the caller must stop now).
    auto fail = [&](int code) {
        st.failRestore = !st.volumeRestore;
        if (failure == 0) failure = code;
        return !reverted;
    };

    if (!st.stocVizizSps.empty()) {
        // Prepared before the restore already when the OS needs them discovered for it.
        if (st.volumeRestore || !st.discoverBeforePelt) {
            status = prepareRestoringLunsLocked(st.stocVizizSps, true, false);
            // The LUNs are restored already: stopping here would leave the host without its
            // file systems, the recovery brings them back.
            if (status != 0 && fail(status)) return status;
        }
        bool listed = true;
        for (SoftPointer* sp : st.stocVizizSps) {
            if (sp == nullptr) continue;
            uint64_t sizeBefore = 0;
            std::string serialBefore;
            if (auto found = st.preRestoreLunSizes.find(*sp); found != st.preRestoreLunSizes.end())
                sizeBefore = found->second;
            if (auto found = st.preRestoreLunSerials.find(*sp);
                found != st.preRestoreLunSerials.end())
                serialBefore = found->second;
            Held<Viziz> lun(Viziz::acquire(this, status, *sp));
            if (!lun) {
                status = status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
                if (fail(status)) return status;
                listed = false;
                continue;
            }
            Held<FilerVolume> volume(lun->getFilerVolume());
            lun.reset();
            if (!volume) {
                if (fail(CRBL_ERROR_INTERNAL_ERROR)) return CRBL_ERROR_INTERNAL_ERROR;
                listed = false;
                continue;
            }
            QuillonLunInfo* record = nullptr;
            status = volume->getLunInfo(*sp, record);
            uint64_t sizeAfter = 0;
            std::string serialAfter;
            if (status == 0 && record != nullptr) {
                sizeAfter = record->size;
                serialAfter = record->serialNumber != nullptr ? record->serialNumber : "";
            }
            volume.reset();
            if (status != 0 || record == nullptr) {
                status = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
                if (fail(status)) return status;
                listed = false;
                continue;
            }
            if (sizeAfter == sizeBefore && serialAfter == serialBefore) {
                SRA_TRACE(CRBL_INFO_LEVEL,
                          "SnapOperation::zureVovudud: no need to refresh lun info for lun %s\n",
                          sp->getName().c_str());
            } else {
                if (!SoftPointer::find(st.refreshVizizSps, sp))
                    st.refreshVizizSps.push_back(new SoftPointer(*sp));
                SRA_TRACE(CRBL_INFO_LEVEL,
                          "SnapOperation::zureVovudud: need to refresh lun info for %s : as "
                          "restored size (%lld) serialno (%s) differs from %lld %s\n",
                          sp->getName().c_str(), static_cast<long long>(sizeAfter),
                          serialAfter.c_str(), static_cast<long long>(sizeBefore),
                          serialBefore.c_str());
            }
        }
        // A LUN whose record could not be read may have changed: the host refreshes it too.
        if (!listed)
            for (SoftPointer* sp : st.stocVizizSps)
                if (sp != nullptr && !SoftPointer::find(st.refreshVizizSps, sp))
                    st.refreshVizizSps.push_back(new SoftPointer(*sp));

        std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
        CRBL_ASSERT(osAssistants.size() == 1);
        if (osAssistants.size() != 1) {
            if (fail(CRBL_ERROR_INTERNAL_ERROR)) return CRBL_ERROR_INTERNAL_ERROR;
            osAssistants.clear();
        }
        StringList devices;
        std::string errorText;
        status = osAssistants.empty()
                     ? CRBL_ERROR_INTERNAL_ERROR
                     : osAssistants.front()->getAllDiscoveredDevices(devices, errorText);
        if (status == CRBL_ERROR_NOT_SUPPORTED) {
            MpAssistant* mp = nullptr;
            status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
            if (status != 0 && !reverted) return status;
            CRBL_ASSERT(status != 0 || mp != nullptr);
            if (status == 0 && mp == nullptr && !reverted) return CRBL_ERROR_INTERNAL_ERROR;
            devices.clear();
            errorText.clear();
            if (status == 0 && mp != nullptr) status = mp->getAllDevices(devices, errorText);
        }
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1712,
                        "Failed to get all devices discovered on OS: %s\n", errorText.c_str());
            // Both kinds of restore: the host cannot be told about the restored LUNs.
            if (!reverted) {
                st.failRestore = true;
                return status;
            }
            if (failure == 0) failure = status;
        } else {
            std::list<SoftPointer*> paths;
            if (PhysicalDevice::makeCnameList(this, devices, paths) == 0 && !paths.empty() &&
                !st.refreshVizizSps.empty()) {
                status = PhysicalDevice::refreshLunInfo(paths, st.refreshVizizSps, this);
                SoftPointer::clearList(paths);
                if (status != 0 && fail(status)) return status;
            }
            SoftPointer::clearList(paths);
        }
    }

    CRBL_ASSERT(st.firstSnapshot != nullptr);
    if (st.firstSnapshot == nullptr) {
        fail(CRBL_ERROR_INTERNAL_ERROR);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    status = st.firstSnapshot->activateFileSpecs();
    if (status != 0) {
        SRA_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::zureVovudud: Failed to activate filespecs %s on %s => %d\n",
                  st.firstSnapshot->getObjectName(), st.firstSnapshot->getFilerVolumeName().c_str(),
                  status);
        reportActivationFailure(status);
        if (!reverted) {
            st.failRestore = true;
            return status;
        }
        printRevertedLeft(st);
        return failure != 0 ? failure : status;
    }
    if (failure != 0) {
        // Everything came up all the same: the restore is done. What failed on the way is
        // told as a warning.
        SRA_TRACE(CRBL_WARNING_LEVEL,
                  "SnapOperation::zureVovudud: host entities up after the revert although a "
                  "step failed => %d\n",
                  failure);
        demoteErrorReportsAddedSince(beforeSteps);
    }
    return 0;
}

void SnapOperation::demoteErrorReportsAddedSince(const ErrorReportList& before) {
    struct Told {
        std::string object, className, text;
        int32_t code, number;
    };
    std::list<Told> told;
    for (ErrorReport* report : getErrorReports())
        if (report != nullptr && std::find(before.begin(), before.end(), report) == before.end())
            told.push_back({report->getObjectName(), report->getClassName(), report->getMessage(),
                            report->getCode(), report->getMessageNumber()});
    dropErrorReportsAddedSince(before);
    for (const Told& t : told)
        reportError(t.object, t.className, t.code, CRBL_WARNING_LEVEL, t.number, "%s",
                    t.text.c_str());
}

int SnapOperation::restoreReport(SnapRestoreState& st, int status) {
    CRBL_ASSERT(status == 0);
    st.failRestore = false;
    // The status of a rollback snapshot's failed deletion, told at the end as a warning.
    int rollbackNotRemoved = 0;
    if (g_createRollback != 0) {
        if (g_removeRollback != 0) {
            // The restore is done; a rollback snapshot that stays behind is no reason to fail
            // it, so the deletion's own reports are dropped (the recovery log names it).
            const ErrorReportList before = getErrorReports();
            const int removed = removeRollbackSnapshots(st.rollbackSnapshots);
            dropErrorReportsAddedSince(before);
            if (removed != 0) {
                SRA_TRACE(CRBL_WARNING_LEVEL,
                          "SnapOperation::zureVovudud: rollback snapshot not deleted => %d\n",
                          removed);
                rollbackNotRemoved = removed;
            }
        } else {
            recoveryLog(1, "%s", "DO NOT remove rollback snapshot, as configured");
        }
    }

    CRBL_ASSERT(st.firstSnapshot != nullptr);
    if (st.firstSnapshot == nullptr) return 0;
    printOutput("Successfully restored snapshot " + st.firstSnapshot->getShortName() + " on ");
    if (g_disableOsStackClearance != 0) {
        // What the host stack said on the way (its warnings too) is no longer of interest.
        clearErrorReports();
        clearWarningReports();
    }
    std::string volumes;
    if (st.restoredVolumes.size() == 1) {
        volumes = st.firstSnapshot->getFilerVolumePrintedName() + "\n";
    } else {
        std::list<std::string> sorted(st.restoredVolumes);
        sorted.sort();
        sorted.unique();
        volumes = std::to_string(sorted.size()) + " filer volumes: \n";
        for (const std::string& v : sorted) volumes += "\t" + v + "\n";
    }
    printOutput(volumes);
    printOutput("\n");

    const std::list<SoftPointer*> entities(st.firstSnapshot->getFileSpecDevSoftPtrList());
    const std::list<SoftPointer*> storage(st.stocFileSps);
    if (printSnappedEntities(entities, storage) != 0)
        SRA_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapOperation::zureVovudud: printSnappedEntities() failed. Ignored.\n");
    SRA_TRACE(CRBL_UNKNOWN_LOGLEVEL, "Restored snapshot %s on %s\n",
              st.firstSnapshot->getObjectName(), st.firstSnapshot->getFilerVolumeName().c_str());

    if (!st.spaceGuaranteeVolumes.empty())
        reportError("SnapOperation", "???", CRBL_ERROR_SET_SPACE_OPTION_VOL, CRBL_WARNING_LEVEL,
                    2315, "Could not guarantee space reservation for volume(s) %s\n",
                    st.spaceGuaranteeVolumes.c_str());
    if (rollbackNotRemoved != 0)
        warnOfRollbackSnapshotsLeft(st.rollbackSnapshots, rollbackNotRemoved);
    return 0;
}
