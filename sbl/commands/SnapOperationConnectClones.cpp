// Snap connect's writable copies of the snapshot's LUNs: for every LUN of every unit either a
// clone of its whole storage volume made from the snapshot (shared by the unit's other LUNs of
// that volume and reused by later units) or a single LUN clone inside the source volume. A
// volume that cannot be cloned under the "optimal" method sends the unit back to the start with
// LUN clones; the volume clones that unit made are removed first. Whatever a failure leaves
// behind stays recorded in the connect's state for the undo of the closing steps.
#include <cassert>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define SC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Creates of one LUN copy under successive names when each name was taken by a concurrent
// connect between its choice and the create; as many connects of one snapshot at once are
// not expected, more clashes than this mean something else answers "exists".
constexpr int kLunNameAttempts = 32;

// An operation without command info counts as not verbose.
bool verboseOutput(const Operation* operation) {
    const command_info* info = operation->getCmdInfo();
    return info != nullptr && info->verbose != 0;
}

}  // namespace

// Chains the phases: LUN units, NFS volume clones, then discovery and activation. The status
// passed in is that of the work before them; a nonzero one is stored and returned without running
// a phase. After the LUN and the NFS phase st.endedBeforeClosing is tested as well, because the
// flag stops the chain even when the status is 0.
int SnapOperation::connectUnits(SnapConnectState& st, int status) {
    st.status = status;
    if (status != 0 || st.endedBeforeClosing) return status;
    status = connectLunUnits(st);
    st.status = status;
    if (status != 0 || st.endedBeforeClosing) return status;

    st.allLunSoftPtrs.clear();
    status = checkRbacNfsClones(st.nfsUnits);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapConnect: checkRbacNfsClones => %d\n",
                 status);
        st.status = status;
        return status;
    }
    status = connectNfsVolumeClones(st);
    st.status = status;
    if (status != 0 || st.endedBeforeClosing) return status;
    status = connectDiscoverAndActivate(st);
    st.status = status;
    return status;
}

// Takes the units one after another and gives each of them one pass or, after a fallback to LUN
// clones, two. The first nonzero status ends the loop, and the units after it are not touched.
int SnapOperation::connectLunUnits(SnapConnectState& st) {
    const bool dataset = isDatasetOperation();
    if (dataset && st.cloneMethod == "lunclone") {
        // The dataset restore makes the LUN copies and the NFS directories itself.
        int status = datasetRestoreNewPath(st.snapName, st.units, st.nfsUnits, st.allNewLuns,
                                           st.nfsFilerDirSoftPtrs);
        if (status != 0)
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapConnect: datasetRestoreNewPath failed => %d\n", status);
        return status;
    }
    if (dataset) {
        // In a dataset each LUN can have a snapshot name of its own. The names are looked up for
        // all units before the first clone is made; connectSourceLun finds them by LUN name and
        // reports an empty one as an error.
        for (SnapConnectUnit& unit : st.units)
            for (const SoftPointer* lunSp : unit.lunSoftPtrs)
                unit.lunSnapNames[lunSp->getName()] = getSnapNameForFilerFile(lunSp->getName());
    }
    // Reset once per connect and not per unit: after a read-only qtree has set it, the units that
    // follow use LUN clones too.
    st.backupLunClone = false;
    for (SnapConnectUnit& unit : st.units) {
        // The method is read again for each unit, so an ordinary fallback does not carry over. If
        // the setting is "optimal", the first unit may end with "lunclone" and the second still
        // starts with "optimal".
        std::string method;
        // Checked by the set-up already; a value that cannot be had keeps the current method.
        if (getSanCloneMethod(method) == 0 && !method.empty()) st.cloneMethod = method;
        bool retry = true;
        while (retry) {
            retry = false;
            // Taken before the pass, because the pass itself may set st.cloneMethod to "lunclone".
            // Tested afterwards, the condition would reject every proper retry.
            const bool lunClonesAlready = st.cloneMethod == "lunclone";
            int status = connectUnitPass(st, unit, retry);
            if (status != 0) return status;
            // Every retry moves the unit to LUN clones, which never ask for one.
            assert(!(retry && lunClonesAlready));
            // An assert is gone in builds with NDEBUG; this test then still keeps the loop from
            // going round without end.
            if (retry && lunClonesAlready) {
                reportError("SnapOperation", "???", CRBL_ERROR_INTERNAL_ERROR,
                            CRBL_ADMINERROR_LEVEL, 0,
                            "Internal error: %s is retried with LUN clones", unit.baseName.c_str());
                return CRBL_ERROR_INTERNAL_ERROR;
            }
        }
    }
    return 0;
}

