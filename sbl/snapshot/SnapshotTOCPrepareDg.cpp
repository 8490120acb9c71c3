// Snap connect of one disk group of a snapshot: before any LUN is cloned, the host objects for
// it are built from the table read from the snapshot: a DiskGroup under the destination name
// carrying the snapshot's saved volume-manager data, a HostVolume per recorded host volume and
// a FileSystem per file system on them, each under the name the user gave, the one the
// snapshot had, or a generated one. What was built is removed again when the preparation
// fails, so a failed connect leaves no half-made objects for the next attempt to trip over.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/SnapshotTOC.h"

// Turns one recorded disk group into host objects that a snap connect can work on. tryPrepareDg is
// the way in: it runs prepareDgX with the wanted names and, if that fails and renaming is allowed,
// once more with generated ones. prepareDgX acquires the DiskGroup, lets prepareDgIdentity decide
// how it is to be imported, then calls prepareDgHostVolume for each recorded volume, with a
// DgPreparation carrying the shared state. Each object is linked to its parent as soon as it is
// acquired, because the clean-up finds what to destroy by following those links from the group.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kBadStoc = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_BAD_STOC);
constexpr int kVolMgrError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_VOLMGR_ERROR);
constexpr int kConflictingNames =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_INVALID_CMD);
// These two codes carry the operation module rather than the snapshot-table module of the ones
// above.
constexpr int kNoShortName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INTERNAL_ERROR);
constexpr int kMissingNames = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);

const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}
// Makes absent and empty look the same. Code that has to tell them apart must test the pointer
// itself, as the file-system test in prepareDgHostVolume does.
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

// The first set of the class naming path; the copy findFileSpecRecord hands out is owned.
std::unique_ptr<FileSpecSet> findSet(const std::list<FileSpecSet*>& sets,
                                     const std::string& className, const std::string& path) {
    return std::unique_ptr<FileSpecSet>(FileSpec::findFileSpecRecord(sets, className, path));
}

// Removes every host object the failed preparation built under dg: the file systems on its
// host volumes, the host volumes, then the disk group. Goes on after a failure (traced).
void destroyPrepared(Operation* op, DiskGroup* dg) {
    // Works from copies of the soft pointers, so the walk doesn't depend on what destroying a
    // volume does to the group's own list.
    std::list<SoftPointer> hostVolumes;
    for (const SoftPointer* sp : dg->m_hvolSoftPtrList)
        if (sp != nullptr) hostVolumes.push_back(*sp);
    for (const SoftPointer& hvSp : hostVolumes) {
        int status = 0;
        HostVolume* hv = HostVolume::acquire(op, status, hvSp);
        if (hv == nullptr) {
            TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapshotTOC::prepareDgX: cleanup cannot acquire host volume %s => %d\n",
                      hvSp.getName().c_str(), status);
            // An unreachable volume is skipped along with its file system, and the clean-up
            // carries on with the next one.
            continue;
        }
        if (hv->m_fsSoftPtr != nullptr) {
            // Copied so that its name can still be traced after the destroy call, without going
            // through the volume.
            const SoftPointer fsSp(*hv->m_fsSoftPtr);
            FileSystem* fs = FileSystem::acquire(op, status, fsSp);
            if (fs == nullptr) {
                TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapshotTOC::prepareDgX: cleanup cannot acquire file system %s => "
                          "%d\n",
                          fsSp.getName().c_str(), status);
            } else if ((status = fs->destroy(op)) != 0) {
                TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapshotTOC::prepareDgX: cleanup cannot destroy file system %s => "
                          "%d\n",
                          fsSp.getName().c_str(), status);
                // The object is released only when destroy failed. After a successful destroy the
                // pointer must not be used again, and the same holds for the volume and the group
                // below.
                FileSystem::release(fs);
            }
        }
        if ((status = hv->destroy(op)) != 0) {
            TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapshotTOC::prepareDgX: cleanup cannot destroy host volume %s => %d\n",
                      hvSp.getName().c_str(), status);
            HostVolume::release(hv);
        }
    }
    // Taken before the destroy call, so the trace has a name of its own to print.
    const std::string dgName = text(dg->getObjectName());
    int status = dg->destroy(op);
    if (status != 0) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareDgX: cleanup cannot destroy disk group %s => %d\n",
                  dgName.c_str(), status);
        DiskGroup::release(dg);
    }
}

}  // namespace

