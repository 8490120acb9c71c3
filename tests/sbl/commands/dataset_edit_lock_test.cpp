// The rollback of an open dataset edit session through the dataset client.
#include <gtest/gtest.h>

#include "sbl/commands/OWMDataset.h"
#include "sbl/owm/OwmDatasetCalls.h"

namespace {

TEST(OwmCalls, ResetEditLockIdWithoutASessionAsksNoServer) {
    setEditLockId(-1);
    resetEditLockId("ds1", true);  // no dataset client is made: no server is configured here
    EXPECT_EQ(g_nEditLockId, -1);
    setEditLockId(12);
    resetEditLockId("ds1", false);
    EXPECT_EQ(g_nEditLockId, -1);
}

}  // namespace
