// Operation: whether the requesting user may act. With "rbac-method" "owm" the management
// servers decide per resource (falling back to the shared answer cache when none can be
// reached); with "native" the storage system's access files decide per host (Rbac).
//
// The texts that come back from a server or the cache are data: every report made of them
// uses them as an argument of "%s", never as a format.
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/OwmUtils.h"
#include "sbl/storage/Filer.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kInsufficientFileRights =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_PERMISSION);
constexpr int kSecondsPerHour = 3600;

// Sorted, each text once, joined without separator.
std::string sortedUniqueJoined(std::list<std::string>& texts) {
    texts.sort();
    texts.unique();
    std::string joined;
    for (const std::string& t : texts) joined += t;
    return joined;
}

// The storage-system part of a record's name and the rest (from the first "/" on); false
// when a name of types 2 to 5 has no "/" after a storage-system name.
bool splitResourceName(const RbacResource& r, std::string& filer, std::string& rest) {
    if (r.type == 1) {
        filer = r.name;
        rest.clear();
        return true;
    }
    size_t slash = r.name.find('/');
    // The character before the "/" is the ":" that ends the storage-system name.
    if (slash == std::string::npos || slash < 2) return false;
    filer = r.name.substr(0, slash - 1);
    rest = r.name.substr(slash);
    return true;
}

void freeNameList(char** names) {
    if (names == nullptr) return;
    for (char** n = names; *n != nullptr; ++n) free(*n);
    free(names);
}

}  // namespace

int Operation::rbacConvertToFilerSystemName(RbacResourceList& resources) {
    for (RbacResource& r : resources) {
        if (r.type < 1 || r.type > 5) continue;
        std::string filer, rest;
        if (!splitResourceName(r, filer, rest)) {
            OP_TRACE(CRBL_INFO_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: no storage-system path in %s\n",
                     r.name.c_str());
            return CRBL_ERROR_INVALID_ARGUMENTS;
        }
        if (r.type != 1)
            OP_TRACE(CRBL_VERBOSE_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: strFiler:%s strOtherComponent:%s\n",
                     filer.c_str(), rest.c_str());
        std::string systemName, serialNumber;
        int status = Filer::getSystemName(this, filer, systemName, serialNumber);
        if (status != 0) {
            OP_TRACE(CRBL_INFO_LEVEL,
                     "Operation::rbacConvertToFilerSystemName: getSystemName failed for filer %s "
                     "ret:%d\n",
                     filer.c_str(), status);
            return status;
        }
        r.name = r.type == 1 ? systemName : systemName + ":" + rest;
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::rbacConvertToFilerSystemName: filer system-name %s\n",
                 systemName.c_str());
    }
    return 0;
}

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

int Operation::checkRbacForNames(const std::list<RbacNameGroup>& groups) {
    RbacResourceList resources;
    for (const RbacNameGroup& g : groups)
        for (const std::string& name : g.names)
            addUniqueRbacResource(resources, RbacResource{name, g.capability, g.type});
    return checkRbac(resources);
}

int Operation::checkRbacForSoftPointer(const std::string& capability, int32_t type,
                                       const SoftPointer& object) {
    RbacResource resource{object.getName(), capability, type};
    return checkRbacOnFiler(resource);
}

int Operation::checkRbacForSoftPointers(const std::string& capability, int32_t type,
                                        const std::list<SoftPointer*>& objects) {
    RbacResourceList resources;
    for (const SoftPointer* object : objects)
        if (object != nullptr)
            addUniqueRbacResource(resources, RbacResource{object->getName(), capability, type});
    return checkRbac(resources);
}

int Operation::checkRbacForQtrees(const std::string& capability,
                                  const std::list<SoftPointer*>& objects) {
    constexpr int32_t kVolume = 3, kQtree = 4;
    RbacResourceList resources;
    for (const SoftPointer* object : objects) {
        if (object == nullptr) continue;
        const std::string name = object->getName();
        const int32_t type =
            ParseNames::getQtreeNameOfPath(name.c_str()).empty() ? kVolume : kQtree;
        addUniqueRbacResource(resources, RbacResource{name, capability, type});
    }
    return checkRbac(resources);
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

int Operation::checkFileRbac(int level, const std::string& filerName, const std::string& className,
                             const std::string& action) {
    if (!isRbacMethod("native")) return 0;
    bool granted = false;
    int status = Rbac::verifyRbacPerms(level, filerName, this, granted);
    if (status != 0) return status;
    if (granted) return 0;
    reportError("-", className, kInsufficientFileRights, CRBL_COMMANDERROR_LEVEL, 1541,
                "Insufficient access permission to %s a LUN on storage system, %s.", action.c_str(),
                filerName.c_str());
    return kInsufficientFileRights;
}
