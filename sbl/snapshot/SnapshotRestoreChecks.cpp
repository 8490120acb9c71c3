// The checks a restore of a snapshot must pass before it may touch the host or the storage, and
// the preparation of the storage directories for a restore file by file. Every check reports on
// the owning operation and names the snapshot, unless the report is about the command itself.
#include <list>
#include <string>

#include "assistant/i86pc/ClusterAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"

// Decides whether a restore of this snapshot may go ahead, then clears and refreshes the storage
// files before the data comes back. The methods share one pattern: walk a list of soft pointers,
// acquire the object behind each entry into a Held, question it, and stop at the first failure. A
// nonzero return stops the restore, while a finding that is only a warning, as in
// checkDgPathNames, is reported and still returns 0. The operation behind the snapshot may be
// null; then the report is skipped but the same status is returned. Apart from restorePrepare,
// which removes files, the methods only ask questions and report.
#define SRC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

// Class name handed to reportError beside the object name, so the reports that use it are filed
// under the same class.
constexpr const char* kClass = "Snapshot";

}  // namespace

// Compares how a file system was laid out when the snapshot was taken with how the same host has
// it now. It refuses two crossings: recorded on a disk group but now without a volume manager, and
// recorded without one but now on a volume manager. Both return CRBL_ERROR_DG_NOT_FOUND, with
// different advice to the user.
int Snapshot::checkMismatch(SnapshotTOC* stoc, const std::list<SoftPointer*>& snapFileSpecs,
                            const std::list<SoftPointer*>& liveFileSpecs) {
    Operation* op = getOwnerOperation();
    SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkMismatch: check diskgroup mismatch \n)");
    if (stoc == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    for (SoftPointer* snapSp : snapFileSpecs) {
        int ret = 0;
        FileSpec* device = nullptr;
        Held<FileSpec> spec(FileSpec::acquire(op, ret, *snapSp));
        if (!spec) return ret;
        ret = stoc->getFileSpecDevFromSTOC(spec.get(), device);
        // A host file stands for itself: the table hands back the filespec, not a new
        // reference. Every other device (a file system may be the very same object) is one.
        const bool isHostFile = std::string(spec->getClassName()) == "HostFile";
        // Takes over the reference the table returned, so the early returns below release it. For
        // a host file it stays null, because spec already owns that object and a second owner
        // would release it twice.
        Held<FileSpec> ownDevice(device != nullptr && !isHostFile ? device : nullptr);
        // From here device may be used only through ownDevice. For a host file it pointed at the
        // object released here, which is why the code below must not touch it.
        spec.reset();
        // Tested only after both holders are settled, so a device handed back together with an
        // error is still released.
        if (ret != 0) return ret;
        // Skips host files and entries for which the table gave no device; neither has a layout to
        // compare.
        if (!ownDevice) continue;

        const std::string deviceClass = device->getClassName();
        if (deviceClass == "DiskGroup") {
            SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkMismatch: source: fs-on-dg \n");
            // The live list is searched by table membership, not by the name of the current
            // snapshot entry: a live file system counts if the table lists it in its disk group
            // information.
            for (SoftPointer* liveSp : liveFileSpecs) {
                if (liveSp->getClassName() != "FileSystem") continue;
                Held<FileSpec> live(FileSpec::acquire(op, ret, *liveSp));
                if (!live) return ret;
                // A file system that is not on the host now cannot clash with the recorded layout.
                if (!live->exists()) continue;
                bool volMgr = false;
                bool inDg = false;
                ret = FileSpec::isVolMgr(live.get(), volMgr);
                // The table is asked only if the volume manager query succeeded, so the first
                // error is the one returned.
                if (ret == 0) ret = stoc->isFileSystemInDgInfo(live->getObjectName(), inDg);
                if (ret != 0) return ret;
                // Example: the table lists /data in its disk group information, and /data is now
                // mounted without a volume manager. volMgr is false and inDg is true, so the
                // restore is refused until the user unmounts it.
                if (!volMgr && inDg) {
                    SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkMismatch: target: fs-on-raw \n");
                    if (op != nullptr)
                        op->reportError(getObjectName(), kClass, CRBL_ERROR_DG_NOT_FOUND,
                                        CRBL_COMMANDERROR_LEVEL, 1932,
                                        "Please unmount %s and re-run the command.",
                                        live->getObjectName());
                    return CRBL_ERROR_DG_NOT_FOUND;
                }
            }
        } else if (deviceClass == "FileSystem" &&
                   static_cast<FileSystem*>(device)->getProtocol() >= kFsProtocolLun) {
            // Reached for file systems whose protocol value is kFsProtocolLun or higher, so the
            // test relies on the order of the protocol constants. Lower values pass without a
            // check.
            SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkMismatch: source: fs-on-raw \n");
            const std::string fsName = device->getObjectName();
            for (SoftPointer* liveSp : liveFileSpecs) {
                // Class and name are compared on the soft pointer, so only the matching entry has
                // to be acquired.
                if (liveSp->getClassName() != "FileSystem" || liveSp->getName() != fsName) continue;
                Held<FileSpec> live(FileSpec::acquire(op, ret, *liveSp));
                if (!live) return ret;
                bool volMgr = false;
                ret = FileSpec::isVolMgr(live.get(), volMgr);
                if (ret != 0) return ret;
                if (volMgr) {
                    SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkMismatch: target: fs-on-dg \n");
                    if (op != nullptr)
                        op->reportError(getObjectName(), kClass, CRBL_ERROR_DG_NOT_FOUND,
                                        CRBL_COMMANDERROR_LEVEL, 1933,
                                        "Kelvane cannot restore %s.\nPlease run: kelvane storage "
                                        "delete -fs %s \nand rerun the command.",
                                        fsName.c_str(), fsName.c_str());
                    return CRBL_ERROR_DG_NOT_FOUND;
                }
                // The first entry with the name settles the question; later entries with the same
                // name are not looked at.
                break;
            }
        }
    }
    return 0;
}

