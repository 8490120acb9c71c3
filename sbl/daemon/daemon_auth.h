// Who may talk to kelvaned: the daemon password check of every SOAP operation, and the check
// that a caller on this host claims only its own login name.
#pragma once

#include <sys/types.h>

struct soap;

// Result of peer_socket_owner.
enum {
    PEER_LOCAL = 0,         // the peer is a socket of this host; *uid is its owner
    PEER_REMOTE = 1,        // the peer address is not one of this host's
    PEER_UNKNOWN_LOCAL = 2  // a local address, but no socket of this host that a process
                            // still holds matches the peer (none, or one its caller closed)
};

// How peer_socket_owner finds the peer's socket: the kernel's query for that one connection,
// with the socket tables read only where the query is not available (the default); or one of
// the two alone.
enum PeerLookup { PEER_LOOKUP_DEFAULT, PEER_LOOKUP_QUERY, PEER_LOOKUP_TABLES };

// Owner of the socket at the other end of the connection on fd: the socket of this host whose
// local address:port is the peer's and whose remote address:port is ours, asked of the kernel
// (socket diagnostics) or found in its TCP socket tables (/proc/net/tcp and tcp6). A socket
// that no process holds any more (orphaned after its close, TIME-WAIT) has no owner, whatever
// uid the kernel shows for it (root for a TIME-WAIT entry, whoever closed it).
int peer_socket_owner(int fd, uid_t* uid, PeerLookup how = PEER_LOOKUP_DEFAULT);

// 0 when a caller whose socket belongs to peerUid may claim the login name user: root may
// claim any name (the master daemon forwards for the jobs' owners), anyone else only a name
// whose password-database entry has its uid. 401 otherwise.
int check_claimed_user(uid_t peerUid, const char* user);

// 0 when the request may proceed; 401 when the basic-auth user id or password is missing, the
// password is not the daemon password, or a caller on this host claims a name not its own;
// the credential store's status when the daemon password cannot be read.
int authenticate(struct soap* soap);
