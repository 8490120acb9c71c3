// Bounds of a daemon connection (see daemon_request_limits.h).
//
// The SOAP runtime reads a request whole before the dispatcher sees it, and it would wait for
// a promised body as long as its caller keeps the connection open. So the bounds are set on
// the connection's context before it serves: the runtime's own message-size limit and total
// transfer time-out, and a hook on its HTTP header parser that refuses a request by its
// headers (declared length, a wrong basic-auth password) before the body is read.
#include "sbl/daemon/daemon_request_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>
#include <mutex>
#include <new>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/daemon_trace.h"
#include "sbl/daemon/request_xml_check.h"
#include <stdsoap2.h>

namespace {

#define trace(level, ...) daemonTrace(DAEMON_SOAP, level, __VA_ARGS__)

// Defaults where the configuration has no value (its description gives the same): a command
// record is a few kilobytes, so 4 MiB is far above any real request.
constexpr size_t kDefaultMaxRequestBytes = 4u << 20;
constexpr int kDefaultReceiveTimeoutSeconds = 30;
constexpr int kDefaultMaxConnections = 64;
constexpr int kDefaultMaxConnectionsPerPeer = 8;

int settingOr(const char* name, int fallback) {
    int value = config_get_int(name);
    return value > 0 ? value : fallback;
}

// The runtime's own header parser, taken from the first context the hook is put on (every
// context starts with the same one).
std::atomic<int (*)(struct soap*)> g_httpParse{nullptr};

// True only when the request carries a password and it certainly is not the daemon password.
// A request without credentials is read: the admin listing and the operations that are not
// served answer any caller, and every other operation answers 401 itself. A store that cannot
// be read refuses nothing here: the operation's own authentication reports the store's status.
bool credentialsRefused(struct soap* soap) {
    if (!soap->userid || !soap->passwd) return false;
    char* user = nullptr;
    char* password = nullptr;
    if (get_userpass(KVX_DAEMON_ENTRY, &user, &password, 1) != 0) return false;
    bool refused = !password || strlen(soap->passwd) != strlen(password) ||
                   CRYPTO_memcmp(soap->passwd, password, strlen(password)) != 0;
    free(user);
    if (password) {
        OPENSSL_cleanse(password, strlen(password));
        free(password);
    }
    return refused;
}

// Whether the request's HTTP header block has been read: the runtime hands the received bytes
// to the receive hook (countedRecv) as they come, the header block with the body's start,
// and once the headers are parsed the body's start again and the rest of the body as it
// decodes it. Only the body is the request's text.
thread_local bool t_headersRead = false;
thread_local bool t_pieceSeen = false;  // the request's first piece has been received

// The header parser with the refusals that need no body. The connection is not kept alive
// after a refusal: the unread body must not be taken for the next request.
int limitedParse(struct soap* soap) {
    int ret = g_httpParse.load()(soap);
    if (ret != SOAP_OK) return ret;
    t_headersRead = true;
    const DaemonRequestLimits limits = daemon_request_limits();
    if (soap->length > limits.maxRequestBytes) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): request of %llu bytes refused, limit %llu\n",
              (unsigned long long)soap->length, (unsigned long long)limits.maxRequestBytes);
        soap->keep_alive = 0;
        return 413;
    }
    if (credentialsRefused(soap)) {
        trace(CRBL_FATALERROR_LEVEL,
              "kelvaned:process_request(): request with a wrong daemon password refused\n");
        soap->keep_alive = 0;
        return 401;
    }
    return SOAP_OK;
}

// A refusal by the caller's fault: its code is a QName of the reply's envelope version. Before
// the request's envelope has been read its version is not known, and the reply is in the
// services' SOAP 1.1, which every client of the daemon reads (the runtime would otherwise
// write a code that is no QName at all).
int senderFault(struct soap* soap, const char* text) {
    if (!soap->version) soap_set_version(soap, 1);
    return soap_sender_fault(soap, text, nullptr);
}

