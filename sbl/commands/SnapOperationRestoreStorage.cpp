// Snap restore on the storage systems: one snapshot after the other, each between
// recovery-log records, or the dataset's restore of the primary storage; and the fallback of
// a failed volume restore to a LUN restore, which removes the recorded LUNs and restores them
// one by one from the fallback snapshots (or the snapshots themselves).
#include <list>
#include <string>
#include <utility>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SRS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void appendOnce(std::list<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return;
    names.push_back(name);
}

bool contains(const std::list<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// The switches of the command's name lists, in the order a restore takes them.
const struct {
    int element;
    const char* word;
} kRestoreSwitches[] = {
    {CMD_ELEMENT_FS, "-fs"},     {CMD_ELEMENT_HVOL, "-hostvol"}, {CMD_ELEMENT_LVOL, "-lvol"},
    {CMD_ELEMENT_DG, "-dg"},     {CMD_ELEMENT_VG, "-vg"},        {CMD_ELEMENT_LUN, "-lun"},
    {CMD_ELEMENT_FILE, "-file"},
};

// The command line of the same restore, with "-vbbs <vbbs>" when vbbs is given; without it a
// restore by LUN, from the snapshots the volume restore had. Empty when the record cannot say.
std::string restoreCommandLine(const command_info* record, const char* vbbs = nullptr) {
    if (record == nullptr) return std::string();
    std::string command = "kelvane snap restore";
    bool named = false;
    for (const auto& entry : kRestoreSwitches) {
        const cmd_element& list = record->cmd_elements[entry.element];
        if (list.count <= 0 || list.names == nullptr) continue;
        command += std::string(" ") + entry.word;
        for (int i = 0; i < list.count; ++i)
            if (list.names[i] != nullptr) command += std::string(" ") + list.names[i];
        named = true;
    }
    const cmd_element& snapshots = record->cmd_elements[CMD_ELEMENT_SNAPNAME];
    if (!named || snapshots.count <= 0 || snapshots.names == nullptr ||
        snapshots.names[0] == nullptr)
        return std::string();
    command += std::string(" -snapname ") + snapshots.names[0];
    if (vbbs != nullptr) command += std::string(" -vbbs ") + vbbs;
    if (record->force) command += record->noprompt ? " -force -noprompt" : " -force";
    if (record->devicetype != nullptr && record->devicetype[0] != '\0')
        command += std::string(" -devicetype ") + record->devicetype;
    if (record->mntopts != nullptr && record->mntopts[0] != '\0')
        command += std::string(" -mntopts ") + record->mntopts;
    return command;
}

}  // namespace

std::list<std::string> SnapOperation::hostEntitiesLeftOffLine(const SnapRestoreState& st) {
    // The entities named on the command, then those the snapshot recorded under them; each
    // as the host has it now: a file system not mounted, a disk group not imported.
    std::list<std::string> down;
    if (st.firstSnapshot == nullptr) return down;
    std::list<const SoftPointer*> entities(m_fileSpecList.begin(), m_fileSpecList.end());
    for (const SoftPointer* sp : st.firstSnapshot->getFileSpecDevSoftPtrList())
        entities.push_back(sp);
    const std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                             ? OsAssistant::getAssistants()
                                             : std::list<OsAssistant*>();
    OsAssistant* os = oses.size() == 1 ? oses.front() : nullptr;
    const bool shared = getDeviceType() == 1;
    ErrorReportList saved;
    saveErrorReportList(saved);
    for (const SoftPointer* sp : entities) {
        if (sp == nullptr) continue;
        const std::string kind = sp->getClassName();
        std::string name = sp->getName();
        if (kind == "FileSystem") {
            std::string type, options, errorText;
            if (os != nullptr &&
                os->getFileSystemMountOptions(name, shared, type, options, errorText) == 0)
                continue;
            appendOnce(down, "file system " + name);
        } else if (kind == "DiskGroup") {
            // The soft pointer names the group's device directory; the user knows its name.
            int status = 0;
            Held<DiskGroup> dg(DiskGroup::acquire(this, status, *sp));
            if (dg && !dg->getDgName().empty()) name = dg->getDgName();
            dg.reset();
            VmAssistant* vm = nullptr;
            bool present = false;
            std::string errorText;
            if (DiskGroup::getVmAssistant(this, vm) == 0 && vm != nullptr &&
                vm->hasDiskGroup(name, present, errorText) == 0 && present)
                continue;
            appendOnce(down, "disk group " + name);
        }
    }
    clearErrorReports();
    restoreErrorReportList(saved);
    return down;
}

