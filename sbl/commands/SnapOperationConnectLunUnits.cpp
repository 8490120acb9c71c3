// Snap connect: the preparation of one LUN-based unit (a disk group, a file system directly on
// LUNs, or a raw LUN). The unit leaves with its source LUNs, the names of its new LUNs, its
// destination prepared on the host and the device configuration its volume manager needs.
#include <string>
#include <vector>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

// Takes one unit from its name in the snapshot's table to the point where its LUNs can be cloned
// and mapped. A raw LUN only has its igroups checked; the other kinds go through name look-up,
// volume check, LUN naming and host preparation, and then the device configurations if the
// prepared file spec requires them. Both methods work on st.status through a reference, so the
// value they return and the status left in the state agree. A unit's LUNs join st.allLunSoftPtrs
// as the last step, so a unit that fails on the way adds none to that list.
#define SCL_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
// Returned where a call answers 0 but hands back no object or an empty list; passing that 0 on
// would let the connect continue without what it asked for.
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);

// The copies belong to the caller, which has to splice them into an owning list or free them with
// SoftPointer::clearList. Null entries are dropped, so the result can be shorter than the source.
std::list<SoftPointer*> copyList(const std::list<SoftPointer*>& from) {
    std::list<SoftPointer*> copies;
    for (const SoftPointer* sp : from)
        if (sp != nullptr) copies.push_back(new SoftPointer(*sp));
    return copies;
}

}  // namespace

