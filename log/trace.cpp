#include "log/trace.h"
#include "log/trace_batch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/kvconfig/kvconfig.h"
#include "common/process.h"

// The platform's own assertion report is wanted in debug mode whatever NDEBUG says.
#undef NDEBUG
#include <assert.h>

int g_doAssert = 1;
int (*g_assertOsLogError)(int level, const char* text) = nullptr;

// Statically initialised so that a trace before CrblTraceInit cannot touch an unset mutex.
pthread_mutex_t traceMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

enum SlotState { SLOT_NOT_OPEN, SLOT_OPEN, SLOT_FAILED };

// A command traces a couple of hundred lines per object it handles; a write of its own for each
// line was a good part of a long listing's time. While a process holds its trace lines back
// (CrblTraceDefer), they gather here, per file, and go out in one write when the batch is
// full, at least every kBatchAgeMs, before the process forks, when it exits and when a fatal
// signal ends it, so that the lines written before a crash are still there.
constexpr size_t kBatchBytes = 64 * 1024;
constexpr long kBatchAgeMs = 50;
static_assert(kBatchBytes >= CRBL_LOG_BUFSIZE, "a whole record and its newline fit a batch");

struct LogSlot {
    int fd = -1;
    SlotState state = SLOT_NOT_OPEN;
    // Read by the fatal-signal handler without the lock: the length grows only after the bytes
    // it counts are in place.
    std::atomic<size_t> batched{0};
    char batch[kBatchBytes];
};

LogSlot logSlots[CRBL_LOGMAX];
// Write failures caused by a full file system or a too large file, per process role.
int masterWriteFailures = 0;
int otherWriteFailures = 0;
unsigned int transactionCounter = 0;
pid_t transactionCounterOwner = 0;  // the process that seeded the counter
std::atomic<bool> assertHandlerRunning{false};
std::atomic<bool> deferring{false};

const char levelLetters[] = "?FEewivd";
const char* const timeFormats[] = {"%c", "%X %x", "%X", "%m%d%Y_%H%M%S", "%d-%m-%Y %H:%M:%S"};
constexpr int TIME_FORMAT_COUNT = sizeof(timeFormats) / sizeof(timeFormats[0]);
constexpr int MAX_COUNTED_WRITE_FAILURES = 14;

void lockTrace() {
    pthread_mutex_lock(&traceMutex);
}
void unlockTrace() {
    pthread_mutex_unlock(&traceMutex);
}

// A command writes a trace line for most of its steps, many to a second: the thread's id is
// asked of the kernel once per thread, and the time stamp made once per second.
thread_local pid_t t_threadId = 0;
thread_local time_t t_stampSecond = -1;
thread_local char t_stampText[64];
thread_local size_t t_stampLength = 0;

pid_t traceThreadId() {
    if (t_threadId == 0) t_threadId = gettid();
    return t_threadId;
}

// The size of a plain conversion's argument: none ("%%"), or an int, long, long long or
// size_t for the length modifiers "", "l", "ll" and "z".
enum class PlainSize { kInt, kLong, kLongLong, kSize };

// Reads the conversion after a '%' at *at: its size and letter (one of "%cdiusx"), moving *at
// past it; false for anything else (flags, a width, a precision, other letters).
bool plainConversion(const char*& at, PlainSize& size, char& letter) {
    size = PlainSize::kInt;
    if (*at == 'l') {
        ++at;
        size = PlainSize::kLong;
        if (*at == 'l') {
            ++at;
            size = PlainSize::kLongLong;
        }
    } else if (*at == 'z') {
        ++at;
        size = PlainSize::kSize;
    }
    letter = *at;
    switch (letter) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
            break;
        case 's':
        case 'c':
        case '%':
            if (size != PlainSize::kInt) return false;  // wide texts and "%l%" are not plain
            break;
        default:
            return false;
    }
    ++at;
    return true;
}

bool isPlainFormat(const char* format) {
    for (const char* at = strchr(format, '%'); at != nullptr; at = strchr(at, '%')) {
        ++at;
        PlainSize size;
        char letter;
        if (!plainConversion(at, size, letter)) return false;
    }
    return true;
}

// A record under construction in a fixed buffer; whatever does not fit is cut.
class RecordBuffer {
  public:
    char text[CRBL_LOG_BUFSIZE];

