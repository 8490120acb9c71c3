// A failure (or warning, or note) that the user must see: collected on the current operation
// and printed by the client or put into a web-service response.
#pragma once

#include <stdint.h>

#include <list>
#include <string>

#include "log/trace.h"
#include "common/crbl_errors.h"

class ErrorReport;

// The lists reports are kept in; a list owns its reports (see cleanErrorReportList).
typedef std::list<ErrorReport*> ErrorReportList;

class ErrorReport {
  public:
    // Severity texts by severity 0 to 7 (the trace levels); out-of-range severities show entry 0.
    static const char* const severityNames[CRBL_MAX_LOGLEVEL];
    static const char* const severityTypes[CRBL_MAX_LOGLEVEL];

    // A report whose text is already final: it is stored unchanged, never used as a format.
    // For copies of reports and texts received from elsewhere.
    ErrorReport(const std::string& objName, const std::string& className, int32_t code,
                int32_t severity, int32_t messageNumber, const std::string& message);

    // A new report with its text formatted (printf rules) from format and the arguments; a
    // null format gives "No memory". Both names must not be empty. When no report can be
    // allocated the spare g_emergencyErrorReport is handed out once; null after that.
    static ErrorReport* create(const std::string& objName, const std::string& className,
                               int32_t code, int32_t severity, int32_t messageNumber,
                               const char* format, ...) __attribute__((format(printf, 6, 7)));
    // "No memory error\n" (object and class "???", code CRBL_ERROR_NO_MEMORY, severity 3,
    // message number 1053).
    static ErrorReport* createNoMemory();

    // First report of the list with these class and object names, or null.
    static ErrorReport* find(const ErrorReportList& list, const char* className,
                             const char* objName);
    // Deletes every report of the list and empties it (under g_mutex); label names the list
    // in the trace. Returns 0.
    static int cleanErrorReportList(ErrorReportList& list, const char* label);
    // Exit status for a code alone (102 when no transient report can be had).
    static int exitStatusOfCode(int32_t code);

    const char* getSeverityName() const;
    const char* getSeverityType() const;
    // Public code: the sub-error of the code mapped to the codes users and scripts see.
    int toCrblError() const;
    // Command exit status of the public code.
    int toExitStatus() const;

    const std::string& getMessage() const { return message; }
    const std::string& getObjectName() const { return objName; }
    const std::string& getClassName() const { return className; }
    int32_t getSeverity() const { return severity; }
    int32_t getCode() const { return code; }
    int32_t getMessageNumber() const { return messageNumber; }

    // The message number as users see it: "%04d-%03d" of the thousands and the remainder
    // (1104 shows as "0001-104"). buffer must hold 16 bytes; returns the length.
    static int formatMessageNumber(char* buffer, int32_t messageNumber);

  private:
    ErrorReport() = default;

    std::string message;    // the formatted text shown to the user
    std::string objName;    // the object the report is about
    std::string className;  // the class or area that reports
    int32_t severity = 0;   // 0 to 7
    int32_t code = 0;       // plain or layered status code
    int32_t messageNumber = 0;
};

// The one spare report, set by the storage-layer start; null once handed out.
extern ErrorReport* g_emergencyErrorReport;
// Creates g_emergencyErrorReport unless it exists (object "Emergency", class "???", code
// CRBL_ERROR_NO_MEMORY, severity 1, message number 1249, empty text). 0, or
// CRBL_ERROR_NO_MEMORY.
int createEmergencyErrorReport();
