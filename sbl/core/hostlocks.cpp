/*
 * Manages System V objects shared by processes on the host: one-semaphore sets used as locks, and
 * the segment behind the access-check cache. Creation passes through getHostLockSet, which refuses
 * a set that fails the ownership check, while destroyLock and releaseAllInstancesofLock look a set
 * up without that check and without making one. initSharedMemory makes the cache's lock before its
 * segment, and destroySharedMemory removes them in the opposite order. Both refusal sites leave
 * their reason in one static text that hostLockRefusal hands out, and a process-local counter
 * records attempts to make or remove the segment.
 */
#include "sbl/core/hostlocks.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <atomic>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"

namespace {

// Linux leaves the definition of this argument to the caller.
union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

constexpr int kLockMode = 0700;

// Owner and creator are both compared because System V lets either of them change or remove the
// object. The mask drops status bits the kernel keeps in the same field: 01700 (a segment marked
// for removal) still compares as 0700, while 0770 is refused.
bool trustedPerm(const struct ipc_perm& perm) {
    return perm.uid == 0 && perm.cuid == 0 && (perm.mode & 0777) == kLockMode;
}

// Raised before the segment is touched, so an attempt that then fails counts as well; the cost is
// one needless new attachment.
std::atomic<unsigned> g_segmentGeneration{0};

// What the last refusal of a set or segment of another user's said (hostLockRefusal).
char g_refusal[256] = "";

// Evaluated afresh on each call: initSharedMemory and destroySharedMemory must see the same
// settings, or a segment that was made is not removed.
bool rbacCacheUsed() {
    return g_rbacCache != 0 && strcmp(config_get_string_lwr("rbac-method"), "owm") == 0;
}

// The semaphore set of the letter as it stands (none is made), or -1 with errno set.
int existingLockSet(char letter) {
    // ftok mixes the device and inode of /tmp with the letter, so processes agree on a key only
    // while they see the same /tmp.
    key_t key = ftok("/tmp", letter);
    return key == -1 ? -1 : semget(key, 1, kLockMode);
}

}  // namespace

// *semid holds a usable id only with HOSTLOCK_OK; it stays -1 otherwise. After HOSTLOCK_UNTRUSTED
// errno does not explain the result, the refusal text does.
int getHostLockSet(char letter, int create, int* semid, const char* caller) {
    *semid = -1;
    key_t key = ftok("/tmp", letter);
    if (key == -1) return HOSTLOCK_FAILED;
    // Without IPC_EXCL an existing set is returned as it stands, whoever made it and whatever its
    // mode, which is why its status is examined below even when create is set.
    int id = semget(key, 1, (create ? IPC_CREAT : 0) | kLockMode);
    if (id == -1) return HOSTLOCK_FAILED;

    struct semid_ds ds;
    union semun arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) == -1) return HOSTLOCK_FAILED;
    if (!trustedPerm(ds.sem_perm)) {
        // Somebody made the key before us: its owner could hold or free our locks at will.
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "%s: id: %d set %d belongs to uid %u (creator uid %u, mode %o), not "
                  "to root with mode 0700; remove it (ipcrm -s %d) \n",
                  caller, letter, id, (unsigned)ds.sem_perm.uid, (unsigned)ds.sem_perm.cuid,
                  (unsigned)(ds.sem_perm.mode & 0777), id);
        snprintf(g_refusal, sizeof g_refusal,
                 "semaphore set %d (key letter %c) belongs to uid %u (creator uid %u, mode %o), "
                 "not to root with mode 0700; remove it (ipcrm -s %d)",
                 id, letter, (unsigned)ds.sem_perm.uid, (unsigned)ds.sem_perm.cuid,
                 (unsigned)(ds.sem_perm.mode & 0777), id);
        return HOSTLOCK_UNTRUSTED;
    }
    *semid = id;
    return HOSTLOCK_OK;
}

