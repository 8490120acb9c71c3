// Safe reading, locking and atomic replacement of a configuration file.
//
// The file is outside input: it may have been replaced by a FIFO (a blocking open would hang
// every reader), a device such as /dev/zero (an unbounded read would exhaust memory), or be
// written by two administrators at once. Only regular files of a bounded size are read;
// writers hold an exclusive lock from the read through the rename of the new contents.
#include "platform/kvconfig/ConfigReader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Configuration {

namespace {

std::string SystemError(const std::string& what, int e) {
    return what + ": " + std::strerror(e);
}

bool WriteAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Opens a regular file for reading without ever blocking in the open (O_NONBLOCK: a FIFO
// without a writer would block a plain open) and checks what was opened. -1 with errno and
// `error` set otherwise.
int OpenRegular(const std::string& path, int flags, struct stat& st, std::string& error) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError(path, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        error = SystemError(path, e);
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is " + FileKind(st.st_mode) + ", not a regular file";
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Regular files never block; plain reads from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int ReadRegularFile(const std::string& path, size_t maxSize, std::string& text,
                    std::string& error) {
    text.clear();
    struct stat st {};
    int fd = OpenRegular(path, O_RDONLY, st, error);
    if (fd < 0) return errno;
    auto tooLarge = [&] {
        error = path + " is larger than " + std::to_string(maxSize) + " bytes";
        ::close(fd);
        text.clear();
        return EFBIG;
    };
    if (static_cast<unsigned long long>(st.st_size) > maxSize) return tooLarge();
    text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            error = SystemError(path, e);
            ::close(fd);
            text.clear();
            return e;
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<size_t>(got) > maxSize) return tooLarge();
        text.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return 0;
}

bool ConfigFileLock::Acquire(const std::string& path, std::string& error) {
    Release();
    // Lock what a rewrite replaces: the file a symbolic link points at.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    // Each round ends with the lock or because another writer replaced the file meanwhile;
    // a file that keeps changing that often is given up on.
    for (int round = 0; round < 1000; ++round) {
        struct stat st {};
        bool created = false;
        int fd = OpenRegular(target, O_RDONLY, st, error);
        if (fd < 0 && errno == ENOENT) {
            fd = OpenRegular(target, O_RDONLY | O_CREAT | O_EXCL, st, error);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                struct stat link {};
                if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                    error = target + " is a symbolic link to a missing file";
                    return false;
                }
                continue;  // another writer created it first
            }
        }
        if (fd < 0) {
            error = "cannot lock " + error;
            return false;
        }
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error = SystemError("cannot lock " + target, errno);
            ::close(fd);
            return false;
        }
        // A writer that held the lock before may have renamed a new file over the one locked
        // here, or removed the one it created: then the lock guards nothing, take it again.
        struct stat now {};
        if (::stat(target.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            m_fd = fd;
            m_created = created;
            m_path = target;
            return true;
        }
        ::close(fd);
    }
    error = "cannot lock " + target + ": it is replaced faster than it can be locked";
    return false;
}

void ConfigFileLock::Release() {
    if (m_fd < 0) return;
    // A file created only to be locked goes again, so that a failed run leaves no trace.
    if (m_created) ::unlink(m_path.c_str());
    ::close(m_fd);  // drops the lock
    m_fd = -1;
    m_created = false;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, bool privateContent,
                         std::string& error) {
    // Replace the file a symbolic link points at, not the link.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        error = target + " is not a regular file";
        return false;
    }
    std::string dir = ".";
    std::string base = target;
    if (size_t slash = target.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : target.substr(0, slash);
        base = target.substr(slash + 1);
    }
    std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = SystemError("cannot create a temporary file in " + dir, errno);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = SystemError(what, errno);
        ::close(fd);
        ::unlink(name.data());
        return false;
    };
    mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    if (privateContent) mode &= ~static_cast<mode_t>(077);
    if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of the new file");
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return fail("cannot set the owner of the new file");
    if (!WriteAll(fd, content)) return fail("cannot write " + std::string(name.data()));
    if (::fsync(fd) != 0) return fail("cannot flush " + std::string(name.data()));
    if (::close(fd) != 0) {
        error = SystemError("cannot close " + std::string(name.data()), errno);
        ::unlink(name.data());
        return false;
    }
    if (::rename(name.data(), target.c_str()) != 0) {
        error = SystemError("cannot replace " + target, errno);
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace Configuration
