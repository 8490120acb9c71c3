// Server handles of the storage-API client and the HTTP(S) transport of its calls.
//
// One libcurl easy handle per server handle: libcurl keeps the connection (and the TLS
// session) of that easy handle alive between calls, so a handle that is used for many calls
// talks over one connection. Nothing here is bound to a thread, so a handle may be passed from
// thread to thread as long as only one uses it at a time.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <atomic>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "common/name_lookup.h"
#include "platform/qapi/qapi.h"
#include "platform/qapi/truststore.h"
#include "platform/qapi/wire.h"

namespace {

// A reply larger than the handle's limit (by default QA_DEFAULT_MAX_REPLY_BYTES, well above
// the largest listing a storage system sends in one page) is refused: its element tree would
// take some forty times its size, so one misbehaving peer could take the daemon's memory. The
// parser reads at most INT_MAX bytes.
constexpr long long kLargestReplyLimit = 0x7fffffffLL;

// What a new handle's reply limit starts at; the product sets it from its configuration.
std::atomic<std::size_t> g_defaultMaxReply{QA_DEFAULT_MAX_REPLY_BYTES};
std::size_t defaultMaxReply() {
    return g_defaultMaxReply.load(std::memory_order_relaxed);
}

// Connecting should never take the whole time-out of a long call.
constexpr long kMaxConnectSeconds = 30;

std::once_flag g_startOnce;
bool g_started = false;
std::string g_startError;

void startLibrary() {
    std::call_once(g_startOnce, [] {
        xmlInitParser();
        CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            g_startError = std::string("HTTP transport could not start: ") + curl_easy_strerror(rc);
            return;
        }
        g_started = true;
    });
}

void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

// Host names, IPv4 and IPv6 addresses; anything else could change the URL we build.
bool validHost(const char* host) {
    for (const char* p = host; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return std::strlen(host) <= 253;
}

}  // namespace

struct qa_server {
    std::string host;
    int major = 1;
    int minor = 0;
    int transport = QA_TRANSPORT_HTTP;
    int port = 0;  // 0: the transport's standard port
    int style = QA_STYLE_LOGIN_PASSWORD;
    int serverType = QA_SERVER_TYPE_STORAGE;
    std::string user;
    std::string password;
    bool haveLogin = false;
    std::string enclave;
    int timeout = QA_DEFAULT_TIMEOUT_SECONDS;
    std::size_t maxReply = defaultMaxReply();
    std::string caFile;
    std::string caPath;

    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* resolved = nullptr;  // the host's addresses for libcurl (see send)
    int resolvedPort = 0;
    char errbuf[CURL_ERROR_SIZE] = {};
    // Why the trust store of a new connection could not be had (libcurl only says that the
    // set-up failed).
    std::string trustError;
    std::string reply;
    bool replyTooLarge = false;

    ~qa_server() {
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
        if (resolved) curl_slist_free_all(resolved);
        wipe(password);
        wipe(user);
    }
};

namespace {

size_t collect(char* data, size_t size, size_t n, void* userp) {
    auto* s = static_cast<qa_server*>(userp);
    size_t len = size * n;
    if (s->reply.empty()) {
        // A reply that announces its length is refused before it is read, or read into a
        // buffer of the right size at once.
        curl_off_t announced = -1;
        curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > static_cast<curl_off_t>(s->maxReply)) {
            s->replyTooLarge = true;
            return 0;
        }
        if (announced > 0) s->reply.reserve(static_cast<size_t>(announced));
    }
    if (s->reply.size() + len > s->maxReply) {
        s->replyTooLarge = true;
        return 0;  // aborts the transfer
    }
    s->reply.append(data, len);
    return len;
}

// Called by libcurl for each new HTTPS connection, after it set up verification and before
// the handshake: the connection's empty store is replaced by the shared one.
CURLcode installTrustStore(CURL*, void* sslctx, void* userp) {
    auto* s = static_cast<qa_server*>(userp);
    X509_STORE* store = qapi::sharedTrustStore(s->caFile, s->caPath, s->trustError);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslctx), store);  // takes our reference
    return CURLE_OK;
}

bool prepareCurl(qa_server* s, std::string& why) {
    if (s->curl) return true;
    s->curl = curl_easy_init();
    if (!s->curl) {
        why = "HTTP transport handle could not be made";
        return false;
    }
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    // No "Expect: 100-continue" round trip before larger bodies.
    if (h) h = curl_slist_append(h, "Expect:");
    if (!h) {
        why = "out of memory";
        return false;
    }
    s->headers = h;
    CURL* c = s->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s->errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, s);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, s->headers);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Credentials go to the storage system only, never through a proxy named in the
    // environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // The peer is always checked: its certificate against the trust store, and its name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Each new connection gets the process's store for the handle's trust setting instead of
    // libcurl reading the bundle again, so libcurl itself is given no location to read.
    if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, installTrustStore) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, s) == CURLE_OK) {
        curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    } else if (!s->caFile.empty() || !s->caPath.empty()) {
        // A trust store of our own replaces the system's whole: the other built-in location
        // must not widen it. Left alone, libcurl uses the system's store.
        curl_easy_setopt(c, CURLOPT_CAINFO, s->caFile.empty() ? nullptr : s->caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, s->caPath.empty() ? nullptr : s->caPath.c_str());
    }
    return true;
}

