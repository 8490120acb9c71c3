// The dataset operation a snapshot command keeps: tying it takes the parent's caller and dataset
// options; a parent without a caller ties nothing but itself.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/command_info.h"
#include "sbl/core/ErrorReport.h"
#include "tests/sbl/operation_test_util.h"

namespace {

TEST(DatasetOperationTie, TyingTakesTheParentsCallerAndDatasetOptions) {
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