// The runtime's own send function, and whether this thread's request has had any answer yet.
std::atomic<int (*)(struct soap*, const char*, size_t)> g_send{nullptr};
thread_local bool t_answered = false;

void lastAnswerGoing();

int noticedSend(struct soap* soap, const char* data, size_t length) {
    t_answered = true;
    if (!soap->keep_alive) lastAnswerGoing();
    return g_send.load()(soap, data, length);
}

// The runtime keeps a tag name in a buffer of SOAP_TAGLEN bytes and cuts a longer one.
static_assert(kMaxRequestNameBytes == SOAP_TAGLEN - 1, "the runtime's tag buffer");

// The text of the request as it comes, checked before the runtime parses it
// (request_xml_check.h), and the refusal it gave the request being read: its words are the
// answer whatever the runtime made of the read that failed, so that the same request always
// gets the same fault.
thread_local RequestXmlCheck t_xml(kMaxRequestAttributesPerElement, kMaxRequestNameBytes);
thread_local RequestXmlCheck::Verdict t_refusal = RequestXmlCheck::Fine;

// The fault of a request the check refused, in the version of the request's own envelope when
// its root declared one (else 1.1, as senderFault says). The connection is not kept: the rest
// of the refused text must not be taken for a next request. A body in an encoding the runtime
// does not read is answered with HTTP 415, the fault naming the encoding.
int refusalFault(struct soap* soap) {
    soap->keep_alive = 0;
    const int version = t_xml.envelopeVersion();
    soap_set_version(soap, version ? version : 1);
    soap_sender_fault(soap, soap_strdup(soap, t_xml.words()), nullptr);
    if (t_refusal == RequestXmlCheck::UnsupportedEncoding) soap->error = 415;
    return soap->error;
}

// The refusal the check has just given, in the trace (without the request's text).
void traceRefusal() {
    if (t_refusal == RequestXmlCheck::TooManyAttributes)
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): request with more than %zu attributes on one "
              "element refused\n",
              kMaxRequestAttributesPerElement);
    else if (t_refusal == RequestXmlCheck::NotWellFormed)
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): request refused: %s (XML error %d at line %d, "
              "column %d)\n",
              t_xml.words(), t_xml.parserError(), t_xml.parserLine(), t_xml.parserColumn());
    else if (t_refusal != RequestXmlCheck::Fine)
        trace(CRBL_COMMANDERROR_LEVEL, "kelvaned:process_request(): request refused: %s\n",
              t_xml.words());
}

// The runtime hands every piece of a request it has received (and decoded) to this hook
// before it parses it.
std::atomic<int (*)(struct soap*, const char*, size_t)> g_prepareRecv{nullptr};

// The bytes of the request received so far, and the bound on them. A declared length above
// the bound is refused by its header; a body without one (chunked) is counted here as it
// comes and gets the same answer once it has grown past the bound.
thread_local size_t t_received = 0;
thread_local size_t t_maxRequestBytes = 0;
thread_local bool t_tooLarge = false;

// A check that cannot get the memory it needs ends the request as the runtime ends one when it
// runs out (the runtime is C and must not meet an exception).
int checkWithoutMemory(struct soap* soap) {
    trace(CRBL_FATALERROR_LEVEL,
          "kelvaned:process_request(): no memory to check the request, request dropped\n");
    soap->keep_alive = 0;
    return soap->error = SOAP_EOM;
}

// The body's length when its headers declare it and the runtime hands it on as it came (not
// chunked, not compressed): the check then knows when the body has ended, and a body that is
// no complete document is answered at once instead of at the receive time-out. 0 when it is
// not known.
ULONG64 declaredBodyLength(const struct soap* soap) {
    if ((soap->mode & SOAP_IO) == SOAP_IO_CHUNK || (soap->mode & SOAP_ENC_ZLIB) ||
        soap->zlib_in != SOAP_ZLIB_NONE)
        return 0;
    return soap->length;
}

