/*
 * Wraps the pthread mutex calls so that a failure trips an assertion and is returned as one error
 * code, and converts sizes to short text and hex digits to values.
 */
#include "sbl/core/sblmisc.h"

#include <stdio.h>
#include <stdlib.h>

#include "log/trace.h"
#include "sbl/core/ErrorReport.h"

// The static initialiser makes the mutex usable even before sbl_lock_init has run.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

int sbl_mutex_lock(pthread_mutex_t* mutex) {
    int retMutex = pthread_mutex_lock(mutex);
    CRBL_ASSERT(0 == retMutex);
    return retMutex == 0 ? 0 : CRBL_ERROR_LOCK_ERROR;
}

int sbl_mutex_unlock(pthread_mutex_t* mutex) {
    int retMutex = pthread_mutex_unlock(mutex);
    CRBL_ASSERT(0 == retMutex);
    return retMutex == 0 ? 0 : CRBL_ERROR_LOCK_ERROR;
}

int sbl_lock_init(void) {
    return sbl_mutex_init(&g_mutex);
}
int sbl_lock(void) {
    return sbl_mutex_lock(&g_mutex);
}
int sbl_unlock(void) {
    return sbl_mutex_unlock(&g_mutex);
}
int sbl_lock_destroy(void) {
    return sbl_mutex_destroy(&g_mutex);
}

int sbl_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int sbl_format_size(char* buffer, int64_t size) {
    int64_t divisor = 1;
    const char* suffix = "";
    // Sizes below 1024, negative ones included, keep divisor 1, so rest is 0 and the plain number
    // is printed.
    if (size >= (int64_t(1) << 40)) {
        divisor = int64_t(1) << 40;
        suffix = "t";
    } else if (size >= (int64_t(1) << 30)) {
        divisor = int64_t(1) << 30;
        suffix = "g";
    } else if (size >= (int64_t(1) << 20)) {
        divisor = int64_t(1) << 20;
        suffix = "m";
    } else if (size >= (int64_t(1) << 10)) {
        divisor = int64_t(1) << 10;
        suffix = "k";
    }
    // Half a tenth of the unit, 51 for k, added before dividing so that the tenth is rounded.
    const int64_t r = divisor / 20;
    // (size + r) / divisor and size - q * divisor, computed from the remainder so that sizes
    // close to the 64-bit limit cannot overflow.
    const int64_t remainder = size % divisor;
    // carry is 1 when the tenth would round up to 10: for 2047, 1023 + 51 reaches 1024, so q is 2,
    // rest is -1 and the text is 2.0k.
    const int64_t carry = (remainder + r) / divisor;
    const int64_t q = size / divisor + carry;
    const int64_t rest = remainder - carry * divisor;
    if (rest == 0) return snprintf(buffer, SBL_FORMAT_SIZE_BUFLEN, "%lld%s", (long long)q, suffix);
    // rest + r lies in [0, divisor) here, so the tenth cannot overflow either.
    const int64_t tenth = (rest + r) * 10 / divisor;
    return snprintf(buffer, SBL_FORMAT_SIZE_BUFLEN, "%lld.%lld%s", (long long)q, (long long)tenth,
                    suffix);
}

