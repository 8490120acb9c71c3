// The server side of HTTPS in kelvaned: the TLS context of the listening SOAP context, made
// from the one file that holds the daemon's private key and certificate.
#pragma once

#include "sbl/core/daemon_transport.h"  // daemon_open_tls_file

struct soap;

// Sets up the server TLS context of `server` (no client authentication) from `keyFile`, the
// file named by "kvx-daemon-certificate-path"; with `strongCiphers` only TLS 1.2 or newer and
// TLS 1.2 suites with forward secrecy and authenticated encryption (a subset of the default
// list), else every TLS version and the library's default list. The file is opened without
// blocking and read once; one that is no regular file (a FIFO, a directory, a device) is
// refused, the trace naming it and what it is. A key file
// that users other than its owner can read is used, with a warning naming it in the trace and
// on standard error (still the starting terminal's at this step of the start). On failure
// traces what failed, the file and the TLS library's reason, and returns non-zero. The SSL
// library must have been initialised (soap_ssl_init) once before.
int daemon_server_ssl(struct soap* server, const char* keyFile, bool strongCiphers);
