// The cluster adapter's life cycle and system information against simulated holmracks, and
// phone-home through cluster admin servers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillonCServer.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/adapter/cluster_ops_fixture.h"

namespace {

using clusterops::onlyReport;
using clusterops::SimView;

// hs1: a holmrack at release 8.3 of cluster clx6; hs2: one whose API is too old; hs3: one
// whose release text holds no release number. cs0: an admin server of another cluster;
// cs1: the admin server of clx6 (nodes clx6-01, clx6-02); cs2: the same cluster's admin
// server over HTTPS on 443, plain HTTP only on 8080 (where the product never goes).
const char* const kSystems = R"(<storage-sim>
  <system name="hs1" address="127.0.0.61" mode="cluster" cluster="clx6" node="clx6-02"
          user="vsadmin" password="hspw" api="1.21" holmrack="hs1"
          uuid="6a1e0c52-0000-4000-8000-0000000000b1"
          release="Cadmos Release 8.3.2P1: Mon Mar 02 10:00:00 PST 2026">
    <aggregate name="aggr1" size="10g"/>
  </system>
  <system name="hs2" address="127.0.0.62" mode="cluster" cluster="clx6" user="vsadmin"
          password="hspw" api="1.2" holmrack="hs2"
          release="Cadmos Release 8.1.0: Mon Mar 02 10:00:00 PST 2026"/>
  <system name="hs3" address="127.0.0.63" mode="cluster" user="vsadmin" password="hspw"
          api="1.21" holmrack="hs3" release="Cadmos development build 9f3e"/>
  <admin-server name="cs0" address="127.0.0.65" user="admin" password="cs0pw" cluster="other">
    <node name="other-01"/>
  </admin-server>
  <admin-server name="cs1" address="127.0.0.66" user="admin" password="cs1pw" cluster="clx6">
    <node name="clx6-01"/>
    <node name="clx6-02"/>
  </admin-server>
  <admin-server name="cs2" address="127.0.0.67" user="admin" password="cs2pw" cluster="clx6"
                http-port="8080" https-port="443">
    <node name="clx6-01"/>
    <node name="clx6-02"/>
  </admin-server>
</storage-sim>
)";
const char* const kHosts =
    "127.0.0.61 hs1\n127.0.0.62 hs2\n127.0.0.63 hs3\n127.0.0.64 hsdown\n"
    "127.0.0.65 cs0\n127.0.0.66 cs1\n127.0.0.67 cs2\n";

clusterops::ClusterStarted& started() {
    return clusterops::startedFor(kSystems, kHosts);
}

class ClusterSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        CLUSTER_WORLD_OR_SKIP(started());
        ASSERT_TRUE(adaptertest::started().world.configure());
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_volmoveCutoverRetry = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
    }
    void TearDown() override {
        testpoint_disarm_all();
        if (adaptertest::started().error.empty() && started().error.empty()) {
            for (const char* a : {"127.0.0.61", "127.0.0.65", "127.0.0.66"})
                SimView{a}.clearFaults();
            for (const char* cs : {"cs0", "cs1", "cs2", "127.0.0.66"})
                access_delete((std::string(CSERVER_PREFIX) + cs).c_str(), 1);
            adaptertest::started().world.configure();
        }
    }

    static void storeAdmin(const char* cserver, const char* user, const char* password) {
        ASSERT_EQ(access_set((std::string(CSERVER_PREFIX) + cserver).c_str(), user, password, 1),
                  0);
    }

    optest::TestOperation op{SNAP_CREATE};
};

// ---- init and deinit ----

