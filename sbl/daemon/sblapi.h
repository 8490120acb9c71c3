// The storage layer's command interface in the daemon: run one command in this process
// (crbl_command), submit a command as a job (crbl_create_job), ask after a web-service job,
// set up and tear down the per-process services, and the attributes of request threads. The
// process globals it sets up are the storage layer's (sbl/core/sblglobals.h).
#ifndef SBL_SBLAPI_H
#define SBL_SBLAPI_H

#include <pthread.h>
#include <stddef.h>

#include <string>

#include "sbl/core/sblglobals.h"

struct command_info;
struct job_input;
struct soap;

// Set once the assistants are up (sbl_init); crbl_init then does nothing.
extern bool g_sblInitialized;

// Stack size and guard of the daemon's accept and request threads.
constexpr size_t CRBL_THREAD_STACK_SIZE = 10485760;
constexpr size_t CRBL_THREAD_GUARD_SIZE = 128;

// Runs the command in this process: 0 or a status code; -1 when a tag is given and no job has
// it; 202001 for a command type without an operation.
int crbl_command(const char* tag, int cmdType, command_info* cmdInfo);
// Queues a job for the request (and runs it unless it is internal): 0, or 2 when no job can
// be made. *tag is a copy of the job's tag in the creating context's memory.
int crbl_create_job(struct soap* soap, job_input* input, char** tag);
// Outcome of a web-service job: 0 when it has ended, 12 while it runs, 127 without a
// response object, 72 when no job has the tag.
int crbl_status_kvapi_job(struct soap* soap, const char* tag, void** response);
// Per-process services (logging, job queue, locks, configuration, host name, OS type):
// 0 or 13.
int crbl_init(void);
int crbl_deinit(void);
// 10 MiB stack, 128-byte guard, system contention scope: 0 or 202005.
int crbl_init_thread_attr(pthread_attr_t* attr);

#endif  // SBL_SBLAPI_H
