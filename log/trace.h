// Trace, audit and recovery logs of the daemon, the time-stamp helpers, the transaction ids
// that tie audit and recovery records together, log rotation and the production assertion
// handler.
//
// Every log line is built in a fixed buffer of CRBL_LOG_BUFSIZE bytes on the stack; longer
// lines are cut. Callers must never pass secrets (passwords, keys) in a message: nothing here
// can tell a secret from any other text.
#pragma once

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <time.h>

#include <string>

#include "common/crbl_errors.h"
#include "common/process.h"

// Log kinds: the kind selects the file (shared with the scripts).
enum {
    CRBL_TRACE = 0,                   // "trace-log-file"
    CRBL_AUDIT = 1,                   // "audit-log-file"
    CRBL_RECOVER = 2,                 // "recovery-log-file"
    CRBL_DAEMON_TRACE = 3,            // "daemon-trace-log-file"
    CRBL_CLIENT_TRACE = 4,            // "client-trace-log-file"
    CRBL_DAEMON_HEARTBEAT_TRACE = 5,  // "daemon-trace-log-file" + ".heartbeat"
    CRBL_LOGMAX = 6
};

// Trace levels; also the severities of error reports.
enum {
    CRBL_UNKNOWN_LOGLEVEL = 0,
    CRBL_FATALERROR_LEVEL = 1,
    CRBL_ADMINERROR_LEVEL = 2,
    CRBL_COMMANDERROR_LEVEL = 3,
    CRBL_WARNING_LEVEL = 4,
    CRBL_INFO_LEVEL = 5,
    CRBL_VERBOSE_LEVEL = 6,
    CRBL_DEBUG_LEVEL = 7,
    CRBL_MAX_LOGLEVEL = 8
};

// Sub-components (modules) of the daemon component CRBL_DAEMON.
enum {
    DAEMON_JOB = 0,
    DAEMON_SOAP = 1,
    DAEMON_CONFIG = 2,
    DAEMON_SBL_API = 3,
    DAEMON_HEARTBEAT = 4  // lines go to the heartbeat file
};

// Time formats: the format index of the time helpers (only these five are valid).
enum {
    TIME_FORMAT_LONG = 0,          // "%c"
    TIME_FORMAT_TIME_DATE = 1,     // "%X %x"
    TIME_FORMAT_TIME = 2,          // "%X"
    TIME_FORMAT_DATE_TIME = 3,     // "%m%d%Y_%H%M%S"
    TIME_FORMAT_NEW_DATE_TIME = 4  // "%d-%m-%Y %H:%M:%S"
};

// Size of the buffer every record is built in; records are cut at CRBL_LOG_BUFSIZE - 1.
constexpr size_t CRBL_LOG_BUFSIZE = 8192;

// Serialises the building of a line, every write, the failure counters and the stream slots.
// Initialised by CrblTraceInit (recursive only in debug mode).
extern pthread_mutex_t traceMutex;
// Take and give back traceMutex around a fork of the calling thread's own, so that the fork
// handlers neither wait for it nor take it again; every other fork waits for the line being
// written and the child finds the lock free.
void CrblTraceLockForFork(void);
void CrblTraceUnlockAfterFork(void);

// Trace a line when tracing is on and level <= g_traceLevel. Component 11 goes to the client
// trace, components 10 and 12 to the daemon trace (module 4: the heartbeat file), all others
// to the general trace.
void CrblTrace(int level, int component, int module, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Whether a line of the level is written now (tracing on and level <= g_traceLevel): what a
// caller makes only to trace it (the text of a request, say) is made only then.
bool CrblTraceWrites(int level);
// The same with collected arguments; only component 10 goes to the daemon logs.
void VCrblTrace(int level, int component, int module, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

// Audit record of a command's start; returns the new transaction id.
unsigned int CrblAuditBegin(unsigned int uid, unsigned int gid, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Audit record of a command's completion; 0, or -1 when the write failed.
int CrblAuditComplete(unsigned int transactionId, unsigned long status);
// Recovery record ("END  " when end is set, else "BEGIN"); a transaction id of 0 takes a new
// one. Returns the transaction id used.
unsigned int CrblRecoveryLog(unsigned int transactionId, int end, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Next transaction id of this process (seeded with the process id, never 0).
unsigned int CrblNextTransactionId(void);

// Append text and a newline to the kind's file; 0 or -1.
int CrblLogWrite(int kind, const char* text);
// File name of a kind from the configuration ("" for a bad kind).
std::string CrblLogFileName(int kind);
// Close all logs and rotate those of the pass for kind; reason is an errno value (0: planned).
void CrblRotateLogs(int kind, int reason);
// Rotate one file to generations "%s.%d" (limit: bytes, 0 for none; generations 0: delete).
void CrblRotateLogFile(const std::string& filename, long sizeLimit, int generations, int reason);
// Rename the kind's file to name within its directory: 0, CRBL_ERROR_NOT_FOUND,
// CRBL_ERROR_CONFIG_FILE_BAD_PATH (not a regular file) or CRBL_ERROR_UNKNOWN.
int CrblRenameLog(int kind, const char* name);
// Close every open log stream and reset all slots (also clears the "failed" state).
void CrblCloseLogs(void);
// Tell the user on standard error which of the log files cannot be opened.
void CheckLogFiles(void);
// Write text to standard error and flush it.
void CrblDebug(const char* text);

// Time helpers: the text length written (0 for a bad format index or a too small buffer).
int getTimeStampEx(char* buffer, size_t size, int format);
int formatTimeEx(time_t t, char* buffer, size_t size, int format);
int formatTime(time_t t, char* buffer, size_t size);  // format TIME_FORMAT_TIME_DATE

// Initialise and destroy traceMutex (storage-layer start and stop); 0 or a status code.
int CrblTraceInit(void);
int CrblTraceDeinit(void);

// Production assertion handler: reports the failure and exits the process with status 127.
[[noreturn]] void CrblAssertFail(const char* expression, const char* file, int line);

// Assertions are tested while g_doAssert is set (from the start). In debug mode a failure
// aborts through the platform's handler; otherwise CrblAssertFail ends the process.
extern int g_doAssert;
extern int g_DebugModeEnabled;

// Interim: where the production handler hands its text to the OS assistant's error log
// (logError with level 3). Set by the OS assistant layer when exactly one OS assistant is
// registered; null until then.
extern int (*g_assertOsLogError)(int level, const char* text);

// Debug-mode failure: the platform's assertion report, then abort.
[[noreturn]] void CrblAssertAbort(const char* expression, const char* file, int line,
                                  const char* function);

#define CRBL_ASSERT(expr)                                             \
    do {                                                              \
        if (g_doAssert && !(expr)) {                                  \
            if (g_DebugModeEnabled)                                   \
                CrblAssertAbort(#expr, __FILE__, __LINE__, __func__); \
            else                                                      \
                CrblAssertFail(#expr, __FILE__, __LINE__);            \
        }                                                             \
    } while (0)
