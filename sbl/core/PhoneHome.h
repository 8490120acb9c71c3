// The phone-home calls that the storage layer's report printing and configuration listings make:
// the events belong to the daemon, above this folder, which implements these calls
// (sbl/daemon/hcal.cpp, whose header sbl/daemon/hcal.h holds the rest of the events).
#pragma once

class Operation;
struct command_info;

// True when phone-home messages are enabled in the configuration.
bool checkIfHcalMsgNeeded();
// Event 4 for a failed command: to the configured system its error text names, else to every
// system its record names. 0 when there is none.
int sendHcalOnError(Operation* operation, command_info* cmdInfo, const char* errorText,
                    int logLevel, int errorCode);
// 0 when a TCP connection to the storage system's management port can be made (within 2 s),
// 126 otherwise (also when the name does not resolve).
int checkFilerIsReachable(const char* filerName);
