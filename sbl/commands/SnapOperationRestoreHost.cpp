// Snap restore's host preparation: what the user is told before the restore starts, the LUNs
// made reachable, the live host entities taken off line, the host LUNs the restore
// replaces removed, and the storage directories emptied for a restore file by file. The
// volume-restore fallback runs it again from the LUN preparation on.
#include <list>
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
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"

#define SRH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kRestoreWarning =
    "\n  WARNING:  This can take several minutes.\n            DO NOT CONTROL-C!\n"
    "            If snap restore is interrupted, the filespecs\n            being restored may "
    "have inconsistent or corrupted\n            data.\n  For detailed progress information, "
    "see the log file ";

// " <class>:<name>" for each entry.
std::string describe(const std::list<SoftPointer*>& list) {
    std::string text;
    for (const SoftPointer* sp : list)
        if (sp != nullptr) text += " " + sp->getClassName() + ":" + sp->getName();
    return text;
}

// Whether restorePrepare removes something of the snapshot's volume: it empties the linked
// storage directories and removes linked plain files, and leaves LUNs alone.
bool preparationChangesVolume(const Snapshot* snapshot) {
    for (const SoftPointer* sp : snapshot->getFfileSoftPtrList())
        if (sp != nullptr && sp->getClassName() != "Viziz") return true;
    return false;
}

void appendOnce(std::list<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return;
    names.push_back(name);
}

}  // namespace

std::string SnapOperation::makeRestoreAnnouncement(SnapRestoreState& st) {
    const char* logPath = config_get_string("recovery-log-file");
    st.recoveryLogPath = logPath != nullptr ? logPath : "";

    std::string names;
    auto add = [&names](const std::string& name) {
        if (name.empty()) return;
        if (!names.empty()) names += ", ";
        names += name;
    };
    for (const SoftPointer* sp : m_fileSpecList)
        if (sp != nullptr) add(sp->getName());
    for (const SoftPointer* sp : m_vizizSoftPointerList) {
        if (sp == nullptr) continue;
        int status = 0;
        FilerFile* file = FilerFile::acquire(this, status, *sp);
        if (file == nullptr) break;
        // A LUN is shown by the name it is known by on its storage system.
        if (dynamic_cast<Viziz*>(file) != nullptr) add(file->getObjectName());
        FilerFile::release(file);
    }
    const std::string opening =
        st.restoreMethod == "execute" ? "Starting volume restore for " : "Starting to restore ";
    return opening + names + kRestoreWarning + st.recoveryLogPath + "\n";
}

SnapOperation::RestoreLunRemoval SnapOperation::chooseRestoreLunRemoval(
    const std::string& osType, const std::string& mpType, int cmdType,
    const std::string& restoreMethod, bool disconnectVbbsLuns) {
    RestoreLunRemoval choice;
    // A dataset restore on a DMP multipath stack: the dataset service deals with this host's
    // devices itself, only the other cluster nodes let go of the LUNs.
    if (osType == "solaris" && mpType == "DMP" && cmdType == KVAPI_DATASET_SNAP_RESTORE) {
        choice.useAllLive = disconnectVbbsLuns;
        choice.skipOnThisHost = true;
    } else if (restoreMethod == "execute") {
        choice.useAllLive = disconnectVbbsLuns;
    }
    return choice;
}

int SnapOperation::prepareRestoringLunsLocked(const std::list<SoftPointer*>& luns, bool discover,
                                              bool mayPrompt) {
    const bool locked = g_enableParallelOps == 1;
    if (locked) {
        const int status = acquireLock(0);
        if (status != 0) return status;
    }
    const std::list<SoftPointer*> copy(luns);
    const int status = prepareRestoringLuns(copy, discover, mayPrompt);
    if (locked) {
        const int released = releaseLock(0);
        if (released != 0) return released;
    }
    return status;
}

int SnapOperation::restorePrepareHost(SnapRestoreState& st) {
    st.failRestore = false;
    printOutput(makeRestoreAnnouncement(st));
    SRH_TRACE(CRBL_INFO_LEVEL,
              "SnapOperation::zureVovudud: \n\t%d Filer Files = %s\n\t%d Vdisks      = %s\n",
              static_cast<int>(st.stocFileSps.size()), describe(st.stocFileSps).c_str(),
              static_cast<int>(st.stocVizizSps.size()), describe(st.stocVizizSps).c_str());
    st.fallbackInProgress = false;
    return restorePrepareHostLuns(st);
}

