// Copies of volume data for snapshots, clones and restores.
//
// Files on a volume are sparse: a 1-byte write at the end of a large LUN or file allocates one
// block. A plain copy reads the holes as zeros and writes them out, so a snapshot would cost
// the file's size instead of its data. Here a copy shares the blocks where the file system
// can (reflink), else copies only the data segments SEEK_DATA/SEEK_HOLE report and leaves the
// rest as holes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what, const fs::path& p) {
    throw std::system_error(errno, std::generic_category(), what + " " + p.string());
}

Fd openSource(const fs::path& from, struct stat& st) {
    Fd in(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) fail("cannot open", from);
    if (fstat(in.get(), &st) != 0) fail("cannot stat", from);
    return in;
}

// Bytes [off, end) of in, written to out at the same offsets.
void copyData(int in, int out, off_t off, off_t end) {
    bool kernelCopy = true;
    std::vector<char> buf;
    while (off < end) {
        size_t want = static_cast<size_t>(end - off);
        ssize_t n;
        if (kernelCopy) {
            off_t inOff = off, outOff = off;
            n = copy_file_range(in, &inOff, out, &outOff, want, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernelCopy = false;
                continue;
            }
        } else {
            if (buf.empty()) buf.resize(1 << 20);
            n = pread(in, buf.data(), std::min(want, buf.size()), off);
            if (n > 0) {
                for (ssize_t done = 0; done < n;) {
                    ssize_t w =
                        pwrite(out, buf.data() + done, static_cast<size_t>(n - done), off + done);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) throw std::system_error(errno, std::generic_category(), "write");
                    done += w;
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "copy");
        if (n == 0) return;  // the source ended early (shrunk meanwhile)
        off += n;
    }
}

// Calls f(begin, end) for each data segment of [start, end) of fd; the whole range when the
// file system cannot tell data from holes.
template <typename F>
void forEachData(int fd, off_t start, off_t end, F f) {
    off_t pos = start;
    while (pos < end) {
        off_t data = lseek(fd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) return;  // only a hole is left
            f(pos, end);
            return;
        }
        if (data >= end) return;
        off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        f(data, hole);
        pos = hole;
    }
}

// Owner and group of a copied directory or link, as the source has them (lchown: a link's own).
void keepOwner(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return;
    // Refused for a simulator that is not root: the copy stays its own.
    (void)!lchown(to.c_str(), st.st_uid, st.st_gid);
}

// A directory that existed already keeps its mode otherwise.
void keepMode(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) == 0) (void)!chmod(to.c_str(), st.st_mode & 07777);
}

}  // namespace

void Simulator::copyFile(const fs::path& from, const fs::path& to) {
    struct stat st {};
    Fd in = openSource(from, st);
    if (fs::is_symlink(fs::symlink_status(to))) fs::remove(to);
    Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                st.st_mode & 07777));
    if (out.get() < 0) fail("cannot create", to);
    if (ioctl(out.get(), FICLONE, in.get()) != 0) {
        forEachData(in.get(), 0, st.st_size,
                    [&](off_t b, off_t e) { copyData(in.get(), out.get(), b, e); });
        if (ftruncate(out.get(), st.st_size) != 0) fail("cannot size", to);
    }
    // A copy is the file as it was: owner and group too, set before the mode (a change of owner
    // may clear its set-id bits). A simulator that is not root keeps its own.
    (void)!fchown(out.get(), st.st_uid, st.st_gid);
    fchmod(out.get(), st.st_mode & 07777);
}

uint64_t Simulator::copyFileRange(const fs::path& from, const fs::path& to, uint64_t start,
                                  uint64_t count) {
    struct stat st {};
    Fd in = openSource(from, st);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (start >= size) return 0;
    off_t b = static_cast<off_t>(start);
    off_t e = static_cast<off_t>(std::min(size, start + count));
    Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) fail("cannot open", to);
    struct stat ost {};
    if (fstat(out.get(), &ost) != 0) fail("cannot stat", to);
    // Whatever the range held before goes; the source's holes stay holes.
    if (ost.st_size > b) {
        off_t clearEnd = std::min<off_t>(e, ost.st_size);
        if (fallocate(out.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, b, clearEnd - b) !=
            0) {
            std::vector<char> zeros(1 << 20, '\0');
            for (off_t at = b; at < clearEnd;) {
                size_t n = static_cast<size_t>(std::min<off_t>(clearEnd - at, 1 << 20));
                ssize_t w = pwrite(out.get(), zeros.data(), n, at);
                if (w <= 0) fail("cannot write", to);
                at += w;
            }
        }
    }
    forEachData(in.get(), b, e, [&](off_t db, off_t de) { copyData(in.get(), out.get(), db, de); });
    if (ost.st_size < e && ftruncate(out.get(), e) != 0) fail("cannot size", to);
    return static_cast<uint64_t>(e - b);
}

void Simulator::copyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    if (!fs::exists(from)) return;
    keepOwner(from, to);
    keepMode(from, to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        fs::path dst = to / it->path().lexically_relative(from);
        fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            std::error_code ec;
            fs::remove(dst, ec);
            fs::copy_symlink(it->path(), dst);
            keepOwner(it->path(), dst);
        } else if (fs::is_directory(st)) {
            fs::create_directory(dst, it->path());  // with the source's permissions
            keepOwner(it->path(), dst);
            keepMode(it->path(), dst);
        } else if (fs::is_regular_file(st)) {
            copyFile(it->path(), dst);
        }
        // Devices, sockets and pipes are no storage data.
    }
}

}  // namespace storagesim