// What the preparation of one disk group shares between its steps.
struct SnapshotTOC::DgPreparation {
    // The fields up to connectedResources are filled by position in prepareDgX, so a new one must
    // be added at the same place in both lists. Those after it have defaults and collect results
    // as the steps run.
    Operation* op;
    VmAssistant* vm;
    OsAssistant* os;
    std::string snapName;
    // Reference members are bound to the arguments of prepareDgX, so the struct must not outlive
    // that call. Changes to the reserved lists made through it reach the caller directly.
    const std::string& srcDgName;
    const std::string& destDgName;
    std::string vmName;
    const std::list<FileSpecSet*>& fileSpecSets;
    bool autoexpand;
    bool autorenameRetry;
    bool persistent;
    bool webRequest;
    bool partialAllowed;
    int nameIndex;
    std::list<std::string>& reservedDgNames;
    std::list<std::string>& reservedHostVolNames;
    std::list<std::string>& reservedMountPoints;
    std::vector<KVSnapshotV11__ConnectedResource*>& connectedResources;
    DiskGroup* dg = nullptr;
    bool dgFileSpecSetExists = false;
    // File systems acquired for this group and still held. They must be released on every way out,
    // and before destroyPrepared runs.
    std::vector<FileSystem*> keptFileSystems{};
    // Destination volume names picked so far for this group. They join the caller's reserved names
    // only when the whole group succeeds.
    std::list<std::string> chosenHvNames{};
    // Names the user left out, each followed by a space, gathered over all volumes so that one
    // message can list them together.
    std::string missingHostVolumes{};
    std::string missingFileSystems{};
};

