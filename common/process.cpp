/*
 * Defines two process-wide flags, both 0 at start, and sets up and destroys mutexes for the code
 * that shares them.
 */
#include "common/process.h"

#include "common/crbl_errors.h"

int daemonMaster = 0;
int g_DebugModeEnabled = 0;

int sbl_mutex_init(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return CRBL_ERROR_INITIALIZATION_ERROR;
    int rc = 0;
    // The flag is read only here, so changing it later leaves existing mutexes as they were.
    if (g_DebugModeEnabled && pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0)
        rc = CRBL_ERROR_INITIALIZATION_ERROR;
    if (rc == 0 && pthread_mutex_init(mutex, &attr) != 0) rc = CRBL_ERROR_INITIALIZATION_ERROR;
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int sbl_mutex_destroy(pthread_mutex_t* mutex) {
    pthread_mutex_destroy(mutex);
    return 0;
}
