// Storage create: the order of its phases, the checks made before anything changes (storage
// volume, names, host preparation, access rights) and the common end that takes back what a
// failed create made.
#include <cassert>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/TypedNameGenerator.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kFullVolumeName = 6;  // name type of "system:/vol/<volume>"
// Packs module, operation and error into one decimal number: parts 2, 3 and 45 would give 203045.
// The parts stay readable while the error is below 1000 and the operation below 100.
constexpr int kInvalidVolumeName =
    CRBL_SBL * 100000 + SBL_OPERATION * 1000 + CRBL_ERROR_INVALID_NAME;

// True for a disk group or host volume whatever nolvm says, and for a file system only when a
// volume manager is used. A LUN create never builds a group.
bool buildsDiskGroup(int elementType, bool nolvm) {
    return elementType == CMD_ELEMENT_DG || elementType == CMD_ELEMENT_HVOL ||
           (elementType == CMD_ELEMENT_FS && !nolvm);
}

// Differs from buildsDiskGroup in one case: creating only a disk group makes no volume.
bool buildsHostVolume(int elementType, bool nolvm) {
    return elementType == CMD_ELEMENT_HVOL || (elementType == CMD_ELEMENT_FS && !nolvm);
}

}  // namespace

// Defaulted here, where the headers of the host and storage classes are included, so that members
// owning such objects are destroyed with their complete types.
StorageOperation::CreateRun::CreateRun() = default;
StorageOperation::CreateRun::~CreateRun() = default;
StorageOperation::CreateRun::CreateRun(CreateRun&&) = default;
StorageOperation::CreateRun& StorageOperation::CreateRun::operator=(CreateRun&&) = default;

// The phases run in this order and the first failure skips the rest. The checks up to
// createCheckHostAndRights come before createNewLuns makes anything. createEnd runs in every case,
// because it also releases the objects and the lock that a successful run still holds.
int StorageOperation::create(struct soap*, void* response) {
    CreateRun run;
    int status = createStart(run);
    if (status == 0) status = createCheckStorage(run);
    if (status == 0) status = createChooseNames(run);
    if (status == 0) status = createChooseLunNames(run);
    if (status == 0) status = createCheckHostAndRights(run);
    if (status == 0) status = createNewLuns(run);
    if (status == 0) status = createMapAndDiscover(run);
    if (status == 0) status = createListDevices(run);
    if (status == 0) status = createOnOtherNodes(run);
    if (status == 0) status = createHostStack(run, response);
    // Traced before createEnd, which can still turn a 0 into the error of a failed lock release.
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::create: ret = %d\n", status);
    return createEnd(run, status);
}

// Reads the options and finds the assistants that later phases use through run. Where endAtOnce is
// set, createEnd still releases what is held but skips the clean-up of created storage.
int StorageOperation::createStart(CreateRun& run) {
    std::list<OsAssistant*> oses;
    if (OsAssistant::assistantList != nullptr) oses = OsAssistant::getAssistants();
    assert(oses.size() == 1);
    if (oses.size() != 1) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::create: %zu OS assistants\n",
                 oses.size());
        run.endAtOnce = true;
        return CRBL_ERROR_NOT_FOUND;
    }
    run.os = oses.front();
    if (VmAssistant::assistantList != nullptr) run.vms = VmAssistant::getAssistants();

    // Starts as not shared and becomes 1 only after the cluster set-up has succeeded, so a failed
    // set-up leaves 0.
    setDeviceType(0);
    const char* devicetype = cmdInfo != nullptr ? cmdInfo->devicetype : nullptr;
    if (devicetype != nullptr && std::string(devicetype) == "shared") {
        int status = setupClusterExecution(true);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2035,
                        "Cluster-wide operation cannot be done on this host.\n");
            run.endAtOnce = true;
            return status;
        }
        setDeviceType(1);
    }
    run.nolvm = readCreateNolvm();
    // The option is turned into 0 or 1 and passed through a test point. Only a result of 0 means a
    // persistent mount, which is also what a command without info starts from.
    run.persistent = testpoint_hitn(cmdInfo != nullptr && cmdInfo->nopersist ? 1 : 0,
                                    "StorageOperation", "nopersist", __FILE__, __LINE__) == 0;
    bool keep = false;
    run.spaceReservation = resolveSpaceReservation(true, true, keep);
    return 0;
}

