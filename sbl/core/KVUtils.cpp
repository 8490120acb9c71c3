// Small plain helpers of the management-server side of the storage layer.

#include "sbl/core/KVUtils.h"

#include <unistd.h>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

void crbl_waitForFaults(void) {
    int seconds = g_faultinjectiontimeout;
    if (seconds == 0) return;
    CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_API,
              "WAITING FOR FAULT INJECTION. DISABLE PORTS IF NEEDED\n");
    // A negative setting is no wait (sleep takes an unsigned count).
    if (seconds > 0) sleep(static_cast<unsigned int>(seconds));
}
