// The accept loop's connection threads (see connection_threads.h).
#include "sbl/daemon/connection_threads.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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
    int socket;      // a descriptor of its connection's socket, closed once the thread ends
    bool ended;      // its last step is done: a join waits for its exit only
    bool abandoned;  // still running when the wait at the loop's end gave up: frees its entry
};

// No trace under it: a fork holds the trace's lock while it takes this one.
std::mutex g_lock;
std::condition_variable g_ended;
std::list<ConnectionThread*> g_threads;

constexpr auto kEndWait = std::chrono::seconds(10);

// The thread's last step, however it ends: its body returns, or calls pthread_exit (a
// synchronous job's thread, whose child daemon sent the answer).
void ended(void* argument) {
    ConnectionThread* self = static_cast<ConnectionThread*>(argument);
    std::lock_guard<std::mutex> hold(g_lock);
    if (self->socket >= 0) close(self->socket);
    self->socket = -1;
    if (self->abandoned) {
        g_threads.remove(self);
        delete self;
    } else {
        self->ended = true;
        g_ended.notify_all();
    }
}

void* run(void* argument) {
    ConnectionThread* self = static_cast<ConnectionThread*>(argument);
    pthread_cleanup_push(ended, self);
    self->body(self->argument);
    pthread_cleanup_pop(1);
    return nullptr;
}

}  // namespace

int connection_thread_start(const pthread_attr_t* attr, void* (*body)(void*), void* argument,
                            int socket) {
    ConnectionThread* entry =
        new (std::nothrow) ConnectionThread{body, argument, pthread_t(), -1, false, false};
    if (entry == nullptr) return ENOMEM;
    // A descriptor of our own: the body closes its own whenever it likes, and a number it
    // closed may be another file's already.
    if (socket >= 0) entry->socket = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    // Listed before it runs, so that its end always finds its entry; its id is set under the
    // lock before anyone reads it.
    std::unique_lock<std::mutex> hold(g_lock);
    pthread_t thread;
    int rc = pthread_create(&thread, attr, run, entry);
    if (rc != 0) {
        if (entry->socket >= 0) close(entry->socket);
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
        // Nothing more is read: a connection kept open for a next request ends now, and one
        // whose answer is being written still sends it.
        for (const ConnectionThread* entry : g_threads)
            if (!entry->ended && !entry->abandoned && entry->socket >= 0)
                shutdown(entry->socket, SHUT_RD);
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