void SnapOperation::printVolumeRestoreLeft(const SnapRestoreState& st) {
    std::string restored, notRestored;
    std::list<std::string> seen;
    for (Snapshot* snapshot : m_snapshotList) {
        if (snapshot == nullptr) continue;
        const std::string printed = snapshot->getFilerVolumePrintedName();
        if (contains(seen, printed)) continue;
        seen.push_back(printed);
        (contains(st.restoredVolumes, printed) ? restored : notRestored) += "\t\t" + printed + "\n";
    }
    std::string text = "\tThe volume restore stopped part way:\n";
    if (!restored.empty()) text += "\tRestored from the snapshot:\n" + restored;
    if (!notRestored.empty()) text += "\tNot restored:\n" + notRestored;
    // What host preparation took off line and nothing brought up again: its data is half the
    // snapshot's.
    const std::list<std::string> down = hostEntitiesLeftOffLine(st);
    if (!down.empty()) {
        text += "\tLeft off line (file systems unmounted, disk groups not imported):\n";
        for (const std::string& entry : down) text += "\t\t" + entry + "\n";
    }
    // The rollback snapshots it keeps are named after this, with the commands that delete
    // them, as after any failed restore.
    const std::string finish = restoreCommandLine(getCmdInfo());
    if (!finish.empty()) text += "\tTo finish, restore by LUN:\n\t\t" + finish + "\n";
    printOutput(text);
}

void SnapOperation::printRevertedLeft(const SnapRestoreState& st) {
    std::list<std::string> volumes(st.restoredVolumes);
    volumes.sort();
    volumes.unique();
    std::string text = "\tThe volumes were restored from the snapshot:\n";
    for (const std::string& volume : volumes) text += "\t\t" + volume + "\n";
    const std::list<std::string> down = hostEntitiesLeftOffLine(st);
    if (!down.empty()) {
        text += "\tLeft off line (file systems unmounted, disk groups not imported):\n";
        for (const std::string& entry : down) text += "\t\t" + entry + "\n";
    }
    // The same restore again finds the volumes at the snapshot already and brings the host
    // entities up on them.
    const std::string finish = restoreCommandLine(getCmdInfo(), st.restoreMethod.c_str());
    if (!finish.empty()) text += "\tTo finish, run the restore again:\n\t\t" + finish + "\n";
    printOutput(text);
}

