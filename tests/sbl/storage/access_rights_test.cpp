// Access rights against simulated storage systems: the host's and the generic access file on
// a volume of the system decide a host's level (both dialects), a failing read falls back
// without losing the operation's earlier reports, the root volume is asked only for "vol0";
// and the management-server checks, which name each storage system by its own name and, with
// no server reachable, end in the cache's or the exception's report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

constexpr const char* kHost = "kvhost7";
constexpr const char* kDir = "/vol/vol1/kvprbac";
const std::string kHostFile = std::string(kDir) + "/kv" + kHost + ".prbac";
const std::string kGenericFile = std::string(kDir) + "/kvgeneric.prbac";
const std::string kFileList = kHostFile + " or kvgeneric.prbac";

struct Dialect {
    const char* system;
    const char* address;
};
const Dialect kDialects[] = {{"fs1", "127.0.0.2"}, {"cm1", "127.0.0.5"}};

std::string hostName() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

class AccessWorld {
  protected:
    void setUp(const Dialect& d, const credtest::Settings& settings) {
        dialect = d;
        ASSERT_TRUE(started().world.configure(settings));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(d.system, "root", "simpw", 0), 0);
        SblDataBank::removeAll();
        free(g_localHostName);
        g_localHostName = strdup(kHost);
        put(nullptr, nullptr);
    }
    void tearDown() {
        if (!started().error.empty()) return;
        started().world.clearFaults(dialect.address);
        put(nullptr, nullptr);
        SblDataBank::removeAll();
        free(g_localHostName);
        g_localHostName = nullptr;
        config_deinit();
    }
    // The host's and the generic file: null for none, else the text.
    void put(const char* hostText, const char* genericText) {
        Command op(SNAP_CREATE);
        SoftPointer sp("Filer", dialect.system, dialect.system);
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status << optest::messages(op.errorReports);
        FilerQuillon* q = f->getQuillon();
        q->file_create_directory(kDir, "0755");
        for (const auto& [path, text] :
             {std::pair{kHostFile, hostText}, {kGenericFile, genericText}}) {
            q->file_delete(path, false);
            if (text != nullptr && *text == '\0') {
                // The storage-API write has nothing to send for an empty text: the empty file
                // is laid straight into the simulated volume.
                credtest::writeFile(started().world.state + "/systems/" + dialect.system +
                                        "/volumes/vol1/files" + path.substr(strlen("/vol/vol1")),
                                    "");
            } else if (text != nullptr) {
                EXPECT_EQ(q->ascii_file_write(path, text, false), 0) << path;
            }
        }
        Filer::release(f);
        SblDataBank::removeAll();
    }
    // Levels 0 to 7 granted, as digits.
    std::string granted(Command& op) {
        std::string levels;
        for (int level = 0; level < Rbac::LEVEL_COUNT; ++level) {
            bool yes = false;
            EXPECT_EQ(Rbac::verifyRbacPerms(level, dialect.system, &op, yes), 0)
                << optest::messages(op.errorReports);
            if (yes) levels += std::to_string(level);
        }
        return levels;
    }
    int sent(const char* call) { return started().world.calls(dialect.address, call); }
    // Fails every read of the path's file once.
    void failRead(const std::string& file) {
        std::string body = "<sim-fault-add><call>file-read-file</call><pattern>*" + file +
                           "</pattern><action>fail</action><errno>13114</errno>"
                           "<reason>disk error</reason><times>0</times></sim-fault-add>";
        ASSERT_FALSE(started().world.sim(dialect.address, body).empty());
    }
    Dialect dialect{};
};

class AccessFiles : public AccessWorld, public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        setUp(GetParam(), {{"rbac-vol-name", "vol1"}, {"rbac-method", "native"}});
    }
    void TearDown() override { tearDown(); }
};

INSTANTIATE_TEST_SUITE_P(Dialects, AccessFiles, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });

