#include "sbl/owm/COWMVersion.h"

#include <stdio.h>

#include <tuple>

#include "log/trace.h"
#include "sbl/owm/KVXException.h"

namespace {
constexpr int kUnreadableVersion = 3;
}

COWMVersion::COWMVersion(uint32_t ma, uint32_t mi, uint32_t pa, uint32_t bu)
    : major(ma), minor(mi), patch(pa), build(bu) {
    rebuildText();
}

COWMVersion::COWMVersion(const std::string& versionText) {
    parseVersionString(versionText);
}

void COWMVersion::parseVersionString(const std::string& versionText) {
    const std::string head = versionText.substr(0, versionText.find('('));
    unsigned int p[4] = {0, 0, 0, 0};
    // The ":" of each pattern is never matched: it only stops a scan that read all it could.
    int read = sscanf(head.c_str(), "%u.%u.%u.%u:", &p[0], &p[1], &p[2], &p[3]);
    if (read < 1) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL,
                   "COWMVersion::parseVersionString: Could not determine version format of %s",
                   versionText.c_str());
        OWM_ERROR(kUnreadableVersion, versionText.c_str());
    }
    // A scan that stopped early leaves the parts after it at 0, as the shorter forms read.
    for (int i = read; i < 4; ++i) p[i] = 0;
    major = p[0];
    minor = p[1];
    patch = p[2];
    build = p[3];
    rebuildText();
}

void COWMVersion::rebuildText() {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", major, minor, patch, build);
    text = buffer;
}

bool owmVersionLess(const COWMVersion& a, const COWMVersion& b) {
    return std::tie(a.major, a.minor, a.patch, a.build) <
           std::tie(b.major, b.minor, b.patch, b.build);
}

bool owmVersionEqual(const COWMVersion& a, const COWMVersion& b) {
    return !owmVersionLess(a, b) && !owmVersionLess(b, a);
}
