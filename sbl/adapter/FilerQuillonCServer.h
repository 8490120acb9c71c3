// The adapter flavour made for one phone-home event of a cluster-mode holmrack, sent through a
// cluster admin server configured in the credential store ("__CSERVER__" + its host name).
// init looks for the first admin server that accepts its stored credentials and knows the
// holmrack; homecall_send asks that server for the first node of the cluster and has the event
// logged there. Every other operation answers the interface's own body.
//
// Every connection, the bindings' and the client handle of the event alike, uses the
// configured transport and port (HTTPS and g_contactSSL_port with g_useHttps), so the admin
// password never travels in clear when HTTPS is configured.
#ifndef SBL_ADAPTER_FILERQUILLONCSERVER_H
#define SBL_ADAPTER_FILERQUILLONCSERVER_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "common/crbl_errors.h"
#include "platform/qapi-cluster/QapiInterface.h"
#include "sbl/adapter/FilerQuillon.h"

class FilerQuillonCServer : public FilerQuillon {
  public:
    FilerQuillonCServer(const char* objName, const char* className);
    ~FilerQuillonCServer() override;

    std::string getFilerName() override;
    using FilerQuillon::init;  // the object-model init stays reachable
    // filerName: the holmrack; user, password and server are not used. 0 (also when no admin
    // server knows the holmrack: then there is no connection), or the resolver's status when
    // a holmrack given by address has no host name (report 9701).
    int init(Operation* operation, const std::string& filerName, const std::string& user,
             const std::string& password, qa_server_t* server) override;
    // Closes the connection; always 243001.
    int deinit() override;
    // 0, 1 without an admin server or a node, 6 when no client handle opens, the credential
    // store's status, or the event call's status (report 9710).
    int homecall_send(QuillonHcalMessage* message) override;

    // 0 when the admin server accepts its stored credentials and lists the holmrack; 33 without
    // credentials, the call's status (report 9700), 629 for an answer without a list, 6 when
    // the list does not hold the holmrack.
    int cserverInit(const std::string& holmrackHost, const std::string& cserverName,
                    QapiServerConnection* connection);
    // The first node-type holmrack the admin server lists: 0, the call's status (report 9209),
    // 629 or 6.
    int getNodenameforHcal(std::string& nodeName);

    // As the other flavours' reportError, with its own start trace; always 0.
    int reportError(int32_t code, int32_t severity, int32_t messageNumber, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    QapiServerConnection* getConnection() const { return m_connection.get(); }

  protected:
    // One binding call with the shared retries (no volume-move waits): 0 or 218000 + sub-error.
    template <class If, class Req, class Resp>
    int call_qapi(const char* api, apiResult& result, If* handle,
                  apiResult (If::*call)(const Req&, Resp&), const Req* request, Resp* response) {
        if (handle == nullptr || call == nullptr || (request == nullptr && response == nullptr))
            return kBadCall;
        Req emptyRequest;
        Resp spareResponse;
        const Req& req = request != nullptr ? *request : emptyRequest;
        Resp& out = response != nullptr ? *response : spareResponse;
        int status =
            runQapiCall(api, result, &req, response, [&]() { return (handle->*call)(req, out); });
        spareResponse.clear();
        return status;
    }
    template <class If, class Req>
    int call_qapi(const char* api, apiResult& result, If* handle, apiResult (If::*call)(const Req&),
                  const Req* request) {
        if (handle == nullptr || call == nullptr || request == nullptr) return kBadCall;
        return runQapiCall(api, result, request, nullptr,
                           [&]() { return (handle->*call)(*request); });
    }
    template <class If, class Resp>
    int call_qapi(const char* api, apiResult& result, If* handle, apiResult (If::*call)(Resp&),
                  Resp* response) {
        if (handle == nullptr || call == nullptr || response == nullptr) return kBadCall;
        return runQapiCall(api, result, nullptr, response,
                           [&]() { return (handle->*call)(*response); });
    }

    static constexpr int kBadCall =
        CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCSERVER, CRBL_ERROR_INVALID_ARGUMENTS);

    std::unique_ptr<QapiServerConnection> m_connection;  // null until init finds a server

  private:
    int runQapiCall(const char* api, apiResult& result, const QapiFieldType* request,
                    const QapiFieldType* response, const std::function<apiResult()>& send);
    // The holmrack-get-iter of both lookups: one record matching query, 0/629/6 or the call's
    // status with report messageNumber.
    int findHolmrack(QapiServerConnection* connection, bool byType, const std::string& value,
                     int32_t messageNumber, std::string& found);
};

#endif  // SBL_ADAPTER_FILERQUILLONCSERVER_H