// Checks that the disk groups and file systems can be restored as shared. What already exists as a
// disk group must be shared; what does not exist must have a name that is still free in the
// cluster. A file system that already exists passes without a question.
int Snapshot::checkClusterPathNames(const std::list<SoftPointer*>& fileSpecs) {
    Operation* op = getOwnerOperation();
    std::list<ClusterAssistant*> assistants;
    // getAssistants is called only when the static list exists; otherwise the local list stays
    // empty and fails the count test below.
    if (ClusterAssistant::assistantList != nullptr) assistants = ClusterAssistant::getAssistants();
    // Exactly one assistant is required, because front() below is undefined on an empty list and
    // nothing here could choose between two.
    if (assistants.size() != 1) {
        SRC_TRACE(CRBL_FATALERROR_LEVEL,
                  "Snapshot::checkClusterPathNames: %d cluster assistants registered, one "
                  "expected\n",
                  static_cast<int>(assistants.size()));
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    ClusterAssistant* cluster = assistants.front();
    // A query that fails counts as a name that is not available, so an unanswered question refuses
    // the restore. The error text is not passed on.
    auto available = [&](const char* type, const std::string& name) {
        bool avail = false;
        std::string error;
        return cluster->isNameAvailableInCluster(type, name, avail, error) == 0 && avail;
    };
    // Reports and hands back the status, so a caller can refuse in one return statement. The
    // format must contain exactly one %s, since name is the only argument supplied.
    auto refuse = [&](int status, int number, const char* format, const std::string& name) {
        if (op != nullptr)
            op->reportError(getObjectName(), kClass, status, CRBL_ADMINERROR_LEVEL, number, format,
                            name.c_str());
        return status;
    };

    for (SoftPointer* sp : fileSpecs) {
        int ret = 0;
        Held<FileSpec> hold(FileSpec::acquire(op, ret, *sp));
        if (!hold) return ret;
        const std::string cls = hold->getClassName();
        if (cls == "DiskGroup") {
            const std::string dgName = static_cast<DiskGroup*>(hold.get())->getDgName();
            if (!hold->exists()) {
                if (!available("DiskGroup", dgName))
                    return refuse(1, 1961,
                                  "Diskgroup %s is in use in dedicated mode. Cannot restore "
                                  "shared.",
                                  dgName);
                continue;
            }
            bool shared = false;
            ret = static_cast<DiskGroup*>(hold.get())->isShared(shared);
            // The error of the query itself is returned here, whereas the refusals for dedicated
            // use return 1.
            if (ret != 0)
                return refuse(ret, 1962,
                              "Unable to determine if disk group %s is shared or dedicated. \n",
                              dgName);
            if (!shared)
                return refuse(1, 1963,
                              "Diskgroup %s is in use in dedicated mode. Cannot restore shared.",
                              dgName);
        } else if (cls == "FileSystem" && !hold->exists()) {
            const std::string fsName = hold->getObjectName();
            if (!available("FileSystem", fsName))
                return refuse(1, 1960,
                              "FileSystem %s is in use in dedicated mode. Cannot restore shared.",
                              fsName);
        }
    }
    return 0;
}

// Compares the number of device paths a live disk group has with the number recorded in the
// snapshot. A difference does not stop the restore: it yields one warning and a return of 0.
// Failing to read either side does return an error.
int Snapshot::checkDgPathNames(const std::list<SoftPointer*>& fileSpecs) {
    Operation* op = getOwnerOperation();
    int totalPaths = 0;
    for (SoftPointer* sp : fileSpecs) {
        int ret = 0;
        Held<FileSpec> spec(FileSpec::acquire(op, ret, *sp));
        if (!spec) return ret;
        // The class test must come first, since the cast to DiskGroup is valid only after it.
        // Groups that are gone or need no check are left out of the total too.
        if (std::string(spec->getClassName()) != "DiskGroup" || !spec->exists() ||
            !static_cast<DiskGroup*>(spec.get())->isPathNamesCheckNeeded())
            continue;
        auto* dg = static_cast<DiskGroup*>(spec.get());
        const std::string dgName = dg->getDgName();
        SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkDgPathNames: %s checking diskgroup %s\n",
                  getObjectName(), dgName.c_str());
        // The disk group's own entries: counted, never freed here.
        std::list<SoftPointer*> paths;
        ret = dg->getPhysicalDeviceSoftPtrs(paths);
        // Ends the use of dg. The name was copied earlier for the messages below, and from paths
        // only the size is read, not the entries, which belong to the disk group.
        spec.reset();
        if (ret != 0) {
            if (op != nullptr)
                op->reportError(getObjectName(), kClass, ret, CRBL_ADMINERROR_LEVEL, 1200,
                                "Unavailable device information for %s. Please check host "
                                "configuration.\n",
                                dgName.c_str());
            return ret;
        }
        const int livePaths = static_cast<int>(paths.size());
        totalPaths += livePaths;

        // Tested inside the loop, so a missing table is an error only when some disk group really
        // has to be compared.
        if (m_stoc_p == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        std::list<std::string> luns;
        ret = m_stoc_p->getLunListForDg(dgName, luns);
        if (ret != 0) {
            if (op != nullptr)
                op->reportError(getObjectName(), kClass, ret, CRBL_ADMINERROR_LEVEL, 1206,
                                "Couldn't find information about dg %s in snapshot %s\n",
                                dgName.c_str(), getObjectName());
            return ret;
        }
        int recordedPaths = 0;
        bool comparable = true;
        for (const std::string& lun : luns) {
            std::list<std::string> recorded;
            if (m_stoc_p->getPathList(dgName, lun, recorded) != 0) {
                // A table without path lists (the oldest format) cannot be compared: no
                // warning is better than a false one.
                comparable = false;
                break;
            }
            // Adds up the paths over the LUNs of the group. Two LUNs with 4 recorded paths each
            // give 8, which is compared with the live total for the whole group.
            recordedPaths += static_cast<int>(recorded.size());
        }
        if (!comparable) {
            SRC_TRACE(CRBL_INFO_LEVEL,
                      "Snapshot::checkDgPathNames: no recorded paths for %s, not compared\n",
                      dgName.c_str());
            continue;
        }
        // Only the counts are compared. With 8 recorded and 4 live paths the warning is given;
        // with 8 and 8 the loop moves to the next group.
        if (recordedPaths != livePaths) {
            SRC_TRACE(CRBL_WARNING_LEVEL,
                      "Snapshot::checkDgPathNames: WARNING: # of paths in toc %d != live paths "
                      "%d for vg %s\n",
                      recordedPaths, livePaths, dgName.c_str());
            if (op != nullptr) {
                // Must come before reportError, otherwise the new warning would be cleared as
                // well. Reports made earlier on this operation go with it.
                op->clearErrorReports();
                op->reportError(
                    getObjectName(), kClass,
                    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MATCH),
                    CRBL_WARNING_LEVEL, 1207,
                    "At least one volume group, %s had a different set of paths\nwhen the "
                    "snapshot was created than it did when beginning snap restore.\nPlease "
                    "consult the Kelvane for UNIX HP-UX user documentation for\ninstructions on "
                    "running tsly_config_paths, which will restore your\nhost system to its "
                    "optimal configuration.\n",
                    dgName.c_str());
            }
            // One warning covers the command, as its text says "at least one", so the remaining
            // groups are not compared.
            return 0;
        }
    }
    SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::checkDgPathNames: %d filespecs (%d physdev)\n",
              static_cast<int>(fileSpecs.size()), totalPaths);
    return 0;
}

