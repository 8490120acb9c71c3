// The cluster kind's method of running commands on other nodes, which the scripts may change.
#include "assistant/i86pc/assistant_types.h"

char* g_remoteExecMethod = const_cast<char*>("rsh");
