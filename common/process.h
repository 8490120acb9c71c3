// The few process-wide flags and the mutex set-up that the logs and the storage layer both
// need. They live below both so that the logs, which everything else writes to, depend on
// nothing above them.
#pragma once

#include <pthread.h>

// 1 in the master daemon, 0 in child daemons and every other process.
extern int daemonMaster;

// Debug mode: assertions abort through the platform's handler and the process-wide mutexes
// are recursive.
extern int g_DebugModeEnabled;

// Recursive only in debug mode (g_DebugModeEnabled), so production code that takes one of
// these twice in a thread blocks instead of hiding the mistake.
// 0, or CRBL_ERROR_INITIALIZATION_ERROR.
int sbl_mutex_init(pthread_mutex_t* mutex);
// 0.
int sbl_mutex_destroy(pthread_mutex_t* mutex);
