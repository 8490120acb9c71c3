// Snap connect of a dataset backup with LUN clones: the management server restores the unit's
// LUNs (or NFS directory) from the backup to new paths, and the copies are readied for the
// connect's mapping and activation.
#include <cassert>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
// Both the NFS and the LUN path hand this same string to removeUnwantedFiles.
constexpr const char* kMode = "restore_new_path";
// The id given to both acquireLock and releaseLock around the mapping of the copies; the two calls
// have to name the same lock.
constexpr int kBusLock = 0;

// Reads one text option of the command through a member pointer. A missing command_info and an
// unset option both come back as an empty string, so callers test empty() and need no null checks.
std::string optionText(command_info* info, char* command_info::*member) {
    if (info == nullptr || info->*member == nullptr) return std::string();
    return std::string(info->*member);
}

// With a soap context the copy belongs to that context and goes away with it; without one it is a
// plain strdup block that has to be freed. This follows the records made with soap_new_, so text
// and record share one lifetime.
char* copyText(struct soap* soap, const std::string& text) {
    return soap != nullptr ? soap_strdup(soap, text.c_str()) : strdup(text.c_str());
}

}  // namespace

// Runs the restore in a fixed order: open the snapshot, pick its table of contents, work out the
// source names, fill the connect records, restore, then ready the copies. Only the front unit is
// handled, and a LUN unit wins: nfsUnits is looked at only when units is empty. Any failing step
// returns at once, and steps already done are not undone here.
int SnapOperation::datasetRestoreNewPath(std::string snapName, std::list<SnapConnectUnit>& units,
                                         std::list<SnapConnectNfsUnit>& nfsUnits,
                                         SoftPointerList& restoredLunSoftPtrs,
                                         SoftPointerList& nfsFilerDirSoftPtrs) {
    SO_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::datasetRestoreNewPath: %s\n", snapName.c_str());
    // The call restores one unit; with nothing to restore there is nothing to ask the
    // management server for.
    if (units.empty() && nfsUnits.empty()) return 0;
    // newPathRestore uses m_datasetOp without a check of its own, so the object has to be in place
    // before anything else starts.
    if (m_datasetOp == nullptr) {
        int status = ensureDatasetOperation();
        if (status != 0) return status;
    }
    // Null when the operation has no job; the records and strings made below are then plain heap
    // objects.
    struct soap* soap = getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;

    const bool nfsMode = units.empty();
    SnapConnectUnit* unit = nfsMode ? nullptr : &units.front();
    SnapConnectNfsUnit* nfsUnit = nfsMode ? &nfsUnits.front() : nullptr;
    if (!nfsMode) {
        int status = adjustVmDgMetadataSize(*unit);
        if (status != 0) return status;
        // Made before the source names are known, because newPathConnectInfo appends to this array
        // and expects it to exist.
        unit->connectInfo = soap_new_KVCommon__ArrayOfSourceLunConnectInfo(soap);
        if (unit->connectInfo == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
    }

    // Entries left from an earlier call must go: newPathReadyLunCopies maps this whole list and
    // copies it into the unit, so it may hold only the copies of this restore.
    restoredLunSoftPtrs.clear();
    std::list<std::string> sourceNames;
    bool onQtree = false;

    HeldSoftPointer snapSp;
    SoftPointer* madeSnapSp = nullptr;
    int status = Snapshot::makeCname(this, snapName, madeSnapSp);
    // The holder takes the pointer before the status is tested, so whatever the call made is freed
    // on the error return too. The same pattern is used for the other makeCname calls below.
    snapSp.reset(madeSnapSp);
    if (status != 0) {
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2686,
                    "Could not read snapshot\n");
        return status;
    }
    Held<Snapshot> snapshot(Snapshot::acquire(this, status, *snapSp));
    if (!snapshot || status != 0) {
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2648,
                    "Could not read snapshot\n");
        return CRBL_ERROR_NO_MEMORY;
    }

    command_info* info = getCmdInfo();
    const std::string systemOption = optionText(info, &command_info::systemname);
    const std::string volumeOption = optionText(info, &command_info::systemvol);

    SnapshotTOC* stoc = nullptr;
    // For a snapshot that does not exist stoc stays null, and the check below ends the connect.
    // The null test after the assert still matters in builds where NDEBUG removes the assert. The
    // data from getOrigSTOCData is preferred, with m_stoc_p itself as the fallback.
    if (snapshot->exists()) {
        assert(m_stoc_p != nullptr);
        if (m_stoc_p != nullptr)
            stoc = m_stoc_p->getOrigSTOCData() != nullptr ? m_stoc_p->getOrigSTOCData() : m_stoc_p;
    }
    if (stoc == nullptr) {
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2688,
                    "Could not read snapshot\n");
        return CRBL_ERROR_NOT_FOUND;
    }

    // Exactly one of unit and nfsUnit is non-null here, and newPathSourceNames chooses its case by
    // that.
    status =
        newPathSourceNames(*stoc, unit, nfsUnit, systemOption, volumeOption, sourceNames, onQtree);
    if (status != 0) return status;
    if (!nfsMode) {
        status = newPathConnectInfo(soap, *unit, sourceNames);
        if (status != 0) return status;
    }

    std::list<std::string> newNames;
    status = newPathRestore(snapName, systemOption, volumeOption, sourceNames, nfsMode, onQtree,
                            newNames);
    if (status != 0) return status;

    if (nfsMode) return newPathReadyNfsCopy(*nfsUnit, newNames, nfsFilerDirSoftPtrs);
    return newPathReadyLunCopies(*unit, *stoc, newNames, restoredLunSoftPtrs);
}