TEST_F(ClusterSystem, InitAnswersItsFailuresAndReadsTheVersions) {
    struct Case {
        const char* what;
        const char* system;
        const char* password;
        int status;
        int messageNumber;  // 0: no report
        int osMajor, osMinor, osPatch;
    } cases[] = {
        {"release 8.3.2", "hs1", "hspw", 0, 0, 8, 3, 2},
        {"refused login", "hs1", "wrong", 218000 + CRBL_ERROR_BAD_FILER_LOGIN, 9013, 0, 0, 0},
        {"nobody answers", "hsdown", "hspw", 218000 + CRBL_ERROR_FILER_CONNECTION, 9014, 0, 0, 0},
        {"API version 1.2", "hs2", "hspw", 242001, 9012, 0, 0, 0},
        {"version text without numbers: not fatal", "hs3", "hspw", 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        optest::TestOperation o(SNAP_CREATE);
        FilerQuillonHolmrack adapter(k.system, "FilerQuillonHolmrack");
        EXPECT_EQ(adapter.init(&o, k.system, "vsadmin", k.password, nullptr), k.status)
            << optest::messages(o.errorReports);
        if (k.messageNumber == 0) {
            EXPECT_TRUE(o.errorReports.empty()) << optest::messages(o.errorReports);
        } else {
            ASSERT_EQ(o.errorReports.size(), 1u) << optest::messages(o.errorReports);
            EXPECT_EQ(o.errorReports.front()->getMessageNumber(), k.messageNumber);
            EXPECT_EQ(o.errorReports.front()->getCode(), k.status);
        }
        EXPECT_EQ(adapter.getOsMajorVersion(), k.osMajor);
        EXPECT_EQ(adapter.getOsMinorVersion(), k.osMinor);
        EXPECT_EQ(adapter.getOsPatchVersion(), k.osPatch);
        EXPECT_EQ(adapter.getTracePrefix().find(k.password), std::string::npos);
    }
}

TEST_F(ClusterSystem, UnsupportedVersionReportNamesTheReleaseAndTheMinimum) {
    FilerQuillonHolmrack adapter("hs2", "FilerQuillonHolmrack");
    ASSERT_EQ(adapter.init(&op, "hs2", "vsadmin", "hspw", nullptr), 242001);
    EXPECT_EQ(onlyReport(op),
              "9012 242001 2 Unsupported Cadmos version on storage system 'hs2'\n   Cadmos "
              "Release 8.1.0: Mon Mar 02 10:00:00 PST 2026\nPlease upgrade storage system 'hs2' "
              "to Cadmos 6.5.2 or higher\n");
}

TEST_F(ClusterSystem, DeinitClosesTheConnectionAndASecondInitKeepsIt) {
    FilerQuillonHolmrack adapter("hs1", "FilerQuillonHolmrack");
    ASSERT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0);
    QapiServerConnection* connection = adapter.getConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(connection->getTransport(), QA_TRANSPORT_HTTP);
    EXPECT_EQ(connection->getPort(), 80);
    EXPECT_EQ(connection->getCallTimeout(), 180);

    EXPECT_EQ(adapter.deinit(), 242001);
    EXPECT_EQ(adapter.getConnection(), connection) << "closed, not deleted";
    EXPECT_FALSE(connection->isOpen());

    EXPECT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0);
    EXPECT_EQ(adapter.getConnection(), connection);
    std::string name, serial;
    EXPECT_EQ(adapter.system_get_name_serialnum(name, serial), 0) << "the kept connection works";
    EXPECT_EQ(adapter.deinit(), 242001);
}

TEST_F(ClusterSystem, HttpsSettingsChooseTheConnectionsTransportAndPort) {
    g_useHttps = 1;
    g_contactHTTP_port = 9;  // nothing listens there
    FilerQuillonHolmrack adapter("hs1", "FilerQuillonHolmrack");
    ASSERT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(adapter.getConnection()->getTransport(), QA_TRANSPORT_HTTPS);
    EXPECT_EQ(adapter.getConnection()->getPort(), 443);
}

// ---- system information ----

TEST_F(ClusterSystem, SystemInformationOfTheHolmrack) {
    FilerQuillonHolmrack adapter("hs1", "FilerQuillonHolmrack");
    ASSERT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0);
    EXPECT_EQ(adapter.getApiMajorVersion(), 1);
    EXPECT_EQ(adapter.getApiMinorVersion(), 21);

    std::string name, serial;
    EXPECT_EQ(adapter.system_get_name_serialnum(name, serial), 0);
    EXPECT_EQ(name, "hs1");
    EXPECT_EQ(serial, "6a1e0c52-0000-4000-8000-0000000000b1");

    std::string version;
    EXPECT_EQ(adapter.system_get_version(version), 0);
    EXPECT_EQ(version, "Cadmos Release 8.3.2P1: Mon Mar 02 10:00:00 PST 2026");

    FilerQuillonHolmrack dev("hs3", "FilerQuillonHolmrack");
    ASSERT_EQ(dev.init(&op, "hs3", "vsadmin", "hspw", nullptr), 0);
    int32_t major = 7, minor = 7, patch = 7;
    EXPECT_EQ(dev.system_get_version(major, minor, patch), 217258)
        << "no release number is a failure in cluster mode";
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterSystem, FailedSystemCallsReportWithTheReasonOrTestpointError) {
    FilerQuillonHolmrack adapter("hs1", "FilerQuillonHolmrack");
    ASSERT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0);
    SimView hs1{"127.0.0.61"};

    ASSERT_FALSE(hs1.fault("holmrack-get", 13001, "Holmrack table busy").empty());
    std::string name = "keep", serial = "keep";
    EXPECT_EQ(adapter.system_get_name_serialnum(name, serial), 218622);
    EXPECT_EQ(onlyReport(op),
              "9743 218622 2 Failed to get system name and serial num on storage system hs1 : "
              "Holmrack table busy\n");
    EXPECT_EQ(name, "keep");
    op.clearErrorReports();

    testpoint_arm(FilerQuillon::kTestpointComponent, "system-get-version", 13001);
    std::string version = "keep";
    EXPECT_EQ(adapter.system_get_version(version), 218622);
    EXPECT_EQ(onlyReport(op),
              "9015 218622 2 Failed to get Cadmos version on storage system hs1 : Testpoint "
              "error\n");
    EXPECT_EQ(version, "keep");
    op.clearErrorReports();

    int32_t major = 0, minor = 0;
    testpoint_arm(FilerQuillon::kTestpointComponent, "system-get-cadmosi-version", 13001);
    EXPECT_EQ(adapter.system_get_cadmosi_version(major, minor), 218622);
    EXPECT_TRUE(op.errorReports.empty()) << "the API version call only traces";
}

