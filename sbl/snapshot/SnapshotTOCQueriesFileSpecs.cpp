// The storage-side objects a host host entity occupied when the snapshot was taken, as its table
// of contents recorded them: the LUNs of a disk group, host volume or block file system, the
// storage directory of an NFS file system, the storage file of a host file on NFS; and the
// host-side object that stands for a host entity's device in the snapshot.
#include <memory>
#include <string>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"

using namespace tocq;

namespace {

// The text before the last "/" of path when that is a possible mount point: the root "/" never
// is, so a slash at the start gives none.
bool parentMountCandidate(const std::string& path, std::string& parent) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    parent = path.substr(0, slash);
    return true;
}

}  // namespace

// A host volume is recorded under its object name; a table that holds the volume manager's
// short name instead is searched by that within the volume's disk group.
int SnapshotTOC::findHostVolume(FileSpec* hostVolume, STOC_hvinfo*& hv, STOC_dginfo*& dg) {
    auto* volume = static_cast<HostVolume*>(hostVolume);
    int ret = get_hv_info(volume->getObjectName(), "", hv, &dg);
    if (ret != kNotFound) return ret;
    const std::string hvName = volume->getShortName();
    if (hvName.empty() || hvName == volume->getObjectName()) return ret;
    return get_hv_info(hvName, volume->getShortDgName(), hv, &dg);
}

int SnapshotTOC::getFdirSpFromNfsInfo(STOC_nfsinfo* nfs, SoftPointer*& dir) {
    return FilerDirectory::makeCname(getOperation(), str(nfs->filerdir_name), dir);
}

int SnapshotTOC::getFfileSpsFromSTOC(FileSpec* fileSpec, bool lunsOnly,
                                     std::list<SoftPointer*>& out) {
    const std::string className = fileSpec->getClassName();
    const std::string objName = fileSpec->getObjectName();
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getFfileSpsFromSTOC: %s filepsec: %s : %s\n",
               shown(m_snapname), className.c_str(), objName.c_str());
    int ret = 0;
    // The LUNs of a whole disk group: a host volume or file system on it may use only some, but
    // a disk group is restored and connected as a whole.
    auto dgLuns = [&](STOC_dginfo* dg) {
        int rc = getVizizSoftPtrsFromDgInfo(dg, out);
        if (rc != 0)
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::getFfileSpsFromSTOC: %s failed getVizizSoftPtrsFromDgInfo() "
                       "%s\n",
                       shown(m_snapname), objName.c_str());
        return rc;
    };
    auto nfsDir = [&](STOC_nfsinfo* nfs) {
        SoftPointer* dirSp = nullptr;
        int rc = getFdirSpFromNfsInfo(nfs, dirSp);
        HeldSoftPointer dirSpHeld(dirSp);
        if (rc != 0) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::getFfileSpsFromSTOC: %s failed getFdirSpFromNfsInfo() %s\n",
                       shown(m_snapname), objName.c_str());
            return rc;
        }
        out.push_back(dirSpHeld.take());
        return 0;
    };

    if (className == "DiskGroup") {
        STOC_dginfo* dg = nullptr;
        ret = get_dg_info(static_cast<DiskGroup*>(fileSpec)->getDgName(), dg);
        if (ret == 0) ret = dgLuns(dg);
    } else if (className == "HostVolume") {
        STOC_hvinfo* hv = nullptr;
        STOC_dginfo* dg = nullptr;
        ret = findHostVolume(fileSpec, hv, dg);
        if (ret == 0) ret = dgLuns(dg);
    } else if (className == "FileSystem") {
        STOC_fsinfo* fs = nullptr;
        STOC_dginfo* dg = nullptr;
        STOC_basedeviceinfo* bd = nullptr;
        STOC_nfsinfo* nfs = nullptr;
        ret = get_fs_info(objName, "", fs, &dg, &bd, &nfs);
        if (ret == 0 && dg != nullptr) {
            ret = dgLuns(dg);
        } else if (ret == 0 && bd != nullptr) {
            ret = getVizizSpsFromBdInfo(bd, out);
            if (ret != 0)
                TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                           "SnapshotTOC::getFfileSpsFromSTOC: %s failed getVizizSpsFromBdInfo() "
                           "%s\n",
                           shown(m_snapname), objName.c_str());
        } else if (ret == 0 && nfs != nullptr) {
            if (lunsOnly)
                TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                           "SnapshotTOC::getFfileSpsFromSTOC: %s NFS filesystem %s, no vdisks to "
                           "return\n",
                           shown(m_snapname), objName.c_str());
            else
                ret = nfsDir(nfs);
        }
    } else if (className == "HostFile") {
        ret = getHostFileSpFromSTOC(fileSpec, lunsOnly, out);
    } else {
        CRBL_ASSERT(false);
    }
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getFfileSpsFromSTOC: %s ret=%d\n",
               shown(m_snapname), ret);
    return ret;
}

