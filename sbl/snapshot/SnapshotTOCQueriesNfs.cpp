// Table-of-contents queries on NFS directories, LUN names and sizes: the qtrees of a recorded
// storage directory and whether a directory lies on one, the storage directory of an NFS file
// system or file, the LUNs behind a disk group, host volume or file system, a LUN's recorded
// size, and which of a list of LUNs the snapshot holds as raw LUNs.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"
#include "sbl/storage/Filer.h"

using namespace tocq;

namespace {

// "<address>:<path>" of a storage directory, so that any name of its storage system matches.
int addressKey(const std::string& filerDir, std::string& key) {
    std::string filer, path, address;
    int ret = ParseNames::parseFilerName(filerDir, filer, path);
    if (ret != 0) return ret;
    ret = Filer::getIpAddressByDns(filer, address);
    if (ret != 0) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getQtreeListForNFSFromSTOC: failed to resolve ipaddress of filer "
                   "%s",
                   filer.c_str());
        return ret;
    }
    key = address + ":" + path;
    return 0;
}

}  // namespace

int SnapshotTOC::isFileSystemInDgInfo(const std::string& mntPoint, bool& inDg) {
    STOC_fsinfo* fs = nullptr;
    STOC_dginfo* dg = nullptr;
    int ret = get_fs_info(mntPoint, "", fs, &dg);
    inDg = ret == 0 && dg != nullptr;
    return ret;
}

int SnapshotTOC::getQtreeListForNFSFromSTOC(const std::string& filerDir,
                                            std::list<std::string>& qtrees) {
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::getQtreeListForNFSFromSTOC:STOC is not initialized => %d\n",
                   kNotInitialized);
        return kNotInitialized;
    }
    std::string wanted;
    int ret = addressKey(filerDir, wanted);
    if (ret != 0) return ret;
    for (const STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        if (nfs->filerdir_name == nullptr) continue;
        std::string key;
        ret = addressKey(nfs->filerdir_name, key);
        if (ret != 0) return ret;
        if (key != wanted) continue;
        qtrees.clear();
        for (const STOC_qtreeinfo* q = nfs->qtree_info; q != nullptr; q = q->next)
            qtrees.push_back(str(q->qtree_name));
        return 0;
    }
    TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
               "SnapshotTOC::getQtreeListForNFSFromSTOC: %s fs %s not found in STOC\n",
               shown(m_snapname), filerDir.c_str());
    return kNotFound;
}

int SnapshotTOC::isFilerDirectoryOnQtree(const std::string& filerDir, bool& onQtree) {
    onQtree = false;
    // The recorded directory may be any parent of the one asked about: walk up until one is.
    std::string current = filerDir;
    while (!current.empty()) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::isFilerDirectoryOnQtree: Try locate filer directory %s in STOC\n",
                   current.c_str());
        std::list<std::string> qtrees;
        if (getQtreeListForNFSFromSTOC(current, qtrees) != 0) {
            const size_t slash = current.rfind('/');
            current = slash == std::string::npos ? std::string() : current.substr(0, slash);
            continue;
        }
        // A directory recorded with several qtrees (or none) is not on one qtree.
        if (qtrees.size() != 1) return 0;
        std::string head, rest;
        int ret = ParseNames::splitVolumePath(current, head, rest);
        if (ret != 0) {
            Operation* op = getOperation();
            if (op != nullptr)
                op->reportError("SnapshotTOC", "???", ret, CRBL_ADMINERROR_LEVEL, 2769,
                                "Internal error\n");
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::isFilerDirectoryOnQtree: failed to parse filer directory %s\n",
                       current.c_str());
            return ret;
        }
        if (rest.empty()) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::isFilerDirectoryOnQtree: Filer directory %s is on root of "
                       "volume\n",
                       current.c_str());
            return 0;
        }
        const std::string below = rest.substr(1);
        const std::string firstLevel = below.substr(0, below.find('/'));
        onQtree = firstLevel == qtrees.front();
        return 0;
    }
    return 0;
}

int SnapshotTOC::getFilerDirFullNameFromSTOC(const std::string& mntPoint, std::string& filerDir) {
    STOC_fsinfo* fs = nullptr;
    STOC_nfsinfo* nfs = nullptr;
    int ret = get_fs_info(mntPoint, "", fs, nullptr, nullptr, &nfs);
    if (ret != 0) return ret;
    if (nfs == nullptr) return CRBL_ERROR_NOT_FOUND;
    filerDir = str(nfs->filerdir_name);
    return 0;
}

