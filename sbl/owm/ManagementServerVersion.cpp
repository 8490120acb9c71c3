// The management-server version of the config list command's "-version" column (handed over
// to sbl/core/ConfigListVersions.h by COWMRbac.cpp): asked of the configured servers' clients.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <list>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ConfigListVersions.h"
#include "sbl/core/pwfile.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmAnswers.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

// Returns the result of get_owmservers, not whether a version was found: when the servers cannot
// be opened or none matches the appliance, the result is still 0 and version keeps the default
// text.
int managementServerVersion(const char* appliance, std::string& version) {
    version = "Host not reachable";
    std::list<COWM*> servers;
    bool opened = true;
    try {
        COWMFactory::getServers(servers);
    } catch (const _tagKVXException&) {
        // The configuration is still read after a failed open, so its error code reaches the
        // caller; the flag only stops the version lookup.
        opened = false;
    }
    char* configured = nullptr;
    int ret = get_owmservers(&configured);
    if (ret != 0) {
        free(configured);  // "none configured" still hands out an (empty) text
        API_TRACE(CRBL_VERBOSE_LEVEL, "sblapi::configListget_dfmservers() failed");
        COWMFactory::deinit(servers);
        return ret;
    }
    // The names are copied out because strtok_r cuts up the buffer, which is freed right after.
    std::list<std::string> names;
    for (char *save = nullptr, *tok = strtok_r(configured, " ", &save); tok;
         tok = strtok_r(nullptr, " ", &save))
        names.push_back(tok);
    free(configured);
    for (COWM* s : servers) {
        std::string serverName = s->getServerName();
        // Names are compared exactly, so an appliance spelled differently from the client's server
        // name keeps the default text.
        if (opened && serverName == appliance &&
            std::find(names.begin(), names.end(), serverName) != names.end())
            version = s->getVersion();
    }
    COWMFactory::deinit(servers);
    return 0;
}
