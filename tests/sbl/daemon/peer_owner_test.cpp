// The owner of a loopback caller's socket, and which login names a caller may claim.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sbl/daemon/daemon_auth.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace {

// A listening socket of the family on loopback; the port is handed back.
int listenOn(int family, int* port) {
    int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&ss);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;  // dual stack: IPv4 callers arrive as mapped addresses
        len = sizeof *in6;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, 4) != 0) return -1;
    len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return fd;
}

// How the caller reaches the listener: an IPv4 socket to 127.0.0.1, an IPv6 socket to ::1, or
// an IPv6 socket to the mapped address ::ffff:127.0.0.1 (its socket is in the IPv6 table, while
// the listener sees an IPv4 peer).
enum Caller { TO_V4, TO_V6, TO_MAPPED };

// Connects as uid in a child process and keeps the connection open until the parent closes
// *release; the parent's accepted socket is handed back.
int acceptFrom(int listener, int port, Caller how, uid_t uid, pid_t* child, int* release) {
    bool v6 = how != TO_V4;
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
    *child = fork();
    if (*child == 0) {
        if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
        int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        int rc;
        if (v6) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_addr = in6addr_loopback;
            if (how == TO_MAPPED) inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
            to.sin6_port = htons(port);
            rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        char c = rc == 0 ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        close(hold[1]);
        char done;
        (void)!read(hold[0], &done, 1);  // until the parent closes its end
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    *release = hold[1];
    char c = 0;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    return c == 'y' ? accept(listener, nullptr, nullptr) : -1;
}

class PeerOwner : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
    }
};

// Each lookup on its own (the kernel's query, the table read that serves where the query is
// not available) and the default must find the same owner for every way a caller can arrive.
TEST_F(PeerOwner, FoundForEachFamilyAndUidByEitherLookup) {
    struct Case {
        int listenFamily;
        Caller caller;
        uid_t uid;
    } cases[] = {
        {AF_INET, TO_V4, 0},     {AF_INET, TO_V4, 1001}, {AF_INET6, TO_V4, 1001},
        {AF_INET6, TO_V6, 1001}, {AF_INET6, TO_V6, 0},   {AF_INET6, TO_MAPPED, 1001},
    };
    for (PeerLookup how : {PEER_LOOKUP_QUERY, PEER_LOOKUP_TABLES, PEER_LOOKUP_DEFAULT}) {
        for (const Case& c : cases) {
            int port = 0;
            int listener = listenOn(c.listenFamily, &port);
            ASSERT_GE(listener, 0);
            pid_t child = 0;
            int release = -1;
            int fd = acceptFrom(listener, port, c.caller, c.uid, &child, &release);
            ASSERT_GE(fd, 0);
            uid_t owner = 12345;
            EXPECT_EQ(peer_socket_owner(fd, &owner, how), PEER_LOCAL)
                << "lookup " << how << " family " << c.listenFamily << " caller " << c.caller;
            EXPECT_EQ(owner, c.uid)
                << "lookup " << how << " family " << c.listenFamily << " caller " << c.caller;
            close(release);
            close(fd);
            close(listener);
            kvtest::WaitChildWithin(child, "the connecting child", std::chrono::seconds(60));
        }
    }
}

TEST(ClaimedUser, RootMayClaimAnyNameOthersOnlyTheirOwn) {
    struct Case {
        uid_t peer;
        const char* claimed;
        int expected;
    } cases[] = {
        {0, "root", 0},       {0, "nobody", 0},      {0, "no-such-user-kv", 0},
        {65534, "nobody", 0}, {65534, "root", 401},  {65534, "no-such-user-kv", 401},
        {65534, "", 401},     {65534, nullptr, 401}, {1001, "root", 401},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_claimed_user(c.peer, c.claimed), c.expected)
            << c.peer << " claims " << (c.claimed ? c.claimed : "(null)");
}

}  // namespace
