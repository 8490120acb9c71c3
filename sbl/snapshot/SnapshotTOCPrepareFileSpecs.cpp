// Restore: before the host objects of a snapshot are activated again, the live disk groups,
// host volumes and file systems the command asked for get what the snapshot recorded of them
// (mount options, types, cookies, persistence, the disk group's configuration text) and are
// linked to the LUNs recorded for them, so that activation rebuilds what the snapshot held.
#include <cstdlib>
#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerDirectory.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kNotInitialized =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED);

const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

// The mount options a restored file system gets: the command's -mntopts, else the recorded.
std::string mountOptionsFor(Operation* op, const STOC_fsinfo& fs) {
    command_info* info = op->getCmdInfo();
    if (info != nullptr && info->mntopts != nullptr && *info->mntopts != '\0') return info->mntopts;
    return text(fs.fs_mnt_options);
}

// Whether the request names the file system of exactly that mount point.
bool fileSystemRequested(const std::list<SoftPointer*>& requested, const std::string& mntPoint) {
    for (const SoftPointer* sp : requested)
        if (sp != nullptr && sp->getClassName() == "FileSystem" && sp->getName() == mntPoint)
            return true;
    return false;
}

// The live file system of the mount point when the request names it (fileSys stays empty
// when it does not): 0, or the failure.
int requestedFileSystem(Operation* op, const std::list<SoftPointer*>& requested,
                        const std::string& mntPoint, const std::string& snapName,
                        Held<FileSystem>& fileSys) {
    HeldSoftPointer fileSysSp;
    SoftPointer* madeFileSysSp = nullptr;
    int status = FileSystem::makeCname(op, mntPoint, madeFileSysSp);
    fileSysSp.reset(madeFileSysSp);
    if (status != 0 || !fileSysSp) return status != 0 ? status : kNoMemory;
    if (!fileSystemRequested(requested, mntPoint)) {
        TOC_TRACE(CRBL_VERBOSE_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: skip not requested fs: %s in %s\n",
                  mntPoint.c_str(), snapName.c_str());
        return 0;
    }
    fileSys.reset(FileSystem::acquire(op, status, *fileSysSp));
    if (!fileSys) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    return 0;
}

}  // namespace

int SnapshotTOC::stanzaFlagForRestore(const STOC_fsinfo& fs, bool& stanza) {
    Operation* op = getOperation();
    const std::list<OsAssistant*> osAssistants = OsAssistant::assistantList != nullptr
                                                     ? OsAssistant::getAssistants()
                                                     : std::list<OsAssistant*>();
    if (osAssistants.empty()) return CRBL_ERROR_NOT_FOUND;
    bool multiLine = false;
    std::string errorText;
    int status = osAssistants.front()->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc osAssistant->hasCapability failed: %s => "
                  "%d\n",
                  errorText.c_str(), status);
        if (op != nullptr)
            op->reportError("SnapshotTOC", "???", status, CRBL_ADMINERROR_LEVEL, 8004,
                            "Unable to get this particular OS has MultiLine mount entry\n");
        return status;
    }
    // Tables before 1.7 did not record the stanza flag.
    const bool recorded =
        multiLine && m_STOC.stoc_version != nullptr && std::string(m_STOC.stoc_version) == "1.7";
    stanza = recorded ? fs.fs_mnt_entry_stanza : true;
    return 0;
}

int SnapshotTOC::prepareFileSpecsInStoc(const std::list<SoftPointer*>& requested) {
    Operation* op = getOperation();
    if (op == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    if (!m_stocRead) {
        TOC_TRACE(CRBL_VERBOSE_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: STOC is not read  => %d\n",
                  kNotInitialized);
        return kNotInitialized;
    }

    ErrorReportList saved;
    op->saveErrorReportList(saved);
    auto fail = [&](int status) {
        ErrorReport::cleanErrorReportList(saved, "SnapshotTOC::prepareFileSpecsInStoc");
        return status;
    };

    // ---- disk groups with their host volumes and file systems ----
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next)
        if (const int status = prepareStocDiskGroup(requested, *dg); status != 0)
            return fail(status);

    // ---- file systems on LUNs used directly ----
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next)
        if (const int status = prepareStocLunFileSystem(requested, bd); status != 0)
            return fail(status);

    // ---- NFS file systems ----
    for (STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next)
        if (const int status = prepareStocNfsFileSystem(requested, *nfs); status != 0)
            return fail(status);

    // What a successful preparation reported on the way is no failure of the command.
    op->clearErrorReports();
    op->restoreErrorReportList(saved);
    return 0;
}

