/*
 * Turns a failure code and its printf arguments into a thrown _tagKVXException. process_error
 * formats the template the code selects, then passes the same arguments to fetchQapiError, which
 * steps over the template's own values to reach the server's error number and reason and derives
 * the status. errnoArgument says how many values to step over, so it has to stay in step with the
 * message table. A second process_error joins ready-made texts and uses no template.
 */
#include "sbl/owm/KVXException.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

namespace {

constexpr int kProcessErrorSubComponent = 35;
// Longer messages are cut.
constexpr size_t kMessageBufferSize = 1024;

// Which argument of a server-error code's template is the error number (the reason follows);
// -1 for the codes that are no server errors.
int errnoArgument(int code) {
    // The result is zero-based and equals the number of conversions ahead of the error number.
    // Code 46 has %s, %u and %s before it and gives 3; code 16 starts with it and gives 0. A wrong
    // position makes fetchQapiError read an argument as the wrong type.
    if (code == 16 || code == 37) return 0;
    if (code == 32 || code == 33 || code == 58) return 2;
    if (code == 46) return 3;
    if (code == 15 || (code >= 17 && code <= 31) || (code >= 34 && code <= 36) ||
        (code >= 38 && code <= 45) || (code >= 47 && code <= 50) || (code >= 54 && code <= 57))
        return 1;
    return -1;
}

// Numbers without a case of their own share the general dataset status, even when the failed call
// was no dataset operation, as with code 16.
int statusOfServerErrno(int serverErrno) {
    switch (serverErrno) {
        case 22255:
            return CRBL_ERROR_OWM_OBJECT_NOT_FOUND;
        case 22256:
            return CRBL_ERROR_OWM_ACCESS_DENIED;
        case 22281:
            return CRBL_ERROR_DATASET_BACKUP_DOES_NOT_EXIST;
        case 22293:
            return CRBL_ERROR_ALREADY_IN_DATASET;
        default:
            return CRBL_ERROR_DATASET_OPERATION;
    }
}

// Skips one printf argument of the conversion that ends at spec.
void skipArgument(char spec, va_list& args) {
    // The type read has to match what the caller passed. Everything but strings and pointers is
    // taken as an int, so no template may put a wider conversion such as %lu ahead of its error
    // number.
    if (spec == 's' || spec == 'p')
        (void)va_arg(args, const char*);
    else
        (void)va_arg(args, int);
}

}  // namespace

