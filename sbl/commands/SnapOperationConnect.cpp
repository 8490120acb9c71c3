// Snap connect, first phase: from the command's snapshot name to units ready to be cloned. The
// host and the command are checked, the snapshot and its table of contents are read, the units
// are built and prepared, and the access, multipath and host-preparation checks run before
// anything is changed on the host or the storage systems.
#include <stdsoap2.h>

#include <set>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

// Runs a fixed chain of steps that pass their results on in SnapConnectState: the snapshot feeds
// the table of contents, that feeds the units, and the later checks look at the units. The boolean
// helpers answer true when the connect has to end, with the reason in st.status; a final status of
// 0 means that every step went through. Leaving through connectSetUpEndsAtOnce also sets
// endedBeforeClosing, which the other failures do not. Error reports are what the user gets to
// see, so several steps save, copy or compare them. A new step belongs after the one that fills
// the fields it reads.
#define SCS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
constexpr int kNotSupported = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
// The access-permission file's "STORAGE CREATE DELETE" level.
constexpr int kStorageCreateDelete = 4;
constexpr const char* kIncompleteMark = ".CREATE_INCOMPLETE_";

// Building a std::string from a null pointer is undefined; with this, fields such as devicetype
// can be compared without a null test of their own.
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

// Copies of the reports, for a list that restoreErrorReportList consumes.
ErrorReportList copyReports(const ErrorReportList& reports) {
    ErrorReportList copies;
    for (const ErrorReport* report : reports) {
        // Null entries are dropped, so the copy can be shorter than the source.
        if (report == nullptr) continue;
        copies.push_back(new ErrorReport(report->getObjectName(), report->getClassName(),
                                         report->getCode(), report->getSeverity(),
                                         report->getMessageNumber(), report->getMessage()));
    }
    return copies;
}

// The severity is not part of the key, so reports that differ in nothing else count as the same.
// The line breaks keep the fields apart: without them code 1 with number 23 and code 12 with
// number 3 would both read 123.
std::string reportKey(const ErrorReport* report) {
    if (report == nullptr) return std::string();
    return report->getObjectName() + "\n" + report->getClassName() + "\n" +
           std::to_string(report->getCode()) + "\n" + std::to_string(report->getMessageNumber()) +
           "\n" + report->getMessage();
}

}  // namespace

// "a" and "b" become "a, b". The separator depends on the text so far and not on the position, so
// an empty first name adds no leading comma.
std::string SnapOperation::joinConnectNames(const std::list<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

// Refuses the connect when a volume manager able to fabricate disk groups has a configuration file
// with leftovers in it. No volume manager, or one without that capability, gives 0. When the
// connect is refused, the new report stays and the saved ones are not put back.
int SnapOperation::checkConnectVmConfig(SnapConnectState& st) {
    // Looking the volume manager up reports when there is none; a host without one connects
    // all the same, so those reports must not stay.
    ErrorReportList saved;
    saveErrorReportList(saved);
    VmAssistant* vm = nullptr;
    int status = getVmAssistant(vm);
    if (status == 0 && vm != nullptr) {
        bool fabricates = false;
        std::string errorText;
        status = vm->hasCapability(eVmCanFabricateDg, fabricates, errorText);
        if (status != 0) {
            ErrorReport::cleanErrorReportList(saved, "checkConnectVmConfig");
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1943,
                        "Failed to read Volume Manager's capability : %s", errorText.c_str());
            return st.status = status;
        }
        if (fabricates) {
            bool pristine = true;
            status = vm->vmConfFilePristine(pristine, errorText);
            if (status != 0) {
                ErrorReport::cleanErrorReportList(saved, "checkConnectVmConfig");
                reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 1944,
                            "Failed to read Volume Manager's configuration file : %s",
                            errorText.c_str());
                return st.status = status;
            }
            if (!pristine) {
                ErrorReport::cleanErrorReportList(saved, "checkConnectVmConfig");
                reportError(kObjName, kClassName, CRBL_ERROR_CLEANUP_ERROR, CRBL_ADMINERROR_LEVEL,
                            1945,
                            "Volume Manager's configuration file contains tags from previous KVX "
                            "operation. Please cleanup the cloned lun(s), if any, existing from a "
                            "previous unsuccessful operation and cleanup the configuration file "
                            "before proceeding.");
                return st.status = CRBL_ERROR_CLEANUP_ERROR;
            }
        }
    }
    // Clearing has to come before restoring: it removes what the lookup reported, and then only
    // the reports from before this step return.
    clearErrorReports();
    restoreErrorReportList(saved);
    return st.status = 0;
}

