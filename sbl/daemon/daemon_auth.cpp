// The daemon password check and the check of the claimed login name.
//
// The basic-auth user id names the requesting user (job owner, root checks), and the daemon
// password is the same for every caller. So the password alone would let any local user who
// can read it act as root or as another user. For callers on this host the user id is
// therefore compared with the owner of the caller's socket.
//
// The owner is asked of the kernel for exactly that connection (a socket-diagnostics query by
// its four addresses and ports), which costs the same however many sockets the host has. Every
// request authenticates, most of them several times on their way through master and child
// daemons, so a read of the whole socket tables is kept only for kernels without the query.
//
// Only a socket some process still holds has an owner worth the name. Once the caller has
// closed its end, the kernel keeps the connection as an orphan (FIN-WAIT, then TIME-WAIT) with
// no inode, and a TIME-WAIT entry shows root as its owner whoever closed it: a user who sends
// a request as root and closes at once would be served as root. An entry without an inode,
// whatever uid it shows, is an unknown owner.
#include "sbl/daemon/daemon_auth.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <vector>

#include "log/trace.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/core/pwfile.h"
#include <stdsoap2.h>

namespace {

// An address and port as the kernel's socket tables print them: the 32-bit words of the
// address in host order (one word for IPv4), the port in host order.
struct TableAddr {
    bool v6 = false;
    uint32_t words[4] = {0, 0, 0, 0};
    unsigned port = 0;
};

// IPv4-mapped IPv6 addresses are IPv4 peers: the other end's socket is in the IPv4 table.
bool fromSockaddr(const sockaddr_storage& ss, TableAddr* out) {
    if (ss.ss_family == AF_INET) {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&ss);
        out->v6 = false;
        out->words[0] = in->sin_addr.s_addr;
        out->port = ntohs(in->sin_port);
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
        out->port = ntohs(in6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            out->v6 = false;
            memcpy(&out->words[0], &in6->sin6_addr.s6_addr[12], 4);
        } else {
            out->v6 = true;
            memcpy(out->words, in6->sin6_addr.s6_addr, 16);
        }
        return true;
    }
    return false;
}

bool sameAddr(const TableAddr& a, const TableAddr& b) {
    if (a.v6 != b.v6 || a.port != b.port) return false;
    int n = a.v6 ? 4 : 1;
    for (int i = 0; i < n; ++i)
        if (a.words[i] != b.words[i]) return false;
    return true;
}

// "0100007F:1F90" -> address words and port.
bool parseTableAddr(const char* text, bool v6, TableAddr* out) {
    const char* colon = strchr(text, ':');
    size_t hexLen = v6 ? 32 : 8;
    if (!colon || (size_t)(colon - text) != hexLen) return false;
    out->v6 = v6;
    for (size_t i = 0; i < hexLen / 8; ++i) {
        char word[9];
        memcpy(word, text + 8 * i, 8);
        word[8] = '\0';
        char* end = nullptr;
        out->words[i] = (uint32_t)strtoul(word, &end, 16);
        if (*end) return false;
    }
    char* end = nullptr;
    out->port = (unsigned)strtoul(colon + 1, &end, 16);
    return *end == '\0';
}

// Looks for the socket whose local end is peer and remote end is ours.
bool findInTable(const char* path, bool v6, const TableAddr& peer, const TableAddr& ours,
                 uid_t* uid) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[512];
    bool found = false;
    if (fgets(line, sizeof line, f)) {  // header line
        while (!found && fgets(line, sizeof line, f)) {
            char local[64], remote[64];
            unsigned state = 0, owner = 0;
            unsigned long inode = 0;
            if (sscanf(line, " %*d: %63s %63s %x %*s %*s %*s %u %*d %lu", local, remote, &state,
                       &owner, &inode) != 5)
                continue;
            TableAddr l, r;
            if (!parseTableAddr(local, v6, &l) || !parseTableAddr(remote, v6, &r)) continue;
            // An entry without an inode is one no process holds (orphaned, TIME-WAIT): its uid
            // column says nothing of the caller.
            if (sameAddr(l, peer) && sameAddr(r, ours) && inode != 0) {
                *uid = (uid_t)owner;
                found = true;
            }
        }
    }
    fclose(f);
    return found;
}