// The runtime reports a failed read in its own words (a body it cannot parse as an envelope
// any more, or its own bound on the bytes received, which counts the chunks' framing too): a
// request refused for its size is answered 413 whatever it said.
bool refusedForItsSize(struct soap* soap) {
    if (t_tooLarge || (soap->recv_maxlength && soap->count > soap->recv_maxlength)) {
        soap->keep_alive = 0;
        soap->error = 413;
        return true;
    }
    return false;
}

int countedRecv(struct soap* soap, const char* data, size_t length) {
    // A request without an HTTP header block (the runtime takes one that begins with a tag)
    // is body from its first byte.
    if (!t_headersRead && !t_pieceSeen) {
        size_t i = 0;
        while (i < length && strchr(" \t\r\n", data[i])) ++i;
        t_headersRead = i < length && data[i] == '<';
    }
    t_pieceSeen = true;
    // The header block is bounded by the runtime; the body's start, handed on with it, is
    // counted when it is handed on again.
    if (!t_headersRead) {
        auto next = g_prepareRecv.load();
        return next ? next(soap, data, length) : SOAP_OK;
    }
    const size_t before = t_received;
    t_received += length;
    if (t_maxRequestBytes && t_received > t_maxRequestBytes) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): request body above %llu bytes refused\n",
              (unsigned long long)t_maxRequestBytes);
        soap->keep_alive = 0;
        t_tooLarge = true;
        return soap->error = 413;
    }
    if (t_refusal == RequestXmlCheck::Fine) {
        // Only the body is checked. What comes after a declared body is another request sent
        // before this one was answered: the connection ends with this answer, so that no text
        // is served that the check has not read.
        const ULONG64 declared = declaredBodyLength(soap);
        size_t body = length;
        if (declared && t_received >= declared) {
            body = before < declared ? (size_t)(declared - before) : 0;
            if (body < length) soap->keep_alive = 0;
        }
        try {
            t_refusal = t_xml.feed(data, body);
            if (t_refusal == RequestXmlCheck::Fine && declared && t_received >= declared &&
                before < declared)
                t_refusal = t_xml.finish();
        } catch (const std::bad_alloc&) {
            return checkWithoutMemory(soap);
        }
        traceRefusal();
    }
    if (t_refusal != RequestXmlCheck::Fine) return refusalFault(soap);
    auto next = g_prepareRecv.load();
    return next ? next(soap, data, length) : SOAP_OK;
}

// A body whose length the check does not know (chunked, compressed, or without an HTTP header
// block) has ended when the runtime meets the end of its stream before the envelope's end: the
// check is told now, so that a body that is no complete document gets the not-well-formed
// fault, as a declared one does, and not a connection closed without a word.
bool refusedAtTheBodysEnd(struct soap* soap) {
    if (soap->error == SOAP_EOF && !t_answered && t_refusal == RequestXmlCheck::Fine &&
        t_headersRead && t_received > 0 && !declaredBodyLength(soap)) {
        try {
            t_refusal = t_xml.finish();
        } catch (const std::bad_alloc&) {
            checkWithoutMemory(soap);
            return false;
        }
        traceRefusal();
    }
    return t_refusal != RequestXmlCheck::Fine;
}

template <class Fn>
void hook(Fn& slot, std::atomic<Fn>& original, Fn replacement) {
    if (slot == replacement) return;
    Fn expected = nullptr;
    original.compare_exchange_strong(expected, slot);
    slot = replacement;
}

void applyLimits(struct soap* soap, const DaemonRequestLimits& limits) {
    soap->recv_maxlength = limits.maxRequestBytes;
    t_maxRequestBytes = limits.maxRequestBytes;
    // The total time-out is looked at between reads; each read must end within it too.
    soap->transfer_timeout = limits.receiveTimeoutSeconds;
    if (soap->recv_timeout <= 0 || soap->recv_timeout > limits.receiveTimeoutSeconds)
        soap->recv_timeout = limits.receiveTimeoutSeconds;
    hook(soap->fparse, g_httpParse, limitedParse);
    hook(soap->fsend, g_send, noticedSend);
    hook(soap->fpreparerecv, g_prepareRecv, countedRecv);
}

