// The job calls of the storage layer, asked through the table the daemon hands over.
#include "sbl/core/OperationJob.h"

namespace {

OperationJobCalls s_calls{};

}  // namespace

bool set_operation_job_calls(const OperationJobCalls& calls) {
    s_calls = calls;
    return true;
}

void crbl_job_attach_operation(Job* job, Operation* operation) {
    if (s_calls.attachOperation) s_calls.attachOperation(job, operation);
}

void crbl_job_forget_operation(Job* job, const Operation* operation) {
    if (s_calls.forgetOperation) s_calls.forgetOperation(job, operation);
}

void crbl_job_output(Job* job, const char* text) {
    if (s_calls.output) s_calls.output(job, text);
}

void crbl_job_error(Job* job, const char* text) {
    if (s_calls.error) s_calls.error(job, text);
}

struct soap* crbl_job_soap_context(Job* job) {
    return s_calls.soapContext ? s_calls.soapContext(job) : nullptr;
}

std::string crbl_job_user(Job* job) {
    return s_calls.user ? s_calls.user(job) : std::string();
}

int crbl_job_ask(Job* job, const char* question) {
    return s_calls.ask ? s_calls.ask(job, question) : 126;
}

std::string crbl_job_answer(Job* job) {
    return s_calls.answer ? s_calls.answer(job) : std::string();
}

bool crbl_job_answers_in_request(Job* job) {
    return s_calls.answersInRequest && s_calls.answersInRequest(job);
}

void* crbl_job_response(Job* job) {
    return s_calls.response ? s_calls.response(job) : nullptr;
}

void crbl_job_finish(Job* job, int status) {
    if (s_calls.finish) s_calls.finish(job, status);
}

bool crbl_job_end_reported(Job* job) {
    return s_calls.endReported && s_calls.endReported(job);
}

std::string crbl_job_tag(Job* job) {
    return s_calls.tag ? s_calls.tag(job) : std::string();
}

std::string crbl_server_job_tag() {
    return s_calls.serverJobTag ? s_calls.serverJobTag() : std::string();
}

void crbl_job_lock(Job* job) {
    if (s_calls.lock) s_calls.lock(job);
}

void crbl_job_unlock(Job* job) {
    if (s_calls.unlock) s_calls.unlock(job);
}

SplitJobInfo* crbl_job_split_info(Job* job) {
    return s_calls.splitInfo ? s_calls.splitInfo(job) : nullptr;
}

bool crbl_job_released(Job* job) {
    return s_calls.released && s_calls.released(job);
}

Job* crbl_job_find(const char* tag) {
    return s_calls.find ? s_calls.find(tag) : nullptr;
}

Job* crbl_job_walk(bool (*visit)(Job* job, void* context), void* context) {
    return s_calls.walk ? s_calls.walk(visit, context) : nullptr;
}
