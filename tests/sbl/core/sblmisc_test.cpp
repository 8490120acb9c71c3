// Size texts, the storage layer's mutexes and the interim start-up.
#include "sbl/core/sblmisc.h"

#include <errno.h>
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "log/trace.h"
#include "sbl/core/ErrorReport.h"

namespace {

TEST(SizeText, Table) {
    const int64_t K = 1024, M = K * K, G = M * K, T = G * K;
    struct Case {
        int64_t size;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {1023, "1023"},
        {1024, "1k"},
        {1075, "1.0k"},
        {1536, "1.5k"},
        {1587, "1.5k"},
        {1588, "1.6k"},  // half up: 1587.2 is 1.55k
        {2047, "2.0k"},
        {2048, "2k"},
        {M - 1, "1024.0k"},
        {M, "1m"},
        {3 * M / 2, "1.5m"},
        {G, "1g"},
        {5 * G / 2, "2.5g"},
        {T, "1t"},
        {7 * T / 2, "3.5t"},
        {1024 * T, "1024t"},
        {-5, "-5"},
        {-2048, "-2048"},
        {INT64_MAX, "8388608.0t"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        char buf[SBL_FORMAT_SIZE_BUFLEN];
        int n = sbl_format_size(buf, c.size);
        EXPECT_STREQ(buf, c.text) << c.size;
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
    }
}

TEST(Mutex, RecursiveOnlyInDebugMode) {
    g_DebugModeEnabled = 0;
    ASSERT_EQ(sbl_lock_init(), 0);
    ASSERT_EQ(sbl_lock(), 0);
    // A second take by the same thread would block: the mutex is not recursive.
    EXPECT_EQ(pthread_mutex_trylock(&g_mutex), EBUSY);
    EXPECT_EQ(sbl_unlock(), 0);
    EXPECT_EQ(sbl_lock_destroy(), 0);

    g_DebugModeEnabled = 1;
    ASSERT_EQ(sbl_lock_init(), 0);
    ASSERT_EQ(sbl_lock(), 0);
    EXPECT_EQ(sbl_lock(), 0);
    EXPECT_EQ(sbl_unlock(), 0);
    EXPECT_EQ(sbl_unlock(), 0);
    EXPECT_EQ(sbl_lock_destroy(), 0);
    g_DebugModeEnabled = 0;
    // The program's later cases take the lock: it is made again as a start-up makes it.
    ASSERT_EQ(sbl_lock_init(), 0);

    pthread_mutex_t m;
    ASSERT_EQ(sbl_mutex_init(&m), 0);
    EXPECT_EQ(sbl_mutex_lock(&m), 0);
    EXPECT_EQ(sbl_mutex_unlock(&m), 0);
    EXPECT_EQ(sbl_mutex_destroy(&m), 0);
}

TEST(Mutex, FailedUnlockIsAnAssertion) {
    ASSERT_EQ(sbl_lock_init(), 0);
    // Unlocking a mutex this thread does not hold fails: an assertion in production.
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m, &attr);
    g_doAssert = 0;
    EXPECT_EQ(sbl_mutex_unlock(&m), CRBL_ERROR_LOCK_ERROR);
    g_doAssert = 1;
    EXPECT_EXIT(sbl_mutex_unlock(&m), testing::ExitedWithCode(127), "Test '0 == retMutex' failed");
}

}  // namespace
