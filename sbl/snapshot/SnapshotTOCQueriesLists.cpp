// Whole-table facts of a table of contents: the storage volumes and systems the snapshot spans,
// the qtrees it uses on one volume, the host storage stack it was built on, an NFS file
// system's type and options, and the removal of a table file a dataset restore put on the
// primary storage.
#include <algorithm>
#include <cstring>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"

using namespace tocq;

namespace {

void appendOnce(std::list<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// "<system>:/vol/<volume>" of a LUN record; a bare volume name gets "/vol/" in front.
std::string lunVolumeName(const STOC_luninfo* lun) {
    std::string volume = str(lun->filervol_name);
    if (volume.rfind("/vol/", 0) != 0) volume = "/vol/" + volume;
    return str(lun->filer_name) + ":" + volume;
}

// The storage system and volume path of an NFS directory "<system>:/vol/<volume>/...".
int splitNfsDirectory(const char* dirName, std::string& filer, std::string& volPath) {
    std::string dir, leaf;
    return ParseNames::splitFilerPath(str(dirName), filer, volPath, dir, leaf);
}

// The directory before the last "/" of a path; false when there is none.
bool parentOf(const std::string& path, std::string& parent) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    parent = path.substr(0, slash);
    return true;
}

}  // namespace

int SnapshotTOC::getFilerVolumeNameListFromStoc(std::list<std::string>& volumes) {
    int ret = 0;
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next)
        for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next)
            appendOnce(volumes, lunVolumeName(lun));
    for (const STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next)
        if (bd->lun_info != nullptr) appendOnce(volumes, lunVolumeName(bd->lun_info));
    for (const STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        std::string filer, volPath;
        if (splitNfsDirectory(nfs->filerdir_name, filer, volPath) != 0) {
            TOCQ_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotTOC::getFilerVolumeNameListFromStoc Invalid filer dir name %s in "
                       "snapshot %s\n",
                       shown(nfs->filerdir_name), shown(m_snapname));
            ret = kInvalidName;
            break;
        }
        appendOnce(volumes, filer + ":" + volPath);
    }
    std::string names;
    for (const std::string& v : volumes) names += "\n\t\t" + v;
    TOCQ_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::getFilerVolumeNameListFromStoc STOC %s contains %d filer volume "
               "names:%s\n",
               shown(m_snapname), static_cast<int>(volumes.size()), names.c_str());
    return ret;
}

int SnapshotTOC::getAllSnapshotVols(std::list<std::string>& volumes) {
    int ret = getFilerVolumeNameListFromStoc(volumes);
    if (ret != 0 && ret % 1000 != CRBL_ERROR_NOT_FOUND) {
        Operation* op = getOperation();
        if (op != nullptr)
            op->reportError(shown(m_snapname), "SnapshotTOC", kParseFailed, CRBL_FATALERROR_LEVEL,
                            2759, "Failed to parse snapshot %s STOC file\n", shown(m_snapname));
        return kParseFailed;
    }
    volumes.sort();
    volumes.unique();
    TOCQ_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::getAllSnapshotVols: Total number of volumes on which the snapshot was "
               "taken: %d\n",
               static_cast<int>(volumes.size()));
    return ret;
}

int SnapshotTOC::getFilerNameListFromStoc(std::list<std::string>& filers) {
    std::list<std::string> volumes;
    int ret = getFilerVolumeNameListFromStoc(volumes);
    if (ret != 0) return ret;
    for (const std::string& volume : volumes)
        appendOnce(filers, volume.substr(0, volume.find(':')));
    TOCQ_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::getFilerNameListFromStoc STOC %s contains %d filer names\n",
               shown(m_snapname), static_cast<int>(filers.size()));
    return 0;
}

