// The storage-API client against servers of the test's own, in a private network namespace.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include "qapi_ptr.h"
#include "platform/qapi/qapi.h"
#include "platform/qapi/truststore.h"
#include "tests/bounded_wait.h"
#include "tests/platform/qapi/FakeQapiServer.h"

namespace {

using qapitest::FakeQapiServer;
using qapitest::RawMode;
using qapitest::RawServer;

using qapitest::Elem;
using qapitest::Server;

// Drives the storage-API client against servers inside the test process: FakeQapiServer records
// each request and gives a settable reply, while RawServer refuses to behave at the socket level.
// The fixture enters a private network and starts the library once, open() yields a configured
// handle, and expectFailure() checks the shape of a failed result. Tests then compare what the
// client returned with what the server saw, often by counting requests and connections. The HTTPS
// fixture adds generated certificates on top of the same setup. The trust store tests also rely on
// a build counter that belongs to the whole process, so they compare differences, not absolute
// values.
const char* kPassword = "s3cret-Pw";

// Builds the Authorization value the server should see. Base64 turns each started group of 3 bytes
// into 4 characters, and EVP_EncodeBlock adds a terminating NUL, hence the + 1. A 14-byte
// user:password pair gives (14 + 2) / 3 = 5 groups, a buffer of 21 and n = 20; n leaves out the
// NUL, so the string does not contain it.
std::string basic(const std::string& user, const std::string& pw) {
    std::string in = user + ":" + pw;
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1);
    int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int>(in.size()));
    return "Basic " + std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

// Base fixture for the calls over plain HTTP and, through QapiHttps, over TLS. Its static state is
// set up once per suite, and SetUp() turns it into a skip or a failure for each test.
class QapiServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A function-local static runs its initializer once per process. QapiHttps calls this
        // function again for its own suite, and then gets the stored outcome instead of entering a
        // second namespace.
        static std::string netError = [] {
            if (geteuid() != 0) return std::string("needs root for a private network namespace");
            return qapitest::enterPrivateNetwork();
        }();
        setupError_ = netError;
        char err[256] = {};
        // qa_startup reports success by a nonzero value, unlike the setters below, which return 0.
        ASSERT_NE(0, qa_startup(err, sizeof err)) << err;
    }
    void SetUp() override {
        // Only a missing root is beyond the test command; a network namespace refused to root
        // is a failure with its cause.
        if (geteuid() != 0) GTEST_SKIP() << setupError_;
        ASSERT_EQ(setupError_, "");
    }

    // Gives a handle for plain HTTP with the test's credentials; callers change the transport,
    // time-out or enclave afterwards. It uses EXPECT, not ASSERT, because a fatal assertion needs
    // a function returning void. The version numbers end up in the version attribute of the
    // request, "1.3" by default.
    static Server open(int port, const char* host = "127.0.0.1", int major = 1, int minor = 3) {
        Server s(qa_server_open(host, major, minor));
        EXPECT_TRUE(s);
        // The failure is already recorded; returning here keeps the setters from being run on a
        // null handle.
        if (!s) return s;
        EXPECT_EQ(0, qa_server_set_port(s.get(), port));
        EXPECT_EQ(0, qa_server_set_style(s.get(), 0));
        EXPECT_EQ(0, qa_server_set_server_type(s.get(), 0));
        EXPECT_EQ(0, qa_server_set_admin_user(s.get(), "root", kPassword));
        return s;
    }

    // Checks a failed result: status 0, the given errno and a reason that is not empty and does
    // not show the password. It only borrows the element, so callers may pass Elem(...).get() of a
    // temporary, which lives until the end of the full expression. A fatal assertion in here
    // leaves this helper, not the calling test.
    static void expectFailure(qa_elem_t* r, long err) {
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0, qa_results_status(r));
        EXPECT_EQ(err, qa_results_errno(r));
        // Must be fatal: building a std::string from a null pointer in the next statement would be
        // undefined.
        ASSERT_NE(nullptr, qa_results_reason(r));
        std::string reason = qa_results_reason(r);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(std::string::npos, reason.find(kPassword)) << "no secrets in reasons";
    }

    // Empty when the namespace was entered, otherwise the cause. QapiHttps inherits this same
    // variable.
    static std::string setupError_;
};
std::string QapiServer::setupError_;

