// Snap connect of one file system of a snapshot that lies directly on a LUN (with or without
// a partition) or on NFS: the destination mount point is chosen and the live FileSystem of it
// gets what the snapshot recorded, so that the connect's activation mounts it as it was.
// File systems on host volumes are prepared with their disk group (SnapshotTOCPrepareDg.cpp).
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace

int SnapshotTOC::prepareFs(FileSpecSet*& fsSet, bool autorename, int nameTag, bool persist,
                           SoftPointer*& fsSoftPtr, std::list<std::string>& reservedNames,
                           std::vector<KVSnapshotV11__ConnectedResource*>& connectResult) {
    Operation* op = getOperation();
    if (op == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    const std::string snapName = orNull(m_snapname);
    const int cmdType = op->getCmdType();

    const std::list<OsAssistant*> osAssistants = OsAssistant::assistantList != nullptr
                                                     ? OsAssistant::getAssistants()
                                                     : std::list<OsAssistant*>();
    CRBL_ASSERT(osAssistants.size() == 1);
    if (osAssistants.empty()) return CRBL_ERROR_NOT_FOUND;
    OsAssistant* os = osAssistants.front();

    CRBL_ASSERT(NULL != fsSet);
    if (fsSet == nullptr || fsSet->getClassName() != "FileSystem")
        return CRBL_ERROR_INVALID_ARGUMENTS;
    const std::string srcName = fsSet->src;

    STOC_fsinfo* fsInfo = nullptr;
    STOC_dginfo* dgInfo = nullptr;
    STOC_basedeviceinfo* bdInfo = nullptr;
    STOC_nfsinfo* nfsInfo = nullptr;
    int status = get_fs_info(srcName, "", fsInfo, &dgInfo, &bdInfo, &nfsInfo);
    if (status != 0) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::prepareFs: couldn't find fsinfo for file system %s\n",
                  srcName.c_str());
        if (status == CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND))
            op->reportError(snapName, "SnapshotTOC", status, CRBL_COMMANDERROR_LEVEL, 1757,
                            "Snapshot %s does not contain File System %s\n", snapName.c_str(),
                            srcName.c_str());
        return status;
    }

    std::string errorText;
    bool multiLine = false;
    status = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFs osAssistant->hasCapability failed: %s => %d\n",
                  errorText.c_str(), status);
        op->reportError("SanpshotTOC", "???", status, CRBL_ADMINERROR_LEVEL, 8001,
                        "Unable to get this particular OS has MultiLine mount entry\n");
        return status;
    }

    // File systems of disk groups are prepared with their disk group.
    CRBL_ASSERT(NULL != fsInfo && NULL == dgInfo);
    if (fsInfo == nullptr || dgInfo != nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    uint32_t protocol = kFsProtocolNfs;
    bool hasPartition = false;
    if (bdInfo != nullptr) {
        protocol = kFsProtocolLun;
        hasPartition = bdInfo->partition_info != nullptr;
    }

    const std::string fsType = fsInfo->fs_type != nullptr ? fsInfo->fs_type : "";
    TOC_TRACE(CRBL_INFO_LEVEL,
              "SnapshotTOC::prepareFs: found fsinfo for file system '%s': fstype: %s\n",
              srcName.c_str(), fsType.c_str());
    FsAssistant* fsAssistant = nullptr;
    status = FileSystem::findFsAssistant(fsType, fsAssistant);
    if (status != 0 || fsAssistant == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 1758,
                        "File System type %s found in snapshot %s not supported", fsType.c_str(),
                        snapName.c_str());
        return status;
    }

    std::string destName;
    status = prepareFsDestName(*fsSet, autorename, nameTag, os, reservedNames, destName);
    if (status != 0) return status;
    TOC_TRACE(CRBL_VERBOSE_LEVEL,
              "SnapshotTOC::prepareFs: generated new mount point '%s' for file system '%s'\n",
              destName.c_str(), srcName.c_str());

    bool useCookie = false;
    std::string cookie;
    if (protocol == kFsProtocolLun) {
        status = prepareFsLunCookie(srcName, *fsInfo, fsAssistant, os, persist, hasPartition,
                                    useCookie, cookie);
        if (status != 0) return status;
    }

    HeldSoftPointer heldSp;
    SoftPointer* madeHeldSp = nullptr;
    status = FileSystem::makeCname(op, destName, madeHeldSp);
    heldSp.reset(madeHeldSp);
    if (status != 0 || !heldSp) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFs: FileSystem::MakeCname failed for %s => %d\n",
                  destName.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    Held<FileSystem> held(FileSystem::acquire(op, status, *heldSp));
    if (!held) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFs: FileSystem::acquire failed for fs %s, snapshot %s => "
                  "%d\n",
                  destName.c_str(), snapName.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }

    std::string mountOptions = fsInfo->fs_mnt_options != nullptr ? fsInfo->fs_mnt_options : "";
    std::string mountType = fsType;
    if (fsType.find("nfs") != std::string::npos && nfsInfo != nullptr) {
        char* filerName = nullptr;
        status = ParseNames::makeFilerName(nfsInfo->filerdir_name, &filerName);
        if (status != 0 || filerName == nullptr) {
            free(filerName);
            return status != 0 ? status : CRBL_ERROR_INVALID_NAME;
        }
        const std::string filer = filerName;
        free(filerName);
        std::string nfsType, nfsOptions;
        status = FileSystem::getSupNfsFsTypeMntOpts(op, filer, fsType, mountOptions, nfsType,
                                                    nfsOptions);
        if (status != 0) {
            op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 9797,
                            "Unable to find supported NFS version on storage system %s\n",
                            filer.c_str());
            return status;
        }
        mountType = nfsType;
        mountOptions = nfsOptions;
    }

    FileSystem* fs = held.get();
    fs->m_mountOptions = mountOptions;
    fs->m_fsType = mountType;
    fs->setProtocol(protocol);
    fs->m_persistent = persist;
    fs->m_hasMountEntry = persist;
    fs->m_useCookie = useCookie;
    fs->m_fsCookie = useCookie ? cookie : "";
    fs->m_srcMntPoint = srcName;

    SoftPointer* out = new (std::nothrow) SoftPointer(*heldSp);
    if (out == nullptr) {
        op->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
    }
    fsSoftPtr = out;
    TOC_TRACE(CRBL_VERBOSE_LEVEL,
              "SnapshotTOC::prepareFs: completed successfully. Created Softpointer %s\n",
              out->getName().c_str());

    if (cmdType == KVAPI_SNAPSHOT_CONNECT || cmdType == KVAPI_DATASET_SNAP_CONNECT)
        fillStorageResourceMappingInfo(connectResult, srcName, destName, "", "", 6);
    return 0;
}