// One attempt at a whole unit. The working lists in st are emptied first, so a second pass starts
// without entries of the one given up. Status 0 with retry set means that the unit has to be run
// again with LUN clones; mapUnitLuns has not been called in that case.
int SnapOperation::connectUnitPass(SnapConnectState& st, SnapConnectUnit& unit, bool& retry) {
    st.snapLunNames.clear();
    st.unitLunSoftPtrs.clear();
    st.relatedSoftPtrs.clear();
    // Holds only the clones of the current pass, which is what a fallback removes. Clones of
    // earlier units remain listed in st.cloneVolumeNames.
    st.createdClones.clear();
    st.newLuns.clear();
    // Only "optimal" gives restricted clones, any other method unrestricted ones.
    // cloneLunCreateVolumeClone derives the space reservation from this value.
    st.cloneType = st.cloneMethod == "optimal" ? "restricted" : "unrestricted";
    printOutput("\n connecting " + unit.baseName + ":\n");

    int status = adjustVmDgMetadataSize(unit);
    if (status != 0) return status;

    for (const SoftPointer* sp : unit.lunSoftPtrs)
        st.unitLunSoftPtrs.push_back(new SoftPointer(*sp));

    // Reached after a read-only qtree was found, in this unit or an earlier one. The LUN names are
    // generated anew and stored in the unit, from where they are copied to st.snapLunNames below.
    // An ordinary fallback from "optimal" keeps the names the unit had.
    if (st.backupLunClone) {
        SC_TRACE(CRBL_INFO_LEVEL,
                 "SnapOperation::snapConnect: Using Lun Clone for Backup Connect.");
        st.cloneMethod = "lunclone";
        std::list<std::string> names;
        int index = 0;
        status = generateSnapLunNames(st.unitLunSoftPtrs, names, index, true);
        if (status != 0) return status;
        unit.snapLunNames = names;
        unit.nameIndex = index;
    }
    st.snapLunNames = unit.snapLunNames;

    if (st.isWebServiceRequest) {
        // Allocated by gSOAP in st.soapContext and released with it. A second pass gets a new
        // array, so entries of the pass given up are not in the one the unit ends with.
        unit.connectInfo = soap_new_KVCommon__ArrayOfSourceLunConnectInfo(st.soapContext);
        if (unit.connectInfo == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
    }

    std::string split;
    status = getEnableSplitClone(split);
    if (status != 0) return status;
    st.splitMode = split;

    if (!isDatasetOperation()) {
        SoftPointerList setSps;
        for (const FileSpecSet* set : unit.fileSpecSets)
            if (set != nullptr && set->softPtr != nullptr)
                setSps.push_back(new SoftPointer(*set->softPtr));
        status = st.snapshot->getRelatedSnapshotSps(st.unitLunSoftPtrs, setSps, st.relatedSoftPtrs);
        if (status != 0) {
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapConnect: getRelatedSnapshotSps failed => %d\n", status);
            return status;
        }
        // The snapshot being connected joins its related ones, so the search for reusable clones
        // below is given it as well.
        st.relatedSoftPtrs.push_back(new SoftPointer(*st.snapshotSoftPtr));
        // Clones of earlier connects are looked for only if volume clones are to be made and
        // splitting is "off". Otherwise the unit goes on without this search.
        if (st.cloneMethod != "lunclone" && st.splitMode == "off") {
            // A failed search for clones of earlier connects only means new clones are made.
            ErrorReportList saved;
            saveErrorReportList(saved);
            getReusableTwinvols(st.unitLunSoftPtrs, &unit, st.relatedSoftPtrs, st.cloneType);
            clearErrorReports();
            restoreErrorReportList(saved);
        }
    }

    // Names and LUNs are walked in step: the first LUN gets the first name, the second LUN the
    // second. There must be at least as many names as LUNs; running out is reported as an internal
    // error, since reading on would go past the end of the list.
    auto name = st.snapLunNames.begin();
    for (const SoftPointer* lunSp : st.unitLunSoftPtrs) {
        assert(name != st.snapLunNames.end());
        if (name == st.snapLunNames.end()) {
            reportError("SnapOperation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 0,
                        "Internal error: no new LUN name for %s", lunSp->getName().c_str());
            return CRBL_ERROR_INTERNAL_ERROR;
        }
        st.newLunName = *name++;
        status = connectSourceLun(st, unit, *lunSp, retry);
        // A requested retry leaves here with status 0, before the mapping, because the copies of
        // this pass are not to be used.
        if (status != 0 || retry) return status;
    }
    return mapUnitLuns(st, unit);
}

// Copies one LUN: resets the per-LUN fields of st, fetches the source LUN and its volume, settles
// the snapshot, makes the copy in one of the two ways and lets finishConnectedLun complete it. The
// caller must have set st.newLunName. The assert demands that the previous LUN's
// st.newVizizSoftPtr has been given up before the next LUN starts.
int SnapOperation::connectSourceLun(SnapConnectState& st, SnapConnectUnit& unit,
                                    const SoftPointer& lunSp, bool& retry) {
    st.cloneSnapName = st.snapshot->getShortName();
    assert(st.newVizizSoftPtr == nullptr);
    st.reuseCloneName.clear();
    st.cloneName.clear();
    st.newLunVolumeName.clear();
    st.cloneVolSoftPtr.reset();
    SC_TRACE(CRBL_VERBOSE_LEVEL, "Cloning viziz %s to %s\n", lunSp.getName().c_str(),
             st.newLunName.c_str());
    st.connectRecord = nullptr;
    if (st.isWebServiceRequest) {
        st.connectRecord = soap_new_KVCommon__SourceLunConnectInfo(st.soapContext);
        if (st.connectRecord == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
    }

    int status = 0;
    Viziz* viziz = acquireOrFail<Viziz>(this, status, lunSp);
    if (viziz == nullptr) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapConnect: Viziz::acquire of %s => %d\n",
                 lunSp.getName().c_str(), status);
        return status;
    }
    Held<Viziz> heldViziz(viziz);

    if (isDatasetOperation()) {
        // connectLunUnits stored the names under the getName() of each LUN soft pointer, so the
        // object name must be the same text for the lookup to hit. A missing entry and an empty
        // name are treated alike.
        auto found = unit.lunSnapNames.find(viziz->getObjectName());
        st.cloneSnapName = found != unit.lunSnapNames.end() ? found->second : "";
        if (st.cloneSnapName.empty()) {
            const command_info* info = getCmdInfo();
            const char* asked =
                info != nullptr && info->dataset_snapname != nullptr ? info->dataset_snapname : "";
            reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2858,
                        "Unable to find the snapshot %s in the dataset. Please verify that it is "
                        "present in specified backup id or backup version.",
                        asked);
            return CRBL_ERROR_NOT_FOUND;
        }
    }

    const SoftPointer* volSp = viziz->getFilerVolSoftPtr();
    // The volume is not wrapped in Held but released by hand at the end of the method, so a return
    // added before that release must give it back itself. A LUN without a volume pointer leaves
    // status at 0, which is turned into not found below.
    FilerVolume* volume =
        volSp != nullptr ? acquireOrFail<FilerVolume>(this, status, *volSp) : nullptr;
    if (volume == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: FilerVolume::acquire for %s => %d\n",
                 lunSp.getName().c_str(), status);
        return status;
    }

    if (st.cloneMethod == "lunclone")
        status = cloneLunInVolume(st, viziz, volume);
    else
        status = cloneLunByVolumeClone(st, unit, viziz, volume, retry);
    // With retry set there is no copy to finish, although the status is 0.
    if (status == 0 && !retry) status = finishConnectedLun(st, unit, viziz, volume);
    if (volume != nullptr) FilerVolume::release(volume);
    return status;
}