    RecordBuffer() { text[0] = '\0'; }

    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        appendv(format, args);
        va_end(args);
    }
    void appendv(const char* format, va_list args) __attribute__((format(printf, 2, 0))) {
        if (len >= sizeof text - 1) return;
        // A command writes some hundred lines per object it handles, nearly all of plain
        // texts, strings and integers: those are put together here, to the byte as vsnprintf
        // would; any other conversion (a width, a flag, a floating-point number) goes to it.
        if (isPlainFormat(format)) {
            appendPlain(format, args);
            return;
        }
        int n = vsnprintf(text + len, sizeof text - len, format, args);
        if (n > 0) len = std::min(len + static_cast<size_t>(n), sizeof text - 1);
        text[len] = '\0';
    }
    // The bytes given, cut where the buffer ends.
    void appendText(const char* bytes, size_t count) {
        const size_t n = std::min(count, sizeof text - 1 - len);
        memcpy(text + len, bytes, n);
        len += n;
        text[len] = '\0';
    }
    // The text of "%llu" (base 10) or "%llx" (base 16) of the value, with a leading '-' when
    // negative is set.
    void appendNumber(unsigned long long value, unsigned base, bool negative) {
        char digits[24];
        size_t n = 0;
        do {
            digits[sizeof digits - 1 - n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        if (negative) digits[sizeof digits - 1 - n++] = '-';
        appendText(digits + sizeof digits - n, n);
    }
    void appendSigned(long long value) {
        // In unsigned arithmetic, so that the most negative value has its magnitude.
        const unsigned long long magnitude = value < 0
                                                 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        appendNumber(magnitude, 10, value < 0);
    }
    void appendChar(char c) { appendText(&c, 1); }
    // A format isPlainFormat accepts, with its arguments.
    void appendPlain(const char* format, va_list args) {
        const char* at = format;
        for (;;) {
            const char* percent = strchr(at, '%');
            if (percent == nullptr) {
                appendText(at, strlen(at));
                return;
            }
            appendText(at, static_cast<size_t>(percent - at));
            at = percent + 1;
            PlainSize size;
            char letter;
            plainConversion(at, size, letter);
            switch (letter) {
                case '%':
                    appendChar('%');
                    break;
                case 'c':
                    appendChar(static_cast<char>(va_arg(args, int)));
                    break;
                case 's': {
                    const char* value = va_arg(args, const char*);
                    if (value == nullptr) value = "(null)";
                    appendText(value, strlen(value));
                    break;
                }
                case 'd':
                case 'i':
                    appendSigned(size == PlainSize::kInt    ? va_arg(args, int)
                                 : size == PlainSize::kLong ? va_arg(args, long)
                                 : size == PlainSize::kSize ? va_arg(args, ssize_t)
                                                            : va_arg(args, long long));
                    break;
                default: {  // 'u' and 'x'
                    const unsigned long long value =
                        size == PlainSize::kInt    ? va_arg(args, unsigned int)
                        : size == PlainSize::kLong ? va_arg(args, unsigned long)
                        : size == PlainSize::kSize ? va_arg(args, size_t)
                                                   : va_arg(args, unsigned long long);
                    appendNumber(value, letter == 'x' ? 16 : 10, false);
                    break;
                }
            }
        }
    }
    void appendTimeStamp() {
        if (len >= sizeof text - 1) return;
        const time_t now = time(nullptr);
        if (now != t_stampSecond) {
            t_stampLength = static_cast<size_t>(
                formatTimeEx(now, t_stampText, sizeof t_stampText, TIME_FORMAT_NEW_DATE_TIME));
            t_stampSecond = now;
        }
        const size_t n = std::min(t_stampLength, sizeof text - 1 - len);
        memcpy(text + len, t_stampText, n);
        len += n;
        text[len] = '\0';
    }
    // Every control character from the offset on becomes "?": a record stays one line.
    void maskControlCharacters(size_t from) {
        for (size_t i = from; i < len; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f) text[i] = '?';
    }
    void dropOneTrailingNewline() {
        if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    }
    size_t length() const { return len; }

  private:
    size_t len = 0;
};

char levelLetter(int level) {
    return (level >= 0 && level < CRBL_MAX_LOGLEVEL) ? levelLetters[level] : '?';
}

// Logs are readable by their owner only: traces hold command lines, user names and storage
// system names, and a log written before a secret was masked may hold that too.
constexpr mode_t kLogFileMode = 0600;

// Opens a log for appending, creating it; the permissions are set on every open so that a
// file created under another umask, or by an older release with wider permissions, ends up
// with the log's own.
int openLogForAppend(const std::string& name) {
    if (name.empty()) return -1;
    int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd < 0) return -1;
    fchmod(fd, kLogFileMode);
    return fd;
}