int createLock(char letter) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG, "kelvaned:createLock: id: %d \n",
              letter);
    int semid;
    if (getHostLockSet(letter, 1, &semid, "kelvaned:createLock") != HOSTLOCK_OK) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:createLock:Could not initialise necessary locks; run kelvaned "
                  "recover \n");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    union semun arg;
    // 1 means free, with room for one holder. Linux starts a new set at 0, which would read as
    // taken, and a set left at 0 by a killed process is put back the same way. The value is set
    // unconditionally, so calling this while somebody holds the lock would let a second holder in.
    arg.val = 1;
    if (semctl(semid, 0, SETVAL, arg) == -1) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:createLock: for id: %d failed, errno: %d \n", letter, errno);
    } else {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:createLock: for id: %d successful \n", letter);
    }
    return CRBL_SUCCESS;
}

// Stops at the first set that cannot be had and leaves the earlier ones in place. The credential
// files' set 'P' is among these letters, and pwfile_lock never creates it, so it depends on this
// having run.
int createLocksForParallelOps(void) {
    if (g_enableParallelOps == 0) return CRBL_SUCCESS;
    for (const char* l = KVX_PARALLEL_OPS_LOCKS; *l != '\0'; l++) {
        int status = createLock(*l);
        if (status != CRBL_SUCCESS) return status;
    }
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
              "kelvaned:createLocksForParallelOps: All locks inited successfully \n");
    return CRBL_SUCCESS;
}

// Removal wakes processes blocked on the set with an error (EIDRM), so a waiter in pwfile_lock
// returns without the lock. A set that does not exist counts as already destroyed.
int destroyLock(char letter) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG, "kelvaned:destroyLock: id: %d \n",
              letter);
    int semid = existingLockSet(letter);
    if (semid == -1) {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:destroyLock: could not get lock for id:%d\n", letter);
    } else if (semctl(semid, 0, IPC_RMID) == -1) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:destroyLock: lock id: %d failed, errno: %d \n", letter, errno);
    } else {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:destroyLock: lock id: %d destroyed successfully \n", letter);
    }
    return CRBL_SUCCESS;
}

int destroyLocksForParallelOps(void) {
    if (g_enableParallelOps == 0) return CRBL_SUCCESS;
    for (const char* l = KVX_PARALLEL_OPS_LOCKS; *l != '\0'; l++) destroyLock(*l);
    return CRBL_SUCCESS;
}

// Meant for a lock whose holder is gone: a living holder's own release would later add a second
// unit, taking the value from 1 to 2 and admitting two holders.
int releaseAllInstancesofLock(char letter) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
              "kelvaned:releaseAllInstancesofLock(): lock id %c \n", letter);
    int semid = existingLockSet(letter);
    if (semid == -1) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:releaseAllInstancesofLock(): semget failed %d \n", errno);
        return CRBL_SUCCESS;
    }
    // Raise the semaphore while it is taken and this pass has not raised it yet. One raise is
    // enough to free a stuck lock: the first waiter goes on and hands the lock to the next on
    // its release, while more raises would let several holders in at once from then on. The
    // raise is made without undo, so it stays when this process ends.
    for (int raised = 0; raised < 1; raised++) {
        // A value of 0 means taken and is raised to 1; a value of 1 is already free and stays
        // untouched. A failed query gives -1 and also ends the pass.
        if (semctl(semid, 0, GETVAL) != 0) break;
        struct sembuf op = {0, 1, IPC_NOWAIT};
        if (semop(semid, &op, 1) == -1) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                      "kelvaned:releaseAllInstancesofLock(): semunlock failed %d \n", errno);
            break;
        }
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:releaseAllInstancesofLock(): semunlock successful \n");
    }
    return CRBL_SUCCESS;
}