// Makes three calls on one handle with different settings, then compares path, body and
// credentials of each request with the exact text expected.
TEST_F(QapiServer, SendsTheWireFormatAndReadsTheReply) {
    FakeQapiServer srv;
    srv.setReply(FakeQapiServer::passed(
        "<major-version>1</major-version><minor-version>21</minor-version>"));
    Server s = open(srv.port());

    Elem r(qa_server_invoke(s.get(), "system-get-cadmosi-version", nullptr));
    ASSERT_EQ(1, qa_results_status(r.get())) << qa_results_reason(r.get());
    // The fallback 0 differs from the 21 in the reply, so a child that was not found cannot pass
    // for the right answer.
    EXPECT_EQ(21, qa_child_get_int(r.get(), "minor-version", 0));

    // Arguments given as name/value pairs, a management server and an enclave.
    ASSERT_EQ(0, qa_server_set_server_type(s.get(), 3));
    // The enclave becomes an attribute of the root element, and server type 3 moves the request to
    // the management path; both show in seen[1].
    ASSERT_EQ(0, qa_server_set_enclave(s.get(), "vs1"));
    // Names and values alternate and a null pointer ends the list. The children go out in the
    // order of the arguments.
    Elem r2(qa_server_invoke(s.get(), "echoline-update", "destination-location", "fs1:/vol/dst",
                             "force", "true", nullptr));
    EXPECT_EQ(1, qa_results_status(r2.get()));

    Elem req(qa_elem_new("lun-online"));
    qa_child_add_string(req.get(), "path", "/vol/v1/l&1");
    // A null enclave clears the earlier one: the third body has no enclave attribute again. The
    // type goes back to 0 for the storage path.
    ASSERT_EQ(0, qa_server_set_enclave(s.get(), nullptr));
    ASSERT_EQ(0, qa_server_set_server_type(s.get(), 0));
    Elem r3(qa_server_invoke_elem(s.get(), req.get()));
    EXPECT_EQ(1, qa_results_status(r3.get()));
    // The path holds a plain & here and &amp; in the body sent, so escaping must not touch the
    // request element, which the caller still owns and frees.
    EXPECT_STREQ("/vol/v1/l&1", qa_child_get_string(req.get(), "path")) << "request stays ours";

    auto seen = srv.seen();
    // Fatal, since the checks below index the first three entries.
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ("/qapi/storage", seen[0].path);
    EXPECT_EQ("<qapi version=\"1.3\"><system-get-cadmosi-version/></qapi>", seen[0].body);
    EXPECT_EQ("/qapi/mgmt", seen[1].path);
    EXPECT_EQ(
        "<qapi version=\"1.3\" enclave=\"vs1\"><echoline-update>"
        "<destination-location>fs1:/vol/dst</destination-location><force>true</force>"
        "</echoline-update></qapi>",
        seen[1].body);
    EXPECT_EQ("/qapi/storage", seen[2].path);
    EXPECT_EQ("<qapi version=\"1.3\"><lun-online><path>/vol/v1/l&amp;1</path></lun-online></qapi>",
              seen[2].body);
    for (const auto& q : seen) EXPECT_EQ(basic("root", kPassword), q.authorization);
}