int SnapshotTOC::getHostFileSpFromSTOC(FileSpec* fileSpec, bool lunsOnly,
                                       std::list<SoftPointer*>& out) {
    auto* hostFile = static_cast<HostFile*>(fileSpec);
    const std::string path = hostFile->getObjectName();
    // The deepest parent directory recorded as a file system is the one holding the file.
    std::string mntPoint;
    if (!parentMountCandidate(path, mntPoint)) return CRBL_ERROR_NOT_FOUND;
    STOC_fsinfo* fs = nullptr;
    STOC_dginfo* dg = nullptr;
    STOC_basedeviceinfo* bd = nullptr;
    STOC_nfsinfo* nfs = nullptr;
    for (;;) {
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFfileSpsFromSTOC: %s hostfile: %s Search NFS file system %s in "
                   "STOC\n",
                   shown(m_snapname), path.c_str(), mntPoint.c_str());
        int ret = get_fs_info(mntPoint, "", fs, &dg, &bd, &nfs);
        if (ret == 0) break;
        std::string parent;
        if (!parentMountCandidate(mntPoint, parent)) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::getFfileSpsFromSTOC: %s hostfile: %s not found '/' in "
                       "remaining path %s\n",
                       shown(m_snapname), path.c_str(), mntPoint.c_str());
            return ret;
        }
        mntPoint = parent;
    }
    if (dg != nullptr || bd != nullptr) {
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFfileSpsFromSTOC: %s hostfile: %s Found NFS file system %s in "
                   "%s section -- ignore it\n",
                   shown(m_snapname), path.c_str(), mntPoint.c_str(),
                   dg != nullptr ? "dg" : "basedevice");
        return CRBL_ERROR_NOT_FOUND;
    }
    if (lunsOnly) {
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFfileSpsFromSTOC: %s NFS filesystem %s, no vdisks to return\n",
                   shown(m_snapname), mntPoint.c_str());
        return 0;
    }
    Operation* op = getOperation();
    SoftPointer* recordedDir = nullptr;
    int ret = getFdirSpFromNfsInfo(nfs, recordedDir);
    HeldSoftPointer recordedDirHeld(recordedDir);  // only the status is wanted
    recordedDirHeld.reset();
    if (ret != 0) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getFfileSpsFromSTOC: %s failed getFdirSpFromNfsInfo() %s\n",
                   shown(m_snapname), path.c_str());
        return ret;
    }

    // The live file system names the storage directory the file is reached through now.
    SoftPointer* fsSp = nullptr;
    ret = FileSystem::makeCname(op, mntPoint, fsSp);
    if (ret != 0) return ret;
    HeldSoftPointer fsSpHeld(fsSp);
    int status = 0;
    Held<FileSystem> fileSystem(FileSystem::acquire(op, status, *fsSp));
    if (!fileSystem) {
        ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getFfileSpsFromSTOC: fail to acquire  FileSystem: %s => %d\n",
                   mntPoint.c_str(), ret);
        return ret;
    }
    std::list<SoftPointer*> dirs;
    ret = fileSystem->getFilerDirSoftPtrs(dirs);
    if (ret == 0 && dirs.size() != 1) {
        CRBL_ASSERT(dirs.size() == 1);
        ret = CRBL_ERROR_NOT_FOUND;
    }
    if (ret != 0) return ret;
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
               "SnapshotTOC::getFfileSpsFromSTOC: Filesystem %s NFS filer directory: %s\n",
               mntPoint.c_str(), dirs.front()->getName().c_str());
    const std::string relPath = path.substr(mntPoint.size() + 1);
    HeldSoftPointer fileSp;
    SoftPointer* madeFileSp = nullptr;
    ret = FilerFile::makeChildCname(op, *dirs.front(), relPath, madeFileSp);
    fileSp.reset(madeFileSp);
    fileSystem.reset();
    if (ret != 0) return ret;
    Held<FilerFile> file(FilerFile::acquire(op, status, *fileSp));
    if (!file) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    HeldSoftPointer parentSp(
        file->getParentSoftPtr() != nullptr ? new SoftPointer(*file->getParentSoftPtr()) : nullptr);
    if (!parentSp) return CRBL_ERROR_NOT_FOUND;
    FilerDirectory* dir = FilerDirectory::acquire(op, status, *parentSp);
    parentSp.reset();
    if (dir == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // Requests the daemon makes for itself name files it knows the snapshot holds.
    if (!op->isDatasetOperation()) {
        ret = dir->hasFileInSnapshot(str(m_snapname), *fileSp);
        if (ret != 0) {
            op->reportError(shown(m_snapname), "Snapshot", ret, CRBL_COMMANDERROR_LEVEL, 1820,
                            "snapshot %s does not contain file %s\n", shown(m_snapname),
                            relPath.c_str());
        }
    }
    FilerDirectory::release(dir);
    if (ret != 0) return ret;

    // The host file keeps copies; the out list owns fileSp.
    hostFile->m_filerFileSoftPtr.reset(new SoftPointer(*fileSp));
    hostFile->m_fsSoftPtr.reset(new SoftPointer(*fsSp));
    file->m_ranges = hostFile->m_ranges;
    file.reset();
    out.push_back(fileSp.take());
    return 0;
}