TEST_F(ClusterSystem, AVersionThatCannotBeReadLeavesNoReportAndNoVersion) {
    // The version only steers later requests: the system stays usable, the command's earlier
    // reports stay, and the failed query's own report goes, so that it does not fail a command
    // that did its work.
    op.reportError("Test", "???", 1, CRBL_COMMANDERROR_LEVEL, 1, "%s", "earlier\n");
    testpoint_arm(FilerQuillon::kTestpointComponent, "system-get-version", 13001);
    FilerQuillonHolmrack adapter("hs1", "FilerQuillonHolmrack");
    EXPECT_EQ(adapter.init(&op, "hs1", "vsadmin", "hspw", nullptr), 0);
    EXPECT_EQ(onlyReport(op), "1 1 3 earlier\n");
    EXPECT_EQ(adapter.getOsMajorVersion(), 0);
    int32_t major = 7, minor = 7, patch = 7;
    EXPECT_EQ(adapter.system_get_version(major, minor, patch), 218622);
    EXPECT_EQ(major, 7) << "no numbers without the version text";
}

TEST_F(ClusterSystem, HolmrackAnswerWithoutItsRecordIs629) {
    clusterops::FakeHolmrack fake(&op);
    fake.answer = [](const std::string&, const std::string&) {
        return clusterops::FakeHolmrack::passed("<attributes></attributes>");
    };
    std::string name, serial;
    EXPECT_EQ(fake.adapter.system_get_name_serialnum(name, serial), CRBL_ERROR_QUILLON_INTERNAL);
    EXPECT_TRUE(op.errorReports.empty());
    ASSERT_EQ(fake.requests("holmrack-get").size(), 1u);
}

// ---- phone-home through an admin server ----

QuillonHcalMessage event(const char* description) {
    return {"Kelvane 1.0", true, "Backup", "host1", description, 7, "kelvane", 4};
}