// A write's parts: at most a batch, a line and its newline.
constexpr int kMostParts = 3;

// Writes all of the bytes of the parts in one call where the system takes them at once; 0, or
// the errno of the failed write.
int writeAll(int fd, const struct iovec* parts, int count) {
    struct iovec left[kMostParts];
    for (int i = 0; i < count; ++i) left[i] = parts[i];
    int first = 0;
    while (first < count) {
        ssize_t n = writev(fd, left + first, count - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : EIO;
        }
        if (n == 0) return EIO;
        size_t done = static_cast<size_t>(n);
        while (first < count && done >= left[first].iov_len) done -= left[first++].iov_len;
        if (first < count) {
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return 0;
}

// Opens the kind's file when it is not open yet; whether it is open now.
bool openSlotLocked(int kind) {
    LogSlot& slot = logSlots[kind];
    if (slot.state == SLOT_NOT_OPEN) {
        slot.fd = openLogForAppend(CrblLogFileName(kind));
        if (slot.fd >= 0) slot.state = SLOT_OPEN;
    }
    return slot.state == SLOT_OPEN;
}

// A failed write closes the file and marks it failed (its lines are lost, as a failed line
// always was); whether the logs are to be rotated for it (after the lock is let go).
bool failSlotLocked(LogSlot& slot, int error) {
    if (slot.fd >= 0) close(slot.fd);
    slot.fd = -1;
    slot.state = SLOT_FAILED;
    slot.batched.store(0, std::memory_order_release);
    int& failures = daemonMaster ? masterWriteFailures : otherWriteFailures;
    if (failures > MAX_COUNTED_WRITE_FAILURES) return false;
    if (error == EFBIG || error == ENOSPC) ++failures;
    return true;
}

// Writes the held-back lines of the kind, then text and a newline when text is given; 0 or the
// errno of a failed write. A kind whose file cannot be opened loses its lines.
int writeSlotLocked(int kind, const char* text, size_t length) {
    LogSlot& slot = logSlots[kind];
    const size_t batched = slot.batched.load(std::memory_order_acquire);
    if (!openSlotLocked(kind)) {
        slot.batched.store(0, std::memory_order_release);
        return 0;
    }
    struct iovec parts[kMostParts];
    int count = 0;
    if (batched > 0) parts[count++] = {slot.batch, batched};
    if (text != nullptr) {
        parts[count++] = {const_cast<char*>(text), length};
        parts[count++] = {const_cast<char*>("\n"), 1};
    }
    if (count == 0) return 0;
    const int error = writeAll(slot.fd, parts, count);
    slot.batched.store(0, std::memory_order_release);
    return error;
}

// Writes out the held-back lines of every kind; the kinds whose write failed are rotated.
void flushAll() {
    for (int kind = 0; kind < CRBL_LOGMAX; ++kind) {
        lockTrace();
        if (logSlots[kind].batched.load(std::memory_order_acquire) == 0) {
            unlockTrace();
            continue;
        }
        const int error = writeSlotLocked(kind, nullptr, 0);
        const bool rotate = error != 0 && failSlotLocked(logSlots[kind], error);
        unlockTrace();
        if (rotate) CrblRotateLogs(kind, error);
    }
}

// The held-back lines, written without the lock and without opening anything: the only way
// left in a signal handler. A line being added at the moment of the signal may be missing.
void flushAtSignal() {
    for (LogSlot& slot : logSlots) {
        const size_t batched = slot.batched.load(std::memory_order_acquire);
        if (batched == 0 || slot.fd < 0) continue;
        struct iovec part = {slot.batch, batched};
        writeAll(slot.fd, &part, 1);
        slot.batched.store(0, std::memory_order_release);
    }
}

// The lines a CrblTraceGather on this thread has gathered, of one kind, each with its newline.
struct Gathered {
    bool active = false;
    int kind = -1;
    std::string text;
};
thread_local Gathered t_gathered;
// A gathered run longer than this goes out at once, and the gathering starts again.
constexpr size_t kMostGathered = 64 * 1024;

// Writes what this thread has gathered (the last newline is the write's own).
void writeGathered() {
    Gathered& g = t_gathered;
    if (g.text.empty()) return;
    g.text.pop_back();
    CrblLogWrite(g.kind, g.text.c_str());
    g.text.clear();
}

void traceLine(int level, int component, int module, const char* format, va_list args,
               bool viaArgumentList) {
    if (!CrblTraceWrites(level)) return;
    int kind = CRBL_TRACE;
    if (component == CRBL_CLIENT) {
        kind = CRBL_CLIENT_TRACE;
    } else if (component == CRBL_DAEMON || (component == CRBL_KVAPI && !viaArgumentList)) {
        kind = module == DAEMON_HEARTBEAT ? CRBL_DAEMON_HEARTBEAT_TRACE : CRBL_DAEMON_TRACE;
    }
    RecordBuffer record;
    lockTrace();
    record.appendTimeStamp();
    // " [%x]%c,%d,%d," of the thread's id, the level's letter, the component and the module.
    record.appendText(" [", 2);
    record.appendNumber(static_cast<unsigned int>(traceThreadId()), 16, false);
    record.appendChar(']');
    record.appendChar(levelLetter(level));
    record.appendChar(',');
    record.appendSigned(component);
    record.appendChar(',');
    record.appendSigned(module);
    record.appendChar(',');
    record.appendv(format ? format : "", args);
    record.dropOneTrailingNewline();
    if (!deferring.load(std::memory_order_acquire)) {
        unlockTrace();
        Gathered& g = t_gathered;
        if (!g.active) {
            CrblLogWrite(kind, record.text);
            return;
        }
        if (g.kind != kind || g.text.size() + record.length() + 1 > kMostGathered) writeGathered();
        g.kind = kind;
        g.text.append(record.text, record.length());
        g.text.push_back('\n');
        return;
    }
    // Held back: the file is opened now, so that a fatal signal can still write the batch.
    LogSlot& slot = logSlots[kind];
    if (!openSlotLocked(kind)) {
        unlockTrace();
        return;
    }
    const size_t length = record.length();
    int error = 0;
    size_t batched = slot.batched.load(std::memory_order_acquire);
    if (batched + length + 1 > kBatchBytes) {
        error = writeSlotLocked(kind, nullptr, 0);
        batched = 0;
    }
    bool rotate = false;
    if (error == 0) {
        memcpy(slot.batch + batched, record.text, length);
        slot.batch[batched + length] = '\n';
        slot.batched.store(batched + length + 1, std::memory_order_release);
    } else {
        rotate = failSlotLocked(slot, error);
    }
    unlockTrace();
    if (rotate) CrblRotateLogs(kind, error);
}

void closeLogsLocked() {
    for (LogSlot& slot : logSlots) {
        // What a batch still holds goes out before its file closes (rotation, a new process).
        const size_t batched = slot.batched.load(std::memory_order_acquire);
        if (batched > 0 && slot.fd >= 0) {
            struct iovec part = {slot.batch, batched};
            writeAll(slot.fd, &part, 1);
        }
        slot.batched.store(0, std::memory_order_release);
        if (slot.fd >= 0) close(slot.fd);
        slot.fd = -1;
        slot.state = SLOT_NOT_OPEN;
    }
}

std::string generationName(const std::string& name, int generation) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%d", generation);
    return name + suffix;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Deletes `to` and renames `from` to it (an absent `from` leaves `to` deleted). A rename
// replaces its target by itself, so the delete is made only when the rename did not happen:
// every child daemon rotates its trace files before its command, one system call less per
// generation there.
void replaceGeneration(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) return;
    const bool absent = errno == ENOENT;
    unlink(to.c_str());
    if (!absent) rename(from.c_str(), to.c_str());
}

void rotateLogFileLocked(const std::string& filename, long sizeLimit, int generations, int reason) {
    if (filename.empty()) return;
    if (sizeLimit < 0 || generations < 0) return;

    // The size limit holds in the master daemon, and for the audit log in every process;
    // other processes rotate their other files whatever their size.
    if (sizeLimit > 0 && (daemonMaster || filename == CrblLogFileName(CRBL_AUDIT))) {
        struct stat st;
        if (stat(filename.c_str(), &st) != 0) return;
        if (st.st_size < sizeLimit) return;
    }
    if (generations == 0) {
        unlink(filename.c_str());
        return;
    }
    // Short of space: drop the oldest existing generation and add none.
    if ((reason == ENOSPC || reason == EFBIG) && generations > 1) {
        for (int g = generations - 1; g >= 1; --g) {
            if (fileExists(generationName(filename, g))) {
                generations = g + 1;
                break;
            }
        }
    }
    for (int i = generations - 1; i >= 1; --i)
        replaceGeneration(generationName(filename, i - 1), generationName(filename, i));
    replaceGeneration(filename, generationName(filename, 0));
}

// The rest of an audit or recovery record after its head: the time stamp, then the text.
__attribute__((format(printf, 2, 0))) void appendStampedText(RecordBuffer& record,
                                                             const char* format, va_list args) {
    lockTrace();
    record.appendTimeStamp();
    record.appendf(" ");
    record.appendv(format ? format : "", args);
    unlockTrace();
}

// ---- holding trace lines back ----

// The flusher writes the batches out at least every kBatchAgeMs while lines are held back, so
// that a process waiting on something leaves a current trace behind. Each flusher serves one
// deferral, named by its generation: the end of the deferral moves the generation on, writes
// what is held itself and leaves the flusher to end on its own. Waiting for it there would
// put the scheduling of a thread that may not have run yet between a command's end and the
// word that tells its master so. The ended flusher is joined by the next deferral, or at exit.
pthread_mutex_t flusherMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t flusherWake = PTHREAD_COND_INITIALIZER;
uintptr_t flusherGeneration = 0;
bool flusherRunning = false;
pthread_t flusherThread;
bool flusherEnding = false;  // told to end, not joined yet
pthread_t endingFlusher;

void* flushPeriodically(void* generation) {
    const uintptr_t mine = reinterpret_cast<uintptr_t>(generation);
    pthread_mutex_lock(&flusherMutex);
    while (flusherGeneration == mine) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += kBatchAgeMs * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&flusherWake, &flusherMutex, &until);
        if (flusherGeneration != mine) break;  // the deferral's end has written what was held
        pthread_mutex_unlock(&flusherMutex);
        flushAll();
        pthread_mutex_lock(&flusherMutex);
    }
    pthread_mutex_unlock(&flusherMutex);
    return nullptr;
}