int SnapshotTOC::getQtreeListForFilerVol(const std::string& filerName, const std::string& volPath,
                                         std::set<std::string>& qtrees) {
    const std::string wanted = filerName + ":" + volPath;
    // The qtree of a LUN is the first component of its path in the volume, "-" at the root.
    auto insertLun = [&](const STOC_luninfo* lun, const char* section) {
        const std::string volume = lunVolumeName(lun);
        TOCQ_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::getQtreeListForFilerVol: %s filerVolFullName %s lun name %s",
                   section, volume.c_str(), shown(lun->lun_name));
        if (!sameText(lun->filer_name, filerName) || !sameText(lun->filervol_name, volPath)) return;
        const std::string lunName = str(lun->lun_name);
        const size_t slash = lunName.find('/');
        const std::string path =
            volume + "/" +
            (slash == std::string::npos ? std::string("-") : lunName.substr(0, slash));
        qtrees.insert(path);
        TOCQ_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::getQtreeListForFilerVol: %s Inserting Qtree Path %s to the set ",
                   section, path.c_str());
    };
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next)
        for (const STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next)
            insertLun(lun, "STOC_dginfo");
    for (const STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next)
        if (bd->lun_info != nullptr) insertLun(bd->lun_info, "STOC_basedeviceinfo.");

    Operation* op = getOperation();
    for (const STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        TOCQ_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::getQtreeListForFilerVol: nfsInfo filerDirFullName: %s.",
                   shown(nfs->filerdir_name));
        std::string filer, volume, dir, leaf;
        if (ParseNames::splitFilerPath(str(nfs->filerdir_name), filer, volume, dir, leaf) != 0) {
            TOCQ_TRACE(
                CRBL_ADMINERROR_LEVEL,
                "SnapshotTOC::getQtreeListForFilerVol: Invalid filer dir name %s in snapshot "
                "%s\n",
                shown(nfs->filerdir_name), shown(m_snapname));
            if (op != nullptr)
                op->reportError(shown(m_snapname), "SnapshotTOC", kInvalidName,
                                CRBL_ADMINERROR_LEVEL, 2767, "Internal Error");
            return kInvalidName;
        }
        // The directory names the data interface it was mounted from; the wanted system is
        // named by the storage system's own name.
        std::string hostName;
        int ret = Filer::getNameByDns(filer, hostName);
        if (ret != 0) {
            if (op != nullptr)
                op->reportError("???", "DatasetOperation", ret, CRBL_ADMINERROR_LEVEL, 2793,
                                "Unable to resolve DNS name for storage system %s.", filer.c_str());
            return ret;
        }
        std::string systemName, serial;
        ret = Filer::getSystemName(op, hostName, systemName, serial);
        if (ret != 0) return ret;
        const std::string recomposed = systemName + ":" + volume + dir + leaf;
        const std::string volumeName = systemName + ":" + volume;
        TOCQ_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::getQtreeListForFilerVol: nfsInfo filerVolFullName: %s fullVolName "
                   "%s.",
                   volumeName.c_str(), wanted.c_str());
        if (volumeName != wanted) continue;
        std::string qtree;
        if (ParseNames::getQtreeOrLunName(recomposed, qtree) != 0) {
            TOCQ_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotTOC::getQtreeListForFilerVol: Invalid filer volumen name %s in "
                       "snapshot %s\n",
                       recomposed.c_str(), shown(m_snapname));
            if (op != nullptr)
                op->reportError(shown(m_snapname), "SnapshotTOC", kInvalidName,
                                CRBL_ADMINERROR_LEVEL, 2768, "Internal Error");
            return kInvalidName;
        }
        bool recorded = false;
        for (const STOC_qtreeinfo* q = nfs->qtree_info; q != nullptr && !qtree.empty(); q = q->next)
            if (sameText(q->qtree_name, qtree)) recorded = true;
        const std::string path = volumeName + "/" + (recorded ? qtree : std::string("-"));
        qtrees.insert(path);
        TOCQ_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::getQtreeListForFilerVol: STOC_nfsinfo Inserting qtree :%s\n",
                   path.c_str());
    }
    TOCQ_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::getQtreeListForFilerVol: ret %d", 0);
    return 0;
}

