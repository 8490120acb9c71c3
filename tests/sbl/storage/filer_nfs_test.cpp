// Questions asked once per storage-system object, on the simulated systems: NFS state and the
// mount version, the storage OS version, the failover state, phone-home by the road of the
// system's mode, and the aggregate access check.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "assistant/i86pc/SolarisOsAssistant.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

bool hasMessage(const ErrorReportList& reports, int number) {
    for (const ErrorReport* r : reports)
        if (r->getMessageNumber() == number) return true;
    return false;
}

// A host with one interface, from which every storage system answers a ping.
class OneInterfaceHost : public SolarisOsAssistant {
  public:
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
    int ping(const std::string&, const std::string&, bool& alive, std::string&) override {
        alive = true;
        return 0;
    }
};

class FilerQuestions : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        OsAssistant::assistantList = new std::list<OsAssistant*>;
        OsAssistant::addAssistant(&os);
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("cm1", "root", "simpw", 0), 0);
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        OsAssistant::removeAssistant(&os);
        delete OsAssistant::assistantList;
        OsAssistant::assistantList = nullptr;
        config_deinit();
    }
    OneInterfaceHost os;
    Filer* filer(Command& op, const char* system) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Filer::makeCname(&op, system, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        delete sp;
        return f;
    }
};

// fs1 serves NFS with versions 2 and 3 on and 4 off: version 1 stands for either, and a
// mount asking for 4 finds nothing at or above it.
TEST_F(FilerQuestions, NfsVersionsAndTheMountVersion) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op, "fs1");
    ASSERT_NE(f, nullptr);
    bool enabled = false;
    ASSERT_EQ(f->isNfsEnabled(enabled), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(enabled);
    struct Case {
        int32_t version;
        bool supported;
        int status;
        int32_t chosen;
        const char* fsType;
    };
    const Case cases[] = {{1, true, 0, 1, "nfs"},
                          {2, true, 0, 2, "nfs"},
                          {3, true, 0, 3, "nfs"},
                          {4, false, CRBL_ERROR_NO_MATCH, 1, ""}};
    for (const Case& c : cases) {
        bool supported = !c.supported;
        EXPECT_EQ(f->isNfsVersSupported(c.version, supported), 0);
        EXPECT_EQ(supported, c.supported) << c.version;
        int32_t chosen = 0;
        std::string fsType = "x", options = "x";
        op.clearErrorReports();
        EXPECT_EQ(f->getNfsVersForMounting(c.version, chosen, fsType, options), c.status)
            << c.version;
        EXPECT_EQ(chosen, c.chosen) << c.version;
        EXPECT_EQ(fsType, c.fsType) << c.version;
        EXPECT_EQ(options, "") << c.version;
        EXPECT_EQ(hasMessage(op.errorReports, 9799), c.status != 0) << c.version;
    }
    Filer::release(f);
}

TEST_F(FilerQuestions, VersionFromTheReleaseText) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op, "fs1");
    ASSERT_NE(f, nullptr);
    int32_t major = -1, minor = -1, patch = -1, dot = -1;
    ASSERT_EQ(f->getFilerVersion(major, minor, patch, dot), 0);
    EXPECT_EQ(major, 8);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(patch, 2);
    EXPECT_EQ(dot, 0);
    uint32_t ma = 0, mi = 0, pa = 0;
    ASSERT_EQ(f->getFilerVersion(ma, mi, pa), 0);
    EXPECT_EQ(ma, 8u);
    EXPECT_TRUE(f->isPre83Release());
    Filer::release(f);
}

// A cluster-mode system is normal without a failover query; a classic system without a pair
// answers from its failover status, and a failing query leaves no report.
TEST_F(FilerQuestions, FailoverStateAndAccessCheck) {
    Command op(STORAGE_CONNECT);
    Filer* cm = filer(op, "cm1");
    ASSERT_NE(cm, nullptr);
    const int before = started().world.calls("127.0.0.5", "cf-status");
    bool normal = false;
    EXPECT_EQ(cm->isCfStateNormal(normal), 0);
    EXPECT_TRUE(normal);
    EXPECT_EQ(started().world.calls("127.0.0.5", "cf-status"), before);

    Filer* fs = filer(op, "fs1");
    ASSERT_NE(fs, nullptr);
    ASSERT_FALSE(started().world.fault("127.0.0.2", "cf-status", "fail", 13114, "down").empty());
    normal = true;
    EXPECT_EQ(fs->isCfStateNormal(normal), 0);
    EXPECT_FALSE(normal);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    started().world.clearFaults("127.0.0.2");

    // Without the management server's access checks nothing is asked of the system.
    const int aggr = started().world.calls("127.0.0.2", "volume-container");
    EXPECT_EQ(fs->checkRbacAggrAccess("vol1", "KV.Storage.Write"), 0);
    EXPECT_EQ(started().world.calls("127.0.0.2", "volume-container"), aggr);
    Filer::release(fs);
    Filer::release(cm);
}

TEST_F(FilerQuestions, PhoneHomeOnTheClassicRoad) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op, "fs1");
    ASSERT_NE(f, nullptr);
    QuillonHcalMessage message = {"1.0", false, "Kelvane test", "host1", "phone-home check", 42,
                                  "kvx", 6};
    ASSERT_EQ(f->homecall_send(&message), 0) << optest::messages(op.errorReports);
    const std::string dump = started().world.sim("127.0.0.2", "<sim-state-dump/>");
    EXPECT_NE(dump.find("phone-home check"), std::string::npos);
    Filer::release(f);
}

// A cluster-mode system of a release before 8.3 takes the event itself.
TEST_F(FilerQuestions, PhoneHomeOnTheEarlyClusterRoad) {
    Command op(STORAGE_CONNECT);
    Filer* f = filer(op, "cm1");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isPre83Release());
    QuillonHcalMessage message = {"1.0",           false, "Kelvane test", "host1",
                                  "cluster check", 43,    "kvx",          6};
    const int before = started().world.calls("127.0.0.5", "ems-homecall-log");
    f->homecall_send(&message);
    EXPECT_EQ(started().world.calls("127.0.0.5", "ems-homecall-log"), before + 1);
    Filer::release(f);
}

}  // namespace