bool StorageOperation::readCreateNolvm() {
    // Any nonzero option value becomes 1 before it goes to the test point.
    const int given = cmdInfo != nullptr && cmdInfo->nolvm != 0 ? 1 : 0;
    return testpoint_hitn(given, "StorageOperation", "nolvm", __FILE__, __LINE__) != 0;
}

// Finds the storage system behind the request, either from the named storage volume or from the
// named LUNs, and leaves it in run.filers for the failover warning here and the host preparation
// check later. Giving both a volume and LUNs is ruled out by an assertion.
int StorageOperation::createCheckStorage(CreateRun& run) {
    int status = 0;
    // An empty -filervol value names no volume: it is refused as a blank one is, not taken for
    // a create without the option.
    const bool filervolGiven =
        !m_filervol_name.empty() || (m_element_type != CMD_ELEMENT_LUN && cmdInfo != nullptr &&
                                     cmdInfo->cmd_elements[CMD_ELEMENT_FILERVOL].count > 0);
    if (filervolGiven) {
        assert(m_element_type == CMD_ELEMENT_FS || m_element_type == CMD_ELEMENT_HVOL ||
               m_element_type == CMD_ELEMENT_DG);
        assert(m_vizizSoftPointerList.empty());
        // "system:volume" parses as a volume name too; a storage volume is only ever named
        // with its /vol/ path.
        if (ParseNames::getNameType(m_filervol_name.c_str()) != kFullVolumeName ||
            m_filervol_name.find(":/vol/") == std::string::npos) {
            // "sys:/vol/v1" contains the needed path and does not end here on that account;
            // "sys:v1" lacks it and is refused before a volume object is looked up.
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: Bad filervol %s - not a full vol name\n",
                     m_filervol_name.c_str());
            reportError("StorageOperation", "???", kInvalidVolumeName, CRBL_COMMANDERROR_LEVEL,
                        1419,
                        "Storage system volume name %s is not a valid storage system volume "
                        "name.\nYou must specify a full storage system volume name, e.g. "
                        "storagesystemname:/vol/volname\n",
                        m_filervol_name.c_str());
            return kInvalidVolumeName;
        }
        std::string name = m_filervol_name;
        SoftPointer* filerVolSp = nullptr;
        status = FilerVolume::makeCname(this, name, filerVolSp);
        // Owned by run before status is tested, so createEnd frees it on the error path too.
        run.filerVolSp.reset(filerVolSp);
        if (status != 0 || !run.filerVolSp) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: FilerVolume::makeCname failed => %d\n", status);
            return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        }
        run.filerVol.reset(FilerVolume::acquire(this, status, *run.filerVolSp));
        if (status != 0 || run.filerVol == nullptr) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: FilerVolume::acquire failed => %d\n", status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        bool restricted = false;
        status = run.filerVol->checkRestrictedTwinvol(restricted);
        if (status != 0) return status;
        if (restricted) return 1;
    }

    // Noted now, because createChooseNames may fill the empty names with generated ones.
    // Afterwards the members no longer tell what the user gave, and the base of a LUN name depends
    // on that.
    run.fsNamed = !m_fs_name.empty();
    run.hvNamed = !m_hv_name.empty();
    run.dgNamed = !m_dg_name.empty();

    if (run.filerVol != nullptr) {
        SoftPointer* filer = run.filerVol->getFilerSoftPtr();
        // The pointer comes from the volume object and is not copied, so run.filers is good only
        // while run.filerVol is held.
        if (filer != nullptr) run.filers.push_back(filer);
    } else if (!m_vizizSoftPointerList.empty()) {
        SoftPointerList luns(m_vizizSoftPointerList);
        status = getFilerSpsFromVizizSps(this, luns, run.filers);
        if (status != 0) return status;
        // Without a volume manager nothing can join several LUNs under one file system, so nolvm
        // allows a single LUN.
        if (run.nolvm && m_vizizSoftPointerList.size() > 1) {
            reportError("StorageOperation", "???", CRBL_ERROR_INVALID_CMD, CRBL_COMMANDERROR_LEVEL,
                        1767, "More than one lun name cannot be specified with -nolvm");
            run.endAtOnce = true;
            return CRBL_ERROR_INVALID_CMD;
        }
    }
    std::list<SoftPointer*> filers = run.filers;
    warnIfFilerInFailover(filers);
    return 0;
}