// Fills in where the snapshot lies for the web-service answer. The memory comes from the soap
// context, so it lives as long as that context and must not be deleted on its own. Both
// st.snapshot and st.response must be set; the caller sees to that by acquiring the snapshot first
// and testing isWebServiceRequest.
int SnapOperation::fillConnectSnapshotLocator(SnapConnectState& st) {
    auto* locator = soap_new_KVCommon__SnapshotLocator(st.soapContext);
    if (locator == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return st.status = kNoMemory;
    }
    st.response->SnapshotLocator = locator;
    std::string filerName, volume;
    if (ParseNames::splitFilerVolume(st.snapshot->getFilerVolumeName(), filerName, volume) != 0) {
        SCS_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapOperation::snapConnect: cannot split the volume name %s\n",
                  st.snapshot->getFilerVolumeName().c_str());
        return st.status = CRBL_ERROR_INVALID_NAME;
    }
    locator->SnapshotName = soaprecord::text(st.soapContext, st.snapshot->getShortName().c_str());
    // A dataset request may work on a copy of the snapshot: the locator names the original.
    SnapshotTOC* original = m_stoc_p != nullptr ? m_stoc_p->getOrigSTOCData() : nullptr;
    if (isDatasetOperation() && original != nullptr) {
        std::string origFiler, origVolume;
        // If the original location cannot be read, the names split from the snapshot's own volume
        // stay in place, and that is not treated as an error.
        if (original->getSnapshotOrigFilerAndVolNameFromSTOC(origFiler, origVolume) == 0) {
            filerName = origFiler;
            volume = origVolume;
        }
    }
    locator->StorageSystemName = soaprecord::text(st.soapContext, filerName.c_str());
    locator->StorageVolumeName = soaprecord::text(st.soapContext, volume.c_str());
    return st.status = 0;
}

// Wraps the steps so that a failure does not reach the user without a word. It notes the reports
// present before the steps, and if none has been added when they fail, it adds a general one with
// the failing status.
int SnapOperation::connectSetUp(SnapConnectState& st) {
    // Reports are compared by what they say: some steps put copies of earlier ones back.
    std::multiset<std::string> before;
    for (const ErrorReport* report : getErrorReports()) before.insert(reportKey(report));
    connectSetUpSteps(st);
    if (st.status == 0) return 0;
    // The user learns of a failure only through a report: a step that failed without one
    // (an allocation, a name that does not split, a table that cannot be read) gets this one.
    for (const ErrorReport* report : getErrorReports()) {
        // Each match uses up one entry, which is why a multiset is needed. With A before and A, A
        // afterwards, the second A is no longer found and counts as new, so the general report is
        // left out. With A before and just A afterwards, the loop runs to its end and the general
        // report is added.
        auto found = before.find(reportKey(report));
        if (found == before.end()) return st.status;
        before.erase(found);
    }
    reportError(kObjName, kClassName, st.status, CRBL_COMMANDERROR_LEVEL, 0,
                "Unable to connect to snapshot %s\n",
                st.snapName.empty() ? "???" : st.snapName.c_str());
    return st.status;
}

