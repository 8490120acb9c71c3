// The resolver of storage-system names and addresses that the storage-system objects and the
// adapter share: re-entrant or plain resolver calls ("use-reentrant-version"), each made in the
// one lookup thread (common/name_lookup.h). The traces name the storage-system object's
// resolver functions, which hand their questions on to these.
#include "sbl/adapter/HostNameLookup.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "common/name_lookup.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

constexpr int kNotResolved = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND);
// Work buffer of one re-entrant resolver call.
constexpr size_t kResolverBufferSize = 8192;

bool startsWithLetter(const std::string& text) {
    return !text.empty() && isalpha(static_cast<unsigned char>(text[0]));
}

bool hasLetter(const std::string& text) {
    for (char c : text)
        if (isalpha(static_cast<unsigned char>(c))) return true;
    return false;
}

// What one lookup found, copied out of the resolver's entry.
struct HostEntry {
    bool found = false;
    std::string officialName;
    std::vector<std::string> aliases;
    std::vector<std::string> addresses;
    int error = 0;
};

void copyEntry(const struct hostent* entry, HostEntry& out) {
    out.found = true;
    out.officialName = entry->h_name != nullptr ? entry->h_name : "";
    for (char** a = entry->h_aliases; a != nullptr && *a != nullptr; ++a) out.aliases.push_back(*a);
    if (entry->h_addrtype != AF_INET) return;
    for (char** a = entry->h_addr_list; a != nullptr && *a != nullptr; ++a) {
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, *a, dotted, sizeof dotted);
        out.addresses.push_back(dotted);
    }
}

// The plain resolver hands every thread one static entry: its calls are serialised and the
// entry copied under this lock.
std::mutex g_plainResolverLock;

// Looks text up by name or as a dotted address. 0 with the entry (found false: the plain
// resolver found nothing and gave no error), or 217006.
int lookUp(const char* who, const std::string& text, bool byName, HostEntry& out) {
    struct in_addr address;
    address.s_addr = inet_addr(text.c_str());
    if (g_useReentrantVersion) {
        std::vector<char> buffer(kResolverBufferSize);
        struct hostent entry;
        struct hostent* result = nullptr;
        int herr = 0;
        int rc = 0;
        kv_name_lookup([&] {
            rc = byName ? gethostbyname_r(text.c_str(), &entry, buffer.data(), buffer.size(),
                                          &result, &herr)
                        : gethostbyaddr_r(&address, sizeof address, AF_INET, &entry, buffer.data(),
                                          buffer.size(), &result, &herr);
        });
        if (result == nullptr) {
            F_TRACE(CRBL_ADMINERROR_LEVEL, "%s: re-entrant version %s dns error#:%d %d\n", who,
                    text.c_str(), rc, herr);
            return kNotResolved;
        }
        if (rc != 0 || herr != 0)
            F_TRACE(CRBL_INFO_LEVEL, "%s: resetting re-entrant version %s dns error:%d \n", who,
                    text.c_str(), herr);
        copyEntry(result, out);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_plainResolverLock);
    struct hostent* result = nullptr;
    int herr = 0;
    kv_name_lookup([&] {
        result =
            byName ? gethostbyname(text.c_str()) : gethostbyaddr(&address, sizeof address, AF_INET);
        herr = h_errno;  // the lookup thread's
    });
    if (result == nullptr) {
        if (herr == 0) return 0;
        F_TRACE(CRBL_ADMINERROR_LEVEL, "%s: %s dns error:%d %s\n", who, text.c_str(), herr,
                herr == HOST_NOT_FOUND ? "host not found" : "lookup failed");
        return kNotResolved;
    }
    copyEntry(result, out);
    return 0;
}

void traceNames(const char* who, const std::string& text, const HostEntry& entry) {
    F_TRACE(CRBL_INFO_LEVEL, "%s: %s => FQDN: %s\n", who, text.c_str(), entry.officialName.c_str());
    for (size_t i = 0; i < entry.aliases.size(); ++i)
        F_TRACE(CRBL_INFO_LEVEL, "%s: %s => alias[%d]=%s\n", who, text.c_str(), static_cast<int>(i),
                entry.aliases[i].c_str());
}

}  // namespace

int lookUpHostAddress(const std::string& name, std::string& address) {
    static const char* const who = "Filer::getIpAddressByDns";
    bool byName = g_useReentrantVersion ? hasLetter(name) : startsWithLetter(name);
    HostEntry entry;
    int ret = lookUp(who, name, byName, entry);
    if (ret != 0) return ret;
    address = entry.addresses.empty() ? std::string() : entry.addresses[0];
    for (size_t i = 1; i < entry.addresses.size(); ++i)
        F_TRACE(CRBL_INFO_LEVEL, "Filer::getIpAddressByDns: %s => ip[%d]=%s\n", name.c_str(),
                static_cast<int>(i), entry.addresses[i].c_str());
    F_TRACE(CRBL_INFO_LEVEL, "Filer::getIpAddressByDns: %s => %s\n", name.c_str(), address.c_str());
    return 0;
}

int lookUpHostName(const std::string& nameOrAddress, std::string& hostName) {
    static const char* const who = "Filer::getNameByDns";
    HostEntry entry;
    int ret = lookUp(who, nameOrAddress, startsWithLetter(nameOrAddress), entry);
    if (ret != 0) return ret;
    traceNames(who, nameOrAddress, entry);
    hostName = entry.officialName.substr(0, entry.officialName.find('.'));
    F_TRACE(CRBL_INFO_LEVEL, "Filer::getNameByDns: %s => %s\n", nameOrAddress.c_str(),
            hostName.c_str());
    return 0;
}

int lookUpHostFqdn(const std::string& nameOrAddress, std::string& fqdn) {
    static const char* const who = "Filer::getFqdnNameByDns";
    HostEntry entry;
    int ret = lookUp(who, nameOrAddress, startsWithLetter(nameOrAddress), entry);
    if (ret != 0) return ret;
    traceNames(who, nameOrAddress, entry);
    fqdn = entry.officialName;
    F_TRACE(CRBL_INFO_LEVEL, "Filer::getFqdnNameByDns: %s => %s\n", nameOrAddress.c_str(),
            fqdn.c_str());
    return 0;
}
