// The management servers' clients' answers to an Operation's access checks
// (sbl/core/OperationOwm.h), handed over by COWMRbac.cpp while the program starts: the user's
// full name, the servers' answer and the shared cache's.
#include <stdlib.h>

#include <algorithm>
#include <list>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/OperationOwm.h"
#include "sbl/core/RbacResource.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/OwmAnswers.h"
#include "sbl/owm/OwmUtils.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kSecondsPerHour = 3600;

int lookupRbacCache(const std::string& fullUserName, const RbacResourceList& resources,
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

int fullUserName(const std::string& userName, std::string& fullName, std::string& failure) {
    try {
        determineUserName(userName, fullName);
    } catch (const _tagKVXException& e) {
        failure = e.message;
        return e.status;
    }
    return 0;
}

int check(const std::string& fullName, const RbacResourceList& resources, bool one, int& result,
          std::list<std::string>& messages, std::string& failure) {
    try {
        COWMRbac* client = COWMRbac::getOWMRbac();
        client->userName = fullName;
        result = one ? client->checkRbac(resources.front(), messages)
                     : client->checkRbac(resources, messages);
    } catch (const _tagKVXException& e) {
        failure = e.message;
        return e.status;
    }
    return 0;
}

}  // namespace

RbacServerCalls rbacServerCalls() {
    return {fullUserName, check, lookupRbacCache};
}
