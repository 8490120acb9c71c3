// How every client of kelvaned reaches it: the daemon's URL on this host, the HTTP basic-auth
// credentials of a call, the client side of HTTPS, and the one numbered line that reports a
// failed call; and the checked opening of a TLS file, which the daemon's server side of HTTPS
// (sbl/daemon/daemon_https.h) shares. The storage layer's own loopback calls to the daemon use
// it too, hence it lies below them.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

#include <functional>
#include <string>

struct soap;

// Size of the process-wide URL buffer.
#define DAEMON_URL_SIZE 256

// The last URL built by server_addr_init ("http://localhost:PORT" or "https://localhost:PORT").
extern char g_daemonServerURL[DAEMON_URL_SIZE];

// Builds the daemon's URL from the configuration (g_useHttps_daemon and the port of that
// scheme) into g_daemonServerURL; 0.
int server_addr_init(void);

// Stores user id and password as the HTTP basic-auth credentials of the client context (both
// required). The context refers to the two texts, so they must outlive the call; callers erase
// the password after it.
void set_daemon_credentials(struct soap* soap, const char* userid, const char* passwd);

// Makes the context's connections look the host up through kv_name_lookup
// (common/name_lookup.h) instead of in the calling thread, which a fork of a child daemon by
// another thread could catch half-way; the daemon's own loopback calls use it. Plain HTTP
// only: an HTTPS connection is checked against the host's name and looks it up as before.
void connect_through_name_lookup(struct soap* soap);

// Client side of HTTPS to the daemon: the daemon must show a certificate that the trusted
// authority file named by "kvx-daemon-certificate-path" signed (the daemon's own self-signed
// certificate in that file does) and whose name matches the URL's host; only TLS 1.2 or newer
// when strong ciphers are enforced. Returns 0 or the SOAP error of the set-up. The SSL library
// must have been initialised (soap_ssl_init) once before.
int set_daemon_client_ssl(struct soap* soap);

// Refusals. Above its caps the daemon refuses a connection before it reads anything of it:
// over HTTP with the status 503, over HTTPS by closing it before the TLS handshake. Such a call
// reached no operation, so a client may make it again, whatever it asked; any other failure
// may have reached one.
//
// Whether this thread's last call on the context (made through daemon_call_until_taken; over
// HTTPS set up by set_daemon_client_ssl) was refused so.
bool daemon_call_refused(const struct soap* soap);
// Makes `call` (one client call on the context) until the daemon takes it: again after each
// refusal, after a wait that grows from 20 ms, doubling up to a second, as long as the next try
// begins before `deadlineMs` (daemon_clock_ms's clock) and `givenUp` (when given) says no, also
// asked after each wait. Each try carries the credentials the context had at the start. The
// SOAP status of the last try.
int daemon_call_until_taken(struct soap* soap, long deadlineMs, const std::function<int()>& call,
                            const std::function<bool()>& givenUp = nullptr);
// The same for up to a minute: a call of the daemon's own, for a command that runs.
int daemon_call_within_a_minute(struct soap* soap, const std::function<int()>& call);
// Milliseconds of a monotonic clock.
long daemon_clock_ms(void);

// Prints the failure of a client call as one line on standard output, numbered
// "%04d-%03d" with first and second.
void print_transport_error(struct soap* soap, int first, int second);

// The line print_transport_error prints for a SOAP error number (exposed for the tests).
void format_transport_error(int error, int first, int second, char* buffer, unsigned size);

// Opens a TLS key, certificate or trusted-authority file for reading without blocking in the
// open (a FIFO would block there for good) and checks what it is: the descriptor, reading as
// usual, when it is a regular file of at most maxBytes (its status in *st); else -1 with the
// reason in *why (the system's words, or what the file is: a FIFO, a directory, a device).
int daemon_open_tls_file(const char* path, size_t maxBytes, struct stat* st, std::string* why);
