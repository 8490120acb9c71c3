// Disk-group ids and configuration info: reading a group's id, searching the host's disks for
// an id, deciding whether a snapshot's group can be imported without an id clash (and how),
// and reading and comparing the volume manager's configuration info of a group.
#include "assistant/i86pc/VmAssistant.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/DiskGroupInternal.h"

using namespace dgcodes;

namespace {
// Put into the conflict reports below, so that "%s ID conflict" reads "volume group ID conflict".
const char* const kIdWords = "volume group";
const char* const kFakeConfig = "fakeDgConfig";
}  // namespace

int DiskGroup::getDgConfigInfo(std::string& configInfo) {
    Operation* op = operation();
    // With the check switched off the volume manager is not asked at all, and a fixed text is
    // returned as success. checkDgConfigInfo() tests the same switch, so the text is not compared
    // while the check stays off.
    if (!g_checkDgConfig) {
        DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::getDgConfigInfo: %s: check is disabled\n",
                 getObjectName());
        configInfo = kFakeConfig;
        return 0;
    }
    configInfo.clear();
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    std::string errorText;
    int status = m_vmAssistant->getDiskGroupConfigInfo(m_dgName, configInfo, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::getDgConfigInfo: %s: check has failed %s\n",
                 getObjectName(), errorText.c_str());
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1062,
                        "Kelvane could not get %s config information: %s\n", getObjectName(),
                        errorText.c_str());
    }
    // A failure has been reported once by now, and the manager's own status is returned, so
    // callers can pass it on without a second report.
    return status;
}

// The return value says whether the comparison could be made, and match says how it came out. Two
// differing configurations therefore give 0 with match false and a warning in the trace, not an
// error, so a caller has to look at both.
int DiskGroup::checkDgConfigInfo(const std::string& savedConfigInfo, bool& match) {
    Operation* op = operation();
    if (!g_checkDgConfig) {
        DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::checkDgConfigInfo: %s: check is disabled\n",
                 getObjectName());
        match = true;
        return 0;
    }
    // Set before anything can fail, so that an error is not read as a match.
    match = false;
    std::string current;
    int status = getDgConfigInfo(current);
    // getDgConfigInfo() has already made its report. It also fails on a null m_vmAssistant, so
    // getting past this line means the pointer can be used below.
    if (status != 0) return status;
    std::string errorText;
    bool same = false;
    status = m_vmAssistant->checkDiskGroupConfigInfo(savedConfigInfo, current, same, errorText);
    if (status == 0) {
        match = same;
        if (!same)
            DG_TRACE(CRBL_WARNING_LEVEL,
                     "DiskGroup::checkDgConfigInfo: %s mismatch:\nold:\"%s\"\nnew:\"%s\"\n",
                     getObjectName(), savedConfigInfo.c_str(), current.c_str());
    } else {
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1063,
                        "Kelvane could not check dg %s config information: %s\n", getObjectName(),
                        errorText.c_str());
    }
    return status;
}

// Asks the volume manager once and answers later calls from m_dgId. A failure stores nothing, so
// the next call tries again. A manager without the ability is no error here: the result is 0 with
// an empty dgId, which canAvoidDgIdConflict() treats as an unknown id.
int DiskGroup::getDgId(std::string& dgId) {
    if (!m_dgId.empty()) {
        dgId = m_dgId;
        return 0;
    }
    if (m_vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    std::string errorText;
    bool has = false;
    int status = m_vmAssistant->hasCapability(eVmCanGetDgid, has, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getDgId: %s VM::hasCapability failed => %d : "
                 "%s\n",
                 getObjectName(), status, errorText.c_str());
        return status;
    }
    if (has) {
        std::string id;
        status = getDgIdFromVm(m_vmAssistant, m_dgName, id);
        if (status != 0) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DiskGroup::getDgId: %s failed to get dgid, error: "
                     "%d\n",
                     getObjectName(), status);
            return status;
        }
        m_dgId = id;
    }
    dgId = m_dgId;
    return 0;
}

