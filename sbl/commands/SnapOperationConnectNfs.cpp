// Snap connect's NFS volume clones: for a read-write connect every NFS unit (the NFS
// directories the command connects from one storage volume) gets a volume clone made from the
// snapshot, exported to this host, split as the split mode asks and cleaned of what only made
// sense in the snapshot; the unit's destination directories then join the command's list.
#include <cstdlib>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"

// Makes or reuses one volume clone for each unit of a read-write connect, taking the units in turn
// and stopping at the first failure. connectNfsUnit drives a unit: it resolves names and the
// storage system, then takes the clone through creation, export, split and clean-up. The steps
// share SnapConnectState: its per-unit fields are reset when a unit starts, while
// createdNfsClones, nfsCloneVolumeNames and nfsFilerDirSoftPtrs grow over the whole command. The
// order matters, because cloneVolume, cloneDirs and rootListed are filled during the split step
// and read by the steps after it. Errors travel back as status codes, with zero for success.
#define SCN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObj = "SnapOperation";
constexpr const char* kCls = "???";
constexpr const char* kClassic = "FilerQuillonClassic";
constexpr const char* kHolmrack = "FilerQuillonHolmrack";
// The split of an NFS clone cannot start for want of aggregate space, or did not take.
constexpr int kSplitNoSpace = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_SPACE);
constexpr int kSplitFailed =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_CLONE_SPLIT_OPERATION);

// The bare volume name of "<system>:/vol/<volume>", or false when out of memory.
bool bareVolumeName(const std::string& name, std::string& bare) {
    // makeVolName hands back a buffer the caller must free. It is freed on both paths, also when a
    // failing call left something in out; free accepts a null pointer.
    char* out = nullptr;
    const int status = ParseNames::makeVolName(name.c_str(), &out);
    if (status != 0 || out == nullptr) {
        free(out);
        return false;
    }
    bare = out;
    free(out);
    return true;
}

// The guarantee word as the storage system's clone call takes it.
int guaranteeCodeOf(const std::string& word) {
    // "volume" gives 0 and "file" gives 1, while "none", an empty word and an unknown word all
    // give 2. An unknown word is only traced, so an unfamiliar guarantee does not fail the
    // connect.
    if (word.empty() || word == "none") return 2;
    if (word == "volume") return 0;
    if (word == "file") return 1;
    SCN_TRACE(CRBL_WARNING_LEVEL, "SnapOperation: unknown space guarantee %s\n", word.c_str());
    return 2;
}

}  // namespace

// A read-only connect needs no clone, nor does a dataset request whose clone method is lunclone;
// both return success without touching the units. The outcome of a unit is kept in st.status as
// well as returned, and a failing unit keeps the later ones from starting.
int SnapOperation::connectNfsVolumeClones(SnapConnectState& st) {
    if (st.readOnly) return 0;
    if (isDatasetOperation() && st.cloneMethod == "lunclone") return 0;
    for (SnapConnectNfsUnit& unit : st.nfsUnits) {
        st.status = connectNfsUnit(st, unit);
        // Directories of a unit that did not reach the command's list go with the unit.
        st.cloneDirs.clear();
        // The hold on the clone volume ends with its unit, on failure too, since this line comes
        // before the status test.
        st.cloneVolume.reset();
        if (st.status != 0) return st.status;
    }
    return 0;
}

