// The dataset commands' client of the daemon itself: the address, the credentials of the
// request being served, HTTPS against a daemon that serves only TLS 1.2 and newer, and a
// context that is reset between calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetLoopback.h"
#include "soap/soapH.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/commands/fake_loopback_daemon.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// One internal create of the snapshot name on the client's context.
int createOn(DatasetLoopback& client, const std::string& url, const char* name,
             _KVSnapshot__KVSnapshotCreateResponse& out) {
    struct soap* s = client.context();
    _KVXCLI__KVXInternalKVSnapshotCreate request;
    request.SnapshotCreateParams = soap_new_KVXCLI__KVXInternalSnapshotCreateParams(s);
    request.SnapshotCreateParams->SnapshotName = soap_strdup(s, name);
    return soap_call___KVXCLI__KVXInternalKVSnapshotCreate(s, url.c_str(), "", &request, out);
}

std::string pemWithKey(const qapitest::Pki& pki) {
    std::string path = pki.dir + "/daemon.pem";
    std::ofstream out(path);
    out << std::ifstream(pki.keyFile).rdbuf() << std::ifstream(pki.certFile).rdbuf();
    return path;
}

TEST(DatasetLoopback, LocalAddressFollowsTheDaemonsProtocolAndPort) {
    ASSERT_TRUE(optest::configure({}));
    g_contactHTTP_port_daemon = 4094;
    g_contactHTTPS_port_daemon = 4095;
    g_useHttps_daemon = 0;
    EXPECT_EQ(DatasetLoopback::localAddress(), "http://localhost:4094");
    g_useHttps_daemon = 1;
    EXPECT_EQ(DatasetLoopback::localAddress(), "https://localhost:4095");
    g_useHttps_daemon = 0;
}

// Each call carries the request's user and password, an empty SOAP action, and reaches the
// daemon over HTTP and over HTTPS whether or not strong ciphers are enforced: the daemon
// serves only TLS 1.2 and newer then, which a TLS 1 client could not reach.
TEST(DatasetLoopback, CallsCarryTheRequestsCredentialsOverEachProtocol) {
    ASSERT_EQ(getuid(), 0u) << "needs root for a private network namespace";
    ASSERT_EQ(qapitest::enterPrivateNetwork(), "");
    qapitest::Pki pki = qapitest::makePki();
    const std::string serverPem = pemWithKey(pki);
    struct Case {
        bool https;
        int strongCiphers;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}, Case{true, 0}}) {
        SCOPED_TRACE(std::string(c.https ? "https" : "http") + " strong " +
                     std::to_string(c.strongCiphers));
        ASSERT_TRUE(optest::configure({{"kvx-daemon-certificate-path", pki.caFile}}));
        loopbacktest::FakeLoopbackDaemon daemon(c.https ? serverPem : "", true);
        ASSERT_GT(daemon.port(), 0);
        g_useHttps_daemon = c.https ? 1 : 0;
        g_enforceStrongCiphers = c.strongCiphers;
        (c.https ? g_contactHTTPS_port_daemon : g_contactHTTP_port_daemon) = daemon.port();
        daemon.setReplies({{4, "created with a warning"}, {1, "refused"}});

        struct soap* request = soap_new();
        request->userid = "alice";
        request->passwd = "s3cret";
        DatasetLoopback client(request);
        soap_free(request);  // the client keeps copies

        const std::string url = DatasetLoopback::localAddress();
        for (const char* name : {"snapA", "snapB"}) {
            ASSERT_EQ(client.reset(), 0);
            ASSERT_TRUE(client.setCredentials());
            _KVSnapshot__KVSnapshotCreateResponse out;
            ASSERT_EQ(createOn(client, url, name, out), SOAP_OK) << client.context()->error;
            ASSERT_NE(out.Message, nullptr);
            EXPECT_EQ(DatasetLoopback::accepted(out.Message), std::string(name) == "snapA");
        }
        auto seen = daemon.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].snapshotName, "snapA");
        EXPECT_EQ(seen[1].snapshotName, "snapB");
        for (const auto& s : seen) {
            EXPECT_EQ(s.user, "alice");
            EXPECT_EQ(s.password, "s3cret");
            EXPECT_EQ(s.action, "");
        }
    }
    g_useHttps_daemon = 0;
    g_enforceStrongCiphers = 0;
    qapitest::removePki(pki);
}

// A daemon whose certificate the configured file did not sign is not talked to.
TEST(DatasetLoopback, RefusesADaemonItDoesNotTrust) {
    ASSERT_EQ(getuid(), 0u) << "needs root for a private network namespace";
    ASSERT_EQ(qapitest::enterPrivateNetwork(), "");
    qapitest::Pki pki = qapitest::makePki();
    ASSERT_TRUE(optest::configure({{"kvx-daemon-certificate-path", pki.otherCaFile}}));
    loopbacktest::FakeLoopbackDaemon daemon(pemWithKey(pki), true);
    g_useHttps_daemon = 1;
    g_contactHTTPS_port_daemon = daemon.port();
    DatasetLoopback client(nullptr);
    ASSERT_EQ(client.reset(), 0);
    ASSERT_TRUE(client.setCredentials());
    _KVSnapshot__KVSnapshotCreateResponse out;
    EXPECT_NE(createOn(client, DatasetLoopback::localAddress(), "snapA", out), SOAP_OK);
    EXPECT_TRUE(daemon.seen().empty());
    g_useHttps_daemon = 0;
    qapitest::removePki(pki);
}

TEST(DatasetLoopback, AnAnswerCountsAsSuccessWithoutAnErrorSeverity) {
    struct Case {
        bool message;
        int* severity;
        bool accepted;
    };
    int sev[] = {0, 1, 2, 3, 4, 5};
    const Case cases[] = {{false, nullptr, true}, {true, nullptr, true}, {true, &sev[0], false},
                          {true, &sev[3], false}, {true, &sev[4], true}, {true, &sev[5], true}};
    for (const Case& c : cases) {
        KVCommon__KVMessage m;
        m.severity = c.severity;
        EXPECT_EQ(DatasetLoopback::accepted(c.message ? &m : nullptr), c.accepted)
            << (c.severity ? *c.severity : -1);
    }
}

}  // namespace
