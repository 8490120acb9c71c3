// Operation: the access checks asked of the management servers when "rbac-method" is "owm",
// falling back to the shared answer cache when none can be reached, and the check over every
// configured storage system. The servers' clients stand above the operation base, so these
// methods of Operation lie beside them.
//
// The texts that come back from a server or the cache are data: every report made of them
// uses them as an argument of "%s", never as a format.
#include <stdlib.h>

#include <algorithm>
#include <list>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/RbacResource.h"
#include "sbl/core/pwfile.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/OwmUtils.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kSecondsPerHour = 3600;

// Sorted, each text once, joined without separator.
std::string sortedUniqueJoined(std::list<std::string>& texts) {
    texts.sort();
    texts.unique();
    std::string joined;
    for (const std::string& t : texts) joined += t;
    return joined;
}

void freeNameList(char** names) {
    if (names == nullptr) return;
    for (char** n = names; *n != nullptr; ++n) free(*n);
    free(names);
}

}  // namespace

int Operation::lookupRbacCache(const std::string& fullUserName, const RbacResourceList& resources,
                               std::list<std::string>& messages) {
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::lookupRbacCache: Entered");
    const int hours = config_get_int("rbac-cache-timeout");
    COWMRbac* query = new (std::nothrow) COWMRbac(false);
    if (query == nullptr) {
        messages.push_back("No memory");
        return CRBL_ERROR_NO_MEMORY;
    }
    query->userName = fullUserName;
    query->cacheEnabled = true;
    query->cacheTimeout = hours * kSecondsPerHour;
    int result = 0;
    for (const RbacResource& r : resources) {
        const std::string type = rbacTypeName(r.type);
        int cached = 0;
        std::string message;
        if (lookupCache(query, r, cached) != 0) {
            message = "Could not check " + r.capability + " access on " + type + " " + r.name +
                      " for user " + fullUserName + " from RBAC cache, " +
                      "reason: No record exists in cache\n";
            result = CRBL_ERROR_NOT_FOUND;
        } else if (cached != 0) {
            message = r.capability + " access denied on " + type + " " + r.name + " for user " +
                      fullUserName + " from RBAC cache\n";
            result = cached;
        } else {
            OP_TRACE(CRBL_VERBOSE_LEVEL,
                     "COWMRbac::checkRbac: %s access granted on %s %s for user %s from RBAC "
                     "cache\n",
                     r.capability.c_str(), type.c_str(), r.name.c_str(), fullUserName.c_str());
            continue;
        }
        OP_TRACE(CRBL_VERBOSE_LEVEL, "%s", message.c_str());
        messages.push_back(message);
    }
    delete query;
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::lookupRbacCache: ret: %d", result);
    return result;
}

int Operation::checkRbac(RbacResourceList& resources) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int status = getUserCred(cred);
    if (status != 0) return status;
    std::string fullUserName;
    std::list<std::string> messages;
    int result = 0;
    try {
        determineUserName(cred.userName, fullUserName);
        status = rbacConvertToFilerSystemName(resources);
        if (status != 0) return status;
        COWMRbac* client = COWMRbac::getOWMRbac();
        client->userName = fullUserName;
        result = client->checkRbac(resources, messages);
    } catch (const _tagKVXException& e) {
        clearErrorReports();
        if (e.status == CRBL_ERROR_OWM_CANNOT_CONNECT && g_rbacCache) {
            result = lookupRbacCache(fullUserName, resources, messages);
        } else {
            reportError("Operation", "???", e.status, CRBL_ADMINERROR_LEVEL, 2333, "%s",
                        e.message.c_str());
            return CRBL_OWM_EXCEPTION;
        }
    }
    if (result == 0) return 0;
    const std::string joined = sortedUniqueJoined(messages);
    accessDeniedMessages.splice(accessDeniedMessages.end(), messages);
    reportError("Operation", "???", CRBL_ERROR_OWM_ACCESS_DENIED, CRBL_ADMINERROR_LEVEL, 2332, "%s",
                joined.c_str());
    return CRBL_ERROR_OWM_ACCESS_DENIED;
}

int Operation::checkRbacOnFiler(RbacResource& resource) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int status = getUserCred(cred);
    if (status != 0) return status;
    std::string fullUserName;
    RbacResourceList one{resource};
    std::list<std::string> messages;
    int result = 0;
    try {
        determineUserName(cred.userName, fullUserName);
        status = rbacConvertToFilerSystemName(one);
        if (status != 0) return status;
        resource = one.front();
        COWMRbac* client = COWMRbac::getOWMRbac();
        client->userName = fullUserName;
        result = client->checkRbac(resource, messages);
    } catch (const _tagKVXException& e) {
        clearErrorReports();
        if (e.status == CRBL_ERROR_OWM_CANNOT_CONNECT && g_rbacCache) {
            result = lookupRbacCache(fullUserName, one, messages);
        } else {
            reportError("Operation", "???", e.status, CRBL_ADMINERROR_LEVEL, 2331, "%s",
                        e.message.c_str());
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
