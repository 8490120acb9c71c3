// The thread fan-out port: every item runs on its own thread with the port's attributes, and
// when the system has no room for another thread the running batch is joined first.
#include "sbl/core/ScaleableExecutionPort.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "log/trace.h"
#include "sbl/core/sblmisc.h"

// A stand-in for the system's thread limit. While armed, at most g_threadRoom threads created
// through it may be alive (created and not yet joined); beyond that creation fails with
// g_limitError, as pthread_create does when the system runs out of threads. Disarmed, every
// call goes straight to the C library.
namespace {
std::atomic<bool> g_limitArmed{false};
int g_threadRoom = 0;
int g_limitError = EAGAIN;
std::mutex g_limitMutex;
std::set<pthread_t> g_limitedAlive;
int g_limitRefusals = 0;

template <typename F>
F realFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
    using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Fn real = realFunction<Fn>("pthread_create");
    if (!g_limitArmed) return real(thread, attr, routine, arg);
    std::lock_guard<std::mutex> lock(g_limitMutex);
    if (static_cast<int>(g_limitedAlive.size()) >= g_threadRoom) {
        ++g_limitRefusals;
        return g_limitError;
    }
    int rc = real(thread, attr, routine, arg);
    if (rc == 0) g_limitedAlive.insert(*thread);
    return rc;
}

extern "C" int pthread_join(pthread_t thread, void** result) {
    using Fn = int (*)(pthread_t, void**);
    static Fn real = realFunction<Fn>("pthread_join");
    int rc = real(thread, result);
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(g_limitMutex);
        g_limitedAlive.erase(thread);
    }
    return rc;
}

namespace {

struct Item {
    std::atomic<int>* counter;
    int ran = 0;
    size_t stackSize = 0;
    int scope = -1;
};

void* runItem(void* arg) {
    Item* item = static_cast<Item*>(arg);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &item->stackSize);
        pthread_attr_getscope(&attr, &item->scope);
        pthread_attr_destroy(&attr);
    }
    item->ran += 1;
    item->counter->fetch_add(1);
    return nullptr;
}

class FanOutTest : public ::testing::Test {
  protected:
    ScaleableExecutionPort* port = nullptr;
    std::atomic<int> counter{0};

    void SetUp() override {
        g_doAssert = 1;
        g_DebugModeEnabled = 0;
        port = ScaleableExecutionPort::getInstance();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override {
        g_limitArmed = false;
        g_limitedAlive.clear();
        g_limitRefusals = 0;
        g_limitError = EAGAIN;
    }
};

TEST_F(FanOutTest, RunsEveryItemOnItsOwnThread) {
    EXPECT_EQ(ScaleableExecutionPort::getInstance(), port);
    const int n = 16;
    std::vector<Item> items(n);
    for (Item& i : items) i.counter = &counter;
    scinitattr attr;
    ASSERT_EQ(port->initScaleableExecutionPort(attr, n), 0);
    ScaleableExecutionStatus status;
    for (Item& i : items) ASSERT_EQ(port->startScaleableExecution(attr, runItem, &i, status), 0);
    EXPECT_EQ(status.started, n);
    EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
    EXPECT_EQ(status.joined, n);
    port->destroyScaleableExecutionPort(attr);
    EXPECT_EQ(attr.seids, nullptr);

    EXPECT_EQ(counter.load(), n);
    for (const Item& i : items) {
        EXPECT_EQ(i.ran, 1);
        EXPECT_GE(i.stackSize, ScaleableExecutionPort::STACK_SIZE);
        EXPECT_EQ(i.scope, PTHREAD_SCOPE_SYSTEM);
    }
}

TEST_F(FanOutTest, NothingStartedCompletesAtOnce) {
    scinitattr attr;
    ASSERT_EQ(port->initScaleableExecutionPort(attr, 3), 0);
    ScaleableExecutionStatus status;
    EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
    port->destroyScaleableExecutionPort(attr);
}

TEST_F(FanOutTest, MoreStartsThanPlannedAreRefused) {
    Item item;
    item.counter = &counter;
    scinitattr attr;
    ASSERT_EQ(port->initScaleableExecutionPort(attr, 1), 0);
    ScaleableExecutionStatus status;
    EXPECT_EQ(port->startScaleableExecution(attr, runItem, &item, status), 0);
    EXPECT_EQ(port->startScaleableExecution(attr, runItem, &item, status),
              CRBL_ERROR_CREATE_THREAD_FAILED);
    EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
    port->destroyScaleableExecutionPort(attr);
    EXPECT_EQ(counter.load(), 1);
}

TEST_F(FanOutTest, OutOfThreadsRunsInBatches) {
    const int n = 5;
    std::vector<Item> items(n);
    for (Item& i : items) i.counter = &counter;
    scinitattr attr;
    ASSERT_EQ(port->initScaleableExecutionPort(attr, n), 0);
    ScaleableExecutionStatus status;
    g_threadRoom = 2;
    g_limitArmed = true;
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(port->startScaleableExecution(attr, runItem, &items[k], status), 0) << k;
        // The third start waited for the first two, the fifth for the third and fourth.
        if (k == 2) {
            EXPECT_EQ(status.joined, 2);
        }
        if (k == 4) {
            EXPECT_EQ(status.joined, 4);
        }
    }
    EXPECT_EQ(g_limitRefusals, 2);
    EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
    g_limitArmed = false;
    port->destroyScaleableExecutionPort(attr);
    EXPECT_EQ(counter.load(), n);
    for (const Item& i : items) EXPECT_EQ(i.ran, 1);
}

TEST_F(FanOutTest, CreationFailuresThatWaitingCannotCure) {
    struct Case {
        int error;
        int room;
        const char* what;
    } cases[] = {
        {EAGAIN, 0, "no room and nothing of ours to wait for"},
        {ENOMEM, 0, "no memory and nothing to wait for"},
        {EPERM, 0, "another error"},
    };
    for (const Case& c : cases) {
        Item item;
        item.counter = &counter;
        scinitattr attr;
        ASSERT_EQ(port->initScaleableExecutionPort(attr, 2), 0);
        ScaleableExecutionStatus status;
        g_limitError = c.error;
        g_threadRoom = c.room;
        g_limitRefusals = 0;
        g_limitArmed = true;
        EXPECT_EQ(port->startScaleableExecution(attr, runItem, &item, status),
                  CRBL_ERROR_CREATE_THREAD_FAILED)
            << c.what;
        g_limitArmed = false;
        EXPECT_EQ(g_limitRefusals, 1) << c.what;  // tried once, no retry
        EXPECT_EQ(status.started, 0);
        EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
        port->destroyScaleableExecutionPort(attr);
    }
    EXPECT_EQ(counter.load(), 0);
}

}  // namespace
