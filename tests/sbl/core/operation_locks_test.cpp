// The operation's host-wide locks: System V sets keyed by ftok("/tmp"), made by the master
// daemon and only opened by operations. Each test runs in its own IPC and mount namespaces.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "common/crbl_errors.h"
#include "sbl/core/hostlocks.h"
#include "sbl/core/sblmisc.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestOperation;

const char kLetters[] = "BFVpi";

int valueOf(char letter) {
    return semctl(semget(ftok("/tmp", letter), 1, 0), 0, GETVAL);
}

class OperationLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        savedParallel = g_enableParallelOps;
        savedMaster = daemonMaster;
        saved = true;
        ASSERT_TRUE(credtest::loadConfig("/tmp", {{"trace-log-file", "/tmp/trace"}}));
        g_enableParallelOps = 1;
        daemonMaster = 0;
    }
    void TearDown() override {
        // The switches go back as the case found them: the program's later cases run on.
        if (saved) {
            g_enableParallelOps = savedParallel;
            daemonMaster = savedMaster;
        }
        config_deinit();
    }
    bool saved = false;
    int savedParallel = 0, savedMaster = 0;
    static void createAll() {
        for (const char* l = kLetters; *l; ++l) ASSERT_EQ(createLock(*l), 0);
    }
};

TEST_F(OperationLocksTest, OpenedSetsAreTakenAndGivenBack) {
    createAll();
    TestOperation op(SNAP_CONNECT);
    command_info rec = {};
    ASSERT_EQ(op.initCommand(&rec), 0);
    for (int id : op.semIds) EXPECT_NE(id, -1);
    for (int type = 0; type < Operation::LOCK_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(op.acquireLock(type), 0);
        EXPECT_EQ(valueOf(kLetters[type]), 0);
        EXPECT_EQ(op.releaseLock(type), 0);
        EXPECT_EQ(valueOf(kLetters[type]), 1);
    }
    EXPECT_TRUE(op.errorReports.empty());
    // A second command record on the same operation does not reopen them.
    int first = op.semIds[0];
    ASSERT_EQ(op.initCommand(&rec), 0);
    EXPECT_EQ(op.semIds[0], first);
}

TEST_F(OperationLocksTest, ALockHeldByAnotherProcessIsGivenBackWhenItDies) {
    createAll();
    pid_t pid = fork();
    if (pid == 0) {
        TestOperation op;
        command_info rec = {};
        _exit(op.initCommand(&rec) == 0 && op.acquireLock(Operation::vmConfigLock) == 0 ? 0 : 1);
    }
    int status = kvtest::WaitChildWithin(pid, "the child holding the volume-manager lock");
    ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(valueOf('V'), 1);  // SEM_UNDO
}

TEST_F(OperationLocksTest, NothingIsTouchedWithoutParallelOperationsOrInTheMaster) {
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        g_enableParallelOps = parallel;
        daemonMaster = parallel;  // with parallel operations on: the master
        TestOperation op;
        command_info rec = {};
        EXPECT_EQ(op.initCommand(&rec), 0);  // no sets exist: opening them would fail
        for (int id : op.semIds) EXPECT_EQ(id, -1);
        if (parallel == 0) {
            EXPECT_EQ(op.acquireLock(Operation::igroupFileLock), 0);
            EXPECT_EQ(op.releaseLock(Operation::igroupFileLock), 0);
        }
        EXPECT_TRUE(op.errorReports.empty());
    }
}

TEST_F(OperationLocksTest, AMissingSetFailsTheCommandAndRemovesTheOthers) {
    for (const char* l = "BFVp"; *l; ++l) ASSERT_EQ(createLock(*l), 0);  // no 'i'
    TestOperation op;
    command_info rec = {};
    EXPECT_EQ(op.initCommand(&rec), CRBL_ERROR_INTERNAL_ERROR);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2663);
    EXPECT_EQ(op.errorReports.front()->getMessage(), "Initialization of locks failed");
    for (const char* l = "BFVp"; *l; ++l) EXPECT_EQ(semget(ftok("/tmp", *l), 1, 0), -1) << *l;
    // Every later lock call of the operation fails until the master makes the sets again.
    EXPECT_EQ(op.acquireLock(Operation::busLock), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 2664);
    EXPECT_EQ(op.releaseLock(Operation::busLock), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 2665);
}

TEST_F(OperationLocksTest, ASetThatRootDidNotMakeIsNotUsed) {
    for (const char* l = kLetters; *l; ++l) {
        if (*l == 'F')
            ASSERT_NE(semget(ftok("/tmp", 'F'), 1, IPC_CREAT | 0666), -1);
        else
            ASSERT_EQ(createLock(*l), 0);
    }
    TestOperation op;
    command_info rec = {};
    EXPECT_EQ(op.initCommand(&rec), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2663);
}

}  // namespace