// Works from its arguments alone, without the id stored in a group object, and so checks the
// ability itself. In contrast to getDgId(), a manager lacking it gives CRBL_ERROR_NOT_SUPPORTED.
// dgId is written only on success.
int DiskGroup::getDgIdFromVm(VmAssistant* vmAssistant, const std::string& dgName,
                             std::string& dgId) {
    CRBL_ASSERT(NULL != vmAssistant);
    if (vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    std::string errorText;
    bool has = false;
    if (vmAssistant->hasCapability(eVmCanGetDgid, has, errorText) != 0)
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    if (!has) {
        DG_TRACE(CRBL_WARNING_LEVEL,
                 "DiskGroup::getDgIdFromVm: %s VolumeManager does not support "
                 "getDgId => %d : %s\n",
                 dgName.c_str(), CRBL_ERROR_NOT_SUPPORTED, errorText.c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    std::string id;
    int status = vmAssistant->getDiskGroupId(dgName, id, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::getDgIdFromVm: failed to get disk group ID "
                 "for %s => %d : %s\n",
                 dgName.c_str(), status, errorText.c_str());
        // The manager's own status goes to the trace only; the caller receives the general error.
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    dgId = id;
    return 0;
}

namespace {
// The assistant of the flavour, or null with checkVmAssistant's report.
int assistantOf(Operation* operation, const std::string& vmName, VmAssistant*& vm) {
    CRBL_ASSERT(!vmName.empty());
    // The lookup is made only with an existing list and a nonempty name. Otherwise vm is null, and
    // checkVmAssistant() turns that into the returned error, so callers must test the status
    // before using vm.
    vm = VmAssistant::assistantList != nullptr && !vmName.empty()
             ? VmAssistant::getAssistant(vmName)
             : nullptr;
    return operation->checkVmAssistant(vm);
}
}  // namespace

// Reads the id of each disk the manager lists and stops at the first match. With ids "", "A" and
// "B" and a search for "B", the first is skipped, the second differs and the third sets found.
// found is first written once the disk list has been read, so its value means nothing after an
// error.
int DiskGroup::findDiskWithDgId(const std::string& vmName, const std::string& dgId, bool& found,
                                Operation* operation) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    VmAssistant* vm = nullptr;
    int status = assistantOf(operation, vmName, vm);
    if (status != 0) return status;
    StringList disks;
    std::string errorText;
    status = vm->getAllVmDisks(disks, errorText);
    if (status != 0) {
        operation->reportError(
            "???", "DiskGroup", CRBL_ERROR_VOLUME_MGR_ERROR, CRBL_FATALERROR_LEVEL, 1665,
            "Failure while attempting to detect volume group ID conflict: %s", errorText.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    found = false;
    for (const std::string& disk : disks) {
        std::string id;
        status = vm->getDiskGroupIdOnDisk(disk, id, errorText);
        // One disk that cannot be read ends the search with an error, since "not found" would be a
        // claim about a disk nobody has looked at.
        if (status != 0) {
            operation->reportError("???", "DiskGroup", status, CRBL_FATALERROR_LEVEL, 1666,
                                   "Failure while attempting to detect volume group ID conflict: "
                                   "%s",
                                   errorText.c_str());
            return status;
        }
        // A disk without an id is passed over, so an empty dgId cannot match it and be taken for a
        // conflict.
        if (!id.empty() && id == dgId) {
            found = true;
            return 0;
        }
    }
    return 0;
}

// Decides from the id, the manager's abilities and the caller's wishes. On 0 the caller may go on,
// resetting the id if mustResetDgId is true. CRBL_ERROR_NEEDS_FABRICATE_DG points to fabricating a
// group instead, and CRBL_ERROR_DISCOVERY_REQUIRED means the answer depends on a disk search that
// checkExistingDisks did not permit. The two flags are reliable only on paths that set them, so
// the return value comes first.
int DiskGroup::canAvoidDgIdConflict(Operation* operation, const std::string& vmName,
                                    const std::string& dgId, bool notAllowedResetDgId,
                                    bool& mustResetDgId, bool& conflictExists,
                                    bool checkExistingDisks) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    Operation* op = operation;
    VmAssistant* vm = nullptr;
    int status = assistantOf(op, vmName, vm);
    if (status != 0) return status;
    const char* obj = "???";
    const char* cls = "DiskGroup";
    std::string errorText;
    bool canGet = false, canReset = false;
    status = vm->hasCapability(eVmCanGetDgid, canGet, errorText);
    if (status != 0) {
        op->reportError(obj, cls, status, CRBL_FATALERROR_LEVEL, 1285,
                        "Failure while attempting to detect %s ID conflict: %s", kIdWords,
                        errorText.c_str());
        return status;
    }
    status = vm->hasCapability(eVmCanResetDgid, canReset, errorText);
    if (status != 0) {
        op->reportError(obj, cls, status, CRBL_FATALERROR_LEVEL, 1286,
                        "Failure while attempting to detect %s ID conflict: %s", kIdWords,
                        errorText.c_str());
        return status;
    }
    // Shared by the two places where neither an id check nor a reset can help. The number tells
    // their reports apart: 1955 for an unknown id, 1954 for a conflict that was found.
    auto canFabricate = [&](bool& can, int number) {
        int ret = vm->hasCapability(eVmCanFabricateDg, can, errorText);
        if (ret != 0)
            op->reportError(obj, cls, ret, CRBL_ADMINERROR_LEVEL, number,
                            "Failed to read Volume Manager's capability : %s", errorText.c_str());
        return ret;
    };

    // Without a known id a clash cannot be ruled out.
    if (dgId.empty() || !canGet) {
        conflictExists = true;
        // With the reset forbidden by the user, an unknown id is only a possible conflict, so this
        // warns and returns 0 with conflictExists true.
        if (notAllowedResetDgId) {
            mustResetDgId = false;
            op->reportError(obj, cls, 0, CRBL_WARNING_LEVEL, 1289,
                            "%s ID is not available. Potential %s ID conflict!  It could be "
                            "avoided by 'reset ID' feature, which is disabled in this command by "
                            "user",
                            kIdWords, kIdWords);
            return 0;
        }
        // A reset gives the group a new id, which settles the matter without knowing the old one,
        // so no disk needs to be searched.
        if (canReset) {
            mustResetDgId = true;
            return 0;
        }
        bool fabricate = false;
        status = canFabricate(fabricate, 1955);
        if (status != 0) return status;
        if (!fabricate) {
            op->reportError(obj, cls, CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT, CRBL_COMMANDERROR_LEVEL,
                            1290,
                            "%s ID is not available. Potential %s ID conflict! Volume Manager %s "
                            "does not support reset of %s ID.",
                            kIdWords, kIdWords, vmName.c_str(), kIdWords);
            return CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT;
        }
        return CRBL_ERROR_NEEDS_FABRICATE_DG;
    }

    // The id is known but cannot be reset, so everything depends on whether a disk of this host
    // already carries it. Without leave to search, no answer is possible and the caller is told so
    // without a report.
    if (!canReset) {
        if (!checkExistingDisks) return CRBL_ERROR_DISCOVERY_REQUIRED;
        bool found = false;
        status = findDiskWithDgId(vmName, dgId, found, op);
        if (status != 0) {
            DG_TRACE(CRBL_WARNING_LEVEL,
                     "DiskGroup::canAvoidDgIdConflict: can not check if disk group with dgid %s "
                     "exists on a system; error: %d\n",
                     dgId.c_str(), status);
            return status;
        }
        // No disk has the id, so the group can keep it.
        if (!found) {
            conflictExists = false;
            mustResetDgId = false;
            return 0;
        }
        conflictExists = true;
        mustResetDgId = false;
        bool fabricate = false;
        status = canFabricate(fabricate, 1954);
        if (status != 0) return status;
        if (!fabricate) {
            op->reportError(obj, cls, CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT, CRBL_COMMANDERROR_LEVEL,
                            1288,
                            "Detected %s ID conflict! It could not be avoided, because Volume "
                            "Manager %s doesn't support 'reset ID'",
                            kIdWords, vmName.c_str());
            return CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT;
        }
        // The conflict is real and a reset is impossible, but the manager can fabricate a group.
        // No report is made, as the caller still has a way forward.
        return CRBL_ERROR_NEEDS_FABRICATE_DG;
    }

    if (notAllowedResetDgId) {
        mustResetDgId = false;
        op->reportError(obj, cls, CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT, CRBL_COMMANDERROR_LEVEL,
                        1287,
                        "Detected %s ID conflict! It could be avoided by 'reset ID' feature, "
                        "which is disabled in this command by user",
                        kIdWords);
        return CRBL_ERROR_UNAVOIDABLE_DGID_CONFLICT;
    }
    bool canAvoid = false;
    status = vm->hasCapability(eVmCanAvoidResetDgIdIfNoConflict, canAvoid, errorText);
    if (status != 0) {
        op->reportError(obj, cls, status, CRBL_ADMINERROR_LEVEL, 1849,
                        "Failure while attempting to detect %s ID conflict: %s", kIdWords,
                        errorText.c_str());
        return status;
    }
    // This manager cannot leave out the reset when there is no conflict, so a search would not
    // change the outcome. The reset is required at once, and conflictExists is not written because
    // nothing was looked up.
    if (!canAvoid) {
        mustResetDgId = true;
        return 0;
    }
    if (!checkExistingDisks) return CRBL_ERROR_DISCOVERY_REQUIRED;
    bool found = false;
    status = findDiskWithDgId(vmName, dgId, found, op);
    if (status != 0) {
        op->reportError(obj, cls, status, CRBL_ADMINERROR_LEVEL, 1850,
                        "Failure while attempting to detect %s ID conflict: %s", kIdWords,
                        errorText.c_str());
        return status;
    }
    // Here the reset depends on the search alone: an id found on a disk sets both flags to true,
    // and one found nowhere sets both to false, so the group keeps its id.
    conflictExists = found;
    mustResetDgId = found;
    return 0;
}
