// What the master's service loop answers to requests no client of ours would send: bodies that
// are no SOAP envelope, requests above the size limit, requests with a wrong password whose
// body never comes, requests without credentials, bodies that stop half-way, and more
// connections than the caps allow. Each must get an answer or a bounded refusal, and the
// service must go on answering.
//
// Raw HTTP over loopback in a private network namespace, against the real accept loop with
// small limits. Waits are bounded generously; nothing here measures speed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/daemon_soap.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"
#include "tests/sbl/daemon/soaptest_util.h"

namespace {

const char* const kPassword = "pw-Hostile3";
const char* const kBasicRoot = "cm9vdDpwdy1Ib3N0aWxlMw==";  // root:pw-Hostile3
const char* const kBasicWrong = "cm9vdDp3cm9uZw==";         // root:wrong
constexpr int kMaxBytes = 65536;
constexpr int kReceiveSeconds = 2;
constexpr int kMaxConnections = 6;
constexpr int kMaxPerPeer = 3;
// How long any answer may take before the test calls it "not answered at all".
constexpr int kAnswerBoundSeconds = 30;

const char* const kStatusBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
    "<KVXCLI:DaemonStatusRequest/></SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string head(size_t length, const char* basic = kBasicRoot, bool chunked = false) {
    std::string text =
        "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml; charset=utf-8\r\n";
    if (chunked)
        text += "Transfer-Encoding: chunked\r\n";
    else
        text += "Content-Length: " + std::to_string(length) + "\r\n";
    if (basic) text += std::string("Authorization: Basic ") + basic + "\r\n";
    return text + "Connection: close\r\nSOAPAction: \"\"\r\n\r\n";
}

// The body in gzip's format, as a client sends it with "Content-Encoding: gzip".
std::string gzipped(const std::string& body) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, body.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = (uInt)body.size();
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The body in HTTP chunks of `piece` bytes, with the last chunk.
std::string chunked(const std::string& body, size_t piece) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

class HostileRequests : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root";
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(soaptest::enterPrivateNetwork());
        dir_ = credtest::makeTempDir();
        auto settings = credtest::credentialFiles(dir_);
        settings.push_back({"daemon-trace-log-file", dir_ + "/kelvaned.trace"});
        settings.push_back({"trace-log-file", dir_ + "/kelvane.trace"});
        settings.push_back({"daemon-request-max-size", std::to_string(kMaxBytes)});
        settings.push_back({"daemon-request-receive-timeout", std::to_string(kReceiveSeconds)});
        settings.push_back({"daemon-max-connections", std::to_string(kMaxConnections)});
        settings.push_back({"daemon-max-connections-per-peer", std::to_string(kMaxPerPeer)});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", kPassword, 1), 0);
        daemonState = DAEMON_RUNNING;
        daemonMaster = 1;
        server_ = soap_new();
        server_->bind_flags = SO_REUSEADDR;
        server_->accept_timeout = 1;
        ASSERT_TRUE(soap_valid_socket(soap_bind(server_, "127.0.0.1", 0, 100)));
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(server_->master, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        loop_ = kvtest::BoundedThread([this] { kvx_accept_loop(server_); });
    }
    void TearDown() override {
        if (loop_.joinable()) {
            daemonState = DAEMON_FORCE_STOP;
            kvx_wake_accept_loop();
            loop_.join("the daemon's accept loop", std::chrono::seconds(120));
        }
        if (server_) soap_free(server_);
    }

    int connectToDaemon() {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port_);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd);
            fd = -1;
        }
        return fd;
    }
    static bool sendAll(int fd, const std::string& data) {
        for (size_t at = 0; at < data.size();) {
            ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += (size_t)n;
        }
        return true;
    }
    // Everything the daemon writes until it closes the connection, or what came within the
    // bound; "<reset>" is appended when the connection was reset.
    static std::string readReply(int fd, int seconds = kAnswerBoundSeconds) {
        std::string reply;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count();
            pollfd p = {fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) return reply + "<no end>";
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) return reply;
            if (n < 0) return reply + "<reset>";
            reply.append(buffer, (size_t)n);
        }
    }
    // One byte from a pipe, waiting at most two minutes: -1 (and a failure) after that.
    static ssize_t readByteWithin(int fd, char* byte) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 120 * 1000) != 1) {
            ADD_FAILURE() << "no word from the local user's child within 120 s";
            return -1;
        }
        return read(fd, byte, 1);
    }
    std::string exchange(const std::string& request) {
        int fd = connectToDaemon();
        if (fd < 0) return "<no connection>";
        sendAll(fd, request);
        std::string reply = readReply(fd);
        close(fd);
        return reply;
    }
    // The same exchange with the headers sent first and the body after a pause, so that the
    // daemon reads them apart.
    std::string exchangeBodyAfterHeaders(const std::string& body, int pauseMs) {
        int fd = connectToDaemon();
        if (fd < 0) return "<no connection>";
        std::string reply;
        if (sendAll(fd, head(body.size()))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            sendAll(fd, body);
            reply = readReply(fd);
        }
        close(fd);
        return reply;
    }
    static std::string statusLine(const std::string& reply) {
        return reply.substr(0, reply.find("\r\n"));
    }
    // The daemon still serves a well-formed request of root.
    void expectStatusAnswered() {
        std::string reply = exchange(head(strlen(kStatusBody)) + kStatusBody);
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << reply;
        EXPECT_NE(reply.find("Kelvane Daemon Version"), std::string::npos) << reply;
    }

    std::string dir_;
    struct soap* server_ = nullptr;
    int port_ = 0;
    kvtest::BoundedThread loop_;
};