// Decides on a restore that involves a storage system root volume. Without force it is refused,
// whatever noprompt says; with force the user is asked; with force and noprompt it goes ahead
// unasked. Unlike its neighbours it needs the operation passed in, because it has to read flags
// and prompt.
int Snapshot::checkRootVolRestore(Operation* operation, const std::string& rootVolName,
                                  const std::string& fileSpecName) {
    if (operation == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    const command_info* info = operation->getCmdInfo();
    // Without command information force counts as false, so the outcome is the refusal at the end.
    const bool force = info != nullptr && info->force != 0;
    // Either the command's own flag or the global one is enough to suppress the question.
    const bool noprompt = (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
    if (force && noprompt) return 0;
    if (force) {
        bool yes = false;
        int ret = operation->askYesNo(
            "You requested to override restoration involving storage system root volume " +
                rootVolName +
                "\nThe storage system root volume holds the configuration data and hence "
                "attempting\nto restore the same may result in undesirable consequences.\n"
                "However, you may wish to proceed at your own risk.\nDo you want to continue? "
                "(y/n) ",
            yes);
        // A prompt that fails is returned as an error and is not taken as a yes or a no.
        if (ret != 0) {
            SRC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "Snapshot::checkRootVolRestore: Failure prompting user: %d\n", ret);
            return ret;
        }
        if (!yes) {
            const int aborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_USER_ABORTED);
            SRC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "Snapshot::checkRootVolRestore: user aborted operation: %d\n", aborted);
            operation->reportError(getObjectName(), kClass, aborted, CRBL_ADMINERROR_LEVEL, 2149,
                                   "Operation aborted at user request\n");
            return aborted;
        }
        return 0;
    }
    const int refused = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_SUPPORTED);
    operation->reportError(
        getObjectName(), kClass, refused, CRBL_COMMANDERROR_LEVEL, 2148,
        "Restoration of %s fs involves storage system root volume %s.\nThe storage system "
        "root volume holds the configuration data and hence \nattempting to restore the same "
        "is not supported.\nPlease use '-f' (force) flag to override error and continue "
        "restore.",
        fileSpecName.c_str(), rootVolName.c_str());
    return refused;
}

