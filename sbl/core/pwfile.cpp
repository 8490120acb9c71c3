#include "sbl/core/pwfile.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_lookup.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "sbl/core/hostlocks.h"

namespace {

// The stored length is a multiple of this, always with at least one NUL after the text.
constexpr size_t kBlockSize = 4096;
constexpr size_t kMaxOwmServersText = 4095;
constexpr size_t kMaxVifServerName = 511;

const char* fileKey(int pw_type) {
    switch (pw_type) {
        case 0:
            return "password-file";
        case 1:
            return "kvx-password-file";
        default:
            return "vif-password-file";
    }
}

struct Entry {
    std::string_view name;
    std::string_view user;
    std::string_view pass;
};

// Calls f for every well-formed line (name, blank, user, blank, password) in file order until
// f answers false. Allocates nothing, so no copy of a password is left behind.
template <class F>
void forEachEntry(const char* text, F&& f) {
    const char* p = text;
    while (*p != '\0') {
        const char* end = strchr(p, '\n');
        if (end == nullptr) end = p + strlen(p);
        auto* b1 = static_cast<const char*>(memchr(p, ' ', end - p));
        if (b1 != nullptr && b1 > p) {
            auto* b2 = static_cast<const char*>(memchr(b1 + 1, ' ', end - (b1 + 1)));
            if (b2 != nullptr) {
                Entry e{std::string_view(p, b1 - p), std::string_view(b1 + 1, b2 - b1 - 1),
                        std::string_view(b2 + 1, end - b2 - 1)};
                if (!f(e)) return;
            }
        }
        p = *end != '\0' ? end + 1 : end;
    }
}

char* dup(std::string_view v) {
    char* s = static_cast<char*>(malloc(v.size() + 1));
    if (s == nullptr) return nullptr;
    memcpy(s, v.data(), v.size());
    s[v.size()] = '\0';
    return s;
}

void crushText(char* text) {
    if (text != nullptr) crush(text, strlen(text) + 1);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A name that could never stand at the start of a line unambiguously.
bool usableName(const char* name) {
    return name != nullptr && name[0] != '\0' && strpbrk(name, " \n") == nullptr;
}

// Holds the host-wide file lock for a scope when it could be had.
class FileLock {
  public:
    FileLock() : held_(pwfile_lock() == 0) {}
    ~FileLock() {
        if (held_) pwfile_unlock();
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    bool held_;
};

int filePath(int pw_type, std::string& path) {
    const char* p = config_get_string(fileKey(pw_type));
    if (p == nullptr || p[0] == '\0') {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SBL,
                  "pwfile: no path configured for \"%s\"\n", fileKey(pw_type));
        return CRBL_ERROR_PW_FILE_BAD_PATH;
    }
    path = p;
    return CRBL_SUCCESS;
}

// Largest credential file read: thousands of entries fit in a fraction of it, and a wrong
// file (a device, a log written over it) cannot take the process's memory.
constexpr size_t kMaxStoredSize = 16 * 1024 * 1024;

std::mutex reportedMutex;
std::set<std::string> reportedFiles;

// The unreadable files this thread met, for the reports of the command it runs.
thread_local std::vector<PwFileProblem> t_problems;

// Says once per process and file, on standard error and in the trace, that a credential file
// cannot be read, and keeps it for the thread's command. Its bytes are not touched: the
// administrator may still recover them.
void reportUnreadable(const std::string& path, const char* why) {
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SBL,
              "pwfile_read: %s cannot be read: %s; the file is left as it is\n", path.c_str(), why);
    if (std::none_of(t_problems.begin(), t_problems.end(),
                     [&](const PwFileProblem& p) { return p.path == path; }))
        t_problems.push_back({path, why});
    std::lock_guard<std::mutex> guard(reportedMutex);
    if (reportedFiles.insert(path).second)
        fprintf(stderr, "Error: the credential file %s cannot be read: %s; it was left as it is.\n",
                path.c_str(), why);
}

// Opens a credential file for reading without blocking in the open (a FIFO would) and checks
// that it is a regular file of a sane size: the descriptor, -1 when there is no file (status 0)
// or -1 with a status.
int openStored(const std::string& path, size_t& size, int& status) {
    status = CRBL_SUCCESS;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) {
        if (errno != ENOENT) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SBL,
                      "pwfile_read: cannot open %s, errno:%d\n", path.c_str(), errno);
            status = CRBL_ERROR_PW_FILE_ERROR;
        }
        return -1;
    }
    struct stat st;
    const char* refused = nullptr;
    if (fstat(fd, &st) == -1)
        refused = "it cannot be examined";
    else if (!S_ISREG(st.st_mode))
        refused = "it is not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > kMaxStoredSize)
        refused = "it is far larger than any credential file";
    if (refused != nullptr) {
        reportUnreadable(path, refused);
        close(fd);
        status = CRBL_ERROR_PW_FILE_ERROR;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<size_t>(st.st_size);
    return fd;
}

// The enciphered bytes of a file, as read. `missing` when there is none.
struct Stored {
    unsigned char* bytes = nullptr;  // room for the cipher's rounding and a NUL
    size_t length = 0;
    size_t capacity = 0;
    bool missing = false;
    ~Stored() { crush(bytes, capacity); }
};

