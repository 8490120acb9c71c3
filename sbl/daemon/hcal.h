// Phone-home events to the storage systems. This build sends none yet: the senders only trace.
// The two probes below belong with the management-server helpers; they stay here until those
// carry them.
#ifndef SBL_HCAL_H
#define SBL_HCAL_H

class Operation;
struct command_info;

// Event 4 (command failed) for a failed command; 0.
int sendHcalOnError(Operation* operation, command_info* cmdInfo, const char* errorText,
                    int logLevel, int errorCode);
// One event for one storage system; 0.
int buildAndSendHcal(Operation* operation, int event, int logLevel, const char* filerName);

// True when phone-home messages are enabled in the configuration.
bool checkIfHcalMsgNeeded();
// 0 when a TCP connection to the storage system's management port can be made (within 2 s),
// 126 otherwise (also when the name does not resolve).
int checkFilerIsReachable(const char* filerName);

#endif  // SBL_HCAL_H
