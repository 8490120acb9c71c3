// The storage directory object: acquire and release, the entry list built from the storage
// system's listing, tree removal with its switches, and the cluster-mode junction paths.
#include "sbl/storage/FilerDirectory.h"

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerHold.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define FD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FDIR, __VA_ARGS__)

namespace {

const char* yn(bool flag) {
    return flag ? "y" : "n";
}

// Snapshot restores tolerate a listing that changes while it is read.
bool isSnapshotRestore(Operation* operation) {
    if (operation == nullptr) return false;
    int type = operation->getCmdType();
    if (type != 7 && type != 46 && type != 75) return false;
    command_info* info = operation->getCmdInfo();
    return info != nullptr && info->cmd_elements[CMD_ELEMENT_FILE].count > 0;
}

}  // namespace

FilerDirectory::FilerDirectory(const char* objName, const char* filerName, const char* className)
    : FilerFile(objName, filerName, className) {}

FilerDirectory::~FilerDirectory() = default;

std::string FilerDirectory::dump() {
    std::string text = std::string("FilerDirectory: ") + getObjectName() + " (" +
                       std::to_string(m_fileSoftPtrs.size()) + " files and subdirectories)\n";
    for (SoftPointer* sp : m_fileSoftPtrs)
        text += "\t\t\t" + sp->getClassName() + ":" + sp->getName() + "\n";
    return text;
}

// ---- acquire, release, names ----------------------------------------------------------------

FilerDirectory* FilerDirectory::acquire(Operation* operation, int& status,
                                        const SoftPointer& softPointer) {
    status = 0;
    if (softPointer.getClassName() == "FilerVolume")
        return FilerVolume::acquire(operation, status, softPointer);
    return static_cast<FilerDirectory*>(SblCommon::acquireNamed(
        "FilerDirectory", softPointer.getName(), operation, status, [&]() -> SblCommon* {
            return new (std::nothrow)
                FilerDirectory(softPointer.getName().c_str(), softPointer.getContext().c_str());
        }));
}

int FilerDirectory::release(FilerDirectory* directory) {
    if (directory == nullptr) return 0;
    if (std::string(directory->getClassName()) == "FilerVolume")
        return FilerVolume::release(static_cast<FilerVolume*>(directory));
    return directory->deinitialize();
}

int FilerDirectory::makeCname(Operation* operation, const std::string& name,
                              SoftPointer*& softPointer) {
    softPointer = nullptr;
    SoftPointer* fileSp = nullptr;
    int ret = FilerFile::makeCname(operation, name, fileSp);
    HeldSoftPointer fileSpHeld(fileSp);
    if (ret != 0) return ret;
    softPointer =
        new (std::nothrow) SoftPointer("FilerDirectory", fileSp->getName(), fileSp->getContext());
    return softPointer == nullptr ? CRBL_ERROR_NO_MEMORY : 0;
}

// ---- init and deinit ------------------------------------------------------------------------

int FilerDirectory::init() {
    int ret = FilerFile::init();
    if (ret == 0) ret = initHook();
    m_includeStocFile = false;
    m_uid = 0;
    m_gid = 0;
    m_perm = 0755;
    m_ownerApplied = false;
    m_rootInfoFromSnapshot = false;
    return ret;
}

int FilerDirectory::deinitCommon() {
    m_fileSoftPtrs.clear();
    m_fileSpecSoftPtr.reset();
    return 0;
}

int FilerDirectory::deinit() {
    deinitCommon();
    return FilerFile::deinit();
}

int FilerDirectory::collectInfo() {
    return listDirectory();
}

SoftPointer* FilerDirectory::getFileSpecSoftPtr() {
    return m_fileSpecSoftPtr.get();
}

void FilerDirectory::setFileSpecSoftPtr(SoftPointer* fileSpec) {
    m_fileSpecSoftPtr.reset(fileSpec);
}

// ---- listing --------------------------------------------------------------------------------

