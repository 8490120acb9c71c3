// The master daemon's SOAP side: the accept loop, the per-connection thread body and the
// command-line service's operation functions (__KVXCLI__..., declared by the generated
// soap/soapStub.h and called by its dispatcher).
#pragma once

struct soap;

// Serves the bound server context until the daemon must stop (daemonState): one pass
// per accepted connection or accept time-out. Each connection is served by a thread of its
// own, which the loop joins; once it stops serving it waits for its connection threads (10
// seconds at most, connection_threads.h) before it returns. Returns 0.
int kvx_accept_loop(struct soap* server);

// Makes the accept loop look at the daemon state now rather than at the end of its wait
// (async-signal-safe).
void kvx_wake_accept_loop(void);

// Thread body for one accepted connection (a soap_copy of the server context, which it owns
// and releases).
void* process_request(void* connection);

// Releases a connection context made by soap_copy: its SOAP memory, buffers and socket, then
// the copy itself.
void release_soap_copy(struct soap* copy);
