// The owner of a loopback caller's socket, and which login names a caller may claim.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/daemon_soap.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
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

// How the caller's end of the connection stands when the daemon looks its owner up.
enum ClientEnd {
    END_OPEN,         // connected, waiting for the answer
    END_HALF_CLOSED,  // its sending side shut down, the socket still held
    END_CLOSED,       // closed at once after sending: an orphan of the kernel's
    END_SHUT_CLOSED,  // closed once its shut-down sending side was acknowledged: the kernel
                      // keeps a TIME-WAIT entry for it, which shows uid 0
    END_RESET,        // closed with a reset: no socket of the caller's is left at all
};

const char* endName(ClientEnd end) {
    switch (end) {
        case END_OPEN:
            return "open";
        case END_HALF_CLOSED:
            return "half-closed";
        case END_CLOSED:
            return "closed";
        case END_SHUT_CLOSED:
            return "shut down, then closed";
        case END_RESET:
            return "reset";
    }
    return "?";
}

const char* const kDaemonPassword = "pw-Owner7";
const char* const kBasicRoot = "cm9vdDpwdy1Pd25lcjc=";  // root:pw-Owner7

// A daemon stop asked as root with the daemon password, over HTTP: what a user who knows the
// password would send to pass for root.
std::string stopAsRoot() {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
        "<KVXCLI:DaemonStopForce><force>false</force></KVXCLI:DaemonStopForce>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nAuthorization: Basic " + kBasicRoot +
           "\r\nConnection: close\r\nSOAPAction: \"\"\r\n\r\n" + body;
}

// The HTTP status of the answer read from fd until the daemon closes it; 0 when none came.
int answerStatus(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 60000) != 1) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, (size_t)n);
    }
    int status = 0;
    return sscanf(reply.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

// The caller's side: a child process of uid that connects, sends the stop request and leaves
// its end as asked. An open or half-closed caller then reads the answer and exits with 0 for
// HTTP 200, 1 for 401 and 2 for anything else; the others exit at once.
pid_t startCaller(int port, uid_t uid, ClientEnd end) {
    pid_t child = fork();
    if (child != 0) return child;
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(120);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) _exit(121);
    const std::string request = stopAsRoot();
    if (write(fd, request.data(), request.size()) != (ssize_t)request.size()) _exit(122);
    if (end == END_RESET) {
        linger hard = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    if (end == END_SHUT_CLOSED) {
        shutdown(fd, SHUT_WR);
        // Closed only in FIN-WAIT-2, when the kernel turns the socket it gives up into a
        // TIME-WAIT entry at once.
        for (int i = 0; i < 60000; ++i) {
            tcp_info info{};
            socklen_t length = sizeof info;
            if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) _exit(123);
            if (info.tcpi_state == TCP_FIN_WAIT2) break;
            usleep(1000);
        }
    }
    if (end == END_CLOSED || end == END_SHUT_CLOSED || end == END_RESET) {
        close(fd);
        _exit(0);
    }
    if (end == END_HALF_CLOSED) shutdown(fd, SHUT_WR);
    const int status = answerStatus(fd);
    _exit(status == 200 ? 0 : status == 401 ? 1 : 2);
}

// The daemon password in a private store, the daemon's state as a running master's.
class DeadPeer : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", kDaemonPassword, 1), 0);
        daemonMaster = 1;
        // The answer to a caller that has gone must not end the test program.
        oldPipe_ = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        signal(SIGPIPE, oldPipe_);
        daemonState = DAEMON_RUNNING;
    }
    std::string dir_;
    sighandler_t oldPipe_ = SIG_DFL;
};

// The owner is looked up only once the caller's end stands as the row says (for a closed one,
// after its process has ended): a socket no process holds any more has no owner, whatever uid
// the kernel shows for it, and a request on it is refused as one of an unknown local caller.
// The stop request claims root: served only for a live socket of root's.
TEST_F(DeadPeer, AnOwnerIsOnlyTakenFromASocketAProcessStillHolds) {
    struct Case {
        uid_t uid;
        ClientEnd end;
        bool served;  // the stop is served: a live socket of root's
    } cases[] = {
        {0, END_OPEN, true},
        {1001, END_OPEN, false},
        {0, END_HALF_CLOSED, true},
        {1001, END_HALF_CLOSED, false},
        {0, END_CLOSED, false},
        {1001, END_CLOSED, false},
        {1001, END_SHUT_CLOSED, false},
        {1001, END_RESET, false},
    };
    for (const Case& c : cases) {
        const std::string row =
            std::string(endName(c.end)) + " caller of uid " + std::to_string(c.uid);
        SCOPED_TRACE(row);
        daemonState = DAEMON_RUNNING;
        int port = 0;
        int listener = listenOn(AF_INET, &port);
        ASSERT_GE(listener, 0);
        pid_t child = startCaller(port, c.uid, c.end);
        ASSERT_GT(child, 0);
        pollfd incoming = {listener, POLLIN, 0};
        ASSERT_EQ(poll(&incoming, 1, 60000), 1) << "the caller did not connect";
        int fd = accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        close(listener);
        const bool gone = c.end == END_CLOSED || c.end == END_SHUT_CLOSED || c.end == END_RESET;
        int callerStatus = -1;
        if (gone)
            callerStatus = kvtest::WaitChildWithin(child, "the caller", std::chrono::seconds(60));
        if (c.end != END_OPEN && c.end != END_RESET) {
            // The caller's end of sending has arrived: the request is whole and the caller's
            // socket is in the state the row names.
            pollfd hangup = {fd, POLLRDHUP, 0};
            ASSERT_EQ(poll(&hangup, 1, 60000), 1) << "no end of sending from the caller";
        }
        const bool live = !gone;
        for (PeerLookup how : {PEER_LOOKUP_QUERY, PEER_LOOKUP_TABLES}) {
            uid_t owner = 12345;
            const int where = peer_socket_owner(fd, &owner, how);
            if (live) {
                EXPECT_EQ(where, PEER_LOCAL) << "lookup " << how;
                EXPECT_EQ(owner, c.uid) << "lookup " << how;
            } else {
                EXPECT_EQ(where, PEER_UNKNOWN_LOCAL) << "lookup " << how << ", owner " << owner;
            }
        }
        // The daemon serves the request now: the connection's owner is looked up after the
        // caller's end stands as above.
        struct soap* connection = soap_new();
        ASSERT_NE(connection, nullptr);
        connection->socket = fd;
        kvx_serve_connection(connection);
        release_soap_copy(connection);
        EXPECT_EQ(daemonState, c.served ? DAEMON_STOPPING : DAEMON_RUNNING);
        if (live) {
            const int status =
                kvtest::WaitChildWithin(child, "the caller", std::chrono::seconds(60));
            ASSERT_TRUE(WIFEXITED(status));
            // The runtime sends no fault to a caller that has stopped sending: a refused
            // half-closed caller gets no answer at all, never a served one.
            if (c.served || c.end == END_OPEN)
                EXPECT_EQ(WEXITSTATUS(status), c.served ? 0 : 1) << "0: HTTP 200, 1: HTTP 401";
            else
                EXPECT_NE(WEXITSTATUS(status), 0) << "served as root";
        } else {
            EXPECT_TRUE(WIFEXITED(callerStatus) && WEXITSTATUS(callerStatus) == 0);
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
