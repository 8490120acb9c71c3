// The configuration entries as a caller sees them: a caller who may not run them gets the
// refusal and a failing status, and the IP-migration set keeps the file sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblcommands.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestJob;

class ConfigCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(optest::configure({}, &dir));
        path = dir + "/migrate";
        ASSERT_TRUE(optest::configure({{"migrate-file", path}, {"rbac-method", "native"}}));
    }
    // A record with the names in list CMD_ELEMENT_FILER.
    command_info record(std::vector<const char*> names) {
        command_info rec = {};
        words.clear();
        for (const char* n : names) words.push_back(const_cast<char*>(n));
        rec.cmd_elements[CMD_ELEMENT_FILER].count = static_cast<int32_t>(words.size());
        rec.cmd_elements[CMD_ELEMENT_FILER].names = words.empty() ? nullptr : words.data();
        return rec;
    }
    std::string dir, path;
    std::vector<char*> words;
};

TEST_F(ConfigCommands, AnOrdinaryUserIsRefusedWithAFailingStatus) {
    struct Case {
        int type;
        int (*entry)(Job*, int, command_info*);
    } cases[] = {{CONFIG_LIST, configCommand},
                 {CONFIG_SHOW, configCommand},
                 {CONFIG_MIGRATE_LIST, configIpMigrateCommand},
                 {CONFIG_MIGRATE_SET, configIpMigrateCommand}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        credtest::writeFile(path, "new1 old1\n");
        TestJob request("nobody", c.type);
        command_info rec = record({"old2", "new2"});
        EXPECT_EQ(c.entry(request.job, c.type, &rec), CRBL_ERROR_NO_PERMISSION);
        EXPECT_NE(request.errors().find("only superuser (root) can execute the operation"),
                  std::string::npos)
            << request.errors();
        EXPECT_EQ(request.output(), "");
        EXPECT_EQ(credtest::readFile(path), "new1 old1\n");
    }
}

TEST_F(ConfigCommands, AMigrationSetWritesEachMappingOnce) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        const char* after;
    } cases[] = {
        {"no file", nullptr, "new2 old2\n"},
        {"an empty file", "", "new2 old2\n"},
        {"another mapping", "new1 old1\n", "new1 old1\nnew2 old2\n"},
        {"the mapping is there", "new2 old2\nnew1 old1\n", "new2 old2\nnew1 old1\n"},
        {"a last line without its break", "new1 old1", "new1 old1\nnew2 old2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path.c_str());
        if (c.before) credtest::writeFile(path, c.before);
        TestJob request("root", CONFIG_MIGRATE_SET);
        command_info rec = record({"old2", "new2"});
        EXPECT_EQ(configIpMigrateCommand(request.job, CONFIG_MIGRATE_SET, &rec), 0);
        EXPECT_EQ(credtest::readFile(path), c.after);
        EXPECT_EQ(request.errors(), "");
    }
}

TEST_F(ConfigCommands, AMigrationSetWithoutTwoNamesLeavesTheFileAsItWas) {
    std::vector<std::vector<const char*>> bad = {{}, {"old2"}, {"old 2", "new2"}, {"old2", ""}};
    for (const auto& names : bad) {
        SCOPED_TRACE(names.size());
        credtest::writeFile(path, "new1 old1\n");
        TestJob request("root", CONFIG_MIGRATE_SET);
        command_info rec = record(names);
        EXPECT_EQ(configIpMigrateCommand(request.job, CONFIG_MIGRATE_SET, &rec),
                  CRBL_ERROR_INVALID_ARGUMENTS);
        EXPECT_NE(request.errors().find("A migration entry needs an old and a new name"),
                  std::string::npos)
            << request.errors();
        EXPECT_EQ(credtest::readFile(path), "new1 old1\n");
    }
}

TEST_F(ConfigCommands, AMigrationDeleteTellsEachName) {
    credtest::writeFile(path, "new1 old1\nnew2 old2\n");
    TestJob request("root", CONFIG_MIGRATE_DELETE);
    command_info rec = record({"new1", "gone"});
    EXPECT_EQ(configIpMigrateCommand(request.job, CONFIG_MIGRATE_DELETE, &rec),
              CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(request.output(),
              "Deleted entry for appliance: new1 \nCannot delete the entry for appliance: gone \n");
    EXPECT_EQ(credtest::readFile(path), "new2 old2\n");
}

}  // namespace
