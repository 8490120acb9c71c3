// The daemon's side of what an Operation asks of its job (sbl/core/OperationJob.h).
#include "sbl/core/OperationJob.h"

#include "sbl/daemon/Job.h"

void crbl_job_attach_operation(Job* job, Operation* operation) {
    job->m_operation = operation;
}

void crbl_job_forget_operation(Job* job, const Operation* operation) {
    if (job->m_operation == operation) job->m_operation = nullptr;
}

void crbl_job_output(Job* job, const char* text) {
    Job::output(job, text);
}

void crbl_job_error(Job* job, const char* text) {
    Job::error(job, text);
}

struct soap* crbl_job_soap_context(Job* job) {
    return Job::getSoapCtx(job);
}

std::string crbl_job_user(Job* job) {
    return job->m_user;
}

int crbl_job_ask(Job* job, const char* question) {
    return Job::wait(job, question);
}

std::string crbl_job_answer(Job* job) {
    Job::lock(job);
    std::string answer = job->m_userInput;
    Job::unlock(job);
    return answer;
}

bool crbl_job_answers_in_request(Job* job) {
    return (job->m_input.flag & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE)) != 0;
}

void* crbl_job_response(Job* job) {
    return job->m_input.out_arg;
}

void crbl_job_finish(Job* job, int status) {
    Job::lock(job);
    job->m_result = status;
    job->m_status = status == 0 ? JOB_STATUS_COMPLETED : JOB_STATUS_FAILED;
    Job::unlock(job);
}

bool crbl_job_end_reported(Job* job) {
    Job::lock(job);
    bool reported = job->m_completionReported;
    Job::unlock(job);
    return reported;
}
