// The TLS library's lock calls, counted, and the gate a fork closes (see tls_fork_gate.h).
#include "common/tls_fork_gate.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>

#include <openssl/crypto.h>

namespace {

using LockCall = int (*)(CRYPTO_RWLOCK*);

// The library's own functions, found once (the first call comes while the library starts).
LockCall realCall(std::atomic<LockCall>& slot, const char* name) {
    LockCall call = slot.load(std::memory_order_acquire);
    if (call == nullptr) {
        call = reinterpret_cast<LockCall>(dlsym(RTLD_NEXT, name));
        slot.store(call, std::memory_order_release);
    }
    return call;
}

std::atomic<LockCall> g_readLock{nullptr};
std::atomic<LockCall> g_writeLock{nullptr};
std::atomic<LockCall> g_unlock{nullptr};

// Locks of the library this thread holds.
thread_local int t_held = 0;
// Threads holding at least one, and whether a fork has closed the gate. A thread counts itself
// first and then looks at the gate; the fork closes it first and then looks at the count: one
// of the two always sees the other.
std::atomic<int> g_holders{0};
std::atomic<bool> g_closed{false};
// Where a thread waits for the gate to open.
pthread_mutex_t g_gateMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_gateCond = PTHREAD_COND_INITIALIZER;

void leaveHolders() {
    g_holders.fetch_sub(1);
}

void beforeLock() {
    if (t_held++ > 0) return;
    for (;;) {
        g_holders.fetch_add(1);
        if (!g_closed.load()) return;
        leaveHolders();
        pthread_mutex_lock(&g_gateMutex);
        while (g_closed.load()) pthread_cond_wait(&g_gateCond, &g_gateMutex);
        pthread_mutex_unlock(&g_gateMutex);
    }
}

void afterUnlock() {
    if (t_held > 0 && --t_held == 0) leaveHolders();
}

int lockThrough(std::atomic<LockCall>& slot, const char* name, CRYPTO_RWLOCK* lock) {
    LockCall call = realCall(slot, name);
    if (call == nullptr) return 0;
    beforeLock();
    int ok = call(lock);
    if (!ok) afterUnlock();
    return ok;
}

// The fork looks at the holders every kLookNanos, at most kHolderLooks times, before it lets
// waiting threads through for a moment: a thread that waits at the gate inside one of the
// library's one-time initialisations may be what a holder waits for. A holder holds the
// library's locks only inside the library, for moments.
constexpr long kLookNanos = 50000;
constexpr int kHolderLooks = 1000;

}  // namespace

extern "C" int CRYPTO_THREAD_read_lock(CRYPTO_RWLOCK* lock) {
    return lockThrough(g_readLock, "CRYPTO_THREAD_read_lock", lock);
}

extern "C" int CRYPTO_THREAD_write_lock(CRYPTO_RWLOCK* lock) {
    return lockThrough(g_writeLock, "CRYPTO_THREAD_write_lock", lock);
}

extern "C" int CRYPTO_THREAD_unlock(CRYPTO_RWLOCK* lock) {
    LockCall call = realCall(g_unlock, "CRYPTO_THREAD_unlock");
    if (call == nullptr) return 0;
    int ok = call(lock);
    if (ok) afterUnlock();
    return ok;
}

void kv_tls_fork_lock() {
    pthread_mutex_lock(&g_gateMutex);
    for (;;) {
        g_closed.store(true);
        for (int look = 0; look < kHolderLooks && g_holders.load() > 0; ++look) {
            struct timespec pause = {0, kLookNanos};
            nanosleep(&pause, nullptr);
        }
        if (g_holders.load() == 0) return;  // the gate mutex stays held across the fork
        g_closed.store(false);
        pthread_cond_broadcast(&g_gateCond);
        pthread_mutex_unlock(&g_gateMutex);
        sched_yield();
        pthread_mutex_lock(&g_gateMutex);
    }
}

void kv_tls_fork_unlock(bool child) {
    if (child) {
        // The other threads were not copied: none holds a lock, none waits.
        g_holders.store(0);
        t_held = 0;
        g_closed.store(false);
        pthread_mutex_unlock(&g_gateMutex);
        pthread_cond_init(&g_gateCond, nullptr);
        return;
    }
    g_closed.store(false);
    pthread_cond_broadcast(&g_gateCond);
    pthread_mutex_unlock(&g_gateMutex);
}

int kv_tls_lock_holders() {
    return g_holders.load();
}
