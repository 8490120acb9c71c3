// Readies the host-side assistants of the master daemon before it serves any command: the six
// kinds initialised in a fixed order, every registered flavour's version checked, the spare
// error report made, the storage-API client library started, and the host's guest status
// detected. Child daemons inherit the outcome and never run it.
#ifndef SBL_SBL_INIT_H
#define SBL_SBL_INIT_H

class Job;
class Operation;
struct command_info;

// The steps of the run that reach outside the storage layer: the kinds' registry
// initialisers, in the order of the run, and the storage-API library's start.
struct SblInitSteps {
    int (*initVmAssistants)(Operation*);
    int (*initFsAssistants)(Operation*);
    int (*initOsAssistants)(Operation*);
    int (*initClusterAssistants)(Operation*);
    int (*initMpAssistants)(Operation*);
    int (*initHbaAssistants)(Operation*);
    int (*startStorageApi)(Operation*);
};

// The product's steps: the assistant kinds' initAssistants and FilerQuillon's start.
extern const SblInitSteps kSblInitSteps;

// 0 (also when an earlier run of this process succeeded), 2 when the run's operation cannot
// be made, 13 for any other failure: the reason is in the job's error text, or on the
// record's error stream when the record cannot be attached.
int sbl_init(command_info* cmdInfo, Job* job);
// The same run over other steps (tests put doubles of the kinds in the registries).
int sbl_init_steps(const SblInitSteps& steps, command_info* cmdInfo, Job* job);

#endif  // SBL_SBL_INIT_H