int SnapOperation::restoreOnStorage(SnapRestoreState& st) {
    st.failRestore = false;
    // At most two passes: a failed volume restore is redone once as a LUN restore, and a
    // failed LUN restore goes to the recovery.
    for (;;) {
        for (SoftPointer* sp : st.stocVizizSps) {
            if (sp == nullptr) continue;
            int status = 0;
            Held<Viziz> lun(Viziz::acquire(this, status, *sp));
            if (!lun) {
                st.failRestore = true;
                return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
            }
            st.preRestoreLunSizes[*sp] = lun->getSize();
            st.preRestoreLunSerials[*sp] = lun->getSerialNumber();
        }

        if (isDatasetOperation()) {
            const std::list<SoftPointer*> luns(st.stocVizizSps);
            const std::list<SoftPointer*> files(st.stocFileSps);
            const std::list<SoftPointer*> notLive(st.stocNotLive);
            const int status = datasetRestorePrimary(luns, files, notLive);
            if (status != 0) {
                st.failRestore = true;
                return status;
            }
            for (Snapshot* snapshot : m_snapshotList)
                if (snapshot != nullptr)
                    appendOnce(st.restoredVolumes, snapshot->getFilerVolumePrintedName());
            return 0;
        }

        const bool execute = st.restoreMethod == "execute";
        int status = 0;
        for (Snapshot* snapshot : m_snapshotList) {
            if (snapshot == nullptr) continue;
            const std::string name = snapshot->getObjectName();
            recoveryLog(0, "%s %s", "restore from snapshot: ", name.c_str());
            const int restored = snapshot->restore(this, st.restoreMethod);
            recoveryLog(1, "%s %s %s", "restore from snapshot: ", name.c_str(),
                        restored == 0 ? "successful" : "failed");
            // 82: the volume was reverted, only its space guarantee could not be set back. It
            // is as restored as one that answered 0: refreshed afterwards, rolled back after a
            // later failure, counted; the warning tells of the guarantee.
            if (restored == CRBL_ERROR_SET_SPACE_OPTION_VOL) {
                if (!st.spaceGuaranteeVolumes.empty()) st.spaceGuaranteeVolumes += ", ";
                st.spaceGuaranteeVolumes += snapshot->getFilerVolumeName();
            }
            if (restored == 0 || restored == CRBL_ERROR_RESTORE_FAILED_PARTIAL ||
                restored == CRBL_ERROR_SET_SPACE_OPTION_VOL) {
                const std::string printed = snapshot->getFilerVolumePrintedName();
                if (execute && st.verbose)
                    printOutput(" Volume restore of " + printed + " successful.\n");
                appendOnce(st.restoredVolumes, printed);
                if (execute && st.incompleteSuffixFound) {
                    // The revert brought back the temporary name the snapshot was taken under.
                    ErrorReportList saved;
                    saveErrorReportList(saved);
                    int made = 0;
                    Snapshot* temporary =
                        makeSnapshotObject(name + st.incompleteSuffix, nullptr, made);
                    if (temporary == nullptr) {
                        SRS_TRACE(CRBL_INFO_LEVEL,
                                  "SnapOperation::zureVovudud:: Could not make snapshot object "
                                  "%d\n",
                                  made);
                    } else {
                        const int renamed = temporary->rename(this, snapshot->getShortName());
                        if (renamed != 0)
                            SRS_TRACE(CRBL_INFO_LEVEL,
                                      "SnapOperation::zureVovudud:: Could not rename snapshot %d "
                                      "\n",
                                      renamed);
                        Snapshot::release(temporary);
                    }
                    clearErrorReports();
                    restoreErrorReportList(saved);
                }
                if (restored != CRBL_ERROR_RESTORE_FAILED_PARTIAL) continue;
            }
            st.failedVolume = snapshot->getFilerVolumeName();
            SRS_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::zureVovudud: Failed to restore %s on %s => %d (already "
                      "restored %d filervols)\n",
                      name.c_str(), st.failedVolume.c_str(), restored,
                      static_cast<int>(st.restoredVolumes.size()));
            status = restored;
            break;
        }

        if (!execute) {
            st.fallbackInProgress = false;
            if (status == 0) return 0;
            // A partial restore has no rollback snapshots to go back to.
            if (st.restoreMethod != "partialRestore") st.failRestore = true;
            return status;
        }
        if (status == 0) return 0;

        printOutput(std::string(" Fallback to lun restore ") +
                    " mechanism  as volume restore for " + st.failedVolume + " failed. \n");
        if (st.fallbackNeeded && (m_rollbackSnapList.empty() || st.fallbackDeclined)) {
            reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2314,
                        "VBBS failed for %s and no fallback snapshots were available.\n",
                        st.failedVolume.c_str());
            // Told once the stop has brought up again what it could.
            st.volumeRestoreStopped = true;
            return status;
        }
        for (SoftPointer* sp : st.stocVizizSps) {
            if (sp == nullptr) continue;
            int acquired = 0;
            Held<Viziz> lun(Viziz::acquire(this, acquired, *sp));
            if (!lun) continue;
            // Its volume no longer holds what its rollback snapshot holds.
            if (Held<FilerVolume> volume{lun->getFilerVolume()})
                appendOnce(st.changedVolumes, volume->getObjectName());
            lun->remove();
        }
        clearErrorReports();
        if (st.fallbackNeeded) {
            // The LUNs come back from the fallback snapshots. The two lists trade places
            // rather than share objects: each acquired snapshot stays in exactly one list,
            // which deinit releases, and st.firstSnapshot stays alive beside them.
            std::swap(m_snapshotList, m_rollbackSnapList);
        }
        st.restoreMethod = "lunrestore";
        st.volumeRestore = false;
        st.fallbackInProgress = true;

        status = restoreRefreshRestoredObjects(st);
        if (status != 0) return status;
        status = restorePrepareHostLuns(st);
        if (status != 0) return status;
    }
}