int SnapshotTOC::prepareStocDiskGroup(const std::list<SoftPointer*>& requested, STOC_dginfo& dg) {
    Operation* op = getOperation();
    const std::string snapName = orNull(m_snapname);
    const std::string dgName = text(dg.dg_name);
    const std::string vmName = text(dg.vm_name);
    SoftPointer* dgSp = nullptr;
    int status = DiskGroup::makeSoftPointer(op, vmName, dgName, dgSp);
    HeldSoftPointer dgSpHeld(dgSp);
    if (status != 0 || dgSp == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s failed DiskGroup::makeCname %s\n",
                  snapName.c_str(), dgName.c_str());
        return status != 0 ? status : kNoMemory;
    }
    const bool wanted = SoftPointer::find(requested, dgSp);
    dgSpHeld.reset();
    if (!wanted) {
        TOC_TRACE(CRBL_VERBOSE_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: skip not requested dg: %s in %s\n",
                  dgName.c_str(), snapName.c_str());
        return 0;
    }

    // A table naming a volume manager this host does not have cannot be prepared.
    VmAssistant* vm =
        VmAssistant::assistantList != nullptr ? VmAssistant::getAssistant(vmName) : nullptr;
    if (vm == nullptr) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s no volume manager %s for dg %s\n",
                  snapName.c_str(), vmName.c_str(), dgName.c_str());
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }

    for (STOC_hvinfo* hv = dg.hv_info; hv != nullptr; hv = hv->next) {
        status = prepareStocHostVolume(vm, dgName, vmName, *hv);
        if (status != 0) return status;
    }

    HeldSoftPointer groupSp;
    SoftPointer* madeGroupSp = nullptr;
    status = DiskGroup::makeSoftPointer(op, vmName, dgName, madeGroupSp);
    groupSp.reset(madeGroupSp);
    if (status != 0 || !groupSp) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s failed DiskGroup::makeCname %s\n",
                  snapName.c_str(), dgName.c_str());
        return status != 0 ? status : kNoMemory;
    }
    DiskGroup* group = DiskGroup::acquire(op, status, *groupSp);
    groupSp.reset();
    if (group == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s failed DiskGroup::acquire %s\n",
                  snapName.c_str(), dgName.c_str());
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The disk group stays acquired by the operation: activation follows.
    SoftPointerList luns;
    status = luns.fill(
        [&](std::list<SoftPointer*>& out) { return getVizizSoftPtrsFromDgInfo(&dg, out); });
    if (status == 0) status = group->probeAllAndLinkMdsPds(luns);
    luns.clear();
    if (status != 0) return status;
    group->m_dgConfigInfo = text(dg.dg_config_info);
    group->m_vmVersion = text(dg.vm_version);
    return 0;
}

