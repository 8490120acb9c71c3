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

std::string crbl_job_tag(Job* job) {
    return job->m_tag != nullptr ? job->m_tag : "";
}

std::string crbl_server_job_tag() {
    return Job::s_serverJobTag;
}

void crbl_job_lock(Job* job) {
    Job::lock(job);
}

void crbl_job_unlock(Job* job) {
    Job::unlock(job);
}

SplitJobInfo* crbl_job_split_info(Job* job) {
    return (job->m_input.flag & JOB_INPUT_KEEPALIVE) != 0 ? job->m_splitJobInfo : nullptr;
}

bool crbl_job_released(Job* job) {
    return job->m_removable;
}

Job* crbl_job_find(const char* tag) {
    Job* job = nullptr;
    Job::find(tag, &job);
    return job;
}

Job* crbl_job_walk(bool (*visit)(Job* job, void* context), void* context) {
    if (Job::lockQueue() != 0) return nullptr;
    Job* found = nullptr;
    for (Job* job : g_JobList) {
        if (Job::lock(job) != 0) continue;
        const bool stop = visit(job, context);
        Job::unlock(job);
        if (stop) {
            found = job;
            break;
        }
    }
    Job::unlockQueue();
    return found;
}
