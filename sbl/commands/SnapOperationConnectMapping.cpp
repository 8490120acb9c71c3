// Snap connect from a unit's new LUNs to LUNs this host sees: each new LUN takes its place in
// the unit's lists (and its clone split is started), the unit's LUNs are mapped under the bus
// lock, the unit is pointed at them, and a volume clone gets the snapshot's table of contents
// under its own name with the space reservation its clone type asks for. Also the LUNs the
// original table of contents records for a unit's base.
#include <cassert>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define SC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

bool holdsPointer(const std::list<SoftPointer*>& list, const SoftPointer* sp) {
    for (const SoftPointer* entry : list)
        if (entry == sp) return true;
    return false;
}

// The status of the last report of after that before does not hold, or 0 when none was added.
int statusOfReportAddedSince(const ErrorReportList& after, const ErrorReportList& before) {
    int status = 0;
    for (const ErrorReport* report : after) {
        bool old = false;
        for (const ErrorReport* seen : before)
            if (seen == report) old = true;
        if (!old) status = report->getCode() != 0 ? report->getCode() : CRBL_ERROR_SBL_DEV_ERROR;
    }
    return status;
}

}  // namespace

int SnapOperation::finishConnectedLun(SnapConnectState& st, SnapConnectUnit& unit, Viziz* viziz,
                                      FilerVolume*& volume) {
    assert(st.newVizizSoftPtr != nullptr);
    if (st.newVizizSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    const bool lunClone = st.cloneMethod == "lunclone";
    const std::string sourceName = viziz->getObjectName();
    int status = 0;
    if (lunClone) {
        st.newLunVolumeName = volume->getObjectName();
        if (st.isWebServiceRequest) {
            std::string source = sourceName;
            std::string type;
            status = getClonedStorageEntityInfo(source, false, type, false, "", st.newLunName,
                                                unit.kind, unit.baseName, st.connectRecord);
            if (status != 0) {
                SC_TRACE(CRBL_ADMINERROR_LEVEL,
                         "SnapOperation::snapConnect: getClonedStorageEntityInfo => %d\n", status);
                return status;
            }
        }
    }

    if (st.isWebServiceRequest && unit.kind == UNIT_RAW_LUN) {
        st.connectedRecords.clear();
        std::string source = unit.baseName;
        if (isDatasetOperation()) {
            assert(m_stoc_p != nullptr);
            status = m_stoc_p == nullptr ? CRBL_ERROR_NOT_FOUND
                                         : m_stoc_p->getOriginalVizizName("Viziz", unit.baseName,
                                                                          unit.baseName, source);
            if (status != 0) {
                reportError("SnapOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2802,
                            "Internal Error: Failed to get original lun names\n");
                return status;
            }
        }
        st.stoc->fillStorageResourceMappingInfo(
            st.connectedRecords, source, st.newLunVolumeName + "/" + st.newLunName, "", "", 12);
        unit.connectedResources = st.connectedRecords;
    }

    std::string split;
    status = getEnableSplitClone(split);
    if (status != 0) return status;
    st.splitMode = split;
    if (split == "off") {
        st.newLuns.push_back(st.newVizizSoftPtr.get());
    } else if (!lunClone) {
        // The LUN's volume clone is split once the connect is done.
        st.volumeCloneSplitLuns.push_back(new SoftPointer(*st.newVizizSoftPtr));
        st.newLuns.push_back(st.newVizizSoftPtr.get());
    } else {
        const SoftPointer* filerSp = volume->getFilerSoftPtr();
        Filer* filer = filerSp != nullptr ? acquireOrFail<Filer>(this, status, *filerSp) : nullptr;
        if (filer == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapConnect: LUN clone %s on a cluster-mode system needs no "
                     "split\n",
                     st.newVizizSoftPtr->getName().c_str());
            st.newLuns.push_back(st.newVizizSoftPtr.get());
            // Asked for a split, the user would otherwise take the copy for independent and
            // meet a snapshot that cannot be deleted.
            printOutput("The copy " + st.newVizizSoftPtr->getName() +
                        " stays a LUN clone (a cluster-mode storage system does not split LUN "
                        "clones), so snapshot " +
                        st.snapshot->getShortName() +
                        " stays busy until the copy is disconnected.\n");
        } else {
            // The split takes the source volume over.
            FilerVolume* source = volume;
            volume = nullptr;
            status =
                splitLunClone(source, st.newVizizSoftPtr.get(), st.newLuns, st.snapshot, split);
        }
        Filer::release(filer);
    }
    // From here the lists own the new LUN; one the split did not take stays for the undo.
    if (holdsPointer(st.newLuns, st.newVizizSoftPtr.get())) st.newVizizSoftPtr.take();
    if (status != 0) return status;
    if (st.newVizizSoftPtr != nullptr) st.newLuns.push_back(st.newVizizSoftPtr.take());
    if (st.isWebServiceRequest && unit.connectInfo != nullptr && st.connectRecord != nullptr)
        unit.connectInfo->SourceLunConnectInfo.push_back(st.connectRecord);
    return 0;
}