int SnapshotTOC::getStackTypesFromSTOC(std::string& fsType, std::string& vmName,
                                       std::string& mpType) {
    fsType.clear();
    vmName.clear();
    mpType.clear();
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr && fsType.empty(); dg = dg->next) {
        vmName = str(dg->vm_name);
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr && fsType.empty(); hv = hv->next) {
            if (hv->fs_info.fs_mntpt == nullptr) continue;
            fsType = str(hv->fs_info.fs_type);
        }
        if (mpType.empty() && dg->lun_info != nullptr) mpType = str(dg->lun_info->mptype);
    }
    for (const STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr && fsType.empty();
         bd = bd->next) {
        const STOC_fsinfo* fs = getNodeValue(const_cast<STOC_basedeviceinfo*>(bd));
        if (fs != nullptr) fsType = str(fs->fs_type);
        if (mpType.empty() && bd->lun_info != nullptr) mpType = str(bd->lun_info->mptype);
    }
    return 0;
}

int SnapshotTOC::getFsTypeAndMntOpts(std::string& device, std::string& fsType,
                                     std::string& mntOpts) {
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC:getFsTypeAndMntOpts: %s filesystem: %s\n",
               shown(m_snapname), device.c_str());
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::getFsTypeAndMntOpts:STOC is not initialized => %d\n",
                   kNotInitialized);
        return kNotInitialized;
    }
    // The table may name the storage system by another host name or address than the caller:
    // both sides are compared by IPv4 address.
    std::string filer, path, address;
    int ret = ParseNames::parseFilerName(device, filer, path);
    if (ret != 0) {
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFsTypeAndMntOpts: failed to parse filer directory %s",
                   device.c_str());
        return ret;
    }
    ret = Filer::getIpAddressByDns(filer, address);
    if (ret != 0) {
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFsTypeAndMntOpts: failed to resolve ipaddress of filer %s",
                   filer.c_str());
        return ret;
    }
    device = address + ":" + path;

    const STOC_fsinfo* found = nullptr;
    for (const STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr && found == nullptr;
         nfs = nfs->next) {
        if (nfs->filerdir_name == nullptr) continue;
        TOCQ_TRACE(
            CRBL_VERBOSE_LEVEL,
            "SnapshotTOC::getFsTypeAndMntOpts::: %s: parsing nfsInfo for filer directory %s\n",
            shown(m_snapname), nfs->filerdir_name);
        std::string recFiler, recPath, recAddress;
        ret = ParseNames::parseFilerName(nfs->filerdir_name, recFiler, recPath);
        if (ret != 0) {
            TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                       "SnapshotTOC::getFsTypeAndMntOptsC: failed to parse filer directory %s",
                       nfs->filerdir_name);
            return ret;
        }
        ret = Filer::getIpAddressByDns(recFiler, recAddress);
        if (ret != 0) {
            TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                       "SnapshotTOC::getFsTypeAndMntOpts: failed to resolve ipaddress of filer %s",
                       recFiler.c_str());
            return ret;
        }
        if (recAddress + ":" + recPath != device) continue;
        TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
                   "SnapshotTOC::getFsTypeAndMntOpts: %s fs %s found in nfsInfo\n",
                   shown(m_snapname), device.c_str());
        if (nfs->fsinfo != nullptr &&
            (nfs->fsinfo->fs_type != nullptr || nfs->fsinfo->fs_mnt_options != nullptr))
            found = nfs->fsinfo;
    }
    if (found == nullptr) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getFsTypeAndMntOpts: %s not of nfs type\n", device.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL,
               "SnapshotTOC::getFsTypeAndMntOpts:type = %s: fs found in nfsInfo: mntopt = %s\n",
               shown(found->fs_type), shown(found->fs_mnt_options));
    fsType = str(found->fs_type);
    mntOpts = str(found->fs_mnt_options);
    return 0;
}