// Removes the volume clones made in the current pass, for a fallback as well as for a failure.
// Clones that were only reused are not in st.createdClones and stay. With nothing created it
// returns at once, so callers need not check first.
void SnapOperation::removeUnitVolumeClones(SnapConnectState& st) {
    if (st.createdClones.empty()) return;
    const std::list<std::string> clones = st.createdClones;
    cleanupVolumeClones(this, clones);
    // The clones are gone (or reported as left): the table rewrite, later units and the undo
    // must not name them again.
    for (const std::string& clone : clones) {
        // The two lists run in parallel: an entry of st.origVolumeNames is the source of the clone
        // at the same position in st.cloneVolumeNames. Both iterators therefore move and erase
        // together: with sources x, y, z and clones a, b, c, removing b leaves x, z and a, c. The
        // end tests cover a source list that is shorter.
        auto orig = st.origVolumeNames.begin();
        for (auto it = st.cloneVolumeNames.begin(); it != st.cloneVolumeNames.end();) {
            if (*it == clone) {
                it = st.cloneVolumeNames.erase(it);
                if (orig != st.origVolumeNames.end()) orig = st.origVolumeNames.erase(orig);
            } else {
                ++it;
                if (orig != st.origVolumeNames.end()) ++orig;
            }
        }
    }
    st.createdClones.clear();
}

