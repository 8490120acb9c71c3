// Who may talk to kelvaned: the daemon password check of every SOAP operation, and the check
// that a caller on this host claims only its own login name.
#pragma once

#include <sys/types.h>

struct soap;

// Result of peer_socket_owner.
enum {
    PEER_LOCAL = 0,         // the peer is a socket of this host; *uid is its owner
    PEER_REMOTE = 1,        // the peer address is not one of this host's
    PEER_UNKNOWN_LOCAL = 2  // a local address, but no socket of this host matches the peer
};

// Owner of the socket at the other end of the connection on fd, found in the host's TCP
// socket tables (/proc/net/tcp and tcp6) as the socket whose local address:port is the peer's
// and whose remote address:port is ours.
int peer_socket_owner(int fd, uid_t* uid);

// 0 when a caller whose socket belongs to peerUid may claim the login name user: root may
// claim any name (the master daemon forwards for the jobs' owners), anyone else only a name
// whose password-database entry has its uid. 401 otherwise.
int check_claimed_user(uid_t peerUid, const char* user);

// 0 when the request may proceed; 401 when the basic-auth user id or password is missing, the
// password is not the daemon password, or a caller on this host claims a name not its own;
// the credential store's status when the daemon password cannot be read.
int authenticate(struct soap* soap);