int SnapshotTOC::getFilerDirectoryForNFSFile(const std::string& path, std::string& filerDir) {
    std::string current = path;
    while (!current.empty()) {
        bool isNfs = false;
        bool versionSupported = false;
        if (isNfsFileSpec(current, isNfs, false, versionSupported) == 0 && isNfs)
            return getFilerDirFullNameFromSTOC(current, filerDir);
        const size_t slash = current.rfind('/');
        if (slash == std::string::npos) return CRBL_ERROR_NOT_FOUND;
        current.erase(slash);
    }
    return CRBL_ERROR_NOT_FOUND;
}

int SnapshotTOC::getVizizFullNamesFromSTOC(const std::string& name, const std::string& className,
                                           std::list<std::string>& names) {
    if (className == "DiskGroup") {
        STOC_dginfo* dg = nullptr;
        int ret = get_dg_info(name, dg);
        if (ret != 0) return ret;
        return getLunListLongNamesFromDgInfo(dg, names);
    }
    if (className == "HostVolume") {
        STOC_hvinfo* hv = nullptr;
        STOC_dginfo* dg = nullptr;
        int ret = get_hv_info(name, "", hv, &dg);
        if (ret != 0) return ret;
        return getLunListLongNamesFromDgInfo(dg, names);
    }
    if (className == "FileSystem") {
        STOC_fsinfo* fs = nullptr;
        STOC_dginfo* dg = nullptr;
        STOC_basedeviceinfo* bd = nullptr;
        STOC_nfsinfo* nfs = nullptr;
        int ret = get_fs_info(name, "", fs, &dg, &bd, &nfs);
        if (ret != 0) return ret;
        if (dg != nullptr) return getLunListLongNamesFromDgInfo(dg, names);
        if (bd != nullptr) return getLunListFromBdInfo(bd, names);
        return CRBL_ERROR_NOT_FOUND;
    }
    return 0;
}

int SnapshotTOC::getLunSizeFromSTOC(const std::string& longName, int64_t& size) {
    int major = 0;
    int minor = 0;
    int ret = getProductVersion(major, minor);
    if (ret != 0) return ret;
    STOC_luninfo* lun = nullptr;
    ret = get_lun_info(longName, lun);
    if (ret != 0) return ret;
    // A size that is absent or not a whole decimal number is information the table lacks.
    if (!hasText(lun->data_size)) return kBadStoc;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(lun->data_size, &end, 10);
    if (errno != 0 || end == lun->data_size || *end != '\0') return kBadStoc;
    size = static_cast<int64_t>(value);
    return 0;
}

int SnapshotTOC::findRawLunsInSTOC(const std::list<SoftPointer*>& luns, SoftPointerList& notFound,
                                   bool searchAll) {
    if (!isInitialized()) {
        TOCQ_TRACE(CRBL_FATALERROR_LEVEL,
                   "SnapshotTOC::findRawLunsInSTOC: STOC is not initialized => %d\n",
                   kNotInitialized);
        return kNotInitialized;
    }
    std::list<SoftPointer*> candidates;
    int ret = 0;
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr && ret == 0;
         bd = bd->next) {
        if (!searchAll && (bd->fsinfo != nullptr || bd->partition_info != nullptr)) continue;
        ret = getVizizSpsFromBdInfo(bd, candidates);
    }
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr && searchAll && ret == 0; dg = dg->next)
        ret = getVizizSoftPtrsFromDgInfo(dg, candidates);
    if (ret != 0) {
        SoftPointer::clearList(candidates);
        return ret;
    }
    std::list<SoftPointer*> missing;
    for (const SoftPointer* sp : luns)
        if (!SoftPointer::find(candidates, sp)) missing.push_back(new SoftPointer(*sp));
    SoftPointer::clearList(candidates);
    if (missing.size() == luns.size()) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::findRawLunsInSTOC: %s : none of the %d LUNs found in STOC\n",
                   shown(m_snapname), static_cast<int>(luns.size()));
        SoftPointer::clearList(missing);
        return kNotFound;
    }
    std::string names;
    for (const SoftPointer* sp : missing) names += sp->getName() + " ";
    TOCQ_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::findRawLunsInSTOC: %s : LUNs not found in STOC: %s\n",
               shown(m_snapname), names.c_str());
    notFound.splice(notFound.end(), missing);
    return 0;
}
