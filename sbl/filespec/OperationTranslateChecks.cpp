// Consistency checks run before a snapshot, restore or removal command changes anything: the
// host objects the user named must agree with the configured stack, be reachable, cover whole
// disk groups (a disk group is always snapshot and restored as a whole), not be resynchronising
// mirrors, and lie on storage the command may touch.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kDgType = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_DG_TYPE);
constexpr int kFsType = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_FS_TYPE);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kSyncRunning = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INTERNAL_ERROR);

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), caseInsensitiveCharEqual);
}

// Appends to list the host volumes of more that it does not name yet (by class and name).
void appendNew(std::list<SoftPointer*>& list, const std::list<SoftPointer*>& more) {
    for (SoftPointer* sp : more)
        if (sp != nullptr && !SoftPointer::find(list, sp)) list.push_back(sp);
}

// The disk groups under the existing volume-manager entities of a list, each once; the
// host volumes named (borrowed from those entities) beside them. The caller releases every
// disk group in dgs, also after a failure.
struct DiskGroupWalk {
    std::list<DiskGroup*> dgs;
    std::list<SoftPointer*> namedHvs;

    int collect(Operation* operation, const std::list<SoftPointer*>& fileSpecSps, bool withHvs) {
        for (const SoftPointer* sp : fileSpecSps) {
            int status = 0;
            Held<FileSpec> fileSpec(FileSpec::acquire(operation, status, *sp));
            if (!fileSpec) return status;
            status = add(operation, fileSpec.get(), withHvs);
            fileSpec.reset();
            if (status != 0) return status;
        }
        return 0;
    }

    int add(Operation* operation, FileSpec* fileSpec, bool withHvs) {
        if (!fileSpec->exists()) return 0;
        bool volMgr = false;
        int status = FileSpec::isVolMgr(fileSpec, volMgr);
        if (status != 0 || !volMgr) return status;
        if (withHvs) {
            // A disk group answers with its whole list in place of the one it is given: each
            // named entity answers into a list of its own, so that what the others named stays.
            std::list<SoftPointer*> own;
            status = fileSpec->getHostVolumeSoftPtrs(own);
            if (status != 0) return status;
            appendNew(namedHvs, own);
        }
        SoftPointer* dgSp = nullptr;
        status = fileSpec->getDiskGroupSoftPtr(dgSp);
        if (status != 0) return status;
        if (dgSp == nullptr) return 0;
        HeldSoftPointer owned(dgSp);
        for (DiskGroup* dg : dgs) {
            if (std::string(dg->getClassName()) == dgSp->getClassName() &&
                dg->getObjectName() == dgSp->getName())
                return 0;
        }
        DiskGroup* dg = DiskGroup::acquire(operation, status, *dgSp);
        if (dg == nullptr) return status;
        dgs.push_back(dg);
        return 0;
    }

    void releaseAll() {
        for (DiskGroup* dg : dgs) DiskGroup::release(dg);
        dgs.clear();
    }
};

}  // namespace

int FileSpecOperation::checkAllFsForSupport(DiskGroup* dg) {
    CRBL_ASSERT(dg != nullptr);
    const std::string vmType = StorageInterface::Instance().GetVMType();
    if (!equalsIgnoringCase(dg->getContext(), vmType)) {
        reportError("FileSpecOperation", "???", kDgType, CRBL_COMMANDERROR_LEVEL, 2110,
                    "diskgroup type for %s not as configured: %s\n", dg->getDgName().c_str(),
                    vmType.c_str());
        return kDgType;
    }
    bool root = false;
    if (dg->isRoot(root) == 0 && root) return 0;

    const std::string fsType = StorageInterface::Instance().GetFSType();
    FsAssistant* fsAssistant =
        FsAssistant::assistantList != nullptr ? FsAssistant::getAssistant(fsType) : nullptr;
    const std::string assistantType = fsAssistant != nullptr ? fsAssistant->getName() : "";
    std::list<SoftPointer*> fileSystems;
    int status = dg->getFileSystemSoftPtrs(fileSystems);
    if (status != 0) return status;
    for (const SoftPointer* sp : fileSystems) {
        Held<FileSystem> fs(FileSystem::acquire(this, status, *sp));
        if (!fs) return status;
        const std::string type = fs->getFsType();
        fs.reset();
        if (!equalsIgnoringCase(type, assistantType)) {
            reportError("FileSpecOperation", "???", kFsType, CRBL_COMMANDERROR_LEVEL, 2111,
                        "filesystem type for %s not as configured: %s\n", type.c_str(),
                        fsType.c_str());
            return kFsType;
        }
    }
    return 0;
}