// The text handed to the caller before a call is the call's part of the body that goes out, the
// same text qa_elem_sprintf makes of the request, once per call; a call refused before it is
// sent (no handle, a name XML cannot carry) still hands over what qa_elem_sprintf makes.
TEST_F(QapiServer, HandsTheCallsTextOverOnceWhetherOrNotItIsSent) {
    FakeQapiServer srv;
    Server s = open(srv.port());
    // Filled by the callback through its context pointer. The counter is what reveals a text
    // handed over twice or not at all, which the text alone would not show.
    struct Seen {
        int calls = 0;
        std::string text;
    };
    // Captures nothing, so it can convert to a plain function pointer; its state travels through
    // context. The text is copied, so nothing here depends on how long the pointer stays valid
    // after the callback.
    auto record = [](const char* text, void* context) {
        auto* seen = static_cast<Seen*>(context);
        ++seen->calls;
        seen->text = text;
    };
    // Gives the library's own rendering as a std::string. The buffer is released with qa_free
    // after the copy; a null result becomes an empty string.
    auto sprintfText = [](qa_elem_t* request) {
        char* text = qa_elem_sprintf(request);
        std::string copy = text != nullptr ? text : "";
        qa_free(text);
        return copy;
    };

    Elem req(qa_elem_new("file-read-file"));
    qa_child_add_int(req.get(), "length", 1024);
    qa_child_add_string(req.get(), "path", "/vol/v1/.snapshot/s&1/.stoc.xml");
    ASSERT_EQ(0, qa_server_set_enclave(s.get(), "vs1"));
    Seen sent;
    Elem r(qa_server_invoke_elem_seen(s.get(), req.get(), record, &sent));
    EXPECT_EQ(1, qa_results_status(r.get())) << qa_results_reason(r.get());
    EXPECT_EQ(1, sent.calls);
    EXPECT_EQ(sprintfText(req.get()), sent.text);
    auto bodies = srv.seen();
    ASSERT_EQ(1u, bodies.size());
    // The handed-over text is only the call itself. The root element with version and enclave is
    // wrapped around it on the way out.
    EXPECT_EQ("<qapi version=\"1.3\" enclave=\"vs1\">" + sent.text + "</qapi>", bodies[0].body);

    // A space cannot occur in an XML name, so this request can be rendered as text but not sent.
    Elem bad(qa_elem_new("bad name"));
    qa_child_add_string(bad.get(), "path", "/vol/v1/l1");
    // The same bad request goes once through a working handle and once through none; both must
    // fail as invalid input and still hand over the text.
    for (qa_server_t* handle : {s.get(), static_cast<qa_server_t*>(nullptr)}) {
        Seen refused;
        expectFailure(Elem(qa_server_invoke_elem_seen(handle, bad.get(), record, &refused)).get(),
                      QA_ERRNO_INVALID_INPUT);
        EXPECT_EQ(1, refused.calls);
        EXPECT_EQ(sprintfText(bad.get()), refused.text);
    }
    // Without a request there is nothing to render, so the receiver must not be called.
    Seen none;
    expectFailure(Elem(qa_server_invoke_elem_seen(s.get(), nullptr, record, &none)).get(),
                  QA_ERRNO_INVALID_INPUT);
    EXPECT_EQ(0, none.calls);
    // Without a receiver it is the plain call.
    EXPECT_EQ(1, qa_results_status(
                     Elem(qa_server_invoke_elem_seen(s.get(), req.get(), nullptr, nullptr)).get()));
    // Two requests arrived, the first call and the one without a receiver. The three refused calls
    // in between never reached the server.
    EXPECT_EQ(2u, srv.seen().size());
}

