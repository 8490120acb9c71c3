// Host name lookups in one thread of the process (see name_lookup.h).
#include "common/name_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>

namespace {

struct Request {
    const std::function<void()>* lookup;
    bool done;
};

// Guards the queue and is held through every lookup the thread makes, so that the thread that
// forks, holding it, knows that no lookup is half-way.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_work = PTHREAD_COND_INITIALIZER;
pthread_cond_t g_done = PTHREAD_COND_INITIALIZER;
std::deque<Request*> g_queue;
// The process whose lookups go to the thread, 0 for none; a forked child is another process
// and looks its names up itself (the thread was not copied, nor are its callers).
std::atomic<pid_t> g_owner{0};
bool g_threadStarted = false;

void* lookupThread(void*) {
    pthread_mutex_lock(&g_lock);
    for (;;) {
        while (g_queue.empty()) pthread_cond_wait(&g_work, &g_lock);
        Request* request = g_queue.front();
        g_queue.pop_front();
        (*request->lookup)();
        request->done = true;
        pthread_cond_broadcast(&g_done);
    }
    return nullptr;
}

bool inThisThread() {
    return g_owner.load(std::memory_order_acquire) != getpid();
}

// With the lock held: the lookup thread, started once; false when no thread can be had.
bool startThreadLocked() {
    if (g_threadStarted) return true;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, lookupThread, nullptr) != 0) return false;
    pthread_detach(thread);
    g_threadStarted = true;
    return true;
}

}  // namespace

void kv_name_lookup_in_one_thread() {
    g_owner.store(getpid(), std::memory_order_release);
    // Started now rather than at the first lookup, so that the process's threads at idle are
    // those it keeps while it serves.
    pthread_mutex_lock(&g_lock);
    startThreadLocked();
    pthread_mutex_unlock(&g_lock);
}

void kv_name_lookup(const std::function<void()>& lookup) {
    if (inThisThread()) {
        lookup();
        return;
    }
    pthread_mutex_lock(&g_lock);
    if (!startThreadLocked()) {
        // No thread to be had: the lookup is made here, still under the lock that a fork
        // takes. This thread keeps the resolver's state until it ends, as any would.
        lookup();
        pthread_mutex_unlock(&g_lock);
        return;
    }
    Request request{&lookup, false};
    g_queue.push_back(&request);
    pthread_cond_signal(&g_work);
    while (!request.done) pthread_cond_wait(&g_done, &g_lock);
    pthread_mutex_unlock(&g_lock);
}

int kv_getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                   struct addrinfo** result) {
    int rc = EAI_FAIL;
    kv_name_lookup([&] { rc = getaddrinfo(node, service, hints, result); });
    return rc;
}

namespace {

// The answers for "localhost", per flags asked with (none, or passive), under g_lock: the
// lock that a fork is made under, so a child never finds them half-written.
constexpr const char* kLoopbackName = "localhost";
std::vector<std::string> g_loopback[2];

// The addresses of a name that is not numeric, from the resolver.
std::vector<std::string> lookedUp(const char* node, int flags) {
    std::vector<std::string> texts;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    struct addrinfo* found = nullptr;
    if (kv_getaddrinfo(node, nullptr, &hints, &found) != 0) return texts;
    for (struct addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = "";
        const void* address = nullptr;
        if (a->ai_family == AF_INET)
            address = &reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            address = &reinterpret_cast<struct sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (!address || !inet_ntop(a->ai_family, address, text, sizeof text)) continue;
        bool seen = false;
        for (const std::string& t : texts) seen = seen || t == text;
        if (!seen) texts.push_back(text);
    }
    freeaddrinfo(found);
    return texts;
}

int loopbackSlot(int flags) {
    if (flags == 0) return 0;
    if (flags == AI_PASSIVE) return 1;
    return -1;
}

}  // namespace

std::vector<std::string> kv_stream_addresses(const char* node, int flags) {
    std::vector<std::string> texts;
    if (!node) return texts;
    unsigned char numeric[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, node, numeric) == 1 || inet_pton(AF_INET6, node, numeric) == 1) {
        texts.push_back(node);
        return texts;
    }
    // This host's own name for itself is looked up once per process (and its forked children
    // start with the answer): the daemon binds each child daemon's port and calls it there, a
    // few lookups per command, and both ends then agree on the address.
    const int slot = strcmp(node, kLoopbackName) == 0 ? loopbackSlot(flags) : -1;
    if (slot >= 0) {
        pthread_mutex_lock(&g_lock);
        texts = g_loopback[slot];
        pthread_mutex_unlock(&g_lock);
        if (!texts.empty()) return texts;
    }
    texts = lookedUp(node, flags);
    if (slot >= 0 && !texts.empty()) {
        pthread_mutex_lock(&g_lock);
        if (g_loopback[slot].empty()) g_loopback[slot] = texts;
        pthread_mutex_unlock(&g_lock);
    }
    return texts;
}

void kv_name_lookup_lock() {
    pthread_mutex_lock(&g_lock);
}

void kv_name_lookup_unlock() {
    pthread_mutex_unlock(&g_lock);
}