// Forgets the transport handle (and with it the open connection); the next call makes a new
// one with the handle's present settings.
void dropCurl(qa_server* s) {
    if (s->curl) curl_easy_cleanup(s->curl);
    if (s->headers) curl_slist_free_all(s->headers);
    if (s->resolved) curl_slist_free_all(s->resolved);
    s->curl = nullptr;
    s->headers = nullptr;
    s->resolved = nullptr;
}

std::string baseReason(qa_server* s, CURLcode rc) {
    if (!s->trustError.empty()) return s->trustError;
    std::string detail = s->errbuf[0] ? s->errbuf : curl_easy_strerror(rc);
    return detail;
}

// The one table of transport failures (README.md lists it).
qa_elem_t* transportFailure(qa_server* s, CURLcode rc) {
    std::string where = s->host + (s->transport == QA_TRANSPORT_HTTPS ? " (HTTPS)" : " (HTTP)");
    std::string detail = baseReason(s, rc);
    long osErr = 0;
    curl_easy_getinfo(s->curl, CURLINFO_OS_ERRNO, &osErr);
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return qapi::makeFailure(QA_ERRNO_NO_CONNECTION,
                                     "cannot resolve host name of " + where + ": " + detail);
        case CURLE_COULDNT_CONNECT:
            if (osErr == ECONNREFUSED)
                return qapi::makeFailure(QA_ERRNO_REFUSED,
                                         "connection refused by " + where + ": " + detail);
            if (osErr == ETIMEDOUT)
                return qapi::makeFailure(QA_ERRNO_TIMED_OUT,
                                         "connection to " + where + " timed out: " + detail);
            return qapi::makeFailure(QA_ERRNO_UNREACHABLE, "cannot reach " + where + ": " + detail);
        case CURLE_OPERATION_TIMEDOUT:
            return qapi::makeFailure(QA_ERRNO_TIMED_OUT,
                                     "call to " + where + " timed out: " + detail);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return qapi::makeFailure(QA_ERRNO_RESET,
                                     "connection to " + where + " was reset or closed: " + detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return qapi::makeFailure(QA_ERRNO_UNREACHABLE,
                                     "secure connection to " + where + " failed: " + detail);
        case CURLE_WRITE_ERROR:
            if (s->replyTooLarge)
                return qapi::makeFailure(QA_ERRNO_MALFORMED_REPLY,
                                         "malformed reply: reply of " + where + " is larger than " +
                                             std::to_string(s->maxReply) + " bytes");
            break;
        case CURLE_OUT_OF_MEMORY: {
            // Once the request is sent, the one thing libcurl holds without bound of ours is a
            // header line of the reply (the body goes to collect, which bounds it), and it
            // refuses a line longer than CURL_MAX_HTTP_HEADER with this code and no text.
            long sent = 0;
            curl_easy_getinfo(s->curl, CURLINFO_REQUEST_SIZE, &sent);
            if (sent > 0)
                return qapi::makeFailure(QA_ERRNO_MALFORMED_REPLY,
                                         "malformed reply: a response header of " + where +
                                             " is longer than " +
                                             std::to_string(CURL_MAX_HTTP_HEADER) + " bytes");
            break;
        }
        case CURLE_UNSUPPORTED_PROTOCOL:  // we only ask for http(s): the reply was no HTTP
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return qapi::makeFailure(QA_ERRNO_MALFORMED_REPLY,
                                     "malformed reply from " + where + ": " + detail);
        default:
            break;
    }
    return qapi::makeFailure(QA_ERRNO_API_ERROR, "call to " + where + " failed: " + detail);
}

// Hands the call's text to seen (when given): the part of the body the call is, or, when the
// body could not be made, the call's text made on its own.
void showRequest(qa_elem_t* request, bool built, const std::string& body, std::size_t callAt,
                 std::size_t callLength, qa_request_seen_t seen, void* context) {
    if (!seen) return;
    if (built) {
        seen(body.substr(callAt, callLength).c_str(), context);
    } else if (char* text = qa_elem_sprintf(request)) {
        seen(text, context);
        qa_free(text);
    }
}

