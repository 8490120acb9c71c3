// The dataset operation a snapshot command keeps, while its restores to new paths and to the
// primary are not built: each of them refuses with 1 and one report on the command that tied
// it (on itself while untied), and hands the reason out as the error text. Tying it takes
// the parent's caller and dataset options; a parent without a caller ties nothing but itself.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/daemon/command_info.h"
#include "sbl/core/ErrorReport.h"
#include "tests/sbl/operation_test_util.h"

namespace {

constexpr const char* kReason = "Dataset operations are not available in this build";

std::string reportsOf(Operation& op) {
    std::string text;
    for (const ErrorReport* r : op.getErrorReports())
        text +=
            std::to_string(r->getCode()) + " " + r->getClassName() + " " + r->getMessage() + "|";
    return text;
}

TEST(DatasetOperationStandIn, EveryCallRefusesOnTheBindingCommand) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        bool hasErrorText;
        std::function<int(DatasetOperation&, std::string&)> call;
    };
    const std::vector<Case> cases = {
        {"restore to the primary", true,
         [](DatasetOperation& d, std::string& error) {
             return d.dataset_restore_to_primary(error, "s:/vol/v:x", {"s:/vol/v/l"}, false, false);
         }},
    };
    const std::string expected = "1 DatasetOperation " + std::string(kReason) + "\n|";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        optest::TestOperation owner(SNAP_RESTORE);
        owner.setCaller(0, "root");
        DatasetOperation dataset;
        EXPECT_TRUE(dataset.isDatasetOperation());
        ASSERT_EQ(dataset.setParams(&owner), 0);
        EXPECT_EQ(dataset.getOwner(), &owner);
        std::string error;
        EXPECT_EQ(c.call(dataset, error), CRBL_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(reportsOf(owner), expected);
        EXPECT_EQ(error, c.hasErrorText ? kReason : "");

        // Unbound, the refusal stays on the dataset operation itself.
        DatasetOperation alone;
        std::string aloneError;
        EXPECT_EQ(c.call(alone, aloneError), CRBL_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(reportsOf(alone), expected);
        alone.clearErrorReports();
    }
    DatasetOperation unbound;
    EXPECT_EQ(unbound.setParams(nullptr), CRBL_ERROR_INTERNAL_ERROR);
}

TEST(DatasetOperationStandIn, TyingTakesTheParentsCallerAndDatasetOptions) {
    ASSERT_TRUE(optest::configure({}));
    command_info record = {};
    record.dn = const_cast<char*>("ds1");
    record.bv = const_cast<char*>("42");
    record.bi = const_cast<char*>("7");
    record.dataset_snapname = const_cast<char*>("sys1:/vol/vol1:snapA");
    optest::TestOperation parent(SNAP_RESTORE);
    ASSERT_EQ(parent.initCommand(&record), 0);

    // Without a caller nothing is taken over (the parent stays recorded).
    DatasetOperation untied;
    EXPECT_EQ(untied.setParams(&parent), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(untied.getOwner(), &parent);
    EXPECT_EQ(untied.getDatasetName(), "");
    EXPECT_EQ(untied.getJob(), nullptr);
    parent.clearErrorReports();

    parent.setCaller(0, "root");
    DatasetOperation tied;
    EXPECT_EQ(tied.setParams(&parent), 0);
    EXPECT_EQ(tied.getDatasetName(), "ds1");
    EXPECT_EQ(tied.getBackupVersion(), "42");
    EXPECT_EQ(tied.getBackupId(), "7");
    EXPECT_EQ(tied.getLongSnapName(), "sys1:/vol/vol1:snapA");
    EXPECT_TRUE(tied.isDatasetContext());
    const uint32_t version = 9;
    tied.setBackupVersionText(&version);
    tied.setBackupIdText(nullptr);
    EXPECT_EQ(tied.getBackupVersion(), "9");
    EXPECT_EQ(tied.getBackupId(), "");
    tied.clearErrorReports();
}

}  // namespace
