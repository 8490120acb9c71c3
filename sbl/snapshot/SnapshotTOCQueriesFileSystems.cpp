// Table-of-contents queries on file systems: where a mount point is recorded and in which
// section, whether host entities lie on the snapshot's LUNs, and whether a recorded file system is
// NFS with a version its storage system still serves.
#include <cstring>
#include <string>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"
#include "sbl/storage/Filer.h"

using namespace tocq;

namespace {

// Mount points match with or without one trailing "/".
bool samePath(const char* recorded, const std::string& wanted) {
    std::string a = recorded;
    std::string b = wanted;
    return FileSystem::isSamePath(a, b);
}

}  // namespace

int SnapshotTOC::get_fs_info(const std::string& mntPoint, const std::string& dgName,
                             STOC_fsinfo*& fs, STOC_dginfo** dg, STOC_basedeviceinfo** bd,
                             STOC_nfsinfo** nfs) {
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::get_fs_info: %s: fs = %s, dg = '%s'\n",
               shown(m_snapname), mntPoint.c_str(), dgName.c_str());
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::get_fs_info: STOC is not initialized => %d\n", kNotInitialized);
        return kNotInitialized;
    }
    for (STOC_dginfo* d = m_STOC.dg_info; d != nullptr; d = d->next) {
        if (!dgName.empty() && !sameText(d->dg_name, dgName)) continue;
        for (STOC_hvinfo* hv = d->hv_info; hv != nullptr; hv = hv->next) {
            if (hv->fs_info.fs_mntpt == nullptr || !samePath(hv->fs_info.fs_mntpt, mntPoint))
                continue;
            fs = &hv->fs_info;
            if (dg != nullptr) *dg = d;
            TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                       "SnapshotTOC::get_fs_info: %s fs %s found in hv: %s dg: %s\n",
                       shown(m_snapname), mntPoint.c_str(), shown(hv->hv_name), shown(d->dg_name));
            return 0;
        }
    }
    // Base devices and NFS file systems belong to no disk group: a disk-group name does not
    // narrow them.
    for (STOC_basedeviceinfo* b = m_STOC.basedevice_info; b != nullptr; b = b->next) {
        STOC_fsinfo* rec = getNodeValue(b);
        if (rec == nullptr) {
            TOCQ_TRACE(
                CRBL_VERBOSE_LEVEL,
                "SnapshotTOC::get_fs_info: %s: no fs, no partition found in basedeviceInfo\n",
                shown(m_snapname));
            continue;
        }
        if (rec->fs_mntpt == nullptr || !samePath(rec->fs_mntpt, mntPoint)) continue;
        fs = rec;
        if (bd != nullptr) *bd = b;
        return 0;
    }
    for (STOC_nfsinfo* n = m_STOC.nfs_info; n != nullptr; n = n->next) {
        if (n->fsinfo == nullptr || n->fsinfo->fs_mntpt == nullptr) continue;
        if (!samePath(n->fsinfo->fs_mntpt, mntPoint)) continue;
        fs = n->fsinfo;
        if (nfs != nullptr) *nfs = n;
        return 0;
    }
    TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::get_fs_info: %s fs %s not found in STOC\n",
               shown(m_snapname), mntPoint.c_str());
    return kNotFound;
}

bool SnapshotTOC::fileSystemNameInTOC(const std::string& mntPoint) {
    STOC_fsinfo* fs = nullptr;
    return get_fs_info(mntPoint, "", fs) == 0;
}

bool SnapshotTOC::hasLunBackedFileSystem(const std::list<SoftPointer*>& fileSpecs) {
    if (fileSpecs.empty()) return false;
    Operation* op = getOperation();
    for (const SoftPointer* sp : fileSpecs) {
        if (sp == nullptr) continue;
        // Disk groups, host volumes and host files always lie on LUNs of the snapshot.
        if (sp->getClassName() != "FileSystem") return true;
        int status = 0;
        FileSpec* spec = FileSpec::acquire(op, status, *sp);
        if (spec == nullptr) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::hasLunBackedFileSystem: %s cannot acquire %s => %d\n",
                       shown(m_snapname), sp->getName().c_str(), status);
            continue;
        }
        const std::string mntPoint = spec->getObjectName();
        FileSpec::release(spec);
        STOC_fsinfo* fs = nullptr;
        STOC_dginfo* dg = nullptr;
        STOC_basedeviceinfo* bd = nullptr;
        if (get_fs_info(mntPoint, "", fs, &dg, &bd) == 0 && (dg != nullptr || bd != nullptr))
            return true;
    }
    return false;
}

int SnapshotTOC::isNfsFileSpec(const std::string& mntPoint, bool& isNfs, bool checkVersion,
                               bool& versionSupported) {
    isNfs = false;
    versionSupported = false;
    TOCQ_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::isNfsFileSpec: starting for fs %s Check for nfs version support on "
               "filer: %s",
               mntPoint.c_str(), checkVersion ? "true" : "false");
    STOC_fsinfo* fs = nullptr;
    STOC_nfsinfo* nfs = nullptr;
    int ret = get_fs_info(mntPoint, "", fs, nullptr, nullptr, &nfs);
    if (ret != 0) return ret;
    isNfs = fs->fs_type != nullptr && std::strstr(fs->fs_type, "nfs") != nullptr;
    if (!isNfs || !checkVersion) return 0;

    const std::string fsType = str(fs->fs_type);
    const std::string mntOpts = str(fs->fs_mnt_options);
    const std::string dirName = nfs != nullptr ? str(nfs->filerdir_name) : std::string();
    TOCQ_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::isNfsFileSpec: STOC details Dir Name = %s fstype = %s , mntOpts = %s",
               dirName.c_str(), fsType.c_str(), mntOpts.c_str());
    Operation* op = getOperation();
    int version = 0;
    ret = FileSystem::determineNfsVers(op, fsType, mntOpts, version);
    if (ret != 0) return ret;

    const size_t colon = dirName.find(':');
    if (colon == std::string::npos || colon == 0) {
        TOCQ_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::isNfsFileSpec: Invalid storage system directory");
        if (op != nullptr)
            op->reportError(shown(m_snapname), "SnapshotTOC", CRBL_ERROR_INVALID_NAME,
                            CRBL_COMMANDERROR_LEVEL, 9798,
                            "Invalid storage system directory name %s\n", dirName.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    const std::string filerName = dirName.substr(0, colon);
    SoftPointer* filerSp = nullptr;
    ret = Filer::makeCname(op, filerName, filerSp);
    HeldSoftPointer filerSpHeld(filerSp);
    if (ret != 0) return ret;
    int status = 0;
    Filer* filer = Filer::acquire(op, status, *filerSp);
    filerSpHeld.reset();
    if (filer == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    bool supported = false;
    ret = filer->isNfsVersSupported(version, supported);
    if (ret == 0) versionSupported = supported;
    TOCQ_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::isNfsFileSpec: nfs version = %d is %s on filer %s",
               version, versionSupported ? "supported" : "not supported", filerName.c_str());
    Filer::release(filer);
    return ret;
}