// Checks the directories among the files for a running NFS service and for NFS permissions.
// Storage systems without NFS are collected so that one report can name them together, while a
// permission failure ends the loop at once. Entries of other classes are skipped.
int Snapshot::restoreVerifyDirectories(const std::list<SoftPointer*>& ffileSoftPtrs) {
    Operation* op = getOwnerOperation();
    SRC_TRACE(CRBL_VERBOSE_LEVEL,
              "Snapshot::restoreVerifyDirectories: %s (%d files) check NFS permissions\n",
              getObjectName(), static_cast<int>(ffileSoftPtrs.size()));
    std::list<std::string> withoutNfs;
    int result = 0;
    for (SoftPointer* sp : ffileSoftPtrs) {
        int ret = 0;
        Held<FilerFile> file(FilerFile::acquire(op, ret, *sp));
        if (!file) return ret;
        if (std::string(file->getClassName()) != "FilerDirectory") continue;
        SoftPointer* filerSp = file->getFilerSoftPtr();
        if (filerSp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        // Copied because the soft pointer comes from file, which is released before the name is
        // used in the error report.
        const std::string filerName = filerSp->getName();
        Held<Filer> filer(Filer::acquire(op, ret, *filerSp));
        if (!filer) return ret;
        bool enabled = false;
        ret = filer->isNfsEnabled(enabled);
        filer.reset();
        if (ret != 0) {
            file.reset();
            if (op != nullptr)
                op->reportError("SnapOperation", "???", ret, CRBL_ADMINERROR_LEVEL, 1864,
                                "Unable to check if NFS is enabled on storage system %s",
                                filerName.c_str());
            return ret;
        }
        if (!enabled) {
            bool listed = false;
            // Keeps a storage system from being named twice when several directories live on it.
            for (const std::string& n : withoutNfs) listed = listed || n == filerName;
            if (!listed) withoutNfs.push_back(filerName);
        }
        // Permissions are checked only while no storage system without NFS has been found. After
        // that the loop only looks for more names, so result is still 0 whenever the list has
        // entries, and the two outcomes cannot compete.
        if (withoutNfs.empty())
            result = static_cast<FilerDirectory*>(file.get())->checkNfsPermissions(false);
        file.reset();
        if (result != 0) break;
    }
    if (!withoutNfs.empty()) {
        std::string names;
        // Joins the names with commas: filer1 and filer2 become "filer1, filer2", and the message
        // then uses the plural "systems".
        for (const std::string& n : withoutNfs) names += (names.empty() ? "" : ", ") + n;
        if (op != nullptr)
            op->reportError("SnapOperation", "???", CRBL_ERROR_SERVICE_NOT_RUNNING,
                            CRBL_ADMINERROR_LEVEL, 1865,
                            "NFS service is not running on storage system%s %s.",
                            withoutNfs.size() > 1 ? "s" : "", names.c_str());
        return CRBL_ERROR_SERVICE_NOT_RUNNING;
    }
    return result;
}

// Answers through the out parameter; the return value only says whether the question could be
// asked. restricted is false on the failure path here, so callers must look at the return value
// first.
int Snapshot::isOnRestrictedClone(bool& restricted) {
    restricted = false;
    Operation* op = getOwnerOperation();
    int ret = 0;
    Held<FilerVolume> volume(
        m_filerVolSoftPtr != nullptr ? FilerVolume::acquire(op, ret, *m_filerVolSoftPtr) : nullptr);
    if (!volume) {
        // With no volume soft pointer nothing was acquired and ret is still 0. Without this line
        // the caller would take the untouched false for a real answer.
        if (ret == 0) ret = CRBL_ERROR_INTERNAL_ERROR;
        SRC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "Snapshot::isOnRestrictedClone: %s failed to acquire filer volume %s ret %d\n",
                  getObjectName(), getFilerVolumeName().c_str(), ret);
        return ret;
    }
    return volume->checkRestrictedTwinvol(restricted);
}

