// One connection of the cluster-mode bindings to a storage system (or a cluster admin server):
// a server handle of the storage-API client (platform/qapi) with its settings, so the bindings
// share that library's wire, its HTTPS peer check and its table of transport failures.
#ifndef KV_PLATFORM_QAPI_CLUSTER_QAPISERVERCONNECTION_H
#define KV_PLATFORM_QAPI_CLUSTER_QAPISERVERCONNECTION_H

#include <string>

#include "platform/qapi/qapi.h"

class QapiServerConnection {
  public:
    // host: name or address; major, minor: API version of every call; style: login style
    // (0, user and password); transport: 0 HTTP, 1 HTTPS; port: 0 or less for the transport's
    // default; serverType: 0 storage system, 3 management server; callTimeout: seconds one
    // call may take (0 or less: the client's default); reserved1, reserved2: kept for the
    // callers that pass them, without effect; user, password: the login.
    QapiServerConnection(const std::string& host, int major, int minor, int style, int transport,
                         int port, int serverType, int callTimeout, int reserved1, int reserved2,
                         const std::string& user, const std::string& password);
    ~QapiServerConnection();
    QapiServerConnection(const QapiServerConnection&) = delete;
    QapiServerConnection& operator=(const QapiServerConnection&) = delete;

    void setUser(const std::string& user, const std::string& password);
    // Calls go to this node through an admin server; empty: none.
    void setEnclave(const std::string& enclave);
    // Trust store for HTTPS (both empty: the system's), as qa_server_set_ca_location.
    void setCaLocation(const std::string& caFile, const std::string& caPath);
    // Ends the connection; a later call opens a new one with the same settings.
    void close();
    bool isOpen() const { return m_handle != nullptr; }

    // Sends one call; the response is never null and belongs to the caller (qa_elem_free).
    qa_elem_t* invoke(qa_elem_t* request);

    const std::string& getHost() const { return m_host; }
    const std::string& getUser() const { return m_user; }
    int getMajorVersion() const { return m_major; }
    int getMinorVersion() const { return m_minor; }
    int getTransport() const { return m_transport; }
    int getPort() const { return m_port; }
    int getServerType() const { return m_serverType; }
    int getCallTimeout() const { return m_callTimeout; }

  private:
    bool open();

    std::string m_host;
    int m_major, m_minor, m_style, m_transport, m_port, m_serverType, m_callTimeout;
    std::string m_user;
    std::string m_password;
    std::string m_enclave;
    std::string m_caFile, m_caPath;
    qa_server_t* m_handle = nullptr;
};

#endif  // KV_PLATFORM_QAPI_CLUSTER_QAPISERVERCONNECTION_H
