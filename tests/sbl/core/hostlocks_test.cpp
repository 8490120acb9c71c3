#include "sbl/core/hostlocks.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"

namespace {

int setOf(char letter) {
    return semget(ftok("/tmp", letter), 1, 0);
}
int valueOf(char letter) {
    return semctl(setOf(letter), 0, GETVAL);
}

// A set of the letter made as a given user in a child process (setuid), with a mode.
int makeSetAs(char letter, uid_t uid, int mode) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setuid(uid) != 0) _exit(1);
        _exit(semget(ftok("/tmp", letter), 1, IPC_CREAT | IPC_EXCL | mode) == -1 ? 2 : 0);
    }
    int status = kvtest::WaitChildWithin(pid, "the child making a foreign lock set");
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? setOf(letter) : -1;
}

// Each test runs in its own IPC and mount namespaces, with the daemon trace in /tmp.
class HostLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        saved = {g_enableParallelOps, g_rbacCache};
        // Each case reads the trace lines of its own.
        CrblCloseLogs();
        unlink("/tmp/daemon.trace");
        configure("native");
        g_enableParallelOps = 1;
        g_rbacCache = 0;
    }
    void TearDown() override {
        // The switches go back as the case found them: the program's later cases run on.
        if (saved.size() == 2) {
            g_enableParallelOps = saved[0];
            g_rbacCache = saved[1];
        }
        config_deinit();
    }
    std::vector<int> saved;

    void configure(const char* rbacMethod) {
        ASSERT_TRUE(credtest::loadConfig(
            "/tmp", {{"rbac-method", rbacMethod}, {"daemon-trace-log-file", "/tmp/daemon.trace"}}));
        g_traceEnabled = 1;
        g_traceLevel = CRBL_DEBUG_LEVEL;
    }
    std::string trace() {
        CrblCloseLogs();
        return credtest::readFile("/tmp/daemon.trace");
    }
};

TEST_F(HostLocksTest, DisabledParallelOpsTouchNothing) {
    g_enableParallelOps = 0;
    EXPECT_EQ(createLocksForParallelOps(), 0);
    for (const char* l = KVX_PARALLEL_OPS_LOCKS; *l; l++) EXPECT_EQ(setOf(*l), -1) << *l;
    ASSERT_EQ(createLock('B'), 0);
    EXPECT_EQ(destroyLocksForParallelOps(), 0);
    EXPECT_NE(setOf('B'), -1);
}