// The runtime's soap_begin_serve (headers, envelope, SOAP header, body start), with one
// difference: a request that is no SOAP envelope at all (plain text, other XML) is answered
// with a fault, as a malformed envelope is. The runtime takes such a body for a plain HTTP
// request (its status is then the HTTP method, above SOAP_STOP) and closes the connection
// without a word. Other statuses above SOAP_STOP (handled requests) close it as before.
int beginRequest(struct soap* soap) {
    soap->error = SOAP_OK;
    if (!soap_begin_recv(soap) && !soap_envelope_begin_in(soap) && !soap_recv_header(soap) &&
        !soap_body_begin_in(soap))
        return SOAP_OK;
    const bool tooLarge = !t_answered && refusedForItsSize(soap);
    if (!tooLarge && !t_answered && refusedAtTheBodysEnd(soap)) {
        refusalFault(soap);
    } else if (!tooLarge && soap->error >= SOAP_POST && soap->error <= SOAP_CONNECT &&
               !t_answered && soap_valid_socket(soap->socket)) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): request body is no SOAP envelope, answered with a "
              "fault\n");
        soap->keep_alive = 0;
        senderFault(soap, "The request is no SOAP envelope");
    }
    // The answer to a request whose envelope was not read is in 1.1, as senderFault says.
    if (!soap->version) soap_set_version(soap, 1);
    if (soap->error < SOAP_STOP) return soap->error = soap_send_fault(soap);
    return soap_closesock(soap);
}

// Work a request leaves for after its answer: run when the request's turn of the serving
// loop ends, however it ends.
thread_local std::vector<std::function<void()>>* t_afterAnswer = nullptr;

struct AfterAnswer {
    std::vector<std::function<void()>> actions;
    std::vector<std::function<void()>>* outer;
    AfterAnswer() : outer(t_afterAnswer) { t_afterAnswer = &actions; }
    ~AfterAnswer() {
        t_afterAnswer = outer;
        for (auto& action : actions) action();
    }
    AfterAnswer(const AfterAnswer&) = delete;
    AfterAnswer& operator=(const AfterAnswer&) = delete;
};

// Whether the connection this thread serves is in one of root's kept slots (below).
thread_local bool t_keptSlot = false;

// A daemon status or stop request: what a kept slot serves. The body's first element is only
// peeked at; the dispatcher reads it as it would have.
bool isAdministratorsRequest(struct soap* soap) {
    if (soap_peek_element(soap) != SOAP_OK) return false;
    return !soap_match_tag(soap, soap->tag, "KVXCLI:DaemonStatusRequest") ||
           !soap_match_tag(soap, soap->tag, "KVXCLI:DaemonStopForce");
}

std::atomic<SoapRequestDispatcher> s_dispatcher{nullptr};

int dispatchRequest(struct soap* soap) {
    const SoapRequestDispatcher dispatcher = s_dispatcher.load();
    if (dispatcher != nullptr) return dispatcher(soap);
    return soap->error = SOAP_NO_METHOD;
}

