// The directory side of a single-file snapshot restore: the directory's copy in a snapshot
// (listings kept per snapshot path), the directories that must come back, and recreating them
// (qtrees as qtrees) with the owner, group and mode they have in the snapshot. Files and LUNs
// below are restored one request each by FilerFile; LUNs inside a restored directory are left
// to the callers that restore LUNs.
#include <stdlib.h>

#include <algorithm>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerHold.h"

#define FD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FDIR, __VA_ARGS__)

namespace {

// The parts of "system:path" as the restore needs them.
struct SplitPath {
    std::string filer, volPath, dirPart, last;
    int parse(const std::string& name) {
        return ParseNames::splitFilerPath(name, filer, volPath, dirPart, last);
    }
    std::string lastName() const { return !last.empty() && last[0] == '/' ? last.substr(1) : last; }
    // The copy of the entry's parent inside the snapshot.
    std::string parentInSnapshot(const std::string& snapshot) const {
        return volPath + "/.snapshot/" + snapshot + dirPart;
    }
};

bool emptyOrSlash(const std::string& text) {
    return text.empty() || text == "/";
}

void dropSaved(ErrorReportList& saved) {
    for (ErrorReport* r : saved) delete r;
    saved.clear();
}

// From 7.3.1 on the storage system writes the permission digits as a decimal number.
bool permIsDecimalDigits(uint32_t major, uint32_t minor, uint32_t micro) {
    return major > 7 || (major == 7 && minor > 3) || (major == 7 && minor == 3 && micro >= 1);
}

int32_t decimalDigitsAsOctal(int32_t perm) {
    if (perm <= 0) return 0;
    int32_t value = 0;
    int32_t scale = 1;
    for (int32_t rest = perm; rest > 0; rest /= 10) {
        value += (rest % 10) * scale;
        scale *= 8;
    }
    return value;
}

}  // namespace

// ---- the copy in a snapshot -----------------------------------------------------------------

int FilerDirectory::listDirectoryFromSnapshot(const std::string& snapshot,
                                              SoftPointerList& entries) {
    Operation* op = getOwnerOperation();
    std::string snapPath;
    std::list<QuillonFileInfo> records;
    auto cached = m_snapDirListCache.end();
    {
        FilerHold hold(op, m_filerSoftPtr.get());
        if (hold.filer == nullptr) return hold.status;
        SplitPath parts;
        int ret = parts.parse(getObjectName());
        if (ret != 0) return ret;
        snapPath = parts.volPath + "/.snapshot/" + snapshot + parts.dirPart + parts.last;
        cached = m_snapDirListCache.find(snapPath);
        if (cached == m_snapDirListCache.end()) {
            ret = hold.filer->getQuillon()->file_list_directory(snapPath, records);
            if (ret != 0) return ret;
        }
    }
    entries.clear();
    int status = 0;
    if (cached == m_snapDirListCache.end()) {
        DirListCacheEntry entry;
        for (const QuillonFileInfo& record : records) {
            SoftPointer* sp = nullptr;
            status = makeCnameFromFileInfo(record, sp);
            if (status != 0) {
                entry.fileSoftPtrs.clear();
                break;
            }
            if (sp != nullptr) entry.fileSoftPtrs.push_back(sp);
        }
        // A listing that did not convert whole is not kept: a later call lists again rather
        // than find no entries.
        if (status != 0) return status;
        entry.files = std::move(records);
        cached = m_snapDirListCache.emplace(snapPath, std::move(entry)).first;
    }
    for (SoftPointer* sp : cached->second.fileSoftPtrs) entries.push_back(new SoftPointer(*sp));
    return 0;
}

int FilerDirectory::hasFileInSnapshot(const std::string& snapshot, const SoftPointer& entry) {
    SoftPointerList entries;
    int ret = listDirectoryFromSnapshot(snapshot, entries);
    if (ret != 0) return ret;
    const bool found = SoftPointer::find(entries, &entry);
    entries.clear();
    return found ? 0 : CRBL_ERROR_NOT_FOUND;
}

int FilerDirectory::getNonExistingDirectories(const std::string& snapshot,
                                              std::list<SoftPointer*>& dirs) {
    SoftPointerList entries;
    int ret = listDirectoryFromSnapshot(snapshot, entries);
    if (ret != 0) return ret;
    Operation* op = getOwnerOperation();
    for (SoftPointer* sp : entries) {
        int status = 0;
        Held<FilerFile> obj(FilerFile::acquire(op, status, *sp));
        if (!obj) {
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            break;
        }
        if (std::string(obj->getClassName()) == "FilerDirectory") {
            if (!obj->exists()) dirs.push_back(new SoftPointer(*sp));
            ret =
                static_cast<FilerDirectory*>(obj.get())->getNonExistingDirectories(snapshot, dirs);
        }
        obj.reset();
        if (ret != 0) break;
    }
    entries.clear();
    return ret;
}

