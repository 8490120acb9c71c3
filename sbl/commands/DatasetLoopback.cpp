/*
 * Prepares a SOAP context and the caller's credentials for calls to the daemon, and clears both
 * away afterwards. For each call the order is reset, setCredentials, then the call on context(),
 * because reset drops the credential pointers. Text needed from an answer must be copied, as
 * textOf does, before the next reset frees it.
 */
#include "sbl/commands/DatasetLoopback.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

#define LOOPBACK_TRACE(level, ...) CrblTrace(level, CRBL_SBL, 0, __VA_ARGS__)

namespace {

// Null becomes an empty string, so a null result can only mean that memory ran out; m_copied
// relies on this.
char* copyText(const char* text) {
    return strdup(text != nullptr ? text : "");
}

void eraseAndFree(char*& text) {
    if (text == nullptr) return;
    // Unlike a plain memset just before free, this call is not optimised away.
    explicit_bzero(text, strlen(text));
    free(text);
    text = nullptr;
}

}  // namespace

DatasetLoopback::DatasetLoopback(const struct soap* request) {
    m_user = copyText(request != nullptr ? request->userid : nullptr);
    m_password = copyText(request != nullptr ? request->passwd : nullptr);
    m_copied = m_user != nullptr && m_password != nullptr;
    if (g_useHttps_daemon) {
        // The SSL library is set up once per process, whichever sender comes first.
        static std::once_flag sslOnce;
        // Constructors running at the same time wait here until the one set-up has finished.
        std::call_once(sslOnce, [] { soap_ssl_init(); });
    }
    m_soap = soap_new();
    if (m_soap == nullptr)
        LOOPBACK_TRACE(CRBL_FATALERROR_LEVEL, "DatasetLoopback: no memory for the SOAP context");
}

DatasetLoopback::~DatasetLoopback() {
    release();
    eraseAndFree(m_password);
    free(m_user);
}

void DatasetLoopback::release() {
    if (m_soap == nullptr) return;
    // The context only refers to the credentials; they are erased by their owner.
    m_soap->userid = nullptr;
    m_soap->passwd = nullptr;
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_free(m_soap);
    m_soap = nullptr;
}

std::string DatasetLoopback::localAddress() {
    // The daemon's own address, as every client of it on this host builds it.
    server_addr_init();
    return g_daemonServerURL;
}

int DatasetLoopback::reset() {
    if (m_soap == nullptr) return SOAP_EOM;
    m_soap->userid = nullptr;
    m_soap->passwd = nullptr;
    // C++ objects go before the context's other memory, and both before soap_done; soap_init then
    // starts the context afresh.
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_done(m_soap);
    soap_init(m_soap);
    if (!g_useHttps_daemon) return 0;
    int ret = set_daemon_client_ssl(m_soap);
    if (ret != 0)
        LOOPBACK_TRACE(CRBL_FATALERROR_LEVEL, "DatasetLoopback::reset: SSL client set-up failed %d",
                       ret);
    return ret;
}

bool DatasetLoopback::setCredentials() {
    if (m_soap == nullptr || !m_copied) return false;
    set_daemon_credentials(m_soap, m_user, m_password);
    return true;
}

bool DatasetLoopback::accepted(const KVCommon__KVMessage* message) {
    // The null tests come first, so severity is read only when present: 3 gives false, 4 gives
    // true.
    return message == nullptr || message->severity == nullptr || *message->severity > 3;
}

std::string DatasetLoopback::textOf(const KVCommon__KVMessage* message) {
    return message != nullptr && message->text != nullptr ? message->text : "";
}
