// Server TLS context of kelvaned. A failed set-up names the file and the TLS library's reason:
// the runtime's own text alone ("Can't find or read certificate in private key PEM file") is
// the same for a missing file, a file without a certificate and a certificate whose key the
// library refuses as too small, and the daemon that fails here has detached already, so the
// trace is all its administrator sees.
#include "sbl/daemon/daemon_https.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "log/trace.h"
#include <stdsoap2.h>

namespace {

// With strong ciphers enforced, the TLS 1.2 suites offered are those with forward secrecy
// (ephemeral key exchange) and authenticated encryption only, and only suites the library
// offers by default: a subset of the list offered without the setting, never a wider one (a
// list such as "HIGH:..." adds suites the default leaves out). TLS 1.3's suites are all of that
// kind and are set apart from this list.
const char* const kStrongCiphers =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL:!DSS:!PSK:!SRP:"
    "!COMPLEMENTOFDEFAULT";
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

// Far larger than any key and certificate file: a wrong file (a log, a device) cannot take
// the daemon's memory.
constexpr size_t kMaxKeyFileBytes = 1u << 20;

// The key and certificate file, read as a whole, or the reason it cannot be.
struct KeyFile {
    std::vector<char> bytes;
    std::string refused;
    struct stat st {};
    ~KeyFile() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

void readKeyFile(const char* path, KeyFile& file) {
    int fd = daemon_open_tls_file(path, kMaxKeyFileBytes, &file.st, &file.refused);
    if (fd < 0) return;
    file.bytes.resize((size_t)file.st.st_size);
    size_t got = 0;
    while (got < file.bytes.size()) {
        ssize_t n = read(fd, file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.refused = strerror(errno);
            break;
        }
        if (n == 0) break;
        got += (size_t)n;
    }
    file.bytes.resize(got);
    close(fd);
}

// A passphrase is never asked for: the daemon has no terminal to ask on, and an enciphered key
// fails to load.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

// The certificate (and the chain after it) and the private key of the file's text into the
// context, as the runtime would load them from the file: 0, or -1 with the reason queued by the
// TLS library.
int useKeyFile(SSL_CTX* ctx, const KeyFile& file) {
    BIO* bio = BIO_new_mem_buf(file.bytes.data(), (int)file.bytes.size());
    if (!bio) return -1;
    int rc = -1;
    X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, noPassphrase, nullptr);
    if (cert && SSL_CTX_use_certificate(ctx, cert) == 1) {
        rc = 0;
        SSL_CTX_clear_chain_certs(ctx);
        while (X509* ca = PEM_read_bio_X509(bio, nullptr, noPassphrase, nullptr)) {
            if (SSL_CTX_add0_chain_cert(ctx, ca) != 1) {
                X509_free(ca);
                rc = -1;
                break;
            }
        }
        if (rc == 0) ERR_clear_error();  // the end of the text, read past its last certificate
    }
    X509_free(cert);
    if (rc == 0) {
        rc = -1;
        if (BIO_reset(bio) == 1) {
            EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, noPassphrase, nullptr);
            if (key && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1)
                rc = 0;
            EVP_PKEY_free(key);
        }
    }
    BIO_free(bio);
    return rc;
}

// The private key lies in this file: one that any user of the host can read gives the key
// away. It is still used (refusing it would stop a daemon that ran before), but said so.
void warnIfReadableByOthers(const char* keyFile, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)) return;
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
    KeyFile file;
    readKeyFile(keyFile, file);
    if (!file.refused.empty()) {
        HTTPS_TRACE(CRBL_FATALERROR_LEVEL, kContextFailed);
        HTTPS_TRACE(CRBL_FATALERROR_LEVEL, "kelvaned:main(): HTTPS certificate file %s: %s\n",
                    keyFile, file.refused.c_str());
        return SOAP_SSL_ERROR;
    }
    warnIfReadableByOthers(keyFile, file.st);
    // TLS 1.2 or newer when strong ciphers are enforced (older versions are broken).
    unsigned short flags = SOAP_SSL_NO_AUTHENTICATION;
    flags |= strongCiphers ? (SOAP_TLSv1_2 | SOAP_TLSv1_3) : SOAP_TLSv1;
    ERR_clear_error();
    // The runtime makes the context without a key file; the key and certificate come from the
    // text read above, never from a second open of the path.
    if (soap_ssl_server_context(server, flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr) != SOAP_OK) {
        traceFailure(server, keyFile);
        return server->error ? server->error : SOAP_SSL_ERROR;
    }
    if (!server->ctx || useKeyFile(server->ctx, file) != 0) {
        traceFailure(nullptr, keyFile);
        return SOAP_SSL_ERROR;
    }
    if (strongCiphers && SSL_CTX_set_cipher_list(server->ctx, kStrongCiphers) != 1) {
        traceFailure(nullptr, keyFile);
        return SOAP_SSL_ERROR;
    }
    return 0;
}