int SnapshotTOC::prepareFsDestName(const FileSpecSet& fsSet, bool autorename, int nameTag,
                                   OsAssistant* os, std::list<std::string>& reservedNames,
                                   std::string& destName) {
    Operation* op = getOperation();
    const std::string& srcName = fsSet.src;
    // The destination mount point: the recorded one when the user named none and it is free,
    // else the one the user named, else a generated one.
    destName = fsSet.destfs;
    bool haveDest = false;
    if (destName.empty()) {
        CRBL_ASSERT(autorename);
        ErrorReportList saved;
        op->saveErrorReportList(saved);
        std::string wanted = srcName;
        if (FileSystem::checkAndGenerateName(reservedNames, op, wanted, os, srcName, nameTag) ==
            0) {
            destName = wanted;
            haveDest = true;
            ErrorReport::cleanErrorReportList(saved, "SnapshotTOC::prepareFs");
        } else {
            // The recorded mount point is taken: what the trial reported is no failure.
            op->clearErrorReports();
            op->restoreErrorReportList(saved);
        }
    }
    if (!haveDest) {
        const int status =
            FileSystem::checkAndGenerateName(reservedNames, op, destName, os, srcName, nameTag);
        if (status != 0) {
            TOC_TRACE(CRBL_INFO_LEVEL,
                      "SnapshotTOC::prepareFs: checkAndGenerateName  failed for file system "
                      "'%s'\n",
                      srcName.c_str());
            return status;
        }
    }
    return 0;
}