// Maps each kind of failed connection to its error number. Every case opens a fresh handle, so no
// state carries over from one failure to the next.
TEST_F(QapiServer, TransportFailuresUseTheFixedErrnoTable) {
    // A port nobody listens on: bind one, then let it go.
    int freePort;
    {
        // The port is free again when probe is destroyed at the end of this block, and the
        // "refused" case then connects to it.
        RawServer probe(RawMode::CloseAtOnce);
        freePort = probe.port();
    }
    RawServer reset(RawMode::CloseAtOnce);
    RawServer hang(RawMode::Hang);
    // A timeout of 0 leaves the handle's own setting alone; other values are seconds.
    struct Case {
        const char* what;
        const char* host;
        int port;
        int timeout;
        long err;
    };
    const Case cases[] = {
        {"refused", "127.0.0.1", freePort, 0, QA_ERRNO_REFUSED},
        {"unreachable (no route in this namespace)", "192.0.2.1", 80, 5, QA_ERRNO_UNREACHABLE},
        {"reset", "127.0.0.1", reset.port(), 0, QA_ERRNO_RESET},
        {"timed out", "127.0.0.1", hang.port(), 1, QA_ERRNO_TIMED_OUT},
        {"empty host", "", 80, 0, QA_ERRNO_NO_CONNECTION},
        {"unknown host", "no-such-storage.invalid", 80, 5, QA_ERRNO_NO_CONNECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server s = open(c.port, c.host);
        // The empty host has to get through opening as well: it fails at the call, with an error
        // number, not by a null handle.
        ASSERT_TRUE(s);
        if (c.timeout) {
            ASSERT_EQ(0, qa_server_set_timeout(s.get(), c.timeout));
        }
        Elem r(qa_server_invoke(s.get(), "system-get-version", nullptr));
        expectFailure(r.get(), c.err);
    }
}

// Covers replies that arrive but cannot be taken as success. An error number inside a failed
// result wins over the HTTP status, as 9017 does under status 500, while a "passed" result under
// status 500 still fails.
TEST_F(QapiServer, HttpLevelFailuresAndMalformedReplies) {
    FakeQapiServer srv;
    // One handle serves all cases of the table, so each call also shows that the failed one before
    // it left the handle usable.
    Server s = open(srv.port());
    struct Case {
        const char* what;
        int status;
        std::string body;
        long err;
    };
    const Case cases[] = {
        {"login refused", 401, "", QA_ERRNO_LOGIN_FAILED},
        {"server error without a result", 500, "oops", QA_ERRNO_API_ERROR},
        {"no such path", 404, "", QA_ERRNO_API_ERROR},
        {"server error with a result", 500, FakeQapiServer::failed(9017, "no LUN"), 9017},
        {"server error claiming success", 500, FakeQapiServer::passed(""), QA_ERRNO_API_ERROR},
        {"not XML", 200, "<html>hello</html>", QA_ERRNO_MALFORMED_REPLY},
        {"empty reply", 200, "", QA_ERRNO_MALFORMED_REPLY},
        // Read by local names these would pass: the format has no namespaces.
        {"root in a namespace", 200,
         "<q:qapi xmlns:q=\"urn:x\" version=\"1.3\"><results status=\"passed\"/></q:qapi>",
         QA_ERRNO_MALFORMED_REPLY},
        {"default namespace", 200,
         "<qapi xmlns=\"urn:x\" version=\"1.3\"><results status=\"passed\"/></qapi>",
         QA_ERRNO_MALFORMED_REPLY},
        {"status in a namespace beside a failed one", 200,
         "<qapi xmlns:q=\"urn:x\" version=\"1.3\"><results q:status=\"passed\" "
         "status=\"failed\" errno=\"13001\"/></qapi>",
         QA_ERRNO_MALFORMED_REPLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the handler for each case. The call below is synchronous, so the handler is
        // done with the case it refers to before the next one is installed.
        srv.setHandler([&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/xml");
        });
        Elem r(qa_server_invoke(s.get(), "system-get-info", nullptr));
        expectFailure(r.get(), c.err);
    }
    // A reply cut short by the peer, and one that is no HTTP at all.
    RawServer cut(RawMode::SendText,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 500\r\n\r\n<qapi>");
    Server s2 = open(cut.port());
    Elem r2(qa_server_invoke(s2.get(), "system-get-info", nullptr));
    // The header announces 500 bytes of body and only the 6 of "<qapi>" follow. That counts as a
    // broken connection, not as a malformed reply.
    expectFailure(r2.get(), QA_ERRNO_RESET);
    // A banner of another protocol: the peer does answer, but not in HTTP, so the error is the
    // reply's and not the connection's.
    RawServer junk(RawMode::SendText, "SSH-2.0-not-http\r\n");
    Server s3 = open(junk.port());
    Elem r3(qa_server_invoke(s3.get(), "system-get-info", nullptr));
    ASSERT_NE(nullptr, r3);
    EXPECT_EQ(0, qa_results_status(r3.get()));
    EXPECT_EQ(QA_ERRNO_MALFORMED_REPLY, qa_results_errno(r3.get())) << qa_results_reason(r3.get());
    // A header line longer than the transport holds: a malformed reply, not "Out of memory".
    RawServer header(RawMode::SendText, "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1 << 20, 'a') +
                                            "\r\nContent-Length: 0\r\n\r\n");
    Server s4 = open(header.port());
    Elem r4(qa_server_invoke(s4.get(), "system-get-info", nullptr));
    expectFailure(r4.get(), QA_ERRNO_MALFORMED_REPLY);
    // The pad value is 1 << 20 = 1,048,576 characters. The errno alone would not tell this case
    // from bad XML, so the reason has to name the response header.
    EXPECT_NE(std::string(qa_results_reason(r4.get())).find("response header"), std::string::npos)
        << qa_results_reason(r4.get());
}

// Refusals have two forms: a call still returns an element with QA_ERRNO_INVALID_INPUT, whereas
// opening a handle returns null and a setter returns -1.
TEST_F(QapiServer, BadInputIsRefusedWithoutSending) {
    FakeQapiServer srv;
    Server s = open(srv.port());
    expectFailure(Elem(qa_server_invoke_elem(nullptr, nullptr)).get(), QA_ERRNO_INVALID_INPUT);
    expectFailure(Elem(qa_server_invoke_elem(s.get(), nullptr)).get(), QA_ERRNO_INVALID_INPUT);
    expectFailure(Elem(qa_server_invoke(s.get(), nullptr)).get(), QA_ERRNO_INVALID_INPUT);
    expectFailure(Elem(qa_server_invoke(s.get(), "bad name", nullptr)).get(),
                  QA_ERRNO_INVALID_INPUT);
    // The byte 0xFF occurs nowhere in valid UTF-8, so this value cannot be put into the request.
    expectFailure(Elem(qa_server_invoke(s.get(), "file-read", "path", "\xff", nullptr)).get(),
                  QA_ERRNO_INVALID_INPUT);
    // Proves that the calls above were refused by the client and not by the server's answer.
    EXPECT_TRUE(srv.seen().empty());

    // Host texts that would change the URL are no host; setters refuse values they do not know.
    for (const char* h : {"a/b", "user@fs1", "fs1 x", "fs1?q", "fs1#f", "[::1]"})
        EXPECT_EQ(nullptr, qa_server_open(h, 1, 3)) << h;
    EXPECT_EQ(nullptr, qa_server_open(nullptr, 1, 3));
    EXPECT_EQ(-1, qa_server_set_transport_type(s.get(), 2, 0));
    EXPECT_EQ(-1, qa_server_set_server_type(s.get(), 1));
    EXPECT_EQ(-1, qa_server_set_style(s.get(), 1));
    // Ports 0 and 65536 lie just outside the accepted range at either end.
    EXPECT_EQ(-1, qa_server_set_port(s.get(), 0));
    EXPECT_EQ(-1, qa_server_set_port(s.get(), 65536));
    EXPECT_EQ(-1, qa_server_set_port(nullptr, 80));
    EXPECT_EQ(-1, qa_server_close(nullptr));
    // The handle still works after the refused settings.
    EXPECT_EQ(1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
}

// Counts connections to show that a handle reuses its own and shares it with no other handle.
TEST_F(QapiServer, OneHandleKeepsOneConnectionAcrossThreads) {
    FakeQapiServer srv;
    Server s = open(srv.port());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
    // The handle passes from thread to thread, one at a time.
    for (int t = 0; t < 4; ++t) {
        // Created and joined within one turn of the loop, so the shared handle is never used by
        // two threads at once.
        kvtest::BoundedThread th([&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(
                    1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
        });
        // The join has a limit, so a call that hangs ends in a named failure and not in a test run
        // that never finishes.
        th.join("a thread calling through the shared handle", std::chrono::seconds(60));
    }
    // 10 calls from this thread and 4 x 5 from the others make 30, all over a single connection.
    EXPECT_EQ(30u, srv.seen().size());
    EXPECT_EQ(1u, srv.connections().size());

    // A second handle has a connection of its own.
    Server s2 = open(srv.port());
    EXPECT_EQ(1, qa_results_status(Elem(qa_server_invoke(s2.get(), "ping", nullptr)).get()));
    EXPECT_EQ(2u, srv.connections().size());

    // Handles on several threads at once do not disturb each other.
    std::vector<kvtest::BoundedThread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda refers to srv on this stack, so the threads have to be joined before the test
        // returns.
        threads.emplace_back([&] {
            Server own = open(srv.port());
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(
                    1, qa_results_status(Elem(qa_server_invoke(own.get(), "ping", nullptr)).get()));
        });
    }
    for (auto& th : threads)
        th.join("a thread calling through a handle of its own", std::chrono::seconds(60));
    // The two handles above account for 2 connections and the four threads for 4 more, however
    // many calls each one made.
    EXPECT_EQ(6u, srv.connections().size());
}

// A connection ended by the server must not surface as an error: the next call opens a new one by
// itself.
TEST_F(QapiServer, ConnectionClosedByTheServerIsReplacedOnTheNextCall) {
    FakeQapiServer srv;
    srv.setHandler([](const httplib::Request& req, httplib::Response& res) {
        // Every other reply closes the connection, as a server ending a kept-alive one does.
        static int n = 0;
        // Replies 2, 4 and 6 announce the close.
        if (++n % 2 == 0) res.set_header("Connection", "close");
        (void)req;
        res.set_content(FakeQapiServer::passed(""), "text/xml");
    });
    Server s = open(srv.port());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
    // Calls 1-2, 3-4 and 5-6 share a connection each. Six would mean no reuse, and one that the
    // close was ignored.
    EXPECT_EQ(3u, srv.connections().size());
}

// A timed-out call must not spoil its handle, and a changed port must take effect on a handle that
// is already in use.
TEST_F(QapiServer, TimeoutAppliesPerHandleAndRecovers) {
    RawServer hang(RawMode::Hang);
    Server s = open(hang.port());
    ASSERT_EQ(0, qa_server_set_timeout(s.get(), 1));
    expectFailure(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get(), QA_ERRNO_TIMED_OUT);
    // The same handle talks again once pointed at a server that answers.
    FakeQapiServer srv;
    ASSERT_EQ(0, qa_server_set_port(s.get(), srv.port()));
    EXPECT_EQ(1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
    EXPECT_EQ(-1, qa_server_set_timeout(nullptr, 5));
    // srv was declared after s and would therefore be destroyed first, while the handle still held
    // its connection.
    s.reset();  // closes the kept connection before the server stops
}

// Runs one handle through a sequence of limits; each setting replaces the one before.
TEST_F(QapiServer, RepliesAboveTheHandlesLimitAreRefused) {
    FakeQapiServer srv;
    Server s = open(srv.port());
    // The 2000 characters of data plus the markup around them put this reply well above the limit
    // of 1000 used below.
    const std::string big = FakeQapiServer::passed("<data>" + std::string(2000, 'x') + "</data>");
    struct Case {
        const char* what;
        long long limit;  // 0: the default
        bool chunked;     // no Content-Length: the limit stops the transfer as it comes
        long err;
    };
    // The order matters for the last case: it follows a real limit, so it shows that -1 restores
    // the default. The fourth sets the limit to exactly the size of the reply, so the limit itself
    // is still allowed.
    const Case cases[] = {
        {"default limit", 0, false, 0},
        {"announced length above the limit", 1000, false, QA_ERRNO_MALFORMED_REPLY},
        {"chunked reply growing past the limit", 1000, true, QA_ERRNO_MALFORMED_REPLY},
        {"reply within the limit", static_cast<long long>(big.size()), false, 0},
        {"back to the default", -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, qa_server_set_max_reply_size(s.get(), c.limit));
        srv.setHandler([&](const httplib::Request&, httplib::Response& res) {
            if (!c.chunked) {
                res.set_content(big, "text/xml");
                return;
            }
            // The provider is run after the handler has returned. It may therefore refer to big,
            // which belongs to the test, but not to locals of the handler.
            res.set_chunked_content_provider("text/xml", [&](size_t, httplib::DataSink& sink) {
                // Sends pieces of at most 500 bytes. With a limit of 1000 the first two still fit
                // and the third, reaching 1500, goes over. A failed write means the client has
                // gone, and returning false ends the transfer.
                for (size_t off = 0; off < big.size(); off += 500)
                    if (!sink.write(big.data() + off, std::min<size_t>(500, big.size() - off)))
                        return false;
                sink.done();
                return true;
            });
        });
        Elem r(qa_server_invoke(s.get(), "file-read-file", nullptr));
        if (c.err == 0) {
            EXPECT_EQ(1, qa_results_status(r.get())) << qa_results_reason(r.get());
        } else {
            expectFailure(r.get(), c.err);
        }
    }
    EXPECT_EQ(-1, qa_server_set_max_reply_size(nullptr, 1000));
    // 1 << 31 is 2,147,483,648, one more than a signed 32-bit integer holds.
    EXPECT_EQ(-1, qa_server_set_max_reply_size(s.get(), 1LL << 31));
    EXPECT_EQ(64L * 1024 * 1024, QA_DEFAULT_MAX_REPLY_BYTES);
}

// The 2.3 MB reply with 200,000 attributes once kept a call with a 5 s time-out for minutes.
TEST_F(QapiServer, HostileReplyFailsWithinTheCallsTimeOut) {
    FakeQapiServer srv;
    std::string attrs;
    // Each attribute gets a name of its own, since a repeated name would already make the document
    // ill-formed and end the test for another reason.
    for (int i = 0; i < 200000; ++i) attrs += " a" + std::to_string(i) + "=\"1\"";
    srv.setReply("<qapi version=\"1.3\"><results status=\"passed\"" + attrs + "/></qapi>");
    Server s = open(srv.port());
    ASSERT_EQ(0, qa_server_set_timeout(s.get(), 5));
    Elem r(qa_server_invoke(s.get(), "lun-list-info", nullptr));
    // The reply is far below the default size limit and claims success, so it is its content that
    // gets refused. The error must be the malformed reply, not QA_ERRNO_TIMED_OUT.
    expectFailure(r.get(), QA_ERRNO_MALFORMED_REPLY);
}

// Adds certificates and keys, made once for the suite, to the base fixture; SetUp() and open() are
// inherited unchanged.
class QapiHttps : public QapiServer {
  protected:
    static void SetUpTestSuite() {
        // This function hides the one of the base class, and GoogleTest calls only this one.
        // Without the explicit call the library would not be started here and setupError_ would
        // not be set for this suite.
        QapiServer::SetUpTestSuite();
        pki_ = qapitest::makePki();
    }
    static void TearDownTestSuite() { qapitest::removePki(pki_); }
    static qapitest::Pki pki_;
};
qapitest::Pki QapiHttps::pki_;

TEST_F(QapiHttps, VerifiesThePeerAgainstTheTrustStore) {
    // Listens on all local addresses so that the case with a second loopback address really
    // reaches the server. Otherwise it would fail for want of a listener, not because of the
    // certificate.
    FakeQapiServer srv(pki_.certFile, pki_.keyFile, "0.0.0.0");
    struct Case {
        const char* what;
        const char* host;
        const char* caFile;
        int second;  // second argument of qa_server_set_transport_type
        bool passes;
    };
    const Case cases[] = {
        {"our CA", "127.0.0.1", pki_.caFile.c_str(), 0, true},
        {"our CA, name localhost", "localhost", pki_.caFile.c_str(), 0, true},
        {"system store does not know our CA", "127.0.0.1", nullptr, 0, false},
        {"second argument never turns verification off", "127.0.0.1", nullptr, 1, false},
        {"another CA", "127.0.0.1", pki_.otherCaFile.c_str(), 1, false},
        {"certificate is not for this address", "127.0.0.2", pki_.caFile.c_str(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server s = open(srv.port(), c.host);
        ASSERT_EQ(0, qa_server_set_transport_type(s.get(), 1, c.second));
        // Cases without a file leave the CA location unset, so the handle falls back on the
        // system's store.
        if (c.caFile) {
            ASSERT_EQ(0, qa_server_set_ca_location(s.get(), c.caFile, nullptr));
        }
        Elem r(qa_server_invoke(s.get(), "system-get-version", nullptr));
        if (c.passes) {
            EXPECT_EQ(1, qa_results_status(r.get())) << qa_results_reason(r.get());
        } else {
            expectFailure(r.get(), QA_ERRNO_UNREACHABLE);
        }
    }
    // Only the passing cases reached the handler.
    EXPECT_EQ(2u, srv.seen().size());
    for (const auto& q : srv.seen()) EXPECT_EQ(basic("root", kPassword), q.authorization);
}

// The bundle is read once for all handles and connections of the process, and read again as
// soon as it is replaced, rewritten or removed: a trust setting changed on disk is never
// overlooked, and a bundle that could not be read is not remembered as missing.
TEST_F(QapiHttps, ReadsATrustBundleOncePerProcessUntilItChanges) {
    FakeQapiServer srv(pki_.certFile, pki_.keyFile);
    // Reads a whole file into a string, so that the two CA files can serve as building blocks for
    // the bundle.
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string ours = slurp(pki_.caFile), other = slurp(pki_.otherCaFile);
    const std::string bundle = pki_.dir + "/bundle.pem";
    // Written beside and renamed over, as a package update replaces a bundle.
    auto install = [&](const std::string& text) {
        const std::string next = bundle + ".new";
        // The temporary stream is closed at the end of this statement, so the text is completely
        // written before the rename makes it visible.
        std::ofstream(next) << text;
        ASSERT_EQ(0, std::rename(next.c_str(), bundle.c_str()));
    };
    // Makes one call through a new handle that trusts the bundle, checks the outcome and returns
    // the reason, or an empty string if there is none.
    auto call = [&](const char* what, bool passes) -> std::string {
        SCOPED_TRACE(what);
        Server s = open(srv.port());  // a new handle: a new connection
        EXPECT_EQ(0, qa_server_set_transport_type(s.get(), 1, 0));
        EXPECT_EQ(0, qa_server_set_ca_location(s.get(), bundle.c_str(), nullptr));
        Elem r(qa_server_invoke(s.get(), "ping", nullptr));
        if (passes) {
            EXPECT_EQ(1, qa_results_status(r.get())) << qa_results_reason(r.get());
        } else {
            expectFailure(r.get(), QA_ERRNO_UNREACHABLE);
        }
        return r.get() && qa_results_reason(r.get()) ? std::string(qa_results_reason(r.get()))
                                                     : std::string();
    };

    install(ours);
    // Other tests in this process may have built stores already, so only the growth from here on
    // counts.
    const std::uint64_t before = qapi::trustStoreBuilds();
    for (int i = 0; i < 4; ++i) call("the same bundle", true);
    EXPECT_EQ(before + 1, qapi::trustStoreBuilds());

    install(other);
    call("the bundle now trusts another CA only", false);
    // The second build shows that the new file was read; the failed call shows that the old store
    // was not used.
    EXPECT_EQ(before + 2, qapi::trustStoreBuilds());

    std::ofstream(bundle, std::ios::app) << ours;  // rewritten in place, growing
    call("our CA appended", true);

    ASSERT_EQ(0, std::remove(bundle.c_str()));
    std::string reason = call("the bundle removed", false);
    EXPECT_NE(std::string::npos, reason.find("error setting certificate file: " + bundle))
        << reason;
    install(ours);
    call("the bundle back", true);
    // Builds so far: the first bundle, the other CA, the appended file and the restored one. The
    // removed bundle could not be loaded and adds nothing, which makes 4.
    EXPECT_EQ(before + 4, qapi::trustStoreBuilds());
    std::remove(bundle.c_str());
}

// A process that forks workers builds the store of the built-in locations once: a child forked
// after that uses it and reads no bundle of its own.
TEST(QapiTrustStore, APreparedStoreServesTheChildrenForkedAfter) {
    char error[256] = "";
    ASSERT_NE(0, qa_prepare_trust_store(error, sizeof error)) << error;
    // Taken after the preparation and before the fork. The child inherits a copy of the counter,
    // so any difference there comes from a build of its own.
    const std::uint64_t builds = qapi::trustStoreBuilds();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string why;
        // The caller gets a reference of its own to the store, released by X509_STORE_free.
        const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(
            qapi::sharedTrustStore("", "", why), X509_STORE_free);
        // _exit ends the child without running exit handlers or returning into GoogleTest, which
        // would otherwise go on with the remaining tests a second time. The exit code carries the
        // result, since the parent does not see assertions made in the child.
        _exit(!store ? 2 : qapi::trustStoreBuilds() != builds ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child ended by a signal has no exit status to read, so this has to hold first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "2: the child had no store; 3: it built one of its own";
}

// Repeats the check of connection reuse over TLS, then crosses the protocols in both directions.
TEST_F(QapiHttps, KeepsOneConnectionAndFailsPlainHttpPeers) {
    FakeQapiServer srv(pki_.certFile, pki_.keyFile);
    Server s = open(srv.port());
    ASSERT_EQ(0, qa_server_set_transport_type(s.get(), 1, 0));
    ASSERT_EQ(0, qa_server_set_ca_location(s.get(), pki_.caFile.c_str(), nullptr));
    for (int t = 0; t < 3; ++t) {
        kvtest::BoundedThread th([&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(
                    1, qa_results_status(Elem(qa_server_invoke(s.get(), "ping", nullptr)).get()));
        });
        th.join("a thread calling through the shared handle", std::chrono::seconds(60));
    }
    // 15 calls from three threads, one after another, share a single TLS connection.
    EXPECT_EQ(1u, srv.connections().size());

    // HTTPS to a plain HTTP server, and plain HTTP to an HTTPS server.
    FakeQapiServer plain;
    Server s2 = open(plain.port());
    ASSERT_EQ(0, qa_server_set_transport_type(s2.get(), 1, 0));
    ASSERT_EQ(0, qa_server_set_ca_location(s2.get(), pki_.caFile.c_str(), nullptr));
    expectFailure(Elem(qa_server_invoke(s2.get(), "ping", nullptr)).get(), QA_ERRNO_UNREACHABLE);
    Server s3 = open(srv.port());
    Elem r3(qa_server_invoke(s3.get(), "ping", nullptr));
    // Only the failure itself is fixed for plain HTTP sent to a TLS port; the error number is left
    // open.
    EXPECT_EQ(0, qa_results_status(r3.get()));
}

}  // namespace