// Makes one attempt at the group. On success createDgSoftPtr receives a new soft pointer that the
// caller owns, and destDgName holds the name finally used. On failure createDgSoftPtr is not
// written, but destDgName and the reserved lists may have changed, which tryPrepareDg makes up
// for.
int SnapshotTOC::prepareDgX(const std::string& srcDgName, std::string& destDgName,
                            const std::list<FileSpecSet*>& fileSpecSets, bool autoexpand,
                            bool autorenameRetry, int nameIndex, SoftPointer*& createDgSoftPtr,
                            bool notAllowedResetDgId, bool persistent, bool discoveryRetry,
                            std::list<std::string>& reservedDgNames,
                            std::list<std::string>& reservedHostVolNames,
                            std::list<std::string>& reservedMountPoints,
                            std::vector<KVSnapshotV11__ConnectedResource*>& connectedResources) {
    Operation* op = getOperation();
    if (op == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    const std::string snapName = orNull(m_snapname);

    VmAssistant* vm = nullptr;
    int status = DiskGroup::getVmAssistant(op, vm);
    if (status != 0) return status;
    if (vm == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    const std::list<OsAssistant*> osAssistants = OsAssistant::assistantList != nullptr
                                                     ? OsAssistant::getAssistants()
                                                     : std::list<OsAssistant*>();
    CRBL_ASSERT(osAssistants.size() == 1);
    // front() below needs an element, so an empty list has to be turned away here.
    if (osAssistants.empty()) return CRBL_ERROR_NOT_FOUND;
    OsAssistant* os = osAssistants.front();

    const int cmdType = op->getCmdType();
    const bool webRequest =
        cmdType == KVAPI_SNAPSHOT_CONNECT || cmdType == KVAPI_DATASET_SNAP_CONNECT;
    bool partialAllowed = false;
    // The partial-connect setting is asked for in connect commands only; for any other command a
    // volume left out by the user counts as missing.
    if (cmdType == SNAP_CONNECT || webRequest) op->getAllowPartialCloneConnect(partialAllowed);
    // Drops entries from an earlier attempt, which would otherwise appear twice after a retry.
    connectedResources.clear();

    STOC_dginfo* dgInfo = nullptr;
    status = get_dg_info(srcDgName, dgInfo);
    if (status != 0) return status;

    // In the renaming attempt an empty name is left empty, so that checkAndGenerateName can tell
    // that it may choose one.
    if (destDgName.empty() && !autorenameRetry) destDgName = srcDgName;
    {
        // A scratch copy: whatever the name check does to this list must not reach the caller's
        // reserved volume names.
        std::list<std::string> hvNames = reservedHostVolNames;
        status = DiskGroup::checkAndGenerateName(reservedDgNames, hvNames, op, destDgName, vm,
                                                 srcDgName, nameIndex);
        if (status != 0) return status;
    }

    DgPreparation prep{op,
                       vm,
                       os,
                       snapName,
                       srcDgName,
                       destDgName,
                       text(dgInfo->vm_name),
                       fileSpecSets,
                       autoexpand,
                       autorenameRetry,
                       persistent,
                       webRequest,
                       partialAllowed,
                       nameIndex,
                       reservedDgNames,
                       reservedHostVolNames,
                       reservedMountPoints,
                       connectedResources};
    SoftPointer* dgSpRaw = nullptr;
    status = DiskGroup::makeSoftPointer(op, prep.vmName, destDgName, dgSpRaw);
    if (status != 0) return status;
    HeldSoftPointer dgSp(dgSpRaw);
    if (dgSp == nullptr) return kNoMemory;
    DiskGroup* dg = DiskGroup::acquire(op, status, *dgSp);
    if (dg == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // Up to this point plain returns are enough, because no host object was held. Every later
    // failure must go through fail.
    prep.dg = dg;

    // From here on a failure removes what was built.
    auto fail = [&](int failure) {
        // The held file systems are let go first, since destroyPrepared acquires the same objects
        // again in order to destroy them. The failure code is handed through, so callers can write
        // return fail(status).
        for (FileSystem* fs : prep.keptFileSystems) FileSystem::release(fs);
        prep.keptFileSystems.clear();
        destroyPrepared(op, dg);
        return failure;
    };

    // Comes before the volumes, so a group that cannot be imported is turned away before any
    // volume object is built.
    status = prepareDgIdentity(prep, dgInfo, notAllowedResetDgId, discoveryRetry);
    if (status != 0) return fail(status);

    // A spec for the group itself covers everything in it, so its volumes then need no specs of
    // their own.
    prep.dgFileSpecSetExists = findSet(fileSpecSets, "DiskGroup", srcDgName) != nullptr;
    if (prep.dgFileSpecSetExists && webRequest)
        fillStorageResourceMappingInfo(connectedResources, srcDgName, destDgName, destDgName, "",
                                       4);

    for (STOC_hvinfo* hvInfo = dgInfo->hv_info; hvInfo != nullptr; hvInfo = hvInfo->next) {
        status = prepareDgHostVolume(prep, *hvInfo);
        if (status != 0) return fail(status);
    }

    int result = 0;
    // Done after all volumes are prepared, because only then is the list of renames complete and a
    // file system's options may mention a volume handled later. The two name lists are walked in
    // step, so entries at the same position must belong together. The first failure stops both
    // loops.
    for (FileSystem* fs : prep.keptFileSystems) {
        auto oldName = dg->m_oldHvNames.begin();
        auto newName = dg->m_newHvNames.begin();
        for (;
             result == 0 && oldName != dg->m_oldHvNames.end() && newName != dg->m_newHvNames.end();
             ++oldName, ++newName)
            result = fs->replaceInMountOptions(*oldName, *newName);
    }
    if (result != 0) return fail(result);

    // Tested after all volumes, not at the first gap, so the user sees the full list. The objects
    // built meanwhile are removed by fail.
    if (!prep.missingHostVolumes.empty() || !prep.missingFileSystems.empty()) {
        std::string list;
        if (!prep.missingHostVolumes.empty())
            list += "Host Volumes: " + prep.missingHostVolumes + "\n";
        if (!prep.missingFileSystems.empty())
            list += "File Systems: " + prep.missingFileSystems + "\n";
        op->reportError(snapName, "SnapshotTOC", kMissingNames, CRBL_COMMANDERROR_LEVEL, 1435,
                        "You must specify all host volumes and/or all file systems on the "
                        "command line or give the -autoexpand option. The following names were "
                        "missing on the command line but were found in snapshot %s: \n%sAs an "
                        "alternative you could also turn on allow-partial-clone-connect "
                        "configuration variable for connecting to a subset of host "
                        "volumes/filesystems\n",
                        snapName.c_str(), list.c_str());
        return fail(kMissingNames);
    }

    // The last step that can fail. It comes before anything is released or published, so fail
    // still has the group and the file systems to work with.
    SoftPointer* out = new (std::nothrow) SoftPointer(*dgSp);
    if (out == nullptr) {
        op->addErrorReport(ErrorReport::createNoMemory());
        return fail(kNoMemory);
    }
    for (FileSystem* fs : prep.keptFileSystems) FileSystem::release(fs);
    prep.keptFileSystems.clear();
    // From here the names count as taken for the groups prepared after this one.
    reservedHostVolNames.insert(reservedHostVolNames.end(), prep.chosenHvNames.begin(),
                                prep.chosenHvNames.end());
    createDgSoftPtr = out;
    DiskGroup::release(dg);
    return 0;
}

// Settles how the group will be imported: its saved configuration, whether it has to be rebuilt,
// renamed afterwards or given a new identity. It relies on prep.dg being acquired and leaves
// clean-up to prepareDgX, so it can simply return a failure.
int SnapshotTOC::prepareDgIdentity(DgPreparation& prep, STOC_dginfo* dgInfo,
                                   bool notAllowedResetDgId, bool discoveryRetry) {
    Operation* op = prep.op;
    VmAssistant* vm = prep.vm;
    DiskGroup* dg = prep.dg;
    const std::string& snapName = prep.snapName;
    const std::string& srcDgName = prep.srcDgName;
    const std::string& destDgName = prep.destDgName;
    dg->m_oldDgName = srcDgName;
    if (dgInfo->dg_config_info == nullptr) {
        op->reportError(snapName, "SnapshotTOC", kBadStoc, CRBL_COMMANDERROR_LEVEL, 1450,
                        "snapshot %s does not have enough information\n", snapName.c_str());
        return kBadStoc;
    }
    dg->m_dgConfigInfo = dgInfo->dg_config_info;
    dg->m_vmVersion = text(dgInfo->vm_version);

    // Importing under the recorded name needs no support from the saved configuration, so the
    // question is asked only for a different name.
    if (destDgName != srcDgName && !dg->configInfoHasCapability()) {
        op->reportError(snapName, "SnapshotTOC", kVolMgrError, CRBL_COMMANDERROR_LEVEL, 1451,
                        "Volume manager does not support disk group name change to %s on "
                        "import. Please use the original diskgroup name: %s",
                        destDgName.c_str(), srcDgName.c_str());
        return kVolMgrError;
    }

    bool conflictExists = false;
    bool mustResetDgId = false;
    std::string errorText;
    int status =
        DiskGroup::canAvoidDgIdConflict(op, prep.vmName, text(dgInfo->dg_id), notAllowedResetDgId,
                                        mustResetDgId, conflictExists, discoveryRetry);
    // Returned without a report of its own: tryPrepareDg recognizes this bare code and hands it to
    // its caller instead of retrying with other names.
    if (status == CRBL_ERROR_DISCOVERY_REQUIRED) return status;
    if (status == CRBL_ERROR_NEEDS_FABRICATE_DG) {
        // Connect on the host that took the snapshot: the disk group is rebuilt from its
        // configuration backup.
        if (dgInfo->dg_dgcfgbackup_info == nullptr) {
            op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_NEEDS_FABRICATE_DG,
                            CRBL_ADMINERROR_LEVEL, 1941,
                            "Diskgroup metadata not found in the snapshot for %s. Perhaps the "
                            "snapshot was taken by previous version of KVX which didn't support "
                            "snap connect originating host.",
                            srcDgName.c_str());
            return CRBL_ERROR_NOT_FOUND;
        }
        dg->m_fabricateDg = true;
        dg->m_dgcfgBackupInfo = dgInfo->dg_dgcfgbackup_info;
        // Runs after the backup data is known to exist, so a snapshot without it fails before the
        // volume manager's configuration is touched.
        status = vm->handleDgActivateIfReboot(true, srcDgName, errorText);
        if (status != 0) {
            op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 1942,
                            "Failed to edit Volume Manager Configuration file : %s",
                            errorText.c_str());
            return status;
        }
    } else if (status == 0) {
        // With source dg1 and destination dg1_new the volume manager is asked whether it can
        // import straight under the new name; if it can't, m_renameNeeded is set. With equal names
        // the question is skipped.
        if (!destDgName.empty() && destDgName != srcDgName) {
            bool withoutRename = false;
            errorText.clear();
            status = vm->hasCapability(eVmCanImportWithoutRename, withoutRename, errorText);
            if (status != 0) {
                op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 2011,
                                "Failed to get Volume Manager Capability "
                                "eVmCanImportWithoutRename: %s",
                                errorText.c_str());
                return status;
            }
            // Imported under the snapshot's name first, renamed afterwards.
            if (!withoutRename) dg->m_renameNeeded = true;
        }
    } else {
        return status;
    }

    dg->setVmImportFlag(conflictExists);
    // The device-configuration question matters only when the group's identity changes, through a
    // conflict or a rebuild; otherwise the flag is not touched here.
    if (conflictExists || dg->m_fabricateDg) {
        bool needsConfig = false;
        errorText.clear();
        status = vm->hasCapability(eVmNeedsDeviceConfigInfoForDgIdReset, needsConfig, errorText);
        if (status != 0) {
            op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 1842,
                            "Failure trying to read get VM capability");
            return status;
        }
        dg->m_requireDeviceConfigInfo = needsConfig;
    }
    return 0;
}