TEST_F(ClusterSystem, PhoneHomeGoesToTheFirstNodeOfTheFirstAdminServerThatKnowsTheHolmrack) {
    // cs0 answers but does not list hs1; cs1 does.
    storeAdmin("cs0", "admin", "cs0pw");
    storeAdmin("cs1", "admin", "cs1pw");
    FilerQuillonCServer cs("hs1", "FilerQuillonCServer");
    ASSERT_EQ(cs.init(&op, "hs1", "", "", nullptr), 0) << optest::messages(op.errorReports);
    ASSERT_NE(cs.getConnection(), nullptr);
    EXPECT_EQ(cs.getConnection()->getHost(), "cs1");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    QapiServerConnection* kept = cs.getConnection();
    EXPECT_EQ(cs.init(&op, "hs1", "", "", nullptr), 0);
    EXPECT_EQ(cs.getConnection(), kept) << "a second init keeps the connection";

    QuillonHcalMessage message = event("line one\n\tline two");
    EXPECT_EQ(cs.homecall_send(&message), 0) << optest::messages(op.errorReports);
    std::string dump = SimView{"127.0.0.66"}.dump();
    // hs1 lives on clx6-02, but the event goes to the first node the admin server lists.
    EXPECT_NE(dump.find("<node>clx6-01</node>"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("<node>clx6-02</node>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("line one\n\tline two"), std::string::npos)
        << "the description goes unchanged: " << dump;
    EXPECT_EQ(cs.deinit(), 243001);
    EXPECT_FALSE(kept->isOpen());
}

TEST_F(ClusterSystem, HolmrackGivenByAddressIsLookedUpByItsHostName) {
    storeAdmin("cs1", "admin", "cs1pw");
    FilerQuillonCServer cs("127.0.0.61", "FilerQuillonCServer");
    ASSERT_EQ(cs.init(&op, "127.0.0.61", "", "", nullptr), 0) << optest::messages(op.errorReports);
    ASSERT_NE(cs.getConnection(), nullptr);
    std::string asked = SimView{"127.0.0.66"}.lastRequest("holmrack-get-iter");
    EXPECT_NE(asked.find("<holmrack-name>hs1</holmrack-name>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("<max-records>1</max-records>"), std::string::npos) << asked;
}

TEST_F(ClusterSystem, AdminServersThatCannotServeAreSkipped) {
    struct Case {
        const char* what;
        std::vector<std::array<const char*, 3>> entries;  // admin server, user, password
        bool connected;
        int sendStatus;
    } cases[] = {
        {"no admin server configured", {}, false, 1},
        {"an admin server configured by its address", {{"127.0.0.66", "admin", "cs1pw"}}, true, 0},
        {"the only admin server refuses the stored login", {{"cs1", "admin", "wrong"}}, false, 1},
        {"no admin server lists the holmrack", {{"cs0", "admin", "cs0pw"}}, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const auto& e : k.entries) storeAdmin(e[0], e[1], e[2]);
        optest::TestOperation o(SNAP_CREATE);
        FilerQuillonCServer cs("hs1", "FilerQuillonCServer");
        EXPECT_EQ(cs.init(&o, "hs1", "", "", nullptr), 0);
        EXPECT_EQ(cs.getConnection() != nullptr, k.connected);
        QuillonHcalMessage message = event("x");
        EXPECT_EQ(cs.homecall_send(&message), k.sendStatus);
        EXPECT_EQ(cs.deinit(), 243001);
        for (const auto& e : k.entries)
            access_delete((std::string(CSERVER_PREFIX) + e[0]).c_str(), 1);
    }
}

TEST_F(ClusterSystem, CredentialsRemovedBeforeTheEventStopItUnsent) {
    storeAdmin("cs1", "admin", "cs1pw");
    FilerQuillonCServer cs("hs1", "FilerQuillonCServer");
    ASSERT_EQ(cs.init(&op, "hs1", "", "", nullptr), 0);
    ASSERT_NE(cs.getConnection(), nullptr);
    access_delete((std::string(CSERVER_PREFIX) + "cs1").c_str(), 1);
    QuillonHcalMessage message = event("never sent");
    EXPECT_EQ(cs.homecall_send(&message), CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_EQ(SimView{"127.0.0.66"}.dump().find("never sent"), std::string::npos);
}

TEST_F(ClusterSystem, PhoneHomeWithHttpsConfiguredNeverUsesPlainHttp) {
    // cs2 answers over HTTPS only: the event reaches it only when both the bindings'
    // connection and the event's own handle use the configured transport and port.
    g_useHttps = 1;
    g_contactHTTP_port = 9;
    storeAdmin("cs2", "admin", "cs2pw");
    FilerQuillonCServer cs("hs1", "FilerQuillonCServer");
    ASSERT_EQ(cs.init(&op, "hs1", "", "", nullptr), 0) << optest::messages(op.errorReports);
    ASSERT_NE(cs.getConnection(), nullptr) << optest::messages(op.errorReports);
    EXPECT_EQ(cs.getConnection()->getTransport(), QA_TRANSPORT_HTTPS);
    QuillonHcalMessage message = event("over tls");
    EXPECT_EQ(cs.homecall_send(&message), 0) << optest::messages(op.errorReports);
    std::string dump = adaptertest::started().world.sim("127.0.0.67", "<sim-state-dump/>", 8080);
    EXPECT_NE(dump.find("over tls"), std::string::npos) << dump;
}

TEST_F(ClusterSystem, FailedEventCallIsReported) {
    storeAdmin("cs1", "admin", "cs1pw");
    FilerQuillonCServer cs("hs1", "FilerQuillonCServer");
    ASSERT_EQ(cs.init(&op, "hs1", "", "", nullptr), 0);
    ASSERT_FALSE(SimView{"127.0.0.66"}.fault("ems-homecall-log", 13001, "EMS is down").empty());
    QuillonHcalMessage message = event("x");
    EXPECT_EQ(cs.homecall_send(&message), 218622);
    EXPECT_EQ(onlyReport(op),
              "9710 218622 2 Failed to send home-call message to hs1 : EMS is down\n");
}

}  // namespace
