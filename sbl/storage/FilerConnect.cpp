// How the storage layer reaches a storage system and learns who it is: the connection with
// credentials from the store (widened through DNS), the identity queries and their cache, the
// check run when credentials are stored, the resolver functions and the ping step.
#include <arpa/inet.h>
#include <ctype.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/HostNameLookup.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerInfoCache.h"

#define F_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILER, __VA_ARGS__)

namespace {

constexpr int kEmptyName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_INVALID_NAME);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
// The credential store is asked under the host and under at most two names DNS gives.
constexpr int kLastDnsAttempt = 2;

// The advice of a connection that could not be made: protocol in use, name, name, the SSL hint,
// name, the other protocol.
#define KV_CONNECTION_TEXT                                                                        \
    "Unable to connect using %s to storage system: %s. Ensure that %s is a valid storage system " \
    "name/address, if the storage system that you configure is running on a Cadmos operating "    \
    "in classic mode, add the host to the trusted hosts (options trusted.hosts)%son the storage " \
    "system %s or modify the kelvane.conf to use %s for communication and restart the kelvane "   \
    "daemon. If the storage system that you configure is running on a clustered Cadmos, ensure "  \
    "that the Holmrack name is mapped to IP address of the Holmrack's management LIF. "

bool startsWithLetter(const std::string& text) {
    return !text.empty() && isalpha(static_cast<unsigned char>(text[0]));
}

void crush(std::string& secret) {
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; p != nullptr && i < secret.size(); ++i) p[i] = '\0';
    secret.clear();
}

// The host a name is reached by, through the operation's path maps; the name itself without
// an operation or a configured path.
std::string managementHost(Operation* operation, const std::string& name) {
    std::string host = name;
    if (operation != nullptr) operation->getMgmtInterfaceOfFiler(name, host);
    return host.empty() ? name : host;
}

// The report of a connection that could not be made, with the protocol advice.
void reportConnection(Operation* operation, const std::string& name, int status, int number) {
    if (operation == nullptr) return;
    const char* inUse = g_useHttps ? "https" : "http";
    const char* other = g_useHttps ? "http" : "https";
    const char* ssl = g_useHttps ? " and enable SSL " : "";
    const char* n = name.c_str();
    operation->reportError(n, "Filer", status, CRBL_ADMINERROR_LEVEL, number, KV_CONNECTION_TEXT,
                           inUse, n, n, ssl, n, other);
}

// Asks yes or no; a failed prompt is answered as it failed.
int ask(Operation* operation, const std::string& question, bool& yes) {
    int ret = operation->askYesNo(question, yes);
    if (ret != 0) F_TRACE(CRBL_COMMANDERROR_LEVEL, "Prompt failure in config set  %d\n", ret);
    return ret;
}

int abortByUser(Operation* operation, int messageNumber) {
    operation->reportError("???", "Filer", kUserAborted, CRBL_ADMINERROR_LEVEL, messageNumber,
                           "Operation aborted at user request\n");
    return CRBL_ERROR_DUPLICATE_ERROR;
}

void freeAppliances(appliance_info** list) {
    if (list == nullptr) return;
    for (appliance_info** a = list; *a != nullptr; ++a) {
        free((*a)->name);
        free((*a)->user);
        free((*a)->type);
        free(*a);
    }
    free(list);
}

std::vector<std::string> configuredNames() {
    std::vector<std::string> names;
    appliance_info** list = nullptr;
    int ret = get_configured_appliances(&list);
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer: configured storage systems not readable: %d\n", ret);
        return names;
    }
    for (appliance_info** a = list; list != nullptr && *a != nullptr; ++a)
        if ((*a)->name != nullptr) names.push_back((*a)->name);
    freeAppliances(list);
    return names;
}

}  // namespace

// ---- connection ----