// The same address as ours, seen from the other side's table family.
TableAddr asFamily(const TableAddr& a, bool v6) {
    if (a.v6 == v6) return a;
    TableAddr m = a;
    m.v6 = v6;
    if (v6) {  // IPv4 -> IPv4-mapped
        uint32_t v4 = a.words[0];
        unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        memcpy(bytes + 12, &v4, 4);
        memcpy(m.words, bytes, 16);
    }
    return m;
}

// ----- the kernel's socket-diagnostics query -----

// QUERY_ORPHAN: the socket is there, but no process holds it any more (no inode).
enum QueryResult { QUERY_FOUND, QUERY_ORPHAN, QUERY_NOT_FOUND, QUERY_UNAVAILABLE };

// How long one answer may take: the kernel answers at once, so this only bounds a kernel that
// accepts the request but never replies.
const int kQueryReplyMillis = 1000;

// Asks for the TCP socket whose local end is peer and whose remote end is ours, in the table
// of the given family (addresses as in the socket tables, see TableAddr).
QueryResult queryOwner(bool v6, const TableAddr& peer, const TableAddr& ours, uid_t* uid) {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return QUERY_UNAVAILABLE;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
    message.header.nlmsg_seq = 1;
    inet_diag_req_v2& r = message.request;
    r.sdiag_family = v6 ? AF_INET6 : AF_INET;
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0u;
    r.id.idiag_sport = htons((uint16_t)peer.port);
    r.id.idiag_dport = htons((uint16_t)ours.port);
    // The tables print each 32-bit word of an address in host order: the words as they lie in
    // memory are the address bytes in network order, which is what the query takes.
    memcpy(r.id.idiag_src, peer.words, v6 ? 16 : 4);
    memcpy(r.id.idiag_dst, ours.words, v6 ? 16 : 4);
    r.id.idiag_if = 0;
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    QueryResult result = QUERY_UNAVAILABLE;
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == (ssize_t)sizeof message) {
        alignas(nlmsghdr) char reply[8192];
        pollfd wait = {fd, POLLIN, 0};
        ssize_t got = -1;
        if (poll(&wait, 1, kQueryReplyMillis) == 1) got = recv(fd, reply, sizeof reply, 0);
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(reply); got > 0 && NLMSG_OK(h, got);
             h = NLMSG_NEXT(h, got)) {
            if (h->nlmsg_type == NLMSG_ERROR) {
                const nlmsgerr* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                // No such socket is an answer; anything else means the query cannot be used.
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == -ENOENT)
                    result = QUERY_NOT_FOUND;
                break;
            }
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const inet_diag_msg* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (found->idiag_inode == 0 || found->idiag_state == TCP_TIME_WAIT) {
                    result = QUERY_ORPHAN;
                } else {
                    *uid = (uid_t)found->idiag_uid;
                    result = QUERY_FOUND;
                }
                break;
            }
        }
    }
    close(fd);
    return result;
}

// The peer's socket is in the table of its own family; an IPv4 peer may also be an IPv6
// socket speaking to a mapped address.
QueryResult queryPeer(const TableAddr& peer, const TableAddr& ours, uid_t* uid) {
    QueryResult r = queryOwner(peer.v6, peer, asFamily(ours, peer.v6), uid);
    if (r != QUERY_NOT_FOUND || peer.v6) return r;
    return queryOwner(true, asFamily(peer, true), asFamily(ours, true), uid);
}

bool findInTables(const TableAddr& peer, const TableAddr& ours, uid_t* uid) {
    const char* table = peer.v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    if (findInTable(table, peer.v6, peer, asFamily(ours, peer.v6), uid)) return true;
    return !peer.v6 &&
           findInTable("/proc/net/tcp6", true, asFamily(peer, true), asFamily(ours, true), uid);
}