int SnapshotTOC::prepareFsLunCookie(const std::string& srcName, const STOC_fsinfo& fsInfoRef,
                                    FsAssistant* fsAssistant, OsAssistant* os, bool persist,
                                    bool hasPartition, bool& useCookie, std::string& cookie) {
    Operation* op = getOperation();
    const std::string snapName = orNull(m_snapname);
    const STOC_fsinfo* fsInfo = &fsInfoRef;
    const std::string fsType = fsInfo->fs_type != nullptr ? fsInfo->fs_type : "";
    std::string errorText;
    bool osCanWithoutPartition = false;
    int status = os->hasCapability(eOsCanSupportPersistentMountWithoutPartition,
                                   osCanWithoutPartition, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFs: osAssistant->hasCapability failed: %s => %d\n",
                  errorText.c_str(), status);
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 1759,
                        "Internal error in OS::hasCapability: %s\n", errorText.c_str());
        return status;
    }
    bool fsSupportsId = false;
    errorText.clear();
    status = fsAssistant->hasCapability(eFsSupportsId, fsSupportsId, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::prepareFs: fsAssistant->hasCapability failed: %s => %d\n",
                  errorText.c_str(), status);
        op->reportError(snapName, "SnapshotTOC", status, CRBL_ADMINERROR_LEVEL, 1760,
                        "Internal error in Fs::hasCapability: %s\n", errorText.c_str());
        return status;
    }
    TOC_TRACE(CRBL_VERBOSE_LEVEL,
              "SnapshotTOC::prepareFs: canSupportPersistentMountWithoutPartition => %d "
              "fsSupportsId => %d\n",
              osCanWithoutPartition ? 1 : 0, fsSupportsId ? 1 : 0);

    if (!osCanWithoutPartition && persist) {
        // Such a host finds the file system of a persistent mount again only by its
        // identifier, which lives on a partition.
        if (!fsSupportsId) {
            TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapshotTOC::prepareFs: file system type %s has no identifier\n",
                      fsType.c_str());
            op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT,
                            CRBL_COMMANDERROR_LEVEL, 1761,
                            "Snapshot (%s) for file system (%s) is of type %s, which cannot "
                            "be found by an identifier. Persistent mount cannot be "
                            "supported",
                            snapName.c_str(), srcName.c_str(), fsType.c_str());
            return CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT;
        }
        if (!hasPartition) {
            TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapshotTOC::prepareFs: No partition in snapshot fs\n");
            op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT,
                            CRBL_COMMANDERROR_LEVEL, 1761,
                            "Snapshot (%s) for file system (%s) doesn't contain a partition. "
                            "Persistent mount cannot be supported without a partition",
                            snapName.c_str(), srcName.c_str());
            return CRBL_ERROR_CANNOT_SUPPORT_PERSISTENT_MOUNT;
        }
        TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::prepareFs: snapshot has partition\n");
    }

    MpAssistant* mp = nullptr;
    status = op->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;
    if (mp == nullptr) return CRBL_ERROR_NOT_FOUND;
    bool mpUuid = false;
    errorText.clear();
    status = mp->hasCapability(eMpCanSupportPersistentMountWithUUId, mpUuid, errorText);
    if (status != 0) return status;

    if (fsSupportsId && mpUuid) {
        if (fsInfo->fs_cookie == nullptr) {
            op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_BAD_STOC, CRBL_ADMINERROR_LEVEL,
                            1762, "Bad snapshot %s. Missing file system cookie\n",
                            snapName.c_str());
            return CRBL_ERROR_BAD_STOC;
        }
        cookie = fsInfo->fs_cookie;
        TOC_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot fsCookie %s\n", cookie.c_str());
        useCookie = true;
    }
    return 0;
}
