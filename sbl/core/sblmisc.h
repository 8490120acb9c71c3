// Small common services of the storage layer: the process-wide mutex g_mutex and the generic
// mutex functions used for the other process-wide mutexes, the short text of a size, and the
// process flags the storage layer reads.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "common/crbl_errors.h"
#include "common/process.h"

// Guards the object registry, the error-report lists and other shared storage-layer state.
// First in the lock order: g_mutex, job-queue lock, job locks, traceMutex, encryptionMutex,
// interpreter lock.
extern pthread_mutex_t g_mutex;

// Set-up and removal of these mutexes (sbl_mutex_init, sbl_mutex_destroy) and the process
// flags are in common/process.h, below the logs.
// 0, or CRBL_ERROR_LOCK_ERROR (also an assertion failure).
int sbl_mutex_lock(pthread_mutex_t* mutex);
int sbl_mutex_unlock(pthread_mutex_t* mutex);

// The same four applied to g_mutex.
int sbl_lock_init(void);
int sbl_lock(void);
int sbl_unlock(void);
int sbl_lock_destroy(void);

// Room enough for every text sbl_format_size writes ("-9223372036854775808" and the NUL).
constexpr int SBL_FORMAT_SIZE_BUFLEN = 32;

// Short text of a size in bytes: "1023", "1k", "1.5k", "2.0k", "1m", "3.5t", "-5" (one
// decimal, rounded half up; suffixes k, m, g, t). buffer must hold SBL_FORMAT_SIZE_BUFLEN
// bytes. Returns the length written.
int sbl_format_size(char* buffer, int64_t size);

// The value of a hexadecimal digit of either case, or -1.
int sbl_hex_digit(char c);
