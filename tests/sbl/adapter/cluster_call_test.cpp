// The cluster adapter's call path against a server of the test's own: ordinary retries,
// volume-move re-sends and what they end in, the volume-move reason texts, test points, and
// calls made without what they need.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "platform/testpoint/testpoint.h"
#include "qapi_cluster/QapiIf_system.h"
#include "sbl/adapter/FilerQuillonCServer.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/command_info.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using namespace QapiNS_filer;
using qapitest::FakeQapiServer;

// A holmrack adapter on a connection to the fake server, its call path reachable.
class CallAdapter : public FilerQuillonHolmrack {
  public:
    CallAdapter() : FilerQuillonHolmrack("fake1", "FilerQuillonHolmrack") {}
    void use(int port, Operation* operation) {
        // The connection is aimed at the port handed in, so calls reach the fake server over plain
        // HTTP on the loopback address. m_operation and m_filerName are set here by hand, as this
        // class goes through no other set-up before its first call.
        m_connection = std::make_unique<QapiServerConnection>("127.0.0.1", 1, 21, 0, 0, port, 0,
                                                              180, 5, 2, "root", "");
        m_connection->setUser("root", "fakepw");
        m_operation = operation;
        m_filerName = "fake1";
    }
    // Makes one call through call_qapi, the path under test, and returns its translated status.
    // The raw outcome (status, number, reason) lands in result. resp may be null, which one test
    // uses on purpose.
    int version(apiResult& result, QapiFields_system::system_get_version_Response* resp) {
        QapiIf_system sysIf(m_connection.get(), false, nullptr, nullptr);
        return call_qapi("system-get-version", result, &sysIf,
                         &QapiIf_system::qapi_system_get_version, resp);
    }
    int versionWithoutInterface(apiResult& result) {
        QapiFields_system::system_get_version_Response resp;
        // The cast gives the null pointer the interface's type, so it fits the member function
        // pointer passed beside it.
        return call_qapi("system-get-version", result, static_cast<QapiIf_system*>(nullptr),
                         &QapiIf_system::qapi_system_get_version, &resp);
    }
};

// Answers the scripted replies in turn, the last one for ever after.
class Script {
  public:
    // The handler keeps a pointer to this Script, so the object must stay where it is for as long
    // as requests can arrive.
    explicit Script(FakeQapiServer& server) {
        server.setHandler([this](const httplib::Request&, httplib::Response& res) {
            // Requests are handled on the server's own thread while the test calls set() and
            // attempts(), so replies_ and next_ are touched under the lock.
            std::lock_guard<std::mutex> g(mu_);
            // The empty case is tested first because size() - 1 would wrap round on an empty
            // vector. With two replies, requests 1, 2 and 3 take indexes 0, 1 and min(2, 1) = 1.
            std::string reply = replies_.empty() ? FakeQapiServer::passed("")
                                                 : replies_[std::min(next_, replies_.size() - 1)];
            // Counts past the end of the list as well, which lets attempts() give the total number
            // of requests rather than the number of replies used.
            ++next_;
            res.set_content(reply, "text/xml");
        });
    }
    // Starts a new script and sets the count back to 0, so one fixture can serve many table rows
    // without their attempts adding up.
    void set(std::vector<std::string> replies) {
        std::lock_guard<std::mutex> g(mu_);
        replies_ = std::move(replies);
        next_ = 0;
    }
    size_t attempts() {
        std::lock_guard<std::mutex> g(mu_);
        return next_;
    }

  private:
    std::mutex mu_;
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

class ClusterCall : public ::testing::Test {
  protected:
    // The retry settings are globals shared by the whole test program. They are saved before being
    // changed, and the order of the list must match the indexes in TearDown.
    void SetUp() override {
        saved = {g_QuillonNumRetries, g_QuillonRetrySleep, g_QuillonRetrySleepLong,
                 g_volmoveCutoverRetry, g_useHttps};
        // With both sleeps at 0, cases that run through several retries and re-sends take no
        // waiting time.
        g_QuillonRetrySleep = 0;
        g_QuillonRetrySleepLong = 0;
        g_useHttps = 0;
        adapter.use(server.port(), &op);
    }
    void TearDown() override {
        g_QuillonNumRetries = saved[0];
        g_QuillonRetrySleep = saved[1];
        g_QuillonRetrySleepLong = saved[2];
        g_volmoveCutoverRetry = saved[3];
        g_useHttps = saved[4];
        // An armed test point outlives the test that armed it, and would fail the same call in a
        // later one.
        testpoint_disarm_all();
    }

