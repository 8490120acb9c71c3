/*
 * Forwards printf-style arguments to VCrblTrace with the component fixed to CRBL_DAEMON.
 */
#include "sbl/daemon/daemon_trace.h"

#include <cstdarg>

#include "log/trace.h"

void daemonTrace(int subComponent, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VCrblTrace(level, CRBL_DAEMON, subComponent, format, args);
    va_end(args);
}