bool isLocalAddress(const TableAddr& peer) {
    if (!peer.v6) {
        unsigned char first;
        memcpy(&first, &peer.words[0], 1);
        if (first == 127) return true;
    } else {
        static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (memcmp(peer.words, loop6, 16) == 0) return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: treat as local, i.e. check it
    bool local = false;
    for (ifaddrs* i = list; i && !local; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        sockaddr_storage ss{};
        if (i->ifa_addr->sa_family == AF_INET)
            memcpy(&ss, i->ifa_addr, sizeof(sockaddr_in));
        else if (i->ifa_addr->sa_family == AF_INET6)
            memcpy(&ss, i->ifa_addr, sizeof(sockaddr_in6));
        else
            continue;
        TableAddr a;
        if (!fromSockaddr(ss, &a)) continue;
        a.port = peer.port;
        local = sameAddr(a, peer);
    }
    freeifaddrs(list);
    return local;
}

}  // namespace

int peer_socket_owner(int fd, uid_t* uid, PeerLookup how) {
    sockaddr_storage peerSs{}, ourSs{};
    socklen_t len = sizeof peerSs;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peerSs), &len) != 0) return PEER_UNKNOWN_LOCAL;
    len = sizeof ourSs;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ourSs), &len) != 0) return PEER_UNKNOWN_LOCAL;
    TableAddr peer, ours;
    if (!fromSockaddr(peerSs, &peer) || !fromSockaddr(ourSs, &ours)) return PEER_UNKNOWN_LOCAL;
    // Our socket may be of the other family than the peer's (an IPv6 listener serving an IPv4
    // caller): the peer is looked for as its own family sees it.
    bool found = false;
    QueryResult r = how == PEER_LOOKUP_TABLES ? QUERY_UNAVAILABLE : queryPeer(peer, ours, uid);
    if (r == QUERY_FOUND)
        found = true;
    else if (r == QUERY_UNAVAILABLE && how != PEER_LOOKUP_QUERY)
        found = findInTables(peer, ours, uid);
    if (found) return PEER_LOCAL;
    return isLocalAddress(peer) ? PEER_UNKNOWN_LOCAL : PEER_REMOTE;
}

int check_claimed_user(uid_t peerUid, const char* user) {
    if (peerUid == 0) return 0;
    if (!user || !*user) return 401;
    std::vector<char> buffer(16384);
    passwd entry{}, *result = nullptr;
    if (getpwnam_r(user, &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return 401;
    return result->pw_uid == peerUid ? 0 : 401;
}

int authenticate(struct soap* soap) {
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_SOAP, "kelvaned :authenticate : start\n");
    char* user = nullptr;
    char* password = nullptr;
    int ret = get_userpass(KVX_DAEMON_ENTRY, &user, &password, 1);
    if (ret != 0) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                  "kelvaned :authenticate : Failed to get daemon password from the file\n");
    } else if (!soap->userid || !soap->passwd || !password ||
               strlen(soap->passwd) != strlen(password) ||
               CRYPTO_memcmp(soap->passwd, password, strlen(password)) != 0) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                  "kelvaned :authenticate: Authentication Failure\n");
        ret = 401;
    } else {
        uid_t peerUid = 0;
        int where = daemon_connection_owner(soap->socket, &peerUid);
        if (where == PEER_UNKNOWN_LOCAL ||
            (where == PEER_LOCAL && check_claimed_user(peerUid, soap->userid) != 0)) {
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                      "kelvaned :authenticate: user %s not allowed for caller uid %d\n",
                      soap->userid, where == PEER_LOCAL ? (int)peerUid : -1);
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                      "kelvaned :authenticate: Authentication Failure\n");
            ret = 401;
        } else {
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
                      "kelvaned :authenticate: authentication done for %s\n", soap->userid);
        }
    }
    free(user);
    if (password) {
        OPENSSL_cleanse(password, strlen(password));
        free(password);
    }
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_SOAP,
              "kelvaned :authenticate : exit ret = %d\n", ret);
    return ret;
}