int FilerDirectory::saveUidGidPermFromSnapshot(const std::string& path,
                                               const std::string& snapshot) {
    Operation* op = getOwnerOperation();
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    SplitPath parts;
    int ret = parts.parse(std::string(hold.filer->getObjectName()) + ":" + path);
    if (ret != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory::saveUidGidPermFromSnapshot", ret,
                            CRBL_ADMINERROR_LEVEL, 2886, "Error parsing path name %s.",
                            path.c_str());
        return ret;
    }
    // The volume itself has no entry in a parent's listing.
    if (emptyOrSlash(parts.dirPart) && emptyOrSlash(parts.last)) return 0;
    std::list<QuillonFileInfo> records;
    ret = hold.filer->getQuillon()->file_list_directory(parts.parentInSnapshot(snapshot), records);
    if (ret != 0) {
        if (op != nullptr)
            op->reportError(path, "FilerDirectory::saveUidGidPermFromSnapshot", ret,
                            CRBL_ADMINERROR_LEVEL, 2887, "Directory %s access on %s failed.\n",
                            path.c_str(), m_filerName.c_str());
        return ret;
    }
    int32_t owner = 0;
    int32_t group = 0;
    int32_t perm = 0;
    const std::string name = parts.lastName();
    for (const QuillonFileInfo& record : records) {
        if (record.name != name) continue;
        owner = record.ownerId;
        group = record.groupId;
        perm = record.permissions;
        break;
    }
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t micro = 0;
    ret = hold.filer->getFilerVersion(major, minor, micro);
    if (ret != 0) return ret;
    if (permIsDecimalDigits(major, minor, micro)) perm = decimalDigitsAsOctal(perm);
    m_uid = owner;
    m_gid = group;
    m_perm = perm;
    return 0;
}

// ---- restore --------------------------------------------------------------------------------

int FilerDirectory::setInfoFromSnapshot(const std::string& snapshot, const std::string& rootDir) {
    int ret = listDirectoryFromSnapshot(snapshot, m_fileSoftPtrs);
    if (ret != 0) return ret;
    m_restoreRootDir = rootDir;
    if (exists() && m_restoreRootDir == getObjectName()) {
        // The root of the restore exists: it keeps its place and takes its snapshot owner.
        ret = saveUidGidPermFromSnapshot(getPathName(), snapshot);
        if (ret != 0) return ret;
        m_rootInfoFromSnapshot = true;
        setExists(false);
    }
    Operation* op = getOwnerOperation();
    for (SoftPointer* sp : m_fileSoftPtrs) {
        int status = 0;
        Held<FilerFile> obj(FilerFile::acquire(op, status, *sp));
        if (!obj) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        ret = obj->setInfoFromSnapshot(snapshot, rootDir);
        obj.reset();
        if (ret != 0) return ret;
    }
    return 0;
}

int FilerDirectory::restoreStart(const std::string& snapshot,
                                 const std::list<std::string>& qtrees) {
    Operation* op = getOwnerOperation();
    if (!exists()) {
        if (m_restoreRootDir == getObjectName() && m_rootInfoFromSnapshot) {
            setExists(true);
        } else {
            SplitPath parts;
            std::string fullName;
            {
                FilerHold hold(op, m_filerSoftPtr.get());
                if (hold.filer == nullptr) return hold.status;
                fullName = std::string(hold.filer->getObjectName()) + ":" + getPathName();
                int ret = parts.parse(fullName);
                if (ret != 0) {
                    if (op != nullptr)
                        op->reportError(getObjectName(), "FilerDirectory::createDirectory()", ret,
                                        CRBL_ADMINERROR_LEVEL, 8990, "Error parsing path name %s.",
                                        getPathName().c_str());
                    return ret;
                }
            }
            const std::string qtreePrefix = parts.filer + ":" + parts.volPath + "/";
            const std::string* qtree = nullptr;
            for (const std::string& q : qtrees)
                if (qtreePrefix + q == fullName) qtree = &q;
            int ret = 0;
            if (qtree != nullptr) {
                const std::string volume = parts.volPath.compare(0, 5, "/vol/") == 0
                                               ? parts.volPath.substr(5)
                                               : parts.volPath;
                ret = createQtree(*qtree, volume);
            } else {
                ret = createDirectory(getPathName(), snapshot);
            }
            if (ret != 0) return ret;
            setExists(true);
        }
    }
    // A file removed before its request leaves this list as it goes: the walk runs on copies,
    // and what was submitted is listed again, since the restore brings it back and the
    // completion must wait for it.
    SoftPointerList walk;
    for (SoftPointer* sp : m_fileSoftPtrs) walk.push_back(new SoftPointer(*sp));
    std::list<const SoftPointer*> submitted;
    int ret = 0;
    for (SoftPointer* sp : walk) {
        int status = 0;
        Held<FilerFile> obj(FilerFile::acquire(op, status, *sp));
        if (!obj) {
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            break;
        }
        obj->setNfsMountInfo(m_nfsFsType, m_nfsMountOptions);
        if (std::string(obj->getClassName()) != "Viziz") {
            const std::list<std::string> copy = qtrees;
            ret = obj->restoreStart(snapshot, copy);
        }
        obj.reset();
        if (ret != 0) break;
        submitted.push_back(sp);
    }
    std::list<SoftPointer*> listed;
    for (auto it = walk.begin(); it != walk.end();) {
        const bool wanted =
            SoftPointer::find(m_fileSoftPtrs, *it) ||
            std::find(submitted.begin(), submitted.end(), *it) != submitted.end();
        if (!wanted) {
            ++it;
            continue;
        }
        auto next = std::next(it);
        listed.push_back(walk.take(it));
        it = next;
    }
    for (SoftPointer* sp : m_fileSoftPtrs)
        if (!SoftPointer::find(listed, sp)) listed.push_back(new SoftPointer(*sp));
    walk.clear();
    m_fileSoftPtrs.clear();
    m_fileSoftPtrs.splice(m_fileSoftPtrs.end(), listed);
    return ret;
}