// Finds a volume clone for the LUN's source volume or has one made, then locates the LUN inside
// it. Both ways leave the clone in st.cloneVolSoftPtr, which the second half dereferences. On
// success st.newVizizSoftPtr takes the new LUN; when retry is set it has not been touched.
int SnapOperation::cloneLunByVolumeClone(SnapConnectState& st, SnapConnectUnit& unit, Viziz* viziz,
                                         FilerVolume* volume, bool& retry) {
    int status = 0;
    const SoftPointer* filerSp = viziz->getFilerSoftPtr();
    Filer* filer = filerSp != nullptr ? acquireOrFail<Filer>(this, status, *filerSp) : nullptr;
    if (filer == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    Held<Filer> heldFiler(filer);

    const bool dataset = isDatasetOperation();
    const std::string sourceVolume = viziz->getFilerVolSoftPtr()->getName();
    const std::string lunName = viziz->getObjectName();

    std::string reuse;
    if (dataset) {
        // LUNs of one volume may come from different snapshots in a dataset, so both must match: a
        // clone of vol1 made from s1 does not serve a LUN of vol1 that needs s2. Outside a dataset
        // all LUNs use st.snapshot, and the volume alone decides. The first match is taken.
        for (const SnapDatasetClone& clone : unit.datasetClones)
            if (clone.sourceVolume == sourceVolume && clone.snapshot == st.cloneSnapName) {
                reuse = clone.cloneVolume;
                break;
            }
    } else {
        for (const auto& clone : unit.reusableClones)
            if (clone.first == sourceVolume) {
                reuse = clone.second;
                break;
            }
    }
    st.reuseCloneName = reuse;

    if (!reuse.empty()) {
        status = cloneLunReuseVolumeClone(st, unit, reuse, lunName);
        if (status != 0) return status;
    } else {
        bool fallBack = false;
        status = cloneLunNewVolumeClone(st, unit, *filer, *volume, lunName, sourceVolume, fallBack);
        // Status 0 with retry set travels up through connectSourceLun and connectUnitPass to the
        // loop in connectLunUnits, which runs the unit again.
        if (fallBack) {
            retry = true;
            return 0;
        }
        if (status != 0) return status;
    }

    // The new LUN lies in the volume clone under the source LUN's path.
    st.newLunVolumeName = reuse.empty() ? st.cloneName : reuse;
    const std::string shortName = viziz->getShortName();
    SoftPointer* newLun = nullptr;
    // Only a raw LUN is renamed to the name chosen for it. The other kinds keep the source LUN's
    // name inside the clone, and a raw LUN whose name already matches needs no rename, so a soft
    // pointer is enough for these.
    if (unit.kind != UNIT_RAW_LUN || shortName == st.newLunName) {
        status = Viziz::makeSoftPointerInVolume(this, shortName, *st.cloneVolSoftPtr, newLun);
        st.newVizizSoftPtr.reset(newLun);
        return status;
    }
    if (dataset) {
        const std::list<std::string> paths = {st.cloneVolSoftPtr->getName() + "/" + shortName};
        status = removeUnwantedFiles(paths, true, std::list<bool>(), "mount_backup");
        if (status != 0) {
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapConnect: removeUnwantedFiles => %d\n", status);
            return status;
        }
    }
    Held<FilerVolume> clone(acquireOrFail<FilerVolume>(this, status, *st.cloneVolSoftPtr));
    if (!clone) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: FilerVolume::acquire of %s => %d\n",
                 st.cloneVolSoftPtr->getName().c_str(), status);
        return status;
    }
    status = clone->renameViziz(shortName, st.newLunName, newLun);
    // The pointer is taken over before the status is tested, so one returned along with a failure
    // is not leaked.
    st.newVizizSoftPtr.reset(newLun);
    clone.reset();
    if (status != 0)
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapConnect: renameViziz %s => %d\n",
                 shortName.c_str(), status);
    return status;
}