// Joins the flushers told to end; called with flusherMutex held, which it releases while it
// waits (an ending flusher takes it on its way out).
void joinEndedFlushersLocked() {
    while (flusherEnding) {
        const pthread_t ended = endingFlusher;
        flusherEnding = false;
        pthread_mutex_unlock(&flusherMutex);
        if (!pthread_equal(ended, pthread_self())) pthread_join(ended, nullptr);
        pthread_mutex_lock(&flusherMutex);
    }
}

// Set while this thread holds the trace lock across a fork of its own (CrblTraceLockForFork).
thread_local bool t_holdsTraceForFork = false;
// Set while the fork handlers hold the trace lock for the forking thread.
bool lockedForFork = false;

// Another thread may be writing a line when a thread forks (the flusher, every kBatchAgeMs):
// a child that inherited the lock held would wait for ever at its first line. So the fork
// waits for that line and holds the lock across, unless the forking thread holds it already.
// A fork would also copy the batches into the child, which would write them a second time:
// the parent writes them before, and the child forgets its copy. The child holds nothing back
// until it asks for it itself.
void traceBeforeFork() {
    if (t_holdsTraceForFork) return;
    lockTrace();
    lockedForFork = true;
    if (!deferring.load(std::memory_order_acquire)) return;
    for (int kind = 0; kind < CRBL_LOGMAX; ++kind) {
        if (logSlots[kind].batched.load(std::memory_order_acquire) == 0) continue;
        if (writeSlotLocked(kind, nullptr, 0) != 0) failSlotLocked(logSlots[kind], EIO);
    }
}