int Filer::connect(Operation* operation, const std::string& name, qa_server_t*& server,
                   std::string& accessName, std::string& user, std::string& password, bool quiet) {
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    const bool given = !user.empty();
    server = nullptr;
    if (name.empty()) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::connect: %s error: %d", "Empty storage system Name",
                kEmptyName);
        if (!quiet && operation != nullptr)
            operation->reportError("Empty storage system Name", "Filer", kEmptyName,
                                   CRBL_ADMINERROR_LEVEL, 1931, "Empty storage system Name");
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        return kEmptyName;
    }

    std::string host = managementHost(operation, name);
    int status = 0;
    bool known = given;
    bool logonFailure = false;
    for (int attempt = 0;; ++attempt) {
        if (!given) {
            char* storedUser = nullptr;
            char* storedPassword = nullptr;
            if (get_userpass(host.c_str(), &storedUser, &storedPassword, 0) == 0) {
                user = storedUser != nullptr ? storedUser : "";
                password = storedPassword != nullptr ? storedPassword : "";
                free(storedUser);
                if (storedPassword != nullptr) {
                    memset(storedPassword, 0, strlen(storedPassword));
                    free(storedPassword);
                }
                known = true;
            } else {
                F_TRACE(CRBL_ADMINERROR_LEVEL,
                        "Filer::connect unable to get user and user password for filer : %s\n",
                        host.c_str());
                status = CRBL_ERROR_BAD_FILER_LOGIN;
                known = false;
            }
        }
        if (known) status = FilerQuillon::connect(operation, host, user, password, server);
        if (status == 0) {
            accessName = host;
            if (operation != nullptr) {
                // Reports of the attempts that failed on the way go.
                operation->clearErrorReports();
                operation->restoreErrorReportList(saved);
            }
            return 0;
        }
        if (known && server != nullptr) {
            FilerQuillon::closeServer(server);
            server = nullptr;
        }
        if (CRBL_SUBERROR(status) != CRBL_ERROR_BAD_FILER_LOGIN) break;
        if (known || !g_dns_resolution) {
            logonFailure = true;
            break;
        }
        std::string resolved;
        int ret = startsWithLetter(host) ? getIpAddressByDns(host, resolved)
                                         : getNameByDns(host, resolved);
        if (ret != 0 || resolved.empty() || attempt == kLastDnsAttempt) {
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "Filer::connect: %s error:%d failed to resolve %s via DNS\n", name.c_str(),
                    status, host.c_str());
            logonFailure = true;
            break;
        }
        host = resolved;
        // A short name stands for the configured names it begins with ("fs1" for
        // "fs1.example.com"); an address stands only for itself, never for a longer address
        // that begins with it ("10.1.1.1" is not "10.1.1.12").
        bool address = !startsWithLetter(host);
        std::string candidate = host;
        if (!address && candidate.find('.') == std::string::npos) candidate += ".";
        for (const std::string& configured : configuredNames()) {
            bool match = address ? configured == candidate
                                 : configured.size() >= candidate.size() &&
                                       strncasecmp(configured.c_str(), candidate.c_str(),
                                                   candidate.size()) == 0;
            if (match) {
                host = configured;
                break;
            }
        }
    }

    if (!logonFailure) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::connect: %s error: %d", name.c_str(), status);
        if (!quiet) reportConnection(operation, name, status, 1242);
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        return status;
    }
    F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::connect: error: %d, user/password is %s for filer %s\n",
            status, known ? "bad" : "not specified", name.c_str());
    if (operation != nullptr) {
        operation->clearErrorReports();
        if (!quiet) {
            const char* n = name.c_str();
            operation->reportError(
                n, "Filer", status, CRBL_ADMINERROR_LEVEL, 1136,
                "Unable to log on to storage system: %s\nPlease %s user name and/or password for "
                "%s, i.e.\n%s config set root %s or \nPlease set the management interface for %s "
                "to be used as data interface, i.e.\n%s config set -mgmtpath <mgmtpath> %s\n",
                n, known ? "change" : "set", n, g_productName, n, n, g_productName, n);
        }
    }
    ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
    return status;
}

// ---- identity ----

int Filer::getSystemName(Operation* operation, const std::string& name, std::string& systemName,
                         std::string& serialNumber) {
    // Every snapshot, volume and access check of a command names its storage system: asking
    // each time would cost a connection with log-on and three calls per object. The identity
    // a name was given once (by this query, by getFilerInfo or by the registered Filer's init)
    // answers again.
    if (FilerInfoCache::lookupEntry(name, systemName, serialNumber) == 0) return 0;
    qa_server_t* server = nullptr;
    std::string accessName, user, password;
    int ret = connect(operation, name, server, accessName, user, password, false);
    crush(password);
    if (ret != 0) return ret;
    ret = FilerQuillon::system_get_info(server, operation, name, systemName, serialNumber);
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL,
                "Filer::getSytemName: system_get_infoX failed for filer: %s, ret: %d \n",
                name.c_str(), ret);
        if (CRBL_SUBERROR(ret) == CRBL_ERROR_FILER_CONNECTION)
            reportConnection(operation, name, ret, 2896);
        else if (operation != nullptr)
            operation->reportError(
                name, "Filer", ret, CRBL_ADMINERROR_LEVEL, 2897,
                "Unable to get system name and serial number for storage system: %s", name.c_str());
    } else {
        // The same name as the cached answers give, whichever query came first.
        useAccessNameWhenUnresolved(operation, name, systemName);
        FilerInfoCache::addEntry(name, systemName, serialNumber);
    }
    F_TRACE(CRBL_VERBOSE_LEVEL,
            "Filer::getSystemName: filer: %s, accessed as %s, system name: %s, serial number: "
            "%s\n",
            name.c_str(), accessName.c_str(), systemName.c_str(), serialNumber.c_str());
    FilerQuillon::closeServer(server);
    return ret;
}