// Runs one unit through steps N1 to N14 and returns at the first error. Only a unit that gets to
// N14 adds its directories to the command's list; after an earlier return, successful or not, they
// are still in cloneDirs, which connectNfsVolumeClones then clears.
int SnapOperation::connectNfsUnit(SnapConnectState& st, SnapConnectNfsUnit& unit) {
    // What the previous unit left must go first. A cloneReused still true would skip creating this
    // unit's clone, and a rootListed still true would skip the clean-up of a reused one.
    st.cloneKey.clear();
    st.cloneReused = false;
    st.junctionPath.clear();
    st.nfsClonePaths.clear();
    st.cloneDirs.clear();
    st.rootListed = false;
    st.cloneVolume.reset();

    // N1: the snapshot to clone from.
    st.nfsCloneSnapName = st.snapshot != nullptr ? st.snapshot->getShortName() : std::string();
    if (isDatasetOperation()) {
        // In a dataset each unit carries its own snapshot name, which replaces the one taken from
        // st.snapshot. An empty one means that there is nothing to clone from, so the message
        // falls back on the name given with the command.
        st.nfsCloneSnapName = unit.snapName;
        if (st.nfsCloneSnapName.empty()) {
            const command_info* info = getCmdInfo();
            const char* asked =
                info != nullptr && info->dataset_snapname != nullptr ? info->dataset_snapname : "";
            reportError(kObj, kCls, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2859,
                        "Unable to find the snapshot %s in the dataset. Please verify that it is "
                        "present in specified backup id or backup version.",
                        asked);
            return CRBL_ERROR_NOT_FOUND;
        }
    }
    // N2: bare names.
    if (!bareVolumeName(unit.filerVolName, st.srcVolName) ||
        !bareVolumeName(unit.cloneVolName, st.cloneBareName)) {
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    // N3: the source volume and its storage system.
    std::string volName = unit.filerVolName;
    // makeCname delivers a raw pointer, and the holder takes it before the status is tested so
    // that an early return releases it too. volSp is kept past the storage system lookup because
    // the space guarantee in N4 is asked for with it.
    HeldSoftPointer volSp;
    SoftPointer* madeVolSp = nullptr;
    int status = FilerVolume::makeCname(this, volName, madeVolSp);
    volSp.reset(madeVolSp);
    if (status != 0) return status;
    HeldSoftPointer filerSp;
    SoftPointer* madeFilerSp = nullptr;
    status = Filer::makeCname(this, *volSp, madeFilerSp);
    filerSp.reset(madeFilerSp);
    if (status != 0) return status;
    Held<Filer> filer(Filer::acquire(this, status, *filerSp));
    filerSp.reset();
    // A null object with a zero status must still fail, or the caller would take the unit for
    // connected; it becomes "not found". The other acquire calls here follow the same pattern.
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    // N4: space guarantee of the clone.
    const command_info* info = getCmdInfo();
    std::string guarantee;
    // reserve wins if both options are set. With neither, the source volume's own guarantee is
    // read when the test point call answers 2; otherwise the word stays empty and guaranteeCodeOf
    // turns it into 2, as for "none".
    if (info != nullptr && info->reserve) {
        guarantee = "volume";
    } else if (info != nullptr && info->noreserve) {
        guarantee = "none";
    } else if (testpoint_hitn(2, kObj, "reserve", __FILE__, __LINE__) == 2) {
        guarantee = filer->getVolumeSpaceGuarantee(*volSp);
    }
    st.guaranteeCode = guaranteeCodeOf(guarantee);
    volSp.reset();

    // N5: the clone's key, the same however the unit names the storage system.
    std::string systemName, serialNumber;
    status = Filer::getSystemName(this, filer->getObjectName(), systemName, serialNumber);
    if (status != 0) return status;
    // The parts are joined without a separator: system "fs1", serial number "42" and clone "c1"
    // give "fs142c1". createdNfsClones holds the keys of earlier units, so a match means this
    // command has already made the clone and N6 to N8 are skipped.
    st.cloneKey = systemName + serialNumber + st.cloneBareName;
    for (const std::string& key : st.createdNfsClones)
        if (key == st.cloneKey) st.cloneReused = true;

    const std::string clonePath = std::string(filer->getObjectName()) + ":/vol/" + st.cloneBareName;
    if (!st.cloneReused) {
        // N6: the clone.
        if (filer->getQuillonClassName() == kHolmrack)
            st.junctionPath = filer->getNewJunctionPathForClone(st.srcVolName);
        printOutput("\tVolume copy " + unit.cloneVolName + " ... ");
        // The clone call takes bare volume names, not the "<system>:/vol/<volume>" form used in
        // the messages and in clonePath. The junction path is filled for the Holmrack flavour
        // only; otherwise the empty string set at the start of the unit is passed.
        status = filer->cloneVolume(st.srcVolName, st.cloneBareName, st.junctionPath,
                                    st.nfsCloneSnapName, st.guaranteeCode);
        if (status != 0) {
            printOutput("*failed*\n");
            return status;
        }
        printOutput("created\n\t\t (original: " + st.srcVolName + ")\n");
        // Known to the undo from now on, whatever fails next.
        st.nfsCloneVolumeNames.push_back(clonePath);
        // N7: access for this host. A new classic clone starts with no export rules of its
        // own, so the host's access to its source says nothing about the clone: the host is
        // always given read-write on it.
        if (unit.exportPermissionNeeded || filer->getQuillonClassName() == kClassic) {
            // A clone that is not classic gets here only when the preparation set
            // exportPermissionNeeded. A failure returns before the key is recorded, so
            // createdNfsClones lists only clones whose export step succeeded or was not needed.
            status = exportNfsClone(st, unit, filer.get());
            if (status != 0) return status;
        }
        // N8.
        st.createdNfsClones.push_back(st.cloneKey);
    }
    // Done for new and reused clones alike. As the list was cleared at the start of the unit, it
    // holds this one clone, and cleanDatasetCloneDirs can hand it to cleanupVolumeClones without
    // touching the clones of other units.
    st.nfsClonePaths.push_back(clonePath);

    // N9: the snapshot inside a new clone gets its requested name.
    if (st.hasIncompleteSuffix && !st.cloneReused && st.snapshot != nullptr) {
        // With the short name "daily" and the suffix "_tmp", the snapshot "daily_tmp" in the clone
        // becomes "daily". The result is only traced: reports raised by the attempt are cleared
        // and the earlier ones put back, so a failed rename does not fail the connect.
        const std::string shortName = st.snapshot->getShortName();
        ErrorReportList saved;
        saveErrorReportList(saved);
        const int renamed = renameSnapshotInVol(
            unit.cloneVolName + ":" + shortName + st.incompleteSuffix, shortName);
        clearErrorReports();
        restoreErrorReportList(saved);
        SCN_TRACE(CRBL_INFO_LEVEL,
                  "SnapOperation::snapConnect: snapshot rename in clone %s => %d\n",
                  unit.cloneVolName.c_str(), renamed);
    }

    // N10: the split.
    bool unitEnds = false;
    // filer is passed by reference and may be released inside, so it must not be used after this
    // call.
    status = splitNfsClone(st, unit, filer, unitEnds);
    if (status != 0 || st.endedBeforeClosing || unitEnds) return status;

    // N11: a reused clone's table of contents.
    if (!isDatasetOperation() && st.cloneReused) {
        status = refreshStocInReusedClone(st, unit);
        if (status != 0) return status;
    }
    // N12: dataset requests.
    if (isDatasetOperation()) {
        status = cleanDatasetCloneDirs(st);
        if (status != 0) return status;
    }
    // N13: what a reused clone holds beyond the directories connected.
    if (st.cloneReused && !st.rootListed && g_nfsConnectRemoveDirs == 1) {
        // Left out when the clone's root is itself connected, because then everything in the
        // volume belongs to what was asked for. Otherwise it depends on g_nfsConnectRemoveDirs
        // being exactly 1.
        status = removeUnwantedEntriesOfReusedClone(st, unit);
        if (status != 0) return status;
    }
    // N14.
    st.nfsFilerDirSoftPtrs.splice(st.nfsFilerDirSoftPtrs.end(), st.cloneDirs);
    return 0;
}

// Works by flavour. Classic goes through the unit's destinations and exports volumes, noting a
// parent path for directories; Holmrack sets the permission once, on the clone volume; another
// flavour does nothing and returns zero.
int SnapOperation::exportNfsClone(SnapConnectState& st, SnapConnectNfsUnit& unit, Filer* filer) {
    const std::string flavour = filer->getQuillonClassName();
    int status = 0;
    if (flavour == kClassic) {
        bool volumeExported = false;
        // Sources and destinations are paired by position, so src moves on even when the
        // destination is null and skipped; otherwise the next destination would take its rules
        // from the wrong source. Destinations past the end of the source list get no parent path.
        auto src = unit.filerDirSoftPtrs.begin();
        for (SoftPointer* dest : unit.destFilerDirSoftPtrs) {
            const SoftPointer* source = src != unit.filerDirSoftPtrs.end() ? *src : nullptr;
            if (src != unit.filerDirSoftPtrs.end()) ++src;
            if (dest == nullptr) continue;
            Held<FilerDirectory> dir(FilerDirectory::acquire(this, status, *dest));
            if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            if (std::string(dir->getClassName()) == "FilerVolume") {
                // acquire returns a FilerDirectory pointer that may refer to a volume; the class
                // name test above is what makes this downcast valid.
                status = static_cast<FilerVolume*>(dir.get())->setNFSExportPermissionClassicMode();
                if (status != 0) return status;
                continue;
            }
            // A directory inside the clone: its rules come from the source directory it copies,
            // and the host reaches it through the export of the clone volume holding it.
            if (source != nullptr) {
                std::string system, path;
                status = ParseNames::parseFilerName(source->getName(), system, path);
                if (status != 0) return status;
                dir->setCloneParentPath(path);
            }
            dir.reset();
            // One export of the clone volume serves all directories inside it. With three such
            // directories, the first triggers the export and the other two only get their parent
            // path.
            if (volumeExported) continue;
            std::string cloneName = unit.cloneVolName;
            SoftPointer* cloneSp = nullptr;
            status = FilerVolume::makeCname(this, cloneName, cloneSp);
            HeldSoftPointer cloneSpHeld(cloneSp);
            if (status != 0) return status;
            Held<FilerVolume> clone(FilerVolume::acquire(this, status, *cloneSp));
            if (!clone) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            status = clone->setNFSExportPermissionClassicMode();
            clone.reset();
            if (status != 0) return status;
            volumeExported = true;
        }
        return 0;
    }
    if (flavour == kHolmrack) {
        std::string cloneName = unit.cloneVolName;
        SoftPointer* cloneSp = nullptr;
        status = FilerVolume::makeCname(this, cloneName, cloneSp);
        HeldSoftPointer cloneSpHeld(cloneSp);
        if (status != 0) return status;
        Held<FilerDirectory> dir(FilerDirectory::acquire(this, status, *cloneSp));
        if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // Anything but a volume under the clone's name gives "not found", since the cast would not
        // hold for it.
        return std::string(dir->getClassName()) == "FilerVolume"
                   ? static_cast<FilerVolume*>(dir.get())->setNFSExportPermissionCmode()
                   : CRBL_ERROR_NOT_FOUND;
    }
    (void)st;
    return 0;
}

// Fills what the later steps read: cloneDirs with copies of the unit's destinations, rootListed,
// and cloneVolume. It can run twice for one unit in splitNfsClone, so cloneDirs is emptied first;
// otherwise each directory would be listed twice.
int SnapOperation::acquireNfsCloneVolume(SnapConnectState& st, SnapConnectNfsUnit& unit) {
    st.cloneDirs.clear();
    std::list<SoftPointer*>* copies = SoftPointer::cloneList(unit.destFilerDirSoftPtrs);
    if (copies != nullptr) {
        // splice moves the copied pointers over and leaves the source list empty, so the delete
        // frees only the list object and not the soft pointers.
        st.cloneDirs.splice(st.cloneDirs.end(), *copies);
        delete copies;
    }
    std::string cloneName = unit.cloneVolName;
    SoftPointer* cloneSp = nullptr;
    int status = FilerVolume::makeCname(this, cloneName, cloneSp);
    HeldSoftPointer cloneSpHeld(cloneSp);
    if (status != 0) return status;
    // True when the clone volume itself is among the destinations, not merely a directory inside
    // it.
    st.rootListed = SoftPointer::find(st.cloneDirs, cloneSp);
    st.cloneVolume.reset(FilerVolume::acquire(this, status, *cloneSp));
    if (!st.cloneVolume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    return 0;
}

// With "off" the clone is acquired and left unsplit. A new clone is split only with "on", a reused
// one in every mode but "off". Once a split has started, a mode other than "sync" ends the unit
// through unitEnds with status zero, while "sync" goes on to look at the result.
int SnapOperation::splitNfsClone(SnapConnectState& st, SnapConnectNfsUnit& unit, Held<Filer>& filer,
                                 bool& unitEnds) {
    unitEnds = false;
    std::string splitMode;
    int status = getEnableSplitClone(splitMode);
    if (status != 0) return status;
    if (splitMode == "off") {
        filer.reset();
        return acquireNfsCloneVolume(st, unit);
    }
    if (splitMode != "on" && !st.cloneReused) {
        // A new clone this split mode leaves alone: nothing of it is handed on.
        filer.reset();
        return 0;
    }

    // Filled by canSplitCloneVolume with the space the aggregate still lacks; only zero lets the
    // split start.
    int64_t sizeIncrement = 0;
    status = filer->canSplitCloneVolume(st.cloneBareName, sizeIncrement);
    if (status != 0) {
        reportError(kObj, kCls, status, CRBL_ADMINERROR_LEVEL, 2086,
                    "Cannot determine split information of volume %s from  %s.",
                    st.cloneBareName.c_str(), st.srcVolName.c_str());
        return status;
    }
    if (sizeIncrement != 0) {
        // A split that cannot start is a failure: the connect is undone, this clone with it.
        const std::string text = "Cannot split the vol " + st.cloneBareName + " from  " +
                                 st.srcVolName + ".Aggregate needs size increment of " +
                                 std::to_string(static_cast<uint64_t>(sizeIncrement)) + ".";
        // The finished text goes in as the argument of "%s", not as the format, so a percent sign
        // in a volume name cannot be read as a conversion.
        reportError(kObj, kCls, kSplitNoSpace, CRBL_ADMINERROR_LEVEL, 2088, "%s", text.c_str());
        return kSplitNoSpace;
    }
    status = filer->volume_clone_split(st.cloneBareName);
    if (status != 0) {
        reportError(kObj, kCls, status, CRBL_ADMINERROR_LEVEL, 2087,
                    "Cannot split the volume %s from  %s.", st.cloneBareName.c_str(),
                    st.srcVolName.c_str());
        return status;
    }
    status = acquireNfsCloneVolume(st, unit);
    if (status != 0) return status;
    if (splitMode != "sync") {
        filer.reset();
        unitEnds = true;
        return 0;
    }
    CloneSplitStatus record;
    record.display = true;
    status = st.cloneVolume->cloneSplitStatus(record);
    // "Not a clone" is the hoped-for answer here: the volume no longer depends on its parent. It
    // is confirmed by acquiring the volume again and requiring both parent volume and parent
    // snapshot to be empty. Any other status goes to the caller unchanged.
    if (status == CRBL_ERROR_VOLUME_NOT_CLONE) {
        st.cloneVolume.reset();
        status = filer->destroyFilerVolume(st.cloneBareName);
        if (status != 0) {
            // The volume list cannot be read again: the connect fails and is undone like any
            // other failure, so the new clone does not stay behind.
            reportError(kObj, kCls, status, CRBL_FATALERROR_LEVEL, 2089,
                        "Could not refresh vol %s.\n", st.cloneBareName.c_str());
            return status;
        }
        status = acquireNfsCloneVolume(st, unit);
        if (status != 0) return status;
        if (!st.cloneVolume->getCloneParentVolume().empty() ||
            !st.cloneVolume->getCloneParentSnapshot().empty()) {
            reportError(kObj, kCls, kSplitFailed, CRBL_FATALERROR_LEVEL, 2090,
                        "Cannot not split the volume %s.", st.cloneBareName.c_str());
            return kSplitFailed;
        }
        clearErrorReports();
        status = 0;
    }
    filer.reset();
    return status;
}

// Reads and cleans the table of contents of the snapshot as seen in the clone. Only a failure to
// name or acquire that snapshot is returned; a failed read or clean-up, or no memory for the
// reader, still gives zero.
int SnapOperation::refreshStocInReusedClone(SnapConnectState& st, SnapConnectNfsUnit& unit) {
    if (st.snapshot == nullptr) return 0;
    HeldSoftPointer snapSp;
    SoftPointer* madeSnapSp = nullptr;
    int status =
        Snapshot::makeCname(this, unit.cloneVolName, "", st.snapshot->getShortName(), madeSnapSp);
    snapSp.reset(madeSnapSp);
    if (status != 0) return status;
    Held<Snapshot> inClone(Snapshot::acquire(this, status, *snapSp));
    if (!inClone) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    ErrorReportList saved;
    saveErrorReportList(saved);
    // The reader gets a raw pointer to the snapshot, so inClone has to outlive it; that is why toc
    // is reset first further down. The qtree name is copied out now because the lock release needs
    // it after inClone is gone.
    std::unique_ptr<SnapshotTOC> toc(new (std::nothrow) SnapshotTOC(inClone.get(), ""));
    const std::string qtree = inClone->getSnapQtree();
    if (!toc) {
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        return 0;
    }
    STOC_info* info = nullptr;
    status = toc->readSTOC(info);
    if (status == 0) status = toc->cleanupSTOC(true);
    toc.reset();
    inClone.reset();
    if (status != 0) {
        SCN_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::snapConnect: table of contents of clone %s not cleaned => %d\n",
                  unit.cloneVolName.c_str(), status);
        // Needed only after a failed read or clean-up. An empty qtree name is passed as null
        // instead of an empty string.
        if (st.cloneVolume)
            st.cloneVolume->releasePutFileLock(qtree.empty() ? nullptr : qtree.c_str());
    }
    // Whatever this tidying met stays out of the command's reports: a report left here would
    // turn a connect that worked into a failed one.
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

// Checks two places for each destination: its topmost directory, then the volume root. Only the
// read-only clone error stops the loop, after cleaning up the unit's clone; other failures are
// traced and the next directory is taken.
int SnapOperation::cleanDatasetCloneDirs(SnapConnectState& st) {
    std::list<std::string> primary, remote;
    if (getPrimaryAndRemoteSnapnames(primary, remote) == 0 && !primary.empty() && !remote.empty() &&
        primary.front() != remote.front() && st.cloneVolume)
        st.cloneVolume->setNFSExportPermissionClassicMode();
    for (const SoftPointer* dir : st.cloneDirs) {
        std::string filer, volPath, dirName, leaf;
        if (ParseNames::splitFilerPath(dir->getName(), filer, volPath, dirName, leaf) != 0) {
            SCN_TRACE(CRBL_WARNING_LEVEL, "SnapOperation::snapConnect: cannot split %s\n",
                      dir->getName().c_str());
            continue;
        }
        // Cuts the path to its first component. With volPath "/vol/c" and filePath "/q1/d", the
        // search from index 1 finds the slash at 3, giving "/vol/c/q1". A filePath of "/q1" has no
        // second slash and is used whole; an empty one leaves the volume itself.
        const std::string filePath = dirName + leaf;
        const size_t slash = filePath.size() > 1 ? filePath.find('/', 1) : std::string::npos;
        const std::string stocDir =
            volPath + (slash == std::string::npos ? filePath : filePath.substr(0, slash));
        int status = checkAndDeleteUnwantedFiles(filer, stocDir, false, "mount_backup");
        // With an empty filePath the first check already covered the volume root. After a
        // read-only answer this check is skipped too, so that status keeps that answer for the
        // test below.
        if (status != CRBL_ERROR_DATASET_READONLY_CLONE && !filePath.empty())
            status = checkAndDeleteUnwantedFiles(filer, volPath, false, "mount_backup");
        if (status == CRBL_ERROR_DATASET_READONLY_CLONE) {
            cleanupVolumeClones(this, st.nfsClonePaths);
            return status;
        }
        SCN_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapConnect: clean-up of %s => %d\n",
                  stocDir.c_str(), status);
    }
    return 0;
}

// The removal gets copies of cloneDirs as the entries to spare, so the originals stay intact for
// the splice in N14. Without a held clone volume nothing is removed and zero is returned.
int SnapOperation::removeUnwantedEntriesOfReusedClone(SnapConnectState& st,
                                                      SnapConnectNfsUnit& unit) {
    if (!st.cloneVolume) return 0;
    printOutput("\tCleaning up unwanted files in " + unit.cloneVolName + " ... ");
    std::list<SoftPointer*> spares;
    std::list<SoftPointer*>* copies = SoftPointer::cloneList(st.cloneDirs);
    if (copies != nullptr) {
        spares.splice(spares.end(), *copies);
        delete copies;
    }
    const int removed = st.cloneVolume->removeUnlessVizizSpared(spares);
    SoftPointer::clearList(spares);
    // A zero from the removal is not enough; the volume must also still exist afterwards.
    if (removed == 0 && st.cloneVolume->exists()) {
        printOutput("done\n");
        st.cloneVolume.reset();
        return 0;
    }
    printOutput("*failed*\n");
    int status = removed;
    if (removed == 0) {
        reportError(kObj, kCls, 0, CRBL_FATALERROR_LEVEL, 1818,
                    "Storage system volume was deleted.\n");
        // removed is zero in this branch, so returning it would pass for success; a separate error
        // code reports the vanished volume.
        status = CRBL_ERROR_UNKNOWN;
    } else {
        reportError(kObj, kCls, removed, CRBL_FATALERROR_LEVEL, 1819,
                    "Failed to cleanup unwanted files in %s.\n", unit.cloneVolName.c_str());
    }
    st.cloneVolume.reset();
    return status;
}
