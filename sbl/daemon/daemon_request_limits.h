// What one connection to a daemon may cost it: the bounds every connection thread serves its
// requests under, so that hostile or broken callers cannot take the daemon's memory or threads.
//
// - A request larger than "daemon-request-max-size" bytes is refused: a declared length above
//   it before a byte of the body is read, a body without a declared length (chunked) once it
//   grows past it: HTTP 413 both.
// - A request whose HTTP basic-authentication password is not the daemon password is refused
//   with 401 as soon as its headers are read, before its body is read. A request without
//   credentials is read within these bounds, and its operation answers it (401 from every
//   operation that authenticates its caller).
// - A request must arrive whole within "daemon-request-receive-timeout" seconds.
// - An element of a request with more than kMaxRequestAttributesPerElement attributes
//   (namespace declarations included) is refused with a SOAP fault as it is read: the SOAP
//   runtime compares every attribute of an element with every other one, so a body of a few
//   hundred kilobytes with one element of 50,000 attributes would take seconds of the daemon's
//   time, as the runtime's own bounds keep arrays, nesting and strings from doing. A request
//   that is not well-formed XML as libxml2 reads it is refused the same way, before anything of
//   it is served (the runtime would take a wrong end tag for the right one), and so is one that
//   declares a document type or holds a name longer than kMaxRequestNameBytes; a body whose
//   declared length has arrived and that is no complete document is refused at once. The fault
//   is the sender's, in the version of the request's envelope (1.1 when it has none), its words
//   the same for the same request (sbl/daemon/request_xml_check.h). A body in another encoding
//   than UTF-8 (UTF-16) is refused with HTTP 415, the fault naming the encoding.
// - At most "daemon-max-connections" connections are served at once, and at most
//   "daemon-max-connections-per-peer" of one caller: a local caller is told apart by the owner
//   of its socket (root's callers are one caller like any other), a remote one by its
//   address. A connection above a cap is answered with HTTP 503 and closed at once (over TLS
//   closed before its handshake). Only root's connections above the caps have two slots kept
//   for them, where a daemon status or stop request is served (read within a few seconds; any
//   other request gets HTTP 503): the administrator can always look at and stop the daemon.
// - Over TLS the handshake is made by the connection's own thread once the connection has its
//   slot, within the receive time-out: a silent or slow peer holds up nobody else.
#pragma once

#include <sys/types.h>

#include <stddef.h>

#include <functional>
#include <string>

struct soap;

// Far above any real request (an envelope declares some eight namespaces), far below what
// costs the runtime noticeable time.
constexpr size_t kMaxRequestAttributesPerElement = 100;
// The longest element or attribute name ("prefix:name") the SOAP runtime reads whole: it keeps
// a name in a buffer of 1,024 bytes and would cut a longer one, and then no longer know the
// element.
constexpr size_t kMaxRequestNameBytes = 1023;

// The bounds as configured (configuration defaults where the library has none).
struct DaemonRequestLimits {
    size_t maxRequestBytes;
    int receiveTimeoutSeconds;
    int maxConnections;
    int maxConnectionsPerPeer;
};
DaemonRequestLimits daemon_request_limits(void);

// Serves one accepted connection (as soap_serve does) under the bounds, after its TLS handshake
// when `tls`; the caller still owns and releases the context. Returns soap_serve's result, 503
// when the connection was refused, the runtime's error when the handshake failed.
int kvx_serve_connection(struct soap* soap, bool tls = false);

// The generated dispatcher of one request (soap_serve_request), compiled with the web-service
// handlers it calls, which stand above the daemon: they hand it over as the program starts.
// Until then a request is answered as an operation this daemon does not know.
using SoapRequestDispatcher = int (*)(struct soap* soap);
bool set_soap_request_dispatcher(SoapRequestDispatcher dispatcher);

// An operation that is declared but not served answers -1, which the SOAP runtime also takes for
// a lost connection: the web-service handler notes it first, and kvx_serve_connection asks and
// sends the caller a fault instead of closing the connection unanswered.
void kvx_note_not_implemented(void);
// True once after this thread's operation noted it.
bool kvx_take_not_implemented(void);

// In a child daemon, right after its fork: the connections the master was serving are the
// master's; the child counts its own from none (the master's connection that the child inherits
// counts for neither).
void daemon_connections_forget_in_child(void);

// The lock of the connection counts, taken around the fork of a child daemon so that no other
// thread holds it in the child's copy.
void daemon_connections_lock(void);
void daemon_connections_unlock(void);

// Which caller a connection counts for under the per-peer cap ("uid N" for a socket of this
// host owned by user N, root included; "address A" for a remote one). Exposed for the tests.
std::string daemon_connection_peer(int fd);

// peer_socket_owner of a connection (its result, *uid set): for the connection this thread
// serves, the look-up its slot made when the connection was accepted; else asked now.
int daemon_connection_owner(int fd, uid_t* uid);

// The connections a caller holds that count under the caps, and root's kept slots in use above
// them: what the caps decide on. Exposed for the tests.
int daemon_connections_counted(const std::string& peer);
int daemon_kept_slots_in_use(void);

// Held requests. A request whose answer waits for something (a status poll waiting for its
// job to change) does not count towards the caps while it waits: a held poll must never make
// the daemon refuse a connection it would serve without the wait. What bounds the held
// requests is what they wait for (one poll of a running job at a time); a stop tells every
// held request to answer.
//
// daemon_hold_begin marks the calling thread's connection as held and returns a descriptor
// that becomes readable when the daemon stops; -1 when the connection cannot be held (it was
// not served by kvx_serve_connection, or no descriptor can be had): then answer at once.
// daemon_hold_end ends the mark: the connection counts again.
int daemon_hold_begin(void);
void daemon_hold_end(void);
void daemon_holds_release_all(void);

// Runs `action` on the calling thread once the answer of the request being served has been
// sent (or could not be): work the caller need not wait for.
void daemon_after_answer(std::function<void()> action);