// Finds what to restore, in one of three ways. Disk groups and file systems get their LUN names
// from the table of contents, other LUN units have the name built from their first LUN, and an NFS
// unit gets its directory from the table of contents. The system and volume options change only
// the built name. nfsUnit must be non-null when unit is null; onQtree is set only for NFS.
int SnapOperation::newPathSourceNames(SnapshotTOC& stoc, SnapConnectUnit* unit,
                                      SnapConnectNfsUnit* nfsUnit, const std::string& systemOption,
                                      const std::string& volumeOption,
                                      std::list<std::string>& sourceNames, bool& onQtree) {
    int status = 0;
    if (unit != nullptr && (unit->kind == UNIT_DG || unit->kind == UNIT_FS)) {
        status = stoc.getVizizFullNamesFromSTOC(
            unit->baseName, unit->kind == UNIT_DG ? "DiskGroup" : "FileSystem", sourceNames);
    } else if (unit != nullptr) {
        std::string system, volume, qtree, lun;
        // The empty list is tested first because front() on it is undefined; it ends in the same
        // report as a name that cannot be split.
        status = unit->lunSoftPtrs.empty()
                     ? CRBL_ERROR_NOT_FOUND
                     : ParseNames::splitLunPath(unit->lunSoftPtrs.front()->getName(), system,
                                                volume, qtree, lun);
        if (status == 0) {
            // Each option replaces its own part and the rest is kept. With system s1, volume v1,
            // qtree q1, LUN a.lun and a volume option of v2, the result is s1:/vol/v2/q1/a.lun;
            // without a qtree it is s1:/vol/v2/a.lun.
            std::string source = systemOption.empty() ? system : systemOption;
            source += ":/vol/";
            source += volumeOption.empty() ? volume : volumeOption;
            if (!qtree.empty()) source += "/" + qtree;
            source += "/" + lun;
            sourceNames.push_back(source);
        }
    } else {
        std::string dir;
        const std::string src =
            nfsUnit->fileSpecSets.empty() ? std::string() : nfsUnit->fileSpecSets.front()->src;
        status = stoc.getFilerDirFullNameFromSTOC(src, dir);
        if (status == 0) {
            // A failure here returns directly, without the report below, which speaks only of
            // names that were not found.
            status = stoc.isFilerDirectoryOnQtree(dir, onQtree);
            if (status != 0) return status;
            sourceNames.push_back(dir);
        }
    }
    if (status != 0) {
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2687,
                    "Failed to find corresponding lun / volume names in snapshot\n");
        return status;
    }
    return 0;
}

