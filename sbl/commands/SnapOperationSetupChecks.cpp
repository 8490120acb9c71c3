// The host entities a snapshot create or restore cannot handle: root disk groups, boot and swap
// devices, and shared together with dedicated disk groups in one command.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"

namespace {

// Walks the file specs of a create or restore and refuses the command at the first one that lies
// on something it cannot handle. Each file spec under a volume manager is followed to its disk
// group, and from there to all host volumes of that group, which are tested as boot and swap
// devices. The names of shared and dedicated groups are gathered on the way and compared after the
// loop, as a mixture shows only once all are known. The walk also leaves the device type in the
// operation, where the set-up reads it to decide on cluster execution.
constexpr int kNotSupported = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";

// Begins with a blank because it is appended to a sentence. For "swap device" and "swapvol" it
// gives " on swap device (swapvol)." and then the request to resubmit without it.
std::string refusalTail(const std::string& what, const std::string& name) {
    return " on " + what + " (" + name + ").\n" +
           " Please resubmit your request, leaving out the " + what + " (" + name + ").\n";
}

}  // namespace

// Returns 0 only if no file spec was refused. Some failures return without a report from here;
// checkExistingFileSpecs adds its own for any non-zero status.
int SnapOperation::checkForUnsupportedFileSpecs(const std::list<SoftPointer*>& fileSpecSps) {
    const char* typeName = getCommandTypeName(getCmdType());
    std::string sharedDgs;
    std::string dedicatedDgs;

    for (SoftPointer* sp : fileSpecSps) {
        if (sp == nullptr) continue;
        int status = 0;
        Held<FileSpec> held(FileSpec::acquire(this, status, *sp));
        // A null object with status 0 still has to stop the command, so an internal error takes
        // the place of the 0.
        if (!held) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
        FileSpec* fileSpec = held.get();
        // Missing file specs are no matter for this check: init has already refused them for a
        // create, and a restore may have some.
        if (!fileSpec->exists()) continue;

        bool volMgr = false;
        status = FileSpec::isVolMgr(fileSpec, volMgr);
        if (status != 0) return status;
        const std::string className = sp->getClassName();
        const std::string specName = fileSpec->getObjectName() ? fileSpec->getObjectName() : "";

        if (!volMgr) {
            if (className == "FileSystem") {
                // The cast relies on the class name in the soft pointer matching the object
                // acquired through it.
                status = static_cast<FileSystem*>(fileSpec)->isSupported();
                if (status != 0) return status;
            }
            continue;  // a host file, or a file system directly on LUNs
        }

        // Released before the soft pointer it was acquired by.
        HeldSoftPointer ownedDgSp;
        // Declared after the soft pointer's holder because locals are destroyed in reverse order;
        // swapping the two declarations would free the soft pointer while the disk group is still
        // held.
        Held<DiskGroup> group;
        SoftPointer* dgSp = nullptr;
        status = fileSpec->getDiskGroupSoftPtr(dgSp);
        // The holder takes the pointer before the status is looked at, so a pointer handed out
        // together with an error is freed as well.
        ownedDgSp.reset(dgSp);
        if (status != 0 || dgSp == nullptr) {
            // A call that succeeds but yields no disk group is turned into "not found", since
            // returning its 0 would accept the file spec unchecked.
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 2014,
                        "%s: unable to get disk group object related to filespec %s\n", typeName,
                        specName.c_str());
            return status;
        }
        group.reset(DiskGroup::acquire(this, status, *dgSp));
        if (!group) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
        DiskGroup* dg = group.get();
        const std::string dgName = dg->getObjectName() ? dg->getObjectName() : "";

        bool root = false;
        status = dg->isRoot(root);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1148,
                        "%s: unable to check if disk group %s is rootdg\n", typeName,
                        dgName.c_str());
            return status;
        }
        if (root) {
            // If the user named the disk group itself, the short text is enough. For another file
            // spec the text names it first, so that the user sees which argument led to the root
            // disk group.
            std::string text = className == "DiskGroup"
                                   ? std::string("Operation is not supported")
                                   : "Operation on " + fileSpec->getTypeWord() + " " + specName +
                                         " requires unsupported operation";
            text += refusalTail("root disk group", dgName);
            reportError(kObjName, kClassName, kNotSupported, CRBL_COMMANDERROR_LEVEL, 1149, "%s",
                        text.c_str());
            return kNotSupported;
        }

        bool shared = false;
        status = dg->isShared(shared);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1979,
                        "%s: unable to check if disk group %s is shared or dedicated\n", typeName,
                        dgName.c_str());
            return status;
        }
        // Each disk group overwrites the value of the one before. That does no harm, because a
        // mixture is refused after the loop, so on success all groups agree. If no file spec is
        // under a volume manager, the value is not touched here.
        setDeviceType(shared ? 1 : 0);
        (shared ? sharedDgs : dedicatedDgs) += " " + dgName;

        std::list<SoftPointer*> hostVolumes;
        // The volumes of the whole group are fetched, not just the one behind the file spec, so a
        // harmless file system is refused if its disk group also holds a swap volume.
        status = dg->getHostVolumeSoftPtrs(hostVolumes);
        if (status != 0) {
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1150,
                        "%s: unable to get host volumes from disk group %s\n", typeName,
                        dgName.c_str());
            return status;
        }
        // The disk group's own soft pointers stay valid until it is translated again, which
        // nothing below does.
        for (SoftPointer* hvSp : hostVolumes) {
            if (hvSp == nullptr) continue;
            int hvStatus = 0;
            Held<HostVolume> volume(HostVolume::acquire(this, hvStatus, *hvSp));
            if (!volume) continue;
            HostVolume* hv = volume.get();
            const std::string hvName = hv->getObjectName() ? hv->getObjectName() : "";
            bool answer = false;
            // The boot test comes before the swap test, so a device that is both is refused as a
            // boot device. The same flag then serves the swap test.
            status = hv->isBootDevice(answer);
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1151,
                            "%s: unable to check if device %s is boot device\n", typeName,
                            hvName.c_str());
                return status;
            }
            if (answer) {
                const std::string text =
                    "Operation is not supported" + refusalTail("root file system", hvName);
                reportError(kObjName, kClassName, kNotSupported, CRBL_COMMANDERROR_LEVEL, 1152,
                            "%s", text.c_str());
                return kNotSupported;
            }
            status = hv->isSwapDevice(answer);
            if (status != 0) {
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1153,
                            "%s: unable to check if device %s is swap device\n", typeName,
                            hvName.c_str());
                return status;
            }
            if (answer) {
                const std::string text =
                    "Operation is not supported" + refusalTail("swap device", hvName);
                reportError(kObjName, kClassName, kNotSupported, CRBL_COMMANDERROR_LEVEL, 1154,
                            "%s", text.c_str());
                return kNotSupported;
            }
        }
    }

    // Both lists filled means that the device type reflects only the last group seen. With shared
    // group "dgs" and dedicated group "dgd" the command is refused and both are named; two shared
    // groups pass.
    if (!sharedDgs.empty() && !dedicatedDgs.empty()) {
        const std::string text = "Operation attempted on both shared dgs: " + sharedDgs +
                                 " and dedicated dgs: " + dedicatedDgs + " together." +
                                 "Unsupported operation. Please reissue the command with only "
                                 "shared dgs or" +
                                 "only dedicated dgs or one dg at a time.";
        reportError(kObjName, kClassName, kNotSupported, CRBL_COMMANDERROR_LEVEL, 1980, "%s",
                    text.c_str());
        return kNotSupported;
    }
    return 0;
}