void Filer::useAccessNameWhenUnresolved(Operation* operation, const std::string& accessName,
                                        std::string& systemName) {
    std::string resolved;
    int dns = startsWithLetter(systemName) ? getIpAddressByDns(systemName, resolved)
                                           : getNameByDns(systemName, resolved);
    if (dns == 0) return;
    F_TRACE(CRBL_VERBOSE_LEVEL,
            "Filer::filerGetInfoX system name: %s is unreachable so using access name:%s as "
            "system name.\n",
            systemName.c_str(), accessName.c_str());
    std::string datapath;
    bool configured = false;
    if (operation != nullptr) operation->getDatapathFromSysname(systemName, datapath, configured);
    int cmdType = operation != nullptr ? operation->getCmdType() : CMD_UNKNOWN;
    if (!configured && cmdType != CONFIG_AUTH_SET) systemName = accessName;
}

int Filer::filerGetInfoX(qa_server_t* server, Operation* operation, const std::string& accessName,
                         std::string& systemName, std::string& serialNumber) {
    int ret =
        FilerQuillon::system_get_info(server, operation, accessName, systemName, serialNumber);
    if (ret != 0) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::filerGetInfoX failed for:%s with error: %d\n",
                accessName.c_str(), ret);
        // Every caller fails on it: the report says why, whichever of them asked.
        if (CRBL_SUBERROR(ret) == CRBL_ERROR_FILER_CONNECTION)
            reportConnection(operation, accessName, ret, 2367);
        else if (operation != nullptr && CRBL_SUBERROR(ret) == CRBL_ERROR_AGGR_NOT_ASSIGNED)
            operation->reportError(accessName, "Filer", ret, CRBL_ADMINERROR_LEVEL, 3400,
                                   "Aggregate not assigned for the storage system: %s",
                                   accessName.c_str());
        else if (operation != nullptr)
            operation->reportError(accessName, "Filer", ret, CRBL_ADMINERROR_LEVEL, 2368,
                                   "Unable to get system name and serial number for storage "
                                   "system: %s",
                                   accessName.c_str());
        return ret;
    }
    useAccessNameWhenUnresolved(operation, accessName, systemName);
    return 0;
}

int Filer::getFilerInfo(Operation* operation, const std::string& name, const std::string& user,
                        const std::string& password, std::string& systemName,
                        std::string& serialNumber, bool quiet) {
    if (FilerInfoCache::lookupEntry(name, systemName, serialNumber) == 0) return 0;
    qa_server_t* server = nullptr;
    std::string accessName, connectUser = user, connectPassword = password;
    int ret = connect(operation, name, server, accessName, connectUser, connectPassword, quiet);
    crush(connectPassword);
    if (ret != 0) return ret;
    ret = filerGetInfoX(server, operation, name, systemName, serialNumber);
    if (ret == 0) {
        F_TRACE(CRBL_VERBOSE_LEVEL,
                "Filer::getFilerInfo: filer: %s, accessed as %s, system name: %s, serial number: "
                "%s\n",
                name.c_str(), accessName.c_str(), systemName.c_str(), serialNumber.c_str());
        FilerInfoCache::addEntry(name, systemName, serialNumber);
    }
    FilerQuillon::closeServer(server);
    return ret;
}

// ---- the check run when credentials are stored ----