// Works in two passes over the same files: first removes what the restore will replace, then loads
// the files' information from the snapshot. Only errors in the second pass are returned.
int Snapshot::restorePrepare() {
    Operation* op = getOwnerOperation();
    SRC_TRACE(CRBL_INFO_LEVEL, "Snapshot::restorePrepare: %s, %d ffiles\n", getObjectName(),
              static_cast<int>(m_ffileSoftPtrList.size()));
    // Removal failures are not answered: the restore that follows overwrites what stayed.
    for (SoftPointer* sp : m_ffileSoftPtrList) {
        int ret = 0;
        Held<FilerFile> file(FilerFile::acquire(op, ret, *sp));
        // Leaves the removal pass but not the method. The files after this one are not removed,
        // and the second pass still starts from the beginning of the list.
        if (!file) break;
        // Directories and volumes keep themselves and their LUNs; a LUN stays; a plain file
        // goes.
        ret = file->removeAllButVdisks();
        file.reset();
        if (ret != 0) {
            SRC_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::restorePrepare: Failed to remove %s\n",
                      sp->getName().c_str());
            break;
        }
    }
    // A dataset operation ends here with success, after the removal pass has run. Without an
    // operation the refresh is carried out.
    if (op != nullptr && op->isDatasetOperation()) {
        SRC_TRACE(CRBL_INFO_LEVEL,
                  "Snapshot::restorePrepare: This dataset operation. Not refreshing filer "
                  "directory information from snapshot.");
        return 0;
    }
    const std::string shortName = getShortName();
    for (SoftPointer* sp : m_ffileSoftPtrList) {
        int ret = 0;
        Held<FilerFile> file(FilerFile::acquire(op, ret, *sp));
        // Unlike in the removal pass, a file that cannot be acquired ends the preparation here.
        if (!file) return ret;
        // Looks the file up in the snapshot by the snapshot's short name and the file's own object
        // name. The first failure returns, leaving later files without refreshed information.
        ret = file->setInfoFromSnapshot(shortName, file->getObjectName());
        file.reset();
        if (ret != 0) {
            SRC_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "Snapshot::restorePrepare: Failed to set info from snapshot for %s\n",
                      sp->getName().c_str());
            return ret;
        }
    }
    return 0;
}
