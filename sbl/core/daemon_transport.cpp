// Client transport of kelvaned: URL, credentials, client SSL and error lines.
#include "sbl/core/daemon_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "common/name_lookup.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include <stdsoap2.h>

char g_daemonServerURL[DAEMON_URL_SIZE];

namespace {

// Far larger than any file of trusted certificates.
constexpr size_t kMaxTrustedFileBytes = 16u << 20;

// Texts by the SOAP runtime's error numbers 0 to 46.
const char* const soapMessages[47] = {
    "No error",
    "The service returned a client fault (SOAP 1.2 Sender fault)",
    "The service returned a server fault (SOAP 1.2 Receiver fault)",
    "An XML element didn't correspond to anything expected",
    "An XML Schema type mismatch",
    "An XML syntax error occurred on the input",
    "Begin of an element expected, but not found",
    "Array index out of bounds",
    "An element needs to be ignored that need to be understood",
    "Namespace name mismatch (validation error)",
    "User error occured",
    "Internal error",
    "An exception raised by the service",
    "The dispatcher did not find a matching operation for the request",
    "No data in HTTP message",
    "HTTP GET operation not handled",
    "HTTP PUT operation not handled",
    "HTTP DEL operation not handled",
    "HTTP HEAD operation not handled",
    "HTTP operation not handled",
    "Out of memory",
    "Possible data corruption",
    "Error soap header",
    "An element was null, while it is not supposed to be null",
    "Multiple occurrences of the same element ID on the input",
    "Element ID missing for an HREF on the input",
    "Reference to object is incompatible with the object refered to",
    "Message too large to store in UDP packet",
    "A connection error occured. Please check if kelvaned is running",
    "An HTTP error occured",
    "An SSL error occured",
    "A Zlib error occured",
    "DIME parsing error",
    "DIME attachment has no href from SOAP body(and no DIME callbacks were defined to save the "
    "attachment)",
    "DIME version/transmission error",
    "End of DIME error",
    "MIME parsing error",
    "MIME attachment has no href from SOAP body(and no MIME callbacks were defined to save the "
    "attachment)",
    "End of MIME error",
    "SOAP version mismatch or no SOAP message",
    "Failed to register plugin",
    "SOAP 1.2 DataEncodingUnknown fault",
    "Attributed required validation error",
    "Attributed prohibited validation error",
    "Element minOccurs/maxOccurs validation error",
    "Element length validation error",
    "Exceeded maximum number of open File Descriptors",
};

// HTTP statuses in five rows of ten: 20x, 30x, 40x, 41x, 50x (row 0 starts at 201).
const char* const httpMessages[50] = {
    // 201 - 206
    "The request has been fulfilled and resulted in a new resource being created",
    "The request has been accepted for processing, but the processing has not been completed",
    "The returned metainformation in the entity-header is not the definitive set as available "
    "from the origin server, but is gathered from a local or a third-party copy",
    "No Content", "Reset Content",
    "The server has fulfilled the partial GET request for the resource", "", "", "", "",
    // 300 - 307
    "Multiple Choices", "Moved Permanently:The requested resource has a new URL",
    "Found:The requested resource resides temporarily under a different URI", "See Other",
    "Not Modified", "Use Proxy", "", "Temporary Redirect", "", "",
    // 400 - 409
    "Bad Request", "Unauthorized.Failed to Authenticate to the Daemon", "Payment Required",
    "Forbidden", "Not Found", "Method Not Allowed", "Not Acceptable",
    "Proxy Authentication Required", "Request Time-out", "Conflict",
    // 410 - 417
    "Gone:The requested resource is no longer available at the server and no forwarding "
    "address is known",
    "Length Required", "Precondition Failed", "Request Entity Too Large", "Request-URI Too Large",
    "Unsupported Media Type", "Requested range not satisfiable", "Expectation Failed", "", "",
    // 500 - 505
    "Internal Server Error", "Not Implemented", "Bad Gateway", "Service Unavailable",
    "Gateway Time-out", "HTTP Version not supported", "", "", "", ""};

// Index into httpMessages, or -1 for a status outside the table's ranges.
int httpIndex(int status) {
    if (status >= 201 && status <= 206) return status - 201;
    if (status >= 300 && status <= 307) return 10 + status - 300;
    if (status >= 400 && status <= 409) return 20 + status - 400;
    if (status >= 410 && status <= 417) return 30 + status - 410;
    if (status >= 500 && status <= 505) return 40 + status - 500;
    return -1;
}

}  // namespace

