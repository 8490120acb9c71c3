// Trace lines of the daemon core: component CRBL_DAEMON with one of its sub-components
// (DAEMON_JOB, DAEMON_SOAP, DAEMON_HEARTBEAT ...). Heartbeat lines go to the heartbeat file.
#pragma once

void daemonTrace(int subComponent, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