int readStored(const std::string& path, Stored& stored) {
    size_t size = 0;
    int status;
    // Open first and examine what was opened: a writer replaces the file by renaming, and a
    // size taken from the old file would cut the new one short.
    int fd = openStored(path, size, status);
    if (fd == -1) {
        stored.missing = status == CRBL_SUCCESS;
        return status;
    }
    size_t want = size + 10;  // a file that grew a little is still read whole
    stored.capacity = want + 8 + 1;
    stored.bytes = static_cast<unsigned char*>(calloc(1, stored.capacity));
    if (stored.bytes == nullptr) {
        close(fd);
        stored.capacity = 0;
        return CRBL_ERROR_NO_MEMORY;
    }
    while (stored.length < want) {
        ssize_t n = read(fd, stored.bytes + stored.length, want - stored.length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SBL,
                      "pwfile_read: cannot read %s, errno:%d\n", path.c_str(), errno);
            close(fd);
            return CRBL_ERROR_PW_FILE_ERROR;
        }
        if (n == 0) break;
        stored.length += static_cast<size_t>(n);
    }
    close(fd);
    return CRBL_SUCCESS;
}

// Deciphers stored bytes with the given settings into a NUL-terminated text (malloc'd; crush
// it). A file of this store is whole cipher blocks of text followed by NUL bytes to its end;
// PCBC carries any damage, a wrong key or a cut to the end of the run, so bytes that do not
// decipher to that form are refused rather than handed out as an empty store, which the next
// write would then have replaced.
int decipherStored(const std::string& path, const Stored& stored, const char* passphrase,
                   const char* iv, char** text) {
    *text = nullptr;
    if (stored.length == 0 || stored.length % 8 != 0) {
        reportUnreadable(path, "it is empty or truncated (not whole cipher blocks)");
        return CRBL_ERROR_PW_FILE_ERROR;
    }
    auto* plain = static_cast<unsigned char*>(calloc(1, stored.capacity));
    if (plain == nullptr) return CRBL_ERROR_NO_MEMORY;
    pthread_mutex_lock(&encryptionMutex);
    int status =
        pwcipher_run(passphrase, iv, stored.bytes, plain, static_cast<long>(stored.length), 0);
    pthread_mutex_unlock(&encryptionMutex);
    if (status != CRBL_SUCCESS) {
        crush(plain, stored.capacity);
        return status;
    }
    auto* nul = static_cast<unsigned char*>(memchr(plain, '\0', stored.length));
    bool padded = nul != nullptr;
    for (unsigned char* p = nul; padded && p < plain + stored.length; ++p) padded = *p == 0;
    if (!padded) {
        crush(plain, stored.capacity);
        reportUnreadable(path,
                         "it does not decipher with the configured pass phrase and vector "
                         "(damaged, truncated or written with other settings)");
        return CRBL_ERROR_PW_FILE_ERROR;
    }
    *text = reinterpret_cast<char*>(plain);
    return CRBL_SUCCESS;
}

// Reads and deciphers the file (the caller holds the file lock). Every byte after the text's
// NUL is zero, so crushing strlen + 1 bytes clears the plain text.
int readFile(int pw_type, char** text) {
    *text = nullptr;
    std::string path;
    int status = filePath(pw_type, path);
    if (status != CRBL_SUCCESS) return status;
    Stored stored;
    status = readStored(path, stored);
    if (status != CRBL_SUCCESS) return status;
    if (stored.missing) {
        *text = static_cast<char*>(calloc(1, 1));
        return *text != nullptr ? CRBL_SUCCESS : CRBL_ERROR_NO_MEMORY;
    }
    return decipherStored(path, stored, config_get_string("credential-passphrase"),
                          config_get_string("credential-iv"), text);
}

// Enciphers the text with the given settings into the stored form: a malloc'd buffer of
// `stored` bytes. Clears and frees the text.
int encipherText(char* text, const char* passphrase, const char* iv, unsigned char** cipher,
                 size_t& stored) {
    size_t length = strlen(text);
    stored = ((length + 1) / kBlockSize + 1) * kBlockSize;
    auto* plain = static_cast<unsigned char*>(calloc(1, stored));
    *cipher = static_cast<unsigned char*>(malloc(stored));
    if (plain == nullptr || *cipher == nullptr) {
        crush(plain, stored);
        free(*cipher);
        *cipher = nullptr;
        crushText(text);
        return CRBL_ERROR_NO_MEMORY;
    }
    memcpy(plain, text, length + 1);
    crushText(text);
    pthread_mutex_lock(&encryptionMutex);
    int status = pwcipher_run(passphrase, iv, plain, *cipher, static_cast<long>(stored), 1);
    pthread_mutex_unlock(&encryptionMutex);
    crush(plain, stored);
    if (status != CRBL_SUCCESS) {
        free(*cipher);
        *cipher = nullptr;
    }
    return status;
}

// Writes bytes to a new temporary file beside `path` (mode 0600) and flushes it: its name,
// or "" with errno.
std::string writeBeside(const std::string& path, const unsigned char* bytes, size_t size) {
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd == -1) return "";
    size_t done = 0;
    int err = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0 && fsync(fd) == -1) err = errno;
    if (close(fd) == -1 && err == 0) err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        errno = err;
        return "";
    }
    return temp;
}

// Makes a rename in the file's directory durable.
void syncDirectoryOf(const std::string& path) {
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd != -1) {
        fsync(dfd);
        close(dfd);
    }
}

