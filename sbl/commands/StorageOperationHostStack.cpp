// The host side that storage create builds on its new LUNs: the disk group, the host volume in
// it and the file system on that volume, or with nolvm the file system directly on the one LUN.
// Every object made here stays in the create's run: the create's end releases the objects once
// and, after a failure, its clean-up removes what the flags say was made.
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"

// Builds the host objects of a storage create from the bottom up, each step using what the
// previous one left in the CreateRun: the disk group from run.metaDevices, the volume from run.dg,
// the file system from run.hv. With nolvm the file system is made through one path of the single
// device instead. Each creation hands back a soft pointer, which the run takes over and which is
// then acquired as an object to prove that it can be used. createdHostStackFileSpecs reads the
// resulting flags to name what was made.
#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// A failed step whose callee answered 0 still ends the command with a failure.
int failed(int status) {
    return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
}

}  // namespace

// The element type decides how far the stack goes: DG builds the group, HVOL the group and volume,
// FS all three, and FS with nolvm only the file system. A plain LUN builds nothing here. The
// response is touched only for a provisioning create, after each needed step has succeeded.
int StorageOperation::createHostStack(CreateRun& run, void* response) {
    const bool fileSystem = m_element_type == CMD_ELEMENT_FS;
    const bool buildsDiskGroup = m_element_type == CMD_ELEMENT_DG ||
                                 m_element_type == CMD_ELEMENT_HVOL || (fileSystem && !run.nolvm);
    const bool buildsHostVolume = m_element_type == CMD_ELEMENT_HVOL || (fileSystem && !run.nolvm);

    int status = 0;
    // The order matters, since the volume step needs run.dg and the file system step needs run.hv.
    // The first failure returns and leaves the earlier objects in the run.
    if (buildsDiskGroup && (status = createStackDiskGroup(run)) != 0) return status;
    if (buildsHostVolume && (status = createStackHostVolume(run)) != 0) return status;
    if (fileSystem && (status = createStackFileSystem(run)) != 0) return status;
    printOutput("\n");

    if (!m_kvapiProvisionCreate) return 0;
    return fillCreateStorageResult(run, response);
}

// Creates the group over all devices in run.metaDevices. Success leaves run.dgSp, run.dg and
// run.dgCreated set together; a failed acquire leaves run.dgSp set with the flag still false.
int StorageOperation::createStackDiskGroup(CreateRun& run) {
    SoftPointer* dgSp = nullptr;
    int status = DiskGroup::createDiskGroup(m_dg_name, run.metaDevices, dgSp,
                                            StorageInterface::Instance().GetVMType(), run.fsNamed,
                                            run.dgNamed, run.hvNamed, this);
    HeldSoftPointer made(dgSp);
    // A status of 0 without a pointer counts as failure too, and failed() turns it into an
    // internal error.
    if (status != 0 || dgSp == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: DiskGroup::createDiskgroup failed for %s => %d\n",
                 m_dg_name.c_str(), status);
        printOutput("\t" + m_dg_name + " creation *failed*\n");
        return failed(status);
    }
    // The run now owns the soft pointer, so it outlives this method; dgSp still points to it for
    // the acquire below.
    run.dgSp = std::move(made);

    // Not yet marked as made: when the group cannot be taken up, the clean-up removes only the
    // LUNs and the group stays for the administrator.
    run.dg.reset(DiskGroup::acquire(this, status, *dgSp));
    if (status != 0 || run.dg == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: DiskGroup::acquire failed for %s => %d\n",
                 m_dg_name.c_str(), status);
        printOutput("\t" + m_dg_name + " *failed*\n");
        return failed(status);
    }
    CRBL_ASSERT(run.dg->exists());
    printOutput("\t" + run.dg->getTypeWord() + " " + run.dg->getDgName() + " created\n");
    // Set last, after the group has been acquired, because createdHostStackFileSpecs offers the
    // group for removal on the strength of this flag.
    run.dgCreated = true;
    return 0;
}

// Needs the group acquired by createStackDiskGroup. It sets no flag of its own:
// createdHostStackFileSpecs names the disk group, not the volume inside it.
int StorageOperation::createStackHostVolume(CreateRun& run) {
    CRBL_ASSERT(run.dg != nullptr && run.dgCreated);
    // Repeats the null test as a plain return, so the dereference below does not depend on how the
    // assertion behaves.
    if (run.dg == nullptr) return CRBL_ERROR_INTERNAL_ERROR;

    SoftPointer* hvSp = nullptr;
    int status = run.dg->createHostVolume(m_hv_name, hvSp);
    HeldSoftPointer made(hvSp);
    if (status != 0 || hvSp == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: createHostVolume failed, dg %s, hv %s, => %d",
                 m_dg_name.c_str(), m_hv_name.c_str(), status);
        printOutput("\t" + m_hv_name + " creation *failed*\n");
        return failed(status);
    }
    run.hvSp = std::move(made);

    run.hv.reset(HostVolume::acquire(this, status, *hvSp));
    if (status != 0 || run.hv == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: HostVolume::acquire failed for %s => %d",
                 m_hv_name.c_str(), status);
        printOutput("\t" + m_hv_name + " *failed*\n");
        return failed(status);
    }
    CRBL_ASSERT(run.hv->exists());
    printOutput("\thost volume " + run.hv->getShortName() + " created\n");
    return 0;
}