int initSharedMemory(void) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG, "kelvaned:initSharedMemory: entered\n");
    int ret = CRBL_SUCCESS;
    if (rbacCacheUsed()) {
        ++g_segmentGeneration;
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:initSharedMemory: cache for RBAC \n");
        ret = createLock(KVX_RBAC_CACHE_LOCK);
        if (ret == CRBL_SUCCESS) {
            key_t key = ftok("/tmp", KVX_RBAC_CACHE_LOCK);
            // A leftover segment of this key is reused with its contents, whereas a new one starts
            // zeroed. An existing segment smaller than the requested size makes the call fail with
            // EINVAL.
            int sid = key == -1 ? -1 : shmget(key, KVX_RBAC_CACHE_SIZE, IPC_CREAT | kLockMode);
            // Saved at once, since the calls that follow may change errno; it matters only when
            // sid is -1.
            int err = errno;
            struct shmid_ds ds;
            if (sid != -1 && shmctl(sid, IPC_STAT, &ds) == -1) {
                err = errno;
                sid = -1;
            } else if (sid != -1 && !trustedPerm(ds.shm_perm)) {
                // A segment made by another user would let that user forge cached answers.
                CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                          "kelvaned:initSharedMemory: segment %d belongs to uid %u (creator uid "
                          "%u, mode %o), not to root with mode 0700; remove it (ipcrm -m %d) \n",
                          sid, (unsigned)ds.shm_perm.uid, (unsigned)ds.shm_perm.cuid,
                          (unsigned)(ds.shm_perm.mode & 0777), sid);
                snprintf(g_refusal, sizeof g_refusal,
                         "shared-memory segment %d belongs to uid %u (creator uid %u, mode %o), "
                         "not to root with mode 0700; remove it (ipcrm -m %d)",
                         sid, (unsigned)ds.shm_perm.uid, (unsigned)ds.shm_perm.cuid,
                         (unsigned)(ds.shm_perm.mode & 0777), sid);
                // The ownership check sets no errno, so a reason is supplied here, and sid = -1
                // leads into the same failure branch as a failed shmget.
                err = EACCES;
                sid = -1;
            }
            if (sid == -1) {
                CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                          "kelvaned:initSharedMemory:Could not initialise shared memory, "
                          "errno:%d \n run kelvaned recover ",
                          err);
                ret = CRBL_ERROR_INTERNAL_ERROR;
            } else {
                CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                          "kelvaned:initSharedMemory: RBAC cache sid:%d \n", sid);
            }
        }
    }
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
              "kelvaned:initSharedMemory: exit ret:%d \n", ret);
    return ret;
}

// Points into a static buffer that the caller must not free. A later refusal overwrites the text,
// but a later success does not clear it.
const char* hostLockRefusal(void) {
    return g_refusal;
}

unsigned rbacCacheSegmentGeneration(void) {
    return g_segmentGeneration.load();
}

int destroySharedMemory(void) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
              "kelvaned:destroySharedMemory: entered \n");
    int ret = CRBL_SUCCESS;
    if (rbacCacheUsed()) {
        ++g_segmentGeneration;
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                  "kelvaned:destroySharedMemory: cache for RBAC \n");
        key_t key = ftok("/tmp", KVX_RBAC_CACHE_LOCK);
        // Size 0 matches an existing segment of any size, and without IPC_CREAT none is made just
        // to be removed. Unlike in destroyLock, a missing segment is reported as an error.
        int sid = key == -1 ? -1 : shmget(key, 0, kLockMode);
        if (sid == -1) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                      "kelvaned:destroySharedMemory:Could not attach to  shared memory, "
                      "errno:%d \n",
                      errno);
            ret = CRBL_ERROR_INTERNAL_ERROR;
        } else {
            CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                      "kelvaned:destroySharedMemory: RBAC cache sid:%d \n", sid);
            // The kernel frees the memory only after the last process detaches, so those still
            // attached can go on using the old segment.
            if (shmctl(sid, IPC_RMID, nullptr) == -1) {
                CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                          "kelvaned:destroySharedMemory: shmctl failed, errno:%d \n", errno);
                ret = CRBL_ERROR_INTERNAL_ERROR;
            } else {
                CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
                          "kelvaned:destroySharedMemory: shmctl passed \n");
            }
        }
    }
    // Runs even when the cache is unused or the segment could not be removed, and its outcome does
    // not affect ret.
    destroyLock(KVX_RBAC_CACHE_LOCK);
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_CONFIG,
              "kelvaned:destroySharedMemory: exit ret:%d \n", ret);
    return ret;
}