int SnapshotTOC::deleteRestoredStocFile(const std::string& path) {
    std::string dirName, volName;
    if (!parentOf(path, dirName) || !parentOf(dirName, volName)) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::deleteRestoredStocFile: failed to parse and extract parent "
                   "directory for %s.\n",
                   path.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
               "SnapshotTOC::deleteRestoredStocFile: correctly parsed stoc path %s.\n",
               path.c_str());
    Operation* op = getOperation();

    // The volume's listing tells whether the directory exists.
    HeldSoftPointer volSp;
    Held<FilerVolume> volume;
    HeldSoftPointer dirSp;
    Held<FilerDirectory> dir;
    int status = 0;
    SoftPointer* madeVolSp = nullptr;
    int ret = FilerVolume::makeCname(op, volName, madeVolSp);
    volSp.reset(madeVolSp);
    if (ret == 0) {
        volume.reset(FilerVolume::acquire(op, ret, *volSp));
        if (!volume && ret == 0) ret = CRBL_ERROR_NOT_FOUND;
    }
    if (ret == 0) {
        status = volume->refreshDirectoryCache();
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::deleteRestoredStocFile: filer volume list directory returned => "
                   "%d\n",
                   status);
        SoftPointer* madeDirSp = nullptr;
        ret = FilerDirectory::makeCname(op, dirName, madeDirSp);
        dirSp.reset(madeDirSp);
    }
    if (ret == 0) {
        dir.reset(FilerDirectory::acquire(op, ret, *dirSp));
        if (!dir) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::deleteRestoredStocFile: filer directory acquire failed %s\n",
                       dirName.c_str());
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
        } else {
            if (volume->hasFile(dirSp.get())) dir->setExists(true);
            dir->setIncludeStocFile(true);
            status = dir->refreshDirectoryCache();
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::deleteRestoredStocFile: filer directory list directory "
                       "returned => %d\n",
                       status);
        }
    }
    volume.reset();
    volSp.reset();
    if (ret != 0) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::deleteRestoredStocFile: failed to acquire filer / parent filer "
                   "directory %s.\n",
                   dirName.c_str());
        return ret;
    }

    // Removes one entry of the directory when the directory lists it.
    auto removeEntry = [&](const std::string& name, bool& listed) -> int {
        HeldSoftPointer sp;
        listed = false;
        SoftPointer* madeSp = nullptr;
        int rc = FilerFile::makeChildCname(op, *dirSp, name, madeSp);
        sp.reset(madeSp);
        if (rc != 0) return rc;
        Held<FilerFile> file(FilerFile::acquire(op, rc, *sp));
        if (!file) return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
        listed = dir->hasFile(sp.get());
        if (listed) {
            file->setExists(true);
            rc = file->remove();
        }
        return rc;
    };

    bool listed = false;
    ret = removeEntry(".stoc.xml", listed);
    if (ret != 0) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::deleteRestoredStocFile: failed to delete restored stoc file %s.\n",
                   path.c_str());
    } else {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::deleteRestoredStocFile: successfully deleted file %s\n",
                   (dirName + "/.stoc.xml").c_str());
    }
    dir->setIncludeStocFile(false);
    if (ret == 0) {
        ret = removeEntry("restore_symboltable", listed);
        if (ret != 0)
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::deleteRestoredStocFile: failed to delete corresponding "
                       "restore_symboltable.\n");
    }
    if (ret == 0) ret = dir->refreshDirectoryCache();
    if (ret == 0) {
        if (dir->getFileSoftPtrs().empty()) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::deleteRestoredStocFile: temporary filer directory %s is "
                       "empty.\n",
                       dirName.c_str());
            ret = dir->remove();
            if (ret == 0)
                TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                           "SnapshotTOC::deleteRestoredStocFile: successfully deleted directory "
                           "%s\n",
                           dirName.c_str());
        } else {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::deleteRestoredStocFile: temporary filer directory %s is NOT "
                       "empty.\n",
                       dirName.c_str());
        }
    }
    return ret;
}
