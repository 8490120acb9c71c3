// Snap connect: the preparation of one NFS unit (the NFS file systems of one storage volume).
// A read-write connect names the unit's volume clone and checks that every storage system
// involved can serve it; a read-only one reads the snapshot's own directory. Each file system
// then gets its destination mount point and storage directory, linked to each other.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

// Prepares one unit in a fixed order: choose a free clone name for a read-write connect, question
// the storage system of each directory, report what that gathered, then build a destination for
// each file system. The helpers put their result in st.status and also return it. What the cloning
// step needs later is left in the unit: cloneVolName, exportPermissionNeeded and the destination
// lists. Storage shortcomings are collected over the directories first, so that one message can
// name all systems or volumes concerned.
#define SCN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr const char* kClassicFlavour = "FilerQuillonClassic";
// The path of a storage name below its volume.
constexpr unsigned int kPathBelowVolume = 10;

// The options of a read-only mount: the recorded ones with "ro" in place of "rw" (a copy that
// reads a snapshot's directory can only be mounted and listed in vfstab read-only).
std::string readOnlyMountOptions(const std::string& options) {
    // "ro" is put in front and a recorded "ro" is dropped below, so it appears exactly once:
    // "rw,hard,,ro,intr" becomes "ro,hard,intr". Whole options are compared, so one that merely
    // begins with "rw" is kept.
    std::string result = "ro";
    size_t start = 0;
    // The bound includes size() so that an empty string or a trailing comma is handled as one
    // empty option, which is skipped. start always moves past the comma found, so the loop ends;
    // empty input gives just "ro".
    while (start <= options.size()) {
        size_t comma = options.find(',', start);
        if (comma == std::string::npos) comma = options.size();
        const std::string option = options.substr(start, comma - start);
        if (!option.empty() && option != "rw" && option != "ro") result += "," + option;
        start = comma + 1;
    }
    return result;
}

bool contains(const std::list<std::string>& names, const std::string& name) {
    for (const std::string& entry : names)
        if (entry == name) return true;
    return false;
}

void addOnce(std::list<std::string>& names, const std::string& name) {
    // Names keep the order in which they were first found, and a system serving several
    // directories shows up once in the message.
    if (!contains(names, name)) names.push_back(name);
}

}  // namespace

// What the storage checks of an NFS unit found, each name once.
struct SnapOperation::NfsUnitFindings {
    // Filled for read-only and read-write connects alike; the two lists below stay empty for a
    // read-only one.
    std::list<std::string> nfsOffSystems;
    std::list<std::string> noTwinvolSystems;
    std::list<std::string> nonFlexibleVolumes;
};