qa_elem_t* send(qa_server* s, qa_elem_t* request, qa_request_seen_t seen, void* context) {
    std::string why;
    std::string body;
    std::size_t callAt = 0, callLength = 0;
    const bool built = qapi::buildRequestBody(request, s->major, s->minor, s->enclave, body, why,
                                              callAt, callLength);
    showRequest(request, built, body, callAt, callLength, seen, context);
    if (!g_started)
        return qapi::makeFailure(QA_ERRNO_API_ERROR, "client library not started: " + g_startError);
    if (s->host.empty())
        return qapi::makeFailure(QA_ERRNO_NO_CONNECTION, "no host name for the connection");
    if (!built) return qapi::makeFailure(QA_ERRNO_INVALID_INPUT, "invalid request: " + why);
    if (!prepareCurl(s, why)) return qapi::makeFailure(QA_ERRNO_API_ERROR, why);

    bool https = s->transport == QA_TRANSPORT_HTTPS;
    int port = s->port ? s->port : (https ? 443 : 80);
    bool v6 = s->host.find(':') != std::string::npos;
    std::string url = std::string(https ? "https://" : "http://") + (v6 ? "[" : "") + s->host +
                      (v6 ? "]" : "") + ":" + std::to_string(port) +
                      (s->serverType == QA_SERVER_TYPE_MGMT ? "/qapi/mgmt" : "/qapi/storage");

    CURL* c = s->curl;
    s->errbuf[0] = '\0';
    s->trustError.clear();
    s->reply.clear();
    s->replyTooLarge = false;
    // The host's addresses come from kv_name_lookup, once for each transport handle (libcurl
    // keeps them as it keeps its own lookups): libcurl would look the name up in a thread of
    // its own, and a thread that ends after a lookup takes the C library's resolver lock,
    // which a fork by another thread of a daemon may catch held.
    if (!s->resolved || s->resolvedPort != port) {
        std::vector<std::string> addresses = kv_stream_addresses(s->host.c_str());
        if (addresses.empty()) {
            snprintf(s->errbuf, sizeof s->errbuf, "Could not resolve host: %s", s->host.c_str());
            return transportFailure(s, CURLE_COULDNT_RESOLVE_HOST);
        }
        if (addresses.size() > 1 || addresses.front() != s->host) {
            std::string entry = s->host + ":" + std::to_string(port) + ":";
            for (size_t i = 0; i < addresses.size(); ++i) {
                bool six = addresses[i].find(':') != std::string::npos;
                entry +=
                    (i ? "," : "") + std::string(six ? "[" : "") + addresses[i] + (six ? "]" : "");
            }
            if (s->resolved) curl_slist_free_all(s->resolved);
            s->resolved = curl_slist_append(nullptr, entry.c_str());
            s->resolvedPort = port;
            curl_easy_setopt(c, CURLOPT_RESOLVE, s->resolved);
        }
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    long timeout = s->timeout;
    // Reading the reply counts against the same time-out as its transfer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                     timeout < kMaxConnectSeconds ? timeout : kMaxConnectSeconds);
    if (s->haveLogin) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, s->user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, s->password.c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(c, CURLOPT_PASSWORD, nullptr);
    }
    CURLcode rc = curl_easy_perform(c);
    // The body lives on this stack frame only.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    if (rc != CURLE_OK) return transportFailure(s, rc);

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code == 401)
        return qapi::makeFailure(
            QA_ERRNO_LOGIN_FAILED,
            "login to " + s->host + " refused (HTTP 401): user or password is wrong");
    qa_elem_t* resp = qapi::parseReplyBody(s->reply.data(), s->reply.size(), deadline);
    // Another status counts only when it carries a failed result of the server's own.
    if (code != 200 &&
        (qa_results_status(resp) || qa_results_errno(resp) == QA_ERRNO_MALFORMED_REPLY ||
         qa_results_errno(resp) == QA_ERRNO_TIMED_OUT)) {
        qa_elem_free(resp);
        return qapi::makeFailure(
            QA_ERRNO_API_ERROR,
            "server " + s->host + " answered HTTP status " + std::to_string(code));
    }
    if (s->reply.capacity() > 1024 * 1024) std::string().swap(s->reply);
    return resp;
}

// The C entry points' failure: the reason into the caller's buffer, 0 returned.
int failWith(char* errbuf, int bufsize, const std::string& why) {
    if (errbuf && bufsize > 0)
        std::snprintf(errbuf, static_cast<size_t>(bufsize), "%s", why.c_str());
    return 0;
}

}  // namespace