int SnapOperation::restorePrepareHostLuns(SnapRestoreState& st) {
    st.failRestore = false;
    int status = 0;

    if (!st.stocVizizSps.empty() && !st.volumeRestore) {
        status = prepareRestoringLunsLocked(st.stocVizizSps, st.discoverBeforePelt, true);
        if (status != 0) return status;
    }
    // A volume restore does not prepare its LUNs; LUNs that other hosts use too need the
    // same consent here.
    if (st.restoreMethod == "execute" && !st.stocVizizSps.empty() && !st.clusterWide) {
        const std::list<SoftPointer*> copy(st.stocVizizSps);
        status = checkforForeignMappedLuns(copy);
        if (status != 0) return status;
    }

    // The live side was looked at and taken off line before the failed volume restore.
    if (!st.fallbackInProgress) {
        for (const SoftPointer* sp : m_fileSpecList) {
            CRBL_ASSERT(sp != nullptr);
            if (sp == nullptr) continue;
            Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
            CRBL_ASSERT(fileSpec.get() != nullptr);
            if (!fileSpec) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
            if (!fileSpec->exists()) continue;
            std::list<SoftPointer*> dirs;
            status = fileSpec->getFilerDirSoftPtrs(dirs);
            if (status != 0) return status;
            if (!dirs.empty()) continue;
            std::list<SoftPointer*> luns;  // the meta devices' own entries
            status = FileSpec::getVizizSoftPtrs(fileSpec.get(), luns);
            if (status != 0) {
                SRH_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapOperation::zureVovudud: Failed getVizizSoftPtrs() %s => %d\n",
                          sp->getName().c_str(), status);
                status = 0;
                break;
            }
            for (const SoftPointer* lun : luns)
                if (lun != nullptr && !SoftPointer::find(st.liveVizizSps, lun))
                    st.liveVizizSps.push_back(new SoftPointer(*lun));
        }
        for (const SoftPointer* sp : st.liveStocLunSps) {
            if (sp == nullptr || SoftPointer::find(st.liveVizizSps, sp)) continue;
            SRH_TRACE(CRBL_VERBOSE_LEVEL,
                      "SnapOperation::zureVovudud: Inserting %s into liveVizizSps",
                      sp->getName().c_str());
            st.liveVizizSps.push_back(new SoftPointer(*sp));
        }
        st.liveNotInStoc.clear();
        st.stocNotLive.clear();
        SoftPointer::collectFileSpecs(st.liveVizizSps, st.stocVizizSps, st.liveNotInStoc,
                                      st.stocNotLive);
        SRH_TRACE(
            CRBL_VERBOSE_LEVEL,
            "SnapOperation::zureVovudud: %d live LUNs, %d not in STOC; %d STOC LUNs, %d not "
            "live\n",
            static_cast<int>(st.liveVizizSps.size()), static_cast<int>(st.liveNotInStoc.size()),
            static_cast<int>(st.stocVizizSps.size()), static_cast<int>(st.stocNotLive.size()));

        CRBL_ASSERT(st.firstSnapshot != nullptr);
        if (st.firstSnapshot == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        status = st.firstSnapshot->deactivateFileSpecs();
        if (status != 0) {
            const std::string name = st.firstSnapshot->getObjectName();
            const std::string volume = st.firstSnapshot->getFilerVolumeName();
            reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2040,
                        "Failed to deactivate filespecs related to snapshot %s on %s\n",
                        name.c_str(), volume.c_str());
            SRH_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::zureVovudud: Failed to deactivate filespecs related to "
                      "snapshot %s on %s => %d\n",
                      name.c_str(), volume.c_str(), status);
            return status;
        }
        st.fileSpecsDeactivated = true;
    }

    // The stack's types decide the removal; looking them up must not leave reports.
    std::string osType;
    std::string mpType = "none";
    {
        ErrorReportList saved;
        saveErrorReportList(saved);
        MpAssistant* mp = nullptr;
        getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
        if (osAssistants.size() == 1) osAssistants.front()->getType(osType);
        if (mp != nullptr) mp->getType(mpType);
        clearErrorReports();
        restoreErrorReportList(saved);
    }
    const RestoreLunRemoval removal = chooseRestoreLunRemoval(
        osType, mpType, getCmdType(), st.restoreMethod, g_disconnectVbbsLuns != 0);
    const std::list<SoftPointer*> lunsToRemove =
        removal.useAllLive ? st.liveVizizSps : st.liveNotInStoc;
    SRH_TRACE(CRBL_INFO_LEVEL,
              "SnapOperation::zureVovudud: LUNs to be disconnected from slave nodes: %d, "
              "Disconnect VBBS luns: %d\n",
              static_cast<int>(lunsToRemove.size()), g_disconnectVbbsLuns);

    if (st.clusterWide && !lunsToRemove.empty()) {
        status = connectDisconnectLunsToSlaveNodes(lunsToRemove, false);
        if (status != 0) {
            SRH_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::zureVovudud: connectDisconnectLunsToSlaveNodes failed => "
                      "%d\n",
                      status);
            return status;
        }
    }
    if (!removal.skipOnThisHost) {
        // Every live LUN is in the snapshot: the restore brings them back, they only leave
        // the host. A live LUN the snapshot does not hold has no place after it.
        const bool disconnectOnly = st.liveNotInStoc.empty();
        SRH_TRACE(CRBL_INFO_LEVEL, "SnapOperation::zureVovudud: Luns %d are going to be %s\n",
                  static_cast<int>(lunsToRemove.size()),
                  disconnectOnly ? "Disconnected" : "Deleted");
        if (!lunsToRemove.empty()) {
            status = removeLuns(lunsToRemove, disconnectOnly, false, true, true);
            if (status != 0) {
                SRH_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapOperation::zureVovudud: Failed to remove %d LUNs\n",
                          static_cast<int>(lunsToRemove.size()));
                st.failRestore = true;
                return status;
            }
            if (!disconnectOnly) printDeletedLiveLuns(lunsToRemove, st.liveNotInStoc);
        }
    }

    if (st.restoreMethod != "partialRestore" && st.restoreMethod != "execute" &&
        !isDatasetOperation() && m_nfsRestoreType != "file") {
        SRH_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::zureVovudud: restorePrepare invoked ");
        for (Snapshot* snapshot : m_snapshotList) {
            if (snapshot == nullptr) continue;
            // The live files go before the restore brings the snapshot's back: from here on
            // the volume differs from its rollback snapshot even if its restore never runs.
            if (preparationChangesVolume(snapshot))
                appendOnce(st.changedVolumes, snapshot->getFilerVolumeName());
            status = snapshot->restorePrepare();
            if (status != 0) {
                SRH_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapOperation::zureVovudud: Failed to prepare snapshot %s for restore\n",
                          snapshot->getObjectName());
                st.failRestore = true;
                return status;
            }
        }
    }
    return 0;
}