// The dispatcher's serving loop (the generated soap_serve) over beginRequest.
int serveRequests(struct soap* soap) {
    soap->keep_alive = soap->max_keep_alive + 1;
    do {
        if (soap->keep_alive > 0 && soap->max_keep_alive > 0) soap->keep_alive--;
        t_answered = false;
        // One reading of the credential files for the request: its header check, its
        // authentication, the loopback call that forwards it to a child daemon and what it
        // leaves for after its answer.
        PwFileRequestScope credentials;
        AfterAnswer afterAnswer;
        t_xml = RequestXmlCheck(kMaxRequestAttributesPerElement, kMaxRequestNameBytes);
        t_refusal = RequestXmlCheck::Fine;
        t_headersRead = false;
        t_pieceSeen = false;
        t_received = 0;
        t_tooLarge = false;
        if (beginRequest(soap)) {
            if (soap->error >= SOAP_STOP) continue;
            return soap->error;
        }
        if (t_keptSlot) {
            soap->keep_alive = 0;  // one request in a kept slot
            if (!isAdministratorsRequest(soap)) {
                trace(CRBL_COMMANDERROR_LEVEL,
                      "kelvaned:process_request(): too many connections (uid 0), request "
                      "other than a daemon status or stop refused\n");
                soap->error = 503;
                return soap_send_fault(soap);
            }
        }
        if ((dispatchRequest(soap) || (soap->fserveloop && soap->fserveloop(soap))) &&
            soap->error && soap->error < SOAP_STOP) {
            // An operation that is not served answered -1, which is also the runtime's
            // lost-connection code: the caller gets a fault, not a closed connection.
            const bool tooLarge = !t_answered && refusedForItsSize(soap);
            if (!tooLarge && !t_answered && refusedAtTheBodysEnd(soap))
                refusalFault(soap);
            else if (!tooLarge && soap->error == SOAP_EOF && kvx_take_not_implemented())
                soap_receiver_fault(soap, "Operation not implemented", nullptr);
            return soap_send_fault(soap);
        }
    } while (soap->keep_alive);
    return SOAP_OK;
}

// ----- connection caps -----

// Connections of root on this host above the caps that are read all the same, so that the
// administrator's status and stop are answered whatever other callers (or root's own) hold:
// each only for a short time, and only a daemon status or stop request in it is served.
constexpr int kKeptSlots = 2;
constexpr int kKeptReceiveSeconds = 3;
// Far above either request.
constexpr size_t kKeptMaxRequestBytes = 64 * 1024;
const char* const kRootPeer = "uid 0";

std::mutex g_connections;
int g_total = 0;
int g_kept = 0;  // kept slots in use
std::map<std::string, int> g_perPeer;
// The process whose connections g_total and g_perPeer count: a slot admitted before a fork
// gives nothing back in the child.
pid_t g_countingProcess = 0;

// A held request: the descriptor that ends its wait.
struct Hold {
    int wake;
};
std::vector<Hold*> g_holds;  // under g_connections

// Counts one connection while it is served; refused when a cap is reached. A held request
// does not count while it waits.
// What daemon_connection_peer names, from the owner look-up already made.
std::string peerName(int fd, int where, uid_t uid);

class ConnectionSlot {
  public:
    ConnectionSlot(int fd, const DaemonRequestLimits& limits)
        : fd_(fd), where_(peer_socket_owner(fd, &uid_)), peer_(peerName(fd, where_, uid_)) {
        std::lock_guard<std::mutex> hold(g_connections);
        counter_ = g_countingProcess;
        if (g_total < limits.maxConnections && g_perPeer[peer_] < limits.maxConnectionsPerPeer) {
            count(+1);
            admitted_ = true;
        } else if (peer_ == kRootPeer && g_kept < kKeptSlots) {
            ++g_kept;
            kept_ = true;
        }
    }
    ~ConnectionSlot() {
        std::lock_guard<std::mutex> hold(g_connections);
        if (counter_ != g_countingProcess) return;  // counted by the master before a fork
        if (admitted_) {
            if (!answered_) count(-1);
            return;
        }
        if (kept_) --g_kept;
        auto it = g_perPeer.find(peer_);  // made by the look-up of a refused caller
        if (it != g_perPeer.end() && it->second <= 0) g_perPeer.erase(it);
    }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    bool admitted() const { return admitted_; }
    // Above the caps, in one of root's kept slots.
    bool kept() const { return kept_; }
    const std::string& peer() const { return peer_; }
    // The owner of the connection's peer socket as peer_socket_owner found it: it is the
    // socket's for its whole life, so every request of the connection is checked against it.
    int owner(int fd, uid_t* uid) const {
        if (fd != fd_) return -1;
        *uid = uid_;
        return where_;
    }
    // Under g_connections: the slot stops counting while its request is held, and counts
    // again (whatever the caps, the connection is served already) when the hold ends.
    void hold(bool held) {
        if (!admitted_ || answered_ || held == held_) return;
        held_ = held;
        count(held ? -1 : +1);
    }
    // Under g_connections: the connection's last answer is being sent, after which it closes.
    // It counts no more from now: its client may call again the moment it has the answer,
    // before this thread has closed the connection, and must find its own slot free.
    void lastAnswer() {
        if (!admitted_ || answered_ || counter_ != g_countingProcess) return;
        answered_ = true;
        if (!held_) count(-1);
    }