extern "C" {

int qa_startup(char* errbuf, int bufsize) {
    startLibrary();
    if (g_started) return 1;
    return failWith(errbuf, bufsize, g_startError);
}

int qa_prepare_trust_store(char* errbuf, int bufsize) {
    if (!qa_startup(errbuf, bufsize)) return 0;
    std::string why;
    // The process keeps the store; this is only the caller's reference to it.
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(
        qapi::sharedTrustStore("", "", why), X509_STORE_free);
    return store ? 1 : failWith(errbuf, bufsize, why);
}

qa_server_t* qa_server_open(const char* host, int major, int minor) {
    if (!host || !validHost(host)) return nullptr;
    startLibrary();
    try {
        auto* s = new qa_server;
        s->host = host;
        s->major = major;
        s->minor = minor;
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int qa_server_close(qa_server_t* server) {
    if (!server) return -1;
    delete server;
    return 0;
}

int qa_server_set_transport_type(qa_server_t* server, int type, int /*unused*/) {
    if (!server || (type != QA_TRANSPORT_HTTP && type != QA_TRANSPORT_HTTPS)) return -1;
    server->transport = type;
    return 0;
}

int qa_server_set_port(qa_server_t* server, int port) {
    if (!server || port < 1 || port > 65535) return -1;
    server->port = port;
    return 0;
}

int qa_server_set_style(qa_server_t* server, int style) {
    if (!server || style != QA_STYLE_LOGIN_PASSWORD) return -1;
    server->style = style;
    return 0;
}

int qa_server_set_server_type(qa_server_t* server, int type) {
    if (!server || (type != QA_SERVER_TYPE_STORAGE && type != QA_SERVER_TYPE_MGMT)) return -1;
    server->serverType = type;
    return 0;
}

int qa_server_set_admin_user(qa_server_t* server, const char* user, const char* password) {
    if (!server) return -1;
    try {
        wipe(server->user);
        wipe(server->password);
        server->haveLogin = user != nullptr;
        if (user) server->user = user;
        if (password) server->password = password;
    } catch (const std::bad_alloc&) {
        server->haveLogin = false;
        return -1;
    }
    return 0;
}

int qa_server_set_enclave(qa_server_t* server, const char* enclave) {
    if (!server) return -1;
    std::string e = enclave ? enclave : "";
    if (!qapi::isXmlText(e)) return -1;
    server->enclave = e;
    return 0;
}

int qa_server_set_timeout(qa_server_t* server, int seconds) {
    if (!server) return -1;
    server->timeout = seconds > 0 ? seconds : QA_DEFAULT_TIMEOUT_SECONDS;
    return 0;
}

int qa_server_set_max_reply_size(qa_server_t* server, long long bytes) {
    if (!server || bytes > kLargestReplyLimit) return -1;
    server->maxReply = bytes > 0 ? static_cast<std::size_t>(bytes) : defaultMaxReply();
    return 0;
}

int qa_set_default_max_reply_size(long long bytes) {
    if (bytes > kLargestReplyLimit) return -1;
    g_defaultMaxReply.store(
        bytes > 0 ? static_cast<std::size_t>(bytes) : QA_DEFAULT_MAX_REPLY_BYTES,
        std::memory_order_relaxed);
    return 0;
}

int qa_server_set_ca_location(qa_server_t* server, const char* ca_file, const char* ca_path) {
    if (!server) return -1;
    try {
        server->caFile = ca_file ? ca_file : "";
        server->caPath = ca_path ? ca_path : "";
    } catch (const std::bad_alloc&) {
        return -1;
    }
    dropCurl(server);
    return 0;
}

qa_elem_t* qa_server_invoke_elem(qa_server_t* server, qa_elem_t* request) {
    return qa_server_invoke_elem_seen(server, request, nullptr, nullptr);
}

qa_elem_t* qa_server_invoke_elem_seen(qa_server_t* server, qa_elem_t* request,
                                      qa_request_seen_t seen, void* context) {
    if (!server) {
        if (seen && request) showRequest(request, false, std::string(), 0, 0, seen, context);
        return qapi::makeFailure(QA_ERRNO_INVALID_INPUT, "invalid request: no server handle");
    }
    try {
        return send(server, request, seen, context);
    } catch (const std::bad_alloc&) {
        return qapi::makeFailure(QA_ERRNO_API_ERROR, "out of memory in the storage-API client");
    }
}

qa_elem_t* qa_server_invoke(qa_server_t* server, const char* api, ...) {
    if (!api) return qapi::makeFailure(QA_ERRNO_INVALID_INPUT, "invalid request: no API name");
    qa_elem_t* request = qa_elem_new(api);
    if (!request)
        return qapi::makeFailure(QA_ERRNO_API_ERROR, "out of memory in the storage-API client");
    va_list ap;
    va_start(ap, api);
    while (const char* name = va_arg(ap, const char*)) {
        const char* value = va_arg(ap, const char*);
        qa_child_add_string(request, name, value);
        if (!value) break;
    }
    va_end(ap);
    qa_elem_t* resp = qa_server_invoke_elem(server, request);
    qa_elem_free(request);
    return resp;
}

}  // extern "C"
