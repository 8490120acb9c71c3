// The host-side objects of a file system about to be connected: its mount point (and the disk
// group and host volume under it) checked and made in the storage-layer registry before
// anything changes on the host or the storage system.
#include <cassert>
#include <list>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr uint32_t kScsiProtocol = 2;

// What the preparation holds; released and deleted on every exit.
struct Prepared {
    // The body runs before the members are destroyed, so each object is released while its soft
    // pointer still exists. The order is the reverse of how they are acquired: volume, group, file
    // system.
    ~Prepared() {
        if (hv != nullptr) HostVolume::release(hv);
        if (dg != nullptr) DiskGroup::release(dg);
        if (fs != nullptr) FileSystem::release(fs);
    }
    HeldSoftPointer fsSp;
    HeldSoftPointer dgSp;
    HeldSoftPointer hvSp;
    FileSystem* fs = nullptr;
    DiskGroup* dg = nullptr;
    HostVolume* hv = nullptr;
};

}  // namespace

// On success fileSpec is a new soft pointer that passes to the caller: the file system itself with
// nolvm, otherwise the disk group under it. On failure it is null. The objects are only filled in
// here; connectFileSystem activates them later.
int StorageOperation::prepareStorageConnectFileSystem(SoftPointer*& fileSpec) {
    fileSpec = nullptr;
    const command_info* info = getCmdInfo();
    const bool nolvm = info != nullptr && info->nolvm != 0;
    // A command without info counts as using a volume manager and a persistent mount.
    const bool persistent = !(info != nullptr && info->nopersist != 0);

    const std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                             ? OsAssistant::getAssistants()
                                             : std::list<OsAssistant*>();
    assert(oses.size() == 1);
    if (oses.empty()) return CRBL_ERROR_NOT_FOUND;
    OsAssistant* os = oses.front();

    const std::string fsType = StorageInterface::Instance().GetFSType();
    FsAssistant* fsAssistant =
        FsAssistant::assistantList != nullptr ? FsAssistant::getAssistant(fsType) : nullptr;
    // Has to pass before the assistant is used, because the lookup above gives null when no
    // assistants are registered.
    int status = checkFsAssistant(fsAssistant);
    if (status != 0) return status;
    fsAssistant->getType(m_fstype);

    std::list<std::string> reservedNames;
    // The mount point is checked before makeCname builds anything from it, so a refused name
    // leaves no object behind.
    status = FileSystem::checkAndGenerateName(reservedNames, this, m_fs_name, os, "", -1);
    if (status != 0) {
        ST_TRACE(CRBL_VERBOSE_LEVEL,
                 "StorageOperation::prepareStorageConnectFileSystem: "
                 "FileSystem::checkAndGenerateName failed for %s => %d\n",
                 m_fs_name.c_str(), status);
        return status;
    }

    Prepared held;
    SoftPointer* fsSp = nullptr;
    status = FileSystem::makeCname(this, m_fs_name, fsSp);
    // Handed over before status is tested, so an early return still frees it. The group and volume
    // pointers below are treated the same way.
    held.fsSp.reset(fsSp);
    if (status != 0) return status;
    held.fs = FileSystem::acquire(this, status, *held.fsSp);
    if (held.fs == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // The object may carry settings from earlier use, so these are set again from this command.
    held.fs->m_mountOptions.clear();
    held.fs->m_fsType = m_fstype;
    held.fs->m_persistent = persistent;
    held.fs->m_mustResetCookie = false;

    bool multiLine = false;
    std::string errorText;
    status = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 8000,
                    "Unable to get this particular OS has MultiLine mount entry\n");
        return status;
    }
    // On an OS without multi-line mount entries m_hasMountEntry is left as it is.
    if (multiLine) held.fs->m_hasMountEntry = persistent;
    held.fs->setProtocol(kScsiProtocol);

    if (nolvm) {
        // A new copy is returned, since held deletes its own pointer on the way out.
        fileSpec = new SoftPointer(*held.fsSp);
        return 0;
    }

    // Both names must be known by now. Unlike create, the checks below are given an empty base
    // name, so the mount point does not supply a missing one.
    assert(!m_hv_name.empty() && !m_dg_name.empty());
    VmAssistant* vm = nullptr;
    status = getVmAssistant(vm);
    if (status != 0 || vm == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::prepareStorageConnectFileSystem:failed to find Volume "
                 "Manager\n");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    const std::string vmType = vm->getName();
    if (vmType.empty())
        reportError("StorageOperation", "???", 0, CRBL_ADMINERROR_LEVEL, 1800,
                    "Kelvane could not get volume manager type");

    // A host connect takes the group and volume names as given. For a storage connect the same two
    // lists go through both checks, so what the group check puts into them is there for the volume
    // check.
    if (getCmdType() != HOST_CONNECT) {
        std::list<std::string> reservedDgs, reservedHvs;
        status =
            DiskGroup::checkAndGenerateName(reservedDgs, reservedHvs, this, m_dg_name, vm, "", -1);
        if (status != 0) {
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::prepareStorageConnectFileSystem: "
                     "DiskGroup::checkAndGenerateName failed for %s => %d\n",
                     m_dg_name.c_str(), status);
            return status;
        }
        status = HostVolume::checkAndGenerateName(reservedHvs, {}, reservedDgs, this, m_hv_name,
                                                  m_dg_name, vm, "", -1);
        if (status != 0) {
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::prepareStorageConnectFileSystem: "
                     "HostVolume::checkAndGenerateName failed for %s => %d\n",
                     m_hv_name.c_str(), status);
            return status;
        }
    }

    SoftPointer* dgSp = nullptr;
    status = DiskGroup::makeSoftPointer(this, vmType, m_dg_name, dgSp);
    held.dgSp.reset(dgSp);
    if (status != 0) return status;
    held.dg = DiskGroup::acquire(this, status, *held.dgSp);
    if (held.dg == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    SoftPointer* hvSp = nullptr;
    status = HostVolume::makeCname(this, vmType, m_dg_name, m_hv_name, hvSp);
    held.hvSp.reset(hvSp);
    if (status != 0) return status;
    held.hv = HostVolume::acquire(this, status, *held.hvSp);
    if (held.hv == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    std::string configInfo;
    errorText.clear();
    status = vm->makeDefaultDiskGroupConfigInfo(held.hv->getShortName(), configInfo, errorText);
    assert(status == 0);
    // The configuration is built from the volume's short name but kept in the group, which is the
    // object that connect activates.
    held.dg->m_dgConfigInfo = configInfo;

    // The volume records its mount point here and the group lists the volume below. Together they
    // form the path from the returned group to the file system, so neither can be dropped.
    held.hv->setRecordedMountPoint(held.fs->getObjectName(), m_fstype);
    // A group object kept from an earlier command of the process may list the volume already.
    if (!SoftPointer::find(held.dg->m_hvolSoftPtrList, held.hvSp.get()))
        held.dg->addHostVolumeSoftPtr(new SoftPointer(*held.hvSp));

    fileSpec = new SoftPointer(*held.dgSp);
    return 0;
}