int Filer::validateConfigEntry(Operation* operation, const std::string& name,
                               const std::string& systemName, bool quiet,
                               const std::string& serialNumber) {
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return 0;
    const std::vector<std::string> configured = configuredNames();
    const char* n = name.c_str();
    bool yes = false;
    int ret;

    if (startsWithLetter(name) && name != systemName) {
        operation->printOutput("Mismatch between the given storage system name " + name +
                               " and system name " + systemName);
        if ((ret = ask(operation, "\nDo you want to continue? (y/n) ", yes)) != 0) return ret;
        if (!yes) return abortByUser(operation, 9735);
        operation->reportError(n, "Filer", 0, CRBL_WARNING_LEVEL, 957,
                               "Optionally, Please set -mgmtpath interface for %s to be used as "
                               "data interface i.e\nkelvane config set -mgmtpath <mgmtpath> %s\n",
                               n, n);
    }

    if (!config_is_set("dns-entry-comparison")) {
        std::string address, resolved;
        if (getIpAddressByDns(name, address) == 0 && !address.empty() &&
            getNameByDns(address, resolved) == 0 && !resolved.empty()) {
            resolved = resolved.substr(0, resolved.find('.'));
            if (resolved != systemName) {
                operation->printOutput("Mismatch between DNS entry of storage system " + resolved +
                                       " and system name " + systemName);
                if ((ret = ask(operation, "\nDo you want to continue? (y/n) ", yes)) != 0)
                    return ret;
                if (!yes) return abortByUser(operation, 9736);
                operation->reportError(
                    n, "Filer", 0, CRBL_WARNING_LEVEL, 957,
                    "Optionally, Please set -mgmtpath interface for %s to be used as data "
                    "interface i.e\nkelvane config set -mgmtpath <mgmtpath> %s\n",
                    resolved.c_str(), resolved.c_str());
            }
        }
    }

    for (const std::string& entry : configured) {
        if (entry != name) continue;
        if ((ret = ask(operation,
                       "The storage system name is already configured.\nDo you want to continue? "
                       "(y/n) ",
                       yes)) != 0)
            return ret;
        if (!yes) return abortByUser(operation, 9737);
        operation->reportError(n, "Filer", 0, CRBL_WARNING_LEVEL, 956,
                               "An existing storage system name is overwritten with %s", n);
        return 0;
    }

    std::string systemAddress;
    bool systemAddressKnown = false;
    for (const std::string& entry : configured) {
        bool isName = startsWithLetter(entry);
        std::string compared = isName ? entry.substr(0, entry.find('.')) : entry;
        bool match;
        if (isName) {
            match = compared == systemName;
        } else {
            if (!systemAddressKnown) {
                systemAddressKnown = true;
                if (getIpAddressByDns(systemName, systemAddress) != 0) systemAddress.clear();
            }
            match = !systemAddress.empty() && compared == systemAddress;
        }
        if (!match) continue;
        char* storedUser = nullptr;
        char* storedPassword = nullptr;
        if (get_userpass(entry.c_str(), &storedUser, &storedPassword, 0) != 0) {
            F_TRACE(CRBL_ADMINERROR_LEVEL,
                    "Filer::validateConfigEntry unable to get user and user password for filer : "
                    "%s\n",
                    compared.c_str());
            operation->reportError(n, "Filer", 0, CRBL_ADMINERROR_LEVEL, 957,
                                   "Not able to get the passowrd for the appliance  %s!",
                                   compared.c_str());
            return CRBL_ERROR_DNS_ERROR;
        }
        std::string otherUser = storedUser != nullptr ? storedUser : "";
        std::string otherPassword = storedPassword != nullptr ? storedPassword : "";
        free(storedUser);
        if (storedPassword != nullptr) {
            memset(storedPassword, 0, strlen(storedPassword));
            free(storedPassword);
        }
        std::string otherSystem, otherSerial;
        ret = getFilerInfo(operation, compared, otherUser, otherPassword, otherSystem, otherSerial,
                           quiet);
        crush(otherPassword);
        if (ret != 0) return ret;
        if (otherSerial == serialNumber) {
            if ((ret = ask(operation,
                           "The storage system name is already configured.\nDo you want to "
                           "continue? (y/n) ",
                           yes)) != 0)
                return ret;
            if (!yes) return abortByUser(operation, 9738);
            operation->reportError(n, "Filer", 0, CRBL_WARNING_LEVEL, 956,
                                   "The Duplicate storage system name %s is added ", n);
            return 0;
        }
        operation->reportError(n, "Filer", 0, CRBL_ADMINERROR_LEVEL, 956,
                               "The storage system name %s is already configured ", n);
        return CRBL_ERROR_DUPLICATE_ERROR;
    }
    return 0;
}

// ---- resolver functions (the adapter's lookups, sbl/adapter/HostNameLookup.cpp) ----