// Whatever the body, the caller learns that its request failed: an HTTP error status with a
// SOAP fault, never a silently closed connection.
TEST_F(HostileRequests, BodiesThatAreNoRequestGetAnHttpErrorWithAFault) {
    const std::string envelope =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>";
    const std::string bodies[] = {
        "plain text, not XML at all",
        "<notsoap/>",
        "<?xml version=\"1.0\"?><notsoap><KVXCLI:DaemonStatusRequest/></notsoap>",
        envelope + "<KVXCLI:NoSuchOperation/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
        envelope + "<KVXCLI:DaemonStatusRequest>",  // malformed: never closed
        "",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        std::string reply = exchange(head(body.size()) + body);
        std::string status = statusLine(reply);
        EXPECT_EQ(status.rfind("HTTP/1.1 ", 0), 0u) << reply;
        EXPECT_GE(atoi(status.size() > 9 ? status.c_str() + 9 : "0"), 400) << reply;
        EXPECT_NE(reply.find("Fault>"), std::string::npos) << reply;
    }
    expectStatusAnswered();
}

// A refusal of the caller's request carries the sender's fault code of the reply's own
// envelope version, a QName: SOAP-ENV:Client in a 1.1 reply, SOAP-ENV:Sender in a 1.2 one. A
// reply to a request whose envelope was not read is in 1.1.
TEST_F(HostileRequests, RefusalsCarryTheSenderCodeOfTheReplysVersion) {
    std::string attributes;
    for (int i = 0; i < 200; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    const std::string element = "<KVXCLI:DaemonStatusRequest" + attributes + "/>";
    auto envelope = [&](const char* ns) {
        return std::string("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + ns +
               "\" xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>" + element +
               "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    };
    const std::string v11 = "http://schemas.xmlsoap.org/soap/envelope/";
    const std::string v12 = "http://www.w3.org/2003/05/soap-envelope";
    auto mismatched = [&](const std::string& ns) {
        return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + ns +
               "\" xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
               "<KVXCLI:StatusTag><tag>x</tagx></KVXCLI:StatusTag></SOAP-ENV:Body>"
               "</SOAP-ENV:Envelope>";
    };
    const struct {
        const char* what;
        std::string body;
        int version;  // of the reply
        const char* text;
    } cases[] = {
        {"no envelope", "<?xml version=\"1.0\"?><notsoap/>", 1, "The request is no SOAP envelope"},
        {"no XML", "plain text, not XML at all", 1, "The request is not well-formed XML"},
        {"200 attributes, bare",
         "<KVXCLI:DaemonStatusRequest xmlns:KVXCLI=\"urn:x\"" + attributes + "/>", 1,
         "Too many attributes on one element"},
        {"200 attributes in a 1.1 envelope", envelope(v11.c_str()), 1,
         "Too many attributes on one element"},
        {"200 attributes in a 1.2 envelope", envelope(v12.c_str()), 2,
         "Too many attributes on one element"},
        {"a mismatched end tag in a 1.1 envelope", mismatched(v11), 1,
         "The request is not well-formed XML"},
        {"a mismatched end tag in a 1.2 envelope", mismatched(v12), 2,
         "The request is not well-formed XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same answer every time, whether the body comes with the headers or after them.
        std::string first, reply;
        for (int run = 0; run < 8; ++run) {
            reply = run % 2 == 0 ? exchange(head(c.body.size()) + c.body)
                                 : exchangeBodyAfterHeaders(c.body, 50);
            const std::string answer =
                reply.substr(0, reply.find("\r\n")) + " " +
                reply.substr(reply.find("<?xml") == std::string::npos ? reply.size()
                                                                      : reply.find("<?xml"));
            if (run == 0) first = answer;
            EXPECT_EQ(answer, first) << "run " << run;
        }
        // SOAP 1.2 over HTTP answers a sender's fault with 400, 1.1 every fault with 500.
        EXPECT_EQ(statusLine(reply), c.version == 2 ? "HTTP/1.1 400 Bad Request"
                                                    : "HTTP/1.1 500 Internal Server Error")
            << reply;
        EXPECT_NE(reply.find(c.text), std::string::npos) << reply;
        if (c.version == 2) {
            EXPECT_NE(reply.find("xmlns:SOAP-ENV=\"" + v12 + "\""), std::string::npos) << reply;
            EXPECT_NE(reply.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"),
                      std::string::npos)
                << reply;
        } else {
            EXPECT_NE(reply.find("xmlns:SOAP-ENV=\"" + v11 + "\""), std::string::npos) << reply;
            EXPECT_NE(reply.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos)
                << reply;
        }
    }
}

// A request that is not well-formed XML does nothing: a stop whose envelope is closed by a
// wrong end tag leaves the daemon running.
TEST_F(HostileRequests, AMalformedRequestDoesNothing) {
    const std::string body =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
        "<KVXCLI:DaemonStopForce><force>true</forcex></KVXCLI:DaemonStopForce></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>";
    const std::string reply = exchange(head(body.size()) + body);
    EXPECT_NE(reply.find("The request is not well-formed XML"), std::string::npos) << reply;
    EXPECT_EQ(daemonState, DAEMON_RUNNING);
    expectStatusAnswered();
}

// Whether a request is well-formed is libxml2's to say: one mutation of the status request per
// row, each with its verdict, the same whether the body comes with its headers or after them.
// A body libxml2 accepts is served (entities and references, a name as long as the runtime
// reads); one it refuses gets the not-well-formed fault, also when the body has arrived and is
// no complete document (the connection kept open: without the check the daemon would answer
// only at its receive time-out, and with other words); a document type, a longer name and
// UTF-16 are refused, each naming its cause.
TEST_F(HostileRequests, MutatedStatusRequestsGetTheirVerdicts) {
    const std::string open =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>";
    const std::string request = "<KVXCLI:DaemonStatusRequest/>";
    const std::string close = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    auto with = [&](const std::string& inBody) { return open + inBody + close; };
    auto prefixed = [&](size_t length) {
        const std::string p(length, 'e');
        return "<" + p + ":Envelope xmlns:" + p +
               "=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><" +
               p + ":Body>" + request + "</" + p + ":Body></" + p + ":Envelope>";
    };
    auto utf16 = [](const std::string& ascii, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xfe\xff" : "\xff\xfe") : "";
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string whole = with(request);
    const char* const served = "";
    const char* const malformed = "The request is not well-formed XML";
    const char* const e500 = "HTTP/1.1 500 Internal Server Error";
    const struct {
        const char* what;
        std::string body;
        const char* status;
        const char* words;  // of the fault; `served` for a request answered
    } cases[] = {
        {"as sent", whole, "HTTP/1.1 200 OK", served},
        {"entities and character references, a comment, CDATA",
         with("<!-- & - > --><KVXCLI:DaemonStatusRequest x=\"&lt;&#65;&#x42;&amp;&quot;\">"
              "<![CDATA[&]]></KVXCLI:DaemonStatusRequest>"),
         "HTTP/1.1 200 OK", served},
        {"an envelope prefix of 1,014 characters", prefixed(1014), "HTTP/1.1 200 OK", served},
        {"an envelope prefix of 1,015 characters", prefixed(1015), e500,
         "A name in the request is longer than 1023 bytes, the longest the daemon reads"},
        {"a document type", "<!DOCTYPE x>" + whole.substr(whole.find("<SOAP-ENV:Envelope")), e500,
         "A SOAP request must not declare a document type"},
        {"UTF-16 with a byte-order mark",
         utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                   whole.substr(whole.find("<SOAP-ENV:Envelope")),
               false, true),
         "HTTP/1.1 415 Unsupported Media Type", "The request is in UTF-16"},
        {"UTF-16 without one", utf16(whole, true, false), "HTTP/1.1 415 Unsupported Media Type",
         "The request is in UTF-16"},
        {"a NUL",
         with(std::string("<KVXCLI:DaemonStatusRequest>\0</KVXCLI:DaemonStatusRequest>", 58)), e500,
         malformed},
        {"a control character",
         with("<KVXCLI:DaemonStatusRequest>\x08</KVXCLI:DaemonStatusRequest>"), e500, malformed},
        {"invalid UTF-8", with("<KVXCLI:DaemonStatusRequest>\xff\xfe</KVXCLI:DaemonStatusRequest>"),
         e500, malformed},
        {"&#0;", with("<KVXCLI:DaemonStatusRequest>&#0;</KVXCLI:DaemonStatusRequest>"), e500,
         malformed},
        {"an undefined entity",
         with("<KVXCLI:DaemonStatusRequest>&nbsp;</KVXCLI:DaemonStatusRequest>"), e500, malformed},
        {"\"--\" inside a comment", with("<!-- a -- b -->" + request), e500, malformed},
        {"text after the envelope's end", whole + "trailing", e500, malformed},
        {"an XML declaration in the middle", with("<?xml version=\"1.0\"?>" + request), e500,
         malformed},
        {"an undeclared prefix", with("<KVX:DaemonStatusRequest/>"), e500, malformed},
        {"an attribute twice through two prefixes",
         with("<KVXCLI:DaemonStatusRequest xmlns:a=\"urn:x\" xmlns:b=\"urn:x\" a:c=\"1\" "
              "b:c=\"2\"/>"),
         e500, malformed},
        {"the root never closed", open + request + "</SOAP-ENV:Body>", e500, malformed},
        {"cut inside a tag", open + "<KVXCLI:DaemonStatusRequest", e500, malformed},
        {"an unterminated comment", whole + "<!-- ", e500, malformed},
        {"an unterminated CDATA section", with("<KVXCLI:DaemonStatusRequest><![CDATA[x"), e500,
         malformed},
        {"an unterminated instruction", whole + "<?pi x", e500, malformed},
        {"a raw \"&\"", open + request + "&", e500, malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first;
        for (int run = 0; run < 2; ++run) {
            const std::string reply = run == 0 ? exchange(head(c.body.size()) + c.body)
                                               : exchangeBodyAfterHeaders(c.body, 20);
            EXPECT_EQ(statusLine(reply), c.status) << reply;
            if (*c.words) {
                EXPECT_NE(reply.find(std::string("<faultstring>") + c.words), std::string::npos)
                    << reply;
                EXPECT_NE(reply.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos)
                    << reply;
            } else {
                EXPECT_NE(reply.find("Kelvane Daemon Version"), std::string::npos) << reply;
            }
            const std::string answer =
                statusLine(reply) + " " +
                reply.substr(std::min(reply.size(), reply.find("<faultstring>")));
            if (run == 0) first = answer;
            if (*c.words) {
                EXPECT_EQ(answer, first);
            }
        }
    }
    expectStatusAnswered();
}

// A body without a declared length (chunked, or compressed) that ends before its document does
// gets the not-well-formed fault as a declared one does, while its connection stays open; the
// whole document in the same form is served.
TEST_F(HostileRequests, AnUndeclaredBodyEndingBeforeItsDocumentIsRefused) {
    const std::string whole(kStatusBody);
    const std::string cut = whole.substr(0, whole.find("</SOAP-ENV:Body>"));
    auto compressed = [](const std::string& body) {
        const std::string packed = gzipped(body);
        std::string request = head(packed.size());
        request.insert(request.find("Connection:"), "Content-Encoding: gzip\r\n");
        return request + packed;
    };
    const struct {
        const char* what;
        std::string request;
        bool served;
    } cases[] = {
        {"chunked, whole", head(0, kBasicRoot, true) + chunked(whole, 40), true},
        {"chunked, the root never closed", head(0, kBasicRoot, true) + chunked(cut, 40), false},
        {"compressed, whole", compressed(whole), true},
        {"compressed, the root never closed", compressed(cut), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = exchange(c.request);
        if (c.served) {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << reply;
        } else {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 500 Internal Server Error") << reply;
            EXPECT_NE(reply.find("<faultstring>The request is not well-formed XML"),
                      std::string::npos)
                << reply;
        }
    }
    expectStatusAnswered();
}

// The declared length and a wrong password are judged by the headers alone: the refusal comes
// although the body is never sent.
TEST_F(HostileRequests, RefusalsByTheHeadersComeBeforeTheBody) {
    struct Case {
        const char* what;
        size_t length;
        const char* basic;
        const char* status;
    } cases[] = {
        {"50 MB declared", 50u << 20, kBasicRoot, "HTTP/1.1 413 "},
        {"just above the limit", kMaxBytes + 1, kBasicRoot, "HTTP/1.1 413 "},
        {"wrong password", 2000, kBasicWrong, "HTTP/1.1 401 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectToDaemon();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, head(c.length, c.basic)));
        std::string reply = readReply(fd);
        close(fd);
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    }
    expectStatusAnswered();
}

// A request without credentials is read like any other, within the size limit and the receive
// time-out, and its operation answers it: 401 from one that authenticates its caller.
TEST_F(HostileRequests, RequestsWithoutCredentialsAreReadAndAnsweredByTheirOperation) {
    std::string reply = exchange(head(strlen(kStatusBody), nullptr) + kStatusBody);
    EXPECT_EQ(reply.rfind("HTTP/1.1 401 ", 0), 0u) << reply;
    reply = exchange(head(kMaxBytes + 1, nullptr));
    EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply;
    int fd = connectToDaemon();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, head(2000, nullptr)));
    reply = readReply(fd);
    close(fd);
    EXPECT_EQ(reply.find("<no end>"), std::string::npos) << "still held: " << reply;
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
    expectStatusAnswered();
}

// A body without a declared length is read only up to the limit, and refused as a declared
// length above it is.
TEST_F(HostileRequests, UndeclaredBodyAboveTheLimitIsRefused) {
    const std::string prefix =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
        "<KVXCLI:DaemonStatusRequest>";
    auto chunk = [](const std::string& data) {
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", data.size());
        return size + data + "\r\n";
    };
    // Large chunks, and chunks so small that their framing outweighs their text.
    for (size_t size : {size_t(16384), size_t(3)}) {
        SCOPED_TRACE("chunks of " + std::to_string(size) + " bytes");
        int fd = connectToDaemon();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, head(0, kBasicRoot, true)));
        bool sending = sendAll(fd, chunk(prefix));
        // Twice the limit, or until the daemon stops reading.
        std::string framed;
        for (size_t i = 0; i < 2 * kMaxBytes / size; ++i) framed += chunk(std::string(size, 'x'));
        if (sending) sendAll(fd, framed);
        std::string reply = readReply(fd);
        close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply.substr(0, 400);
    }
    expectStatusAnswered();
}

// The runtime compares each attribute of an element with all the others: an element with
// more attributes than the bound is refused with a fault as it is read, whole or in pieces
// that split its tags; one at the bound is served.
TEST_F(HostileRequests, AnElementWithTooManyAttributesIsRefused) {
    auto withAttributes = [](size_t count) {
        std::string attributes;
        for (size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
        return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
               "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
               "<KVXCLI:DaemonStatusRequest" +
               attributes + "/></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    };
    // A compressed body is inflated by the runtime: the bound holds for the inflated text.
    struct Case {
        const char* what;
        size_t attributes;
        bool inPieces;
        bool served;
        bool compressed = false;
    };
    const Case cases[] = {
        {"at the bound", kMaxRequestAttributesPerElement, false, true},
        {"one above the bound", kMaxRequestAttributesPerElement + 1, false, false},
        {"thousands", 4000, false, false},
        // (a thousand: the chunks' framing counts towards the size bound)
        {"a thousand in pieces of seven bytes", 1000, true, false},
        {"thousands compressed", 4000, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = withAttributes(c.attributes);
        ASSERT_LT(body.size(), (size_t)kMaxBytes) << "within the size bound";
        std::string request;
        if (c.compressed) {
            body = gzipped(body);
            request = head(body.size());
            request.insert(request.find("Connection:"), "Content-Encoding: gzip\r\n");
            request += body;
        } else {
            request = c.inPieces ? head(0, kBasicRoot, true) + chunked(body, 7)
                                 : head(body.size()) + body;
        }
        const std::string reply = exchange(request);
        if (c.served) {
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK") << reply;
            EXPECT_NE(reply.find("Kelvane Daemon Version"), std::string::npos) << reply;
        } else {
            EXPECT_GE(atoi(statusLine(reply).c_str() + 9), 400) << reply;
            EXPECT_NE(reply.find("Too many attributes on one element"), std::string::npos) << reply;
        }
    }
    expectStatusAnswered();
}

// A request whose body stops half-way holds its connection only for the receive time-out.
TEST_F(HostileRequests, TruncatedBodyIsDroppedAfterTheReceiveTimeout) {
    std::vector<int> held;
    for (int i = 0; i < kMaxPerPeer; ++i) {
        int fd = connectToDaemon();
        ASSERT_GE(fd, 0);
        // The envelope's first half; the declared length promises the whole.
        const std::string half(kStatusBody, strlen(kStatusBody) / 2);
        ASSERT_TRUE(sendAll(fd, head(strlen(kStatusBody)) + half));
        held.push_back(fd);
    }
    for (int fd : held) {
        std::string reply = readReply(fd);
        EXPECT_EQ(reply.find("<no end>"), std::string::npos) << "still held: " << reply;
        EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
        close(fd);
    }
    expectStatusAnswered();
}

// Connections above the caps are refused at once; a local user's connections count against
// that user only. Root is one caller like any other, capped as well; its status and stop
// requests are answered all the same, in a slot kept for them, whatever the others hold.
TEST_F(HostileRequests, ConnectionsAboveTheCapsAreRefused) {
    // The daemon's threads at rest: its accept loop; each connection it serves adds one.
    const size_t idle = kvtest::ThreadCount();
    // Each user holds its share of connections, the two of them the whole total, until told.
    struct Holder {
        int toParent[2], toChild[2];
        kvtest::BoundedThread thread;
    };
    auto hold = [&](Holder& h, uid_t uid) {
        ASSERT_EQ(pipe(h.toParent), 0);
        ASSERT_EQ(pipe(h.toChild), 0);
        h.thread = kvtest::BoundedThread([&h, uid, this] {
            int rc = soaptest::runAs(uid, [&] {
                std::vector<int> fds;
                for (int i = 0; i < kMaxPerPeer; ++i) {
                    fds.push_back(connectToDaemon());
                    if (fds.back() < 0 || !sendAll(fds.back(), "POST / HTTP/1.1\r\n")) return 1;
                }
                // Held connections are counted once their threads run (the daemon's counts
                // are the parent's to read); then one more is refused.
                char go = 'c';
                if (write(h.toParent[1], &go, 1) != 1 || read(h.toChild[0], &go, 1) != 1) return 5;
                int extra = connectToDaemon();
                if (extra < 0) return 2;
                std::string reply = readReply(extra);
                if (reply.rfind("HTTP/1.1 503 ", 0) != 0) return 3;
                go = 'r';
                if (write(h.toParent[1], &go, 1) != 1 || read(h.toChild[0], &go, 1) != 1) return 4;
                return 0;
            });
            EXPECT_EQ(rc, 0) << "uid " << uid;
            char done = 'd';
            EXPECT_EQ(write(h.toParent[1], &done, 1), 1);
        });
    };
    // The holder's connections are counted: it may try one more.
    auto counted = [&](Holder& h, uid_t uid) {
        char got = 0, go = 'w';
        ASSERT_EQ(readByteWithin(h.toParent[0], &got), 1);
        ASSERT_EQ(got, 'c');
        const std::string peer = "uid " + std::to_string(uid);
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return daemon_connections_counted(peer) >= kMaxPerPeer; },
            "the daemon counting the connections of " + peer));
        ASSERT_EQ(write(h.toChild[1], &go, 1), 1);
    };
    auto release = [&](Holder& h) {
        char go = 'g', got = 0;
        EXPECT_EQ(write(h.toChild[1], &go, 1), 1);
        EXPECT_EQ(readByteWithin(h.toParent[0], &got), 1);
        h.thread.join("the thread holding a local user's connections", std::chrono::seconds(120));
        for (int fd : {h.toParent[0], h.toParent[1], h.toChild[0], h.toChild[1]}) close(fd);
    };
    Holder first, second;
    char got = 0;
    hold(first, 1001);
    counted(first, 1001);
    ASSERT_EQ(readByteWithin(first.toParent[0], &got), 1);
    EXPECT_EQ(got, 'r');
    expectStatusAnswered();  // one user holds its share
    hold(second, 1002);
    counted(second, 1002);
    ASSERT_EQ(readByteWithin(second.toParent[0], &got), 1);
    EXPECT_EQ(got, 'r');
    expectStatusAnswered();  // two users hold the total
    release(second);
    release(first);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ThreadCount() <= idle; },
                                  "the end of the threads of the users' connections"));

    // Root's own connections up to its cap; then any other request of root is refused, its
    // status still answered.
    std::vector<int> held;
    for (int i = 0; i < kMaxPerPeer; ++i) {
        held.push_back(connectToDaemon());
        ASSERT_GE(held.back(), 0);
        ASSERT_TRUE(sendAll(held.back(), "POST / HTTP/1.1\r\n"));
    }
    ASSERT_TRUE(kvtest::WaitUntil([] { return daemon_connections_counted("uid 0") >= kMaxPerPeer; },
                                  "the daemon counting root's connections"));
    const std::string other =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:KVXCLI=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>"
        "<KVXCLI:StatusTag><tag>none</tag></KVXCLI:StatusTag></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>";
    std::string reply = exchange(head(other.size()) + other);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
    expectStatusAnswered();
    // The kept slots are few: while root holds them too, its next connection is refused.
    for (int i = 0; i < 2; ++i) {
        held.push_back(connectToDaemon());
        ASSERT_GE(held.back(), 0);
        ASSERT_TRUE(sendAll(held.back(), "POST / HTTP/1.1\r\n"));
    }
    ASSERT_TRUE(kvtest::WaitUntil([] { return daemon_kept_slots_in_use() >= 2; },
                                  "root's connections in the kept slots"));
    reply = exchange(head(strlen(kStatusBody)) + kStatusBody);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
    for (int fd : held) close(fd);
    // Closed connections give their slots back as their threads end.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ThreadCount() <= idle; },
                                  "the end of the held connections' threads"));
    expectStatusAnswered();
}

}  // namespace