// Describes the LUN's volume clone in st.connectRecord for a web-service request; otherwise it
// returns 0 and does nothing. connectSourceLun must have allocated the record. The callers pass an
// empty type for a reused clone and st.cloneType for one just created.
int SnapOperation::recordVolumeCloneOfLun(SnapConnectState& st, SnapConnectUnit& unit,
                                          const std::string& lunName, const std::string& type,
                                          bool reused, const std::string& cloneVolume) {
    if (!st.isWebServiceRequest) return 0;
    std::string source = lunName;
    std::string cloneType = type;
    const int status = getClonedStorageEntityInfo(source, true, cloneType, reused, cloneVolume, "",
                                                  unit.kind, unit.baseName, st.connectRecord);
    if (status != 0)
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: getClonedStorageEntityInfo => %d\n", status);
    return status;
}

// Points st.cloneVolSoftPtr at a clone that is there already. Nothing is added to
// st.createdClones: a clone made for an earlier LUN of this pass is listed there by its creation,
// and one of an earlier connect must survive a fallback.
int SnapOperation::cloneLunReuseVolumeClone(SnapConnectState& st, SnapConnectUnit& unit,
                                            const std::string& reuse, const std::string& lunName) {
    const bool verbose = verboseOutput(this);
    int status = 0;
    std::string name = reuse;
    SoftPointer* cloneSp = nullptr;
    status = FilerVolume::makeCname(this, name, cloneSp);
    st.cloneVolSoftPtr.reset(cloneSp);
    if (status != 0) return status;
    if (verbose) {
        printOutput("\tconnecting lun " + lunName + " \n");
        printOutput("\t\treusing volume clone " + reuse + " \n");
    }
    bool known = false;
    for (const std::string& n : st.cloneVolumeNames) known = known || n == reuse;
    // Several LUNs of a volume can share one reused clone; this test keeps its name in the list
    // only once.
    bool listed = false;
    for (const std::string& n : st.reusedCloneVolumeNames) listed = listed || n == reuse;
    // A clone of an earlier connect, not one this connect made for an earlier LUN.
    if (!known && !listed) st.reusedCloneVolumeNames.push_back(reuse);
    status = recordVolumeCloneOfLun(st, unit, lunName, "", true, reuse);
    if (status != 0) return status;
    return 0;
}