  private:
    void count(int by) {
        g_total += by;
        auto it = g_perPeer.emplace(peer_, 0).first;
        it->second += by;
        if (it->second <= 0) g_perPeer.erase(it);
    }

    int fd_;
    uid_t uid_ = 0;
    int where_;
    std::string peer_;
    bool admitted_ = false;
    bool kept_ = false;
    bool held_ = false;
    bool answered_ = false;
    pid_t counter_ = 0;
};

// The slot of the connection the calling thread serves, while it serves it.
thread_local ConnectionSlot* t_slot = nullptr;
thread_local Hold* t_hold = nullptr;

void lastAnswerGoing() {
    if (!t_slot) return;
    std::lock_guard<std::mutex> lock(g_connections);
    t_slot->lastAnswer();
}

// The answer to a connection above a cap: written without waiting (a caller that does not
// read gets nothing), then the connection is closed. Over TLS nothing is written: the
// connection is refused before its handshake (which is what the caps bound), and only closed.
void refuseConnection(struct soap* soap, bool tls) {
    static const char body[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
        "<faultstring>Too many connections</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>\n";
    if (tls) return;
    std::string reply =
        "HTTP/1.1 503 Service Unavailable\r\n"
        "Content-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(sizeof body - 1) + "\r\nConnection: close\r\n\r\n" + body;
    ssize_t sent = send(soap->socket, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)sent;
    shutdown(soap->socket, SHUT_WR);
}

}  // namespace

namespace {
thread_local bool t_notImplemented = false;
}  // namespace

void kvx_note_not_implemented(void) {
    t_notImplemented = true;
}

bool kvx_take_not_implemented(void) {
    bool was = t_notImplemented;
    t_notImplemented = false;
    return was;
}

DaemonRequestLimits daemon_request_limits(void) {
    DaemonRequestLimits limits;
    limits.maxRequestBytes =
        (size_t)settingOr("daemon-request-max-size", (int)kDefaultMaxRequestBytes);
    limits.receiveTimeoutSeconds =
        settingOr("daemon-request-receive-timeout", kDefaultReceiveTimeoutSeconds);
    limits.maxConnections = settingOr("daemon-max-connections", kDefaultMaxConnections);
    limits.maxConnectionsPerPeer =
        settingOr("daemon-max-connections-per-peer", kDefaultMaxConnectionsPerPeer);
    return limits;
}

void daemon_connections_forget_in_child(void) {
    // The fork happens with the lock held by the forking thread (Job::lockAllForFork), so the
    // map is whole; the counts in it are the master's, and the child starts from none (the old
    // map's nodes are left as they are).
    new (&g_connections) std::mutex;
    new (&g_perPeer) std::map<std::string, int>;
    new (&g_holds) std::vector<Hold*>;  // the master's held requests are the master's
    g_total = 0;
    g_kept = 0;
    g_countingProcess = getpid();
}

void daemon_connections_lock(void) {
    g_connections.lock();
}

void daemon_connections_unlock(void) {
    g_connections.unlock();
}

int daemon_connections_counted(const std::string& peer) {
    std::lock_guard<std::mutex> lock(g_connections);
    auto it = g_perPeer.find(peer);
    return it != g_perPeer.end() ? it->second : 0;
}

int daemon_kept_slots_in_use(void) {
    std::lock_guard<std::mutex> lock(g_connections);
    return g_kept;
}

