// How the management-server client reports failures: every failed call throws one
// _tagKVXException built from a template of szMessageMap, the server's error number and reason,
// and a status code of the shared enumeration. Callers catch it by reference.
#ifndef SBL_OWM_KVXEXCEPTION_H
#define SBL_OWM_KVXEXCEPTION_H

#include <stdarg.h>
#include <stdint.h>

#include <list>
#include <string>

struct _tagKVXException {
    int32_t code = 0;          // index into szMessageMap
    std::string message;       // the formatted template
    std::string serverReason;  // empty when the failure is not a server error
    int32_t serverErrno = -100000;
    int32_t status = 0;  // CRBL_ERROR_* of the failure
};

// No server error number.
constexpr int32_t kOwmNoServerErrno = -100000;
// Templates 0 to 84 (0, 52 and 84 are empty).
constexpr int kOwmMessageCount = 85;
extern const char* const szMessageMap[kOwmMessageCount];

// The user and the management server of the current dataset operation, named by the rewording
// of an access-denied server error.
struct DatasetOWMInfo {
    std::string userName;
    std::string serverName;
};
extern DatasetOWMInfo datasetOWMInfo;

// Throws the exception of the code, its template filled with the arguments (for server-error
// codes the template's own arguments, then the server's error number and reason). file and
// line name the caller in the trace only.
[[noreturn]] void process_error(const char* file, int line, int code, ...);
// The list form: the texts sorted, each once, joined without separator; status 95.
[[noreturn]] void process_error(const char* file, int line, int code, std::list<std::string> texts);
// Fills serverErrno, serverReason and status of a record whose code and message are set,
// from the arguments that formatted the message.
void fetchQapiError(va_list args, _tagKVXException& record);

// The client's trace: component 2, the given sub-component (1 connection and data protection,
// 2 datasets and access checks). file and line are not written.
void OwmTrace(int level, int subComponent, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// "The '%s' QAPI is being called.\n" at level 6.
void traceQapiCall(const char* api, const char* file, int line);

#define OWM_ERROR(code, ...) process_error(__FILE__, __LINE__, code, ##__VA_ARGS__)
#define OWM_TRACE1(level, ...) OwmTrace(level, 1, __FILE__, __LINE__, __VA_ARGS__)
#define OWM_TRACE2(level, ...) OwmTrace(level, 2, __FILE__, __LINE__, __VA_ARGS__)

#endif  // SBL_OWM_KVXEXCEPTION_H