int Filer::getIpAddressByDns(const std::string& name, std::string& address) {
    return lookUpHostAddress(name, address);
}

int Filer::getNameByDns(const std::string& nameOrAddress, std::string& hostName) {
    return lookUpHostName(nameOrAddress, hostName);
}

int Filer::getFqdnNameByDns(const std::string& nameOrAddress, std::string& fqdn) {
    return lookUpHostFqdn(nameOrAddress, fqdn);
}

bool Filer::ifValidInterface(const std::string& first, const std::string& second) {
    F_TRACE(CRBL_VERBOSE_LEVEL, "ifValidInterface::filtering ips based on same subnet");
    size_t a = first.rfind('.'), b = second.rfind('.');
    if (a == std::string::npos || b == std::string::npos) {
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::ifValidInterface: Not in ip format:(1)-%d,(2)-%d\n",
                a == std::string::npos ? 0 : 1, b == std::string::npos ? 0 : 1);
        return false;
    }
    return first.compare(0, a, second, 0, b) == 0 && a == b;
}

// ---- ping ----

int Filer::ping() {
    Operation* operation = getOwnerOperation();
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    OsAssistant* osAssistant = osAssistants.empty() ? nullptr : osAssistants.front();
    CRBL_ASSERT(NULL != osAssistant);
    if (osAssistant == nullptr) return CRBL_ERROR_FILER_CONNECTION;

    const std::string host = managementHost(operation, filerName);
    const bool sameNetwork = config_is_set("ping-interfaces-with-same-octet") != 0;
    StringList addresses, interfaces;
    std::string errorText;
    int ret = osAssistant->getHostNetworkAddresses(addresses, interfaces, errorText);
    CRBL_ASSERT(0 == ret);
    if (addresses.empty()) {
        if (operation != nullptr)
            operation->reportError(host, "Filer", CRBL_ERROR_FILER_CONNECTION,
                                   CRBL_ADMINERROR_LEVEL, 1853,
                                   "Unable to get local interface IP address(es)");
        return CRBL_ERROR_FILER_CONNECTION;
    }
    std::string mgmtIp;
    if (getIpAddressByDns(host, mgmtIp) != 0 || mgmtIp.empty()) mgmtIp = host;
    F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::ping: mgmt Ip:%s\n", mgmtIp.c_str());

    std::vector<std::pair<std::string, std::string>> all, candidates;
    auto interfaceIt = interfaces.begin();
    for (const std::string& address : addresses) {
        std::string interface = interfaceIt != interfaces.end() ? *interfaceIt++ : std::string();
        all.emplace_back(address, interface);
        if (!sameNetwork || ifValidInterface(address, mgmtIp))
            candidates.emplace_back(address, interface);
    }
    if (candidates.empty()) {
        F_TRACE(CRBL_ADMINERROR_LEVEL, "Filer::ping: Unable to get valid local IPV4 address(es)");
        candidates = all;
    }

    const bool pingEnabled = config_is_set("enable-ping-to-check-filer-reachability") != 0;
    int status = 0;
    for (const auto& [address, interface] : candidates) {
        status = 0;
        bool alive = true;
        if (pingEnabled) {
            alive = false;
            std::string pingError;
            int rc = osAssistant->ping(address, host, alive, pingError);
            if (rc != 0) {
                CRBL_ASSERT(CRBL_SUBERROR(rc) == CRBL_ERROR_NOT_FOUND);
                if (operation != nullptr)
                    operation->reportError(host, "Filer", CRBL_ERROR_FILER_CONNECTION,
                                           CRBL_ADMINERROR_LEVEL, 1854,
                                           "Unable to ping %s via interface %s: %s.", host.c_str(),
                                           address.c_str(), pingError.c_str());
                status = CRBL_ERROR_FILER_CONNECTION;
                alive = false;
            }
        }
        F_TRACE(CRBL_VERBOSE_LEVEL, "Filer::ping , ip:%s, alive: %s\n", address.c_str(),
                alive ? "true" : "false");
        if (alive) {
            hostAddresses.push_back(address);
            hostInterfaces.push_back(interface);
        }
    }
    if (hostAddresses.empty()) {
        if (operation != nullptr)
            operation->reportError(host, "Filer", CRBL_ERROR_FILER_CONNECTION,
                                   CRBL_ADMINERROR_LEVEL, 1855,
                                   "No host interface can see storage system %s", host.c_str());
        return CRBL_ERROR_FILER_CONNECTION;
    }
    return status;
}
