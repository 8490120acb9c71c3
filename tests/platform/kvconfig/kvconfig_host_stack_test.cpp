// The settings the host storage-stack objects and the file-spec engine read: every key they ask
// by name is described, and the typed globals follow the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/platform/kvconfig/private_mount.h"

namespace {

class HostStackSettingsTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs, so
    // TearDown has to cope with an empty dir.
    void SetUp() override {
        dir = kvtest::MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        config_deinit();
        // With an error_code, remove_all reports failure through ec instead of throwing, so a
        // cleanup problem does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    bool load(const std::string& text) {
        const std::string conf = dir + "/kelvane.conf";
        kvtest::WriteFile(conf, text);
        // Both temporaries behind the c_str() pointers live until the end of this full expression,
        // so the pointers stay valid for the whole call.
        return config_init(kvtest::Description().c_str(), conf.c_str());
    }
    std::string dir;
};

TEST_F(HostStackSettingsTest, EveryKeyReadByNameIsDescribed) {
    ASSERT_TRUE(load(""));
    const char* keys[] = {"vmtype",
                          "fstype",
                          "multipathing-type",
                          "enable-migrate-nfs-version",
                          "rbac-method",
                          "enable-split-clone",
                          "space-reservations-enabled",
                          "igroup-file",
                          "default-transport",
                          "available-lun-reserve",
                          "prepare-lun-count",
                          "enable-implicit-host-preparation",
                          "bypass-kelvane-clone-generated-check"};
    for (const char* key : keys) {
        const auto* var = Configuration::ConfigReader::Instance().Find(key);
        // Must be fatal, because the next line dereferences var; the streamed key tells which loop
        // pass failed.
        ASSERT_NE(var, nullptr) << key;
        EXPECT_TRUE(var->IsDescribed()) << key;
    }
    // Only an answer of 1 counts as set for the NFS-version switch: off by default.
    EXPECT_EQ(config_is_set("enable-migrate-nfs-version"), 0);
}

TEST_F(HostStackSettingsTest, TypedGlobalsFollowTheFile) {
    // One row per typed global. In each row byDefault differs from set, so a global that is never
    // written from the file cannot pass both loops. The table holds pointers, so the same rows
    // read fresh values after each load.
    struct Global {
        const char* key;
        int* value;
        int byDefault;
        const char* setting;
        int set;
    } globals[] = {
        {"enable-parallel-device-probe", &g_enableSlsScaleable, 0, "on", 1},
        {"check-dg-config", &g_checkDgConfig, 1, "off", 0},
        {"freeze-timeout", &g_freezeTimeout, 60, "15", 15},
        {"disconnect-vbbs-luns", &g_disconnectVbbsLuns, 0, "yes", 1},
        {"set-path-priority", &g_setPathPriority, 0, "on", 1},
        {"rescan-luns-retries", &g_rescanLunsNumRetries, 3, "0", 0},
        {"rescan-luns-retry-sleep", &g_rescanLunsSleep, 2, "5", 5},
        {"cleanup-on-failure", &g_cleanupOnFailure, 1, "off", 0},
        {"no-prompt", &g_noprompt, 0, "on", 1},
        {"space-reservations-enabled", &g_space_reservations_enabled, 0, "on", 1},
        {"nfs-connect-remove-dirs", &g_nfsConnectRemoveDirs, 0, "on", 1},
        {"use-efi-label", &g_userEfiLabel, 0, "on", 1},
        {"enable-alua", &g_enableAlua, 1, "off", 0},
        {"enable-parallel-operations", &g_enableParallelOps, 1, "off", 0},
    };
    ASSERT_TRUE(load(""));
    for (const Global& g : globals) EXPECT_EQ(*g.value, g.byDefault) << g.key;
    std::string text;
    // Each row becomes one quoted line; the freeze-timeout row, for example, gives
    // freeze-timeout="15".
    for (const Global& g : globals) text += std::string(g.key) + "=\"" + g.setting + "\"\n";
    // Loads again with no config_deinit in between, so a second config_init has to replace what
    // the first one stored.
    ASSERT_TRUE(load(text));
    EXPECT_EQ(config_file_errors(), 0);
    for (const Global& g : globals) EXPECT_EQ(*g.value, g.set) << g.key;
    // Neither key is in the text just loaded, so both must answer their defaults even though the
    // file sets others.
    EXPECT_EQ(config_get_int("prepare-lun-count"), 16);
    EXPECT_EQ(config_get_int("available-lun-reserve"), 8);
}

TEST_F(HostStackSettingsTest, UnusableValuesAreRefusedAndKeepTheDefault) {
    testing::internal::CaptureStderr();
    // A refused value does not fail the load. Retries of 0 are accepted in the test above, so -1
    // is refused for being negative, while freeze-timeout refuses 0 itself.
    ASSERT_TRUE(load("freeze-timeout=\"0\"\nrescan-luns-retries=\"-1\"\n"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config_file_errors(), 2) << errors;
    EXPECT_EQ(g_freezeTimeout, 60);
    EXPECT_EQ(g_rescanLunsNumRetries, 3);
}

}  // namespace