// Appends one record per source name, in the order of the list, to the array that
// datasetRestoreNewPath made. Records added before a failure stay in the array.
int SnapOperation::newPathConnectInfo(struct soap* soap, SnapConnectUnit& unit,
                                      const std::list<std::string>& sourceNames) {
    for (const std::string& source : sourceNames) {
        std::string system, path;
        const int status = ParseNames::parseFilerName(source, system, path);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2649,
                        "Failed to parse lun names\n");
            return status;
        }
        KVCommon__SourceLunConnectInfo* record = soap_new_KVCommon__SourceLunConnectInfo(soap);
        if (record == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
        record->StorageSystemName = copyText(soap, system);
        // LunPath takes the whole source name, system part included; the separately parsed path is
        // not used.
        record->LunPath = copyText(soap, source);
        unit.connectInfo->SourceLunConnectInfo.push_back(record);
    }
    return 0;
}

// Rebuilds the snapshot name with the system and volume options applied, then asks the dataset
// operation for the restore. snapName is taken by value because it is rewritten here; the caller's
// name stays as it was. On success newNames holds at least one name.
int SnapOperation::newPathRestore(std::string snapName, const std::string& systemOption,
                                  const std::string& volumeOption,
                                  const std::list<std::string>& sourceNames, bool nfsMode,
                                  bool onQtree, std::list<std::string>& newNames) {
    std::string system, volPath, shortSnap;
    int status = ParseNames::parseSnapshotName(snapName, system, volPath, shortSnap);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2689,
                    "Failed to parse snapshot name %s\n", snapName.c_str());
        return status;
    }
    // The restore is asked on the names the request gave; it also learns what the snapshot
    // name carried before.
    std::string givenSystem, givenVolume;
    // givenSystem and givenVolume stay empty unless an option replaces that part, so a non-empty
    // value means the name was changed.
    if (!systemOption.empty()) {
        givenSystem = system;
        system = systemOption;
    }
    if (!volumeOption.empty()) {
        // Five is the length of "/vol/", and the size test keeps substr from throwing on a shorter
        // path. For s1:/vol/v1:snapA with a volume option of v2, givenVolume becomes v1 and the
        // name asked for is s1:/vol/v2:snapA.
        givenVolume = volPath.size() > 5 ? volPath.substr(5) : std::string();
        volPath = "/vol/" + volumeOption;
    }
    snapName = system + ":" + volPath + ":" + shortSnap;

    std::string errorText;
    status =
        m_datasetOp->dataset_restore_to_new_path(errorText, snapName, sourceNames, newNames,
                                                 givenSystem, givenVolume, nfsMode, onQtree, false);
    if (status != 0) {
        // The text the call filled in is preferred to the general message. It goes through "%s" so
        // that a percent sign in it is not read as a format.
        if (errorText.empty())
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2650,
                        "Restore to new path failed\n");
        else
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2651, "%s\n",
                        errorText.c_str());
        return status;
    }
    // newPathReadyNfsCopy takes the front of this list unchecked, so an empty one has to be
    // stopped here.
    if (newNames.empty()) {
        // A restore that names no copy gives the connect nothing to go on with.
        reportError(kObjName, kClassName, CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL, 2650,
                    "Restore to new path failed\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    return 0;
}

// Points the destination file system at the restored directory, records that directory for the
// unit and the caller, then tidies up. Only the first new name becomes the directory, while the
// clean-up covers the whole list. Failures before the clean-up fail the connect; those within it
// do not.
int SnapOperation::newPathReadyNfsCopy(SnapConnectNfsUnit& nfsUnit,
                                       const std::list<std::string>& newNames,
                                       SoftPointerList& nfsFilerDirSoftPtrs) {
    const std::string newDir = newNames.front();
    HeldSoftPointer newDirSp;
    SoftPointer* madeNewDirSp = nullptr;
    int status = FilerDirectory::makeCname(this, newDir, madeNewDirSp);
    newDirSp.reset(madeNewDirSp);
    if (status != 0) return status;
    if (nfsUnit.destFsSoftPtrs.empty()) return CRBL_ERROR_NOT_FOUND;
    FileSystem* destFs = acquireOrFail<FileSystem>(this, status, *nfsUnit.destFsSoftPtrs.front());
    if (destFs == nullptr) return status;
    destFs->setFilerDirSoftPtr(newDirSp.get());
    FileSystem::release(destFs);
    // Both lists own their entries: the caller's gets a copy of the unit's.
    nfsFilerDirSoftPtrs.push_back(new SoftPointer(*newDirSp));
    // take() empties the holder, so the copy for the caller's list has to be made first.
    nfsUnit.destFilerDirSoftPtrs.push_back(newDirSp.take());
    std::string filer, cloneVolPath, rel;
    // A name that cannot be split is no error; cloneVolName then keeps its earlier value.
    if (ParseNames::splitFilerRelativePath(newDir, filer, cloneVolPath, rel) == 0)
        nfsUnit.cloneVolName = cloneVolPath;

    // What the clean-ups below report is only traced: the copy itself is in place.
    ErrorReportList saved;
    // Reports made so far are set aside, so that clearing those of the clean-up does not lose
    // them.
    saveErrorReportList(saved);
    removeUnwantedFiles(newNames, true, std::list<bool>(), kMode);
    // Each name is handled on its own: a step that fails is traced and the loop moves on, so one
    // bad name does not keep the lock files of the others from being released.
    for (const std::string& name : newNames) {
        HeldSoftPointer fileSp;
        SoftPointer* madeFileSp = nullptr;
        int fileStatus = FilerFile::makeCname(this, name, madeFileSp);
        fileSp.reset(madeFileSp);
        if (fileStatus != 0 || !fileSp) {
            SO_TRACE(CRBL_INFO_LEVEL, "datasetRestoreNewPath: no name for %s (%d)\n", name.c_str(),
                     fileStatus);
            continue;
        }
        Held<FilerFile> file(acquireOrFail<FilerFile>(this, fileStatus, *fileSp));
        if (!file || file->getFilerVolSoftPtr() == nullptr) {
            SO_TRACE(CRBL_INFO_LEVEL, "datasetRestoreNewPath: cannot acquire %s (%d)\n",
                     name.c_str(), fileStatus);
            continue;
        }
        Held<FilerVolume> volume(
            acquireOrFail<FilerVolume>(this, fileStatus, *file->getFilerVolSoftPtr()));
        if (!volume) {
            SO_TRACE(CRBL_INFO_LEVEL, "datasetRestoreNewPath: no volume for %s (%d)\n",
                     name.c_str(), fileStatus);
            continue;
        }
        std::string volPart, rest;
        if (ParseNames::splitVolumePath(file->getPathName(), volPart, rest) != 0) {
            SO_TRACE(CRBL_INFO_LEVEL, "datasetRestoreNewPath: cannot split %s\n", name.c_str());
            continue;
        }
        // What follows the volume starts with a slash, which substr(1) drops: "/q1" gives "q1".
        // When nothing follows the volume, the lock call gets a null pointer instead of a name.
        const std::string qtree = rest.empty() ? std::string() : rest.substr(1);
        fileStatus = volume->releasePutFileLock(qtree.empty() ? nullptr : qtree.c_str());
        SO_TRACE(CRBL_VERBOSE_LEVEL, "datasetRestoreNewPath: lock file of %s: %d\n", name.c_str(),
                 fileStatus);
    }
    // Clearing comes before restoring; the other way round the earlier reports would be dropped
    // along with those of the clean-up.
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

// Renames the copies, removes the mappings they came with, tidies up, makes a soft pointer for
// each, maps them, and last of all gives them to the unit. The order matters: the soft pointers
// are built from the names after the rename, and the old mappings must be gone before new ones are
// made.
int SnapOperation::newPathReadyLunCopies(SnapConnectUnit& unit, SnapshotTOC& stoc,
                                         const std::list<std::string>& restoredNames,
                                         SoftPointerList& restoredLunSoftPtrs) {
    // For a raw LUN the wanted names come from the unit; for other kinds the list goes in empty.
    // Every later step works on this list as it stands after the rename call, not on
    // restoredNames.
    std::list<std::string> wantedNames;
    if (unit.kind == UNIT_RAW_LUN) wantedNames = unit.snapLunNames;
    int status = renameNewlyRestoredLuns(restoredNames, wantedNames);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2814,
                    "Failed to rename newly restored luns\n");
        return status;
    }
    std::list<std::string> newNames = wantedNames;

    status = unmapNewlyRestoredLuns(newNames, false);
    if (status != 0) {
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2714,
                    "Failed to unmap original mappings for newly restored luns\n");
        return status;
    }
    {
        // As for NFS copies: the clean-up only tidies the copies, so what it reports is traced
        // and dropped, and does not fail a connect that goes on to completion.
        ErrorReportList saved;
        saveErrorReportList(saved);
        removeUnwantedFiles(newNames, false, std::list<bool>(), kMode);
        clearErrorReports();
        restoreErrorReportList(saved);
    }

    // Each step runs only while status is still 0, so the first failure is the one reported.
    // Copies pushed before a failing name stay in the caller's list.
    for (const std::string& name : newNames) {
        std::string filer, path;
        HeldSoftPointer filerSp;
        HeldSoftPointer lunSp;
        status = ParseNames::parseFilerName(name, filer, path);
        SoftPointer* madeFilerSp = nullptr;
        if (status == 0) status = Filer::makeCname(this, filer, madeFilerSp);
        filerSp.reset(madeFilerSp);
        SoftPointer* madeLunSp = nullptr;
        if (status == 0 && filerSp) status = Viziz::makeCname(this, *filerSp, path, madeLunSp);
        lunSp.reset(madeLunSp);
        // A call that succeeds without giving an object counts as not found, including a missing
        // filer pointer that skipped the LUN step. So no null pointer reaches the list below.
        if (status == 0 && !lunSp) status = CRBL_ERROR_NOT_FOUND;
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2652,
                        "Failed to get new lun\n");
            return status;
        }
        if (unit.kind == UNIT_RAW_LUN) {
            std::string originalName;
            // The lookup goes to m_stoc_p, while the mapping records are filled from stoc, which
            // may be the data that m_stoc_p holds. m_stoc_p cannot be null here:
            // datasetRestoreNewPath gets a stoc only through it.
            status =
                m_stoc_p->getOriginalVizizName("Viziz", unit.baseName, unit.baseName, originalName);
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2804,
                            "Internal Error: Failed to get original lun names\n");
                return status;
            }
            std::vector<KVSnapshotV11__ConnectedResource*> records;
            stoc.fillStorageResourceMappingInfo(records, originalName, lunSp->getName(), "", "",
                                                12);
            unit.connectedResources = records;
        }
        restoredLunSoftPtrs.push_back(lunSp.take());
    }

    // With parallel operations on, the lock is held only for the mapping, not for the slower
    // restore and rename. A negative result means the lock was not obtained, and nothing is
    // mapped.
    if (g_enableParallelOps == 1) {
        int lockStatus = acquireLock(kBusLock);
        if (lockStatus < 0) return lockStatus;
    }
    {
        // The mapping works on a list of its own, so entries it adds or removes do not change the
        // caller's list. The block ends that list before the lock is given back.
        SoftPointerList luns(restoredLunSoftPtrs.view());
        status = mapLunsAndCreateIgroups(luns);
    }
    // The mapping's status is looked at only after this, so that a failed mapping does not leave
    // the lock held. If the release fails too, its code is the one returned.
    if (g_enableParallelOps == 1) {
        int lockStatus = releaseLock(kBusLock);
        if (lockStatus < 0) return lockStatus;
    }
    if (status != 0) return status;

    // Until here the unit still lists its source LUNs, which newPathSourceNames read to build the
    // name to restore. They are replaced only once the copies are mapped, so a failed mapping
    // leaves the unit's list as it was. The unit gets copies because the caller's list keeps its
    // own entries.
    unit.lunSoftPtrs.clear();
    for (const SoftPointer* sp : restoredLunSoftPtrs)
        unit.lunSoftPtrs.push_back(new SoftPointer(*sp));
    return 0;
}