int SnapshotTOC::prepareStocHostVolume(VmAssistant* vm, const std::string& dgName,
                                       const std::string& vmName, STOC_hvinfo& hv) {
    Operation* op = getOperation();
    const std::string snapName = orNull(m_snapname);
    const std::string hvName = text(hv.hv_name);
    bool commonNamespace = false;
    std::string errorText;
    int status = vm->hasCapability(eVmCanHaveCommonHostVolNamespace, commonNamespace, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: Error from volume manager %s on "
                  "hasCapability call: %s\n",
                  vmName.c_str(), errorText.c_str());
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // A table may record the volume manager's short name itself.
    const bool shortRecorded = hvName.find('/') == std::string::npos;
    if (commonNamespace) {
        std::string hvDg = dgName, hvShort = hvName;
        if (!shortRecorded && vm->getShortHostVolName(hvName, hvDg, hvShort) != 0)
            return CRBL_ERROR_VOLUME_MGR_ERROR;
        if (hvDg != dgName) {
            bool exists = false;
            errorText.clear();
            if (vm->hasDiskGroup(hvDg, exists, errorText) != 0) {
                TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapshotTOC::prepareFileSpecsInStoc: Error from volume "
                          "manager %s on hasDiskGroup(%s) call: %s\n",
                          vmName.c_str(), hvDg.c_str(), errorText.c_str());
                return CRBL_ERROR_VOLUME_MGR_ERROR;
            }
            if (exists) {
                TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapshotTOC::prepareFileSpecsInStoc: HostVol %s in snapshot is "
                          "already present in disk group %s\n",
                          hvShort.c_str(), hvDg.c_str());
                return CRBL_ERROR_COMMON_HV_NAMESPACE_HAS_HV;
            }
        }
    }

    HeldSoftPointer hostVolSp;
    if (shortRecorded) {
        SoftPointer* madeHostVolSp = nullptr;
        status = HostVolume::makeCname(op, vmName, dgName, hvName, madeHostVolSp);
        hostVolSp.reset(madeHostVolSp);
        if (status != 0) return status;
    } else {
        hostVolSp.reset(new (std::nothrow) SoftPointer("HostVolume", hvName, ""));
    }
    if (!hostVolSp) {
        op->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    Held<HostVolume> hostVol(HostVolume::acquire(op, status, *hostVolSp));
    hostVolSp.reset();
    if (!hostVol) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    if (hv.fs_info.fs_mntpt != nullptr) {
        const std::string mntPoint = hv.fs_info.fs_mntpt;
        HeldSoftPointer fileSysSp;
        SoftPointer* madeFileSysSp = nullptr;
        status = FileSystem::makeCname(op, mntPoint, madeFileSysSp);
        fileSysSp.reset(madeFileSysSp);
        if (status != 0 || !fileSysSp) return status != 0 ? status : kNoMemory;
        Held<FileSystem> fileSys(FileSystem::acquire(op, status, *fileSysSp));
        if (!fileSys) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        FileSystem* fs = fileSys.get();
        fs->m_mountOptions = mountOptionsFor(op, hv.fs_info);
        fs->m_fsType = text(hv.fs_info.fs_type);
        fs->m_mustResetCookie = false;
        fs->m_persistent = hv.fs_info.has_mnt_entry;
        bool stanza = true;
        status = stanzaFlagForRestore(hv.fs_info, stanza);
        if (status != 0) return status;
        fs->m_hasMountEntry = stanza;
        hostVol->setRecordedMountPoint(fs->getObjectName(), fs->m_fsType);
    } else if (hostVol->exists()) {
        SoftPointer* current = nullptr;
        if (hostVol->getFileSystem(current) == 0 && current != nullptr) {
            TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapshotTOC::prepareFileSpecsInStoc: %s remove FileSystem: %s "
                      "from HostVol: %s\n",
                      snapName.c_str(), current->getName().c_str(), hvName.c_str());
            hostVol->setFileSystemSoftPtr(nullptr);
        }
    }
    return 0;
}

int SnapshotTOC::prepareStocLunFileSystem(const std::list<SoftPointer*>& requested,
                                          STOC_basedeviceinfo* bd) {
    Operation* op = getOperation();
    const std::string snapName = orNull(m_snapname);
    STOC_fsinfo* fsInfo = getNodeValue(bd);
    if (fsInfo == nullptr || fsInfo->fs_mntpt == nullptr) return 0;  // a raw LUN
    const std::string mntPoint = fsInfo->fs_mntpt;
    Held<FileSystem> fileSys;
    int status = requestedFileSystem(op, requested, mntPoint, snapName, fileSys);
    if (status != 0 || !fileSys) return status;
    FileSystem* fs = fileSys.get();
    fs->m_mountOptions = mountOptionsFor(op, *fsInfo);
    fs->m_fsType = text(fsInfo->fs_type);
    fs->m_mustResetCookie = false;
    fs->m_persistent = fsInfo->has_mnt_entry;
    fs->m_fsCookie = text(fsInfo->fs_cookie);
    bool stanza = true;
    status = stanzaFlagForRestore(*fsInfo, stanza);
    if (status != 0) return status;
    fs->m_hasMountEntry = stanza;

    SoftPointerList luns;
    status =
        luns.fill([&](std::list<SoftPointer*>& out) { return getVizizSpsFromBdInfo(bd, out); });
    if (status != 0) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s failed getVizizSpsFromBdInfo() "
                  "%s\n",
                  snapName.c_str(), mntPoint.c_str());
        return status;
    }
    status = fs->probeAllAndLinkMdsPds(luns);
    luns.clear();
    if (status != 0) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s failed probeAndLink() %s\n",
                  snapName.c_str(), mntPoint.c_str());
        return status;
    }
    return 0;
}

