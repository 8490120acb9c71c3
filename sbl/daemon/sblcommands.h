// Command family entries: each builds the operation of its family for one command, runs its
// initialisation and the method the command type selects, delivers the reports and destroys
// the operation. All take (the job or null, the command type, the command record) and answer
// the command's status. The configuration commands' entries are the storage layer's own
// (sbl/core/sblconfig.h).
#ifndef SBL_SBLCOMMANDS_H
#define SBL_SBLCOMMANDS_H

#include "sbl/core/sblconfig.h"

class Job;
class Operation;
struct command_info;

// Storage (6, 8 to 13, 25, 26, 37 to 42, 45, 47, 49), access configuration (19 to 21, 24), LUN preparation (22, 23), dataset (30 to 32; 50 to 74, 77 to 93),
// phone-home send (99) and clone split (100 to 104).
int storageCommand(Job* job, int cmdType, command_info* cmdInfo);
int configAccessCommand(Job* job, int cmdType, command_info* cmdInfo);
int configLunCommand(Job* job, int cmdType, command_info* cmdInfo);
int datasetCLICommand(Job* job, int cmdType, command_info* cmdInfo);
int datasetCommand(Job* job, int cmdType, command_info* cmdInfo);
int homecallCommand(Job* job, int cmdType, command_info* cmdInfo);
int cloneSplitCommand(Job* job, int cmdType, command_info* cmdInfo);

// A command that fails says why in an error report; one that did not is a fault of ours. The
// last net of the dispatcher: when the status is not 0 and the operation holds no error report
// (an Info report tells, it does not explain a failure),
// the report 1485 names the command and its status, and the trace names the file and line
// given (where the net caught it), so that the command ends with its status and the user reads
// a numbered report instead of the child daemon ending at an assertion.
void reportUnexplainedFailure(Operation* operation, int cmdType, int status, const char* file,
                              int line);

#endif  // SBL_SBLCOMMANDS_H
