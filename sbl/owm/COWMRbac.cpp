#include "sbl/owm/COWMRbac.h"

#include <strings.h>

#include <memory>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

#define OWM_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OWM, __VA_ARGS__)

const char* const szRbacType[kRbacTypeCount] = {"",        "filer",  "aggregate", "volume",
                                                "qtree",   "lun",    "file",      "snapshot",
                                                "dataset", "policy", "group"};

namespace {

constexpr int kSecondsPerHour = 3600;
// The exception code of a check asked with no record at all.
constexpr int kEmptyResourceList = 2;

// The one client of the process; it lives until the process ends.
std::unique_ptr<COWMRbac> g_owmRbacInstance;

bool sameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

const char* rbacTypeName(int32_t type) {
    return type >= 0 && type < kRbacTypeCount ? szRbacType[type] : "";
}

void addUniqueRbacResource(RbacResourceList& list, const RbacResource& resource) {
    for (const RbacResource& r : list)
        if (r.type == resource.type && sameText(r.name, resource.name) &&
            sameText(r.capability, resource.capability))
            return;
    list.push_back(resource);
}

COWMRbac::COWMRbac(bool openServers) {
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::COWMRbac()");
    if (!openServers) return;
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::readConfigParms()");
    cacheEnabled = g_rbacCache != 0;
    cacheTimeout = config_get_int("rbac-cache-timeout") * kSecondsPerHour;
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::readConfigParms: cache:%d timeout:%ld",
              cacheEnabled ? 1 : 0, static_cast<long>(cacheTimeout));
    try {
        COWMFactory::getServers(servers);
    } catch (const _tagKVXException& e) {
        // No server is usable: every check then ends as when none can be reached.
        OWM_TRACE(CRBL_INFO_LEVEL, "COWMRbac::COWMRbac: %s: %s", e.message.c_str(),
                  e.reason.c_str());
        servers.clear();
    }
}

COWMRbac::~COWMRbac() {
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::~COWMRbac()");
    for (COWMServer* server : servers) delete server;
}

COWMRbac* COWMRbac::getOWMRbac() {
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::getOWMRbac()");
    if (!g_owmRbacInstance) {
        OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::getNewOWMRbac()");
        g_owmRbacInstance = std::make_unique<COWMRbac>(true);
    }
    return g_owmRbacInstance.get();
}

int COWMRbac::checkRbac(const RbacResourceList& resources, std::list<std::string>& messages) {
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "COWMRbac::checkRbac(list)");
    if (resources.empty()) {
        OWM_TRACE(CRBL_INFO_LEVEL, "Input resource list is empty.\n");
        throw _tagKVXException{kEmptyResourceList, "Input resource list is empty.", ""};
    }
    int result = 0;
    // Every record is asked, also after a refusal, so that all refusals are told at once.
    for (const RbacResource& resource : resources) {
        int status = checkRbac(resource, messages);
        if (status != 0) result = status;
    }
    return result;
}

int COWMRbac::checkRbac(const RbacResource& resource, std::list<std::string>& messages) {
    if (resource.name.empty())
        throw _tagKVXException{CRBL_ERROR_INTERNAL_ERROR, "Internal error. Resource name is empty",
                               ""};
    OWM_TRACE(CRBL_INFO_LEVEL,
              "COWMRbac::checkRbac: resource name: %s operation: %s type: %s user: %s",
              resource.name.c_str(), resource.capability.c_str(), rbacTypeName(resource.type),
              userName.c_str());
    std::string serverList;
    for (COWMServer* server : servers) {
        if (!serverList.empty()) serverList += ", ";
        serverList += server->getServerName();
    }
    // No server client of this build can put the question, so none answers.
    int cached = 0;
    if (cacheEnabled && lookupCache(this, resource, cached) == 0) {
        const char* type = rbacTypeName(resource.type);
        if (cached == 0) {
            OWM_TRACE(CRBL_INFO_LEVEL,
                      "COWMRbac::checkRbac: %s access granted on %s %s for user %s on Overwatch "
                      "server %s\n",
                      resource.capability.c_str(), type, resource.name.c_str(), userName.c_str(),
                      "");
            return 0;
        }
        messages.push_back(resource.capability + " access denied on " + type + " " + resource.name +
                           " for user " + userName + " on Overwatch server ");
        return cached;
    }
    OWM_TRACE(CRBL_INFO_LEVEL,
              "COWMRbac::checkRbac: ALL configured OWM servers %s are not reachable.",
              serverList.c_str());
    throw _tagKVXException{CRBL_ERROR_OWM_CANNOT_CONNECT,
                           "ALL configured OWM servers are not reachable. Please check OWM "
                           "connectivity",
                           ""};
}

int lookupCache(COWMRbac* client, const RbacResource& resource, int& result) {
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "lookupCache: Entered cacheTimeout:%ld",
              static_cast<long>(client != nullptr ? client->cacheTimeout : 0));
    // Answers are cached only when a server decided them, and no server client is built: the
    // cache never holds an entry to find.
    (void)resource;
    (void)result;
    OWM_TRACE(CRBL_INFO_LEVEL, "lookupCache: Did not find any entry in the cache");
    return 1;
}
