#include "log/trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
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

struct LogSlot {
    FILE* stream = nullptr;
    SlotState state = SLOT_NOT_OPEN;
};

LogSlot logSlots[CRBL_LOGMAX];
// Write failures caused by a full file system or a too large file, per process role.
int masterWriteFailures = 0;
int otherWriteFailures = 0;
unsigned int transactionCounter = 0;
pid_t transactionCounterOwner = 0;  // the process that seeded the counter
std::atomic<bool> assertHandlerRunning{false};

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

// The thread that forks is another thread in the child: it asks for its id again.
void forgetThreadIdInChild() {
    t_threadId = 0;
}

pid_t traceThreadId() {
    static const int registered = pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);
    (void)registered;
    if (t_threadId == 0) t_threadId = gettid();
    return t_threadId;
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
        int n = vsnprintf(text + len, sizeof text - len, format, args);
        if (n > 0) len = std::min(len + static_cast<size_t>(n), sizeof text - 1);
        text[len] = '\0';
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
    void dropOneTrailingNewline() {
        if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
    }

  private:
    size_t len = 0;
};

char levelLetter(int level) {
    return (level >= 0 && level < CRBL_MAX_LOGLEVEL) ? levelLetters[level] : '?';
}

void traceLine(int level, int component, int module, const char* format, va_list args,
               bool viaArgumentList) {
    if (!g_traceEnabled || level > g_traceLevel) return;
    RecordBuffer record;
    lockTrace();
    record.appendTimeStamp();
    record.appendf(" [%x]%c,%d,%d,", static_cast<unsigned int>(traceThreadId()), levelLetter(level),
                   component, module);
    record.appendv(format ? format : "", args);
    unlockTrace();
    record.dropOneTrailingNewline();

    int kind = CRBL_TRACE;
    if (component == CRBL_CLIENT) {
        kind = CRBL_CLIENT_TRACE;
    } else if (component == CRBL_DAEMON || (component == CRBL_KVAPI && !viaArgumentList)) {
        kind = module == DAEMON_HEARTBEAT ? CRBL_DAEMON_HEARTBEAT_TRACE : CRBL_DAEMON_TRACE;
    }
    CrblLogWrite(kind, record.text);
}

void closeLogsLocked() {
    for (LogSlot& slot : logSlots) {
        if (slot.stream != nullptr && slot.stream != stdout && slot.stream != stderr)
            fclose(slot.stream);
        slot.stream = nullptr;
        slot.state = SLOT_NOT_OPEN;
    }
}

// Logs are readable by their owner only: traces hold command lines, user names and storage
// system names, and a log written before a secret was masked may hold that too.
constexpr mode_t kLogFileMode = 0600;

// Opens a log for appending, creating it; the permissions are set on every open so that a
// file created under another umask, or by an older release with wider permissions, ends up
// with the log's own.
FILE* openLogForAppend(const std::string& name) {
    if (name.empty()) return nullptr;
    int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd < 0) return nullptr;
    fchmod(fd, kLogFileMode);
    FILE* stream = fdopen(fd, "a");
    if (stream == nullptr) close(fd);
    return stream;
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
    for (int i = generations - 1; i >= 1; --i) {
        unlink(generationName(filename, i).c_str());
        rename(generationName(filename, i - 1).c_str(), generationName(filename, i).c_str());
    }
    unlink(generationName(filename, 0).c_str());
    rename(filename.c_str(), generationName(filename, 0).c_str());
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

}  // namespace

void CrblTrace(int level, int component, int module, const char* format, ...) {
    if (!g_traceEnabled || level > g_traceLevel) return;
    va_list args;
    va_start(args, format);
    traceLine(level, component, module, format, args, false);
    va_end(args);
}

void VCrblTrace(int level, int component, int module, const char* format, va_list args) {
    traceLine(level, component, module, format, args, true);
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
    va_list args;
    va_start(args, format);
    appendStampedText(record, format, args);
    va_end(args);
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
    if (slot.state == SLOT_NOT_OPEN) {
        slot.stream = openLogForAppend(CrblLogFileName(kind));
        if (slot.stream != nullptr) slot.state = SLOT_OPEN;
    }
    if (slot.state != SLOT_OPEN) {
        unlockTrace();
        return 0;
    }
    errno = 0;
    int printed = fprintf(slot.stream, "%s\n", text ? text : "");
    int writeErrno = errno;
    int flushed = fflush(slot.stream);
    int error = errno != 0 ? errno : writeErrno;
    if (printed > 0 && flushed == 0 && writeErrno != EFBIG && errno != EFBIG) {
        unlockTrace();
        return 0;
    }
    fclose(slot.stream);
    slot.stream = nullptr;
    slot.state = SLOT_FAILED;
    int& failures = daemonMaster ? masterWriteFailures : otherWriteFailures;
    if (failures > MAX_COUNTED_WRITE_FAILURES) {
        unlockTrace();
        return -1;
    }
    if (error == EFBIG || error == ENOSPC) ++failures;
    unlockTrace();
    CrblRotateLogs(kind, error);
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
        FILE* stream = openLogForAppend(name);
        if (stream != nullptr) {
            fclose(stream);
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
    if (assertHandlerRunning.exchange(true)) _exit(127);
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
