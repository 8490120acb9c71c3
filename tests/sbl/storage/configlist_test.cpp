// The configuration listing with versions: each storage system is asked through its
// storage-system object; one that does not answer shows "Host not reachable"; one that refuses
// its password ends the listing with that status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblconfig.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/hcal.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::started;

class ConfigListVersions : public ::testing::Test {
  protected:
    void SetUp() override { STORAGE_WORLD_OR_SKIP(); }
    void TearDown() override {
        if (started().error.empty()) config_deinit();
    }
};

struct Entry {
    const char* name;
    const char* password;
    int kind;  // 0 storage systems, 1 management entries
};

TEST_F(ConfigListVersions, EachSystemShowsItsReleaseOrWhyNot) {
    const char* const fs1Release = storagetest::kFs1Release;
    struct Case {
        const char* what;
        bool https;
        std::vector<Entry> entries;
        int status;
        std::vector<std::string> rows;  // the version column of each row, in order
    };
    const Case cases[] = {
        {"reachable, unreachable, and a cluster server that gets no row",
         false,
         {{"fs1", "simpw", 0}, {"down1", "simpw", 0}, {"__CSERVER__cs1", "x", 1}},
         CRBL_ERROR_UNKNOWN,
         {fs1Release, "Host not reachable"}},
        {"a refused password ends the listing with its status",
         false,
         {{"fs1", "simpw", 0}, {"bad1", "nope", 0}, {"down1", "simpw", 0}},
         218019,
         {fs1Release}},
        {"over HTTPS the system is probed on its HTTPS port",
         true,
         {{"sec1", "simpw", 0}},
         0,
         {"Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026"}},
        {"over HTTP an HTTPS-only system does not answer",
         false,
         {{"sec1", "simpw", 0}},
         CRBL_ERROR_UNKNOWN,
         {"Host not reachable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            started().world.configure({{"use-https-to-storage-system", c.https ? "on" : "off"},
                                       {"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        for (const Entry& e : c.entries)
            ASSERT_EQ(access_set(e.name, "root", e.password, e.kind), 0);
        optest::TestJob request("root", CONFIG_LIST);
        storagetest::Command op(CONFIG_LIST);
        op.setJob(request.job);
        command_info rec = {};
        rec.verbose = 1;
        ASSERT_EQ(op.initCommand(&rec), 0);
        EXPECT_EQ(configList(&op), c.status) << optest::messages(op.errorReports);
        std::string out = request.output();
        std::vector<std::string> versions;
        size_t start = out.find('\n', out.find('\n') + 1) + 1;  // after header and rule
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            std::string row = out.substr(start, end - start);
            size_t type = row.find("StorageSystem");
            ASSERT_NE(type, std::string::npos) << row;
            versions.push_back(row.substr(type + 17));  // the type column is 17 wide
            start = end + 1;
        }
        EXPECT_EQ(versions, c.rows) << out;
        EXPECT_EQ(out.find("simpw"), std::string::npos);
    }
}

}  // namespace