// The index is the failure code, so inserting or removing an entry shifts all later codes, on
// which errnoArgument and fetchQapiError rely. Server-error templates end with the number as %d
// and then the reason as %s; fetchQapiError reads them in that order.
const char* const szMessageMap[kOwmMessageCount] = {
    "",
    "Invalid %s path %s",
    "Input resource list is empty",
    "Unable to determine OWM server version running on the specified OWM server.     The "
    "version string %s has unrecognized format",
    "Unable to connect to the OWM %s",
    "ALL configured OWM servers are not reachable. Please check OWM connectivity",
    "%s access denied on %s %s for user %s",
    "Could not check access %s on %s %s for user %s",
    "Could not find any supported OWM server",
    "OWM server is not configured. Please configure OWM server using\nkelvane config set -owm "
    "user_name appliance_name [appliance_name ...]",
    "Error in fetching user credentials for OWM server %s ",
    "getlogin() failed to return login name",
    "gethostname() failed to return hostname",
    "Out of memory",
    "NULL pointer exception. Internal error",
    "Dataset %s not found, error(%d):%s",
    "Failed to get OWM server information, error(%d):%s",
    "Failed to create dataset %s, error(%d):%s",
    "Failed to delete dataset %s, error(%d):%s",
    "Failed to add member to dataset. LockID = %u, error(%d):%s",
    "Failed to open a edit session on dataset %s, error(%d):%s",
    "Failed to commit changes to the dataset. LockID = %u, error(%d):%s",
    "Failed to roll back the changes to the dataset. LockID = %u, error(%d):%s",
    "Failed to open dataset %s, error(%d):%s",
    "Failed to access dataset members, TAG = %s, error(%d):%s",
    "Failed to close dataset, TAG = %s, error(%d):%s",
    "Failed to modify dataset, LockID = %u, error(%d):%s",
    "Failed to remove members from the dataset, LockID = %u, error(%d):%s",
    "Failed to create a backup version. dataset name: %s, error(%d):%s",
    "Failed to open dp policy %s, error(%d):%s",
    "Failed to access dp policy members, TAG = %s, error(%d):%s",
    "Failed to close dp policy, TAG = %s, error(%d):%s",
    "Failed to restore dataset %s to primary location from backup ID %u,     error(%d):%s",
    "Failed to restore dataset %s to new path from backup ID %u,     error(%d):%s",
    "Failed to open dp job list %u, error(%d):%s",
    "Failed to access the dp job list, TAG = %s, error(%d):%s",
    "Failed to close dp job list, TAG = %s, error(%d):%s",
    "Failed to open dataset info, error(%d):%s",
    "Failed to access dataset info, TAG = %s, error(%d):%s",
    "Failed to close dataset info, TAG = %s, error(%d):%s",
    "Failed to open dp policy list for dataset %s, error(%d):%s",
    "Failed to close dp policy, TAG = %s, error(%d):%s",
    "Failed to close the dp policy, TAG = %s, error(%d):%s",
    "Failed to begin conformance on the dataset %s, error(%d):%s",
    "Failed to get location for the backup ID %u, error(%d):%s",
    "Failed to start backup for dataset %s, error(%d):%s",
    "Failed to delete backup %s: %u for dataset %s, error(%d):%s",
    "Failed to modify backup version for backup ID %u, error(%d):%s",
    "Failed to start the backup version iterator for dataset: %s, error(%d): %s",
    "Failed to access the backup version iterator with tag: %s, error(%d): %s",
    "Failed to end the backup version iterator with tag: %s, error(%d): %s",
    "The qapi (%s) not supported in OWM version %s",
    "",
    "OWM Server not configured or unavailable",
    "Failed to start the job progress iterator for jobid %u. error(%d): %s",
    "Failed to access job progress iterator with tag %s, error(%d): %s",
    "Failed to end jog progress iterator with tag  %s, error(%d): %s",
    "Failed to refresh OWM object %s, error(%d): %s",
    "Backup version %u for dataset %s not found, error(%d): %s",
    "owm_request failed with the error = %s",
    "Iterator tag is not defined",
    "Dataset name is not specified",
    "Dataset name and BackupVersion or BackupId must be specified",
    "Could not determine access by using backup id. Please retry by specify the dataset name",
    "DatasetName, BackupVersion and WhatToDelete need to be specified",
    "Unknown whattodelete passed",
    "Unknown retention type passed",
    "Incorrect job id returned",
    "Access denied for all policies",
    "Could not find dataset %s",
    "Could not obtain the records for dataset %s",
    "Could not obtain the records for policy %s",
    "Could not obtain backup records for dataset %s",
    "No job record returned for the job id %d",
    "Invalid dataset ID received",
    "Policy name is not specified",
    "Backup version is not specified",
    "Backup metadata not found for dataset %s",
    "No policy associated with dataset %s",
    "Unable to find backup relation from Primary Node",
    "More than one job records returned for the job id %d",
    "Unable to identify the job progress for the job-id %d",
    "Job id is not specified",
    "Invalid job status returned",
    "",
};

// Process-wide state, read at the moment error 22256 is worded, so the names have to be set before
// the server call that may be denied.
DatasetOWMInfo datasetOWMInfo;

void OwmTrace(int level, int subComponent, const char*, int, const char* format, ...) {
    if (g_traceEnabled == 0 || level > g_traceLevel) return;
    va_list args;
    va_start(args, format);
    VCrblTrace(level, CRBL_SBL, subComponent, format, args);
    va_end(args);
}

void traceQapiCall(const char* api, const char* file, int line) {
    OwmTrace(CRBL_VERBOSE_LEVEL, 1, file, line, "The '%s' QAPI is being called.\n", api);
}

