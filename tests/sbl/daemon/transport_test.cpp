// Error lines of failed daemon calls and the daemon's URL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/daemon/daemon_https.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"
#include <stdsoap2.h>

namespace {

std::string line(int error, int first = 9001, int second = 16) {
    char buffer[1024];
    format_transport_error(error, first, second, buffer, sizeof buffer);
    return buffer;
}

TEST(TransportError, LinesByErrorKind) {
    struct Case {
        int error;
        const char* expected;
    } cases[] = {
        {1,
         "9001-016 SOAP ERROR : 1 : The service returned a client fault (SOAP 1.2 Sender fault) "
         "\n"},
        {11, "9001-016 SOAP ERROR : 11 : Internal error \n"},
        {28,
         "9001-016 SOAP ERROR : 28 : A connection error occured. Please check if kelvaned is "
         "running \n"},
        {46, "9001-016 SOAP ERROR : 46 : Exceeded maximum number of open File Descriptors \n"},
        {201,
         "9001-016 HTTP ERROR : 201 : The request has been fulfilled and resulted in a new "
         "resource being created \n"},
        {306, "9001-016 HTTP ERROR : 306 :  \n"},
        {307, "9001-016 HTTP ERROR : 307 : Temporary Redirect \n"},
        {401, "9001-016 HTTP ERROR : 401 : Unauthorized.Failed to Authenticate to the Daemon \n"},
        {409, "9001-016 HTTP ERROR : 409 : Conflict \n"},
        {410,
         "9001-016 HTTP ERROR : 410 : Gone:The requested resource is no longer available at "
         "the server and no forwarding address is known \n"},
        {417, "9001-016 HTTP ERROR : 417 : Expectation Failed \n"},
        {505, "9001-016 HTTP ERROR : 505 : HTTP Version not supported \n"},
        {-1, "9001-016 Unknown Error : -1 : Please check if the daemon has been stopped \n"},
        // outside both tables
        {0, "9001-016 Unknown Error : 0 \n"},
        {47, "9001-016 Unknown Error : 47 \n"},
        {207, "9001-016 Unknown Error : 207 \n"},
        {418, "9001-016 Unknown Error : 418 \n"},
        {506, "9001-016 Unknown Error : 506 \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(line(c.error), c.expected) << "error " << c.error;
    EXPECT_EQ(line(401, 1104, 7).substr(0, 9), "1104-007 ");
}

TEST(TransportError, PrintedOnStandardOutput) {
    struct soap* soap = soap_new();
    soap->error = 401;
    testing::internal::CaptureStdout();
    print_transport_error(soap, 9001, 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "9001-016 HTTP ERROR : 401 : Unauthorized.Failed to Authenticate to the Daemon \n");
    soap_free(soap);
}

TEST(TransportUrl, SchemeAndPortFromConfiguration) {
    g_useHttps_daemon = 1;
    g_contactHTTPS_port_daemon = 4095;
    g_contactHTTP_port_daemon = 4094;
    EXPECT_EQ(server_addr_init(), 0);
    EXPECT_STREQ(g_daemonServerURL, "https://localhost:4095");
    g_useHttps_daemon = 0;
    server_addr_init();
    EXPECT_STREQ(g_daemonServerURL, "http://localhost:4094");
}

// A client call to a port where no daemon listens prints the connection error line.
TEST(TransportError, DaemonNotRunning) {
    ASSERT_EQ(getuid(), 0u) << "needs root for a private network namespace";
    ASSERT_TRUE(soaptest::enterPrivateNetwork());
    struct soap* soap = soap_new();
    set_daemon_credentials(soap, "root", "pw");
    _KVXCLI__DaemonStatusRequest request;
    _KVXCLI__KVXDaemonStatusOutput reply;
    EXPECT_NE(
        soap_call___KVXCLI__KVXDaemonStatus(soap, "http://localhost:4094", "", &request, reply),
        SOAP_OK);
    testing::internal::CaptureStdout();
    print_transport_error(soap, 9001, 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "9001-016 SOAP ERROR : 28 : A connection error occured. Please check if kelvaned is "
              "running \n");
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

// The TLS key, certificate and trusted-authority files are opened without waiting: a FIFO in
// a file's place (whose plain open would wait for a writer for good), a directory or a device
// is refused at once with what it is, by the daemon's start and by a client alike. Each call
// runs in a child, so that one that waits fails the case at a generous limit instead of
// holding the test.
TEST(TlsFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    const std::string dir = credtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string fifo = dir + "/tls.fifo", big = dir + "/big.pem", plain = dir + "/plain.pem";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    credtest::writeFile(plain, "not a certificate\n");
    credtest::writeFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 4096), 0);
    struct Case {
        std::string path;
        const char* reason;  // null: opened
    } cases[] = {
        {fifo, "it is a FIFO, not a regular file"},
        {dir, "it is a directory, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
        {big, "it is far larger than any key and certificate file"},
        {dir + "/missing.pem", "No such file or directory"},
        {plain, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int verdict = kvtest::RunInChildWithin(
            [&] {
                struct stat st;
                std::string why;
                int fd = daemon_open_tls_file(c.path.c_str(), 1024, &st, &why);
                if (fd >= 0) close(fd);
                if (!c.reason) return fd >= 0 ? 0 : 1;
                return fd < 0 && why == c.reason ? 0 : 1;
            },
            "opening " + c.path, std::chrono::seconds(30));
        EXPECT_EQ(verdict, 0) << (c.reason ? c.reason : "opened");
    }

    // The daemon's start with the FIFO as its key file, and a client that trusts it.
    soap_ssl_init();
    EXPECT_EQ(kvtest::RunInChildWithin(
                  [&] {
                      struct soap* server = soap_new();
                      int rc = daemon_server_ssl(server, fifo.c_str(), true);
                      soap_free(server);
                      return rc != 0 ? 0 : 1;
                  },
                  "the server's TLS set-up with a FIFO", std::chrono::seconds(30)),
              0);
    ASSERT_TRUE(credtest::loadConfig(dir, {{"kvx-daemon-certificate-path", fifo}}));
    EXPECT_EQ(kvtest::RunInChildWithin(
                  [&] {
                      struct soap* client = soap_new();
                      int rc = set_daemon_client_ssl(client);
                      soap_free(client);
                      return rc == SOAP_SSL_ERROR ? 0 : 1;
                  },
                  "the client's TLS set-up with a FIFO", std::chrono::seconds(30)),
              0);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    config_deinit();  // the next case finds no configuration of this one
}

}  // namespace