// Builds the HostVolume for one record and, if the record has a mount point, its FileSystem. It
// may return a failure at any step: what it has linked to the group by then is found by the
// clean-up in prepareDgX.
int SnapshotTOC::prepareDgHostVolume(DgPreparation& prep, const STOC_hvinfo& hvInfo) {
    Operation* op = prep.op;
    VmAssistant* vm = prep.vm;
    DiskGroup* dg = prep.dg;
    const std::string& snapName = prep.snapName;
    const std::string& srcDgName = prep.srcDgName;
    const std::string& destDgName = prep.destDgName;
    const std::list<FileSpecSet*>& fileSpecSets = prep.fileSpecSets;
    const std::string hvName = text(hvInfo.hv_name);
    std::string hvDg, shortName;
    int status = vm->getShortHostVolName(hvName, hvDg, shortName);
    // A table may record the volume manager's short name itself.
    if (status != 0 && !hvName.empty() && hvName.find('/') == std::string::npos) {
        // A recorded "vol1" is accepted as it stands when the assistant can't shorten it. A name
        // with a slash that can't be shortened is an error, and so is an empty one.
        shortName = hvName;
        status = 0;
    }
    if (status != 0) {
        op->reportError(snapName, "SnapshotTOC", kNoShortName, CRBL_ADMINERROR_LEVEL, 1452,
                        "Unable to retrieve short Host Volume name\n");
        return status;
    }
    // Decided by the pointer, since an absent mount point and an empty one look alike once text()
    // has been applied.
    const bool hasFs = hvInfo.fs_info.fs_mntpt != nullptr;
    const std::string snapMntPoint = text(hvInfo.fs_info.fs_mntpt);
    // A volume is looked up as group and short name, for example "dg1/vol1", while a file system
    // is looked up by the mount point it had in the snapshot.
    std::unique_ptr<FileSpecSet> hvSet =
        findSet(fileSpecSets, "HostVolume", srcDgName + "/" + shortName);
    std::unique_ptr<FileSpecSet> fsSet;
    if (hasFs) fsSet = findSet(fileSpecSets, "FileSystem", snapMntPoint);

    // A volume counts as left out only when nothing covers it: no spec for it, its file system or
    // its group, no autoexpand, no renaming attempt and no leave for a partial connect. For vol1
    // of dg1 mounted on /data, the lists gain "dg1/vol1 " and "/data ". Building goes on
    // regardless, so later gaps are found too.
    if (hvSet == nullptr && fsSet == nullptr && !prep.autoexpand && !prep.autorenameRetry &&
        !prep.dgFileSpecSetExists && !prep.partialAllowed) {
        prep.missingHostVolumes += srcDgName + "/" + shortName + " ";
        if (hasFs) prep.missingFileSystems += snapMntPoint + " ";
    }

    // The destination can be given with the volume or with the file system. "lvA" with an empty
    // text gives lvA, the same name twice is accepted, and "lvA" against "lvB" is refused.
    std::string destHv = hvSet != nullptr ? hvSet->destlv : "";
    if (fsSet != nullptr && !fsSet->destlv.empty()) {
        if (destHv.empty()) {
            destHv = fsSet->destlv;
        } else if (destHv != fsSet->destlv) {
            op->reportError(
                snapName, "SnapshotTOC", kConflictingNames, CRBL_COMMANDERROR_LEVEL, 1613,
                "Conflicting destination names given for the same source host "
                "volume %s:\n%s (from filesystem option) and %s (from host volume "
                "option)Please specify only one.",
                (srcDgName + "/" + shortName).c_str(), fsSet->destlv.c_str(), destHv.c_str());
            return kConflictingNames;
        }
    }

    bool nameRestriction = false;
    std::string errorText;
    // A failed query is traced but doesn't stop the preparation.
    if (vm->hasCapability(eVmHasHostVolNameRestriction, nameRestriction, errorText) != 0)
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareDgX: eVmHasHostVolNameRestriction query failed: %s\n",
                  errorText.c_str());
    // The name is left empty, for the generator to fill, only in a renaming attempt on a volume
    // manager without name restrictions. Otherwise an unset name falls back to the snapshot's
    // short name.
    if (destHv.empty() && !(prep.autorenameRetry && !nameRestriction)) destHv = shortName;

    {
        // Names picked for earlier volumes of this group are not yet in the caller's list, so they
        // are added here; otherwise two volumes of one group could get the same name. Both lists
        // are copies, so the check can't alter the originals.
        std::list<std::string> hvNames = prep.reservedHostVolNames;
        hvNames.insert(hvNames.end(), prep.chosenHvNames.begin(), prep.chosenHvNames.end());
        const std::list<std::string> dgNames = prep.reservedDgNames;
        status = HostVolume::checkAndGenerateName(hvNames, {}, dgNames, op, destHv, destDgName, vm,
                                                  shortName, prep.nameIndex);
        if (status != 0) return status;
    }
    prep.chosenHvNames.push_back(destHv);
    // Records the pair that prepareDgX later applies to the mount options, also for volumes
    // without a file system.
    status = dg->addHostVolumeRename(shortName, destHv);
    if (status != 0) return status;

    SoftPointer* hvSpRaw = nullptr;
    status = HostVolume::makeCname(op, prep.vmName, destDgName, destHv, hvSpRaw);
    // A missing soft pointer with status 0 is taken as lack of memory, so the caller never gets 0
    // without a volume.
    if (status != 0 || hvSpRaw == nullptr) {
        if (status == 0) {
            op->addErrorReport(ErrorReport::createNoMemory());
            status = kNoMemory;
        }
        return status;
    }
    HeldSoftPointer hvSp(hvSpRaw);
    Held<HostVolume> hv(HostVolume::acquire(op, status, *hvSp));
    if (!hv) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // Listed at once, so that the clean-up of a later failure finds it.
    if (!SoftPointer::find(dg->m_hvolSoftPtrList, hvSp.get()))
        dg->addHostVolumeSoftPtr(new SoftPointer(*hvSp));
    if (hvSet != nullptr && prep.webRequest)
        fillStorageResourceMappingInfo(prep.connectedResources, hvSet->src,
                                       destDgName + "/" + destHv, destDgName, destHv, 5);

    // The link is cleared explicitly, so the volume doesn't keep one to a file system the snapshot
    // doesn't record.
    if (!hasFs) {
        hv->setFileSystemSoftPtr(nullptr);
        return 0;
    }
    std::string destFs = fsSet != nullptr ? fsSet->destfs : "";
    // As with volumes, a renaming attempt leaves an unset mount point empty for the generator;
    // here no restriction is asked about.
    if (destFs.empty() && !prep.autorenameRetry) destFs = snapMntPoint;
    // The reserved mount points are passed themselves, not as a copy, so changes made in a failed
    // attempt stay until tryPrepareDg restores them.
    status = FileSystem::checkAndGenerateName(prep.reservedMountPoints, op, destFs, prep.os,
                                              snapMntPoint, prep.nameIndex);
    if (status != 0) return status;
    SoftPointer* fsSpRaw = nullptr;
    status = FileSystem::makeCname(op, destFs, fsSpRaw);
    if (status != 0 || fsSpRaw == nullptr) return status != 0 ? status : kNoMemory;
    HeldSoftPointer fsSp(fsSpRaw);
    FileSystem* fs = FileSystem::acquire(op, status, *fsSp);
    if (fs == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // The file system stays held after this method returns, because prepareDgX still has to edit
    // its mount options. From here keptFileSystems is responsible for the release.
    prep.keptFileSystems.push_back(fs);
    // Linked at once, so that the clean-up of a later failure finds it.
    hv->setFileSystemSoftPtr(fsSp.get());
    fs->m_fsType = text(hvInfo.fs_info.fs_type);
    fs->m_mountOptions = text(hvInfo.fs_info.fs_mnt_options);
    fs->m_persistent = prep.persistent;
    bool multiLine = false;
    errorText.clear();
    // Unlike the name-restriction query, a failure here is final, since the mount-entry choice
    // below depends on the answer.
    status = prep.os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (status != 0) {
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 8002,
                        "Unable to get this particular OS has MultiLine mount entry\n");
        return status;
    }
    // A host of multi-line entries writes one when the user asks for persistence or the
    // snapshot's file system had a stanza (tables of 1.7 record that); elsewhere the choice of
    // persistence alone decides.
    const bool stanzaRecorded =
        multiLine && m_STOC.stoc_version != nullptr && std::string(m_STOC.stoc_version) == "1.7";
    // On a multi-line host with table version "1.7", a recorded stanza gives true even without
    // persistence. With version "1.6", or on any other host, the same record follows
    // prep.persistent. The version is compared as exact text, so no other version enables the
    // stanza.
    fs->m_hasMountEntry =
        stanzaRecorded ? (prep.persistent || hvInfo.fs_info.fs_mnt_entry_stanza) : prep.persistent;
    fs->m_mustResetCookie = false;
    // Follows the assignment of m_fsType, which is passed on here.
    hv->setRecordedMountPoint(fs->getObjectName(), fs->m_fsType);
    if (fsSet != nullptr && prep.webRequest)
        fillStorageResourceMappingInfo(prep.connectedResources, snapMntPoint, destFs, destDgName,
                                       destHv, 6);
    return 0;
}