int FilerDirectory::restoreCompletion(const std::string& snapshot) {
    Operation* op = getOwnerOperation();
    std::list<SoftPointer*> walk;
    for (SoftPointer* sp : m_fileSoftPtrs) walk.push_back(new SoftPointer(*sp));
    int ret = 0;
    for (SoftPointer* sp : walk) {
        int status = 0;
        Held<FilerFile> obj(FilerFile::acquire(op, status, *sp));
        if (!obj) {
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            break;
        }
        if (std::string(obj->getClassName()) != "Viziz") ret = obj->restoreCompletion(snapshot);
        obj.reset();
        if (ret != 0) break;
    }
    SoftPointer::clearList(walk);
    return ret;
}

// ---- recreating directories -----------------------------------------------------------------

int FilerDirectory::createDirectory(const std::string& path, const std::string& snapshot) {
    Operation* op = getOwnerOperation();
    std::string mode = "0777";
    ErrorReportList saved;
    if (op != nullptr) op->saveErrorReportList(saved);
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) {
        dropSaved(saved);
        return hold.status;
    }
    SplitPath parts;
    int ret = parts.parse(std::string(hold.filer->getObjectName()) + ":" + path);
    if (ret != 0) {
        dropSaved(saved);
        if (op != nullptr)
            op->reportError(getObjectName(), "FilerDirectory::createDirectory()", ret,
                            CRBL_ADMINERROR_LEVEL, 2057, "Error parsing path name %s.",
                            path.c_str());
        return ret;
    }
    FilerQuillon* quillon = hold.filer->getQuillon();
    std::list<QuillonFileInfo> records;
    ret = quillon->file_list_directory(parts.parentInSnapshot(snapshot), records);
    if (ret != 0) {
        dropSaved(saved);
        if (op != nullptr)
            op->reportError(path, "FilerDirectory", ret, CRBL_ADMINERROR_LEVEL, 2058,
                            "Directory %s access on %s failed.\n", path.c_str(),
                            m_filerName.c_str());
        return ret;
    }
    int32_t uid = 0;
    int32_t gid = 0;
    int32_t perm = 0;
    const std::string name = parts.lastName();
    for (const QuillonFileInfo& record : records) {
        if (record.name != name) continue;
        uid = record.ownerId;
        gid = record.groupId;
        perm = record.permissions;
        break;
    }
    if (perm != 0) mode = std::to_string(perm);
    m_uid = uid;
    m_gid = gid;
    ret = quillon->file_create_directory(path, mode);
    if (ret % 1000 == CRBL_ERROR_QUILLON_API_ERROR) {
        // The storage API cannot make directories here: the host makes it over NFS, and the
        // refusal is no error of the restore.
        if (op != nullptr) {
            op->clearErrorReports();
            op->restoreErrorReportList(saved);
        }
        dropSaved(saved);
        ret = createDirectoryViaNfsOnTheMountPoint(path, false, uid, gid, perm);
        if (ret != 0 && op != nullptr)
            op->reportError(path, "FilerDirectory", ret, CRBL_ADMINERROR_LEVEL, 1788,
                            "NFS directory %s on %s not found and cannot be restored\n",
                            path.c_str(), m_filerName.c_str());
        return ret;
    }
    dropSaved(saved);
    ret = createDirectoryViaNfsOnTheMountPoint(path, true, uid, gid, perm);
    if (ret != 0 && op != nullptr)
        op->reportError(path, "FilerDirectory", ret, CRBL_ADMINERROR_LEVEL, 2059,
                        "Modifying Directory %s access on %s failed.\n", path.c_str(),
                        m_filerName.c_str());
    return ret;
}

int FilerDirectory::createQtree(const std::string& qtree, const std::string& volume) {
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    return hold.filer->getQuillon()->file_create_qtree(qtree, volume);
}
