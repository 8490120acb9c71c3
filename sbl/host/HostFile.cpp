/*
 * Maps a host file's full path to the file on the storage system, by walking up its parent
 * directories to a file system that has a storage directory. init makes a first attempt; calls
 * that need the holding file system try again for as long as m_translated is false. Success stores
 * soft pointers to the storage-side file and to that file system. Freeze, thaw and the storage
 * directory query then acquire the file system through its pointer for one call. Queries about
 * volumes, disk groups and devices are refused.
 */
#include "sbl/host/HostFile.h"

#include <functional>
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/storage/FilerFile.h"

#define HF_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_HOSTFILE, __VA_ARGS__)

HostFile::HostFile(const char* path) : FileSpec(path, "HostFile") {}

HostFile::~HostFile() = default;

std::string HostFile::dump() {
    return std::string();
}

std::string HostFile::getContext() {
    return std::string();
}

int HostFile::init() {
    int ret = SblCommon::init();
    if (ret != 0) return ret;
    setExists(false);
    // A file that does not translate is a registered object that does not exist.
    translate();
    return 0;
}

int HostFile::deinit() {
    int ret = SblCommon::deinit();
    // Makes the next call that needs the file system translate afresh instead of relying on the
    // earlier result.
    m_translated = false;
    return ret;
}

int HostFile::collectInfo() {
    return 0;
}

