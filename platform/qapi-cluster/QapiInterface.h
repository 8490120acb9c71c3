// Base of the generated interface classes QapiNS_filer::QapiIf_<family>: one member per call
// of the family, each sending over one QapiServerConnection and answering an apiResult.
#ifndef KV_PLATFORM_QAPI_CLUSTER_QAPIINTERFACE_H
#define KV_PLATFORM_QAPI_CLUSTER_QAPIINTERFACE_H

#include <stdint.h>

#include <string>

#include "platform/qapi-cluster/QapiFieldType.h"
#include "platform/qapi-cluster/QapiServerConnection.h"

// The result of one call: status 0 when it passed, else 1 with the storage system's reason
// text (may be empty) and the storage API's error number (the client's own numbers for
// transport failures, 13002 for a refused login).
struct apiResult {
    int32_t status = 0;
    std::string reason;
    int32_t error_number = 0;
};

class QapiInterface {
  public:
    // flag, extra1, extra2: kept for the callers that pass them (false, null, null).
    QapiInterface(QapiServerConnection* connection, bool flag, void* extra1, void* extra2)
        : m_connection(connection) {
        (void)flag;
        (void)extra1;
        (void)extra2;
    }
    virtual ~QapiInterface() = default;
    QapiInterface(const QapiInterface&) = delete;
    QapiInterface& operator=(const QapiInterface&) = delete;

    QapiServerConnection* connection() const { return m_connection; }

  protected:
    // Sends the call api with the request's fields (none when null) and, when it passed,
    // reads the reply into the response (when given). The response is cleared first.
    apiResult invoke(const char* api, const QapiFieldType* request, QapiFieldType* response);

  private:
    QapiServerConnection* m_connection;  // not owned
};

#endif  // KV_PLATFORM_QAPI_CLUSTER_QAPIINTERFACE_H
