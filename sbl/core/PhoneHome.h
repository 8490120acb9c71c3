// The phone-home calls that the storage layer's report printing and configuration listings make.
// Whether phone-home is on and whether a storage system answers are asked here; the events
// belong to the daemon, above this folder, which hands over its sender of the failed command's
// event while the program starts (sbl/daemon/hcal.cpp, whose header sbl/daemon/hcal.h holds
// the rest of the events).
#pragma once

class Operation;
struct command_info;

// True when phone-home messages are enabled in the configuration.
bool checkIfHcalMsgNeeded();
// Event 4 for a failed command: to the configured system its error text names, else to every
// system its record names. 0 when there is none (also when no sender was handed over).
int sendHcalOnError(Operation* operation, command_info* cmdInfo, const char* errorText,
                    int logLevel, int errorCode);
// 0 when a TCP connection to the storage system's management port can be made (within 2 s),
// 126 otherwise (also when the name does not resolve).
int checkFilerIsReachable(const char* filerName);

// The daemon's sender of event 4, with sendHcalOnError's arguments and answer.
using PhoneHomeErrorEvent = int (*)(Operation* operation, command_info* cmdInfo,
                                    const char* errorText, int logLevel, int errorCode);
// Makes send the sender sendHcalOnError asks; true, so that it can initialise a static.
bool set_phone_home_error_event(PhoneHomeErrorEvent send);
