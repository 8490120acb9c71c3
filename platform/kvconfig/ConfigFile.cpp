// Atomic replacement of a configuration file.
#include "platform/kvconfig/ConfigReader.h"

#include <fcntl.h>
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

}  // namespace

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