// Both branches must leave run.fsSp set, since the shared acquire at the end dereferences it. They
// differ in what the file system sits on: a host volume, or a device path with nolvm.
int StorageOperation::createStackFileSystem(CreateRun& run) {
    const command_info* info = getCmdInfo();
    const bool persistent = run.persistent;
    // Missing command info or missing options become an empty string, because a std::string must
    // not be built from a null pointer.
    std::string mountOptions = info != nullptr && info->mntopts != nullptr ? info->mntopts : "";

    int status = 0;
    if (run.nolvm) {
        status = createStackRawFileSystem(run, persistent, mountOptions);
        if (status != 0) return status;
    } else {
        CRBL_ASSERT(run.hv != nullptr);
        if (run.hv == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        SoftPointer* fsSp = nullptr;
        status =
            run.hv->createFileSystem(m_fs_name, m_fsopts, m_fstype, persistent, mountOptions, fsSp);
        HeldSoftPointer made(fsSp);
        if (status != 0 || fsSp == nullptr) {
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::create: createFileSystem failed, dg %s, hv %s, mount pt "
                     "%s,return code %d",
                     m_dg_name.c_str(), m_hv_name.c_str(), m_fs_name.c_str(), status);
            printOutput("\t" + m_fs_name + " creation *failed*\n");
            return failed(status);
        }
        // The file system lies in the disk group, whose removal takes it along.
        run.fsSp = std::move(made);
    }

    run.fs.reset(FileSystem::acquire(this, status, *run.fsSp));
    if (status != 0 || run.fs == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: FileSystem::acquire failed for %s => %d",
                 m_fs_name.c_str(), status);
        printOutput("\t" + m_fs_name + " *failed*\n");
        return failed(status);
    }
    CRBL_ASSERT(run.fs->exists());
    printOutput(std::string("\tfile system ") + run.fs->getObjectName() + " created\n");
    return 0;
}

// Makes the file system on one path of the only device, preferring the path the device itself
// names. On success it sets run.fsSp and run.rawFsCreated, and run.rawPd stays held in the run.
int StorageOperation::createStackRawFileSystem(CreateRun& run, bool persistent,
                                               std::string& mountOptions) {
    CRBL_ASSERT(run.metaDevices.size() == 1);
    // One file system cannot span several LUNs without a volume manager, so any count but one is
    // refused.
    if (run.metaDevices.size() != 1 || run.metaDevices.front() == nullptr)
        return CRBL_ERROR_INTERNAL_ERROR;

    int status = 0;
    Held<MetaDevice> md(MetaDevice::acquire(this, status, *run.metaDevices.front()));
    if (status != 0 || !md) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::create MetaDevice::acquire failed => %d\n", status);
        printOutput("\t" + m_fs_name + " *failed*\n");
        return failed(status);
    }

    // The device's paths belong to it: keep a copy of the chosen one past its release.
    SoftPointer* chosen = nullptr;
    status = md->getPreferredPhysicalDevice(chosen);
    // Only "not found" leads to the fallback; other errors keep their status and fail below. With
    // paths p0 and p1 and no preferred one, p0 is used, a warning is reported and status returns
    // to 0. With no paths at all, "not found" remains and is returned.
    if (status == CRBL_ERROR_NOT_FOUND) {
        std::list<SoftPointer*> paths;
        md->getPhysicalDeviceSoftPtrs(paths);
        CRBL_ASSERT(!paths.empty());
        chosen = paths.empty() ? nullptr : paths.front();
        if (chosen != nullptr) {
            reportError("StorageOperation", "???", 0, CRBL_WARNING_LEVEL, 1768,
                        "Could not find primary device on which to create file system %s. Using "
                        "%s\n",
                        m_fs_name.c_str(), chosen->getName().c_str());
            status = 0;
        }
    }
    CRBL_ASSERT(status == 0);
    if (status != 0 || chosen == nullptr) {
        md.reset();
        printOutput("\t" + m_fs_name + " *failed*\n");
        return failed(status);
    }
    // The copy must be made before the reset, because chosen may point into the device's own path
    // list.
    const SoftPointer pathSp(*chosen);
    md.reset();

    run.rawPd.reset(PhysicalDevice::acquire(this, status, pathSp));
    if (status != 0 || run.rawPd == nullptr) {
        printOutput("\t" + m_fs_name + " *failed*\n");
        return failed(status);
    }
    SoftPointer* fsSp = nullptr;
    status =
        run.rawPd->createFileSystem(m_fs_name, m_fsopts, m_fstype, persistent, mountOptions, fsSp);
    HeldSoftPointer made(fsSp);
    if (status != 0 || fsSp == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: createFileSystem failed, pd %s, mount pt %s,return "
                 "code %d",
                 run.rawPd->getObjectName(), m_fs_name.c_str(), status);
        printOutput("\t" + m_fs_name + " creation *failed*\n");
        return failed(status);
    }
    run.fsSp = std::move(made);
    // No disk group exists in this case, so this flag is what lets createdHostStackFileSpecs name
    // the file system itself.
    run.rawFsCreated = true;
    return 0;
}

// Names the one outermost object made: the raw file system, or else the disk group, which stands
// for the volume and file system in it. A group that was created but could not be acquired gives
// an empty list, as dgCreated is still false. The pointers remain owned by the run, so the list
// must not outlive it or free them.
std::list<SoftPointer*> StorageOperation::createdHostStackFileSpecs(const CreateRun& run) {
    if (run.rawFsCreated && run.fsSp != nullptr) return {run.fsSp.get()};
    if (run.dgCreated && run.dgSp != nullptr) return {run.dgSp.get()};
    return {};
}