void traceAfterForkInParent() {
    if (!lockedForFork) return;
    lockedForFork = false;
    unlockTrace();
}

void traceAfterForkInChild() {
    // The thread that forked is another thread in the child: it asks for its id again.
    t_threadId = 0;
    for (LogSlot& slot : logSlots) slot.batched.store(0, std::memory_order_release);
    deferring.store(false, std::memory_order_release);
    flusherRunning = false;
    flusherEnding = false;  // the parent's flushers are not the child's
    flusherMutex = PTHREAD_MUTEX_INITIALIZER;
    flusherWake = PTHREAD_COND_INITIALIZER;
    if (!lockedForFork) return;
    lockedForFork = false;
    // A recursive lock (debug mode) names the parent's thread as its owner: made anew instead.
    if (pthread_mutex_unlock(&traceMutex) != 0) sbl_mutex_init(&traceMutex);
}

// Registered before main, and so before any handler registered at run time: fork runs the
// prepare handlers in the reverse order, so this one runs last, once the others hold their
// locks, and a thread that traces while it holds one of those cannot wait on the trace lock.
[[maybe_unused]] const int forkHandlersRegistered =
    pthread_atfork(traceBeforeFork, traceAfterForkInParent, traceAfterForkInChild);

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFatalSignalCount = sizeof(fatalSignals) / sizeof(fatalSignals[0]);
struct sigaction previousActions[kFatalSignalCount];