int FileSpecOperation::checkFileSpecsAccessible() {
    std::string text;
    bool failed = false;
    for (const SoftPointer* sp : m_fileSpecList) {
        int status = 0;
        Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
        if (!fileSpec) {
            text += "INTERNAL ERROR";
            failed = true;
            break;
        }
        if (dynamic_cast<FileSystem*>(fileSpec.get()) != nullptr) {
            const std::string path = sp->getName();
            struct stat info;
            if (::stat(path.c_str(), &info) != 0) {
                const int error = errno;
                text += "Mount point " + path +
                        " is not accessible, reason: " + std::strerror(error) + "\n";
                failed = true;
            }
        }
    }
    if (!failed) return 0;
    reportError("FileSpecOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 2657,
                "%s", text.c_str());
    return CRBL_ERROR_NOT_FOUND;
}

int FileSpecOperation::checkFileSpecsForAllHostVolumes() {
    std::string verb, action, closing, tail;
    switch (getCmdType()) {
        case SNAP_RESTORE:
        case KVAPI_SNAPSHOT_RESTORE:
        case KVAPI_DATASET_SNAP_RESTORE:
            verb = "restore";
            action = "restores";
            closing = "If you continue entire disk group(s) will be restored.\n";
            break;
        case SNAP_CREATE:
        case KVAPI_SNAPSHOT_CREATE:
            verb = "create";
            action = "creates snapshot of";
            closing = "If you continue snapshot will be created for entire disk group(s).\n";
            tail = " when the snapshot is restored";
            break;
        default:
            return 0;
    }

    DiskGroupWalk walk;
    int status = walk.collect(this, m_fileSpecList, true);
    std::list<SoftPointer*> dgHvs;
    for (DiskGroup* dg : walk.dgs) {
        if (status != 0) break;
        std::list<SoftPointer*> own;
        status = dg->getHostVolumeSoftPtrs(own);
        appendNew(dgHvs, own);
    }
    if (status != 0) {
        walk.releaseAll();
        return status;
    }
    std::list<SoftPointer*> missing, namedOnly;
    SoftPointer::collectFileSpecs(dgHvs, walk.namedHvs, missing, namedOnly);
    CRBL_ASSERT(namedOnly.empty());
    if (missing.empty()) {
        walk.releaseAll();
        return 0;
    }

    // Names of the host volumes and their file systems.
    auto hvName = [this](const SoftPointer& sp, std::string& name, std::string& mountPoint) {
        int rc = 0;
        Held<HostVolume> hv(HostVolume::acquire(this, rc, sp));
        if (!hv) return rc;
        name = hv->m_shortName.empty() ? sp.getName() : hv->m_shortName;
        SoftPointer* fsSp = nullptr;
        mountPoint.clear();
        if (hv->getFileSystem(fsSp) == 0 && fsSp != nullptr) mountPoint = fsSp->getName();
        hv.reset();
        return 0;
    };
    std::string missingText, groups, volumes, fileSystems, bareVolumes;
    for (const SoftPointer* sp : missing) {
        std::string name, mountPoint;
        status = hvName(*sp, name, mountPoint);
        if (status != 0) break;
        missingText += name + " ";
    }
    for (DiskGroup* dg : walk.dgs) groups += dg->getDgName() + " ";
    for (const SoftPointer* sp : dgHvs) {
        if (status != 0) break;
        std::string name, mountPoint;
        status = hvName(*sp, name, mountPoint);
        if (status != 0) break;
        volumes += name + " ";
        if (!mountPoint.empty())
            fileSystems += mountPoint + " ";
        else
            bareVolumes += name + " ";
    }
    if (status != 0) {
        walk.releaseAll();
        return status;
    }
    std::string hint;
    if (!fileSystems.empty()) {
        hint = "\tkelvane snap " + verb + " -fs " + fileSystems;
        if (!bareVolumes.empty()) hint += "-hostvol " + bareVolumes;
        hint += "\n";
    }
    const std::string explanation = "This command " + action + " entire disk group(s). " +
                                    "It is recommended that all disk groups be specified on " +
                                    "the command line, or all host volumes and/or file systems. " +
                                    "Your command line did not specify " +
                                    std::to_string(missing.size()) +
                                    " additional host volumes which will also be restored" + tail +
                                    ": \n\t" + missingText + "\n";

    const command_info* info = getCmdInfo();
    const bool force = info != nullptr && info->force != 0;
    const bool noPrompt = (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
    int result = 0;
    if (!force) {
        reportError("FileSpecOperation", "???", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1138,
                    "%s\nPlease use -force option or specify any of the following in the command "
                    "line:\n\tkelvane snap %s -dg %s\n\tkelvane snap %s -hostvol %s\n%s",
                    explanation.c_str(), verb.c_str(), groups.c_str(), verb.c_str(),
                    volumes.c_str(), hint.c_str());
        result = kInvalidCmd;
    } else if (!noPrompt) {
        bool yes = false;
        result = askYesNo(explanation + "\n" + closing + "Do you want to continue? (y/n) ", yes);
        if (result == 0 && !yes) {
            reportError("FileSpecOperation", "???", kUserAborted, CRBL_ADMINERROR_LEVEL, 1601,
                        "Operation aborted at user request\n");
            result = kUserAborted;
        }
    }
    walk.releaseAll();
    return result;
}

int FileSpecOperation::checkIfDgMirroringVolumes() {
    DiskGroupWalk walk;
    int status = walk.collect(this, m_fileSpecList, false);
    if (status != 0) {
        walk.releaseAll();
        return status;
    }
    const std::string vmType = StorageInterface::Instance().GetVMType();
    VmAssistant* vm =
        VmAssistant::assistantList != nullptr ? VmAssistant::getAssistant(vmType) : nullptr;
    std::list<std::string> syncing;
    if (vm != nullptr && !walk.dgs.empty()) {
        bool capable = false;
        std::string errorText;
        status = vm->hasCapability(eVmDgSupportMirroringLvol, capable, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", CRBL_ERROR_INTERNAL_ERROR,
                        CRBL_COMMANDERROR_LEVEL, 9740, "Internal Error. VM capability failed\n");
            walk.releaseAll();
            return CRBL_ERROR_INTERNAL_ERROR;
        }
        for (DiskGroup* dg : walk.dgs) {
            if (!capable) break;
            bool running = false;
            errorText.clear();
            status = vm->checkDiskgroupMirroringLvol(dg->getDgName(), running, errorText);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9741,
                            "Error while checking for volume sync: %s\n", errorText.c_str());
                walk.releaseAll();
                return status;
            }
            if (running &&
                std::find(syncing.begin(), syncing.end(), dg->getDgName()) == syncing.end())
                syncing.push_back(dg->getDgName());
        }
    }
    int result = 0;
    if (!syncing.empty()) {
        std::string names;
        for (const std::string& name : syncing) names += (names.empty() ? "" : ", ") + name;
        const std::string text =
            "Could not start the Operation. Volume(s) sync is happening in the background that "
            "involves following\nDisk group(s) - " +
            names + "." +
            "\nPlease use 'vxtask list' or 'vxtask monitor' command to view the progress.\n";
        reportError("FileSpecOperation", "???", kSyncRunning, CRBL_ADMINERROR_LEVEL, 9742, "%s",
                    text.c_str());
        result = kSyncRunning;
    }
    walk.releaseAll();
    return result;
}

