// Report printing at the end of every command, and the configuration listings.
#include "sbl/core/sblconfig.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"
#include "sbl/core/pwfile.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestJob;
using optest::TestOperation;

// A command of root on an empty record: its job, and its operation bound to that job.
struct RootCommand {
    explicit RootCommand(int type) : request("root", type), op(type) { op.setJob(request.job); }
    TestJob request;
    TestOperation op;
    command_info rec = {};
};

// The job's error text without the blank line that each text's own line end leaves.
std::string compactLines(const std::string& errors) {
    std::string compact;
    for (size_t i = 0; i < errors.size(); ++i)
        if (!(errors[i] == '\n' && i > 0 && errors[i - 1] == '\n')) compact += errors[i];
    return compact;
}

class ReportPrintingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE(credtest::enterPrivateNamespaces(false));
        // A directory of the case's own: the cases of a program run whole share /tmp.
        dir = credtest::makeTempDir();
        ASSERT_FALSE(dir.empty());
        configure({});
    }
    void TearDown() override { config_deinit(); }
    void configure(const credtest::Settings& given) {
        // Later lines of the file win: the test's own settings come last.
        credtest::Settings settings = credtest::credentialFiles(dir);
        settings.push_back({"migrate-file", dir + "/migrate"});
        settings.insert(settings.end(), given.begin(), given.end());
        ASSERT_TRUE(credtest::loadConfig(dir, settings));
        g_enableParallelOps = 0;
    }
    std::string dir;
};

TEST_F(ReportPrintingTest, ErrorsAreShownWithTheirMessageNumbersAndWarningsDropped) {
    TestJob request("root", STORAGE_CREATE);
    TestOperation op(STORAGE_CREATE);
    op.setJob(request.job);
    op.reportError("Operation", "???", CRBL_ERROR_NOT_FOUND, 3, 1104, "LUN %s not found\n", "l1");
    op.reportError("f1", "Filer", CRBL_ERROR_NO_PERMISSION, 2, 12345, "no access\n");
    op.reportError("Operation", "???", 0, 4, 7, "only a warning\n");
    command_info rec = {};
    int status = printErrorReports(&rec, &op);
    EXPECT_EQ(request.errors(),
              "0001-104 Command error: LUN l1 not found\n\n"
              "0012-345 Admin error: no access\n\n");
    ErrorReport last("f1", "Filer", CRBL_ERROR_NO_PERMISSION, 2, 12345, "");
    EXPECT_EQ(status, last.toCrblError());
    EXPECT_TRUE(op.errorReports.empty());
    EXPECT_TRUE(op.warningReports.empty());
}

TEST_F(ReportPrintingTest, OnlyWarningsAreShownAndGiveSuccess) {
    TestJob request("root", STORAGE_CREATE);
    TestOperation op(STORAGE_CREATE);
    op.setJob(request.job);
    op.reportError("Operation", "???", 0, 4, 2001, "careful");
    command_info rec = {};
    EXPECT_EQ(printErrorReports(&rec, &op), 0);
    EXPECT_EQ(request.errors(), "0002-001 Warning: careful\n");
    EXPECT_TRUE(op.warningReports.empty());
}

