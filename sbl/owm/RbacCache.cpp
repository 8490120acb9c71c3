#include "sbl/owm/RbacCache.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/hostlocks.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/KVXException.h"

namespace {

constexpr int kCacheSubComponent = 6;
constexpr int kLockMode = 0700;

key_t cacheKey() {
    return ftok("/tmp", kRbacCacheLockType);
}

void copyField(char* field, size_t size, const std::string& text) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(field, text.data(), n);
    memset(field + n, 0, size - n);
}

// The stored resource answers the asked one: the same name, or one that the asked name
// continues with "/" (a volume's answer holds for its qtrees and LUNs, never for a volume
// whose name merely begins the same way).
bool resourceCovers(const char* stored, const std::string& asked) {
    size_t n = strnlen(stored, sizeof(RbacCacheEntry::resourceName));
    if (asked.compare(0, std::string::npos, stored, n) == 0) return true;
    return asked.size() > n && asked.compare(0, n, stored, n) == 0 && asked[n] == '/';
}

// The segment stays attached for the rest of the process once found: attaching it anew for
// every look-up faulted in each page of the ring again, which made a miss over a full ring
// slower than asking the server. A segment made anew (another daemon start, or this process
// removing and making it again) is attached in its place.
struct Attached {
    int sid = -1;
    unsigned generation = 0;
    RbacCacheSegment* segment = nullptr;
};
Attached g_attached;

// The cache segment, or null (traced with the caller's name).
RbacCacheSegment* attachSegment(const char* caller) {
    key_t key = cacheKey();
    int sid = key == -1 ? -1 : shmget(key, 0, 0);
    if (sid == -1) {
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "%s: failed to get handle to shared memory, errno %d", caller, errno);
        return nullptr;
    }
    const unsigned generation = rbacCacheSegmentGeneration();
    if (sid == g_attached.sid && generation == g_attached.generation &&
        g_attached.segment != nullptr)
        return g_attached.segment;
    struct shmid_ds ds;
    void* at = shmctl(sid, IPC_STAT, &ds) == 0 && ds.shm_segsz >= sizeof(RbacCacheSegment)
                   ? shmat(sid, nullptr, 0)
                   : reinterpret_cast<void*>(-1);
    if (at == reinterpret_cast<void*>(-1)) {
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "%s: failed to attach to shared memory, errno %d", caller, errno);
        return nullptr;
    }
    if (g_attached.segment != nullptr) {
        int ret = shmdt(g_attached.segment);
        OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "%s: shared memory detach ret: %d, errno: %d", caller, ret, ret == 0 ? 0 : errno);
    }
    g_attached = {sid, generation, static_cast<RbacCacheSegment*>(at)};
    return g_attached.segment;
}

// Indices read from the segment are kept inside the ring whatever another process wrote.
int32_t ringIndex(int32_t i) {
    return ((i % kRbacCacheEntries) + kRbacCacheEntries) % kRbacCacheEntries;
}

}  // namespace

int acquireCacheLock(int& semid) {
    key_t key = cacheKey();
    semid = key == -1 ? -1 : semget(key, 1, kLockMode);
    if (semid == -1) {
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "acquireCacheLock: failed to initialize Cache Lock errno:%d", errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    struct sembuf op = {0, -1, SEM_UNDO};
    int rc;
    while ((rc = semop(semid, &op, 1)) == -1 && errno == EINTR) {
    }
    if (rc == -1) {
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "acquireCacheLock: failed for lockType:%d errno:%d", kRbacCacheLockType, errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
             "acquireCacheLock: succeeded for lockType:%d", kRbacCacheLockType);
    return 0;
}

int releaseCacheLock(int semid) {
    struct sembuf op = {0, 1, SEM_UNDO | IPC_NOWAIT};
    if (semop(semid, &op, 1) == -1) {
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "releaseCacheLock: failed for lockType:%d errno:%d", kRbacCacheLockType, errno);
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
             "releaseCacheLock: succeeded for lockType:%d", kRbacCacheLockType);
    return 0;
}

void updateCache(const COWMRbac* client, const RbacResource& resource, int result) {
    if (client == nullptr || !client->cacheEnabled) return;
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__, "updateCache: Entered ");
    int semid = -1;
    if (acquireCacheLock(semid) != 0) return;
    RbacCacheSegment* segment = attachSegment("updateCache");
    if (segment == nullptr) {
        releaseCacheLock(semid);
        return;
    }
    segment->front = ringIndex(segment->front);
    segment->rear = ringIndex(segment->rear);
    if (segment->count >= kRbacCacheEntries) {
        segment->count = kRbacCacheEntries;
        segment->front = ringIndex(segment->front + 1);
    } else {
        segment->count = segment->count < 0 ? 1 : segment->count + 1;
    }
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
             "updateCache: front:%d rear:%d", segment->front, segment->rear);
    RbacCacheEntry& e = segment->entries[segment->rear];
    e.timeStamp = static_cast<int32_t>(time(nullptr));
    e.result = result;
    e.resourceType = resource.type;
    copyField(e.userName, sizeof e.userName, client->userName);
    copyField(e.resourceName, sizeof e.resourceName, resource.name);
    copyField(e.operation, sizeof e.operation, resource.capability);
    segment->rear = ringIndex(segment->rear + 1);
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
             "updateCache: Inserted an entry into the cache, size is %d", segment->count);
    releaseCacheLock(semid);
}

int lookupCache(const COWMRbac* client, const RbacResource& resource, int& result) {
    if (client == nullptr) return 1;
    OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
             "lookupCache: Entered cacheTimeout:%ld", static_cast<long>(client->cacheTimeout));
    int semid = -1;
    if (acquireCacheLock(semid) != 0) return 1;
    RbacCacheSegment* segment = attachSegment("lookupCache");
    if (segment == nullptr) {
        releaseCacheLock(semid);
        return 1;
    }
    int answer = 1;
    const long now = static_cast<long>(time(nullptr));
    int32_t count = segment->count;
    if (count > kRbacCacheEntries) count = kRbacCacheEntries;
    int32_t at = ringIndex(segment->rear - 1);
    for (int32_t visited = 0; visited < count; ++visited, at = ringIndex(at - 1)) {
        const RbacCacheEntry& e = segment->entries[at];
        if (now - e.timeStamp > client->cacheTimeout) continue;
        if (strncmp(e.userName, client->userName.c_str(), sizeof e.userName) != 0) continue;
        if (client->userName.size() >= sizeof e.userName) continue;
        if (!resourceCovers(e.resourceName, resource.name)) continue;
        if (strncmp(e.operation, resource.capability.c_str(), sizeof e.operation) != 0 ||
            resource.capability.size() >= sizeof e.operation)
            continue;
        if (e.resourceType != resource.type) continue;
        result = e.result;
        OwmTrace(CRBL_INFO_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "lookupCache: found a match result:%ld", static_cast<long>(result));
        answer = 0;
        break;
    }
    if (answer != 0)
        OwmTrace(CRBL_VERBOSE_LEVEL, kCacheSubComponent, __FILE__, __LINE__,
                 "lookupCache: Did not find any entry in the cache");
    releaseCacheLock(semid);
    return answer;
}