int SnapshotTOC::prepareStocNfsFileSystem(const std::list<SoftPointer*>& requested,
                                          STOC_nfsinfo& nfs) {
    Operation* op = getOperation();
    const std::string snapName = orNull(m_snapname);
    if (nfs.fsinfo == nullptr || nfs.fsinfo->fs_mntpt == nullptr) return 0;
    const STOC_fsinfo& fsInfo = *nfs.fsinfo;
    const std::string mntPoint = fsInfo.fs_mntpt;
    Held<FileSystem> fileSys;
    int status = requestedFileSystem(op, requested, mntPoint, snapName, fileSys);
    if (status != 0 || !fileSys) return status;
    FileSystem* fs = fileSys.get();

    const std::string dirName = text(nfs.filerdir_name);
    SoftPointer* dirSp = nullptr;
    status = FilerDirectory::makeCname(op, dirName, dirSp);
    if (status != 0 || dirSp == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFileSpecsInStoc: %s fail to create FilerDir Cname %s "
                  "=> %d\n",
                  snapName.c_str(), dirName.c_str(), status);
        return status != 0 ? status : kNoMemory;
    }
    HeldSoftPointer dirHeld(dirSp);

    char* filerName = nullptr;
    status = ParseNames::makeFilerName(dirName.c_str(), &filerName);
    if (status != 0 || filerName == nullptr) {
        free(filerName);
        if (status == 0) status = CRBL_ERROR_INVALID_NAME;
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 9795,
                        "Invalid storage system directory name %s\n", dirName.c_str());
        return status;
    }
    const std::string filer = filerName;
    free(filerName);

    std::string nfsType, nfsOptions;
    status = FileSystem::getSupNfsFsTypeMntOpts(op, filer, text(fsInfo.fs_type),
                                                text(fsInfo.fs_mnt_options), nfsType, nfsOptions);
    if (status != 0) {
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 9796,
                        "Unable to find supported NFS version on storage system %s\n",
                        filer.c_str());
        return status;
    }
    fs->m_mountOptions = nfsOptions;
    fs->m_fsType = nfsType;
    fs->m_mustResetCookie = false;
    fs->m_persistent = fsInfo.has_mnt_entry;
    bool stanza = true;
    status = stanzaFlagForRestore(fsInfo, stanza);
    if (status != 0) return status;
    fs->m_hasMountEntry = stanza;
    return fs->setFilerDirSoftPtr(dirHeld.get());
}

int SnapshotTOC::translateUpDgOfFileSystem(FileSpec* fileSpec) {
    FileSystem* fs = dynamic_cast<FileSystem*>(fileSpec);
    if (fs == nullptr) return 0;
    Operation* op = getOperation();
    STOC_fsinfo* fsInfo = nullptr;
    STOC_dginfo* dgInfo = nullptr;
    STOC_basedeviceinfo* bdInfo = nullptr;
    STOC_nfsinfo* nfsInfo = nullptr;
    int status = get_fs_info(text(fs->getObjectName()), "", fsInfo, &dgInfo, &bdInfo, &nfsInfo);
    if (status != 0) return status;
    if (dgInfo == nullptr) return 0;  // on a base device or NFS

    SoftPointer* dgSp = nullptr;
    status = DiskGroup::makeSoftPointer(op, text(dgInfo->vm_name), text(dgInfo->dg_name), dgSp);
    if (status != 0) return status;
    HeldSoftPointer dgHeld(dgSp);
    if (dgSp == nullptr) return kNoMemory;
    // The disk group stays acquired by the operation; how far the walk up gets is no failure.
    DiskGroup* dg = DiskGroup::acquire(op, status, *dgSp);
    if (dg != nullptr) dg->translate_up();
    return status;
}