TEST_P(AccessFiles, TheKeywordOfTheFileDecidesTheLevelAndTheReport) {
    const std::string sys = GetParam().system;
    const std::string allowed =
        "This host has the following access permission to filer, " + sys + ":\n\t";
    const std::string badFormat = "The access permission file, " + kFileList + ", on filer, " +
                                  sys + ", is not in the correct format.\nGranting no " +
                                  "permissions to filer, " + sys + ".\n";
    struct Case {
        const char* hostText;
        const char* genericText;
        bool allAccess;
        const char* levels;
        std::string report;
    } cases[] = {
        {"snap all\n", nullptr, false, "123",
         allowed + "SNAP ALL\n\tCommands allowed:\n\t\tsnap create\n\t\tsnap restore\n"
                   "\t\tsnap delete\n\t\tsnap rename\n"},
        {"ALL ACCESS", "NONE", false, "1234567",
         allowed + "ALL ACCESS\n\tCommands allowed:\n\t\tsnap create\n\t\tsnap restore\n"
                   "\t\tsnap delete\n\t\tsnap rename\n\t\tstorage create\n\t\tstorage resize\n"
                   "\t\tsnap connect\n\t\tstorage connect\n\t\tstorage delete\n"
                   "\t\tsnap disconnect\n\t\tstorage disconnect\n\t\tclone split estimate\n"
                   "\t\tclone split start\n"},
        {"NONE\n", nullptr, false, "0",
         "This host has no access permission to filer, " + sys + ".\n"},
        {"Storage Create Delete on fs1", nullptr, false, "4",
         allowed + "STORAGE CREATE DELETE\n\tCommands allowed:\n\t\tstorage create\n"
                   "\t\tstorage resize\n\t\tsnap connect\n\t\tstorage delete\n"
                   "\t\tsnap disconnect\n"},
        {"STORAGE ALL", nullptr, false, "456", ""},
        {"STORAGE USE", nullptr, false, "5",
         allowed + "STORAGE USE\n\tCommands allowed:\n\t\tstorage connect\n"
                   "\t\tstorage disconnect\n\t\tclone split estimate\n\t\tclone split start\n"},
        {"SNAPSHOT ALL", "ALL ACCESS", false, "", badFormat},
        {nullptr, "SNAP CREATE", false, "1",
         allowed + "SNAP CREATE\n\tCommands allowed:\n\t\tsnap create\n"},
        {nullptr, nullptr, false, "",
         "Unable to read the access permission file, " + kFileList + ", on filer, " + sys +
             ".  Verify that the file is present.\nGranting no permissions to filer, " + sys +
             ".\n"},
        {nullptr, nullptr, true, "1234567", ""},
        // An empty host file counts as read: the generic file is not tried.
        {"", "ALL ACCESS", false, "", badFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hostText ? c.hostText : "(no host file)") + " / " +
                     (c.genericText ? c.genericText : "(no generic file)"));
        g_allAccessNoRbac = c.allAccess ? 1 : 0;
        put(c.hostText, c.genericText);
        optest::TestJob request("root", CONFIG_ACCESS_SHOW);
        Command op(CONFIG_ACCESS_SHOW);
        op.setJob(request.job);
        EXPECT_EQ(granted(op), c.levels);
        EXPECT_EQ(Rbac::showAccessPermissions(sys, &op), 0);
        if (!c.report.empty()) {
            EXPECT_EQ(request.output(), c.report);
        }
        if (c.allAccess) {
            EXPECT_NE(request.output().find("\tALL ACCESS\n"), std::string::npos)
                << request.output();
        }
        // Missing files are no failure: no report stays behind.
        EXPECT_EQ(optest::messages(op.errorReports), "");
    }
}

TEST_P(AccessFiles, AFailingReadFallsBackAndKeepsTheEarlierReports) {
    put("NONE", "STORAGE USE");
    failRead("kv" + std::string(kHost) + ".prbac");
    {
        Command op(STORAGE_CONNECT);
        op.reportError("Operation", "???", 6, 3, 1104, "earlier report");
        EXPECT_EQ(granted(op), "5");
        EXPECT_EQ(optest::messages(op.errorReports), "1104:earlier report|");
    }

    // Neither file can be read (by the next command: what one command read holds for the rest
    // of it): nothing is granted and still only the earlier report stays.
    failRead("kvgeneric.prbac");
    g_allAccessNoRbac = 0;
    Command op(STORAGE_CONNECT);
    op.reportError("Operation", "???", 6, 3, 1104, "earlier report");
    EXPECT_EQ(granted(op), "");
    EXPECT_EQ(optest::messages(op.errorReports), "1104:earlier report|");
}

TEST_P(AccessFiles, ARefusedFileCheckIsReportedWithTheAction) {
    put("SNAP ALL", nullptr);
    Command op(STORAGE_CREATE);
    EXPECT_EQ(op.checkFileRbac(Rbac::SNAP_ALL, GetParam().system, "StorageOperation", "create"), 0);
    EXPECT_EQ(op.checkFileRbac(Rbac::STORAGE_CREATE_DELETE, GetParam().system, "StorageOperation",
                               "create"),
              206017);
    ASSERT_EQ(op.errorReports.size(), 1u);
    const ErrorReport* r = op.errorReports.front();
    EXPECT_EQ(r->getClassName(), "StorageOperation");
    EXPECT_EQ(r->getObjectName(), "-");
    EXPECT_EQ(r->getMessageNumber(), 1541);
    EXPECT_EQ(r->getMessage(),
              "Insufficient access permission to create a LUN on storage system, " +
                  std::string(GetParam().system) + ".");
}

class RootVolume : public AccessWorld, public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        setUp(kDialects[0], {{"rbac-vol-name", "vol0"}, {"rbac-method", "native"}});
    }
    void TearDown() override { tearDown(); }
};