// Writes what is held back, then lets the signal take its former course (the default: the
// process ends, with a core where the system keeps one).
void onFatalSignal(int signo) {
    const int savedErrno = errno;
    flushAtSignal();
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (fatalSignals[i] != signo) continue;
        sigaction(signo, &previousActions[i], nullptr);
        break;
    }
    errno = savedErrno;
    // Blocked until the handler returns, then delivered under the former action; a fault
    // that recurs on return meets that action as well.
    raise(signo);
}

void flushAtExit() {
    CrblTraceDefer(0);
    pthread_mutex_lock(&flusherMutex);
    joinEndedFlushersLocked();
    pthread_mutex_unlock(&flusherMutex);
}

// Once per process: the exit handler and the fatal-signal handlers.
void prepareDeferral() {
    static const bool prepared = [] {
        atexit(flushAtExit);
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kFatalSignalCount; ++i)
            sigaction(fatalSignals[i], &action, &previousActions[i]);
        return true;
    }();
    (void)prepared;
}

}  // namespace

bool CrblTraceWrites(int level) {
    return g_traceEnabled && level <= g_traceLevel;
}

void CrblTrace(int level, int component, int module, const char* format, ...) {
    if (!CrblTraceWrites(level)) return;
    va_list args;
    va_start(args, format);
    traceLine(level, component, module, format, args, false);
    va_end(args);
}

void VCrblTrace(int level, int component, int module, const char* format, va_list args) {
    traceLine(level, component, module, format, args, true);
}

CrblTraceGather::CrblTraceGather() : outer_(!t_gathered.active) {
    t_gathered.active = true;
}

CrblTraceGather::~CrblTraceGather() {
    if (!outer_) return;
    writeGathered();
    t_gathered.active = false;
}

void CrblTraceDefer(int on) {
    pthread_mutex_lock(&flusherMutex);
    if (on) joinEndedFlushersLocked();
    if (on && !deferring.load(std::memory_order_acquire)) {
        prepareDeferral();
        deferring.store(true, std::memory_order_release);
        const uintptr_t generation = ++flusherGeneration;
        flusherRunning = pthread_create(&flusherThread, nullptr, flushPeriodically,
                                        reinterpret_cast<void*>(generation)) == 0;
        // Without a flusher a line could wait indefinitely: every line goes out at once then.
        if (!flusherRunning) deferring.store(false, std::memory_order_release);
        pthread_mutex_unlock(&flusherMutex);
        return;
    }
    if (on || !deferring.load(std::memory_order_acquire)) {
        pthread_mutex_unlock(&flusherMutex);
        return;
    }
    deferring.store(false, std::memory_order_release);
    ++flusherGeneration;
    if (flusherRunning) {
        endingFlusher = flusherThread;
        flusherEnding = true;
    }
    flusherRunning = false;
    pthread_cond_signal(&flusherWake);
    pthread_mutex_unlock(&flusherMutex);
    flushAll();
}

void CrblTraceFlush(void) {
    flushAll();
}

void CrblTraceLockForFork(void) {
    lockTrace();
    t_holdsTraceForFork = true;
}

