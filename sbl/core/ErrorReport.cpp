#include "sbl/core/ErrorReport.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "sbl/core/sblmisc.h"

const char* const ErrorReport::severityNames[CRBL_MAX_LOGLEVEL] = {
    "Unknown", "FATAL error", "Admin error", "Command error", "Warning", "Info", "Verbose", "????"};
const char* const ErrorReport::severityTypes[CRBL_MAX_LOGLEVEL] = {
    "Unknown", "Error", "Error", "Error", "Warning", "Info", "Verbose", "????"};

ErrorReport* g_emergencyErrorReport = nullptr;

namespace {
const char kNoObjectName[] = "???";
}  // namespace

ErrorReport::ErrorReport(const std::string& objName, const std::string& className, int32_t code,
                         int32_t severity, int32_t messageNumber, const std::string& message)
    : message(message),
      objName(objName),
      className(className),
      severity(severity),
      code(code),
      messageNumber(messageNumber) {}

ErrorReport* ErrorReport::create(const std::string& objName, const std::string& className,
                                 int32_t code, int32_t severity, int32_t messageNumber,
                                 const char* format, ...) {
    // The object a report is about is often a name its user gave, and that name may be empty:
    // the report then names no object ("???", as a report about nothing in particular does)
    // instead of ending the process. The class name is the code's own.
    CRBL_ASSERT("" != className);
    const char* fmt = format ? format : "No memory";

    ErrorReport* report = new (std::nothrow) ErrorReport();
    if (report == nullptr) {
        sbl_lock();
        report = g_emergencyErrorReport;
        g_emergencyErrorReport = nullptr;
        sbl_unlock();
        if (report == nullptr) return nullptr;
    }
    report->code = code;
    report->severity = severity;
    report->messageNumber = messageNumber;
    try {
        report->objName = objName.empty() ? kNoObjectName : objName;
        report->className = className;
    } catch (const std::bad_alloc&) {
        // Keep the report: a report without its names still tells the user what failed.
    }

    // Grow the buffer until the whole text fits; the text is formatted exactly once here.
    size_t bufSize = 40;
    for (;;) {
        char* realBuf = static_cast<char*>(malloc(bufSize));
        CRBL_ASSERT(NULL != realBuf);
        if (realBuf == nullptr) break;
        va_list args;
        va_start(args, format);
        int len = vsnprintf(realBuf, bufSize, fmt, args);
        va_end(args);
        if (len >= 0 && static_cast<size_t>(len) < bufSize) {
            try {
                report->message.assign(realBuf, static_cast<size_t>(len));
            } catch (const std::bad_alloc&) {
            }
            free(realBuf);
            break;
        }
        free(realBuf);
        // A formatting error (len < 0) cannot be cured by more room; stop at a sane bound.
        if (len < 0 && bufSize >= 65536) break;
        size_t next = bufSize * 2;
        if (len >= 0 && static_cast<size_t>(len) + 1 > next) next = static_cast<size_t>(len) + 1;
        bufSize = next;
    }
    return report;
}

ErrorReport* ErrorReport::createNoMemory() {
    return create("???", "???", CRBL_ERROR_NO_MEMORY, CRBL_COMMANDERROR_LEVEL, 1053,
                  "No memory error\n");
}

ErrorReport* ErrorReport::find(const ErrorReportList& list, const char* className,
                               const char* objName) {
    for (ErrorReport* errReport : list) {
        CRBL_ASSERT(NULL != errReport);
        if (errReport == nullptr) continue;
        const char* errObjName = errReport->objName.c_str();
        const char* errClassName = errReport->className.c_str();
        CRBL_ASSERT((NULL != errObjName) && (NULL != errClassName));
        if (className == nullptr || objName == nullptr) continue;
        if (strcmp(errClassName, className) == 0 && strcmp(errObjName, objName) == 0)
            return errReport;
    }
    return nullptr;
}

int ErrorReport::cleanErrorReportList(ErrorReportList& list, const char* label) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION,
              "ErrorReport::cleanErrorReportList: %d %s objects\n", static_cast<int>(list.size()),
              label ? label : "");
    sbl_lock();
    for (ErrorReport* report : list) delete report;
    list.clear();
    sbl_unlock();
    return 0;
}

const char* ErrorReport::getSeverityName() const {
    return severityNames[(severity >= 0 && severity < CRBL_MAX_LOGLEVEL) ? severity : 0];
}

const char* ErrorReport::getSeverityType() const {
    return severityTypes[(severity >= 0 && severity < CRBL_MAX_LOGLEVEL) ? severity : 0];
}

int ErrorReport::toCrblError() const {
    const int s = CRBL_SUBERROR(code);
    switch (s) {
        case 256:
            return 13;
        case 257:
            return 9;
        case 258:
        case 259:
        case 260:
        case 262:
        case 263:
        case 264:
            return 127;
        case 261:
            return 126;
        case 620:
            return 13;
        case 622:
            return 11;
        case 624:
            return 18;
        case 627:
            return 50;
        case 724:
            return 11;
        case 817:
        case 818:
        case 819:
        case 820:
            return 4;
        case 821:
            return 127;
        case 823:
            return 10;
        case 837:
            return 49;
        case 840:
            return 11;
        case 842:
            return 10;
        default:
            return s;
    }
}

int ErrorReport::toExitStatus() const {
    switch (toCrblError()) {
        case 0:
            return 0;
        case -1:
        case 61:
            return 1;
        case 17:
        case 19:
        case 95:
            return 100;
        case 3:
        case 10:
        case 43:
        case 49:
        case 60:
            return 101;
        case 6:
        case 7:
        case 11:
        case 46:
        case 47:
            return 103;
        case 72:
        case 93:
            return 104;
        case 91:
            return 106;
        case 96:
            return 107;
        case 18:
            return 110;
        case 28:
            return 111;
        case 92:
            return 112;
        case 905:
            return 303;
        case 94:
            return 304;
        case 906:
            return 305;
        default:
            return 102;
    }
}

int ErrorReport::exitStatusOfCode(int32_t code) {
    ErrorReport* report = new (std::nothrow) ErrorReport();
    if (report == nullptr) return 102;
    report->code = code;
    int status = report->toExitStatus();
    delete report;
    return status;
}

int ErrorReport::formatMessageNumber(char* buffer, int32_t messageNumber) {
    return snprintf(buffer, 16, "%04d-%03d", messageNumber / 1000, messageNumber % 1000);
}

int createEmergencyErrorReport() {
    sbl_lock();
    bool present = g_emergencyErrorReport != nullptr;
    sbl_unlock();
    if (present) return 0;
    ErrorReport* spare = new (std::nothrow)
        ErrorReport("Emergency", "???", CRBL_ERROR_NO_MEMORY, CRBL_FATALERROR_LEVEL, 1249, "");
    if (spare == nullptr) return CRBL_ERROR_NO_MEMORY;
    sbl_lock();
    if (g_emergencyErrorReport == nullptr) {
        g_emergencyErrorReport = spare;
        spare = nullptr;
    }
    sbl_unlock();
    delete spare;
    return 0;
}
