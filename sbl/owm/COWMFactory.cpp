#include "sbl/owm/COWMFactory.h"

#include <stdlib.h>
#include <string.h>

#include "common/outside_steps.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/owm/COWMAmber.h"
#include "sbl/owm/COWMBirch.h"
#include "sbl/owm/COWMCedar.h"
#include "sbl/owm/COWMDogwood.h"
#include "sbl/owm/COWMElmwood.h"
#include "sbl/owm/COWMVersion.h"
#include "sbl/owm/KVXException.h"

namespace {

constexpr int kCannotConnect = 4;
constexpr int kNoSupportedServer = 8;
constexpr int kNotConfigured = 9;
constexpr int kNoCredentials = 10;
// The management-server store of the credential file.
constexpr int kOwmCredentialKind = 1;

// Frees a text from the credential store after wiping it.
void freeSecret(char* text) {
    if (text == nullptr) return;
    explicit_bzero(text, strlen(text));
    free(text);
}

// The class of a release, or null for a release no class serves.
COWM* clientFor(const COWMVersion& v, const OwmServerRecord& record) {
    if (owmVersionLess(v, COWMVersion(3, 5, 0, 0))) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL, "Unsupported Dot Version for server %s having version %s",
                   record.serverName.c_str(), record.versionText.c_str());
        return nullptr;
    }
    if (owmVersionLess(v, COWMVersion(3, 6, 0, 0))) return new COWMElmwood(record);
    if (owmVersionLess(v, COWMVersion(3, 7, 0, 0))) return new COWMDogwood(record);
    if (owmVersionLess(v, COWMVersion(3, 8, 0, 0))) return new COWMCedar(record);
    const COWMVersion last(3, 9, 0, 0);
    if (owmVersionLess(v, last) || owmVersionEqual(v, last)) return new COWMAmber(record);
    if (!owmVersionLess(v, COWMVersion(4, 0, 0, 0))) return new COWMBirch(record);
    // Releases between 3.9.0.0 and 4.0.0.0 were never served.
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "Unsupported Dot Version for server %s having version %s",
               record.serverName.c_str(), record.versionText.c_str());
    return nullptr;
}

}  // namespace

void readOWMConfigParms(std::list<OwmServerRecord>& records) {
    OwmServerRecord tmpl;
    tmpl.useHttps = g_useHttps_owm != 0;
    tmpl.port = tmpl.useHttps ? g_contactSSL_OWM_port : g_contactHTTP_OWM_port;
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "readOWMConfigParms() port:%d https:%d\n", tmpl.port,
               tmpl.useHttps ? 1 : 0);
    char* list = nullptr;
    if (get_owmservers(&list) != 0 || list == nullptr) {
        free(list);
        OWM_ERROR(kNotConfigured);
    }
    const std::string names = list;
    free(list);
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "readOWMConfigParms() OWM List : %s\n", names.c_str());
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        char* user = nullptr;
        char* password = nullptr;
        int status = get_userpass(name.c_str(), &user, &password, kOwmCredentialKind);
        if (status != 0 || user == nullptr || *user == '\0' || password == nullptr ||
            *password == '\0') {
            free(user);
            freeSecret(password);
            records.clear();
            OWM_ERROR(kNoCredentials, name.c_str());
        }
        OwmServerRecord record = tmpl;
        record.serverName = name;
        record.userName = user;
        record.password = password;
        free(user);
        freeSecret(password);
        record.timeout = config_get_int("owm-api-timeout");
        records.push_back(record);
        explicit_bzero(record.password.data(), record.password.size());
    }
}

qa_server_t* openOwmConnection(const char* traceName, const std::string& serverName,
                               const std::string& userName, const std::string& password,
                               int32_t port, bool useHttps, int32_t timeout) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "%s: admin: %s", traceName, userName.c_str());
    qa_server_t* handle = qa_server_open(serverName.c_str(), 1, 0);
    if (handle == nullptr) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL, "Unable to connect to the OWM %s", serverName.c_str());
        OWM_ERROR(kCannotConnect, serverName.c_str());
    }
    if (useHttps) qa_server_set_transport_type(handle, QA_TRANSPORT_HTTPS, 0);
    qa_server_set_port(handle, port);
    qa_server_set_style(handle, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(handle, QA_SERVER_TYPE_MGMT);
    qa_server_set_admin_user(handle, userName.c_str(), password.c_str());
    if (timeout > 0) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL, "qa_server_set_timeout %d", timeout);
        qa_server_set_timeout(handle, timeout);
    }
    return handle;
}

void COWMFactory::connect(OwmServerRecord& record) {
    const int32_t timeout = record.timeout > 0 ? record.timeout : kOwmDefaultTimeout;
    record.serverHandle =
        openOwmConnection("COWMFactory::connect", record.serverName, record.userName,
                          record.password, record.port, record.useHttps, timeout);
}

bool COWMFactory::getOWMVersion(OwmServerRecord& record) {
    connect(record);
    kv_outside_step();
    qa_elem_t* reply = qa_server_invoke(record.serverHandle, "owm-about", nullptr);
    if (qa_results_status(reply) == 1) {
        const char* version = qa_child_get_string(reply, "version");
        if (version == nullptr) {
            qa_elem_free(reply);
            OWM_TRACE1(CRBL_VERBOSE_LEVEL,
                       "COWMFactory::getOWMVersion: Unable to fetch version of OWM %s",
                       record.serverName.c_str());
            OWM_ERROR(kCannotConnect, record.serverName.c_str());
        }
        record.versionText = version;
        qa_elem_free(reply);
        return true;
    }
    const char* reason = qa_results_reason(reply);
    record.failureReason = reason != nullptr ? reason : "";
    record.lastErrno = static_cast<int32_t>(qa_results_errno(reply));
    OWM_TRACE1(CRBL_VERBOSE_LEVEL,
               "COWMFactory::getOWMVersion: Connection to OWM %s failed, reason: %s",
               record.serverName.c_str(), record.failureReason.c_str());
    qa_elem_free(reply);
    return false;
}

void COWMFactory::getServers(std::list<COWM*>& clients) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMFactory::getServers()");
    std::list<OwmServerRecord> records;
    readOWMConfigParms(records);
    bool created = false;
    std::string lastFailure;
    for (OwmServerRecord& record : records) {
        bool read = false;
        try {
            read = getOWMVersion(record);
            if (read) {
                COWMVersion version(record.versionText);
                COWM* client = clientFor(version, record);
                if (client != nullptr) {
                    // The client takes over the open connection.
                    record.serverHandle = nullptr;
                    clients.push_back(client);
                    created = true;
                }
            }
        } catch (...) {
            if (record.serverHandle != nullptr) qa_server_close(record.serverHandle);
            for (OwmServerRecord& r : records) explicit_bzero(r.password.data(), r.password.size());
            throw;
        }
        if (!read) lastFailure = record.serverName + ", reason: " + record.failureReason;
        // A server no client serves keeps no connection.
        if (record.serverHandle != nullptr) {
            qa_server_close(record.serverHandle);
            record.serverHandle = nullptr;
        }
    }
    for (OwmServerRecord& r : records) explicit_bzero(r.password.data(), r.password.size());
    if (created) return;
    if (!lastFailure.empty()) OWM_ERROR(kCannotConnect, lastFailure.c_str());
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "Could not find any supported OWM server");
    OWM_ERROR(kNoSupportedServer);
}

void COWMFactory::deinit(std::list<COWM*>& clients) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMFactory::deinit");
    for (COWM* client : clients) {
        client->disconnect();
        delete client;
    }
    clients.clear();
}