int FileSpecOperation::checkLunsOnRestrictedTwinvols(const std::list<SoftPointer*>& ffileSps,
                                                     bool& restricted) {
    restricted = false;
    for (const SoftPointer* sp : ffileSps) {
        // Taken by its own class: the list may hold storage directories beside the LUNs, and
        // the question is about the volume either lies on.
        int status = 0;
        Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
        if (!file) return status;
        SoftPointer* volSp = file->getFilerVolSoftPtr();
        Held<FilerVolume> volume(volSp != nullptr ? FilerVolume::acquire(this, status, *volSp)
                                                  : nullptr);
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        status = volume->checkRestrictedTwinvol(restricted);
        if (status != 0 || restricted) return status;
    }
    return 0;
}

int FileSpecOperation::verifyForAllFilerObjectsCloned(const std::list<SoftPointer*>& ffileSps,
                                                      bool& allCloned, std::string& message) {
    allCloned = true;
    message.clear();
    // Where clones may have been split (the command's split option or the setting), a volume
    // without a clone parent may still be a clone this product made: only a table of contents
    // that describes the volume tells. The option alone never lets an original pass.
    std::string split;
    int status = getEnableSplitClone(split);
    if (status != 0) return status;

    std::string lunText, volumeText;
    for (const SoftPointer* sp : ffileSps) {
        // The list holds LUNs and storage directories: take each by its own class.
        Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
        if (!file) return status;
        SoftPointer* volSp = file->getFilerVolSoftPtr();
        Held<FilerVolume> volume(volSp != nullptr ? FilerVolume::acquire(this, status, *volSp)
                                                  : nullptr);
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string volumeName = volume->getLongName();
        // Read only where asked: every answer is a read of the volume's table.
        auto productClone = [&]() {
            std::string twinvolType;
            if (!volume->getCloneParentVolume().empty())
                volume->getTwinvolType(twinvolType);
            else if (split != "off")
                volume->getTwinvolTypeFromTOC(twinvolType);
            return twinvolType == "restricted" || twinvolType == "unrestricted";
        };
        auto volumeNotCloned = [&]() {
            if (volume->getCloneParentVolume().empty() && !productClone()) {
                volumeText += " " + volumeName;
                allCloned = false;
            }
        };
        bool isLun = false;
        if (sp->getName() != volumeName) {
            status = volume->hasViziz(*sp, isLun, false);
            if (status != 0) return status;
        }
        auto* lun = dynamic_cast<Viziz*>(file.get());
        if (sp->getName() == volumeName || !isLun || lun == nullptr) {
            // A directory inside a snapshot (what a read-only connect mounts) is no live
            // data: the removal leaves it alone on the storage system, so it passes.
            if (sp->getName().find("/.snapshot") == std::string::npos) volumeNotCloned();
        } else if (lun->getBackingSnapshot().empty()) {
            // A LUN that is no LUN clone is the clone's own only when its volume holds a table
            // of contents that describes that very volume (a volume cloned by hand from one of
            // ours holds a copy naming ours, and an original none), and nothing made it or
            // changed it after the table, on either kind of storage system. The connect that
            // made a volume clone writes its LUNs itself (the disk set is imported, the file
            // system mounted) after it wrote the clone's table: on such a clone only a LUN
            // created after the table is not the clone's own. Elsewhere any change since the
            // table counts.
            bool described = false;
            std::string tableType;
            volume->readOwnTable(described, tableType);
            // The same answer productClone gives, without reading the table again.
            const bool typed = tableType == "restricted" || tableType == "unrestricted";
            const bool product = typed && (volume->getCloneParentVolume().empty()
                                               ? split != "off"
                                               : !volume->getCloneParentSnapshot().empty());
            bool newer = !described;
            if (described) {
                status = lun->checkForModifiedOrNewer(!product, newer);
                if (status != 0) return status;
            }
            if (newer) {
                lunText += " " + sp->getName();
                allCloned = false;
            }
        }
    }
    if (!allCloned) {
        if (!lunText.empty()) message += "The following lun(s) are not cloned:" + lunText + ".\n";
        if (!volumeText.empty())
            message += "The following volume(s) are not cloned:" + volumeText + ".\n";
    }
    return 0;
}
