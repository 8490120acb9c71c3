// Phone-home of a cluster-mode holmrack through a cluster admin server.
#include "sbl/adapter/FilerQuillonCServer.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "qapi_cluster/QapiIf_holmrack.h"
#include "sbl/adapter/HostNameLookup.h"
#include "sbl/core/Operation.h"
#include "sbl/core/pwfile.h"

#define FQS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCSERVER, __VA_ARGS__)

using namespace QapiNS_filer;

namespace {

constexpr int kDeinitStatus =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCSERVER, CRBL_ERROR_NOT_SUPPORTED);
// Admin servers speak this API version.
constexpr int kAdminMajor = 1;
constexpr int kAdminMinor = 7;
// As the holmrack connection (platform/qapi-cluster/README.md).
constexpr int kCallTimeout = 180;
constexpr int kReserved1 = 5;
constexpr int kReserved2 = 2;

bool traceOn(int level) {
    return g_traceEnabled && level <= g_traceLevel;
}

int configuredTransport() {
    return g_useHttps ? QA_TRANSPORT_HTTPS : QA_TRANSPORT_HTTP;
}

int configuredPort() {
    return g_useHttps ? g_contactSSL_port : g_contactHTTP_port;
}

// A text the credential store handed out: crushed (it may be a password) and freed.
void crush(char*& text) {
    if (text == nullptr) return;
    memset(text, 0, strlen(text));
    free(text);
    text = nullptr;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

FilerQuillonCServer::FilerQuillonCServer(const char* objName, const char* className)
    : FilerQuillon(objName, className) {
    FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer constructor\n");
}

FilerQuillonCServer::~FilerQuillonCServer() {
    FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer destructor\n");
}

std::string FilerQuillonCServer::getFilerName() {
    return m_filerName;
}

int FilerQuillonCServer::reportError(int32_t code, int32_t severity, int32_t messageNumber,
                                     const char* format, ...) {
    FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer::reportError: started:\n");
    char text[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    return FilerQuillon::reportError(code, severity, messageNumber, "%s", text);
}

int FilerQuillonCServer::init(Operation* operation, const std::string& filerName,
                              const std::string& /*user*/, const std::string& /*password*/,
                              qa_server_t* /*server*/) {
    SblCommon::init();
    m_operation = operation;
    m_filerName = filerName;
    if (m_connection != nullptr) return 0;

    const int transport = configuredTransport();
    const int port = configuredPort();

    char** cservers = nullptr;
    if (get_cservers(&cservers) != 0 || cservers == nullptr) {
        FQS_TRACE(CRBL_INFO_LEVEL, "Csevers are not configured \n");
        return 0;
    }
    auto release = [&cservers]() {
        for (char** p = cservers; p != nullptr && *p != nullptr; ++p) free(*p);
        free(cservers);
        cservers = nullptr;
    };

    std::string holmrackHost = filerName;
    if (filerName.empty() || !isalpha(static_cast<unsigned char>(filerName[0]))) {
        int status = lookUpHostName(filerName, holmrackHost);
        if (status != 0) {
            FQS_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonCServer::init getNameByDns failed\n");
            if (operation != nullptr)
                operation->reportError(
                    getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 9701,
                    "Unable to resolve the hostname for the holmrack %s \n", filerName.c_str());
            release();
            return status;
        }
    }

    for (char** p = cservers; *p != nullptr; ++p) {
        const std::string cserver = *p;
        // A server that does not answer goes with its connection (closed as it is deleted).
        auto connection = std::make_unique<QapiServerConnection>(
            cserver, kAdminMajor, kAdminMinor, QA_STYLE_LOGIN_PASSWORD, transport, port,
            QA_SERVER_TYPE_STORAGE, kCallTimeout, kReserved1, kReserved2, "", "");
        if (cserverInit(holmrackHost, cserver, connection.get()) == 0) {
            m_connection = std::move(connection);
            FQS_TRACE(CRBL_INFO_LEVEL, "FilerQuillonCServer::init cserver is %s\n",
                      cserver.c_str());
            break;
        }
    }
    release();
    return 0;
}

int FilerQuillonCServer::deinit() {
    SblCommon::deinit();
    FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer::deinit: done => %d\n", kDeinitStatus);
    if (m_connection != nullptr) m_connection->close();
    return kDeinitStatus;
}

int FilerQuillonCServer::findHolmrack(QapiServerConnection* connection, bool byType,
                                      const std::string& value, int32_t messageNumber,
                                      std::string& found) {
    const char* api = "holmrack-get-iter";
    QapiIf_holmrack holmrackIf(connection, false, nullptr, nullptr);
    QapiFields_holmrack::holmrack_get_iter_Request req;
    QapiFields_holmrack::holmrack_get_iter_Response resp;
    QapiTypeDefs::holmrack_info query;
    if (byType)
        query.set_holmrack_type(value);
    else
        query.set_holmrack_name(value);
    req.set_query(query);
    req.set_max_records(1);
    apiResult result;
    int status =
        call_qapi(api, result, &holmrackIf, &QapiIf_holmrack::qapi_holmrack_get_iter, &req, &resp);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, messageNumber,
                    "Failed to get the holmrack info on storage system %s: %s\n",
                    m_filerName.c_str(),
                    result.reason.empty() ? "Testpoint error" : result.reason.c_str());
    } else {
        int count = 0;
        const QapiTypeDefs::holmrack_info* records = nullptr;
        if (!resp.get_attributes_list(count, records))
            status = CRBL_ERROR_QUILLON_INTERNAL;
        else if (count == 0)
            status = CRBL_ERROR_NOT_FOUND;
        else
            records[0].get_holmrack_name(found);
    }
    req.clear();
    resp.clear();
    return status;
}

