// The TLS handshake of a daemon connection is bounded by the receive time-out: a peer that
// connects and says nothing holds its connection's thread and slot no longer than a request
// that never arrives would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_https.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/daemon_soap.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"
#include <stdsoap2.h>

namespace {

constexpr int kReceiveSeconds = 2;

TEST(TlsHandshake, AnIdlePeerIsDroppedWithinTheReceiveTimeout) {
    ASSERT_EQ(getuid(), 0u) << "needs root";
    KV_REQUIRE(credtest::enterPrivateNamespaces(true));
    ASSERT_TRUE(soaptest::enterPrivateNetwork());
    const std::string dir = credtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    auto settings = credtest::credentialFiles(dir);
    settings.push_back({"daemon-trace-log-file", dir + "/kelvaned.trace"});
    settings.push_back({"daemon-request-receive-timeout", std::to_string(kReceiveSeconds)});
    ASSERT_TRUE(credtest::loadConfig(dir, settings));

    qapitest::Pki pki = qapitest::makePki();
    const std::string pem = dir + "/kelvaned.pem";
    {
        std::ofstream out(pem);
        out << std::ifstream(pki.keyFile).rdbuf() << std::ifstream(pki.certFile).rdbuf();
    }
    ASSERT_EQ(chmod(pem.c_str(), 0600), 0);
    qapitest::removePki(pki);

    soap_ssl_init();
    struct soap* server = soap_new();
    ASSERT_EQ(daemon_server_ssl(server, pem.c_str(), false), 0);
    server->bind_flags = SO_REUSEADDR;
    ASSERT_TRUE(soap_valid_socket(soap_bind(server, "127.0.0.1", 0, 10)));
    // As the daemon's listening context has them: answers may take a minute to be sent.
    server->recv_timeout = 60;
    server->send_timeout = 60;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(server->master, reinterpret_cast<sockaddr*>(&sa), &len);

    // Connects and sends nothing, not even the first message of a handshake.
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    server->accept_timeout = 30;
    ASSERT_TRUE(soap_valid_socket(soap_accept(server)));
    struct soap* connection = soap_copy(server);
    ASSERT_NE(connection, nullptr);
    server->socket = SOAP_INVALID_SOCKET;

    int served = 0;
    kvtest::BoundedThread serving([&] { served = kvx_serve_connection(connection, true); });
    // The runtime's own bound would be a minute; the receive time-out is 2 s.
    serving.join("the handshake of a silent peer", std::chrono::seconds(20));
    EXPECT_NE(served, SOAP_OK);
    release_soap_copy(connection);
    close(silent);
    soap_free(server);
}

}  // namespace
