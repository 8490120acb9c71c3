// Small plain helpers of the management-server side of the storage layer.
#pragma once

// Fault-injection pause: when "fault-injection-timeout" (g_faultinjectiontimeout) is not 0,
// traces that it waits and sleeps that many seconds, so that a tester can cut connections at
// a fixed point of a long operation; with 0 it returns at once.
void crbl_waitForFaults(void);