int FilerDirectory::listDirectory() {
    if (!exists()) return 0;
    Operation* op = getOwnerOperation();
    HeldList<ErrorReport, DeleteObject<ErrorReport>> saved;
    int ret = 0;
    std::list<QuillonFileInfo> records;
    {
        FilerHold hold(op, m_filerSoftPtr.get());
        if (hold.filer == nullptr) return hold.status;
        if (op != nullptr) op->saveErrorReportList(saved);
        const std::string key = getPathName();
        auto cached = m_dirListCache.find(key);
        if (cached == m_dirListCache.end()) {
            // Kept even when the call failed: the object asks the storage system once.
            DirListCacheEntry entry;
            ret = hold.filer->getQuillon()->file_list_directory(key, entry.files);
            cached = m_dirListCache.emplace(key, std::move(entry)).first;
        }
        records = cached->second.files;
    }
    if (ret != 0) {
        if (ret != CRBL_ERROR_BUSY || !isSnapshotRestore(op)) return ret;
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
    }
    m_fileSoftPtrs.clear();
    for (const QuillonFileInfo& record : records) {
        SoftPointer* sp = nullptr;
        ret = makeCnameFromFileInfo(record, sp);
        if (ret != 0) {
            m_fileSoftPtrs.clear();
            return ret;
        }
        if (sp != nullptr) m_fileSoftPtrs.push_back(sp);
    }
    return 0;
}

int FilerDirectory::refreshDirectoryCache() {
    m_dirListCache.erase(getPathName());
    return listDirectory();
}

