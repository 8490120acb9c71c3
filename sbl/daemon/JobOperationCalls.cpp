// The daemon's side of what an Operation asks of its job (sbl/core/OperationJob.h): the table
// of answers that Job.cpp hands over while the program starts.
#include "sbl/core/OperationJob.h"

#include "sbl/daemon/Job.h"

namespace {

void job_attach_operation(Job* job, Operation* operation) {
    job->m_operation = operation;
}

void job_forget_operation(Job* job, const Operation* operation) {
    // The comparison protects a newer attachment: after attach A, attach B, forget A, the job
    // still points to B.
    if (job->m_operation == operation) job->m_operation = nullptr;
}

void job_output(Job* job, const char* text) {
    Job::output(job, text);
}

void job_error(Job* job, const char* text) {
    Job::error(job, text);
}

struct soap* job_soap_context(Job* job) {
    return Job::getSoapCtx(job);
}

std::string job_user(Job* job) {
    return job->m_user;
}

int job_ask(Job* job, const char* question) {
    return Job::wait(job, question);
}

std::string job_answer(Job* job) {
    Job::lock(job);
    // Copied into a local string while the lock is held, so the result no longer depends on
    // m_userInput once the lock is released.
    std::string answer = job->m_userInput;
    Job::unlock(job);
    return answer;
}

bool job_answers_in_request(Job* job) {
    // Either flag alone is enough for true.
    return (job->m_input.flag & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE)) != 0;
}

void* job_response(Job* job) {
    return job->m_input.out_arg;
}

void job_finish(Job* job, int status) {
    // Result and status change under one hold of the lock, so a reader that takes it never sees
    // one without the other. Status 0 gives completed; any other value, such as 1, gives failed.
    Job::lock(job);
    job->m_result = status;
    job->m_status = status == 0 ? JOB_STATUS_COMPLETED : JOB_STATUS_FAILED;
    Job::unlock(job);
}

bool job_end_reported(Job* job) {
    Job::lock(job);
    bool reported = job->m_completionReported;
    Job::unlock(job);
    return reported;
}

std::string job_tag(Job* job) {
    // A null tag becomes an empty string, because a std::string must not be built from a null
    // pointer.
    return job->m_tag != nullptr ? job->m_tag : "";
}

std::string server_job_tag() {
    return Job::s_serverJobTag;
}

void job_lock(Job* job) {
    Job::lock(job);
}

void job_unlock(Job* job) {
    Job::unlock(job);
}

SplitJobInfo* job_split_info(Job* job) {
    // Without the keep-alive flag the answer is null whatever m_splitJobInfo holds, so callers
    // must test it.
    return (job->m_input.flag & JOB_INPUT_KEEPALIVE) != 0 ? job->m_splitJobInfo : nullptr;
}

bool job_released(Job* job) {
    return job->m_removable;
}

Job* job_find(const char* tag) {
    // Stays null unless the search sets it; the search's own status is not passed on.
    Job* job = nullptr;
    Job::find(tag, &job);
    return job;
}

// Takes the queue's lock first, then one job's lock at a time, and calls visit with both held. The
// first job for which visit returns true ends the walk and is returned with neither lock held.
// Null means that no visit stopped the walk or that the queue could not be locked.
Job* job_walk(bool (*visit)(Job* job, void* context), void* context) {
    if (Job::lockQueue() != 0) return nullptr;
    Job* found = nullptr;
    for (Job* job : g_JobList) {
        // A job that cannot be locked is passed over unvisited, and the walk goes on.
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

}  // namespace

OperationJobCalls jobOperationCalls() {
    // Filled by position, so the order must match the fields of OperationJobCalls. Entries of the
    // same signature, such as job_output and job_error, could be swapped without a compile error.
    return {job_attach_operation,
            job_forget_operation,
            job_output,
            job_error,
            job_soap_context,
            job_user,
            job_ask,
            job_answer,
            job_answers_in_request,
            job_response,
            job_finish,
            job_end_reported,
            job_tag,
            server_job_tag,
            job_lock,
            job_unlock,
            job_split_info,
            job_released,
            job_find,
            job_walk};
}
