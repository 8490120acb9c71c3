// The classic adapter's life cycle against simulated systems: the connection a handle is opened
// with, init's version checks and what it answers when they fail, the flavour choice and the
// raw identity query.
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using adaptertest::openHandle;
using optest::TestOperation;

class ClassicAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
    }
};

// A classic adapter whose file read is the test's: the probe init makes with it.
class ProbedAdapter : public FilerQuillonClassic {
  public:
    explicit ProbedAdapter(int answer)
        : FilerQuillonClassic("fs1", "FilerQuillonClassic"), answer(answer) {}
    int ascii_file_read(const std::string& path, int32_t length, int32_t, int32_t&,
                        char*&) override {
        probed = path + ":" + std::to_string(length);
        reportError(answer, CRBL_ADMINERROR_LEVEL, 4711, "probe failed\n");
        return answer;
    }
    int answer;
    std::string probed;
};

TEST_F(ClassicAdapter, InitReadsTheVersionsAndTheSystemAnswersWhoItIs) {
    TestOperation op(SNAP_CREATE);
    qa_server_t* server = nullptr;
    ASSERT_EQ(FilerQuillon::connect(&op, "fs1", "root", "simpw", server), 0);
    FilerQuillonClassic adapter("fs1", "FilerQuillonClassic");
    EXPECT_EQ(adapter.init(&op, "fs1", "root", "simpw", server), 0);
    EXPECT_EQ(adapter.getServerHandle(), server);
    EXPECT_EQ(adapter.getApiMajorVersion(), 1);
    EXPECT_EQ(adapter.getApiMinorVersion(), 15);
    EXPECT_EQ(adapter.getOsMajorVersion(), 8);
    EXPECT_EQ(adapter.getOsMinorVersion(), 1);
    EXPECT_EQ(adapter.getOsPatchVersion(), 2);
    EXPECT_EQ(adapter.getTracePrefix(), "qapi fs1 root \"\"");
    EXPECT_EQ(adapter.getFilerName(), "fs1");
    std::string name, serial, version;
    EXPECT_EQ(adapter.system_get_name_serialnum(name, serial), 0);
    EXPECT_EQ(name, "fs1");
    EXPECT_EQ(serial, "7123456789");
    EXPECT_EQ(adapter.system_get_version(version), 0);
    EXPECT_EQ(version, "Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    FilerQuillon::closeServer(server);

    // Without a handle init opens one; its holder closes it.
    FilerQuillonClassic own("fs1", "FilerQuillonClassic");
    EXPECT_EQ(own.init(&op, "fs1", "root", "simpw", nullptr), 0);
    ASSERT_NE(own.getServerHandle(), nullptr);
    FilerQuillon::closeServer(own.getServerHandle());
}

TEST_F(ClassicAdapter, InitAnswersWhatStopsItWithOneReport) {
    struct Case {
        const char* what;
        const char* system;
        const char* host;
        const char* password;
        int status;
        int message;
        const char* text;  // part of the report's text
    };
    const Case cases[] = {
        {"refused password", "fs1", "127.0.0.2", "wrong", 218019, 1108,
         "Filer: fs1 login error - authorization failed.\n"},
        {"nobody answers", "down1", "127.0.0.9", "simpw", 218018, 1109,
         "Unable to contact storage system: down1\n"},
        {"API 1.2", "old1", "127.0.0.3", "simpw", 241001, 2112,
         "Unsupported Cadmos version on storage system 'old1'\n   Cadmos Release 6.4.1: Mon Jan "
         "12 10:00:00 PST 2026\nPlease upgrade storage system 'old1' to Cadmos 6.5.2 or higher\n"},
        {"API 1.2, Tenantry", "ten1", "127.0.0.4", "simpw", 241001, 1169,
         "to Cadmos 7.2.2 or higher\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestOperation op(SNAP_CREATE);
        qa_server_t* server = openHandle(c.host, false, 80, c.password);
        FilerQuillonClassic adapter(c.system, "FilerQuillonClassic");
        EXPECT_EQ(adapter.init(&op, c.system, "root", c.password, server), c.status);
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessageNumber(), c.message);
        EXPECT_EQ(r->getCode(), c.status);
        EXPECT_EQ(r->getSeverity(), 2);
        EXPECT_NE(r->getMessage().find(c.text), std::string::npos) << r->getMessage();
        qa_server_close(server);
    }
}

TEST_F(ClassicAdapter, TheFileProbeTellsAnOldSystemAndLeavesNoReport) {
    struct Case {
        int probeAnswer;
        int status;
        int message;  // of the one report left beside the caller's own, 0: none
    };
    for (const Case& c : {Case{218622, 241001, 2112}, Case{218006, 0, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.probeAnswer);
        TestOperation op(SNAP_CREATE);
        op.reportError("Operation", "???", 6, 3, 1, "the caller's own\n");
        qa_server_t* server = openHandle("127.0.0.2", false, 80);
        ProbedAdapter adapter(c.probeAnswer);
        EXPECT_EQ(adapter.init(&op, "fs1", "root", "simpw", server), c.status);
        EXPECT_EQ(adapter.probed, "/vol/vol0/etc/hosts:1");
        std::string left = optest::messages(op.errorReports);
        EXPECT_EQ(left.find("probe failed"), std::string::npos) << left;
        if (c.message == 0) {
            EXPECT_EQ(left, "1:the caller's own\n|");
        } else {
            // The unsupported version is the only report then.
            ASSERT_EQ(op.errorReports.size(), 1u) << left;
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
        }
        qa_server_close(server);
    }
}

TEST_F(ClassicAdapter, TheHandleSpeaksTheConfiguredProtocolOnItsPort) {
    struct Case {
        const char* system;
        bool https;
        int httpPort, httpsPort;
        int status;
    };
    const Case cases[] = {
        {"sec1", true, 80, 443, 0},        {"sec1", false, 80, 443, 218018},  // no HTTP there
        {"alt1", false, 8080, 443, 0},     {"alt1", true, 80, 8443, 0},
        {"alt1", false, 80, 8443, 218018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.https ? " https" : " http"));
        g_useHttps = c.https;
        g_contactHTTP_port = c.httpPort;
        g_contactSSL_port = c.httpsPort;
        TestOperation op(SNAP_CREATE);
        qa_server_t* server = nullptr;
        EXPECT_EQ(FilerQuillon::connect(&op, c.system, "root", "simpw", server), c.status);
        EXPECT_NE(server, nullptr);  // also after a failed test call: the caller closes it
        if (server != nullptr) FilerQuillon::closeServer(server);
    }
}

TEST_F(ClassicAdapter, TheSystemsModeAndIdentityAreKnownBeforeAFlavourExists) {
    struct Case {
        const char* host;
        bool clustered;
        int status;
        const char* name;
        const char* serial;
    };
    const Case cases[] = {
        {"127.0.0.2", false, 0, "fs1", "7123456789"},
        {"127.0.0.5", true, 0, "vs1", "4f2c8a10-0000-4000-8000-00000000c0de"},
        {"127.0.0.9", false, 218018, "", ""},  // nobody answers: classic, and no identity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TestOperation op(SNAP_CREATE);
        qa_server_t* server = openHandle(c.host, false, 80);
        EXPECT_EQ(Filer::checkHolmrackOrClassic(server, &op, c.host), c.clustered);
        std::string name, serial;
        EXPECT_EQ(FilerQuillon::system_get_info(server, &op, c.host, name, serial), c.status);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(serial, c.serial);
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        qa_server_close(server);
    }
}

}  // namespace