void CrblTraceUnlockAfterFork(void) {
    t_holdsTraceForFork = false;
    unlockTrace();
}

void CrblTraceFlushAtSignal(void) {
    flushAtSignal();
}

unsigned int CrblNextTransactionId(void) {
    lockTrace();
    // Seeded per process: a forked child must not continue its parent's sequence, or two
    // children would hand out the same ids.
    const pid_t self = getpid();
    if (transactionCounter == 0 || transactionCounterOwner != self) {
        transactionCounter = static_cast<unsigned int>(self);
        transactionCounterOwner = self;
    }
    unsigned int id = transactionCounter++;
    if (transactionCounter == 0) transactionCounter = 1;
    unlockTrace();
    return id;
}

unsigned int CrblAuditBegin(unsigned int uid, unsigned int gid, const char* format, ...) {
    unsigned int id = CrblNextTransactionId();
    RecordBuffer record;
    record.appendf("%u: Begin uid=%u gid=%u ", id, uid, gid);
    const size_t head = record.length();
    va_list args;
    va_start(args, format);
    appendStampedText(record, format, args);
    va_end(args);
    // A command line may hold a name with a line break in it, which would split the record.
    record.maskControlCharacters(head);
    CrblLogWrite(CRBL_AUDIT, record.text);
    return id;
}

int CrblAuditComplete(unsigned int transactionId, unsigned long status) {
    RecordBuffer record;
    lockTrace();
    record.appendf("%u: %sStatus=%lu ", transactionId, status != 0 ? "FAILED " : "", status);
    record.appendTimeStamp();
    unlockTrace();
    return CrblLogWrite(CRBL_AUDIT, record.text);
}

unsigned int CrblRecoveryLog(unsigned int transactionId, int end, const char* format, ...) {
    if (transactionId == 0) transactionId = CrblNextTransactionId();
    RecordBuffer record;
    record.appendf("%u: %s ", transactionId, end ? "END  " : "BEGIN");
    va_list args;
    va_start(args, format);
    appendStampedText(record, format, args);
    va_end(args);
    CrblLogWrite(CRBL_RECOVER, record.text);
    return transactionId;
}

std::string CrblLogFileName(int kind) {
    const char* key = nullptr;
    switch (kind) {
        case CRBL_TRACE:
            key = "trace-log-file";
            break;
        case CRBL_AUDIT:
            key = "audit-log-file";
            break;
        case CRBL_RECOVER:
            key = "recovery-log-file";
            break;
        case CRBL_DAEMON_TRACE:
        case CRBL_DAEMON_HEARTBEAT_TRACE:
            key = "daemon-trace-log-file";
            break;
        case CRBL_CLIENT_TRACE:
            key = "client-trace-log-file";
            break;
        default: {
            const char* logfile = nullptr;
            CRBL_ASSERT(!"Bad logfile in LogOpenFile" && logfile);
            return std::string();
        }
    }
    const char* value = config_get_string(key);
    std::string name = value ? value : "";
    if (kind == CRBL_DAEMON_HEARTBEAT_TRACE) name += ".heartbeat";
    return name;
}

int CrblLogWrite(int kind, const char* text) {
    if (kind < 0 || kind >= CRBL_LOGMAX) {
        CrblLogFileName(kind);  // reports the bad kind
        return 0;
    }
    lockTrace();
    LogSlot& slot = logSlots[kind];
    if (!openSlotLocked(kind)) {
        unlockTrace();
        return 0;
    }
    // Lines held back for the file go first, so that the file keeps the order of the calls.
    const char* line = text ? text : "";
    const int error = writeSlotLocked(kind, line, strlen(line));
    if (error == 0 && slot.state == SLOT_OPEN) {
        unlockTrace();
        return 0;
    }
    const bool rotate = failSlotLocked(slot, error);
    unlockTrace();
    if (rotate) CrblRotateLogs(kind, error);
    return -1;
}