int server_addr_init(void) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
              "kelvaned:server_addr_init(): daemon server init started\n");
    if (g_useHttps_daemon)
        snprintf(g_daemonServerURL, sizeof g_daemonServerURL, "https://localhost:%d",
                 g_contactHTTPS_port_daemon);
    else
        snprintf(g_daemonServerURL, sizeof g_daemonServerURL, "http://localhost:%d",
                 g_contactHTTP_port_daemon);
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
              "kelvaned:server_addr_init(): daemon server = %s\n", g_daemonServerURL);
    return 0;
}

namespace {

// The runtime's own connect, taken from the first context the lookup below is put on (every
// context starts with the same one).
std::atomic<SOAP_SOCKET (*)(struct soap*, const char*, const char*, int)> g_tcpConnect{nullptr};

// Connects as the runtime does, with the host looked up through kv_name_lookup and handed to
// the runtime as numeric addresses, tried in the resolver's order (the request still names
// the host). Over HTTPS the runtime checks the peer's name against the host it is given, so
// there it is given the name and looks it up itself.
SOAP_SOCKET connectLookedUp(struct soap* soap, const char* endpoint, const char* host, int port) {
    auto connect = g_tcpConnect.load();
    if (endpoint && strncmp(endpoint, "https:", 6) == 0) return connect(soap, endpoint, host, port);
    std::vector<std::string> addresses = kv_stream_addresses(host);
    if (addresses.empty()) {
        soap->errnum = 0;
        soap_set_receiver_error(soap, "Host not found", "get host by name failed in tcp_connect()",
                                SOAP_TCP_ERROR);
        return SOAP_INVALID_SOCKET;
    }
    SOAP_SOCKET socket = SOAP_INVALID_SOCKET;
    for (const std::string& address : addresses) {
        socket = connect(soap, endpoint, address.c_str(), port);
        if (soap_valid_socket(socket)) break;
    }
    return socket;
}

}  // namespace

void connect_through_name_lookup(struct soap* soap) {
    if (!soap || soap->fopen == connectLookedUp) return;
    decltype(soap->fopen) expected = nullptr;
    g_tcpConnect.compare_exchange_strong(expected, soap->fopen);
    soap->fopen = connectLookedUp;
}

namespace {

// What the TLS handshake of this thread's last call came to: begun (the connection was made),
// and whether the daemon sent anything at all in it. Without a word from the daemon no
// handshake completes: a connection it closed so is one it refused unread.
thread_local bool t_handshakeBegun = false;
thread_local bool t_daemonSpoke = false;

void handshakeStep(const SSL*, int where, int) {
    if (where & SSL_CB_HANDSHAKE_START) t_handshakeBegun = true;
}

void tlsMessage(int outgoing, int, int, const void*, size_t, SSL*, void*) {
    if (!outgoing) t_daemonSpoke = true;
}

// The HTTP status of a connection refused for the caps.
constexpr int kRefusedStatus = 503;
// The waits between tries of a refused call: the first short (a slot is mostly free again
// within milliseconds), each twice the one before up to a second.
constexpr long kFirstRetryWaitMs = 20;
constexpr long kLongestRetryWaitMs = 1000;

}  // namespace

long daemon_clock_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool daemon_call_refused(const struct soap* soap) {
    return soap->error == kRefusedStatus || (t_handshakeBegun && !t_daemonSpoke);
}

int daemon_call_until_taken(struct soap* soap, long deadlineMs, const std::function<int()>& call,
                            const std::function<bool()>& givenUp) {
    // Each wait is drawn at random from the upper half of its step, so that callers refused
    // together do not all come back together.
    thread_local std::minstd_rand jitter(static_cast<unsigned>(getpid()) ^
                                         static_cast<unsigned>(daemon_clock_ms()));
    // The SOAP library drops the credential pointers once a call has sent them.
    const char* const userid = soap->userid;
    const char* const passwd = soap->passwd;
    long step = kFirstRetryWaitMs;
    for (;;) {
        t_handshakeBegun = t_daemonSpoke = false;
        soap->userid = userid;
        soap->passwd = passwd;
        int rc = call();
        if (rc == SOAP_OK || !daemon_call_refused(soap) || (givenUp && givenUp())) return rc;
        long wait = step / 2 + static_cast<long>(jitter() % static_cast<unsigned>(step / 2 + 1));
        if (daemon_clock_ms() + wait > deadlineMs) return rc;
        struct timespec pause = {static_cast<time_t>(wait / 1000), (wait % 1000) * 1000000L};
        nanosleep(&pause, nullptr);  // a signal ends it early
        if (givenUp && givenUp()) return rc;
        step = step * 2 < kLongestRetryWaitMs ? step * 2 : kLongestRetryWaitMs;
    }
}

