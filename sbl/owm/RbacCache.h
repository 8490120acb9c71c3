// Answers of the management servers' access checks, kept for every daemon process in one
// System V shared-memory segment (key ftok("/tmp", 82)): a ring of 1,024 fixed-size entries
// guarded by the semaphore of the same key. The daemon's start-up makes both; a missing
// segment or semaphore makes every look-up miss and every update a no-op.
#ifndef SBL_OWM_RBACCACHE_H
#define SBL_OWM_RBACCACHE_H

#include <stddef.h>
#include <stdint.h>

#include "sbl/core/RbacResource.h"

class COWMRbac;

constexpr int kRbacCacheLockType = 82;
constexpr int32_t kRbacCacheEntries = 1024;

struct RbacCacheEntry {
    char userName[256];
    char operation[32];
    char resourceName[1024];
    int32_t resourceType;
    int32_t result;     // 0 granted, 6 denied
    int32_t timeStamp;  // seconds since the epoch when written
};
static_assert(sizeof(RbacCacheEntry) == 1324, "the entry layout is shared by all processes");

struct RbacCacheSegment {
    int32_t count;  // valid entries, 0 to 1024
    int32_t front;  // the oldest entry
    int32_t rear;   // where the next entry is written
    RbacCacheEntry entries[kRbacCacheEntries];
};
static_assert(offsetof(RbacCacheSegment, entries) == 12, "the segment layout is shared");

// Takes the cache lock (undone by the kernel when the holder dies): 0, or 127.
int acquireCacheLock(int& semid);
int releaseCacheLock(int semid);

// Stores one decided answer (0 or 6) for the client's user, when its cache is enabled.
void updateCache(const COWMRbac* client, const RbacResource& resource, int result);
// The newest fresh answer for the client's user, the capability and type, whose resource is
// the asked one or contains it (the asked name goes on with "/" after the stored one): 0 and
// result when found, 1 when not.
int lookupCache(const COWMRbac* client, const RbacResource& resource, int& result);

#endif  // SBL_OWM_RBACCACHE_H