void CrblRotateLogs(int kind, int reason) {
    // Held for the whole pass, so that no thread reopens a file while it is being renamed.
    // A kind without a configured file has nothing to rotate and is passed over.
    lockTrace();
    closeLogsLocked();
    bool done = false;
    if (g_traceEnabled) {
        if (kind == CRBL_TRACE) {
            rotateLogFileLocked(CrblLogFileName(CRBL_TRACE), g_traceLogMaxSize, g_traceLogSave,
                                reason);
        } else if (kind == CRBL_DAEMON_TRACE) {
            rotateLogFileLocked(CrblLogFileName(CRBL_DAEMON_TRACE), g_traceLogMaxSize,
                                g_traceLogSave, reason);
            rotateLogFileLocked(CrblLogFileName(CRBL_DAEMON_HEARTBEAT_TRACE), g_traceLogMaxSize, 0,
                                reason);
            done = true;
        }
    }
    if (!done) {
        rotateLogFileLocked(CrblLogFileName(CRBL_AUDIT), g_auditLogMaxSize, g_auditLogSave, reason);
        rotateLogFileLocked(CrblLogFileName(CRBL_RECOVER), 0, g_recoveryLogSave, reason);
    }
    unlockTrace();
}

void CrblRotateLogFile(const std::string& filename, long sizeLimit, int generations, int reason) {
    // Checked before the lock: the assertion handler traces, which takes traceMutex.
    CRBL_ASSERT(!filename.empty());
    lockTrace();
    rotateLogFileLocked(filename, sizeLimit, generations, reason);
    unlockTrace();
}

int CrblRenameLog(int kind, const char* name) {
    CRBL_ASSERT(name != NULL);
    if (name == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    // The new name stays in the log's directory: no path of its own.
    if (name[0] == '\0' || strchr(name, '/') != nullptr || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return CRBL_ERROR_INVALID_NAME;
    std::string file = CrblLogFileName(kind);
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0) return CRBL_ERROR_NOT_FOUND;
    if (!S_ISREG(st.st_mode)) return CRBL_ERROR_CONFIG_FILE_BAD_PATH;
    std::string::size_type slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
    std::string target = dir + "/" + name;
    if (rename(file.c_str(), target.c_str()) != 0) return CRBL_ERROR_UNKNOWN;
    return 0;
}

void CrblCloseLogs(void) {
    lockTrace();
    closeLogsLocked();
    unlockTrace();
}

void CheckLogFiles(void) {
    std::string failed;
    for (int kind = CRBL_TRACE; kind <= CRBL_CLIENT_TRACE; ++kind) {
        std::string name = CrblLogFileName(kind);
        const int fd = openLogForAppend(name);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        if (failed.empty())
            failed = name;
        else
            failed += ", " + name;
    }
    if (failed.empty()) return;
    fprintf(stderr,
            "INFO: Following Log file(s) could not be opened for logging. Please make sure that "
            "the files are present: %s\n",
            failed.c_str());
}

void CrblDebug(const char* text) {
    fputs(text ? text : "", stderr);
    fflush(stderr);
}

int formatTimeEx(time_t t, char* buffer, size_t size, int format) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (format < 0 || format >= TIME_FORMAT_COUNT) return 0;
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) return 0;
    size_t n = strftime(buffer, size, timeFormats[format], &local);
    if (n == 0) buffer[0] = '\0';
    return static_cast<int>(n);
}

int getTimeStampEx(char* buffer, size_t size, int format) {
    return formatTimeEx(time(nullptr), buffer, size, format);
}

int formatTime(time_t t, char* buffer, size_t size) {
    return formatTimeEx(t, buffer, size, TIME_FORMAT_TIME_DATE);
}

int CrblTraceInit(void) {
    return sbl_mutex_init(&traceMutex);
}

int CrblTraceDeinit(void) {
    return sbl_mutex_destroy(&traceMutex);
}

void CrblAssertAbort(const char* expression, const char* file, int line, const char* function) {
    __assert_fail(expression, file, static_cast<unsigned int>(line), function);
}

void CrblAssertFail(const char* expression, const char* file, int line) {
    // A failure inside the handler itself: end at once.
    if (assertHandlerRunning.exchange(true)) {
        flushAtSignal();
        _exit(127);
    }
    char text[CRBL_LOG_BUFSIZE];
    snprintf(text, sizeof text,
             "Fatal error: Assertion detected in production code: %s:%d: Test '%s' failed\n",
             file ? file : "", line, expression ? expression : "");
    fputs(text, stderr);
    fflush(stderr);
    CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_UNKNOWN_COMP, 0, "%s", text);
    if (g_assertOsLogError != nullptr) g_assertOsLogError(CRBL_COMMANDERROR_LEVEL, text);
    exit(127);
}
