// One trust store per process and per trust setting; see truststore.h.
#include "platform/qapi/truststore.h"

#include <pthread.h>
#include <sys/stat.h>

#include <map>
#include <utility>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace qapi {
namespace {

// What tells that a location changed: a replaced file has another inode or change time, a
// rewritten one another size or modification time, a CA directory another modification time
// once an entry is added or removed (c_rehash makes its links that way).
struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    bool operator==(const Stamp& o) const {
        return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp stampOf(const std::string& path) {
    Stamp s;
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return s;
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

struct Entry {
    Stamp file, dir;
    X509_STORE* store = nullptr;
};

// Keyed by the locations as the handle names them (both empty: the built-in ones).
std::map<std::pair<std::string, std::string>, Entry>* g_entries = nullptr;
std::uint64_t g_builds = 0;
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
std::string g_defaultFile, g_defaultPath;

// A child forked while another thread held the lock must not inherit it held.
void lockBeforeFork() {
    pthread_mutex_lock(&g_lock);
}
void unlockAfterFork() {
    pthread_mutex_unlock(&g_lock);
}
void resetInChild() {
    pthread_mutex_init(&g_lock, nullptr);
}

void startOnce() {
    g_entries = new std::map<std::pair<std::string, std::string>, Entry>;
    pthread_atfork(lockBeforeFork, unlockAfterFork, resetInChild);
    // libcurl's own choice when a handle names no location.
    if (CURL* c = curl_easy_init()) {
        char* file = nullptr;
        char* path = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAINFO, &file) == CURLE_OK && file) g_defaultFile = file;
        if (curl_easy_getinfo(c, CURLINFO_CAPATH, &path) == CURLE_OK && path) g_defaultPath = path;
        curl_easy_cleanup(c);
    }
}

// As libcurl fills a connection's store: the file, then the directory, then the chain
// building flags it sets (trusted certificates first; an intermediate in the store counts as
// an anchor).
X509_STORE* build(const std::string& file, const std::string& path, std::string& why) {
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        why = "out of memory";
        return nullptr;
    }
    if (!file.empty() && !X509_STORE_load_file(store, file.c_str())) {
        why = "error setting certificate file: " + file;
        X509_STORE_free(store);
        return nullptr;
    }
    if (!path.empty() && !X509_STORE_load_path(store, path.c_str())) {
        why = "error setting certificate path: " + path;
        X509_STORE_free(store);
        return nullptr;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST);
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    ++g_builds;
    return store;
}

}  // namespace

X509_STORE* sharedTrustStore(const std::string& caFile, const std::string& caPath,
                             std::string& why) {
    pthread_once(&g_once, startOnce);
    const bool builtIn = caFile.empty() && caPath.empty();
    const std::string& file = builtIn ? g_defaultFile : caFile;
    const std::string& path = builtIn ? g_defaultPath : caPath;
    const Stamp fileNow = stampOf(file), dirNow = stampOf(path);

    pthread_mutex_lock(&g_lock);
    Entry& entry = (*g_entries)[{caFile, caPath}];
    if (entry.store && !(entry.file == fileNow && entry.dir == dirNow)) {
        X509_STORE_free(entry.store);
        entry.store = nullptr;
    }
    if (!entry.store) {
        entry.store = build(file, path, why);
        entry.file = fileNow;
        entry.dir = dirNow;
    }
    X509_STORE* store = entry.store;
    if (store && !X509_STORE_up_ref(store)) {
        why = "out of memory";
        store = nullptr;
    }
    pthread_mutex_unlock(&g_lock);
    return store;
}

std::uint64_t trustStoreBuilds() {
    pthread_mutex_lock(&g_lock);
    std::uint64_t n = g_builds;
    pthread_mutex_unlock(&g_lock);
    return n;
}

}  // namespace qapi