int SnapOperation::connectSetUpSteps(SnapConnectState& st) {
    // A reference into the state: a bare return after a helper hands back the code which that
    // helper has stored.
    int& status = st.status;
    // 1-4: the command's choices.
    if (connectSetUpChoices(st)) return status;

    // 5: leftovers of an earlier connect in the volume manager's configuration.
    if (checkConnectVmConfig(st) != 0) return status;

    // 6-11: the snapshot.
    if (connectSetUpSnapshot(st)) return status;

    // 12-15: the table of contents.
    if (connectSetUpTableOfContents(st)) return status;

    // 16-21: the units, the clone method, then every LUN-based unit.
    if (connectSetUpUnits(st)) return status;

    // 22-25: -destfv, access rights, multipathing.
    if (connectSetUpSanChecks(st)) return status;
    status = 0;

    // 26: every NFS unit.
    for (SnapConnectNfsUnit& unit : st.nfsUnits) {
        status = prepareConnectNfsUnit(st, unit);
        if (status != 0) return status;
    }

    // 27-28: can the host take the new LUNs?
    st.totalLunClones = 0;
    // Counts LUNs and not units: two units with 2 and 3 LUNs give 5.
    for (const SnapConnectUnit& unit : st.units)
        st.totalLunClones += static_cast<int>(unit.lunSoftPtrs.size());
    {
        std::list<SoftPointer*> filers;
        status = getFilerSpsFromVizizSps(this, st.allLunSoftPtrs, filers, true);
        // The entries belong to the LUN objects: the state keeps copies of its own.
        for (const SoftPointer* sp : filers)
            if (sp != nullptr) st.lunFilerSoftPtrs.push_back(new SoftPointer(*sp));
        if (status != 0) return status;
    }
    // A connect without LUNs needs no host preparation. For the others the storage systems have a
    // say in whether the check can be left out, which is why lunFilerSoftPtrs is filled first.
    if (st.totalLunClones > 0 && !ifAvoidValidateHostPrepForLuns(st.lunFilerSoftPtrs)) {
        status = validateHostPrepForLuns(st.totalLunClones);
        if (status != 0) return status;
    }
    return status = 0;
}

// The answer is true in every case, so that a helper can store the code, set the flag and leave in
// a single return statement.
bool SnapOperation::connectSetUpEndsAtOnce(SnapConnectState& st, int code) {
    // Leaving without the closing steps: nothing has been changed yet.
    st.endedBeforeClosing = true;
    st.status = code;
    return true;
}

// Settles what the command itself decides before anything is read from the storage systems. It
// ends the connect for an empty list of snapshot names and for a failed cluster set-up. Without a
// command_info, persistentMount and readOnly keep the values they came with.
bool SnapOperation::connectSetUpChoices(SnapConnectState& st) {
    command_info* info = getCmdInfo();
    const int type = getCmdType();
    int& status = st.status;
    // 1-2: the command's choices. The set-up leaves exactly one snapshot name; without one
    // there is nothing to connect.
    if (m_snapNames.empty()) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1184,
                    "Invalid command: %s expects at least one snapshot name\n",
                    getCommandTypeName(type));
        return connectSetUpEndsAtOnce(st, kInvalidCmd);
    }
    st.snapName = m_snapNames.front();
    st.spaceReservationUndecided = true;
    st.spaceReservation = resolveSpaceReservation(false, true, st.spaceReservationUndecided);
    st.isWebServiceRequest = type == KVAPI_SNAPSHOT_CONNECT || type == KVAPI_DATASET_SNAP_CONNECT;
    // Later steps write to st.response with isWebServiceRequest as their only test, so the flag
    // must not stay set when there is no response to write to.
    if (st.response == nullptr) st.isWebServiceRequest = false;
    if (info != nullptr) {
        // The value is stored back in the command, so a later reader of nopersist agrees with
        // persistentMount, which is its opposite.
        info->nopersist =
            testpoint_hitn(info->nopersist, "Operation", "nopersist", __FILE__, __LINE__);
        st.persistentMount = info->nopersist == 0;
        st.readOnly = info->readonly != 0;
    }
    st.nfsOnly = isNfsOnly();

    // 3: a shared device type runs where the cluster says.
    setDeviceType(0);
    // The device type becomes 1 only after the cluster set-up has succeeded. connectSetUpUnits
    // relies on that value to refuse NFS units.
    if (info != nullptr && text(info->devicetype) == "shared") {
        status = setupClusterExecution(true);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1981,
                        "Cluster-wide operation cannot be done on this host.\n");
            return connectSetUpEndsAtOnce(st, status);
        }
        setDeviceType(1);
    }
    // 4: the original system and volume of a dataset restore are only traced.
    if (isDatasetOperation())
        SCS_TRACE(CRBL_DEBUG_LEVEL, "SnapOperation::snapConnect: dataset system %s volume %s\n",
                  getDatasetSystemName().c_str(), getDatasetSystemVolume().c_str());
    return false;
}

