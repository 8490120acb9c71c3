// Operation: the access checks asked of the management servers when "rbac-method" is "owm",
// falling back to the shared answer cache when none can be reached, and the check over every
// configured storage system. The servers' clients answer through their table
// (sbl/core/OperationOwm.h).
//
// The texts that come back from a server or the cache are data: every report made of them
// uses them as an argument of "%s", never as a format.
#include "sbl/core/OperationOwm.h"

#include <stdlib.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/RbacResource.h"
#include "sbl/core/pwfile.h"

// Decides whether the requesting user may act by asking the management servers through s_servers,
// a table of function pointers filled by set_rbac_server_calls. The checks for a resource list and
// for a single resource run the same steps: fetch the credentials, get the user's full name,
// convert the storage-system names, ask the servers, and turn to the cache when the connection
// failed and g_rbacCache is set. Denial texts gather in accessDeniedMessages, which the check over
// the configured systems reads once its attempts are done. Status 0 means that the check passed or
// does not apply.
#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The empty braces set the pointers to null before any dynamic initialiser runs, so a table handed
// over by another file's static initialiser is not overwritten afterwards.
RbacServerCalls s_servers{};

// Sorted, each text once, joined without separator.
std::string sortedUniqueJoined(std::list<std::string>& texts) {
    // unique() drops only neighbouring duplicates, so the sort must come first: "b", "a", "b"
    // becomes "a", "b" and is joined to "ab". The caller's list is changed as well.
    texts.sort();
    texts.unique();
    std::string joined;
    for (const std::string& t : texts) joined += t;
    return joined;
}

// Expects an array closed by a null entry, with the array and its strings allocated by malloc or a
// relative; a null array is accepted.
void freeNameList(char** names) {
    if (names == nullptr) return;
    for (char** n = names; *n != nullptr; ++n) free(*n);
    free(names);
}

// Without the servers' clients in the program no server can be reached.
int unreachable(std::string& failure) {
    failure = "No management server client";
    return CRBL_ERROR_OWM_CANNOT_CONNECT;
}

int fullUserName(const std::string& userName, std::string& fullName, std::string& failure) {
    // A missing pointer gives the same status as a failed connection, so the callers can still
    // turn to the cache.
    if (s_servers.fullUserName == nullptr) return unreachable(failure);
    return s_servers.fullUserName(userName, fullName, failure);
}

int askServers(const std::string& fullName, const RbacResourceList& resources, bool one,
               int& result, std::list<std::string>& messages, std::string& failure) {
    if (s_servers.check == nullptr) return unreachable(failure);
    return s_servers.check(fullName, resources, one, result, messages, failure);
}

}  // namespace

bool set_rbac_server_calls(const RbacServerCalls& calls) {
    s_servers = calls;
    return true;
}

int Operation::lookupRbacCache(const std::string& fullUserName, const RbacResourceList& resources,
                               std::list<std::string>& messages) {
    // The callers take any nonzero result as a denial, so without a table the cache path denies
    // access.
    if (s_servers.lookupCache == nullptr) return CRBL_ERROR_NOT_FOUND;
    return s_servers.lookupCache(fullUserName, resources, messages);
}

