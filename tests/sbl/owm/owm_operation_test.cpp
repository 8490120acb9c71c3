// A command's access checks with "rbac-method" "owm" against storage-sim's management
// server: what the operation reports for a grant, a denial and an empty list, and the listing
// check that needs one storage system granting the right.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

std::string hostUser() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return std::string(host) + "\\kvuser";
}

class OwmOperation : public ::testing::Test {
  protected:
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-cache", "on"}}));
        for (const char* s : {"fs1", "fs2"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        ASSERT_EQ(initSharedMemory(), 0);
        op.setCaller(1001, "kvuser");
    }
    void TearDown() override {
        if (!owmtest::started().error.empty()) return;
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::restoreRules();
        SblDataBank::removeAll();
        destroySharedMemory();
    }
    optest::TestOperation op{CONFIG_LIST};
};

TEST_F(OwmOperation, GrantsPassAndDenialsAreReported) {
    RbacResourceList granted{{"fs1:/vol/vol1", "KV.Storage.Read", 3}};
    EXPECT_EQ(op.checkRbac(granted), 0);
    EXPECT_TRUE(op.errorReports.empty());

    RbacResourceList denied{{"fs1:/vol/vol1", "KV.Storage.Write", 3}};
    EXPECT_EQ(op.checkRbac(denied), CRBL_ERROR_OWM_ACCESS_DENIED);
    EXPECT_EQ(optest::messages(op.errorReports),
              "2332:KV.Storage.Write access denied on volume fs1:/vol/vol1 for user " + hostUser() +
                  " on Overwatch server owm1|");
    op.clearErrorReports();

    // The client refuses an empty list; its exception becomes the operation's report.
    EXPECT_EQ(op.checkRbacForSoftPointers("KV.Storage.Read", 3, {}), CRBL_OWM_EXCEPTION);
    EXPECT_EQ(optest::messages(op.errorReports), "2333:Input resource list is empty|");
}

TEST_F(OwmOperation, TheListingNeedsOneSystemThatGrants) {
    // owm1 grants KV.Config.Read on fs1 only (fs2 it has not looked at: no decision).
    EXPECT_EQ(op.checkRbacAllFilers("KV.Config.Read"), 0);
    EXPECT_TRUE(op.errorReports.empty());
    owmtest::sim("owm1", "<sim-rbac-set/>");
    optest::TestOperation other(CONFIG_LIST);
    other.setCaller(1001, "kvuser");
    // Answers decided before stay in the cache, but only a server that does not answer
    // lets the cache decide: owm1 now denies.
    EXPECT_EQ(other.checkRbacAllFilers("KV.Config.Read"), CRBL_ERROR_OWM_ACCESS_DENIED);
    const std::string report = optest::messages(other.errorReports);
    // The texts sorted and joined: fs2's could-not-check, then fs1's denial.
    EXPECT_EQ(report.rfind("2670:Could not check KV.Config.Read access on filer fs2 for user " +
                               hostUser() +
                               " on Overwatch server(s) owm1\nReason: There is no "
                               "filer named fs2 on Overwatch server owm1\nKV.Config.Read access "
                               "denied on filer fs1 for user " +
                               hostUser() + " on Overwatch server owm1",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("Obtain access on at least one of the storage system(s) and retry."),
              std::string::npos);
}

TEST_F(OwmOperation, AServerThatCannotBeReachedEndsInTheCacheOrInAReport) {
    // owm1 drops every connection, so no client can be made for this process.
    ASSERT_FALSE(owmtest::fault("owm1", "*", "drop", 0, "", 0).empty());
    RbacResourceList volume{{"fs1:/vol/vol1", "KV.SnapShot.Write", 3}};
    struct Case {
        const char* cache;
        int status;
        std::string report;  // its beginning
    } cases[] = {
        {"off", CRBL_OWM_EXCEPTION, "2333:Unable to connect to the OWM owm1, reason: "},
        {"on", CRBL_ERROR_OWM_ACCESS_DENIED,
         "2332:Could not check KV.SnapShot.Write access on volume fs1:/vol/vol1 for user " +
             hostUser() + " from RBAC cache, reason: No record exists in cache\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-cache", c.cache}}));
        for (const char* s : {"fs1", "fs2"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        optest::TestOperation check(SNAP_CREATE);
        check.setCaller(1001, "kvuser");
        EXPECT_EQ(check.checkRbac(volume), c.status);
        const std::string report = optest::messages(check.errorReports);
        EXPECT_EQ(report.substr(0, c.report.size()), c.report) << report;
    }
}

}  // namespace