int SnapOperation::prepareConnectLunUnit(SnapConnectState& st, SnapConnectUnit& unit) {
    int& status = st.status;
    // The command info may be null; autoexpand, autorename and the name folding below then all
    // count as off.
    const command_info* info = getCmdInfo();
    const bool autoexpand = info != nullptr && info->autoexpand != 0;
    const bool autorename = info != nullptr && info->autorename != 0;
    const bool dataset = isDatasetOperation();

    if (unit.kind == UNIT_RAW_LUN) {
        // Copied because the splice below empties the list it takes from, while unit.lunSoftPtrs
        // keeps its entries.
        std::list<SoftPointer*> copies = copyList(unit.lunSoftPtrs);
        if (!m_igroupNameList.empty()) {
            status = checkIgroupsNeededExist(copies);
            if (status != 0) {
                // No list of the state owns the copies yet, so this path has to free them itself.
                SoftPointer::clearList(copies);
                return status;
            }
        }
        // The splice moves the nodes, so ownership passes to the state and copies is left empty
        // with nothing to free.
        st.allLunSoftPtrs.splice(st.allLunSoftPtrs.end(), copies);
        return status = 0;
    }

    // 1-2: the source LUNs the table records for the unit.
    const char* baseClass = unit.kind == UNIT_DG ? "DiskGroup" : "FileSystem";
    std::list<std::string> lunNames;
    status = st.stoc->getVizizFullNamesFromSTOC(unit.baseName, baseClass, lunNames);
    if (lunNames.empty()) {
        // A look-up that found nothing without saying so still ends the connect as a failure.
        if (status == 0) status = kNotFound;
        reportError(kObjName, kClassName, status, CRBL_FATALERROR_LEVEL, 1436,
                    "Unable to find lun names for filespec %s in snapshot %s.",
                    unit.baseName.c_str(), st.snapshot->getPrintedName().c_str());
        return status;
    }
    SoftPointerList unitLunSoftPtrs;
    // Each recorded name becomes a soft pointer in two stages, the filer first, because
    // Viziz::makeCname needs the filer's soft pointer to name the LUN. unitLunSoftPtrs follows the
    // order of lunNames, and the new LUN names are generated in that order.
    for (const std::string& fullName : lunNames) {
        std::string filerName, path;
        status = ParseNames::parseFilerName(fullName, filerName, path);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_FATALERROR_LEVEL, 1437,
                        "Unable to parse lun name %s from snapshot %s.", fullName.c_str(),
                        st.snapshot->getPrintedName().c_str());
            return status;
        }
        HeldSoftPointer filerSp;
        SoftPointer* madeFilerSp = nullptr;
        status = Filer::makeCname(this, filerName, madeFilerSp);
        // The holder takes the pointer before the status is tested, so one handed back together
        // with an error is not lost.
        filerSp.reset(madeFilerSp);
        if (status != 0 || !filerSp) return status != 0 ? status : (status = kNotFound);
        int acquired = 0;
        // The filer object is not used further in this turn; the acquire ends the connect here if
        // the filer cannot be had.
        Held<Filer> filer(Filer::acquire(this, acquired, *filerSp));
        if (!filer || acquired != 0) return status = acquired != 0 ? acquired : kNotFound;
        HeldSoftPointer lunSp;
        SoftPointer* madeLunSp = nullptr;
        status = Viziz::makeCname(this, *filerSp, path, madeLunSp);
        lunSp.reset(madeLunSp);
        if (status != 0 || !lunSp) return status != 0 ? status : (status = kNotFound);
        unitLunSoftPtrs.push_back(lunSp.take());
    }

    // 3-4: one volume, and the igroups the command names.
    if (!dataset && g_snapMultipleFilerVolumesEnabled == 0) {
        // Dataset operations skip this check, and so does a non-zero
        // g_snapMultipleFilerVolumesEnabled.
        status = checkLunsOnOneFilerVolume(unitLunSoftPtrs);
        if (status != 0) return status;
    }
    if (!m_igroupNameList.empty()) {
        status = checkIgroupsNeededExist(unitLunSoftPtrs);
        if (status != 0) return status;
    }

    // 5: the names of the new LUNs.
    std::list<std::string> newLunNames;
    int nameIndex = 0;
    // Folding changes the base the new names are built from, and needs both a dataset operation
    // and new_path equal to 1.
    const bool fold = dataset && info != nullptr && info->new_path == 1;
    status = generateSnapLunNames(unitLunSoftPtrs, newLunNames, nameIndex, fold);
    if (status != 0) return status;
    unit.snapLunNames = newLunNames;
    // One index serves all the unit's LUN names; the destination preparation below receives the
    // same number.
    unit.nameIndex = nameIndex;

    // 6-8: the destination on the host.
    std::list<FileSpecSet*> fileSpecSetCopies;
    // The preparation gets copies, so the unit keeps its own sets and the copies can be freed
    // whatever the outcome. Null sets are skipped and do not count in the size test for a file
    // system.
    for (const FileSpecSet* set : unit.fileSpecSets)
        if (set != nullptr) fileSpecSetCopies.push_back(new FileSpecSet(*set));
    SoftPointer* fspecSoftPtr = nullptr;
    std::vector<KVSnapshotV11__ConnectedResource*> connectedResources;
    if (unit.kind == UNIT_DG) {
        // A working copy: whatever the first attempt writes into it, the retry starts again from
        // unit.destName.
        std::string destName = unit.destName;
        status = st.stoc->tryPrepareDg(
            unit.baseName, destName, fileSpecSetCopies, autoexpand, autorename, nameIndex,
            fspecSoftPtr, false, st.persistentMount, st.discoveryRetry, st.reservedDgNames,
            st.reservedHostVolNames, st.reservedMountPoints, connectedResources);
        if (status == CRBL_ERROR_DISCOVERY_REQUIRED) {
            // The disk group's devices must be discovered first; every later disk group of
            // this connect asks for that at once.
            destName = unit.destName;
            st.discoveryRetry = true;
            // There is one retry only; if this call asks for discovery again, that code becomes
            // the unit's failure.
            status = st.stoc->tryPrepareDg(
                unit.baseName, destName, fileSpecSetCopies, autoexpand, autorename, nameIndex,
                fspecSoftPtr, false, st.persistentMount, true, st.reservedDgNames,
                st.reservedHostVolNames, st.reservedMountPoints, connectedResources);
        }
    } else if (fileSpecSetCopies.size() != 1) {
        // prepareFs takes a single set, so a unit with none or several is refused: two sets give
        // "it is named 2 times".
        SCL_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::snapConnect: file system unit %s has %d sets\n",
                  unit.baseName.c_str(), static_cast<int>(fileSpecSetCopies.size()));
        reportError(kObjName, kClassName, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 0,
                    "Unable to connect file system %s: it is named %d times\n",
                    unit.baseName.c_str(), static_cast<int>(fileSpecSetCopies.size()));
        status = CRBL_ERROR_INTERNAL_ERROR;
    } else {
        status =
            st.stoc->prepareFs(fileSpecSetCopies.front(), autorename, nameIndex, st.persistentMount,
                               fspecSoftPtr, st.reservedMountPoints, connectedResources);
    }
    // Stored before the status is tested, so the unit also receives what a failed preparation had
    // recorded.
    unit.connectedResources = connectedResources;
    deleteFileSpecSets(fileSpecSetCopies);
    // Held before the test, so a soft pointer that came with a failing status is released on the
    // return below.
    HeldSoftPointer prepared(fspecSoftPtr);
    if (status != 0 || fspecSoftPtr == nullptr) {
        // Success without a soft pointer is turned into an internal error and reported; a non-zero
        // status is returned as it is.
        if (status == 0) {
            reportError(kObjName, kClassName, CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 0,
                        "Unable to prepare the destination of %s\n", unit.baseName.c_str());
            status = CRBL_ERROR_INTERNAL_ERROR;
        }
        return status;
    }

    // 9-11: the prepared destination and the unit's LUNs.
    st.preparedFileSpecSoftPtrs.push_back(prepared.take());
    // fspecSoftPtr still points at the object whose ownership just went to
    // st.preparedFileSpecSoftPtrs, so it can be used here and in the acquire below. The unit gets
    // a separate object.
    unit.destBaseSoftPtr.reset(new SoftPointer(*fspecSoftPtr));
    // unitLunSoftPtrs must keep its entries: the configuration look-up reads them and the final
    // splice moves them.
    unit.lunSoftPtrs = SoftPointerList(unitLunSoftPtrs.view());
    int acquired = 0;
    Held<FileSpec> fileSpec(FileSpec::acquire(this, acquired, *fspecSoftPtr));
    // A failure from here on leaves the destination in st.preparedFileSpecSoftPtrs although the
    // unit's LUNs are not yet in st.allLunSoftPtrs.
    if (!fileSpec || acquired != 0) return status = acquired != 0 ? acquired : kNotFound;

    // 12: the device configuration the volume manager needs to import the clones.
    if (fileSpec->m_requireDeviceConfigInfo)
        getConnectDeviceConfigInfos(st, unit, fileSpec->getObjectName(), unitLunSoftPtrs);
    // The call above answers through st.status, the variable tested here; if it was skipped,
    // status is still 0 from the preparation.
    if (status != 0) return status;

    // 13: the unit's LUNs join the connect's.
    st.allLunSoftPtrs.splice(st.allLunSoftPtrs.end(), unitLunSoftPtrs);
    return status = 0;
}

