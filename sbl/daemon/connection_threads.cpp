// The accept loop's connection threads (see connection_threads.h).
#include "sbl/daemon/connection_threads.h"

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>

#include "log/trace.h"
#include "sbl/daemon/daemon_trace.h"

namespace {

#define trace(level, ...) daemonTrace(DAEMON_SOAP, level, __VA_ARGS__)

struct ConnectionThread {
    void* (*body)(void*);
    void* argument;
    pthread_t thread;
    bool ended;      // its body has returned: a join waits for its exit only
    bool abandoned;  // still running when the wait at the loop's end gave up: frees its entry
};

// No trace under it: a fork holds the trace's lock while it takes this one.
std::mutex g_lock;
std::condition_variable g_ended;
std::list<ConnectionThread*> g_threads;

constexpr auto kEndWait = std::chrono::seconds(10);

void* run(void* argument) {
    ConnectionThread* self = static_cast<ConnectionThread*>(argument);
    self->body(self->argument);
    std::lock_guard<std::mutex> hold(g_lock);
    if (self->abandoned) {
        g_threads.remove(self);
        delete self;
    } else {
        self->ended = true;
        g_ended.notify_all();
    }
    return nullptr;
}

}  // namespace

int connection_thread_start(const pthread_attr_t* attr, void* (*body)(void*), void* argument) {
    ConnectionThread* entry =
        new (std::nothrow) ConnectionThread{body, argument, pthread_t(), false, false};
    if (entry == nullptr) return ENOMEM;
    // Listed before it runs, so that its end always finds its entry; its id is set under the
    // lock before anyone reads it.
    std::unique_lock<std::mutex> hold(g_lock);
    pthread_t thread;
    int rc = pthread_create(&thread, attr, run, entry);
    if (rc != 0) {
        delete entry;
        return rc;
    }
    entry->thread = thread;
    g_threads.push_back(entry);
    return 0;
}

void connection_threads_join_ended(void) {
    std::list<ConnectionThread*> ended;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            auto next = std::next(it);
            if ((*it)->ended) ended.splice(ended.end(), g_threads, it);
            it = next;
        }
    }
    for (ConnectionThread* entry : ended) {
        pthread_join(entry->thread, nullptr);
        delete entry;
    }
}

void connection_threads_join_all(void) {
    auto running = [] {
        return std::count_if(g_threads.begin(), g_threads.end(), [](const ConnectionThread* e) {
            return !e->ended && !e->abandoned;
        });
    };
    long waitedFor = 0, left = 0;
    {
        std::unique_lock<std::mutex> hold(g_lock);
        waitedFor = running();
        g_ended.wait_for(hold, kEndWait, [&] { return running() == 0; });
        for (ConnectionThread* entry : g_threads) {
            if (entry->ended || entry->abandoned) continue;
            entry->abandoned = true;
            pthread_detach(entry->thread);
            ++left;
        }
    }
    connection_threads_join_ended();
    if (waitedFor > 0)
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): waited for %ld connection thread(s)\n",
              waitedFor);
    if (left > 0)
        trace(CRBL_FATALERROR_LEVEL,
              "kelvaned:main(): %ld connection thread(s) did not end within %lld seconds of the "
              "stop, left running\n",
              left, static_cast<long long>(kEndWait.count()));
}

void connection_threads_lock(void) {
    g_lock.lock();
}

void connection_threads_unlock(void) {
    g_lock.unlock();
}