// The order is fixed: the volume check takes m_dg_name, which the group step before it has checked
// or generated.
int StorageOperation::createChooseNames(CreateRun& run) {
    int status = 0;
    if (m_element_type == CMD_ELEMENT_FS) {
        assert(run.fsNamed);
        std::list<std::string> reserved;
        status = FileSystem::checkAndGenerateName(reserved, this, m_fs_name, run.os, "", -1,
                                                  run.persistent);
        if (status != 0) return status;
    }
    if (buildsDiskGroup(m_element_type, run.nolvm)) {
        assert(run.dgNamed || run.fsNamed || run.hvNamed);
        VmAssistant* vm = nullptr;
        status = DiskGroup::getVmAssistant(this, vm);
        if (status != 0 || vm == nullptr) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: failed to find Volume Manager\n");
            run.endAtOnce = true;
            return status != 0 ? status : CRBL_ERROR_VOLUME_MGR_ERROR;
        }
        // A disk-group name is free until the group is made, long after the check (the LUNs
        // are created, mapped and found in between): a snap connect choosing names meanwhile
        // must wait, as this command waits for one that chose before it.
        if (g_enableParallelOps == 1 && !holdsLock(vmConfigLock)) {
            status = acquireLock(vmConfigLock);
            if (status != 0) {
                run.endAtOnce = true;
                return status;
            }
            // Set only when this run took the lock itself. If the operation already held it, the
            // flag stays false and createEnd leaves the lock to its holder.
            run.dgNamesHeld = true;
        }
        // A given group name needs no base. Otherwise the volume name is used, and failing that
        // the end of the mount point: with only /mnt/data given, the base is "data".
        const std::string base = run.dgNamed   ? std::string()
                                 : run.hvNamed ? m_hv_name
                                               : getLastPathComponent(m_fs_name);
        std::list<std::string> reservedDgs, reservedHvs;
        status = DiskGroup::checkAndGenerateName(reservedDgs, reservedHvs, this, m_dg_name, vm,
                                                 base, -1);
        if (status != 0) return status;
    }
    if (buildsHostVolume(m_element_type, run.nolvm)) {
        assert(run.hvNamed || run.fsNamed);
        VmAssistant* vm = nullptr;
        status = DiskGroup::getVmAssistant(this, vm);
        if (status != 0 || vm == nullptr) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: failed to find Volume Manager\n");
            run.endAtOnce = true;
            return status != 0 ? status : CRBL_ERROR_VOLUME_MGR_ERROR;
        }
        const std::string base = run.hvNamed ? std::string() : getLastPathComponent(m_fs_name);
        std::list<std::string> reservedHvs, inUse, reservedDgs;
        status = HostVolume::checkAndGenerateName(reservedHvs, inUse, reservedDgs, this, m_hv_name,
                                                  m_dg_name, vm, base, -1);
        if (status != 0) return status;
    }
    return 0;
}

// Leaves the names of the LUNs to create in run.lunNames, either those the user gave or one
// generated name. In the first case m_vizizSoftPointerList is emptied, because createEnd later
// treats its content as LUNs this command made and removes them after a failure.
int StorageOperation::createChooseLunNames(CreateRun& run) {
    int status = 0;
    if (!m_vizizSoftPointerList.empty()) {
        if (!m_igroupNameList.empty()) {
            SoftPointerList luns(m_vizizSoftPointerList);
            status = checkIgroupsNeededExist(luns);
            if (status != 0) return status;
        }
        {
            SoftPointerList luns(m_vizizSoftPointerList);
            status = checkLunsExistence(luns, false);
        }
        if (status != 0) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: checkLunsExistence failed => %d\n", status);
            return status;
        }
        // From here on the list collects the LUNs this command creates.
        while (!m_vizizSoftPointerList.empty()) {
            SoftPointer* sp = m_vizizSoftPointerList.front();
            m_vizizSoftPointerList.pop_front();
            // Takes over the entry just removed from the list, so it is freed at the end of each
            // pass, after its name has been copied. Null entries are dropped.
            HeldSoftPointer named(sp);
            if (sp == nullptr) continue;
            run.lunNames.push_back(sp->getName());
        }
    } else {
        const char* configured = config_get_string("prefix-filer-lun");
        // A missing setting gives an empty prefix; building a string from a null pointer would be
        // undefined.
        const std::string prefix = configured != nullptr ? configured : "";
        assert(run.dgNamed || run.hvNamed || run.fsNamed);
        // Only names the user gave count: a generated disk-group or host-volume name is not
        // the LUN's base.
        const std::string base = run.dgNamed   ? m_dg_name
                                 : run.hvNamed ? m_hv_name
                                               : getLastPathComponent(m_fs_name);
        // The prefix goes in front of the base: a prefix "p_" and the mount point /mnt/data give
        // the generator "p_data".
        TypedNameGenerator generator("Viziz", prefix + base, -1);
        std::string name;
        status = generateLunName(run.filerVolSp.get(), generator, name);
        if (status != 0) return status;
        run.lunNames.push_back(name);
    }
    printOutput("\n");
    return 0;
}