// Checks that the volume can be cloned, settles the clone's name and then creates the clone or
// uses the one that has this name. There are three outcomes: status 0 with st.cloneName and
// st.cloneVolSoftPtr set, a nonzero status, or status 0 with fallBack set, which means that the
// whole pass is given up.
int SnapOperation::cloneLunNewVolumeClone(SnapConnectState& st, SnapConnectUnit& unit, Filer& filer,
                                          FilerVolume& volumeRef, const std::string& lunName,
                                          const std::string& sourceVolume, bool& fallBack) {
    const bool verbose = verboseOutput(this);
    FilerVolume* volume = &volumeRef;
    int status = 0;
    std::string reason;
    if (!volume->canBeCloned(reason, unit.cloneSpace)) {
        if (st.cloneMethod == "optimal") {
            // The unit starts over with LUN clones for all its LUNs, so the volume clones made for
            // its earlier ones go first. The reports are cleared because a refusal that leads to a
            // fallback is no error of the connect, and st.newLuns is emptied because its entries
            // belong to the pass given up.
            removeUnitVolumeClones(st);
            st.cloneMethod = "lunclone";
            clearErrorReports();
            printOutput(verbose ? "\tFalling back to lun clone, reason: " + reason + " \n"
                                : std::string("\tFalling back to lun clone \n"));
            st.newLuns.clear();
            fallBack = true;
            return 0;
        }
        reportError("SnapOperation", "???", 1, CRBL_ADMINERROR_LEVEL, 2252,
                    "Cannot clone volume: %s. Reason: %s\n", volume->getShortName().c_str(),
                    reason.c_str());
        // Other methods than "optimal" have no fallback: the unit's clones are removed and the
        // connect fails with status 1.
        removeUnitVolumeClones(st);
        return 1;
    }

    // Names in st.lockedSnapshots do not stop the connect; printConnectWarnings prints them at the
    // end. Only a nonzero status ends it here.
    status = volume->hasLunClones(st.lockedSnapshots);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapConnect: hasLunClones => %d\n", status);
        return status;
    }

    NameGenerator generator(volume->getVolumeName(), -1);
    status =
        generateTwinvolName(generator, st.generatedCloneNames, volume, st.snapshot, st.cloneName);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapConnect: generateTwinvolName => %d\n",
                 status);
        return status;
    }

    // makeCname is given a copy, so st.cloneName stays as generated whatever happens to the
    // argument.
    std::string name = st.cloneName;
    SoftPointer* cloneSp = nullptr;
    status = FilerVolume::makeCname(this, name, cloneSp);
    st.cloneVolSoftPtr.reset(cloneSp);
    if (status != 0) return status;
    std::string cloneBareName;
    std::string cloneFullName;
    bool cloneExists = false;
    {
        // The object is acquired before it is known whether the volume is there; exists() answers
        // that. The block ends the hold on it before the clone is created.
        Held<FilerVolume> clone(acquireOrFail<FilerVolume>(this, status, *st.cloneVolSoftPtr));
        if (!clone) return status;
        cloneBareName = clone->getVolumeName();
        cloneFullName = clone->getLongName();
        cloneExists = clone->exists();
    }

    // A volume that already has the name is used as it is. It is not entered in st.createdClones,
    // so if this unit falls back later, the clone that an earlier unit depends on is not removed.
    if (!cloneExists)
        return cloneLunCreateVolumeClone(st, unit, filer, volumeRef, lunName, sourceVolume,
                                         cloneBareName, cloneFullName, fallBack);
    // Made for an earlier unit of this connect under the same generated name.
    if (verbose)
        printOutput("\tconnecting lun " + lunName + " \n\t" + "\treusing volume clone " +
                    st.cloneName + " \n");
    status = recordVolumeCloneOfLun(st, unit, lunName, "", true, st.cloneName);
    if (status != 0) return status;
    return 0;
}