// The file is held by the deepest parent directory that is the mount point of a file system
// with a storage directory (an NFS mount of a storage system); the root is never tried.
int HostFile::translate() {
    // For "/mnt/vol/db/f1" the candidates are "/mnt/vol/db", "/mnt/vol" and "/mnt". If "/mnt/vol"
    // qualifies, slash marks its end and the name below it is "db/f1". For "/f1" the first
    // candidate is already empty, so the loop is skipped and this initial status is returned.
    int status = CRBL_ERROR_NOT_FOUND;
    setExists(false);
    const std::string path = getObjectName() ? getObjectName() : "";
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (getOwnerOperation() != nullptr)
            getOwnerOperation()->reportError(
                path, "HostFile", CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL, 1821,
                "Invalid file name: %s -- Please specify the file's full pathname\n", path.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    Operation* op = getOwnerOperation();
    std::string candidate = path.substr(0, slash);
    HeldSoftPointer fsSoftPtr;
    HeldSoftPointer dirSoftPtr;  // a copy of the holder's first storage directory
    while (!candidate.empty()) {
        SoftPointer* made = nullptr;
        status = FileSystem::makeCname(op, candidate, made);
        fsSoftPtr.reset(made);
        if (status != 0) return status;
        bool found = false;
        {
            Held<FileSystem> fs(FileSystem::acquire(op, status, *fsSoftPtr));
            // Failing to acquire the object ends the walk with an error, whereas a directory that
            // is no existing file system just moves it one level up.
            if (!fs) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            std::list<SoftPointer*> dirs;
            if (fs->exists())
                status = fs->getFilerDirSoftPtrs(dirs);
            else
                status = CRBL_ERROR_NOT_FOUND;
            found = status == 0 && !dirs.empty();
            // Copied because the list's pointers come from fs, which is released at the end of
            // this block while the directory is still needed after the loop.
            if (found) dirSoftPtr.reset(new (std::nothrow) SoftPointer(*dirs.front()));
        }
        if (found) {
            if (!dirSoftPtr) return CRBL_ERROR_NO_MEMORY;
            break;
        }
        // An existing file system without storage directories leaves status at 0; unchanged, a
        // walk that found nothing would return success.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        fsSoftPtr.reset();
        std::string::size_type previous =
            slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
        if (previous == std::string::npos) return status;  // a relative path
        slash = previous;
        candidate = path.substr(0, slash);
    }
    if (!dirSoftPtr) return status;
    SoftPointer* fileSoftPtr = nullptr;
    status = FilerFile::makeChildCname(op, *dirSoftPtr, path.substr(slash + 1), fileSoftPtr);
    if (status != 0) return status;
    // The members are replaced after the last step that can fail, so a failed attempt does not
    // leave one new pointer beside an old one.
    m_filerFileSoftPtr.reset(fileSoftPtr);
    // Ownership passes to the member; otherwise the local holder would free the pointer on return.
    m_fsSoftPtr.reset(fsSoftPtr.take());
    setExists(true);
    m_translated = true;
    HF_TRACE(CRBL_VERBOSE_LEVEL, "HostFile::translate: %s -> %s\n", path.c_str(),
             m_filerFileSoftPtr->getName().c_str());
    return 0;
}

// Acquires the holding file system, runs the call on it and releases it.
int HostFile::forwardToFileSystem(const std::function<int(FileSystem*)>& call) {
    if (!m_translated) {
        int ret = translate();
        if (ret != 0) return ret;
    }
    if (m_fsSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    FileSystem* fs = FileSystem::acquire(getOwnerOperation(), status, *m_fsSoftPtr);
    if (fs == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // The call's own result is what the caller gets; the result of the release is dropped, so it
    // cannot hide a failed freeze or thaw.
    status = call(fs);
    FileSystem::release(fs);
    return status;
}

int HostFile::freeze() {
    return forwardToFileSystem([](FileSystem* fs) { return fs->freeze(); });
}

int HostFile::thaw() {
    return forwardToFileSystem([](FileSystem* fs) { return fs->thaw(); });
}

int HostFile::activate() {
    return 0;
}

int HostFile::deactivate() {
    return 0;
}

int HostFile::getFileSystemSoftPtrs(std::list<SoftPointer*>& list) {
    if (!m_translated) {
        int ret = translate();
        if (ret != 0) return ret;
    }
    if (m_fsSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    // The list receives a borrowed pointer: this object keeps ownership, so the caller must not
    // delete it or use it after the object is gone.
    list.push_back(m_fsSoftPtr.get());
    return 0;
}

int HostFile::getHostVolumeSoftPtrs(std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int HostFile::getDiskGroupSoftPtr(SoftPointer*& softPointer) {
    // Cleared so that a caller ignoring the refusal does not go on with an old pointer.
    softPointer = nullptr;
    return CRBL_ERROR_NOT_SUPPORTED;
}

int HostFile::getMetaDeviceSoftPtrs(std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int HostFile::getFilerDirSoftPtrs(std::list<SoftPointer*>& list) {
    return forwardToFileSystem([&list](FileSystem* fs) { return fs->getFilerDirSoftPtrs(list); });
}

int HostFile::linkMetaDevices() {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int HostFile::getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

std::string HostFile::getTypeWord() {
    return "file";
}

int HostFile::probeAllAndLinkMdsPds(const std::list<SoftPointer*>&) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int HostFile::makeCname(Operation*, const std::string& path, SoftPointer*& softPointer) {
    softPointer = new (std::nothrow) SoftPointer("HostFile", path, "");
    return softPointer != nullptr ? 0 : CRBL_ERROR_NO_MEMORY;
}

HostFile* HostFile::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string path = softPointer.getName();
    HF_TRACE(CRBL_VERBOSE_LEVEL, "HostFile::acquire: %s\n", path.c_str());
    SblCommon* obj = SblCommon::acquireNamed(
        "HostFile", path, operation, status,
        [&]() -> SblCommon* { return new (std::nothrow) HostFile(path.c_str()); });
    if (obj == nullptr) return nullptr;
    HostFile* found = dynamic_cast<HostFile*>(obj);
    CRBL_ASSERT(found);
    return found;
}

int HostFile::release(HostFile* hostFile) {
    if (hostFile == nullptr) return 0;
    // Traced before deinitialize, since the name belongs to the object and may not outlive that
    // call.
    HF_TRACE(CRBL_VERBOSE_LEVEL, "HostFile::release: %s\n", hostFile->getObjectName());
    return hostFile->deinitialize();
}

int HostFile::isVolMgr(bool& volMgr) {
    volMgr = false;
    return 0;
}