    std::vector<int> saved;
    optest::TestOperation op{SNAP_CREATE};
    // The order of these members matters: script's initialiser takes server, so server must be
    // built first.
    FakeQapiServer server;
    Script script{server};
    CallAdapter adapter;
};

const std::string kPassed = FakeQapiServer::passed("<version>Cadmos Release 8.3.1</version>");
std::string fail(long errorNumber, const std::string& reason = "") {
    return FakeQapiServer::failed(errorNumber, reason);
}

TEST_F(ClusterCall, RetriesAndVolumeMoveResendsEndInTheTranslatedStatus) {
    // In this table attempts counts requests at the server. Re-sends for a volume move come on top
    // of the first request: with 3 allowed, 1 + 3 = 4, although the ordinary setting is 2.
    // Ordinary retries instead count the first request within the setting, so 3 means 3 requests.
    // Once a move has been seen, the ordinary setting adds nothing: a move followed by "Device
    // busy" ends after 2 requests.
    struct Case {
        const char* what;
        int numRetries;
        int cutoverRetries;
        std::vector<std::string> replies;
        int status;
        size_t attempts;
    } cases[] = {
        {"cut-over every time: the re-sends, then the translation without a retry",
         2,
         3,
         {fail(13158, "")},
         218018,
         4},
        {"quiesced volume (13039) every time", 5, 3, {fail(13039, "")}, 218018, 4},
        {"'Generic API error' counts as a move; then its own translation",
         2,
         3,
         {fail(13001, "Generic API error")},
         218622,
         4},
        {"a move, then a retryable error: answered without an ordinary retry",
         3,
         3,
         {fail(13158, "Volume is being moved"), fail(16, "Device busy")},
         218623,
         2},
        {"a move, then success", 2, 3, {fail(13158, ""), kPassed}, 0, 2},
        {"retryable error: re-sent until the retry setting's attempts are made",
         3,
         3,
         {fail(16, "busy")},
         218623,
         3},
        {"error the translation does not retry: one attempt", 3, 3, {fail(13001, "no")}, 218622, 1},
        {"no move re-sends allowed: the cut-over is an ordinary retryable error",
         2,
         0,
         {fail(13158, "")},
         218018,
         2},
        {"retry setting 0 with moves: never answered as passed",
         0,
         2,
         {fail(13158, "")},
         218018,
         3},
        {"retry setting 0: one attempt", 0, 3, {fail(16, "busy")}, 218623, 1},
        {"passes at once", 2, 3, {kPassed}, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_QuillonNumRetries = k.numRetries;
        g_volmoveCutoverRetry = k.cutoverRetries;
        // Must come before the call, as it also resets the count checked below.
        script.set(k.replies);
        apiResult result;
        QapiFields_system::system_get_version_Response resp;
        EXPECT_EQ(adapter.version(result, &resp), k.status) << result.reason;
        EXPECT_EQ(script.attempts(), k.attempts);
        // The raw result and the translated status have to agree on pass or fail, also when the
        // pass came only after a re-send. The version is readable from the response in just those
        // passing cases.
        EXPECT_EQ(result.status != 0, k.status != 0);
        std::string version;
        EXPECT_EQ(resp.get_version(version), k.status == 0);
        resp.clear();
    }
}

TEST_F(ClusterCall, ResultCarriesTheLastAttemptsReasonAndNumber) {
    g_QuillonNumRetries = 2;
    // One re-send is allowed, so the first reply (a move) is followed by exactly one more request,
    // and the second reply is the one that decides.
    g_volmoveCutoverRetry = 1;
    script.set({fail(13158, "Volume vol1 is being moved"), fail(9017, "No such LUN exists")});
    apiResult result;
    QapiFields_system::system_get_version_Response resp;
    // Translated statuses here are 218000 plus an internal error code, while result keeps the
    // system's own number, 9017.
    EXPECT_EQ(adapter.version(result, &resp), 218000 + CRBL_ERROR_LUN_NOT_FOUND);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error_number, 9017);
    EXPECT_EQ(result.reason, "No such LUN exists");
    EXPECT_TRUE(op.errorReports.empty()) << "call_qapi itself records no report";
}

TEST_F(ClusterCall, VolumeMoveReasonsAreTheEightTexts) {
    // The first text has a volume name in the middle, so a reason need not be one fixed string to
    // match. "Volume MOVED" shows that case counts. This check sees the reason alone; the retry
    // table above shows error 13158 being re-sent even with an empty reason.
    struct Case {
        const char* reason;
        bool move;
    } cases[] = {
        {"Volume vol1 was moved to another aggregate", true},
        {"Generic API error", true},
        {"Volume lock operation failed", true},
        {"Volume is quiesced", true},
        {"Volume is not mounted in the namespace", true},
        {"Stale NFS file handle", true},
        {"Volume does not exist", true},
        {"Failed to find message catalog entry", true},
        {"Volume vol1 is offline", false},
        {"Volume MOVED", false},
        {"", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(adapter.isCModeVolumeMoveError(k.reason), k.move) << k.reason;
}

TEST_F(ClusterCall, ArmedTestPointFailsAPassedCallWithItsValue) {
    g_QuillonNumRetries = 1;
    // The point is named after the call. The server does answer with a pass, but the armed value
    // takes the place of the error number and is translated like a real 13001, giving 218622 with
    // no reason text.
    testpoint_arm(FilerQuillon::kTestpointComponent, "system-get-version", 13001);
    script.set({kPassed});
    apiResult result;
    QapiFields_system::system_get_version_Response resp;
    EXPECT_EQ(adapter.version(result, &resp), 218622);
    EXPECT_EQ(result.error_number, 13001);
    EXPECT_EQ(result.reason, "");
}

TEST_F(ClusterCall, CallWithoutInterfaceOrResponseSendsNothing) {
    const int savedAssert = g_doAssert;
    g_doAssert = 0;  // the assertion would end the test program
    apiResult result;
    // Both a missing interface and a missing response are turned down with the same status before
    // anything is sent.
    EXPECT_EQ(adapter.versionWithoutInterface(result), 242260);
    EXPECT_EQ(adapter.version(result, nullptr), 242260);
    // The checks above are EXPECTs, so a failing one still lets control reach this line and the
    // global gets its old value back.
    g_doAssert = savedAssert;
    // No script was set in this test, so the count is still the 0 it was built with.
    EXPECT_EQ(script.attempts(), 0u);
}

// The admin-server flavour's call path: the shared retries without volume-move waits.
class CServerOnFake : public FilerQuillonCServer {
  public:
    // Takes the place of the normal set-up: the connection, operation and name are put in
    // directly, with the user given to the connection's constructor.
    CServerOnFake(int port, Operation* operation)
        : FilerQuillonCServer("hs1", "FilerQuillonCServer") {
        m_connection = std::make_unique<QapiServerConnection>("127.0.0.1", 1, 7, 0, 0, port, 0, 180,
                                                              5, 2, "admin", "");
        m_operation = operation;
        m_filerName = "hs1";
    }
};

TEST_F(ClusterCall, AdminServerCallsRetryButNeverWaitForVolumeMoves) {
    struct Case {
        const char* what;
        int numRetries;
        std::string reply;
        int status;
        size_t attempts;
    } cases[] = {
        {"retry setting 0: still one attempt", 0, fail(16, "busy"), 218623, 1},
        {"retryable error: the setting's attempts", 3, fail(16, "busy"), 218623, 3},
        {"a volume move is an ordinary retryable error here", 2, fail(13158, "moved"), 218018, 2},
        {"no retry", 3, fail(13001, "Generic API error"), 218622, 1},
    };
    // Set to 3 so that a wait for moves would show: error 13158 with a retry setting of 2 gives 2
    // requests here, not 4. "Generic API error" likewise gets one attempt, where the holmrack
    // adapter treats it as a move.
    g_volmoveCutoverRetry = 3;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_QuillonNumRetries = k.numRetries;
        script.set({k.reply});
        // A new operation for each row keeps the report count below to this row: one report for
        // the whole lookup, however many attempts it took.
        optest::TestOperation o(SNAP_CREATE);
        CServerOnFake cs(server.port(), &o);
        std::string node = "keep";
        EXPECT_EQ(cs.getNodenameforHcal(node), k.status);
        EXPECT_EQ(script.attempts(), k.attempts);
        // A failed lookup leaves the caller's string as it was.
        EXPECT_EQ(node, "keep");
        ASSERT_EQ(o.errorReports.size(), 1u) << optest::messages(o.errorReports);
        EXPECT_EQ(o.errorReports.front()->getMessageNumber(), 9209);
    }
}

TEST_F(ClusterCall, AdminServerNodeLookupTellsNoListFromNoNode) {
    // An empty list means the system answered and has no node, while an answer without the list
    // element is malformed. The two get different statuses, and node stays empty in both.
    struct Case {
        const char* what;
        std::string outputs;
        int status;
        const char* node;
    } cases[] = {
        {"first node listed",
         "<attributes-list><holmrack-info><holmrack-name>n-01</holmrack-name>"
         "</holmrack-info></attributes-list>",
         0, "n-01"},
        {"empty list: no node", "<attributes-list/>", CRBL_ERROR_NOT_FOUND, ""},
        {"no list at all", "<num-records>0</num-records>", CRBL_ERROR_QUILLON_INTERNAL, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        script.set({FakeQapiServer::passed(k.outputs)});
        CServerOnFake cs(server.port(), &op);
        std::string node;
        EXPECT_EQ(cs.getNodenameforHcal(node), k.status);
        EXPECT_EQ(node, k.node);
    }
    auto seen = server.seen();
    ASSERT_FALSE(seen.empty());
    // The lookup asks for a single record and filters on the type, so the first entry of the
    // answer can be taken as the node.
    EXPECT_NE(seen.back().body.find("<holmrack-get-iter><max-records>1</max-records><query>"
                                    "<holmrack-info><holmrack-type>node</holmrack-type>"
                                    "</holmrack-info></query></holmrack-get-iter>"),
              std::string::npos)
        << seen.back().body;
    // op is shared by the three rows, so this covers them all: neither kind of empty answer writes
    // a report, unlike the failed calls of the test before.
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

}  // namespace