int FilerDirectory::makeCnameFromFileInfo(const QuillonFileInfo& record,
                                          SoftPointer*& softPointer) {
    softPointer = nullptr;
    const std::string entryPath = getPathName() + "/" + record.name;
    const std::string fullName = m_filerName + ":" + entryPath;
    if (record.name == "." || record.name == ".." || record.name == ".kelvane_lock") return 0;
    if (record.name == ".stoc.xml" && !m_includeStocFile) return 0;
    Operation* op = getOwnerOperation();
    if (record.fileType == "directory") return FilerDirectory::makeCname(op, fullName, softPointer);
    if (m_filerSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    SoftPointer* made = nullptr;
    int ret = Viziz::makeCname(op, *m_filerSoftPtr, entryPath, made);
    HeldSoftPointer lun(made);
    if (ret != 0 || record.fileType == "lun") {
        softPointer = lun.take();
        return ret;
    }
    // Another type may still be a LUN: the volume's LUN cache tells.
    if (m_filerVolSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(op, status, *m_filerVolSoftPtr));
    if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    const bool linked = volume->isLinked(*lun);
    volume.reset();
    if (linked) {
        softPointer = lun.take();
        return 0;
    }
    lun.reset();
    return FilerFile::makeCname(op, fullName, softPointer);
}

bool FilerDirectory::hasFile(const SoftPointer* softPointer) {
    if (softPointer == nullptr) return false;
    if (SoftPointer::find(m_fileSoftPtrs, softPointer)) return true;
    FD_TRACE(CRBL_DEBUG_LEVEL, "%s", dump().c_str());
    return false;
}

void FilerDirectory::unlink(const SoftPointer* softPointer) {
    if (softPointer == nullptr) return;
    m_fileSoftPtrs.removeEntry(softPointer);
}

bool FilerDirectory::isSubDirectoryOf(const SoftPointer& softPointer) const {
    const std::string mine = std::string(getObjectName()) + "/";
    const std::string other = softPointer.getName() + "/";
    return mine.size() > other.size() && mine.compare(0, other.size(), other) == 0;
}

bool FilerDirectory::isPrefixOf(const SoftPointer& softPointer) const {
    const std::string mine = getObjectName();
    const std::string other = softPointer.getName();
    return other.size() > mine.size() && other.compare(0, mine.size(), mine) == 0;
}

bool FilerDirectory::isVolumeRoot() {
    if (std::string(getClassName()) == "FilerVolume") return true;
    return m_parentSoftPtr != nullptr && m_parentSoftPtr->getName() == getObjectName();
}

// ---- junction paths -------------------------------------------------------------------------

namespace {

std::string volumeJunctionPath(Operation* op, const std::string& objName) {
    char* volName = nullptr;
    if (ParseNames::makeFilerVolumeName(objName.c_str(), &volName) != 0 || volName == nullptr)
        return "";
    std::string name = volName;
    free(volName);
    SoftPointer* sp = nullptr;
    const int named = FilerVolume::makeCname(op, name, sp);
    HeldSoftPointer spHeld(sp);
    if (named != 0 || sp == nullptr) return "";
    int status = 0;
    FilerVolume* volume = FilerVolume::acquire(op, status, *sp);
    std::string junction;
    if (volume != nullptr) {
        junction = volume->getJunctionPath();
        FilerVolume::release(volume);
    }
    return junction;
}

}  // namespace

std::string FilerDirectory::getVolumeJunctionPathName() {
    std::string junction = volumeJunctionPath(getOwnerOperation(), getObjectName());
    return junction.empty() ? std::string(getObjectName()) : junction;
}

std::string FilerDirectory::getJunctionPathName() {
    std::string junction = volumeJunctionPath(getOwnerOperation(), getObjectName());
    if (junction.empty()) {
        char* path = nullptr;
        std::string result;
        if (ParseNames::makePath(getObjectName(), &path) == 0 && path != nullptr) result = path;
        free(path);
        return result;
    }
    std::string volPath;
    std::string rest;
    if (ParseNames::splitVolumePath(getPathName(), volPath, rest) != 0 || rest.empty() ||
        rest == "/")
        return junction;
    return junction == "/" ? rest : junction + rest;
}

// ---- removal --------------------------------------------------------------------------------

int FilerDirectory::remove() {
    if (isVolumeRoot()) return 0;
    if (!m_fileSoftPtrs.empty()) return CRBL_ERROR_NOT_EMPTY;
    Operation* op = getOwnerOperation();
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    HeldList<ErrorReport, DeleteObject<ErrorReport>> saved;
    if (op != nullptr) op->saveErrorReportList(saved);
    int ret = hold.filer->getQuillon()->file_delete_dir(getPathName(), true);
    if (ret == 0) {
        setExists(false);
        return unlinkFromParent();
    }
    if (hold.filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        bool onlyJunctions = false;
        if (hold.filer->getQuillon()->checkIfOnlyJunctionsExists(getPathName(), onlyJunctions) ==
            0) {
            if (onlyJunctions) {
                if (op != nullptr) op->clearErrorReports();
            } else {
                ret = CRBL_ERROR_NOT_EMPTY;
            }
        }
    }
    if (op != nullptr) op->restoreErrorReportList(saved);
    return ret;
}

int FilerDirectory::removeHelper(std::list<SoftPointer*>& spares, bool keepDirs, bool keepVdisks,
                                 bool keepMyself) {
    FD_TRACE(CRBL_VERBOSE_LEVEL,
             "FilerDirectory::removeHelper: %s (keepDirs=%s,keepVdisks=%s,keepMyself=%s) %d "
             "files\n",
             getObjectName(), yn(keepDirs), yn(keepVdisks), yn(keepMyself),
             static_cast<int>(m_fileSoftPtrs.size()));
    if (!exists()) return CRBL_ERROR_NOT_FOUND;
    Operation* op = getOwnerOperation();
    int sparedVdisks = 0;
    int notRemoved = 0;
    int ret = 0;
    std::list<SoftPointer*> kept;
    while (!m_fileSoftPtrs.empty() && ret == 0) {
        SoftPointer* entry = m_fileSoftPtrs.front();
        if (SoftPointer* spare = SoftPointer::removeEntry(spares, entry)) {
            kept.push_back(spare);
            m_fileSoftPtrs.erase(m_fileSoftPtrs.begin());
            continue;
        }
        int status = 0;
        Held<FilerFile> obj(FilerFile::acquire(op, status, *entry));
        if (!obj) {
            ret = status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            break;
        }
        const std::string cls = obj->getClassName();
        // Drops the front entry when it is still the one handled (a removal that succeeded
        // has unlinked it already).
        auto dropFront = [&]() {
            if (!m_fileSoftPtrs.empty() && m_fileSoftPtrs.front() == entry) {
                m_fileSoftPtrs.erase(m_fileSoftPtrs.begin());
            }
        };
        if (keepVdisks && cls == "Viziz") {
            ++sparedVdisks;
            dropFront();
            continue;
        }
        HeldList<ErrorReport, DeleteObject<ErrorReport>> saved;
        if (op != nullptr) op->saveErrorReportList(saved);
        int r = obj->removeHelper(spares, keepDirs, keepVdisks, false);
        const bool isDir = cls == "FilerDirectory";
        // The reports saved before are given back only when the entry was gone already.
        if (r == 0 && !(isDir && keepDirs)) {
            // The entry is normally unlinked by the removal; never loop on it.
            dropFront();
        } else if (r == 0) {
            ++notRemoved;
            dropFront();
        } else if (r == CRBL_ERROR_NOT_EMPTY && isDir && (keepDirs || keepVdisks)) {
            // The subdirectory kept what it was told to keep: not a failure of the walk,
            // which goes on to the siblings.
            ++notRemoved;
            dropFront();
        } else {
            ++notRemoved;
            if (r == CRBL_ERROR_FILE_NOT_EXIST && op != nullptr) {
                op->clearErrorReports();
                op->restoreErrorReportList(saved);
            }
            dropFront();
            ret = r;
        }
    }
    const bool leftOver = !m_fileSoftPtrs.empty();
    m_fileSoftPtrs.clear();
    m_fileSoftPtrs.splice(m_fileSoftPtrs.end(), kept);
    if (ret == 0 && !keepDirs && !keepMyself && !leftOver && m_fileSoftPtrs.empty() &&
        sparedVdisks == 0 && notRemoved == 0)
        return remove();
    if (!m_fileSoftPtrs.empty() || sparedVdisks != 0 || notRemoved != 0) {
        FD_TRACE(CRBL_INFO_LEVEL,
                 "FilerDirectory::removeHelper: %s NOT EMPTY ret = %d "
                 "(keepDirs=%s,keepVdisks=%s,keepMyself=%s) %d files, spared vdisks: %d, "
                 "subdirs: %d\n",
                 getObjectName(), CRBL_ERROR_NOT_EMPTY, yn(keepDirs), yn(keepVdisks),
                 yn(keepMyself), static_cast<int>(m_fileSoftPtrs.size()), sparedVdisks, notRemoved);
        return CRBL_ERROR_NOT_EMPTY;
    }
    return ret;
}

int FilerDirectory::removeContents() {
    std::list<SoftPointer*> none;
    return removeHelper(none, false, false, true);
}

int FilerDirectory::removeAll() {
    std::list<SoftPointer*> none;
    return removeHelper(none, false, false, false);
}

int FilerDirectory::removeAllButVdisks() {
    std::list<SoftPointer*> none;
    int ret = removeHelper(none, false, true, true);
    return ret == CRBL_ERROR_NOT_EMPTY ? 0 : ret;
}

int FilerDirectory::removeFiles() {
    std::list<SoftPointer*> none;
    int ret = removeHelper(none, true, true, false);
    return ret == CRBL_ERROR_NOT_EMPTY ? 0 : ret;
}

int FilerDirectory::removeUnlessVizizSpared(std::list<SoftPointer*>& spares) {
    int ret = checkFdirMismatch(spares);
    if (ret != 0) return ret;
    ret = removeHelper(spares, false, false, false);
    return ret == CRBL_ERROR_NOT_EMPTY ? 0 : ret;
}

int FilerDirectory::checkFdirMismatch(const std::list<SoftPointer*>& spares) {
    for (SoftPointer* entry : m_fileSoftPtrs) {
        if (entry->getClassName() != "Viziz") continue;
        for (SoftPointer* spare : spares) {
            if (spare->getName() != entry->getName()) continue;
            if (Operation* op = getOwnerOperation()) {
                op->reportError(getPathName(), "FilerDirectory", CRBL_ERROR_NOT_SUPPORTED,
                                CRBL_ADMINERROR_LEVEL, 2055,
                                "%s of type %s is not a supported NFS entity.Volume copy has not "
                                "been deleted.\n",
                                entry->getName().c_str(), " lun");
            }
            return CRBL_ERROR_NOT_SUPPORTED;
        }
    }
    return 0;
}

// The directory restore members are in FilerDirectoryRestore.cpp.