// Replaces the file by the bytes: a temporary file beside it, renamed over it only once it
// is all on disk, so that a failed or interrupted write never loses the stored credentials.
// 0 or errno.
int replaceFile(const std::string& path, const unsigned char* bytes, size_t size) {
    std::string temp = writeBeside(path, bytes, size);
    if (temp.empty()) return errno != 0 ? errno : EIO;
    if (rename(temp.c_str(), path.c_str()) == -1) {
        int err = errno;
        unlink(temp.c_str());
        return err;
    }
    syncDirectoryOf(path);
    return 0;
}

// Forgets what was kept of the file (see KeptFile below).
void dropKept(int pw_type);

// Enciphers the text and replaces the file with it (the caller holds the file lock).
int writeFile(char* text, int pw_type) {
    dropKept(pw_type);
    unsigned char* cipher = nullptr;
    size_t stored = 0;
    int status = encipherText(text, config_get_string("credential-passphrase"),
                              config_get_string("credential-iv"), &cipher, stored);
    if (status != CRBL_SUCCESS) return status;
    std::string path;
    status = filePath(pw_type, path);
    if (status == CRBL_SUCCESS) {
        if (int err = replaceFile(path, cipher, stored); err != 0) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SBL,
                      "pwfile_write: cannot write %s, errno:%d; the file is unchanged\n",
                      path.c_str(), err);
            status = CRBL_ERROR_PW_FILE_ERROR;
        }
    }
    free(cipher);
    return status;
}

// Removes every line of the entry name; the vacated bytes are cleared. True when one was.
bool removeEntry(char* text, const char* name) {
    bool removed = false;
    const char* found = nullptr;
    while (check_line(text, name, nullptr, nullptr, &found) == CRBL_SUCCESS && found != nullptr) {
        char* line = text + (found - text);
        char* end = strchr(line, '\n');
        char* next = end != nullptr ? end + 1 : line + strlen(line);
        size_t tail = strlen(next);
        size_t gap = static_cast<size_t>(next - line);
        memmove(line, next, tail + 1);
        memset(line + tail + 1, 0, gap);
        removed = true;
    }
    return removed;
}

// Reads one file and hands its entries to f; the plain text is cleared afterwards.
template <class F>
int withEntries(int pw_type, F&& f) {
    char* text = nullptr;
    int status = pwfile_read(&text, pw_type);
    if (status != CRBL_SUCCESS) return status;
    forEachEntry(text, f);
    crushText(text);
    return CRBL_SUCCESS;
}

// The user and password fields of an entry of type 1 (prefix + name): 0, 33 or 2.
int prefixedEntry(const char* prefix, const char* name, char** user, char** pass) {
    std::string entry = std::string(prefix) + (name != nullptr ? name : "");
    return get_userpass(entry.c_str(), user, pass, 1);
}

// The user field of an entry of type 1 (prefix + name) as a malloc'd copy: 0, 33 or 2.
int prefixedUser(const char* prefix, const char* name, char** out) {
    char* user = nullptr;
    char* pass = nullptr;
    int status = prefixedEntry(prefix, name, &user, &pass);
    if (status != CRBL_SUCCESS) return status;
    crushText(pass);
    *out = user;
    return CRBL_SUCCESS;
}

template <class T>
T** toArray(std::vector<T*>& items) {
    auto** array = static_cast<T**>(calloc(items.size() + 1, sizeof(T*)));
    if (array == nullptr) return nullptr;
    for (size_t i = 0; i < items.size(); i++) array[i] = items[i];
    items.clear();
    return array;
}

void freeStrings(std::vector<char*>& items) {
    for (char* s : items) free(s);
    items.clear();
}

// Builds a null-terminated list of names from the entries of one file: 0, 2 or the read status.
template <class Select>
int nameList(int pw_type, char*** out, Select select) {
    std::vector<char*> names;
    bool failed = false;
    int status = withEntries(pw_type, [&](const Entry& e) {
        std::string_view name;
        if (!select(e, name)) return true;
        char* s = dup(name);
        if (s == nullptr) {
            failed = true;
            return false;
        }
        names.push_back(s);
        return true;
    });
    if (status == CRBL_SUCCESS && !failed) {
        *out = toArray(names);
        if (*out != nullptr) return CRBL_SUCCESS;
    }
    freeStrings(names);
    return status != CRBL_SUCCESS ? status : CRBL_ERROR_NO_MEMORY;
}

template <class T>
void freeRecords(std::vector<T*>& records) {
    for (T* r : records) {
        char** fields = reinterpret_cast<char**>(r);
        for (size_t i = 0; i < sizeof(T) / sizeof(char*); i++) free(fields[i]);
        free(r);
    }
    records.clear();
}

// A record of three text fields, or null when memory runs out.
template <class T>
T* makeRecord(std::string_view a, std::string_view b, std::string_view c) {
    static_assert(sizeof(T) == 3 * sizeof(char*));
    T* r = static_cast<T*>(calloc(1, sizeof(T)));
    if (r == nullptr) return nullptr;
    char** fields = reinterpret_cast<char**>(r);
    fields[0] = dup(a);
    fields[1] = dup(b);
    fields[2] = dup(c);
    if (fields[0] == nullptr || fields[1] == nullptr || fields[2] == nullptr) {
        for (int i = 0; i < 3; i++) free(fields[i]);
        free(r);
        return nullptr;
    }
    return r;
}

}  // namespace

