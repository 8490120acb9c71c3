// Names and addresses: the resolver functions, the network test of two addresses and the
// operation's name maps over the credential store's path entries.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/bounded_wait.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

class Names : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure());
        storagetest::forgetCredentials();
    }
    void TearDown() override {
        if (started().error.empty()) config_deinit();
    }
};

TEST_F(Names, TheResolverAnswersAddressesNamesAndFullNames) {
    using Lookup = std::function<int(const std::string&, std::string&)>;
    const Lookup address = Filer::getIpAddressByDns, name = Filer::getNameByDns,
                 fqdn = Filer::getFqdnNameByDns;
    struct Case {
        const char* what;
        Lookup lookup;
        const char* text;
        int status;
        const char* result;
    };
    const Case cases[] = {
        {"address of a short name", address, "fs1", 0, "127.0.0.2"},
        {"address of a full name", address, "fs1.lab.example", 0, "127.0.0.2"},
        {"address of an address", address, "127.0.0.21", 0, "127.0.0.21"},
        {"address of an unknown name", address, "nosuch", 217006, ""},
        {"name of an address: its first part", name, "127.0.0.2", 0, "fs1"},
        {"full name of an address", fqdn, "127.0.0.2", 0, "fs1.lab.example"},
        {"name of a name", name, "fs1.lab.example", 0, "fs1"},
        {"name of an address nobody has", name, "127.0.0.77", 217006, ""},
    };
    for (int reentrant : {1, 0}) {
        g_useReentrantVersion = reentrant;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (reentrant ? " (re-entrant)" : " (plain)"));
            std::string result;
            EXPECT_EQ(c.lookup(c.text, result), c.status);
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(Names, ThePlainResolverServesManyThreadsEachItsOwnAnswer) {
    g_useReentrantVersion = 0;
    std::atomic<int> wrong{0};
    std::vector<kvtest::BoundedThread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            const char* ask = t % 2 ? "127.0.0.2" : "127.0.0.3";
            const char* want = t % 2 ? "fs1.lab.example" : "bad1";
            for (int i = 0; i < 400; ++i) {
                std::string got;
                if (Filer::getFqdnNameByDns(ask, got) != 0 || got != want) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join("a name-lookup thread", std::chrono::seconds(120));
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Names, TwoAddressesShareANetworkByTheirFirstThreeParts) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    for (const Case& c : {Case{"10.1.2.3", "10.1.2.200", true}, Case{"10.1.2.3", "10.1.3.3", false},
                          Case{"10.1.2.3", "10.11.2.3", false}, Case{"10.1.2.3", "fs1", false},
                          Case{"fs1", "10.1.2.3", false}})
        EXPECT_EQ(Filer::ifValidInterface(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(Names, ThePathEntriesMapSystemsInterfacesAndMigratedNames) {
    // fs1 is managed over 10.0.0.1 and reached for data over 127.0.0.22 and 127.0.0.23; old1
    // became fs1; the interface fs1-data moved to 127.0.0.24.
    ASSERT_EQ(access_set("__KVX__fs1", "10.0.0.1", "127.0.0.22|127.0.0.23", 1), 0);
    ASSERT_EQ(access_set("__MIGPATH__SYS__old1", "fs1", "-", 1), 0);
    ASSERT_EQ(access_set("__MIGPATH__INT__fs1-data", "127.0.0.24", "-", 1), 0);
    using Map = std::function<std::string(Operation&, bool&)>;
    auto mgmtpath = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string out;
            op.getMgmtpathFromSysname(n, out, c);
            return out;
        });
    };
    auto mgmtOfDatapath = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string out;
            op.getMgmtInterfaceFromDatapath(n, out, c);
            return out;
        });
    };
    auto sysOfDatapath = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string out;
            op.getSysnameFromDatapath(n, out, c);
            return out;
        });
    };
    auto sysAndMgmtOfDatapath = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string sys, mgmt;
            op.getSysnameFromDatapath(n, sys, mgmt, c);
            return sys + "," + mgmt;
        });
    };
    auto mgmtOfFiler = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string out;
            op.getMgmtInterfaceOfFiler(n, out);
            c = false;
            return out;
        });
    };
    auto datapath = [](const char* n) {
        return Map([n](Operation& op, bool& c) {
            std::string out;
            op.getDatapathFromSysname(n, out, c);
            return out;
        });
    };
    auto migrated = [](const char* n, bool system) {
        return Map([n, system](Operation& op, bool& c) {
            std::string out;
            op.getDstPathName(n, out, system, c);
            return out;
        });
    };
    struct Case {
        const char* what;
        bool migratePaths;
        Map map;
        std::string result;
        bool configured;
    };
    const Case cases[] = {
        {"management path of a system", false, mgmtpath("fs1"), "10.0.0.1", true},
        {"management path while migrating", true, mgmtpath("fs1"), "10.0.0.1", false},
        {"management path of an unknown system", false, mgmtpath("fs9"), "fs9", false},
        {"management interface of a data path", false, mgmtOfDatapath("127.0.0.23"), "10.0.0.1",
         true},
        {"management interface of a data path by name", false, mgmtOfDatapath("fs1-data"),
         "10.0.0.1", true},
        {"management interface of another address", false, mgmtOfDatapath("127.0.0.3"), "127.0.0.3",
         false},
        {"system of a data path", false, sysOfDatapath("127.0.0.22"), "fs1", true},
        {"system of a management path", false, sysOfDatapath("10.0.0.1"), "fs1", true},
        {"system of another address: its DNS name", false, sysOfDatapath("127.0.0.3"), "bad1",
         false},
        {"system and interface of a data path", false, sysAndMgmtOfDatapath("127.0.0.22"),
         "fs1,10.0.0.1", true},
        {"system and interface of another address", false, sysAndMgmtOfDatapath("127.0.0.3"),
         "127.0.0.3,127.0.0.3", false},
        {"host of a system", false, mgmtOfFiler("fs1"), "10.0.0.1", false},
        {"host of a data path", false, mgmtOfFiler("127.0.0.22"), "10.0.0.1", false},
        {"host of an unknown name", false, mgmtOfFiler("fs9"), "fs9", false},
        {"host of a system while migrating", true, mgmtOfFiler("fs1"), "10.0.0.1", false},
        {"host of a data path while migrating", true, mgmtOfFiler("127.0.0.22"), "10.0.0.1", false},
        {"data path of a system, as DNS names it", false, datapath("fs1"), "fs1-data", true},
        {"data path while migrating: the moved interface", true, datapath("fs1"), "127.0.0.24",
         false},
        {"data path of an unknown system", false, datapath("fs9"), "fs9", false},
        {"migrated system", false, migrated("old1", true), "fs1", true},
        {"system entries are not interface entries", false, migrated("old1", false), "old1", false},
        {"a system that did not move", false, migrated("fs1", true), "fs1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_migratePaths = c.migratePaths;
        Command op(SNAP_CREATE);
        bool configured = !c.configured;
        EXPECT_EQ(c.map(op, configured), c.result);
        EXPECT_EQ(configured, c.configured);
    }
    g_migratePaths = 0;
}

}  // namespace