// Finds the snapshot, leaves it in the state for the later steps, and checks that it can be
// connected. The access rights are checked before the existence, so a user without them gets the
// access error even for a snapshot that is not there. The failover warning comes last and cannot
// end the connect.
bool SnapOperation::connectSetUpSnapshot(SnapConnectState& st) {
    const int type = getCmdType();
    int& status = st.status;
    // 6-9: the snapshot.
    SoftPointer* snapshotSp = nullptr;
    status = Snapshot::makeCname(this, st.snapName, snapshotSp);
    // The state takes the pointer over before the status is tested, so that an object handed out
    // along with an error is not lost.
    st.snapshotSoftPtr.reset(snapshotSp);
    if (status != 0) return true;
    int acquired = 0;
    st.snapshot = Snapshot::acquire(this, acquired, *st.snapshotSoftPtr);
    if (st.snapshot == nullptr || acquired != 0) {
        // An object can come together with an error code. It is given back here and the pointer
        // cleared, so that nothing later uses or releases it again.
        if (st.snapshot != nullptr) Snapshot::release(st.snapshot);
        st.snapshot = nullptr;
        status = CRBL_ERROR_NO_MEMORY;
        return true;
    }
    bool restricted = false;
    status = st.snapshot->isOnRestrictedClone(restricted);
    // A restricted clone that refuses the command has reported it; one that allows it
    // (answer 0) is connected like any other volume.
    if (status != 0) return connectSetUpEndsAtOnce(st, status);
    status = checkRbacPermsMultiFiler(kStorageCreateDelete, {st.snapshot->getFilerName()}, kObjName,
                                      "connect snapshot");
    if (status != 0) return true;
    // The snapshot object exists even when the snapshot itself does not: the object is made from
    // the name, so the storage side has to be asked separately.
    if (!st.snapshot->exists()) {
        const SoftPointer* volSp = st.snapshot->getFilerVolSoftPtr();
        reportError(getCommandTypeName(type), "Snapshot", kNotFound, CRBL_COMMANDERROR_LEVEL, 1434,
                    "snapshot %s doesn't exist on a storage system volume %s\n",
                    st.snapshot->getObjectName(),
                    volSp != nullptr ? volSp->getName().c_str() : "???");
        status = kNotFound;
        return true;
    }

    // 10: where the snapshot lies, for the web-service answer.
    if (st.isWebServiceRequest && fillConnectSnapshotLocator(st) != 0) return true;

    // 11: a storage system in takeover is worth a warning.
    int volStatus = 0;
    Held<FilerVolume> volume(
        FilerVolume::acquire(this, volStatus, st.snapshot->getFilerVolumeSoftPointer()));
    if (!volume || volStatus != 0) {
        status = volStatus != 0 ? volStatus : CRBL_ERROR_NOT_FOUND;
        return true;
    }
    if (volume->getFilerSoftPtr() != nullptr) warnIfOneFilerInFailover(*volume->getFilerSoftPtr());
    return false;
}