// Returns the same value it leaves in st.status, which the local reference status stands for;
// hence the "return status = ..." form. An error from a helper ends the unit at once, whereas
// findings are reported only after all directories have been looked at.
int SnapOperation::prepareConnectNfsUnit(SnapConnectState& st, SnapConnectNfsUnit& unit) {
    int& status = st.status;
    const command_info* info = getCmdInfo();
    const bool lunclone =
        info != nullptr && info->clone != nullptr && std::string(info->clone) == "lunclone";

    // 1: a fresh start for the unit.
    unit.exportPermissionNeeded = false;
    // The copies made below are what the destination step works on, so the unit's own file spec
    // sets are not the ones handed to prepareFs.
    st.nfsFileSpecSetCopies.clear();

    // 2: the volume clone's name (read-write only).
    int nameIndex = 0;
    // Must come before the destinations are built, because their storage paths start with the
    // clone's name.
    if (!st.readOnly && connectNfsCloneVolumeName(st, unit, nameIndex) != 0) return status;

    // 3-4: what the storage systems of the unit's directories can do.
    for (const FileSpecSet* set : unit.fileSpecSets)
        if (set != nullptr) st.nfsFileSpecSetCopies.push_back(new FileSpecSet(*set));
    const std::list<SoftPointer*>& directorySoftPtrs = unit.filerDirSoftPtrs;
    NfsUnitFindings findings;
    for (const SoftPointer* dirSp : directorySoftPtrs) {
        if (dirSp == nullptr) continue;
        if (connectNfsCheckDirectory(st, unit, *dirSp, lunclone, findings) != 0) return status;
    }

    // 5: the storage checks of the unit.
    if (!findings.nfsOffSystems.empty()) {
        // NFS being off is tested first, and only the first kind of finding is reported, even if
        // the unit has several.
        reportError(kObjName, kClassName, CRBL_ERROR_SERVICE_NOT_RUNNING, CRBL_ADMINERROR_LEVEL,
                    1871, "NFS service is not running on storage system%s %s.",
                    findings.nfsOffSystems.size() > 1 ? "s" : "",
                    joinConnectNames(findings.nfsOffSystems).c_str());
        return status = CRBL_ERROR_SERVICE_NOT_RUNNING;
    }
    if (!findings.noTwinvolSystems.empty()) {
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 1872,
                    "Required twinvol functionality not supported on storage system%s %s",
                    findings.noTwinvolSystems.size() > 1 ? "s" : "",
                    joinConnectNames(findings.noTwinvolSystems).c_str());
        return status = CRBL_ERROR_NOT_SUPPORTED;
    }
    if (!findings.nonFlexibleVolumes.empty()) {
        // Chooses between singular and plural wording: one volume gives "volume ... is not a
        // Ductile", two give "volumes ... are not Ductiles".
        const bool several = findings.nonFlexibleVolumes.size() > 1;
        reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 1874,
                    "Storage system volume%s %s %s not %sDuctile%s\n", several ? "s" : "",
                    joinConnectNames(findings.nonFlexibleVolumes).c_str(), several ? "are" : "is",
                    several ? "" : "a ", several ? "s" : "");
        return status = CRBL_ERROR_NOT_SUPPORTED;
    }

    // 6: each file system's destination.
    auto dirIt = directorySoftPtrs.begin();
    // File systems and directories are paired by position, and the walk stops at the end of the
    // shorter list.
    for (FileSpecSet* set : st.nfsFileSpecSetCopies) {
        if (dirIt == directorySoftPtrs.end()) break;
        const SoftPointer* dirSp = *dirIt++;
        if (connectNfsDestination(st, unit, set, dirSp, nameIndex) != 0) return status;
    }
    return status = 0;
}

// Settles the clone's name and stores it in the unit only once no volume of that name exists. A
// name already present is taken as fixed and must be free at the first try; without one, names are
// generated until a free one turns up. Run it once per unit: a second run would find the stored
// name and treat it as fixed.
int SnapOperation::connectNfsCloneVolumeName(SnapConnectState& st, SnapConnectNfsUnit& unit,
                                             int& nameIndex) {
    int& status = st.status;
    const bool dataset = isDatasetOperation();
    std::string cloneVolName;
    // Kept outside the loop so that one generator serves all attempts and can move on from a name
    // found to be taken.
    NameGenerator generator(unit.filerVolName, -1);
    int generated = 0;
    for (;;) {
        bool fixed = false;
        if (unit.cloneVolName.empty()) {
            status = generator.generateName(cloneVolName);
            if (status != 0) return status;
            ++generated;
        } else {
            cloneVolName = unit.cloneVolName;
            // Dataset units add their snapshot name: "vol_c" with the snapshot "s1" becomes
            // "vol_c_s1".
            if (dataset) cloneVolName += "_" + unit.snapName;
            fixed = true;
        }
        HeldSoftPointer volSp;
        // makeCname works on a copy, so cloneVolName stays the very name that is tested and then
        // stored.
        std::string nameCopy = cloneVolName;
        SoftPointer* madeVolSp = nullptr;
        status = FilerVolume::makeCname(this, nameCopy, madeVolSp);
        volSp.reset(madeVolSp);
        if (status != 0 || !volSp) return status != 0 ? status : (status = CRBL_ERROR_INVALID_NAME);
        int acquired = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(this, acquired, *volSp));
        volSp.reset();
        if (!volume || acquired != 0)
            return status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
        // acquire can succeed for a volume that is not there, so a free name is recognised by
        // exists(), not by a failed acquire. An acquire error is a real failure and ends the
        // search.
        const bool exists = volume->exists();
        volume.reset();
        if (!exists) break;
        if (fixed) {
            reportError(kObjName, kClassName, CRBL_ERROR_NAME_INUSE, CRBL_ADMINERROR_LEVEL, 2041,
                        "Storage system Volume %s already exists\n", cloneVolName.c_str());
            return status = CRBL_ERROR_NAME_INUSE;
        }
    }
    // The index passed on to prepareFs is the number of generated names minus one: a first name
    // that is free gives 0, a third one gives 2. A fixed name leaves generated at 0, and the
    // resulting -1 is replaced by 1.
    nameIndex = generated - 1 == -1 ? 1 : generated - 1;
    unit.cloneVolName = cloneVolName;
    return 0;
}