// Creates the volume clone and records it both for the undo and for the unit's later LUNs. A
// failed creation leads to LUN clones under "optimal" and to an error otherwise. For a dataset,
// read-only qtrees in the new clone lead to LUN clones under any method, provided that do-lunclone
// is set.
int SnapOperation::cloneLunCreateVolumeClone(SnapConnectState& st, SnapConnectUnit& unit,
                                             Filer& filerRef, FilerVolume& volumeRef,
                                             const std::string& lunName,
                                             const std::string& sourceVolume,
                                             const std::string& cloneBareName,
                                             const std::string& cloneFullName, bool& fallBack) {
    const bool dataset = isDatasetOperation();
    const bool verbose = verboseOutput(this);
    Filer* filer = &filerRef;
    FilerVolume* volume = &volumeRef;
    int status = 0;
    // A restricted clone keeps the 1. For an unrestricted one resvType starts at 2 and
    // getTwinvolResvType may change it: 1 gives a reservation of 0, any other value gives 2. A
    // query that leaves the variable alone thus ends with 2.
    int reservation = 1;  // "file" for restricted clones
    if (st.cloneType == "unrestricted") {
        int resvType = 2;
        getTwinvolResvType(resvType);
        reservation = resvType == 1 ? 0 : 2;
    }
    std::string junctionPath;
    // Only a filer of this class gets a junction path; for the others an empty string is passed
    // on.
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack")
        junctionPath = filer->getNewJunctionPathForClone(volume->getVolumeName());
    std::list<std::string> lunNames;
    // Lists all LUNs of the unit and not just the current one, because the clone also serves the
    // unit's other LUNs of this volume. The list is not narrowed to the volume.
    for (const SoftPointer* sp : st.unitLunSoftPtrs) lunNames.push_back(sp->getName());
    status = filer->createSANCloneVolume(volume->getVolumeName(), cloneBareName, junctionPath,
                                         st.cloneSnapName, reservation, lunNames);
    if (status != 0) {
        printOutput("\tcreating " + st.cloneType + " volume clone " + st.cloneName +
                    " ... failure \n");
        if (st.cloneMethod == "optimal") {
            // The clone that failed is not in st.createdClones yet, so only those made for earlier
            // LUNs of the unit are removed.
            removeUnitVolumeClones(st);
            st.cloneMethod = "lunclone";
            printOutput("\tFalling back to lun clone \n");
            st.newLuns.clear();
            clearErrorReports();
            fallBack = true;
            return 0;
        }
        reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2253,
                    "Twinvol create failed");
        removeUnitVolumeClones(st);
        return status;
    }
    // Recorded at once, so that every failure from here on undoes the clone.
    st.createdClones.push_back(st.cloneName);
    // This push and the next belong together: removeUnitVolumeClones relies on source and clone
    // having the same position in their lists.
    st.origVolumeNames.push_back(volume->getFilerName() + ":" + volume->getShortName());
    st.cloneVolumeNames.push_back(cloneFullName);

    if (dataset) {
        bool readOnly = false;
        // A check that fails counts as finding no read-only qtree, and the connect goes on with
        // the clone.
        if (hasReadOnlyQtree(st.cloneName, readOnly) == 0 && readOnly) {
            printOutput("\tWarning! Qtree(s) in volume clone " + st.cloneName + "  are readonly\n");
            if (!config_is_set("do-lunclone")) {
                removeUnitVolumeClones(st);
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_READONLY_CLONE,
                            CRBL_ADMINERROR_LEVEL, 9739,
                            "Volume clone created %s contains read-only qtree(s).The "
                            "corresponding volumes might be read-only. Retry the command "
                            "with older snapshots.",
                            st.cloneName.c_str());
                return CRBL_ERROR_DATASET_READONLY_CLONE;
            }
            printOutput("\tCreating lunclones ...\n");
            st.cloneMethod = "lunclone";
            removeUnitVolumeClones(st);
            SoftPointerList twinvols;
            // The directory list is emptied only if the removal succeeded. Otherwise it stays in
            // st, so the directories are still known to the undo.
            if (removeFilerDirs(st.nfsFilerDirSoftPtrs, twinvols) == 0) {
                destroyKVTwinvols(twinvols);
                st.nfsFilerDirSoftPtrs.clear();
            }
            twinvols.clear();
            st.newLuns.clear();
            // Makes the next pass generate new LUN names and keeps the units after this one on LUN
            // clones as well.
            st.backupLunClone = true;
            fallBack = true;
            return 0;
        }
    }
    if (st.hasIncompleteSuffix) {
        // The clone's copy of the snapshot still has its temporary name; a failed
        // rename only leaves that name.
        ErrorReportList saved;
        saveErrorReportList(saved);
        const std::string shortName = st.snapshot->getShortName();
        // For clone c1, snapshot s1 and suffix _x, this renames c1:s1_x to s1. The result is
        // traced and not returned, and the reports of the rename are dropped.
        int renamed =
            renameSnapshotInVol(st.cloneName + ":" + shortName + st.incompleteSuffix, shortName);
        SC_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapConnect: renaming the snapshot in %s %s\n",
                 st.cloneName.c_str(), renamed == 0 ? "passed" : "failed");
        clearErrorReports();
        restoreErrorReportList(saved);
    }
    if (verbose) printOutput("\tconnecting lun " + lunName + " \n\t");
    printOutput("\tcreating " + st.cloneType + " volume clone " + st.cloneName + " ... success \n");
    // From here on the unit's next LUN of the same source volume finds this clone in
    // cloneLunByVolumeClone. With two LUNs on vol1, the first creates the clone and the second
    // only points into it. A dataset entry also carries the snapshot, as the lookup there compares
    // it.
    if (dataset)
        unit.datasetClones.push_back({sourceVolume, st.cloneSnapName, st.cloneName});
    else
        unit.reusableClones.emplace_back(sourceVolume, st.cloneName);
    status = recordVolumeCloneOfLun(st, unit, lunName, st.cloneType, false, st.cloneName);
    if (status != 0) return status;
    return 0;
}