// A dataset request brings its table of contents along in m_stoc_p, which is only borrowed;
// otherwise one is made from the snapshot, owned by the state and read here. Either way the later
// steps go through st.stoc. Snapshots that have moved are handled only in the second case.
bool SnapOperation::connectSetUpTableOfContents(SnapConnectState& st) {
    const bool dataset = isDatasetOperation();
    int& status = st.status;
    if (dataset) {
        st.stoc = m_stoc_p;
        if (st.stoc == nullptr) {
            status = kNotFound;
            return true;
        }
        st.stocGeneralInfo = &st.stoc->getSTOC();
    } else {
        st.ownedStoc.reset(s_makeSnapshotTOC(st.snapshot, st.snapshot->getSnapQtree()));
        // A bare pointer to the object that ownedStoc holds: resetting ownedStoc would leave
        // st.stoc dangling.
        st.stoc = st.ownedStoc.get();
        if (st.stoc == nullptr) {
            status = kNoMemory;
            return true;
        }
        STOC_info* general = nullptr;
        if (st.stoc->readSTOC(general) != 0) {
            status = kNotFound;
            return true;
        }
        // When the read succeeds without handing out a general record, the table's own one is
        // used, so stocGeneralInfo is not null after this line.
        st.stocGeneralInfo = general != nullptr ? general : &st.stoc->getSTOC();
    }
    // The version is checked before the steps below make use of what the table says.
    status = st.stoc->strictVersionCheck(this);
    if (status != 0) return true;
    if (!dataset) {
        SoftPointerList fileSpecs;
        // The file spec sets keep their own soft pointers; the list gets copies and can be cleared
        // without touching them. Sets without a soft pointer are passed over.
        for (const FileSpecSet* set : m_cliFileSpecSetList)
            if (set != nullptr && set->softPtr != nullptr)
                fileSpecs.push_back(new SoftPointer(*set->softPtr));
        status = st.stoc->handleMovedSnapshot(fileSpecs, m_vizizSoftPointerList);
        fileSpecs.clear();
        if (status != 0) return true;
    }
    std::list<std::string> volumes;
    status = st.stoc->getAllSnapshotVols(volumes);
    if (status != 0) return true;
    st.hasIncompleteSuffix = false;
    st.incompleteSuffix.clear();
    // The suffix matters only for a snapshot that spans more than one volume. The search runs from
    // the end and the mark stays part of the result: a recorded name "s1.CREATE_INCOMPLETE_7"
    // gives ".CREATE_INCOMPLETE_7", and a name without the mark leaves the suffix empty.
    if (volumes.size() > 1 && st.stocGeneralInfo != nullptr) {
        const std::string recorded = text(st.stocGeneralInfo->snap_name);
        const size_t mark = recorded.rfind(kIncompleteMark);
        if (mark != std::string::npos) {
            st.hasIncompleteSuffix = true;
            st.incompleteSuffix = recorded.substr(mark);
        }
    }
    return false;
}