TEST_F(RootVolume, OnlyVol0AsksTheSystemForItsRootVolume) {
    Command op(STORAGE_CREATE);
    std::string path;
    int before = sent("volume-get-root-name");
    EXPECT_EQ(Rbac::getRbacFullFileName("fs1", &op, path, "h1"), 0);
    EXPECT_EQ(path, "/vol/vol0/kvprbac/kvh1.prbac");
    EXPECT_EQ(sent("volume-get-root-name"), before + 1);

    ASSERT_TRUE(started().world.configure({{"rbac-vol-name", "vol7"}}));
    before = sent("volume-get-root-name");
    EXPECT_EQ(Rbac::getRbacFullFileName("fs1", &op, path, "h1"), 0);
    EXPECT_EQ(path, "/vol/vol7/kvprbac/kvh1.prbac");
    EXPECT_EQ(sent("volume-get-root-name"), before);
    EXPECT_TRUE(op.errorReports.empty());
}

TEST_F(RootVolume, ARootVolumeThatCannotBeHadIsReported) {
    ASSERT_FALSE(started()
                     .world.fault(dialect.address, "volume-get-root-name", "fail", 13114, "busy", 0)
                     .empty());
    Command op(STORAGE_CREATE);
    op.reportError("Operation", "???", 6, 3, 1104, "earlier report");
    bool yes = true;
    int status = Rbac::verifyRbacPerms(Rbac::SNAP_CREATE, "fs1", &op, yes);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(yes);
    const std::string reports = optest::messages(op.errorReports);
    EXPECT_EQ(reports.find("1104:earlier report|"), 0u) << reports;
    EXPECT_NE(reports.find("1718:cannot get root volume name for storage system fs1: error " +
                           std::to_string(status)),
              std::string::npos)
        << reports;
}

// The management-server checks: the systems fs1 and fs21 are stored.
class OwmOnSystems : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        configure("on");
    }
    void configure(const char* cache) {
        ASSERT_TRUE(started().world.configure({{"rbac-method", "owm"}, {"rbac-cache", cache}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("fs21", "root", "pw21", 0), 0);
        SblDataBank::removeAll();
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        SblDataBank::removeAll();
        config_deinit();
    }
    static std::string noRecord(const char* system) {
        return std::string("Could not check KV.Config.Read access on filer ") + system +
               " for user " + hostName() +
               "\\kvuser from RBAC cache, reason: No record exists "
               "in cache\n";
    }
};

TEST_F(OwmOnSystems, RecordsAreNamedByTheSystemsOwnNames) {
    Command op(STORAGE_CREATE);
    RbacResourceList records{{"fs1.lab.example:/vol/vol1/lun0", "KV.Storage.Write", 5},
                             {"fs1.lab.example", "KV.Storage.Write", 1},
                             {"ds1", "KV.Dataset.Write", 8}};
    EXPECT_EQ(op.rbacConvertToFilerSystemName(records), 0);
    std::string names;
    for (const RbacResource& r : records) names += r.name + "|";
    EXPECT_EQ(names, "fs1:/vol/vol1/lun0|fs1|ds1|");

    // A system that does not answer stops the conversion there.
    RbacResourceList stuck{{"down1:/vol/vol1", "KV.Storage.Read", 3},
                           {"fs1.lab.example", "KV.Storage.Read", 1}};
    EXPECT_NE(op.rbacConvertToFilerSystemName(stuck), 0);
    EXPECT_EQ(stuck.back().name, "fs1.lab.example");
}

TEST_F(OwmOnSystems, NoSystemGrantsWhenNoServerCanBeReached) {
    const char* const kNotConfigured =
        "OWM server is not configured. Please configure OWM server using\nkelvane config set "
        "-owm user_name appliance_name [appliance_name ...]";
    struct Case {
        const char* cache;
        bool serverConfigured;
        int expected;
        std::string reports;
    } cases[] = {
        // The refusals of all systems in one report, with the advice.
        {"on", true, CRBL_ERROR_OWM_ACCESS_DENIED,
         "2670:" + noRecord("fs1") + noRecord("fs21") +
             "Obtain access on at least one of the storage system(s) and retry. |"},
        // Without a management server entry nothing is asked, cache or not: the last
        // system's report tells how to configure one.
        {"on", false, CRBL_OWM_EXCEPTION, "2331:" + std::string(kNotConfigured) + "|"},
        {"off", false, CRBL_OWM_EXCEPTION, "2331:" + std::string(kNotConfigured) + "|"},
        // Without the cache the configured server's failure gives way to the advice.
        {"off", true, CRBL_OWM_EXCEPTION,
         "2670:Obtain access on at least one of the storage system(s) and retry. |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cache) + (c.serverConfigured ? " with server" : ""));
        configure(c.cache);
        if (c.serverConfigured) {
            ASSERT_EQ(access_set("owm1", "admin", "secret", 1), 0);
        }
        Command op(CONFIG_LIST);
        op.setCaller(1001, "kvuser");
        EXPECT_EQ(op.checkRbacAllFilers("KV.Config.Read"), c.expected);
        const std::string reports = optest::messages(op.errorReports);
        EXPECT_EQ(reports.substr(0, c.reports.size()), c.reports) << reports;
    }
}

}  // namespace
