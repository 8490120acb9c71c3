/*
 * Remembers, for the process, what each management interface has already answered, so that
 * connection set-up can skip repeated questions. Facts are kept per endpoint, made of host,
 * protocol and port; setters create the entry and getters only look. A second map ties open server
 * handles to their hosts, so that a failed call, which knows just its handle, can drop that host's
 * facts. Every public method that touches the maps takes g_lock around the access, while find and
 * make expect it to be held.
 */
#include "sbl/adapter/FilerIdentity.h"

#include <pthread.h>

#include <array>
#include <map>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/kvconfig/kvconfig.h"

namespace {

using Digest = std::array<unsigned char, 32>;

// The have flags separate "not learnt yet" from a learnt 0, false or empty text.
struct Learnt {
    bool loggedOn = false;
    std::string user;
    Digest password = {};  // a digest: the password itself is kept by the handles only
    bool haveApi = false;
    int32_t apiMajor = 0;
    int32_t apiMinor = 0;
    bool haveRelease = false;
    std::string release;
    bool haveClustered = false;
    bool clustered = false;
};

// Created on first use, guarded by g_lock: a lock of its own, since its callers may hold
// the storage layer's global one.
std::map<std::string, Learnt>* g_learnt = nullptr;
std::map<qa_server_t*, std::string>* g_handles = nullptr;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void lock() {
    pthread_mutex_lock(&g_lock);
}
void unlock() {
    pthread_mutex_unlock(&g_lock);
}

Digest digestOf(const std::string& text) {
    Digest d = {};
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sha256(), nullptr);
    return d;
}

// An interface is reached over the configured protocol and port: what was learnt over one is
// not taken for another.
std::string endpoint(const std::string& host) {
    // With HTTPS on port 443, host "filer1" becomes "filer1 https:443". The settings are read at
    // every lookup, so changing them leads to a different entry.
    return host + (g_useHttps ? " https:" + std::to_string(g_contactSSL_port)
                              : " http:" + std::to_string(g_contactHTTP_port));
}

// The caller holds g_lock, and the pointer may be used only until it is released, since drop can
// erase the entry afterwards.
Learnt* find(const std::string& host) {
    if (g_learnt == nullptr || host.empty()) return nullptr;
    auto it = g_learnt->find(endpoint(host));
    return it == g_learnt->end() ? nullptr : &it->second;
}

// Answers null for an empty host, which is why each setter tests the result and then stores
// nothing.
Learnt* make(const std::string& host) {
    if (host.empty()) return nullptr;
    if (g_learnt == nullptr) g_learnt = new std::map<std::string, Learnt>;
    return &(*g_learnt)[endpoint(host)];
}

void wipe(Learnt& l) {
    OPENSSL_cleanse(l.password.data(), l.password.size());
}

}  // namespace

bool FilerIdentity::loggedOn(const std::string& host, const std::string& user,
                             const std::string& password) {
    // Hashing happens before the lock is taken, which keeps the locked part short.
    Digest d = digestOf(password);
    lock();
    const Learnt* l = find(host);
    // The digests are compared in constant time, so the time taken does not tell how many leading
    // bytes agree.
    bool yes = l != nullptr && l->loggedOn && l->user == user &&
               CRYPTO_memcmp(l->password.data(), d.data(), d.size()) == 0;
    unlock();
    OPENSSL_cleanse(d.data(), d.size());
    return yes;
}

void FilerIdentity::setLoggedOn(const std::string& host, const std::string& user,
                                const std::string& password) {
    Digest d = digestOf(password);
    lock();
    if (Learnt* l = make(host)) {
        // One log-on is kept per endpoint: a second user's log-on replaces the first, who then has
        // to be tested again.
        l->loggedOn = true;
        l->user = user;
        l->password = d;
    }
    unlock();
    OPENSSL_cleanse(d.data(), d.size());
}