// Builds the LUN-based units first, because the NFS list is made with them as input. Combinations
// that cannot work are refused before the clone method is read and before any unit is prepared, so
// a refused command does not get as far as prepareConnectLunUnit.
bool SnapOperation::connectSetUpUnits(SnapConnectState& st) {
    int& status = st.status;
    // 16-19: the units.
    status = createSnapConnectUnitList(st.units, st.stoc);
    if (status != 0) return true;
    status = createSnapConnectNfsUnitList(st.units, st.nfsUnits, st.stoc);
    if (status != 0) return true;
    if (getDeviceType() == 1 && !st.nfsUnits.empty()) {
        reportError(kObjName, kClassName, kNotSupported, CRBL_ADMINERROR_LEVEL, 1982,
                    "Invalid command: -devicetype=shared option cannot be used with nfs file "
                    "specs");
        return connectSetUpEndsAtOnce(st, kNotSupported);
    }
    if (st.nfsOnly && !st.units.empty()) {
        // Restoring consumes the list it is given. Copies are handed over, so that
        // deferredErrorReports stays complete.
        ErrorReportList deferred = copyReports(deferredErrorReports);
        restoreErrorReportList(deferred);
        // The failure put off earlier is the real reason and takes precedence; the general message
        // below serves only when none was recorded.
        if (deferredStatus != 0) return connectSetUpEndsAtOnce(st, deferredStatus);
        // An NFS-only set-up that deferred no failure still cannot connect LUNs.
        reportError(kObjName, kClassName, kNotSupported, CRBL_ADMINERROR_LEVEL, 0,
                    "Cannot connect the LUNs of snapshot %s: no SAN storage stack is usable on "
                    "this host\n",
                    st.snapName.c_str());
        return connectSetUpEndsAtOnce(st, kNotSupported);
    }
    if (st.isWebServiceRequest) {
        // The array comes from the soap context like the locator, and is attached to the response
        // only once the allocation has worked.
        auto* resources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(st.soapContext);
        if (resources == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            status = kNoMemory;
            return true;
        }
        st.response->ConnectedResources = resources;
    }

    // 20-21: the clone method, then every LUN-based unit.
    status = getSanCloneMethod(st.cloneMethod);
    if (status != 0) return true;
    // Runs once over the whole state before the first unit is prepared. The loop below then ends
    // at the first unit that fails, leaving the ones after it unprepared.
    status = holdDiskGroupNames(st);
    if (status != 0) return true;
    for (SnapConnectUnit& unit : st.units) {
        status = prepareConnectLunUnit(st, unit);
        if (status != 0) return true;
    }
    return false;
}

// Checks the units as a whole, so it must run after connectSetUpUnits. Without LUN-based units the
// multipath question is left out, and an NFS-only connect does not depend on a multipath assistant
// being found.
bool SnapOperation::connectSetUpSanChecks(SnapConnectState& st) {
    command_info* info = getCmdInfo();
    int& status = st.status;
    // A missing command_info counts as no -destfv. That also protects the validation at the end,
    // which uses info without testing it again.
    const int destfvCount = info != nullptr ? info->cmd_elements[CMD_ELEMENT_CLONEVOL].count : 0;
    // A single LUN-based unit is enough to refuse the option, even when the other units are NFS.
    if (destfvCount != 0 && !st.units.empty()) {
        reportError(kObjName, kClassName, kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 9756,
                    "Invalid command line, destfv option can only be specified for NFS "
                    "filespecs");
        status = kInvalidCmd;
        return true;
    }
    status = checkRbacSanClones(st.allLunSoftPtrs);
    if (status != 0) return true;
    if (!st.units.empty()) {
        MpAssistant* mp = nullptr;
        status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        // A lookup that answers 0 without giving an assistant is turned into not-found, so that
        // ending here cannot be taken for success.
        if (status != 0 || mp == nullptr)
            return connectSetUpEndsAtOnce(st, status != 0 ? status : CRBL_ERROR_NOT_FOUND);
        bool safe = false;
        std::string errorText;
        // The status tells whether the capability could be read, and the flag what the answer was.
        // An error is returned as it is; only a clear "no" leads to the message about the
        // multipathing software.
        status = mp->hasCapability(eMpCanSafelyConfigureClones, safe, errorText);
        if (status != 0) return true;
        if (!safe) {
            reportError(kObjName, kClassName, kNotSupported, CRBL_ADMINERROR_LEVEL, 1656,
                        "Cannot connect to snapshot.\nHost multipathing software is not able to "
                        "safely configure lun clones.\nPlease refer to Kelvane Installation and "
                        "\nAdministration Guide for further explanation.");
            status = kNotSupported;
            return true;
        }
    }
    if (destfvCount != 0) {
        status = validateSrcDestCloneNames(st.nfsUnits, info->cmd_elements);
        if (status != 0) return true;
    }
    return false;
}