int FilerQuillonCServer::cserverInit(const std::string& holmrackHost,
                                     const std::string& cserverName,
                                     QapiServerConnection* connection) {
    char* user = nullptr;
    char* password = nullptr;
    const std::string entry = std::string(CSERVER_PREFIX) + cserverName;
    int status = get_userpass(entry.c_str(), &user, &password, 1);
    if (status != 0) {
        FQS_TRACE(CRBL_ADMINERROR_LEVEL,
                  "Please set the storage system management interface: %s credentialswith "
                  "kelvane config set\n",
                  cserverName.c_str());
        crush(user);
        crush(password);
        return status;
    }
    connection->setUser(orEmpty(user), orEmpty(password));
    crush(user);
    crush(password);

    std::string found;
    status = findHolmrack(connection, false, holmrackHost, 9700, found);
    if (status == CRBL_ERROR_NOT_FOUND)
        FQS_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonCServer::cserverInit holmrack %s doesnot belong to cserver %s\n",
                  holmrackHost.c_str(), cserverName.c_str());
    return status;
}

int FilerQuillonCServer::getNodenameforHcal(std::string& nodeName) {
    if (m_connection == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = findHolmrack(m_connection.get(), true, "node", 9209, nodeName);
    if (status == CRBL_ERROR_NOT_FOUND)
        FQS_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonCServer::getNodenameforHcal unable to retrieve node name\n");
    return status;
}

int FilerQuillonCServer::homecall_send(QuillonHcalMessage* message) {
    if (m_connection == nullptr) {
        FQS_TRACE(CRBL_INFO_LEVEL, "FilerQuillonCServer::homecall_send: cserver not configured");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    if (message == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
    std::string node;
    if (getNodenameforHcal(node) != 0) {
        FQS_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonCServer::homecall_send: Unable to send Homecall Node name not "
                  "found\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    const std::string host = m_connection->getHost();
    const char* api = "ems-homecall-log";

    // The description goes as it is: the admin server takes tabs and newlines.
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "app-version", orEmpty(message->appVersion));
    qa_child_add_string(request, "home-call", message->homeCall ? "true" : "false");
    qa_child_add_string(request, "category", orEmpty(message->category));
    qa_child_add_string(request, "computer-name", orEmpty(message->computerName));
    qa_child_add_string(request, "event-description", orEmpty(message->eventDescription));
    qa_child_add_int(request, "event-id", message->eventId);
    qa_child_add_string(request, "event-source", orEmpty(message->eventSource));
    qa_child_add_int(request, "log-level", message->logLevel);

    qa_server_t* server = qa_server_open(host.c_str(), kAdminMajor, kAdminMinor);
    if (server == nullptr) {
        FQS_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonCServer::homecall_send(): Connection error %s\n", host.c_str());
        qa_elem_free(request);
        return CRBL_ERROR_NOT_FOUND;
    }
    qa_server_set_style(server, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(server, QA_SERVER_TYPE_STORAGE);
    // The handle goes where the connection went: with HTTPS configured the admin password
    // never travels in clear.
    qa_server_set_transport_type(server, configuredTransport(), 0);
    qa_server_set_port(server, configuredPort());

    char* user = nullptr;
    char* password = nullptr;
    const std::string entry = std::string(CSERVER_PREFIX) + host;
    int status = get_userpass(entry.c_str(), &user, &password, 1);
    if (status != 0) {
        FQS_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonCserver::homecall_send: Failed to get username and password for "
                  "%s\n",
                  host.c_str());
        crush(user);
        crush(password);
        qa_server_close(server);
        qa_elem_free(request);
        return status;
    }
    qa_server_set_admin_user(server, orEmpty(user), orEmpty(password));
    crush(user);
    crush(password);
    qa_server_set_enclave(server, node.c_str());

    qa_elem_t* response = qa_server_invoke_elem(server, request);
    status = callQuillon(server, request, response, m_operation, api, m_filerName);
    if (status != 0)
        reportError(status, CRBL_ADMINERROR_LEVEL, 9710,
                    "Failed to send home-call message to %s : %s\n", m_filerName.c_str(),
                    failureReason(response));
    qa_elem_free(response);
    qa_elem_free(request);
    qa_server_close(server);
    return status;
}

int FilerQuillonCServer::runQapiCall(const char* apiName, apiResult& result,
                                     const QapiFieldType* request, const QapiFieldType* response,
                                     const std::function<apiResult()>& send) {
    const char* api = apiName != nullptr ? apiName : "";
    const int attempts = g_QuillonNumRetries < 1 ? 1 : g_QuillonNumRetries;
    int status = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (request != nullptr && traceOn(CRBL_VERBOSE_LEVEL))
            FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer::call_qapi:input : %s\n",
                      request->toString(1).c_str());
        struct timeval before, after;
        gettimeofday(&before, nullptr);
        result = send();
        const int passed = result.status == 0 ? 1 : 0;
        const int hook = testpoint_hitn(passed, kTestpointComponent, api, __FILE__, __LINE__);
        if (passed == 1 && hook != 1) {
            result.status = 1;
            result.error_number = hook;
            result.reason.clear();
        }
        gettimeofday(&after, nullptr);
        FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer::call_qapi: apiname:%s TIMETAKEN:%lf\n",
                  api,
                  static_cast<double>(after.tv_sec - before.tv_sec) +
                      static_cast<double>(after.tv_usec - before.tv_usec) / 1e6);
        if (response != nullptr && traceOn(CRBL_VERBOSE_LEVEL))
            FQS_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCServer::call_qapi:output : %s\n",
                      response->toString(1).c_str());
        if (result.status == 0) return 0;
        FQS_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonCServer::call_qapi: Qapi %s failed with error %d,reason %s\n", api,
                  result.error_number, result.reason.c_str());
        bool retry = false, longSleep = false;
        status = CRBL_LAYERED_CODE(
            CRBL_SBL, SBL_FILERQUILLON,
            translateQuillonError(m_operation, result.error_number, retry, longSleep));
        if (!retry) return status;
        if (attempt + 1 < attempts) {
            int seconds = longSleep && attempt > 0 ? g_QuillonRetrySleepLong : g_QuillonRetrySleep;
            if (seconds > 0) sleep(static_cast<unsigned>(seconds));
        }
    }
    return status;
}