bool FilerIdentity::apiVersion(const std::string& host, int32_t& major, int32_t& minor) {
    lock();
    const Learnt* l = find(host);
    bool known = l != nullptr && l->haveApi;
    // When nothing is known the outputs keep the caller's values.
    if (known) {
        major = l->apiMajor;
        minor = l->apiMinor;
    }
    unlock();
    return known;
}

void FilerIdentity::setApiVersion(const std::string& host, int32_t major, int32_t minor) {
    lock();
    if (Learnt* l = make(host)) {
        l->haveApi = true;
        l->apiMajor = major;
        l->apiMinor = minor;
    }
    unlock();
}

bool FilerIdentity::release(const std::string& host, std::string& version) {
    lock();
    const Learnt* l = find(host);
    bool known = l != nullptr && l->haveRelease;
    if (known) version = l->release;
    unlock();
    return known;
}

bool FilerIdentity::clustered(const std::string& host, bool& clustered) {
    lock();
    const Learnt* l = find(host);
    bool known = l != nullptr && l->haveClustered;
    if (known) clustered = l->clustered;
    unlock();
    return known;
}

void FilerIdentity::setRelease(const std::string& host, const std::string& version) {
    lock();
    if (Learnt* l = make(host)) {
        l->haveRelease = true;
        l->release = version;
    }
    unlock();
}

void FilerIdentity::setClustered(const std::string& host, bool clustered) {
    lock();
    if (Learnt* l = make(host)) {
        l->haveClustered = true;
        l->clustered = clustered;
    }
    unlock();
}

// The bare host is stored, not the endpoint. Assignment replaces an older note if the library
// hands out the same address again.
void FilerIdentity::noteHandle(qa_server_t* server, const std::string& host) {
    if (server == nullptr) return;
    lock();
    if (g_handles == nullptr) g_handles = new std::map<qa_server_t*, std::string>;
    (*g_handles)[server] = host;
    unlock();
}

void FilerIdentity::forgetHandle(qa_server_t* server) {
    lock();
    if (g_handles != nullptr) g_handles->erase(server);
    unlock();
}

// Answers a copy, because the map may change once the lock is released.
std::string FilerIdentity::hostOf(qa_server_t* server) {
    std::string host;
    lock();
    if (g_handles != nullptr) {
        auto it = g_handles->find(server);
        if (it != g_handles->end()) host = it->second;
    }
    unlock();
    return host;
}

bool FilerIdentity::dropsConnection(long errorNumber) {
    switch (errorNumber) {
        case QA_ERRNO_NO_CONNECTION:
        case QA_ERRNO_UNREACHABLE:
        case QA_ERRNO_REFUSED:
        case QA_ERRNO_RESET:
        case QA_ERRNO_TIMED_OUT:
        case QA_ERRNO_LOGIN_FAILED:
            return true;
        default:
            return false;
    }
}

void FilerIdentity::drop(const std::string& host) {
    lock();
    if (g_learnt != nullptr && !host.empty()) {
        auto it = g_learnt->find(endpoint(host));
        if (it != g_learnt->end()) {
            // Wiped before the erase, which would free the memory with the digest still in it.
            wipe(it->second);
            g_learnt->erase(it);
        }
    }
    unlock();
}

void FilerIdentity::dropHandle(qa_server_t* server) {
    // hostOf has released g_lock before drop takes it; holding it across both would deadlock on
    // this non-recursive mutex.
    std::string host = hostOf(server);
    if (!host.empty()) drop(host);
}

void FilerIdentity::forget() {
    // The child was forked alone: another thread of its parent may have held the lock then.
    pthread_mutex_init(&g_lock, nullptr);
    lock();
    if (g_learnt != nullptr)
        for (auto& entry : *g_learnt) wipe(entry.second);
    delete g_learnt;
    // Nulled so that the next make or noteHandle builds a new map.
    g_learnt = nullptr;
    delete g_handles;
    g_handles = nullptr;
    unlock();
}