// Questions one directory's storage system and adds shortcomings to findings while still returning
// zero. A nonzero return is kept for questions that could not be answered and for missing
// permissions that are not to be granted later.
int SnapOperation::connectNfsCheckDirectory(SnapConnectState& st, SnapConnectNfsUnit& unit,
                                            const SoftPointer& dirSp, bool lunclone,
                                            NfsUnitFindings& findings) {
    int& status = st.status;
    int acquired = 0;
    Held<FilerDirectory> dir(FilerDirectory::acquire(this, acquired, dirSp));
    if (!dir || acquired != 0) return status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
    std::string systemName;
    bool nfsEnabled = false;
    bool twinvolSupported = false;
    {
        // The enclosing block limits the hold on the storage system to these questions; it is
        // released before the volume is acquired and the permissions are checked. systemName is
        // copied out for use after that.
        Held<Filer> filer(dir->getFilerSoftPtr() != nullptr
                              ? Filer::acquire(this, acquired, *dir->getFilerSoftPtr())
                              : nullptr);
        if (!filer || acquired != 0)
            return status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
        systemName = filer->getFilerName();
        status = filer->isNfsEnabled(nfsEnabled);
        if (status != 0)
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1869,
                        "Unable to check if NFS is enabled on storage system %s",
                        systemName.c_str());
        // Twinvol support matters only when a clone will be made, so a read-only connect does not
        // ask for it.
        if (status == 0 && !st.readOnly) status = filer->isTwinvolSupported(twinvolSupported);
    }
    if (status != 0) return status;
    if (!nfsEnabled) addOnce(findings.nfsOffSystems, systemName);
    if (!st.readOnly) {
        if (!twinvolSupported) {
            addOnce(findings.noTwinvolSystems, systemName);
        } else if (dir->getFilerVolSoftPtr() != nullptr) {
            // The volume type is looked at only when the system supports twinvol; otherwise the
            // unit fails on that already. A volume that cannot be acquired sets status, which also
            // keeps the permission check below from running.
            Held<FilerVolume> volume(
                FilerVolume::acquire(this, acquired, *dir->getFilerVolSoftPtr()));
            if (!volume || acquired != 0) {
                status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
            } else if (!volume->isFlexibleVolume()) {
                addOnce(findings.nonFlexibleVolumes, volume->getLongName());
            }
        }
    }
    // Skipped once a system with NFS off has been found, here or in an earlier directory, as the
    // unit will be refused for that anyway. A lunclone connect does not check export permissions
    // at all.
    if (status == 0 && findings.nfsOffSystems.empty() && !lunclone) {
        ErrorReportList saved;
        saveErrorReportList(saved);
        status = dir->checkNfsPermissions(st.readOnly);
        if (status != 0 && g_checkExportPermissionsNfs == 0) {
            // The permission is granted on the destination instead.
            clearErrorReports();
            restoreErrorReportList(saved);
            status = 0;
            // One directory without permission sets this for the whole unit.
            // grantConnectExportPermission is then called for each destination, and exportNfsClone
            // runs for the new clone whatever its flavour.
            unit.exportPermissionNeeded = true;
        } else {
            ErrorReport::cleanErrorReportList(saved, "prepareConnectNfsUnit");
        }
    }
    return status;
}

