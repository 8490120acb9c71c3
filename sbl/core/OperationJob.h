// What an Operation, and the storage layer around it, asks of the job it runs for and of the
// daemon's job queue. The jobs belong to the daemon, above this folder: it hands over the table
// of its answers (OperationJobCalls) while the program starts (sbl/daemon/Job.cpp), and the
// calls below ask through it; the storage layer holds a job only by name. Every call that takes
// a job takes a real one, never null. Until a table is handed over there is no job and no queue:
// a call answers as for a job without output, user, tag, context or end (crbl_job_ask 126), and
// the queue is empty.
#pragma once

#include <string>

class Job;
class Operation;
struct SplitJobInfo;
struct soap;

// Makes operation the job's operation (a command entry that runs for the job).
void crbl_job_attach_operation(Job* job, Operation* operation);
// The job forgets operation when it is still the job's operation (the job outlives it).
void crbl_job_forget_operation(Job* job, const Operation* operation);
// Hands a text of the command's output to the job.
void crbl_job_output(Job* job, const char* text);
// Hands a text of the command's error output to the job.
void crbl_job_error(Job* job, const char* text);
// The SOAP context of the request the job serves, or null.
struct soap* crbl_job_soap_context(Job* job);
// The request's authenticated user name ("" when none).
std::string crbl_job_user(Job* job);
// Asks the job's client the question and waits for the answer: 0, or the job's wait status.
int crbl_job_ask(Job* job, const char* question);
// The client's last answer, read under the job's lock.
std::string crbl_job_answer(Job* job);
// Whether the request's caller waits for the answer in the request (synchronous or kept alive),
// so that the request's SOAP memory lives as long as the command.
bool crbl_job_answers_in_request(Job* job);
// The response the request's answer goes into, or null.
void* crbl_job_response(Job* job);
// Records the command's end under the job's lock: its status, and completed (0) or failed.
void crbl_job_finish(Job* job, int status);
// Whether the client has been told of the job's end, read under the job's lock.
bool crbl_job_end_reported(Job* job);
// The job's tag ("" while it has none).
std::string crbl_job_tag(Job* job);
// The tag of the job whose child daemon this process is ("" in the master and outside the
// daemon).
std::string crbl_server_job_tag();

// The job's lock (the job's fields below are read under it).
void crbl_job_lock(Job* job);
void crbl_job_unlock(Job* job);
// Under the job's lock: the split bookkeeping of a clone split start job (one kept alive for
// its later requests; null on every other job and until the start has attached it), and
// whether the job is released and only waits for the clean-up.
SplitJobInfo* crbl_job_split_info(Job* job);
bool crbl_job_released(Job* job);

// The queued job with that tag that is not released, or null.
Job* crbl_job_find(const char* tag);
// Calls visit(job, context) for each job of the queue in order, under the queue's lock and the
// job's lock, until it answers true: answers that job, its locks released, or null.
Job* crbl_job_walk(bool (*visit)(Job* job, void* context), void* context);

// The daemon's answers to the calls above, one entry each, in their order.
struct OperationJobCalls {
    void (*attachOperation)(Job* job, Operation* operation);
    void (*forgetOperation)(Job* job, const Operation* operation);
    void (*output)(Job* job, const char* text);
    void (*error)(Job* job, const char* text);
    struct soap* (*soapContext)(Job* job);
    std::string (*user)(Job* job);
    int (*ask)(Job* job, const char* question);
    std::string (*answer)(Job* job);
    bool (*answersInRequest)(Job* job);
    void* (*response)(Job* job);
    void (*finish)(Job* job, int status);
    bool (*endReported)(Job* job);
    std::string (*tag)(Job* job);
    std::string (*serverJobTag)();
    void (*lock)(Job* job);
    void (*unlock)(Job* job);
    SplitJobInfo* (*splitInfo)(Job* job);
    bool (*released)(Job* job);
    Job* (*find)(const char* tag);
    Job* (*walk)(bool (*visit)(Job* job, void* context), void* context);
};

// Makes calls the table the calls above ask; true, so that it can initialise a static.
bool set_operation_job_calls(const OperationJobCalls& calls);