std::string daemon_connection_peer(int fd) {
    uid_t uid = 0;
    const int where = peer_socket_owner(fd, &uid);
    return peerName(fd, where, uid);
}

int daemon_connection_owner(int fd, uid_t* uid) {
    const int where = t_slot ? t_slot->owner(fd, uid) : -1;
    return where >= 0 ? where : peer_socket_owner(fd, uid);
}

namespace {

std::string peerName(int fd, int where, uid_t uid) {
    if (where == PEER_LOCAL) return "uid " + std::to_string(uid);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "unknown";
    char text[INET6_ADDRSTRLEN] = "";
    const void* addr =
        ss.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&ss)->sin_addr);
    if (!inet_ntop(ss.ss_family, addr, text, sizeof text)) return "unknown";
    return std::string("address ") + text;
}

}  // namespace

bool set_soap_request_dispatcher(SoapRequestDispatcher dispatcher) {
    s_dispatcher.store(dispatcher);
    return true;
}

int kvx_serve_connection(struct soap* soap, bool tls) {
    const DaemonRequestLimits limits = daemon_request_limits();
    ConnectionSlot slot(soap->socket, limits);
    if (!slot.admitted() && !slot.kept()) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:process_request(): too many connections (%s), connection refused\n",
              slot.peer().c_str());
        refuseConnection(soap, tls);
        return 503;
    }
    const int receiveSeconds = slot.kept()
                                   ? std::min(kKeptReceiveSeconds, limits.receiveTimeoutSeconds)
                                   : limits.receiveTimeoutSeconds;
    // The handshake is this connection's own: a peer that is silent or slow in it holds only
    // its own slot, and only for the receive time-out.
    if (tls) {
        soap->accept_timeout = receiveSeconds;
        // The runtime bounds a handshake by the longer of the receive and send time-outs (the
        // server's send time-out is a minute): for the handshake both are the receive
        // time-out, the send time-out is the answers' own again after it.
        const int sendSeconds = soap->send_timeout;
        soap->recv_timeout = soap->send_timeout = receiveSeconds;
        const int accepted = soap_ssl_accept(soap);
        soap->send_timeout = sendSeconds;
        if (accepted != SOAP_OK) {
            trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): soap ssl accept failed error: \n");
            return soap->error;
        }
    }
    DaemonRequestLimits bounds = limits;
    if (slot.kept()) {
        bounds.receiveTimeoutSeconds = receiveSeconds;
        bounds.maxRequestBytes = std::min(bounds.maxRequestBytes, kKeptMaxRequestBytes);
    }
    applyLimits(soap, bounds);
    ConnectionSlot* outer = t_slot;
    t_slot = &slot;
    t_keptSlot = slot.kept();
    int result = serveRequests(soap);
    t_keptSlot = false;
    t_slot = outer;
    return result;
}

int daemon_hold_begin(void) {
    if (!t_slot || t_hold || !t_slot->admitted()) return -1;
    Hold* hold = new (std::nothrow) Hold{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!hold || hold->wake < 0) {
        delete hold;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_connections);
    g_holds.push_back(hold);
    t_slot->hold(true);
    t_hold = hold;
    return hold->wake;
}

void daemon_hold_end(void) {
    Hold* hold = t_hold;
    if (!hold) return;
    t_hold = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_connections);
        g_holds.erase(std::remove(g_holds.begin(), g_holds.end(), hold), g_holds.end());
        t_slot->hold(false);
    }
    close(hold->wake);
    delete hold;
}

void daemon_holds_release_all(void) {
    std::lock_guard<std::mutex> lock(g_connections);
    uint64_t one = 1;
    for (Hold* hold : g_holds) {
        ssize_t ignored = write(hold->wake, &one, sizeof one);
        (void)ignored;
    }
}

void daemon_after_answer(std::function<void()> action) {
    if (t_afterAnswer)
        t_afterAnswer->push_back(std::move(action));
    else
        action();  // not inside a request: nothing to wait for
}