int SnapshotTOC::getAllFfileSpsFromSTOC(FileSpec* fileSpec, std::list<SoftPointer*>& out) {
    return getFfileSpsFromSTOC(fileSpec, false, out);
}

int SnapshotTOC::getVizizSpsFromSTOC(FileSpec* fileSpec, std::list<SoftPointer*>& out) {
    return getFfileSpsFromSTOC(fileSpec, true, out);
}

int SnapshotTOC::getFileSpecDevFromSTOC(FileSpec* fileSpec, FileSpec*& device) {
    device = nullptr;
    Operation* op = getOperation();
    const std::string className = fileSpec->getClassName();
    const std::string objName = fileSpec->getObjectName();
    int status = 0;
    auto diskGroupOf = [&](const STOC_dginfo* dg) {
        SoftPointer* sp = nullptr;
        const int named = DiskGroup::makeSoftPointer(op, str(dg->vm_name), str(dg->dg_name), sp);
        HeldSoftPointer held(sp);
        if (named == 0 && sp != nullptr) device = DiskGroup::acquire(op, status, *sp);
    };
    auto fileSystemOf = [&](const STOC_fsinfo* fs, uint32_t protocol) {
        if (fs == nullptr || fs->fs_mntpt == nullptr) return;
        SoftPointer* sp = nullptr;
        const int named = FileSystem::makeCname(op, fs->fs_mntpt, sp);
        HeldSoftPointer held(sp);
        if (named == 0 && sp != nullptr) {
            FileSystem* fileSystem = FileSystem::acquire(op, status, *sp);
            if (fileSystem != nullptr && fileSystem->m_protocol == kFsProtocolUnknown)
                fileSystem->setProtocol(protocol);
            device = fileSystem;
        }
    };

    if (className == "DiskGroup") {
        STOC_dginfo* dg = nullptr;
        if (get_dg_info(static_cast<DiskGroup*>(fileSpec)->getDgName(), dg) == 0) diskGroupOf(dg);
    } else if (className == "HostVolume") {
        STOC_hvinfo* hv = nullptr;
        STOC_dginfo* dg = nullptr;
        if (findHostVolume(fileSpec, hv, dg) == 0) diskGroupOf(dg);
    } else if (className == "FileSystem") {
        STOC_fsinfo* fs = nullptr;
        STOC_dginfo* dg = nullptr;
        STOC_basedeviceinfo* bd = nullptr;
        STOC_nfsinfo* nfs = nullptr;
        if (get_fs_info(objName, "", fs, &dg, &bd, &nfs) == 0) {
            if (dg != nullptr)
                diskGroupOf(dg);
            else if (bd != nullptr)
                fileSystemOf(getNodeValue(bd), kFsProtocolLun);
            else if (nfs != nullptr)
                fileSystemOf(nfs->fsinfo, kFsProtocolNfs);
        }
    } else if (className == "HostFile") {
        device = fileSpec;
    }
    return device != nullptr ? 0 : CRBL_ERROR_NOT_FOUND;
}
