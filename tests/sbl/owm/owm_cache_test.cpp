// The shared access-check cache on a private segment and semaphore (each test in its own IPC
// namespace): the ring, what an entry answers, age, and many processes at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/hostlocks.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/RbacCache.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"

namespace {

// Gives each test a fresh cache: SetUp makes the private namespace before it creates the segment,
// so tests neither meet entries of a running system nor each other's. The tests write through
// updateCache, read back through lookup, and attach the segment directly when they need to see or
// change the ring itself.
class OwmCache : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private IPC namespace";
        KV_REQUIRE(credtest::enterPrivateNamespaces(true));
        ASSERT_TRUE(credtest::loadConfig("/tmp", {{"rbac-method", "owm"}, {"rbac-cache", "on"}}));
        ASSERT_EQ(initSharedMemory(), 0);
        client.userName = "dom\\kvuser";
        client.cacheEnabled = true;
        client.cacheTimeout = 3600;
    }
    // googletest calls this after a skipped or failed SetUp too, so both calls must cope with
    // nothing having been set up.
    void TearDown() override {
        destroySharedMemory();
        config_deinit();
    }
    // The segment as every process sees it.
    static RbacCacheSegment* segment() {
        // Size 0 without IPC_CREAT only finds an existing segment. When there is none, shmget
        // gives -1, shmat then fails with its own -1 pointer, and the caller gets null. Every call
        // attaches anew, so each non-null result needs a shmdt.
        void* at = shmat(shmget(ftok("/tmp", kRbacCacheLockType), 0, 0), nullptr, 0);
        return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<RbacCacheSegment*>(at);
    }
    // Folds status and answer into one number. That works because the answers stored here are 0
    // and 6, which leaves -1 free for "not found".
    int lookup(const RbacResource& r) {
        int result = -1;
        return lookupCache(&client, r, result) == 0 ? result : -1;
    }
    COWMRbac client{false};
};