int daemon_call_within_a_minute(struct soap* soap, const std::function<int()>& call) {
    constexpr long kMinuteMs = 60 * 1000L;
    return daemon_call_until_taken(soap, daemon_clock_ms() + kMinuteMs, call);
}

void set_daemon_credentials(struct soap* soap, const char* userid, const char* passwd) {
    CRBL_ASSERT(NULL != userid && NULL != passwd);
    soap->userid = userid;
    soap->passwd = passwd;
}

int set_daemon_client_ssl(struct soap* soap) {
    const char* cafile = config_get_string("kvx-daemon-certificate-path");
    // The runtime reads the trusted-authority file by its path: one that is there but no
    // regular file (a FIFO would hold the client in the open for good) is refused before. One
    // that cannot be opened fails in the runtime as it always did.
    if (cafile && *cafile) {
        struct stat st;
        std::string why;
        int fd = daemon_open_tls_file(cafile, kMaxTrustedFileBytes, &st, &why);
        if (fd >= 0) {
            close(fd);
        } else if (access(cafile, F_OK) == 0) {
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                      "kelvaned:set_daemon_client_ssl(): trusted certificate file %s: %s\n", cafile,
                      why.c_str());
            return soap_set_sender_error(soap, "SSL/TLS error",
                                         "The trusted certificate file cannot be used",
                                         SOAP_SSL_ERROR);
        }
    }
    // SOAP_SSL_DEFAULT asks for the server's certificate and checks the URL's host name in it.
    unsigned short flags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION;
    flags |= g_enforceStrongCiphers ? (SOAP_TLSv1_2 | SOAP_TLSv1_3) : SOAP_TLSv1;
    if (soap_ssl_client_context(soap, flags, NULL, NULL, (cafile && *cafile) ? cafile : NULL, NULL,
                                NULL) != SOAP_OK)
        return soap->error ? soap->error : SOAP_SSL_ERROR;
    // What daemon_call_refused needs to know of a handshake.
    if (soap->ctx) {
        SSL_CTX_set_info_callback(soap->ctx, handshakeStep);
        SSL_CTX_set_msg_callback(soap->ctx, tlsMessage);
    }
    return 0;
}

void format_transport_error(int error, int first, int second, char* buffer, unsigned size) {
    int index = httpIndex(error);
    if (error >= 1 && error <= 46)
        snprintf(buffer, size, "%04d-%03d SOAP ERROR : %d : %s \n", first, second, error,
                 soapMessages[error]);
    else if (index >= 0)
        snprintf(buffer, size, "%04d-%03d HTTP ERROR : %d : %s \n", first, second, error,
                 httpMessages[index]);
    else if (error == -1)
        snprintf(buffer, size,
                 "%04d-%03d Unknown Error : %d : Please check if the daemon has been stopped \n",
                 first, second, error);
    else
        snprintf(buffer, size, "%04d-%03d Unknown Error : %d \n", first, second, error);
}

void print_transport_error(struct soap* soap, int first, int second) {
    char line[1024];
    format_transport_error(soap->error, first, second, line, sizeof line);
    fputs(line, stdout);
    fflush(stdout);
}

int daemon_open_tls_file(const char* path, size_t maxBytes, struct stat* st, std::string* why) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    const char* refused = nullptr;
    if (fstat(fd, st) != 0)
        refused = strerror(errno);
    else if (S_ISFIFO(st->st_mode))
        refused = "it is a FIFO, not a regular file";
    else if (S_ISDIR(st->st_mode))
        refused = "it is a directory, not a regular file";
    else if (S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode))
        refused = "it is a device, not a regular file";
    else if (!S_ISREG(st->st_mode))
        refused = "it is not a regular file";
    else if ((unsigned long long)st->st_size > maxBytes)
        refused = "it is far larger than any key and certificate file";
    if (refused) {
        *why = refused;
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
