// Activation and deactivation of lists of file specs with disk groups in them: the groups are
// deported on the way down and imported on the way up, announced on one output line.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpec.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using dgtest::World;

DiskGroup* existingGroup(World& w, const std::string& name, const std::string& disk) {
    w.addLun(disk);
    w.vm->groups[name].disks.push_back("mplu:" + disk);
    int status = 0;
    return DiskGroup::acquire(&w.op, status,
                              SoftPointer("DiskGroup", dgtest::longDg(name), "solarissvm"));
}

TEST(FileSpecLists, GroupsAreDeportedThenImportedWithOneImportingLine) {
    World w;
    optest::TestJob job("root");
    w.op.setJob(job.job);
    DiskGroup* acct = existingGroup(w, "acct", "lunA");
    DiskGroup* pay = existingGroup(w, "pay", "lunB");
    ASSERT_NE(acct, nullptr);
    ASSERT_NE(pay, nullptr);
    SoftPointer acctSp("DiskGroup", dgtest::longDg("acct"), "solarissvm");
    SoftPointer paySp("DiskGroup", dgtest::longDg("pay"), "solarissvm");
    const std::list<SoftPointer*> list = {&acctSp, &paySp};

    ASSERT_EQ(FileSpec::deactivateFilespecs(list, &w.op), 0)
        << optest::messages(w.op.getErrorReports());
    EXPECT_TRUE(w.vm->groups["acct"].deported);
    EXPECT_TRUE(w.vm->groups["pay"].deported);
    EXPECT_FALSE(w.op.isDeferredActivation());

    ASSERT_EQ(FileSpec::activateFilespecs(list, &w.op), 0)
        << optest::messages(w.op.getErrorReports());
    EXPECT_EQ(job.output(), "\tImporting acct, pay\n");
    for (const char* name : {"acct", "pay"}) {
        EXPECT_FALSE(w.vm->groups[name].deported) << name;
        EXPECT_TRUE(w.vm->groups[name].active) << name;
    }
    EXPECT_FALSE(w.op.isDeferredActivation());
    w.op.setJob(nullptr);
    DiskGroup::release(acct);
    DiskGroup::release(pay);
}

// With parallel operations on, a file spec is worked on only under the file-spec lock: when
// the lock cannot be taken (this operation has no lock set) the group is not imported and the
// lock's failure is the answer, not success. The walk gives the group back on that way out as
// well: only the test holds it afterwards.
TEST(FileSpecLists, AFailedFileSpecLockStopsTheActivation) {
    World w;
    optest::TestJob job("root");
    w.op.setJob(job.job);
    DiskGroup* acct = existingGroup(w, "acct", "lunA");
    ASSERT_NE(acct, nullptr);
    SoftPointer acctSp("DiskGroup", dgtest::longDg("acct"), "solarissvm");
    const std::list<SoftPointer*> list = {&acctSp};
    ASSERT_EQ(FileSpec::deactivateFilespecs(list, &w.op), 0)
        << optest::messages(w.op.getErrorReports());
    ASSERT_TRUE(w.vm->groups["acct"].deported);

    const int savedParallel = g_enableParallelOps;
    g_enableParallelOps = 1;
    const int ret = FileSpec::activateFilespecs(list, &w.op);
    g_enableParallelOps = savedParallel;
    EXPECT_NE(ret, 0);
    EXPECT_TRUE(w.vm->groups["acct"].deported);
    EXPECT_NE(optest::messages(w.op.getErrorReports()).find("Acquiring of lock failed"),
              std::string::npos)
        << optest::messages(w.op.getErrorReports());
    EXPECT_EQ(acct->getRefCount(), 1);
    w.op.setJob(nullptr);
    DiskGroup::release(acct);
}

}  // namespace