TEST_F(OwmCache, AnEntryAnswersItsResourceAndWhatLiesInsideIt) {
    updateCache(&client, {"fs1:/vol/vol1", "KV.Storage.Read", 3}, 0);
    updateCache(&client, {"fs1", "KV.Config.Read", 1}, 6);
    // A resource lies inside an entry only at a path boundary: vol1/qt1 matches vol1, but vol10
    // and vol1x/qt1, which share just the leading text, do not. Operation, its letter case and the
    // number must match exactly.
    struct Case {
        RbacResource asked;
        int answer;  // -1: not found
    } cases[] = {
        {{"fs1:/vol/vol1", "KV.Storage.Read", 3}, 0},
        {{"fs1:/vol/vol1/qt1", "KV.Storage.Read", 3}, 0},
        {{"fs1:/vol/vol10", "KV.Storage.Read", 3}, -1},
        {{"fs1:/vol/vol1x/qt1", "KV.Storage.Read", 3}, -1},
        {{"fs1:/vol/vol", "KV.Storage.Read", 3}, -1},
        {{"fs1:/vol/vol1", "KV.Storage.Read", 4}, -1},
        {{"fs1:/vol/vol1", "KV.Storage.Write", 3}, -1},
        {{"fs1:/vol/vol1", "kv.storage.read", 3}, -1},
        {{"fs1", "KV.Config.Read", 1}, 6},
        {{"fs10", "KV.Config.Read", 1}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(lookup(c.asked), c.answer) << c.asked.name;
    COWMRbac other(false);
    other.userName = "dom\\kvuser2";
    other.cacheTimeout = 3600;
    int result = -1;
    EXPECT_EQ(lookupCache(&other, {"fs1", "KV.Config.Read", 1}, result), 1);
}

TEST_F(OwmCache, TheRingDropsTheOldestAndOldAnswersNeverMatch) {
    // One write more than the ring holds: v0 to v1023 fill slots 0 to 1023, and v1024 wraps into
    // slot 0. Odd numbers store 6 and even ones 0, so a hit also shows which entry answered.
    for (int i = 0; i < 1025; ++i)
        updateCache(&client, {"fs1:/vol/v" + std::to_string(i), "KV.Storage.Read", 3},
                    i % 2 ? 6 : 0);
    RbacCacheSegment* s = segment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1024);
    // front is the oldest slot and rear the next one to write. After 1,025 writes both are 1025 %
    // 1024 = 1, so only count tells a full ring from an empty one.
    EXPECT_EQ(s->front, 1);
    EXPECT_EQ(s->rear, 1);
    EXPECT_STREQ(s->entries[0].resourceName, "fs1:/vol/v1024");
    EXPECT_EQ(lookup({"fs1:/vol/v0", "KV.Storage.Read", 3}), -1);  // overwritten
    EXPECT_EQ(lookup({"fs1:/vol/v1", "KV.Storage.Read", 3}), 6);
    EXPECT_EQ(lookup({"fs1:/vol/v1024", "KV.Storage.Read", 3}), 0);

    // The newest fresh answer wins; an old one counts for nothing.
    updateCache(&client, {"fs1:/vol/v5", "KV.Storage.Read", 3}, 0);
    EXPECT_EQ(lookup({"fs1:/vol/v5", "KV.Storage.Read", 3}), 0);
    // rear is one past the last write. Adding the ring size before taking the remainder keeps the
    // index from going negative when rear is 0. Here rear is 2, so the newest entry is in slot 1.
    int newest = (s->rear + kRbacCacheEntries - 1) % kRbacCacheEntries;
    // One second beyond the 3600 of the fixture's client, so the newer 0 expires and the older 6
    // for v5 answers again.
    s->entries[newest].timeStamp -= 3601;
    EXPECT_EQ(lookup({"fs1:/vol/v5", "KV.Storage.Read", 3}), 6);
    for (RbacCacheEntry& e : s->entries) e.timeStamp -= 3601;
    EXPECT_EQ(lookup({"fs1:/vol/v5", "KV.Storage.Read", 3}), -1);
    shmdt(s);

    // A cache switched off writes nothing; a long text is cut to its field.
    client.cacheEnabled = false;
    updateCache(&client, {"fs9", "KV.Config.Read", 1}, 0);
    // Switched on again before the lookup, so that the miss can only come from the entry not
    // having been written.
    client.cacheEnabled = true;
    EXPECT_EQ(lookup({"fs9", "KV.Config.Read", 1}), -1);
    updateCache(&client, {std::string(2000, 'a'), "KV.Config.Read", 1}, 0);
    s = segment();
    newest = (s->rear + kRbacCacheEntries - 1) % kRbacCacheEntries;
    EXPECT_EQ(std::string(s->entries[newest].resourceName), std::string(1023, 'a'));
    shmdt(s);
}

TEST_F(OwmCache, WithoutTheSegmentNothingIsFoundOrWritten) {
    destroySharedMemory();
    updateCache(&client, {"fs1", "KV.Config.Read", 1}, 0);
    EXPECT_EQ(lookup({"fs1", "KV.Config.Read", 1}), -1);
}

// Writers each store entries whose texts all carry the writer's number; a reader that takes
// the lock must never see an entry whose texts or result disagree.
TEST_F(OwmCache, ProcessesSharingTheRingNeverSeeATornEntry) {
    // 4 x 400 = 1,600 writes go well past the 1,024 slots, so writers also overwrite each other's
    // entries while the readers scan.
    constexpr int kWriters = 4, kReaders = 2, kEntries = 400;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            COWMRbac mine(false);
            mine.userName = "dom\\u" + std::to_string(w);
            mine.cacheEnabled = true;
            for (int i = 0; i < kEntries; ++i)
                updateCache(&mine,
                            {"fs" + std::to_string(w) + ":/vol/v" + std::to_string(w),
                             "KV.Cap" + std::to_string(w), 3},
                            w % 2 ? 6 : 0);
            // _exit keeps the child out of the rest of the test and out of TearDown, which would
            // destroy the segment the others still use.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (int r = 0; r < kReaders; ++r) {
        pid_t pid = fork();
        if (pid == 0) {
            // A failed expectation in a forked child would not reach the parent, so the reader
            // reports by exit code: 0 for no torn entry, 1 for at least one, 2 for no lock.
            int torn = 0;
            for (int round = 0; round < 200; ++round) {
                int semid = -1;
                if (acquireCacheLock(semid) != 0) _exit(2);
                RbacCacheSegment* s = segment();
                // Slots fill from 0 upwards, so the first count slots hold entries both before and
                // after the ring wraps. A reader that starts before the writers sees count 0 and
                // checks nothing.
                for (int i = 0; s != nullptr && i < s->count; ++i) {
                    const RbacCacheEntry& e = s->entries[i];
                    std::string w = e.operation + 6;  // after "KV.Cap"
                    if (std::string(e.userName) != "dom\\u" + w ||
                        std::string(e.resourceName) != "fs" + w + ":/vol/v" + w ||
                        e.result != (std::stoi(w) % 2 ? 6 : 0))
                        ++torn;
                }
                if (s != nullptr) shmdt(s);
                releaseCacheLock(semid);
            }
            _exit(torn == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status =
            kvtest::WaitChildWithin(pid, "a cache writer or reader", std::chrono::seconds(120));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    RbacCacheSegment* s = segment();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1024);  // 1,600 writes in all
    shmdt(s);
}

TEST_F(OwmCache, AProcessKilledHoldingTheLockBlocksNobody) {
    // The pipe orders the two processes: the byte is written only after the lock is taken, so the
    // kill below surely hits a process that holds it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int semid = -1;
        if (acquireCacheLock(semid) != 0) _exit(2);
        char c = 'x';
        if (write(ready[1], &c, 1) != 1) _exit(3);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // SIGKILL cannot be caught, so the holder never reaches releaseCacheLock and the lock has to
    // come free without it.
    kill(holder, SIGKILL);
    kvtest::WaitChildWithin(holder, "the lock holder after SIGKILL");
    // The next process gets the lock and the cache at once.
    pid_t next = fork();
    if (next == 0) {
        updateCache(&client, {"fs1", "KV.Config.Read", 1}, 0);
        int result = -1;
        // Exit code 0 needs both a hit and the stored answer 0, so a lookup that fails for want of
        // the lock also shows.
        _exit(lookupCache(&client, {"fs1", "KV.Config.Read", 1}, result) == 0 && result == 0 ? 0
                                                                                             : 1);
    }
    int status = kvtest::WaitChildWithin(next, "a cache user after the holder died");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
