// Host-wide locks of the daemon processes and of every program that shares the credential
// files: System V semaphore sets of one semaphore each, keyed by ftok on "/tmp" with a letter,
// and the shared-memory segment of the access-check cache.
//
// Sets and the segment are kernel objects that outlive a killed daemon; the next start reuses
// them. Since anyone on the host could create an object of the same key first, every set and
// the segment are used only when root owns and created them with mode 0700.
#pragma once

// Key letters of the six parallel-operation sets, in the order they are always handled.
#define KVX_PARALLEL_OPS_LOCKS "BFVPpi"
// Key letter of the credential files' set and of the access-check cache (set and segment).
#define KVX_PWFILE_LOCK 'P'
#define KVX_RBAC_CACHE_LOCK 'R'

// Size of the access-check cache segment (32 MiB).
#define KVX_RBAC_CACHE_SIZE 33554432

// Results of getHostLockSet.
enum {
    HOSTLOCK_OK = 0,
    HOSTLOCK_FAILED = 1,     // no such set (or it cannot be had); errno tells why
    HOSTLOCK_UNTRUSTED = 2,  // the set exists but is not root's with mode 0700 (traced)
};

// Gets (and with create, creates with mode 0700) the set of the letter and checks that root
// owns and created it with mode 0700. caller names the function in the trace of a refusal.
int getHostLockSet(char letter, int create, int* semid, const char* caller);

// Get or create the set and set its semaphore to 1: 0, or 127 when the set cannot be had or
// is not trusted.
int createLock(char letter);
// Remove the set when there is one; 0.
int destroyLock(char letter);
// Raise a stuck semaphore so that its waiters can go on (never blocks); 0.
int releaseAllInstancesofLock(char letter);

// The six parallel-operation sets, when g_enableParallelOps is set; else 0 and nothing done.
int createLocksForParallelOps(void);
int destroyLocksForParallelOps(void);

// The 'R' set and the access-check cache segment, when the cache is used ("rbac-method" is
// "owm" and g_rbacCache is set): 0, or 127.
int initSharedMemory(void);
// Removes the segment (when the cache is used) and the 'R' set: 0, or 127.
int destroySharedMemory(void);
// What the last refusal of a set or segment that is not root's with mode 0700 said, as one
// line for the administrator (which object, its owner, creator and mode, the ipcrm command
// that removes it); empty when there was none.
const char* hostLockRefusal(void);
// Grows each time this process makes or removes the cache segment. A segment made anew may
// come back under the id of the removed one (a fresh IPC namespace numbers its segments from
// the start again): an attachment made under another count is attached again.
unsigned rbacCacheSegmentGeneration(void);