// Sets unit.deviceConfigInfos only after the volume manager's assistant has accepted every
// configuration; a failure returns earlier and leaves the field as it was.
int SnapOperation::getConnectDeviceConfigInfos(SnapConnectState& st, SnapConnectUnit& unit,
                                               const std::string& fileSpecName,
                                               const std::list<SoftPointer*>& unitLunSoftPtrs) {
    int& status = st.status;
    std::list<std::string> deviceConfigInfos;
    // A LUN clone in a dataset operation finds its configurations through the LUNs the original
    // table records for the unit; the other cases use the LUNs passed in and the snapshot's table.
    if (isDatasetOperation() && st.cloneMethod == "lunclone" && m_stoc_p != nullptr) {
        // getFileSpecVdisksFromOrigStoc makes the same choice of table, so the LUNs and their
        // configurations are read from one place.
        SnapshotTOC* table =
            m_stoc_p->getOrigSTOCData() != nullptr ? m_stoc_p->getOrigSTOCData() : m_stoc_p;
        std::list<SoftPointer*> recordedLuns;
        const int found = getFileSpecVdisksFromOrigStoc(recordedLuns, unit);
        if (found != 0)
            reportError(kObjName, kClassName, found, CRBL_FATALERROR_LEVEL, 2818,
                        "Could not vdisks from original stoc for the filespec %s",
                        fileSpecName.c_str());
        status = table->getDeviceConfigInfos(recordedLuns, deviceConfigInfos);
        // The recorded LUNs serve this look-up only and are freed before the status is tested, so
        // no return below can leak them.
        SoftPointer::clearList(recordedLuns);
    } else {
        status = st.stoc->getDeviceConfigInfos(unitLunSoftPtrs, deviceConfigInfos);
    }
    if (status != 0) return status;
    if (deviceConfigInfos.empty()) {
        // The look-up answered 0: a report of that code would let the failed connect end as a
        // success.
        status = kNotFound;
        reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1845,
                    "Snapshot %s does not contain device config info(s) for LUN(s). Snap connect "
                    "cannot proceed without this information",
                    st.snapshot->getObjectName());
        return status;
    }
    VmAssistant* vm = nullptr;
    status = getVmAssistant(vm);
    if (status != 0) return status;
    if (vm == nullptr) return status = kNotFound;
    // The first refused configuration fails the whole unit, and its error text goes into the
    // report.
    for (const std::string& config : deviceConfigInfos) {
        std::string errorText;
        status = vm->deviceConfigInfoOkForConnect(config, errorText);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1846,
                        "Device config info found in snapshot %s is not valid for use with snap "
                        "connect: %s",
                        st.snapshot->getObjectName(), errorText.c_str());
            return status;
        }
    }
    unit.deviceConfigInfos = deviceConfigInfos;
    return status = 0;
}
