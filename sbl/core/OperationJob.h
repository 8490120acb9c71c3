// What an Operation asks of the job it runs for. The job belongs to the daemon, above this
// folder, which implements these calls (sbl/daemon/JobOperationCalls.cpp); the operation holds
// its job only by name. Every call takes the operation's job, never null.
#pragma once

#include <string>

class Job;
class Operation;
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