// Builds the mount point and the storage directory for one file system, links them and appends
// both to the unit. The two pointers stay in local holders until the steps that can fail on them
// are over, so an early return leaves the unit's destination lists as they were.
int SnapOperation::connectNfsDestination(SnapConnectState& st, SnapConnectNfsUnit& unit,
                                         FileSpecSet*& set, const SoftPointer* dirSp,
                                         int nameIndex) {
    int& status = st.status;
    const command_info* info = getCmdInfo();
    const bool autorename = info != nullptr && info->autorename != 0;
    const bool dataset = isDatasetOperation();
    std::vector<KVSnapshotV11__ConnectedResource*> connectedResources;
    HeldSoftPointer fsSoftPtr;
    SoftPointer* madeFsSoftPtr = nullptr;
    status = st.stoc->prepareFs(set, autorename, nameIndex, st.persistentMount, madeFsSoftPtr,
                                st.reservedMountPoints, connectedResources);
    fsSoftPtr.reset(madeFsSoftPtr);
    if (status != 0 || !fsSoftPtr) {
        // A zero status without a file system pointer would pass for success, so it is turned into
        // an internal error. A nonzero status goes back as it is, without a further report here.
        if (status == 0) {
            reportError(kObjName, kClassName, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 0,
                        "Unable to prepare the destination of %s\n",
                        set != nullptr ? set->src.c_str() : "???");
            status = CRBL_ERROR_INTERNAL_ERROR;
        }
        return status;
    }
    // A copy is recorded, because fsSoftPtr itself is handed to the unit further down.
    st.preparedFileSpecSoftPtrs.push_back(new SoftPointer(*fsSoftPtr));

    // For "fs1:/vol/v" and the snapshot "daily", a read-only connect starts from
    // "fs1:/vol/v/.snapshot/daily", a read-write one from the clone's name. For a directory the
    // part below the volume is appended: "q1/d" ends up as ".../daily/q1/d" or as "q1/d" inside
    // the clone.
    std::string destDir = st.readOnly
                              ? unit.filerVolName + "/.snapshot/" + st.snapshot->getShortName()
                              : unit.cloneVolName;
    const bool wholeVolume = dirSp != nullptr && dirSp->getClassName() == "FilerVolume";
    if (!wholeVolume && dirSp != nullptr) {
        char* below = nullptr;
        const int parsed =
            ParseNames::getComponent(dirSp->getName().c_str(), &below, kPathBelowVolume);
        if (parsed != 0 || below == nullptr) {
            free(below);
            // Success with no text returned is treated like an allocation failure; returning
            // parsed in that case would mean zero, that is, success.
            if (parsed == CRBL_ERROR_NO_MEMORY || parsed == 0) {
                addErrorReport(ErrorReport::createNoMemory());
                return status = CRBL_ERROR_NO_MEMORY;
            }
            reportError(kObjName, kClassName, parsed, CRBL_FATALERROR_LEVEL, 0,
                        "Unable to find the path of %s below its volume\n",
                        dirSp->getName().c_str());
            return status = parsed;
        }
        destDir += "/";
        destDir += below;
        free(below);
    }
    HeldSoftPointer destSoftPtr;
    // Only a whole volume in a read-write connect is named as a FilerVolume. In a read-only
    // connect even a whole volume becomes a directory, because its path ends inside .snapshot. The
    // export code depends on this, since it tests the class name.
    if (!st.readOnly && wholeVolume) {
        std::string nameCopy = destDir;
        SoftPointer* madeDestSoftPtr = nullptr;
        status = FilerVolume::makeCname(this, nameCopy, madeDestSoftPtr);
        destSoftPtr.reset(madeDestSoftPtr);
    } else {
        SoftPointer* madeDestSoftPtr = nullptr;
        status = FilerDirectory::makeCname(this, destDir, madeDestSoftPtr);
        destSoftPtr.reset(madeDestSoftPtr);
    }
    if (status != 0 || !destSoftPtr)
        return status != 0 ? status : (status = CRBL_ERROR_INVALID_NAME);

    if (!st.readOnly && unit.exportPermissionNeeded) {
        status = grantConnectExportPermission(*destSoftPtr);
        if (status != 0) return status;
    }

    int acquired = 0;
    Held<FileSystem> fileSystem(FileSystem::acquire(this, acquired, *fsSoftPtr));
    if (!fileSystem || acquired != 0)
        return status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
    // The link has to be set while the local holder still has the pointer, as take() gives it up a
    // few lines later.
    fileSystem->setFilerDirSoftPtr(destSoftPtr.get());
    if (st.readOnly) fileSystem->m_mountOptions = readOnlyMountOptions(fileSystem->m_mountOptions);
    // Copied before the file system object is released, because the message below still needs the
    // mount point.
    const std::string destMount = fileSystem->getObjectName();
    fileSystem.reset();
    if (!dataset)
        printOutput("\n connecting " + destMount + "\n\t  to filer directory: " + destDir + "\n");
    // take() passes both pointers to the unit. They are appended together, so the two lists stay
    // parallel and an index refers to the same file system in both.
    unit.destFsSoftPtrs.push_back(fsSoftPtr.take());
    unit.destFilerDirSoftPtrs.push_back(destSoftPtr.take());

    // The share goes with the first record the preparation made; without one there is
    // nothing to attach it to.
    if (st.isWebServiceRequest && !connectedResources.empty() &&
        connectedResources.front() != nullptr && st.response != nullptr &&
        st.response->ConnectedResources != nullptr) {
        // The share is allocated on the gSOAP context, which manages its memory, so it is not
        // deleted here. If that fails, the unit already holds both destinations.
        auto* share = soap_new_KVCommon__StorageSystemShare(st.soapContext);
        if (share == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return status = CRBL_ERROR_NO_MEMORY;
        }
        share->ShareName = soaprecord::text(st.soapContext, destDir.c_str());
        share->ShareType = 1;
        connectedResources.front()->StorageSystemShare = share;
        st.response->ConnectedResources->ConnectedResource.push_back(connectedResources.front());
    }
    return 0;
}

