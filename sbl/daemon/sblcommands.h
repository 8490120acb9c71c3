// Command family entries: each builds the operation of its family for one command, runs its
// initialisation and the method the command type selects, delivers the reports and destroys
// the operation. All take (the job or null, the command type, the command record) and answer
// the command's status.
#ifndef SBL_SBLCOMMANDS_H
#define SBL_SBLCOMMANDS_H

class Job;
struct command_info;

// Configuration dump (17) and configuration listings (18).
int configCommand(Job* job, int cmdType, command_info* cmdInfo);

// Families whose operations are not in this build: they answer CRBL_ERROR_NOT_SUPPORTED.
int storageCommand(Job* job, int cmdType, command_info* cmdInfo);
int configIpMigrateCommand(Job* job, int cmdType, command_info* cmdInfo);
int configAccessCommand(Job* job, int cmdType, command_info* cmdInfo);
int configLunCommand(Job* job, int cmdType, command_info* cmdInfo);
int datasetCLICommand(Job* job, int cmdType, command_info* cmdInfo);
int datasetCommand(Job* job, int cmdType, command_info* cmdInfo);
int homecallCommand(Job* job, int cmdType, command_info* cmdInfo);
int cloneSplitCommand(Job* job, int cmdType, command_info* cmdInfo);

#endif  // SBL_SBLCOMMANDS_H