// The last phase before storage is created, so a missing right or an unprepared host ends the
// command with no LUN to remove.
int StorageOperation::createCheckHostAndRights(CreateRun& run) {
    int status = 0;
    {
        std::list<SoftPointer*> filers = run.filers;
        if (!ifAvoidValidateHostPrepForLuns(filers)) {
            // Counts run.lunNames, since m_vizizSoftPointerList is empty by now.
            status = validateHostPrepForLuns(static_cast<int>(run.lunNames.size()), true);
            if (status != 0) {
                ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "StorageOperation::create: validateHostPrepForLuns failed => %d\n",
                         status);
                return status;
            }
        }
    }
    // For other access control methods no rights are checked in this phase.
    if (!isRbacMethod("owm")) return 0;
    RbacResourceList checks;
    for (const std::string& lun : run.lunNames) {
        RbacResource r;
        r.capability = "KV.Storage.Write";
        // With a storage volume given, every LUN asks for the same right on that volume, and
        // addUniqueRbacResource keeps it as one entry. Otherwise each LUN is checked by its own
        // path, with type 4 if the path contains a qtree and type 3 if not.
        if (run.filerVol != nullptr) {
            r.name = run.filerVol->getObjectName();
            r.type = 3;
        } else {
            r.name = lun;
            r.type = ParseNames::getQtreeNameOfPath(lun.c_str()).empty() ? 3 : 4;
        }
        addUniqueRbacResource(checks, r);
    }
    return checkRbac(checks);
}

// The common end for success and failure. The order counts: object holds first, then the clean-up,
// which still needs the names and pointers in run, then those pointers, and the disk group name
// lock last.
int StorageOperation::createEnd(CreateRun& run, int status) {
    // E1: the objects held.
    run.rawPd.reset();
    // The holds are dropped before the clean-up below removes what these objects stand for.
    run.dg.reset();
    run.hv.reset();
    run.fs.reset();

    // E2: a failure takes back what this command made.
    if (status != 0 && run.lunsCreated && !run.endAtOnce) {
        const std::list<SoftPointer*> specs = createdHostStackFileSpecs(run);
        // Holds only LUNs this command created, because createChooseLunNames took the user's
        // entries out before creation began.
        SoftPointerList luns(m_vizizSoftPointerList);
        // The result chooses the wording of the report and goes to the trace; the caller still
        // gets the status that made the create fail.
        int cleanup = cleanupFileSpecsAndVdisks(specs, luns, false);
        ST_TRACE(CRBL_WARNING_LEVEL, "StorageOperation::create: clean-up of %zu LUN(s) => %d\n",
                 luns.size(), cleanup);
        // Nothing else says why a web-service create failed there.
        if (!run.unreadLun.empty()) {
            // The two texts differ in what they promise: only a clean-up that returned 0 lets the
            // report say that nothing was kept.
            if (cleanup == 0)
                reportError(run.unreadLun, "Viziz", status, CRBL_ADMINERROR_LEVEL, 2963,
                            "Could not read back the information of new LUN %s for the "
                            "answer.\nNothing this command made is kept: the storage it created "
                            "has been removed.\n",
                            run.unreadLun.c_str());
            else
                reportError(run.unreadLun, "Viziz", status, CRBL_ADMINERROR_LEVEL, 2963,
                            "Could not read back the information of new LUN %s for the "
                            "answer.\nRemoving the storage this command created failed as "
                            "reported.\n",
                            run.unreadLun.c_str());
        }
    }

    // E3-E5.
    SoftPointer::clearList(run.physDevices);
    SoftPointer::clearList(run.metaDevices);
    run.recordLun.reset();
    run.dgSp.reset();
    run.hvSp.reset();
    run.fsSp.reset();
    // The volume object goes before the soft pointer it was acquired with, and run.filers must not
    // be used after this.
    run.filerVol.reset();
    run.filerVolSp.reset();
    // After the clean-up: a disk group taken back is gone before its name is free again.
    if (run.dgNamesHeld) {
        run.dgNamesHeld = false;
        int released = releaseLock(vmConfigLock);
        // A release error is returned only if the create itself succeeded; an earlier failure
        // keeps its own status.
        if (status == 0) status = released;
    }
    return status;
}