// A daemon killed while a lock was taken leaves its sets behind: the next start reuses them
// and sets every semaphore back to 1; shutdown removes them.
TEST_F(HostLocksTest, CreatesSixSetsAndReusesLeftOvers) {
    int left = semget(ftok("/tmp", 'F'), 1, IPC_CREAT | 0700);
    ASSERT_NE(left, -1);  // value 0, as if held
    ASSERT_EQ(createLocksForParallelOps(), 0);
    for (const char* l = KVX_PARALLEL_OPS_LOCKS; *l; l++) {
        EXPECT_EQ(valueOf(*l), 1) << *l;
        struct semid_ds ds;
        ASSERT_EQ(semctl(setOf(*l), 0, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.sem_perm.mode & 0777, 0700u) << *l;
    }
    EXPECT_EQ(setOf('F'), left);
    EXPECT_NE(trace().find("kelvaned:createLocksForParallelOps: All locks inited successfully"),
              std::string::npos);

    ASSERT_EQ(destroyLocksForParallelOps(), 0);
    for (const char* l = KVX_PARALLEL_OPS_LOCKS; *l; l++) EXPECT_EQ(setOf(*l), -1) << *l;
    EXPECT_EQ(destroyLock('B'), 0);  // absent: traced, still 0
}

// A set that another user made first (or could change) is refused: its owner could hold or
// free the daemon's locks at will.
TEST_F(HostLocksTest, RefusesSetsNotOwnedByRootWith0700) {
    struct Case {
        const char* what;
        uid_t owner;   // IPC_SET owner, or creator when created
        int mode;      // IPC_SET mode
        bool created;  // made by that user instead of root
    } cases[] = {
        {"owner changed", 1001, 0700, false},
        {"mode 0666", 0, 0666, false},
        {"created by uid 1001", 1001, 0700, true},
    };
    for (const Case& c : cases) {
        int id;
        if (c.created) {
            id = makeSetAs('V', c.owner, c.mode);
        } else {
            id = semget(ftok("/tmp", 'V'), 1, IPC_CREAT | 0700);
            struct semid_ds ds;
            ASSERT_EQ(semctl(id, 0, IPC_STAT, &ds), 0);
            ds.sem_perm.uid = c.owner;
            ds.sem_perm.mode = c.mode;
            ASSERT_EQ(semctl(id, 0, IPC_SET, &ds), 0);
        }
        ASSERT_NE(id, -1) << c.what;

        EXPECT_EQ(createLocksForParallelOps(), CRBL_ERROR_INTERNAL_ERROR) << c.what;
        EXPECT_EQ(valueOf('V'), 0) << c.what;  // not touched
        // The sets before it were made, those after it were not.
        EXPECT_EQ(valueOf('B'), 1) << c.what;
        EXPECT_EQ(valueOf('F'), 1) << c.what;
        EXPECT_EQ(setOf('P'), -1) << c.what;
        std::string log = trace();
        EXPECT_NE(log.find("belongs to uid " + std::to_string(c.owner)), std::string::npos)
            << c.what << "\n"
            << log;
        EXPECT_NE(log.find("kelvaned:createLock:Could not initialise necessary locks"),
                  std::string::npos);
        // The same words for the administrator's terminal, with the command that removes it.
        const std::string refusal = hostLockRefusal();
        EXPECT_NE(refusal.find("semaphore set " + std::to_string(id) +
                               " (key letter V) belongs "
                               "to uid " +
                               std::to_string(c.owner)),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("remove it (ipcrm -s " + std::to_string(id) + ")"),
                  std::string::npos)
            << refusal;
        ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
        destroyLocksForParallelOps();
    }
}

TEST_F(HostLocksTest, ReleaseFreesStuckLockAndItsWaiters) {
    EXPECT_EQ(releaseAllInstancesofLock('p'), 0);  // no set: traced, 0

    ASSERT_EQ(createLock('p'), 0);
    // A free lock stays at 1.
    EXPECT_EQ(releaseAllInstancesofLock('p'), 0);
    EXPECT_EQ(valueOf('p'), 1);

    // Taken by a holder that died without undo, with two processes waiting on it.
    struct sembuf take = {0, -1, 0};
    ASSERT_EQ(semop(setOf('p'), &take, 1), 0);
    pid_t waiters[2];
    for (pid_t& w : waiters) {
        w = fork();
        if (w == 0) {
            struct sembuf op = {0, -1, SEM_UNDO};
            _exit(semop(setOf('p'), &op, 1) == 0 ? 0 : 1);
        }
    }
    // Both children must be blocked on it before the release (bounded, so a broken child
    // fails the test instead of hanging it).
    for (int i = 0; i < 10000 && semctl(setOf('p'), 0, GETNCNT) < 2; i++) usleep(1000);
    ASSERT_EQ(semctl(setOf('p'), 0, GETNCNT), 2);

    // The release runs in a process of its own that then ends, as a local recover does: its
    // raises must outlive it.
    pid_t releaser = fork();
    if (releaser == 0) _exit(releaseAllInstancesofLock('p'));
    int status = kvtest::WaitChildWithin(releaser, "the child releasing the lock");
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (pid_t w : waiters) {
        status = kvtest::WaitChildWithin(w, "a child waiting on the released lock");
        EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The waiters' undo gave their takes back: the lock is free again.
    EXPECT_EQ(valueOf('p'), 1);
}

TEST_F(HostLocksTest, CacheSegmentIsCreatedReusedAndRemoved) {
    configure("OWM");
    g_rbacCache = 1;
    ASSERT_EQ(initSharedMemory(), 0);
    key_t key = ftok("/tmp", KVX_RBAC_CACHE_LOCK);
    int sid = shmget(key, 0, 0);
    ASSERT_NE(sid, -1);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(sid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, static_cast<size_t>(KVX_RBAC_CACHE_SIZE));
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0700u);
    EXPECT_EQ(valueOf(KVX_RBAC_CACHE_LOCK), 1);

    ASSERT_EQ(initSharedMemory(), 0);  // a second start reuses it
    EXPECT_EQ(shmget(key, 0, 0), sid);

    ASSERT_EQ(destroySharedMemory(), 0);
    EXPECT_EQ(shmget(key, 0, 0), -1);
    EXPECT_EQ(setOf(KVX_RBAC_CACHE_LOCK), -1);
    EXPECT_EQ(destroySharedMemory(), CRBL_ERROR_INTERNAL_ERROR);  // nothing left to remove
}

TEST_F(HostLocksTest, UnusedCacheOnlyRemovesItsLock) {
    g_rbacCache = 1;  // but "rbac-method" is native
    ASSERT_EQ(initSharedMemory(), 0);
    EXPECT_EQ(setOf(KVX_RBAC_CACHE_LOCK), -1);
    ASSERT_EQ(createLock(KVX_RBAC_CACHE_LOCK), 0);
    EXPECT_EQ(destroySharedMemory(), 0);
    EXPECT_EQ(setOf(KVX_RBAC_CACHE_LOCK), -1);
    EXPECT_EQ(destroySharedMemory(), 0);
}

TEST_F(HostLocksTest, RefusesCacheSegmentOfAnotherUser) {
    configure("owm");
    g_rbacCache = 1;
    key_t key = ftok("/tmp", KVX_RBAC_CACHE_LOCK);
    pid_t pid = fork();
    if (pid == 0) {
        if (setuid(1001) != 0) _exit(1);
        _exit(shmget(key, KVX_RBAC_CACHE_SIZE, IPC_CREAT | 0700) == -1 ? 2 : 0);
    }
    int status = kvtest::WaitChildWithin(pid, "the child making a foreign segment");
    ASSERT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(initSharedMemory(), CRBL_ERROR_INTERNAL_ERROR);
    std::string log = trace();
    EXPECT_NE(log.find("belongs to uid 1001"), std::string::npos) << log;
    EXPECT_NE(log.find("kelvaned:initSharedMemory:Could not initialise shared memory"),
              std::string::npos);
    const std::string refusal = hostLockRefusal();
    EXPECT_NE(refusal.find("belongs to uid 1001"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("(ipcrm -m "), std::string::npos) << refusal;
}

}  // namespace