// Expects args at the first template argument. For code 32 with "ds1", 7, 22281 and "gone", the
// walk passes the string and the 7, stores 22281 and "gone", and sets the status for a backup that
// does not exist.
void fetchQapiError(va_list args, _tagKVXException& record) {
    record.serverErrno = kOwmNoServerErrno;
    record.serverReason.clear();
    const int code = record.code;
    const int at = errnoArgument(code);
    switch (code) {
        case 4:
            record.status = CRBL_ERROR_OWM_CANNOT_CONNECT;
            break;
        case 8:
            record.status = CRBL_ERROR_OWM_NOT_SUPPORTED;
            break;
        case 9:
            record.status = CRBL_ERROR_OWM_NOT_CONFIGURED;
            break;
        case 79:
            record.status = CRBL_ERROR_DATASET_NO_BACKUP_RELATION;
            break;
        default:
            // For server-error codes this is provisional and is replaced below once the error
            // number is known.
            record.status = CRBL_ERROR_INTERNAL_ERROR;
    }
    if (at >= 0) {
        // Walk the template's conversions up to the error number, each by its own type.
        va_list walk;
        // Walking a copy leaves the caller's list where it was. It is also a real va_list that
        // skipArgument can take by reference; a va_list parameter is a mere pointer on platforms
        // where the type is an array.
        va_copy(walk, args);
        int seen = 0;
        for (const char* p = szMessageMap[code]; *p != '\0' && seen < at; ++p) {
            if (*p != '%') continue;
            ++p;
            if (*p == '%') continue;
            while (*p != '\0' && strchr("diouxXsp", *p) == nullptr) ++p;
            // A template that ends inside a conversion leaves here, since the loop's own ++p would
            // step past the terminator.
            if (*p == '\0') break;
            skipArgument(*p, walk);
            ++seen;
        }
        record.serverErrno = va_arg(walk, int);
        const char* reason = va_arg(walk, const char*);
        va_end(walk);
        // std::string cannot be built from a null pointer, so a missing reason is stored as empty
        // text.
        record.serverReason = reason != nullptr ? reason : "";
        record.status = statusOfServerErrno(record.serverErrno);
        // The formatted template gives way to advice naming the user, server and roles; the
        // server's own reason then survives only in serverReason.
        if (record.serverErrno == 22256) {
            const std::string& user = datasetOWMInfo.userName;
            record.message = "Access denied for user " + user + " on Overwatch server " +
                             datasetOWMInfo.serverName + ". Please assign " +
                             "GlobalDataProtection and GlobalRestore" + " roles to " + user +
                             " user.";
        }
    }
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, kProcessErrorSubComponent, "fetchQapiError ret:%d",
              record.status);
}

void process_error(const char*, int, int code, ...) {
    // An out-of-range code becomes 0, whose template is empty. This keeps the table lookups in
    // bounds, and the exception carries code 0 with an empty message.
    if (code < 0 || code >= kOwmMessageCount) code = 0;
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, kProcessErrorSubComponent, "process_error errorCode:%d",
              code);
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, kProcessErrorSubComponent,
              "process_error formatString:%s", szMessageMap[code]);
    _tagKVXException record;
    record.code = code;
    char buffer[kMessageBufferSize];
    va_list args;
    va_start(args, code);
    va_list format;
    // vsnprintf uses up the list it is given, while fetchQapiError has to read the same arguments
    // from the start, hence the second list.
    va_copy(format, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(buffer, sizeof buffer, szMessageMap[code], format);
#pragma GCC diagnostic pop
    va_end(format);
    record.message = buffer;
    // Has to follow the assignment of the message, which this call may replace.
    fetchQapiError(args, record);
    va_end(args);
    throw record;
}

// Overload resolution prefers this form to the variadic one when a std::list is passed. The code
// is only recorded, and serverErrno keeps its default.
void process_error(const char*, int, int code, std::list<std::string> texts) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, kProcessErrorSubComponent,
              "process_error stringlist errorCode:%d", code);
    // unique drops only neighbouring duplicates, so the sort has to come first: "b", "a", "b"
    // becomes "a", "b" and gives the message "ab".
    texts.sort();
    texts.unique();
    _tagKVXException record;
    record.code = code;
    for (const std::string& t : texts) record.message += t;
    record.status = CRBL_ERROR_OWM_ACCESS_DENIED;
    throw record;
}