int pwfile_lock(void) {
    if (g_enableParallelOps == 0) return CRBL_SUCCESS;
    int semid;
    if (getHostLockSet(KVX_PWFILE_LOCK, 0, &semid, "pwfile_lock") != HOSTLOCK_OK) {
        CrblTrace(CRBL_WARNING_LEVEL, CRBL_SBL, SBL_SBL,
                  "pwfile_lock: the credential file lock is not available, errno:%d\n", errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    struct sembuf op = {0, -1, SEM_UNDO};
    while (semop(semid, &op, 1) == -1) {
        if (errno == EINTR) continue;
        CrblTrace(CRBL_WARNING_LEVEL, CRBL_SBL, SBL_SBL,
                  "pwfile_lock: taking the credential file lock failed, errno:%d\n", errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    return CRBL_SUCCESS;
}

int pwfile_unlock(void) {
    if (g_enableParallelOps == 0) return CRBL_SUCCESS;
    int semid;
    if (getHostLockSet(KVX_PWFILE_LOCK, 0, &semid, "pwfile_unlock") != HOSTLOCK_OK)
        return CRBL_ERROR_INTERNAL_ERROR;
    struct sembuf op = {0, 1, SEM_UNDO | IPC_NOWAIT};
    if (semop(semid, &op, 1) == -1) {
        CrblTrace(CRBL_WARNING_LEVEL, CRBL_SBL, SBL_SBL,
                  "pwfile_unlock: releasing the credential file lock failed, errno:%d\n", errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    return CRBL_SUCCESS;
}

namespace {

// What is kept of one file: the deciphered text and what identified the file and its settings
// when it was read. A writer replaces the file by renaming a new one into place, and any write
// changes the change time, so an equal identity means equal contents, provided that a later
// write cannot be given the very change time the file had when it was read. File systems stamp
// changes from a clock that advances by ticks (and some keep whole seconds only), so a file
// changed in the second of the read, or in the one before, may change again under the same
// time: such a read is not reused. The next read after the seconds have passed keeps it.
struct KeptFile {
    bool valid = false;
    bool reusable = false;
    std::string path, passphrase, iv;
    bool missing = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    // In a mapping of its own that core dumps leave out: in a daemon the text outlives the
    // request that read it.
    char* text = nullptr;
    size_t mapped = 0;

    void drop() {
        if (text != nullptr) {
            explicit_bzero(text, mapped);
            munmap(text, mapped);
        }
        text = nullptr;
        mapped = 0;
        valid = false;
        reusable = false;
    }
    // Takes a copy of the text; false when no memory could be had.
    bool keep(const char* plain) {
        size_t length = strlen(plain) + 1;
        long page = sysconf(_SC_PAGESIZE);
        size_t size = (length + page - 1) / page * page;
        void* area =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return false;
        madvise(area, size, MADV_DONTDUMP);
        memcpy(area, plain, length);
        text = static_cast<char*>(area);
        mapped = size;
        return true;
    }
};

constexpr int kFileTypes = 3;
// Changes stamped this many whole seconds before the read, or later, may be followed by one
// with the same time stamp (see KeptFile).
constexpr time_t kUnsettledSeconds = 2;

// The kept files of the process, under keptMutex. Kept while a thread of the process is in a
// request scope, or for the process's life once pwfile_keep_for_process has been called.
pthread_mutex_t keptMutex = PTHREAD_MUTEX_INITIALIZER;
KeptFile kept[kFileTypes];
int openScopes = 0;
bool keepForProcess = false;
thread_local PwFileRequestScope* t_scope = nullptr;

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file's identity now, with the settings it is read with.
KeptFile identify(int pw_type) {
    KeptFile now;
    if (filePath(pw_type, now.path) != CRBL_SUCCESS) return now;
    const char* passphrase = config_get_string("credential-passphrase");
    const char* iv = config_get_string("credential-iv");
    now.passphrase = passphrase != nullptr ? passphrase : "";
    now.iv = iv != nullptr ? iv : "";
    // Taken before the look at the file: a change made after it is stamped this time or later.
    struct timespec clock {};
    clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    struct stat st;
    if (stat(now.path.c_str(), &st) == -1) {
        if (errno != ENOENT) return now;
        now.missing = true;
        // A file made after the look is another file: its absence now cannot come back.
        now.reusable = true;
    } else {
        now.dev = st.st_dev;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtime = st.st_mtim;
        now.ctime = st.st_ctim;
        time_t latest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
        now.reusable = latest + kUnsettledSeconds <= clock.tv_sec;
    }
    now.valid = true;
    return now;
}

bool sameFile(const KeptFile& a, const KeptFile& b) {
    return a.valid && b.valid && a.path == b.path && a.passphrase == b.passphrase && a.iv == b.iv &&
           a.missing == b.missing && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           sameTime(a.mtime, b.mtime) && sameTime(a.ctime, b.ctime);
}

void dropAllLocked() {
    for (KeptFile& file : kept) file.drop();
}

void dropKept(int pw_type) {
    if (pw_type < 0 || pw_type >= kFileTypes) return;
    pthread_mutex_lock(&keptMutex);
    kept[pw_type].drop();
    pthread_mutex_unlock(&keptMutex);
}

// No fork copies the kept files half-way through a change. A process that keeps them for its
// life hands them to the processes it forks (a daemon's children); in any other the forked
// process starts without the request's kept texts: its own requests keep their own.
void lockBeforeFork() {
    pthread_mutex_lock(&keptMutex);
}
void unlockInParent() {
    pthread_mutex_unlock(&keptMutex);
}
void unlockInChild() {
    pthread_mutex_unlock(&keptMutex);
    if (keepForProcess) return;
    dropAllLocked();
    openScopes = 0;
    t_scope = nullptr;
}

void registerForkHandlers() {
    static const int registered = pthread_atfork(lockBeforeFork, unlockInParent, unlockInChild);
    (void)registered;
}

}  // namespace

void pwfile_keep_for_process(void) {
    registerForkHandlers();
    pthread_mutex_lock(&keptMutex);
    keepForProcess = true;
    pthread_mutex_unlock(&keptMutex);
}

std::vector<PwFileProblem> pwfile_take_problems(void) {
    std::vector<PwFileProblem> taken;
    taken.swap(t_problems);
    return taken;
}

PwFileRequestScope::PwFileRequestScope() : outer_(t_scope == nullptr) {
    registerForkHandlers();
    // A child daemon's command thread starts as a copy of the master's request thread: what
    // that one met is not the command's.
    t_problems.clear();
    if (!outer_) return;
    t_scope = this;
    pthread_mutex_lock(&keptMutex);
    ++openScopes;
    pthread_mutex_unlock(&keptMutex);
}

PwFileRequestScope::~PwFileRequestScope() {
    // A process forked inside the scope has forgotten it (see unlockInChild).
    if (!outer_ || t_scope != this) return;
    t_scope = nullptr;
    pthread_mutex_lock(&keptMutex);
    if (--openScopes == 0 && !keepForProcess) dropAllLocked();
    pthread_mutex_unlock(&keptMutex);
}

int pwfile_read(char** text, int pw_type) {
    *text = nullptr;
    bool keep = pw_type >= 0 && pw_type < kFileTypes && (t_scope != nullptr || keepForProcess);
    KeptFile now;
    if (keep) {
        now = identify(pw_type);
        pthread_mutex_lock(&keptMutex);
        KeptFile& file = kept[pw_type];
        if (sameFile(file, now) && file.reusable) {
            *text = strdup(file.text);
            pthread_mutex_unlock(&keptMutex);
            return *text != nullptr ? CRBL_SUCCESS : CRBL_ERROR_NO_MEMORY;
        }
        file.drop();
        pthread_mutex_unlock(&keptMutex);
    }
    int status;
    {
        FileLock lock;
        status = readFile(pw_type, text);
    }
    // Identified before the read: a file replaced during it differs at the next look.
    if (keep && status == CRBL_SUCCESS && now.valid && now.reusable) {
        pthread_mutex_lock(&keptMutex);
        KeptFile& file = kept[pw_type];
        if ((t_scope != nullptr || keepForProcess) && !file.valid && now.keep(*text)) {
            file = now;
            now.text = nullptr;  // the kept entry owns the mapping now
        }
        pthread_mutex_unlock(&keptMutex);
    }
    return status;
}

int pwfile_write(char* text, int pw_type) {
    FileLock lock;
    return writeFile(text, pw_type);
}

int check_line(const char* text, const char* name, char** user, char** password,
               const char** line) {
    *line = nullptr;
    if (text == nullptr || !usableName(name)) return CRBL_SUCCESS;
    bool wanted = user != nullptr && password != nullptr;
    size_t n = strlen(name);
    const char* p = text;
    while (*p != '\0') {
        const char* end = strchr(p, '\n');
        if (end == nullptr) end = p + strlen(p);
        if (static_cast<size_t>(end - p) > n && strncmp(p, name, n) == 0 && p[n] == ' ') {
            if (!wanted) {
                *line = p;
                return CRBL_SUCCESS;
            }
            const char* u = p + n + 1;
            auto* b = static_cast<const char*>(memchr(u, ' ', end - u));
            if (b != nullptr) {
                char* uc = dup(std::string_view(u, b - u));
                char* pc = dup(std::string_view(b + 1, end - b - 1));
                if (uc == nullptr || pc == nullptr) {
                    free(uc);
                    crushText(pc);
                    return CRBL_ERROR_NO_MEMORY;
                }
                *user = uc;
                *password = pc;
                *line = p;
                return CRBL_SUCCESS;
            }
        }
        p = *end != '\0' ? end + 1 : end;
    }
    return CRBL_SUCCESS;
}

int get_userpass(const char* filer, char** user, char** password, int pw_type) {
    char* text = nullptr;
    int status = pwfile_read(&text, pw_type);
    if (status != CRBL_SUCCESS) return status;
    char* u = nullptr;
    char* p = nullptr;
    const char* line = nullptr;
    status = check_line(text, filer, &u, &p, &line);
    crushText(text);
    if (status != CRBL_SUCCESS) return status;
    if (line == nullptr) return CRBL_ERROR_PW_FILE_NO_ENTRY;
    *user = u;
    *password = p;
    return CRBL_SUCCESS;
}

int access_set(const char* filer, const char* user, const char* pass, int pw_type) {
    // A blank in the name or the user would shift the fields of the line, a newline anywhere
    // would start another entry: such values are refused, not stored.
    const char* refused = nullptr;
    if (!usableName(filer))
        refused = "the entry name is empty or holds a blank or a newline";
    else if (!usableName(user))
        refused = "the user name is empty or holds a blank or a newline";
    else if (pass == nullptr || strchr(pass, '\n') != nullptr)
        refused = "the password holds a newline";
    if (refused != nullptr) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_SBL, "access_set: refused: %s\n", refused);
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }

    // The lock is held from the read through the write, so that two writers on the host
    // cannot both start from the same old text and lose one another's entry.
    FileLock lock;
    char* text = nullptr;
    int status = readFile(pw_type, &text);
    if (status != CRBL_SUCCESS) return status;
    removeEntry(text, filer);

    size_t old = strlen(text);
    bool newline = old > 0 && text[old - 1] != '\n';  // keep a last line without one whole
    size_t lineLength = strlen(filer) + strlen(user) + strlen(pass) + 3;
    size_t size = old + (newline ? 1 : 0) + lineLength + 1;
    char* updated = static_cast<char*>(malloc(size));
    if (updated == nullptr) {
        crushText(text);
        return CRBL_ERROR_NO_MEMORY;
    }
    memcpy(updated, text, old);
    if (newline) updated[old++] = '\n';
    snprintf(updated + old, size - old, "%s %s %s\n", filer, user, pass);
    crushText(text);
    return writeFile(updated, pw_type);
}

int access_delete(const char* filer, int pw_type) {
    FileLock lock;
    char* text = nullptr;
    int status = readFile(pw_type, &text);
    if (status != CRBL_SUCCESS) return status;
    if (!removeEntry(text, filer)) {
        crushText(text);
        return CRBL_ERROR_PW_FILE_NO_ENTRY;
    }
    return writeFile(text, pw_type);
}

int isOWMAppliance(const char* appliance) {
    char* user = nullptr;
    char* pass = nullptr;
    int status = get_userpass(appliance, &user, &pass, 1);
    if (status != CRBL_SUCCESS) return status;
    free(user);
    crushText(pass);
    return strncmp(appliance, "__", 2) == 0 ? CRBL_ERROR_NOT_FOUND : CRBL_SUCCESS;
}

int isCserverAppliance(const char* appliance) {
    char** servers = nullptr;
    int status = get_cservers(&servers);
    if (status != CRBL_SUCCESS) return status;
    int result = CRBL_ERROR_NOT_FOUND;
    for (char** s = servers; *s != nullptr; s++) {
        if (appliance != nullptr && strcmp(*s, appliance) == 0) result = CRBL_SUCCESS;
        free(*s);
    }
    free(servers);
    return result;
}

int isVIFServer(const char* vifserver) {
    char* user = nullptr;
    char* pass = nullptr;
    int status = get_userpass(vifserver, &user, &pass, 2);
    if (status == CRBL_SUCCESS) {
        free(user);
        crushText(pass);
        return CRBL_SUCCESS;
    }
    return status == CRBL_ERROR_PW_FILE_NO_ENTRY ? CRBL_ERROR_VIF_FILE_NO_ENTRY : status;
}

int get_migration_newname_from_oldname(const char* oldappliance, char** newname, int isSysName) {
    return prefixedUser(isSysName ? MIGPATH_SYS_PREFIX : MIGPATH_INT_PREFIX, oldappliance, newname);
}

int get_mgmtpath_from_sysname(const char* sysname, char** mgmtpath) {
    return prefixedUser(KVX_DATAPATH_PREFIX, sysname, mgmtpath);
}

int get_datapath_from_sysname(const char* sysname, char** datapath) {
    char* user = nullptr;
    char* pass = nullptr;
    int status = prefixedEntry(KVX_DATAPATH_PREFIX, sysname, &user, &pass);
    if (status != CRBL_SUCCESS) return status;
    free(user);
    size_t length = strlen(pass) + 1;
    pass[strcspn(pass, DATAPATH_SEPERATOR)] = '\0';
    char* first = strdup(pass);
    crush(pass, length);
    if (first == nullptr) return CRBL_ERROR_NO_MEMORY;
    *datapath = first;
    return CRBL_SUCCESS;
}

int pwfile_resolve_host(const char* host, char** address) {
    struct hostent entry;
    struct hostent* found = nullptr;
    std::vector<char> buffer(8192);
    int herr = 0;
    kv_name_lookup([&] {
        if (host != nullptr && isalpha(static_cast<unsigned char>(host[0]))) {
            while (gethostbyname_r(host, &entry, buffer.data(), buffer.size(), &found, &herr) ==
                       ERANGE &&
                   buffer.size() < (1u << 20))
                buffer.resize(buffer.size() * 2);
        } else if (host != nullptr) {
            struct in_addr in;
            if (inet_aton(host, &in) != 0) {
                while (gethostbyaddr_r(&in, sizeof in, AF_INET, &entry, buffer.data(),
                                       buffer.size(), &found, &herr) == ERANGE &&
                       buffer.size() < (1u << 20))
                    buffer.resize(buffer.size() * 2);
            }
        }
    });
    if (found == nullptr || found->h_addrtype != AF_INET || found->h_addr_list[0] == nullptr)
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND);
    char dotted[16] = "xxx.xxx.xxx.xxx";
    inet_ntop(AF_INET, found->h_addr_list[0], dotted, sizeof dotted);
    char* copy = strdup(dotted);
    if (copy == nullptr) return CRBL_ERROR_NO_MEMORY;
    *address = copy;
    return CRBL_SUCCESS;
}

namespace {

// The address a name stands for, or the name itself when it cannot be resolved.
std::string addressOf(const char* name) {
    char* address = nullptr;
    if (pwfile_resolve_host(name, &address) != CRBL_SUCCESS) return name != nullptr ? name : "";
    std::string result = address;
    free(address);
    return result;
}

}  // namespace

int get_sys_from_mgmtpath(const char* name, char** sysname) {
    std::string address = addressOf(name);
    char* result = nullptr;
    bool failed = false;
    int status = withEntries(1, [&](const Entry& e) {
        if (!startsWith(e.name, KVX_DATAPATH_PREFIX) || e.user != address) return true;
        result = dup(e.name.substr(strlen(KVX_DATAPATH_PREFIX)));
        failed = result == nullptr;
        return false;
    });
    if (status != CRBL_SUCCESS) return status;
    if (failed) return CRBL_ERROR_NO_MEMORY;
    if (result == nullptr) return CRBL_ERROR_NOT_FOUND;
    *sysname = result;
    return CRBL_SUCCESS;
}

int get_sysmgmt_from_datapath(const char* name, char** sysname, char** mgmtpath) {
    std::string address = addressOf(name);
    char* sys = nullptr;
    char* mgmt = nullptr;
    bool matched = false;
    int status = withEntries(1, [&](const Entry& e) {
        if (!startsWith(e.name, KVX_DATAPATH_PREFIX)) return true;
        std::string_view rest = e.pass;
        while (true) {
            size_t bar = rest.find(DATAPATH_SEPERATOR);
            if (rest.substr(0, bar) == address) {
                matched = true;
                sys = dup(e.name.substr(strlen(KVX_DATAPATH_PREFIX)));
                mgmt = dup(e.user);
                return false;
            }
            if (bar == std::string_view::npos) return true;
            rest.remove_prefix(bar + 1);
        }
    });
    if (status != CRBL_SUCCESS) return status;
    if (!matched) return CRBL_ERROR_PW_FILE_NO_ENTRY;
    if (sys == nullptr || mgmt == nullptr) {
        free(sys);
        free(mgmt);
        return CRBL_ERROR_NO_MEMORY;
    }
    *sysname = sys;
    *mgmtpath = mgmt;
    return CRBL_SUCCESS;
}

int get_configured_filer_list(char*** filerlist) {
    return nameList(0, filerlist, [](const Entry& e, std::string_view& name) {
        name = e.name;
        return true;
    });
}

int get_cservers(char*** cservers) {
    return nameList(1, cservers, [](const Entry& e, std::string_view& name) {
        if (!startsWith(e.name, CSERVER_PREFIX)) return false;
        name = e.name.substr(strlen(CSERVER_PREFIX));
        return true;
    });
}

int get_owmservers(char** servers) {
    char* text = static_cast<char*>(calloc(1, kMaxOwmServersText + 1));
    if (text == nullptr) return CRBL_ERROR_NO_MEMORY;
    size_t used = 0;
    int status = withEntries(1, [&](const Entry& e) {
        if (startsWith(e.name, "__") || startsWith(e.name, KVX_DAEMON_ENTRY)) return true;
        size_t need = e.name.size() + (used > 0 ? 1 : 0);
        if (used + need > kMaxOwmServersText) return false;  // no name is ever cut
        if (used > 0) text[used++] = ' ';
        memcpy(text + used, e.name.data(), e.name.size());
        used += e.name.size();
        return true;
    });
    if (status != CRBL_SUCCESS) {
        free(text);
        return status;
    }
    *servers = text;
    return used > 0 ? CRBL_SUCCESS : CRBL_ERROR_NOT_FOUND;
}

int get_vifserver(char** vifserver) {
    char* name = nullptr;
    bool seen = false;
    int status = withEntries(2, [&](const Entry& e) {
        seen = true;
        name = dup(e.name.substr(0, kMaxVifServerName));
        return false;
    });
    if (status != CRBL_SUCCESS) return status;
    if (!seen) name = static_cast<char*>(calloc(1, 1));
    if (name == nullptr) return CRBL_ERROR_NO_MEMORY;
    *vifserver = name;
    return seen ? CRBL_SUCCESS : CRBL_ERROR_NOT_FOUND;
}

// Hands the records over as a null-terminated array, or releases them: 0 or no memory.
template <class T>
int publishRecords(std::vector<T*>& records, bool failed, T*** out) {
    if (!failed) {
        *out = toArray(records);
        if (*out != nullptr) return CRBL_SUCCESS;
    }
    freeRecords(records);
    return CRBL_ERROR_NO_MEMORY;
}

// The records of the path entries (file 1) whose names have the prefix; recordName gives the
// name a record shows: 0, no memory or the read status.
template <class T, class RecordName>
int pathRecords(const char* prefix, T*** out, RecordName recordName) {
    std::vector<T*> records;
    bool failed = false;
    int status = withEntries(1, [&](const Entry& e) {
        if (!startsWith(e.name, prefix)) return true;
        T* r = makeRecord<T>(recordName(e.name), e.user, e.pass);
        if (r == nullptr)
            failed = true;
        else
            records.push_back(r);
        return !failed;
    });
    if (status != CRBL_SUCCESS) {
        freeRecords(records);
        return status;
    }
    return publishRecords(records, failed, out);
}

int get_configured_appliances(appliance_info*** appliances) {
    std::vector<appliance_info*> records;
    bool failed = false;
    auto add = [&](std::string_view name, std::string_view user, const char* type) {
        appliance_info* r = makeRecord<appliance_info>(name, user, type);
        if (r == nullptr) {
            failed = true;
            return false;
        }
        records.push_back(r);
        return true;
    };
    int s0 = withEntries(0, [&](const Entry& e) { return add(e.name, e.user, "StorageSystem"); });
    int s1 = failed ? CRBL_SUCCESS : withEntries(1, [&](const Entry& e) {
        if (e.name == KVX_DAEMON_ENTRY) return true;
        if (startsWith(e.name, CSERVER_PREFIX))
            return add(e.name.substr(strlen(CSERVER_PREFIX)), e.user, "CServer");
        if (!startsWith(e.name, "__")) return add(e.name, e.user, "OWM");
        return true;
    });
    int s2 = failed ? CRBL_SUCCESS : withEntries(2, [&](const Entry& e) {
        add(e.name, e.user, "VirtualInterface");
        return false;
    });
    if (!failed && s0 != CRBL_SUCCESS && s1 != CRBL_SUCCESS && s2 != CRBL_SUCCESS) return s2;
    return publishRecords(records, failed, appliances);
}

int get_configured_datapaths(datapath_info*** datapaths) {
    return pathRecords(KVX_DATAPATH_PREFIX, datapaths, [](std::string_view name) {
        return name.substr(strlen(KVX_DATAPATH_PREFIX));
    });
}

int get_configured_migrationpaths(migrationpath_info*** migrationpaths) {
    return pathRecords(MIGPATH_PREFIX, migrationpaths, [](std::string_view name) {
        // "__MIGPATH__SYS__" and "__MIGPATH__INT__" have the same length.
        return name.substr(std::min(name.size(), strlen(MIGPATH_SYS_PREFIX)));
    });
}

int pwfile_reencipher(const std::vector<std::string>& files, const char* oldPassphrase,
                      const char* oldIv, const char* newPassphrase, const char* newIv,
                      const std::function<bool(std::string&)>& commit, std::string& message) {
    // One entry per file that exists; a path named twice (or through a link) counts once.
    struct File {
        std::string path;
        Stored old;
        unsigned char* cipher = nullptr;
        size_t size = 0;
        std::string temp;
        bool replaced = false;
        ~File() { free(cipher); }
    };
    std::vector<std::unique_ptr<File>> work;
    std::set<std::string> seen;
    FileLock lock;

    // Everything that can fail before a file is replaced: reading with the old settings,
    // enciphering with the new ones, and writing the new contents beside each file.
    auto cleanUp = [&] {
        for (auto& f : work)
            if (!f->temp.empty() && !f->replaced) unlink(f->temp.c_str());
    };
    for (const auto& name : files) {
        if (name.empty()) continue;
        std::string path = name;
        if (char* real = realpath(name.c_str(), nullptr)) {
            path = real;
            free(real);
        }
        if (!seen.insert(path).second) continue;
        auto f = std::make_unique<File>();
        f->path = path;
        int status = readStored(path, f->old);
        if (status != CRBL_SUCCESS) {
            message = "the credential file " + path + " cannot be read";
            cleanUp();
            return status;
        }
        if (f->old.missing) continue;
        char* text = nullptr;
        status = decipherStored(path, f->old, oldPassphrase, oldIv, &text);
        if (status != CRBL_SUCCESS) {
            message = "the credential file " + path +
                      " does not decipher with the current pass phrase and vector";
            cleanUp();
            return status;
        }
        status = encipherText(text, newPassphrase, newIv, &f->cipher, f->size);
        if (status != CRBL_SUCCESS) {
            message = "the new pass phrase or vector cannot be used";
            cleanUp();
            return status;
        }
        f->temp = writeBeside(path, f->cipher, f->size);
        if (f->temp.empty()) {
            message = "cannot write beside " + path + ": " + strerror(errno);
            cleanUp();
            return CRBL_ERROR_PW_FILE_ERROR;
        }
        work.push_back(std::move(f));
    }

    // Puts back what was replaced: the old bytes, as they were read.
    auto rollBack = [&] {
        for (auto& f : work) {
            if (!f->replaced) continue;
            if (replaceFile(f->path, f->old.bytes, f->old.length) != 0)
                CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_SBL,
                          "pwfile_reencipher: cannot put back %s, errno:%d\n", f->path.c_str(),
                          errno);
        }
    };
    for (auto& f : work) {
        if (rename(f->temp.c_str(), f->path.c_str()) == -1) {
            message = "cannot replace " + f->path + ": " + strerror(errno);
            rollBack();
            cleanUp();
            return CRBL_ERROR_PW_FILE_ERROR;
        }
        f->replaced = true;
        syncDirectoryOf(f->path);
    }
    // The settings that name the new key are written while the files are still locked, so
    // that no reader of the store sees new files with old settings for longer than this.
    std::string why;
    if (!commit(why)) {
        message = why;
        rollBack();
        return CRBL_ERROR_CONFIG_FILE_ERROR;
    }
    return CRBL_SUCCESS;
}
