// Small helpers of the access checks.
#include "sbl/owm/OwmUtils.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/owm/KVXException.h"

#define OWM_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OWM, __VA_ARGS__)

namespace {

constexpr size_t kHostNameSize = 1024;
constexpr int kSecondsPerHour = 3600;
constexpr int kNoHostName = 12;

}  // namespace

void splitStoragePath(const std::string& path, std::vector<std::string>& parts) {
    parts.clear();
    size_t colon = path.find(":/");
    if (colon == std::string::npos || colon == 0) return;
    parts.push_back(path.substr(0, colon));
    // The "/" after the first path component ("vol").
    size_t first = path.find('/', colon + 2);
    if (first == std::string::npos) return;
    size_t second = path.find('/', first + 1);
    if (second == std::string::npos) {
        parts.push_back(path.substr(first + 1));
        return;
    }
    parts.push_back(path.substr(first + 1, second - first - 1));
    size_t third = path.find('/', second + 1);
    if (third == std::string::npos) {
        parts.push_back(path.substr(second + 1));
        return;
    }
    parts.push_back(path.substr(second + 1, third - second - 1));
    parts.push_back(path.substr(third + 1));
}

int getStoragePathSystem(const std::string& path, std::string& system) {
    std::vector<std::string> parts;
    splitStoragePath(path, parts);
    if (parts.empty()) return 1;
    system = parts[0];
    return 0;
}

int getStoragePathVolume(const std::string& path, std::string& volume) {
    std::vector<std::string> parts;
    splitStoragePath(path, parts);
    if (parts.size() < 2) return 1;
    volume = parts[1];
    return 0;
}

int getStoragePathQtree(const std::string& path, std::string& qtree) {
    std::vector<std::string> parts;
    splitStoragePath(path, parts);
    if (parts.size() < 3) return 1;
    qtree = parts[2];
    return 0;
}

int getStoragePathLunParts(const std::string& path, std::string& system, std::string& volume,
                           std::string& qtree, std::string& lun) {
    std::vector<std::string> parts;
    splitStoragePath(path, parts);
    if (parts.size() < 3) return 1;
    system = parts[0];
    volume = parts[1];
    if (parts.size() == 3) {
        lun = parts[2];
    } else {
        qtree = parts[2];
        lun = parts[3];
    }
    return 0;
}

int determineUserName(const std::string& userName, std::string& fullUserName) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OWM, "determineUserName: ");
    std::string domain;
    OsAssistant* os = nullptr;
    if (OsAssistant::assistantList != nullptr && !OsAssistant::assistantList->empty())
        os = OsAssistant::assistantList->front();
    // Without an OS assistant (or a domain) the host name stands for the domain.
    if (os != nullptr && os->getNisUserDomain(userName, domain) == 0 && !domain.empty()) {
        fullUserName = domain + "\\" + userName;
    } else {
        char host[kHostNameSize] = {};
        if (gethostname(host, sizeof host - 1) != 0) {
            OWM_TRACE(CRBL_ADMINERROR_LEVEL, "gethostname() failed to return hostname");
            OWM_ERROR(kNoHostName);
        }
        fullUserName = std::string(host) + "\\" + userName;
    }
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "determineUserName: userName:%s", fullUserName.c_str());
    return 0;
}

int isRbacMethodOwm(bool& owm) {
    owm = strcmp(config_get_string_lwr("rbac-method"), "owm") == 0;
    return 0;
}

int getRbacCacheSettings(bool& enabled, long& timeoutSeconds) {
    enabled = g_rbacCache != 0;
    timeoutSeconds = static_cast<long>(config_get_int("rbac-cache-timeout")) * kSecondsPerHour;
    return 0;
}

int getRbacRetrySettings(long& waitSeconds, long& tries) {
    waitSeconds = g_OWMRbacRetrySleepSecs;
    tries = g_OWMRbacRetries;
    return 0;
}
