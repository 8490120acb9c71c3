// Server TLS context of kelvaned. A failed set-up names the file and the TLS library's reason:
// the runtime's own text alone ("Can't find or read certificate in private key PEM file") is
// the same for a missing file, a file without a certificate and a certificate whose key the
// library refuses as too small, and the daemon that fails here has detached already, so the
// trace is all its administrator sees.
#include "sbl/daemon/daemon_https.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "log/trace.h"
#include "soap/soapH.h"

namespace {

const char* const kStrongCiphers = "HIGH:!DSS:!aNULL!SSLv2@STRENGTH";
const char* const kContextFailed =
    "kelvaned:main(): server HTTPS certificate server context failed \n";

#define HTTPS_TRACE(level, ...) CrblTrace((level), CRBL_DAEMON, DAEMON_SOAP, __VA_ARGS__)

// The runtime's text of the failure (its fault detail, else its fault string) and the TLS
// library's earliest queued error, the one that names the cause; the queue is emptied.
void describeFailure(struct soap* soap, char* buffer, size_t size) {
    const char* detail = soap ? soap_fault_detail(soap) : nullptr;
    if (!detail || !*detail) detail = soap ? soap_fault_string(soap) : nullptr;
    char library[256] = "";
    unsigned long first = ERR_get_error();
    if (first != 0) ERR_error_string_n(first, library, sizeof library);
    ERR_clear_error();
    if (detail && *detail && *library)
        snprintf(buffer, size, "%s: %s", detail, library);
    else if (*library)
        snprintf(buffer, size, "%s", library);
    else if (detail && *detail)
        snprintf(buffer, size, "%s", detail);
    else
        snprintf(buffer, size, "TLS error %d", soap ? soap->error : 0);
}

// The private key lies in this file: one that any user of the host can read gives the key
// away. It is still used (refusing it would stop a daemon that ran before), but said so.
void warnIfReadableByOthers(const char* keyFile) {
    struct stat st;
    if (stat(keyFile, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)) return;
    unsigned mode = st.st_mode & 07777;
    HTTPS_TRACE(CRBL_WARNING_LEVEL,
                "kelvaned:main(): the HTTPS key file %s can be read by every user (mode %04o); "
                "it should be readable by its owner only (mode 0600)\n",
                keyFile, mode);
    fprintf(stderr,
            "Warning: the HTTPS key file %s can be read by every user (mode %04o); it should "
            "be readable by its owner only (mode 0600)\n",
            keyFile, mode);
    fflush(stderr);
}

void traceFailure(struct soap* server, const char* keyFile) {
    char reason[768];
    describeFailure(server, reason, sizeof reason);
    HTTPS_TRACE(CRBL_FATALERROR_LEVEL, kContextFailed);
    HTTPS_TRACE(CRBL_FATALERROR_LEVEL, "kelvaned:main(): HTTPS certificate file %s: %s\n", keyFile,
                reason);
}

}  // namespace

int daemon_server_ssl(struct soap* server, const char* keyFile, bool strongCiphers) {
    if (!keyFile) keyFile = "";
    warnIfReadableByOthers(keyFile);
    // TLS 1.2 or newer when strong ciphers are enforced (older versions are broken).
    unsigned short flags = SOAP_SSL_NO_AUTHENTICATION;
    flags |= strongCiphers ? (SOAP_TLSv1_2 | SOAP_TLSv1_3) : SOAP_TLSv1;
    ERR_clear_error();
    if (soap_ssl_server_context(server, flags, keyFile, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr) != SOAP_OK) {
        traceFailure(server, keyFile);
        return server->error ? server->error : SOAP_SSL_ERROR;
    }
    if (strongCiphers && server->ctx && SSL_CTX_set_cipher_list(server->ctx, kStrongCiphers) != 1) {
        traceFailure(nullptr, keyFile);
        return SOAP_SSL_ERROR;
    }
    return 0;
}