// An Info report is shown and tells, it never decides the status: the command that did its
// work with an Info beside it succeeds, and shows its warnings too.
TEST_F(ReportPrintingTest, InfoReportsAreShownWithoutSettingTheStatus) {
    struct Case {
        const char* what;
        bool errorFirst;
        bool errorLast;
        const char* shown;
        int status;
    };
    const int failed = ErrorReport("o", "c", CRBL_ERROR_BUSY, 3, 2, "").toCrblError();
    const Case cases[] = {
        {"info alone", false, false, "0009-745 Info: skipped\n0002-001 Warning: careful\n", 0},
        {"info after an error", true, false, "0000-002 Command error: e\n0009-745 Info: skipped\n",
         failed},
        {"info before an error", false, true, "0009-745 Info: skipped\n0000-002 Command error: e\n",
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestJob request("root", SNAP_CONNECT);
        TestOperation op(SNAP_CONNECT);
        op.setJob(request.job);
        if (c.errorFirst) op.reportError("Operation", "???", CRBL_ERROR_BUSY, 3, 2, "e\n");
        op.reportError("dg1", "DiskGroup", CRBL_ERROR_PARTIAL_HV_ACTIVATION, 5, 9745, "skipped\n");
        if (c.errorLast) op.reportError("Operation", "???", CRBL_ERROR_BUSY, 3, 2, "e\n");
        op.reportError("Operation", "???", CRBL_ERROR_NOT_FOUND, 4, 2001, "careful\n");
        command_info rec = {};
        EXPECT_EQ(printErrorReports(&rec, &op), c.status);
        EXPECT_EQ(compactLines(request.errors()), c.shown);
    }
}

TEST_F(ReportPrintingTest, LimitAndQuietDecideWhatIsShown) {
    struct Case {
        const char* what;
        int limit;
        int type;
        int quiet;
        const char* shown;
    };
    const Case cases[] = {
        {"limit one, info not counted", 1, STORAGE_CREATE, 0,
         "0000-001 Info: i\n0000-002 Command error: e1\n"},
        {"quiet hides a create", 10, STORAGE_CREATE, 1, ""},
        {"quiet shows a show", 2, STORAGE_SHOW, 1,
         "0000-001 Info: i\n0000-002 Command error: e1\n0000-003 Command error: e2\n"
         "0000-004 Info: i2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure({{"max-shown-errors", std::to_string(c.limit)}});
        TestJob request("root", c.type);
        TestOperation op(c.type);
        op.setJob(request.job);
        op.reportError("Operation", "???", 0, 5, 1, "i\n");
        op.reportError("Operation", "???", CRBL_ERROR_BUSY, 3, 2, "e1\n");
        op.reportError("Operation", "???", CRBL_ERROR_NO_SPACE, 3, 3, "e2\n");
        op.reportError("Operation", "???", CRBL_ERROR_NOT_FOUND, 5, 4, "i2\n");
        op.reportError("Operation", "???", CRBL_ERROR_NOT_FOUND, 3, 5, "e3\n");
        command_info rec = {};
        rec.quiet = c.quiet;
        int status = printErrorReports(&rec, &op);
        EXPECT_EQ(compactLines(request.errors()), c.shown);
        // The result is the last report's public status, shown or not.
        EXPECT_EQ(status, ErrorReport("o", "c", CRBL_ERROR_NOT_FOUND, 3, 5, "").toCrblError());
    }
}

TEST_F(ReportPrintingTest, ConfigListTablesLineUp) {
    ASSERT_EQ(access_set("filer20characters-ab", "root", "pw1", 0), 0);
    ASSERT_EQ(access_set("f2", "administrator", "pw2", 0), 0);
    RootCommand cmd(CONFIG_LIST);
    ASSERT_EQ(cmd.op.initCommand(&cmd.rec), 0);
    EXPECT_EQ(configList(&cmd.op), 0);
    // user column: max(9, 13) + 3 = 16; name column: max(14, 20) + 3 = 23.
    std::string expected = std::string("username        appliance name         appliance type\n") +
                           std::string(16 + 23 + 17, '-') + "\n" +
                           "root            filer20characters-ab   StorageSystem\n" +
                           "administrator   f2                     StorageSystem\n";
    std::string out = cmd.request.output();
    // The store may list its entries in any order; compare header and rows as a set.
    EXPECT_EQ(out.size(), expected.size()) << out;
    for (const char* line : {"root            filer20characters-ab   StorageSystem\n",
                             "administrator   f2                     StorageSystem\n"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 56 + 1 + 57), expected.substr(0, 56 + 1 + 57));
    EXPECT_EQ(out.find("pw1"), std::string::npos);
}

TEST_F(ReportPrintingTest, EmptyListingsPrintTheirHeaderOnly) {
    RootCommand cmd(CONFIG_LIST);
    ASSERT_EQ(cmd.op.initCommand(&cmd.rec), 0);
    EXPECT_EQ(configList(&cmd.op), 0);
    EXPECT_EQ(configListDataPaths(&cmd.op), 0);
    EXPECT_EQ(configListMigrationPaths(&cmd.op), 0);
    EXPECT_EQ(cmd.request.output(),
              "username    appliance name   appliance type\n" + std::string(12 + 17 + 17, '-') +
                  "\n" + "system name   management interface   datapath interface\n" +
                  std::string(14 + 23 + 18, '-') + "\n" + "type   old name   new name\n" +
                  std::string(7 + 11 + 8, '-') + "\n");
}

TEST_F(ReportPrintingTest, MigrationFileListingAndLookup) {
    RootCommand cmd(CONFIG_MIGRATE_LIST);
    ASSERT_EQ(cmd.op.initCommand(&cmd.rec), 0);
    const std::string header = std::string("New Entry") + std::string(35, ' ') + "Old Entry   \n" +
                               std::string(76, '-') + "\n";
    EXPECT_EQ(configIpMigrateList(&cmd.op, (dir + "/migrate").c_str()), CRBL_ERROR_FILE_ERROR);
    EXPECT_EQ(cmd.request.output(), header);

    credtest::writeFile(dir + "/migrate", "10.0.0.2 10.0.0.1\nfe80::2 fe80::1\n");
    TestJob second("root", CONFIG_MIGRATE_LIST);
    cmd.op.setJob(second.job);
    EXPECT_EQ(configIpMigrateList(&cmd.op, (dir + "/migrate").c_str()), 0);
    EXPECT_EQ(second.output(), header + "10.0.0.2" + std::string(36, ' ') + "10.0.0.1\n" +
                                   "fe80::2" + std::string(37, ' ') + "fe80::1\n");
    cmd.op.setJob(cmd.request.job);  // `second` goes before the operation does

    struct Case {
        const char* address;
        int status;
        const char* bare;
        const char* mapped;
    };
    for (const Case& c : {Case{"10.0.0.1", 0, "10.0.0.1", "10.0.0.2"},
                          Case{"10.0.0.2", CRBL_ERROR_NOT_FOUND, "10.0.0.2", ""},
                          Case{"[fe80::1]", 0, "fe80::1", "fe80::2"}}) {
        SCOPED_TRACE(c.address);
        std::string address = c.address, mapped;
        EXPECT_EQ(getMatchingIpAddress(address, mapped), c.status);
        EXPECT_EQ(address, c.bare);
        EXPECT_EQ(mapped, c.mapped);
    }
    configure({{"migrate-file", dir + "/no-such-file"}});
    std::string address = "10.0.0.1", mapped;
    EXPECT_EQ(getMatchingIpAddress(address, mapped), CRBL_ERROR_CONFIG_FILE_ERROR);
}

// Within a scope the file is read by the first lookup only: what it said (or that it was not
// there) answers the later ones, whatever happens to the file meanwhile; once the last scope
// closes, every lookup reads it again.
TEST_F(ReportPrintingTest, MigrationFileIsReadOnceWithinAScope) {
    const std::string file = dir + "/migrate";
    configure({{"migrate-file", file}});
    auto lookup = [](const char* old) {
        std::string address = old, mapped;
        const int status = getMatchingIpAddress(address, mapped);
        return std::to_string(status) + " " + mapped;
    };
    const std::string found = "0 10.0.0.2",
                      absent = std::to_string(CRBL_ERROR_CONFIG_FILE_ERROR) + " ";
    credtest::writeFile(file, "10.0.0.2 10.0.0.1\n");
    {
        MigrateMapScope outer;
        EXPECT_EQ(lookup("10.0.0.1"), found);
        credtest::writeFile(file, "10.0.0.9 10.0.0.1\n");
        {
            MigrateMapScope inner;
            EXPECT_EQ(lookup("10.0.0.1"), found);
        }
        EXPECT_EQ(lookup("10.0.0.1"), found);  // the outer scope still holds what it read
        ASSERT_EQ(unlink(file.c_str()), 0);
        EXPECT_EQ(lookup("10.0.0.1"), found);
    }
    EXPECT_EQ(lookup("10.0.0.1"), absent);
    {
        MigrateMapScope scope;
        EXPECT_EQ(lookup("10.0.0.1"), absent);
        credtest::writeFile(file, "10.0.0.9 10.0.0.1\n");
        EXPECT_EQ(lookup("10.0.0.1"), absent);
        // Another map file is read on its own.
        const std::string other = dir + "/migrate2";
        credtest::writeFile(other, "10.0.0.7 10.0.0.1\n");
        configure({{"migrate-file", other}});
        EXPECT_EQ(lookup("10.0.0.1"), "0 10.0.0.7");
    }
    configure({{"migrate-file", file}});
    EXPECT_EQ(lookup("10.0.0.1"), "0 10.0.0.9");
}

TEST(FilerNameFromErrorTest, NameIsTakenFromEitherForm) {
    struct Case {
        const char* text;
        int found;
        const char* name;
    };
    for (const Case& c :
         {Case{"Failed on storage system arrayB : timeout", 1, "arrayB"},
          Case{"LUN arrayC:/vol/vol1/lun1 is offline", 1, "arrayC"},
          Case{"arrayD:/vol/v2 missing", 1, "arrayD"}, Case{"nothing to see here", 0, "unchanged"},
          Case{"ends with storage system", 0, "unchanged"}}) {
        SCOPED_TRACE(c.text);
        std::string name = "unchanged";
        EXPECT_EQ(ifGetFilerNameFromErrMsg(c.text, name), c.found);
        EXPECT_EQ(name, c.name);
    }
}

}  // namespace