int Operation::checkRbac(RbacResourceList& resources) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int status = getUserCred(cred);
    if (status != 0) return status;
    std::string fullName;
    std::list<std::string> messages;
    int result = 0;
    std::string failure;
    // Two kinds of failure are kept apart: status holds a local one, which ends the check at once,
    // while failed holds one from the servers' clients, which may still lead to the cache.
    int failed = ::fullUserName(cred.userName, fullName, failure);
    if (failed == 0) {
        status = rbacConvertToFilerSystemName(resources);
        if (status != 0) return status;
        failed = askServers(fullName, resources, false, result, messages, failure);
    }
    if (failed != 0) {
        // Clearing first leaves either the cache's answer without reports of the failed attempt,
        // or report 2333 in their place.
        clearErrorReports();
        if (failed == CRBL_ERROR_OWM_CANNOT_CONNECT && g_rbacCache) {
            result = lookupRbacCache(fullName, resources, messages);
        } else {
            reportError("Operation", "???", failed, CRBL_ADMINERROR_LEVEL, 2333, "%s",
                        failure.c_str());
            return CRBL_OWM_EXCEPTION;
        }
    }
    if (result == 0) return 0;
    // The text has to be built before the splice, which moves the entries out of messages and
    // leaves it empty.
    const std::string joined = sortedUniqueJoined(messages);
    accessDeniedMessages.splice(accessDeniedMessages.end(), messages);
    reportError("Operation", "???", CRBL_ERROR_OWM_ACCESS_DENIED, CRBL_ADMINERROR_LEVEL, 2332, "%s",
                joined.c_str());
    return CRBL_ERROR_OWM_ACCESS_DENIED;
}

// Works on a one-element copy, but writes the converted record back, so the caller's resource may
// hold a different name afterwards. Only the first denial text is reported, while
// accessDeniedMessages receives them all.
int Operation::checkRbacOnFiler(RbacResource& resource) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int status = getUserCred(cred);
    if (status != 0) return status;
    std::string fullName;
    RbacResourceList one{resource};
    std::list<std::string> messages;
    int result = 0;
    std::string failure;
    int failed = ::fullUserName(cred.userName, fullName, failure);
    if (failed == 0) {
        status = rbacConvertToFilerSystemName(one);
        if (status != 0) return status;
        resource = one.front();
        failed = askServers(fullName, one, true, result, messages, failure);
    }
    if (failed != 0) {
        clearErrorReports();
        if (failed == CRBL_ERROR_OWM_CANNOT_CONNECT && g_rbacCache) {
            result = lookupRbacCache(fullName, one, messages);
        } else {
            reportError("Operation", "???", failed, CRBL_ADMINERROR_LEVEL, 2331, "%s",
                        failure.c_str());
            return CRBL_OWM_EXCEPTION;
        }
    }
    if (result == 0) return 0;
    const std::string first = messages.empty() ? std::string() : messages.front();
    accessDeniedMessages.splice(accessDeniedMessages.end(), messages);
    reportError("Operation", "???", CRBL_ERROR_OWM_ACCESS_DENIED, CRBL_ADMINERROR_LEVEL, 2330, "%s",
                first.c_str());
    return CRBL_ERROR_OWM_ACCESS_DENIED;
}

int Operation::checkRbacAllFilers(const std::string& rbacOperation) {
    if (!isRbacMethod("owm") || userName == "root") return 0;
    char** filers = nullptr;
    int status = get_configured_filer_list(&filers);
    if (status != 0) {
        reportError("Operation", "???", status, CRBL_ADMINERROR_LEVEL, 2669,
                    "Could not obtain storage system information.");
        return status;
    }
    int ret = 0;
    for (char** f = filers; f != nullptr && *f != nullptr; ++f) {
        RbacResource resource{*f, rbacOperation, 1};
        // A nonzero status, whatever its cause, moves on to the next system: if the first denies
        // and the second grants, ret ends as 0. If none grants, ret keeps the last system's
        // status.
        ret = checkRbacOnFiler(resource);
        if (ret == 0) {
            // One storage system where the right is granted is enough.
            clearErrorReports();
            break;
        }
    }
    freeNameList(filers);
    if (ret != 0) {
        char* servers = nullptr;
        // When the server list can be read, the reports of the single systems give way to one that
        // joins their distinct denial texts; otherwise those reports stay.
        if (get_owmservers(&servers) == 0) {
            clearErrorReports();
            std::string text = sortedUniqueJoined(accessDeniedMessages);
            text += "Obtain access on at least one of the storage system(s) and retry.";
            reportError("Operation", "???", ret, CRBL_ADMINERROR_LEVEL, 2670, "%s ", text.c_str());
        }
        free(servers);
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::checkRbacAllFilers Exit ret:%d", ret);
    return ret;
}
