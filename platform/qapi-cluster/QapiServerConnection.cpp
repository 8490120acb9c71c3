// The bindings' connection: the client library's handle, opened on first use and again after
// close, always with the settings given here.
#include "platform/qapi-cluster/QapiServerConnection.h"

#include <algorithm>

#include "platform/qapi-cluster/QapiInterface.h"
#include "platform/qapi/wire.h"

namespace {

void wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

}  // namespace

QapiServerConnection::QapiServerConnection(const std::string& host, int major, int minor, int style,
                                           int transport, int port, int serverType, int callTimeout,
                                           int /*reserved1*/, int /*reserved2*/,
                                           const std::string& user, const std::string& password)
    : m_host(host),
      m_major(major),
      m_minor(minor),
      m_style(style),
      m_transport(transport),
      m_port(port),
      m_serverType(serverType),
      m_callTimeout(callTimeout),
      m_user(user),
      m_password(password) {}

QapiServerConnection::~QapiServerConnection() {
    close();
    wipe(m_password);
}

void QapiServerConnection::setUser(const std::string& user, const std::string& password) {
    m_user = user;
    wipe(m_password);
    m_password = password;
    if (m_handle != nullptr) qa_server_set_admin_user(m_handle, m_user.c_str(), m_password.c_str());
}

void QapiServerConnection::setEnclave(const std::string& enclave) {
    m_enclave = enclave;
    if (m_handle != nullptr) qa_server_set_enclave(m_handle, m_enclave.c_str());
}

void QapiServerConnection::setCaLocation(const std::string& caFile, const std::string& caPath) {
    m_caFile = caFile;
    m_caPath = caPath;
    if (m_handle != nullptr)
        qa_server_set_ca_location(m_handle, m_caFile.empty() ? nullptr : m_caFile.c_str(),
                                  m_caPath.empty() ? nullptr : m_caPath.c_str());
}

void QapiServerConnection::close() {
    if (m_handle != nullptr) qa_server_close(m_handle);
    m_handle = nullptr;
}

bool QapiServerConnection::open() {
    m_handle = qa_server_open(m_host.c_str(), m_major, m_minor);
    if (m_handle == nullptr) return false;
    qa_server_set_transport_type(m_handle,
                                 m_transport == 1 ? QA_TRANSPORT_HTTPS : QA_TRANSPORT_HTTP, 0);
    if (m_port > 0) qa_server_set_port(m_handle, m_port);
    qa_server_set_style(m_handle, m_style);
    qa_server_set_server_type(m_handle, m_serverType);
    qa_server_set_admin_user(m_handle, m_user.c_str(), m_password.c_str());
    if (!m_enclave.empty()) qa_server_set_enclave(m_handle, m_enclave.c_str());
    if (m_callTimeout > 0) qa_server_set_timeout(m_handle, m_callTimeout);
    if (!m_caFile.empty() || !m_caPath.empty())
        qa_server_set_ca_location(m_handle, m_caFile.empty() ? nullptr : m_caFile.c_str(),
                                  m_caPath.empty() ? nullptr : m_caPath.c_str());
    return true;
}

qa_elem_t* QapiServerConnection::invoke(qa_elem_t* request) {
    if (m_handle == nullptr && !open())
        return qapi::makeFailure(QA_ERRNO_NO_CONNECTION,
                                 "no usable host name or address: " + m_host);
    return qa_server_invoke_elem(m_handle, request);
}

apiResult QapiInterface::invoke(const char* api, const QapiFieldType* request,
                                QapiFieldType* response) {
    apiResult result;
    if (response != nullptr) response->clear();
    qa_elem_t* call = qa_elem_new(api);
    if (call != nullptr && request != nullptr) request->writeFields(call, false);
    qa_elem_t* reply = m_connection != nullptr
                           ? m_connection->invoke(call)
                           : qapi::makeFailure(QA_ERRNO_INVALID_INPUT, "no connection");
    qa_elem_free(call);
    if (qa_results_status(reply) == 1) {
        if (response != nullptr) response->readFields(reply);
    } else {
        result.status = 1;
        const char* reason = qa_results_reason(reply);
        result.reason = reason != nullptr ? reason : "";
        result.error_number = static_cast<int32_t>(qa_results_errno(reply));
    }
    qa_elem_free(reply);
    return result;
}