// Sets the export only for the classic flavour and only on a destination volume that already
// exists. Other cases return zero and change nothing: for a clone still to be made, exportNfsClone
// does the work, as exportPermissionNeeded stays set in the unit.
int SnapOperation::grantConnectExportPermission(const SoftPointer& destSoftPtr) {
    char* filerName = nullptr;
    int status = ParseNames::makeFilerName(destSoftPtr.getName().c_str(), &filerName);
    if (status != 0 || filerName == nullptr) {
        free(filerName);
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    HeldSoftPointer filerSp;
    SoftPointer* madeFilerSp = nullptr;
    status = Filer::makeCname(this, filerName, madeFilerSp);
    filerSp.reset(madeFilerSp);
    // Freed right after its last use and before the status test, so both outcomes are covered.
    free(filerName);
    if (status != 0 || !filerSp) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    int acquired = 0;
    Held<Filer> filer(Filer::acquire(this, acquired, *filerSp));
    if (!filer || acquired != 0) return acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
    status = 0;
    if (filer->getQuillonClassName() == kClassicFlavour) {
        // Held as a plain pointer, so it has to be released by hand. The branches below therefore
        // set status instead of returning, and they all reach the release at the end.
        FilerDirectory* dest = FilerDirectory::acquire(this, acquired, destSoftPtr);
        if (dest == nullptr || acquired != 0) {
            status = acquired != 0 ? acquired : CRBL_ERROR_NOT_FOUND;
        } else if (dest->exists() && std::string(dest->getClassName()) == "FilerVolume") {
            status = static_cast<FilerVolume*>(dest)->setNFSExportPermissionClassicMode();
        } else {
            // The clone is made later; its export rules are set once it exists.
            SCN_TRACE(CRBL_DEBUG_LEVEL,
                      "SnapOperation::snapConnect: export permission of %s left to the clone\n",
                      destSoftPtr.getName().c_str());
        }
        if (dest != nullptr) FilerDirectory::release(dest);
    }
    return status;
}