// Wraps prepareDgX in an undo of names and error reports. Without autorename the first attempt's
// result stands. With it, any failure other than the need for discovery leads to one more attempt,
// whose status is final.
int SnapshotTOC::tryPrepareDg(const std::string& srcDgName, std::string& destDgName,
                              const std::list<FileSpecSet*>& fileSpecSets, bool autoexpand,
                              bool autorename, int nameIndex, SoftPointer*& createDgSoftPtr,
                              bool notAllowedResetDgId, bool persistent, bool discoveryRetry,
                              std::list<std::string>& reservedDgNames,
                              std::list<std::string>& reservedHostVolNames,
                              std::list<std::string>& reservedMountPoints,
                              std::vector<KVSnapshotV11__ConnectedResource*>& connectedResources) {
    Operation* op = getOperation();
    if (op == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    ErrorReportList saved;
    op->saveErrorReportList(saved);
    // Copies of the reserved lists as they were on entry, since an attempt that fails midway may
    // have changed the originals. connectedResources needs no copy, as prepareDgX empties it
    // itself.
    const std::list<std::string> dgNames = reservedDgNames;
    const std::list<std::string> hvNames = reservedHostVolNames;
    const std::list<std::string> mountPoints = reservedMountPoints;
    auto rewind = [&] {
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
        reservedDgNames = dgNames;
        reservedHostVolNames = hvNames;
        reservedMountPoints = mountPoints;
    };

    // The first attempt turns an empty destination into the source name; the renaming one
    // starts again from what the caller asked for.
    const std::string wantedDgName = destDgName;
    int status =
        prepareDgX(srcDgName, destDgName, fileSpecSets, autoexpand, false, nameIndex,
                   createDgSoftPtr, notAllowedResetDgId, persistent, discoveryRetry,
                   reservedDgNames, reservedHostVolNames, reservedMountPoints, connectedResources);
    // New names wouldn't help here, so no retry is made even with autorename. Everything is
    // rewound so that the caller can try again from the same state.
    if (status == CRBL_ERROR_DISCOVERY_REQUIRED) {
        rewind();
        return status;
    }
    if (status != 0 && autorename) {
        // Also removes the first attempt's error reports, so a successful retry doesn't leave the
        // operation with errors that no longer apply.
        rewind();
        TOC_TRACE(CRBL_VERBOSE_LEVEL,
                  "SnapshotTOC::tryPrepareDg: %s retrying dg %s with generated names => %d\n",
                  orNull(m_snapname), srcDgName.c_str(), status);
        std::string retryName = wantedDgName;
        status = prepareDgX(srcDgName, retryName, fileSpecSets, autoexpand, true, nameIndex,
                            createDgSoftPtr, notAllowedResetDgId, persistent, discoveryRetry,
                            reservedDgNames, reservedHostVolNames, reservedMountPoints,
                            connectedResources);
        // The generated name reaches the caller only when the retry worked.
        if (status == 0) destDgName = retryName;
        return status;
    }
    // Reached when nothing was rewound, so the saved reports were not given back to the operation
    // and have to be disposed of here.
    ErrorReport::cleanErrorReportList(saved, "SnapshotTOC::tryPrepareDg");
    return status;
}