int SnapOperation::mapUnitLuns(SnapConnectState& st, SnapConnectUnit& unit) {
    assert(!st.newLuns.empty());
    int status = 0;
    if (isDatasetOperation()) {
        SoftPointerList luns(st.newLuns.view());
        status = removeUnwantedFiles(luns, false, "mount_backup");
        SC_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapConnect: removeUnwantedFiles => %d\n",
                 status);
        if (status == CRBL_ERROR_DATASET_READONLY_CLONE) {
            removeUnitVolumeClones(st);
            return status;
        }
        status = 0;
    }

    const bool locking = g_enableParallelOps == 1;
    if (locking) {
        const int rc = acquireLock(busLock);
        if (rc != 0) {
            st.endedBeforeClosing = true;
            return rc;
        }
    }
    if (!Operation::m_isVirtual) {
        printOutput("\n\tmapping new lun(s) ... ");
    } else {
        if (!m_igroupNameList.empty()) printOutput("\n\tWarning: Igroups are ignored.");
        printOutput("\n\texporting new lun(s) to Guest OS ... ");
    }
    {
        SoftPointerList luns(st.newLuns.view());
        status = mapLunsAndCreateIgroups(luns);
    }
    if (locking) {
        const int rc = releaseLock(busLock);
        if (rc != 0) {
            st.endedBeforeClosing = true;
            return rc;
        }
    }
    if (status != 0) {
        printOutput("*failed*\n");
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: mapLunsAndCreateIgroups failed => %d\n", status);
        return status;
    }
    printOutput("done\n");

    unit.lunSoftPtrs.clear();
    for (const SoftPointer* sp : st.newLuns) unit.lunSoftPtrs.push_back(new SoftPointer(*sp));
    st.allNewLuns.splice(st.allNewLuns.end(), st.newLuns);
    st.unitLunSoftPtrs.clear();

    if (st.cloneMethod == "lunclone") return 0;

    int resvType = 2;
    getTwinvolResvType(resvType);
    st.twinvolResvType = resvType;
    st.cloneType = st.cloneMethod == "optimal" ? "restricted" : "unrestricted";
    status = st.stoc->replaceFilerVolumeNameList(st.origVolumeNames, st.cloneVolumeNames);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: replaceFilerVolumeNameList failed => %d\n", status);
        return status;
    }
    st.stoc->setTwinvolType(st.cloneType);
    // A clone without its own table is neither known as this system's clone nor as a
    // restricted one, so a table that could not be written (only reported by the writer) fails
    // the connect before it is announced, and the undo takes the clone away.
    const ErrorReportList beforeTables = getErrorReports();
    status = st.stoc->moveTOCtoFilerVols(st.cloneVolumeNames);
    if (status == 0) status = statusOfReportAddedSince(getErrorReports(), beforeTables);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: moveTOCtoFilerVols failed => %d\n", status);
        return status;
    }
    if (st.cloneType == "restricted" && st.twinvolResvType != 2) {
        for (const SoftPointer* sp : unit.lunSoftPtrs) {
            int rc = 0;
            Viziz* lun = acquireOrFail<Viziz>(this, rc, *sp);
            assert(lun != nullptr);
            if (lun == nullptr) continue;
            // A LUN left without the flag is warned about at the end; it does not fail the
            // connect, so neither does its report.
            const ErrorReportList before = getErrorReports();
            std::string failedNames;
            if (lun->setSpaceReservation(st.twinvolResvType == 1, failedNames) != 0) {
                st.failedReservationLuns += sp->getName() + " ";
                dropErrorReportsAddedSince(before);
            }
            Viziz::release(lun);
        }
    }
    return 0;
}

int SnapOperation::getFileSpecVdisksFromOrigStoc(std::list<SoftPointer*>& luns,
                                                 const SnapConnectUnit& unit) {
    SnapshotTOC* toc = m_stoc_p;
    if (toc != nullptr && toc->getOrigSTOCData() != nullptr) toc = toc->getOrigSTOCData();
    if (toc == nullptr) {
        SC_TRACE(CRBL_FATALERROR_LEVEL,
                 "SnapOperation getFileSpecVdisksFromOrigStoc - no table of contents\n");
        reportError("SnapOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 0,
                    "Internal error: no table of contents for %s", unit.baseName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    const std::string className = unit.kind != UNIT_DG ? "FileSystem" : "DiskGroup";
    std::list<std::string> names;
    int status = toc->getVizizFullNamesFromSTOC(unit.baseName, className, names);
    if (status != 0) {
        SC_TRACE(CRBL_FATALERROR_LEVEL,
                 "SnapOperation getFileSpecVdisksFromOrigStoc - getVizizFullNamesFromSTOC %s "
                 "=> %d\n",
                 unit.baseName.c_str(), status);
        return status;
    }
    for (const std::string& name : names) {
        std::string filerName;
        std::string path;
        status = ParseNames::parseFilerName(name, filerName, path);
        if (status != 0) {
            SC_TRACE(CRBL_FATALERROR_LEVEL,
                     "SnapOperation getFileSpecVdisksFromOrigStoc - parseFilerName %s => %d\n",
                     name.c_str(), status);
            return status;
        }
        HeldSoftPointer filerSp;
        SoftPointer* madeFilerSp = nullptr;
        status = Filer::makeCname(this, filerName, madeFilerSp);
        filerSp.reset(madeFilerSp);
        if (status != 0 || !filerSp) {
            SC_TRACE(CRBL_FATALERROR_LEVEL,
                     "SnapOperation getFileSpecVdisksFromOrigStoc - Filer::makeCname %s => %d\n",
                     filerName.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        HeldSoftPointer lunSp;
        SoftPointer* madeLunSp = nullptr;
        status = Viziz::makeCname(this, *filerSp, path, madeLunSp);
        lunSp.reset(madeLunSp);
        if (status != 0 || !lunSp) {
            SC_TRACE(CRBL_FATALERROR_LEVEL,
                     "SnapOperation getFileSpecVdisksFromOrigStoc - Viziz::makeCname %s => %d\n",
                     name.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        luns.push_back(lunSp.take());
    }
    return 0;
}
