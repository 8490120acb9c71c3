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

int SnapOperation::restoreRefreshRestoredObjects(SnapRestoreState& st) {
    st.failRestore = false;
    for (SoftPointer* sp : st.stocVizizSps) {
        if (sp == nullptr) continue;
        int status = 0;
        Viziz* lun = Viziz::acquire(this, status, *sp);
        if (lun == nullptr) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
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
        FilerVolume* volume = nullptr;
        if (status == 0 && volumeSp != nullptr)
            volume = FilerVolume::acquire(this, status, *volumeSp);
        delete volumeSp;
        if (volume == nullptr) {
            st.failRestore = !st.volumeRestore;
            return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
        }
        status = st.volumeRestore ? volume->refreshRestoredVizizData(st.stocVizizSps)
                                  : volume->refreshVizizDataList(st.stocVizizSps);
        FilerVolume::release(volume);
        if (status != 0) {
            st.failRestore = !st.volumeRestore;
            return status;
        }
    }
    return 0;
}

int SnapOperation::restoreReactivate(SnapRestoreState& st) {
    int status = restoreRefreshRestoredObjects(st);
    if (status != 0) return status;
    st.failRestore = false;
    auto fail = [&st](int code) {
        st.failRestore = !st.volumeRestore;
        return code;
    };

    if (!st.stocVizizSps.empty()) {
        // Prepared before the restore already when the OS needs them discovered for it.
        if (st.volumeRestore || !st.discoverBeforePelt) {
            status = prepareRestoringLunsLocked(st.stocVizizSps, true, false);
            // The LUNs are restored already: stopping here would leave the host without its
            // file systems, the recovery brings them back.
            if (status != 0) return fail(status);
        }
        for (SoftPointer* sp : st.stocVizizSps) {
            if (sp == nullptr) continue;
            uint64_t sizeBefore = 0;
            std::string serialBefore;
            if (auto found = st.preRestoreLunSizes.find(*sp); found != st.preRestoreLunSizes.end())
                sizeBefore = found->second;
            if (auto found = st.preRestoreLunSerials.find(*sp);
                found != st.preRestoreLunSerials.end())
                serialBefore = found->second;
            Viziz* lun = Viziz::acquire(this, status, *sp);
            if (lun == nullptr) return fail(status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR);
            FilerVolume* volume = lun->getFilerVolume();
            Viziz::release(lun);
            if (volume == nullptr) return fail(CRBL_ERROR_INTERNAL_ERROR);
            QuillonLunInfo* record = nullptr;
            status = volume->getLunInfo(*sp, record);
            uint64_t sizeAfter = 0;
            std::string serialAfter;
            if (status == 0 && record != nullptr) {
                sizeAfter = record->size;
                serialAfter = record->serialNumber != nullptr ? record->serialNumber : "";
            }
            FilerVolume::release(volume);
            if (status != 0 || record == nullptr)
                return fail(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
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

        std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
        CRBL_ASSERT(osAssistants.size() == 1);
        if (osAssistants.size() != 1) return fail(CRBL_ERROR_INTERNAL_ERROR);
        StringList devices;
        std::string errorText;
        status = osAssistants.front()->getAllDiscoveredDevices(devices, errorText);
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
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1712,
                        "Failed to get all devices discovered on OS: %s\n", errorText.c_str());
            // Both kinds of restore: the host cannot be told about the restored LUNs.
            st.failRestore = true;
            return status;
        }
        std::list<SoftPointer*> paths;
        if (PhysicalDevice::makeCnameList(this, devices, paths) == 0 && !paths.empty() &&
            !st.refreshVizizSps.empty()) {
            status = PhysicalDevice::refreshLunInfo(paths, st.refreshVizizSps, this);
            SoftPointer::clearList(paths);
            if (status != 0) return fail(status);
        }
        SoftPointer::clearList(paths);
    }

    CRBL_ASSERT(st.firstSnapshot != nullptr);
    if (st.firstSnapshot == nullptr) return fail(CRBL_ERROR_INTERNAL_ERROR);
    status = st.firstSnapshot->activateFileSpecs();
    if (status != 0) {
        SRA_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::zureVovudud: Failed to activate filespecs %s on %s => %d\n",
                  st.firstSnapshot->getObjectName(), st.firstSnapshot->getFilerVolumeName().c_str(),
                  status);
        reportActivationFailure(status);
        st.failRestore = true;
        return status;
    }
    return 0;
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