// Makes the copy inside the source volume under st.newLunName and tries other names if that one
// has been taken meanwhile. Afterwards st.newLunName is the name last tried, which can differ from
// the entry in st.snapLunNames, so later steps must read the former.
int SnapOperation::cloneLunInVolume(SnapConnectState& st, Viziz* viziz, FilerVolume* volume) {
    const std::string sourcePath = viziz->getShortName();
    if (st.spaceReservationUndecided) {
        // The LUN in the snapshot decides; a failed query keeps what is known (its report
        // would otherwise fail a connect that goes on).
        const ErrorReportList before = getErrorReports();
        bool enabled = false;
        int status =
            volume->getLunSpaceResInfoInSnapshot(sourcePath, st.snapshot->getShortName(), enabled);
        if (status == 0) {
            // The value stays in st, so a later LUN whose query fails uses the last one found.
            st.spaceReservation = enabled;
        } else {
            SC_TRACE(CRBL_WARNING_LEVEL,
                     "SnapOperation::snapConnect: space reservation of %s in the snapshot not "
                     "known => %d\n",
                     sourcePath.c_str(), status);
            dropErrorReportsAddedSince(before);
        }
    }
    std::string lunType;
    int status = 0;
    // Attempts count from 1 to 32: a clash on the first 31 leads to another name, a clash on the
    // last ends the loop with its status. Success and all other errors leave the loop at once,
    // since only the "exists" suberror calls for a new name.
    for (int attempt = 1;; ++attempt) {
        // Taken anew for each attempt, so that only the reports of the clash are dropped and those
        // from before the create remain.
        const ErrorReportList before = getErrorReports();
        SoftPointer* newLun = nullptr;
        status = volume->createVizizFromSnapshot(st.newLunName, st.cloneSnapName, sourcePath,
                                                 newLun, st.spaceReservation, lunType);
        st.newVizizSoftPtr.reset(newLun);
        // Another connect of the same snapshot (on this host with parallel operations, or on
        // another host) took the name between its choice and this create: the next free
        // name of the generator is as good, and a clash must not fail the connect.
        if (CRBL_SUBERROR(status) != CRBL_ERROR_CADMOSI_EXIST || attempt >= kLunNameAttempts ||
            viziz->getFilerVolSoftPtr() == nullptr)
            break;
        std::string next;
        // If no other name can be had, the loop ends with the status of the clash. Its reports are
        // then still there, because they are dropped only after this call.
        if (nextFreeSnapLunName(*viziz->getFilerVolSoftPtr(), st.newLunName, next) != 0) break;
        SC_TRACE(CRBL_INFO_LEVEL,
                 "SnapOperation::snapConnect: LUN %s exists already, creating the copy as %s\n",
                 st.newLunName.c_str(), next.c_str());
        dropErrorReportsAddedSince(before);
        st.newLunName = next;
    }
    // Printed once the name is settled, so that the line names the LUN the copy has.
    printOutput("\tLUN copy " + st.newLunName + " ... ");
    if (status != 0) {
        assert(st.newVizizSoftPtr == nullptr);
        printOutput("create failed\n");
        return status;
    }
    printOutput(std::string("created\n\t\t (original: ") + viziz->getObjectName() + ")\n");
    return 0;
}
