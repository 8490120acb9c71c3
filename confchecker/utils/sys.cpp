#include "confchecker/utils/sys.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "confchecker/utils/strlib.h"

namespace utils::sys {

namespace {

bool statOf(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

int openLocked(const std::string& path, int flags, short lockType) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) throw exceptions::SysError();
    struct flock lock {};
    lock.l_type = lockType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however it grows
    int rc;
    do {
        rc = ::fcntl(fd, F_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        // The descriptor is of no use without its lock; do not leak it.
        ::close(fd);
        throw exceptions::SysError(err);
    }
    return fd;
}

}  // namespace

int Sys::ExecuteCommand(const std::string& command, std::ostream& out) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    // Lines longer than the buffer arrive in pieces, each appended in order, so the stream
    // receives the output unchanged.
    char buffer[2048];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out << buffer;
    return ::pclose(pipe);
}

int Sys::ExecuteInShell(const std::string& command) {
    std::fflush(nullptr);
    return std::system(command.c_str());
}

bool Sys::fileExists(const std::string& path) {
    struct stat st;
    return statOf(path, st);
}

bool Sys::isType(const std::string& path, Type type) {
    struct stat st;
    if (!statOf(path, st)) return false;
    switch (type) {
        case REGULAR_FILE:
            return S_ISREG(st.st_mode);
        case DIRECTORY:
            return S_ISDIR(st.st_mode);
        case CHARACTER_DEVICE:
            return S_ISCHR(st.st_mode);
        case BLOCK_DEVICE:
            return S_ISBLK(st.st_mode);
        case NAMED_PIPE:
            return S_ISFIFO(st.st_mode);
        case SYMBOLIC_LINK:
            return S_ISLNK(st.st_mode);
        case SOCKET:
            return S_ISSOCK(st.st_mode);
    }
    return false;
}

long Sys::getFileSize(const std::string& path) {
    struct stat st;
    if (!statOf(path, st)) throw exceptions::SysError();
    return static_cast<long>(st.st_size);
}

bool Sys::hasPermission(const std::string& path, Permissions bits) {
    struct stat st;
    return statOf(path, st) && (st.st_mode & bits) == static_cast<mode_t>(bits);
}

bool Sys::setPermission(const std::string& path, Permissions bits) {
    struct stat st;
    if (!statOf(path, st)) return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | bits) == 0;
}

bool Sys::resetPermission(const std::string& path, Permissions bits) {
    struct stat st;
    if (!statOf(path, st)) return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) & ~static_cast<mode_t>(bits)) == 0;
}

bool Sys::processHasPermissions(const std::string& path, Permissions owner, Permissions group,
                                Permissions other) {
    struct stat st;
    if (!statOf(path, st)) return false;
    // Only one class is tested, as the kernel does: an owner without the owner bit is refused
    // even where the group or other bits would allow it.
    if (::geteuid() == st.st_uid) return hasPermission(path, owner);
    if (::getegid() == st.st_gid) return hasPermission(path, group);
    return hasPermission(path, other);
}

bool Sys::processHasReadPermission(const std::string& path) {
    return processHasPermissions(path, OWNER_R, GROUP_R, OTHER_R);
}
bool Sys::processHasWritePermission(const std::string& path) {
    return processHasPermissions(path, OWNER_W, GROUP_W, OTHER_W);
}
bool Sys::processHasExecutePermission(const std::string& path) {
    return processHasPermissions(path, OWNER_X, GROUP_X, OTHER_X);
}
bool Sys::processHasReadWritePermission(const std::string& path) {
    return processHasPermissions(path, OWNER_RW, GROUP_RW, OTHER_RW);
}
bool Sys::processHasReadExecutePermission(const std::string& path) {
    return processHasPermissions(path, OWNER_RX, GROUP_RX, OTHER_RX);
}
bool Sys::processHasWriteExecutePermission(const std::string& path) {
    return processHasPermissions(path, OWNER_WX, GROUP_WX, OTHER_WX);
}
bool Sys::processHasAllPermission(const std::string& path) {
    return processHasPermissions(path, OWNER_RWX, GROUP_RWX, OTHER_RWX);
}

bool Sys::createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) throw exceptions::SysError();
    return true;
}

bool Sys::renameFile(const std::string& oldPath, const std::string& newPath) {
    if (std::rename(oldPath.c_str(), newPath.c_str()) != 0) throw exceptions::SysError();
    return true;
}

bool Sys::deleteFile(const std::string& path) {
    if (std::remove(path.c_str()) != 0) throw exceptions::SysError();
    return true;
}

int Sys::openWithExclusiveLock(const std::string& path, int flags) {
    return openLocked(path, flags, F_WRLCK);
}

int Sys::openWithSharedLock(const std::string& path, int flags) {
    return openLocked(path, flags, F_RDLCK);
}

bool Sys::resolvePath(std::string& path) {
    // The platform allocates the result; a result that would not fit the checker's path size
    // is refused as too long rather than written past a fixed buffer.
    char* resolved = ::realpath(path.c_str(), nullptr);
    int err = errno;
    if (resolved != nullptr) {
        const std::size_t length = std::strlen(resolved);
        if (length < static_cast<std::size_t>(getMaxPathSize())) {
            path.assign(resolved, length);
            std::free(resolved);
            return true;
        }
        std::free(resolved);
        err = ENAMETOOLONG;
    }
    switch (err) {
        case EACCES:
        case EIO:
        case ENAMETOOLONG:
        case ELOOP:
            throw exceptions::SysError(err);
        default:
            return false;
    }
}

bool Sys::isParentDirectory(const std::string& first, const std::string& second) {
    std::string x = first, y = second;
    if (!resolvePath(x) || !resolvePath(y)) return false;
    // On the text, not on whole components: /a/bc and /a/b count as related.
    return strlib::begins_with(x, y) || strlib::begins_with(y, x);
}

bool Sys::ifRefersToParentDirectory(const std::string& path) {
    if (!isType(path, SYMBOLIC_LINK)) return false;
    std::string target = path;
    resolvePath(target);
    return isParentDirectory(path, target);
}

void Sys::getCwd(std::string& cwd) {
    long size = getPageSize();
    if (size <= 0) size = 4096;
    for (;;) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            cwd = buffer.data();
            cwd += dirSeparator;
            return;
        }
        if (errno != ERANGE) throw exceptions::SysError();
        if (size > INT_MAX / 2) throw exceptions::SysError(ERANGE);
        size *= 2;
    }
}

std::string Sys::GetEnvironmentVar(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

long Sys::getPageSize() {
    return ::sysconf(_SC_PAGESIZE);
}

long Sys::getMaxLineLength() {
    return ::sysconf(_SC_LINE_MAX);
}

void* Sys::MmapAllocMemory(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw exceptions::SysError();
    return p;
}

void Sys::MunmapFreeMemory(void* address, std::size_t size) {
    if (::munmap(address, size) != 0) throw exceptions::SysError();
}

void Sys::MsetPermissions(void* address, std::size_t size, MemoryPermissions permissions) {
    if (::mprotect(address, size, permissions) != 0) throw exceptions::SysError();
}

bool Sys::isOnPath(const std::string& path, const std::vector<FileId>& onPath) {
    struct stat st;
    if (!statOf(path, st)) return false;
    for (const auto& id : onPath)
        if (id.first == st.st_dev && id.second == st.st_ino) return true;
    return false;
}

}  // namespace utils::sys
