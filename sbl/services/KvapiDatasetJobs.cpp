// The dataset service's job status and job result, and its member iteration.
//
// Job status and result serve two kinds of job: a management-server job (an id beginning with
// a digit), asked through the dataset command, and a daemon job (the tag a restore answered),
// asked from the job table and the job's child daemon, which is stopped once its result has
// been handed back.
//
// A member iteration lives in one child daemon of the asynchronous-server mode: start creates
// it, and every request of the iteration is forwarded into it, where the command runs and
// keeps the member list; the iteration tag is that job's tag; end stops the child.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

// Nonzero in the master daemon, zero in a child daemon. Each operation here runs in both: the
// master looks the job up and forwards the request, and the forwarded call enters the same
// function in the child and takes the other branch.
extern int daemonMaster;

#define DS_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_DATASET, __VA_ARGS__)

namespace {

// Starting severity of the response's message. It stays in place unless a child's message or the
// first report brings its own.
constexpr int kHandlerSeverity = 5;

// The messages job status and job result write themselves: number, return code, text.
struct JobMessage {
    int number;
    int returnCode;
    const char* text;
};
const JobMessage kJobNotSpecified = {CRBL_ERROR_OBJECT_NOT_FOUND, 104, "Job not specified"};
const JobMessage kJobNotFound = {CRBL_ERROR_OBJECT_NOT_FOUND, 104, "Job not found"};
const JobMessage kJobNotComplete = {903, 102, "Job not complete"};
const JobMessage kNoMemory = {CRBL_ERROR_NO_MEMORY, 102, "No Memory !"};

// Leaves the severity alone, so the caller must have set it before; beginJobQuery does so. The
// text is copied into the request's memory, like everything else the response points to.
void writeMessage(struct soap* soap, KVCommon__KVMessage* message, const JobMessage& what) {
    kvapi::setMessageInt(soap, &message->messageNumber, what.number);
    message->returnCode = what.returnCode;
    message->text = soap_strdup(soap, what.text);
}

// The status is a snapshot: another thread may change it as soon as the lock is released. Callers
// that need a current value run updateJobStatus first.
int statusOf(Job* job) {
    Job::lock(job);
    int status = job->m_status;
    Job::unlock(job);
    return status;
}

void setStatus(Job* job, int status) {
    Job::lock(job);
    job->m_status = status;
    Job::unlock(job);
}

// A daemon job that is not in the queue: not found, or ended by the daemon because its
// result was not collected in time.
void writeNotFound(struct soap* soap, KVCommon__KVMessage* message, const char* tag) {
    // The text from endedUncollected lives only in this local string, hence the copy into the
    // request's memory below. Number and return code are the same in both cases, so a client can
    // tell them apart by the text alone.
    std::string text;
    if (!kvapi::endedUncollected(soap, tag, &text)) {
        writeMessage(soap, message, kJobNotFound);
        return;
    }
    kvapi::setMessageInt(soap, &message->messageNumber, kJobNotFound.number);
    message->returnCode = kJobNotFound.returnCode;
    message->text = soap_strdup(soap, text.c_str());
}

// Only the first character decides: "4711" goes to the management server, "r4711" to the daemon's
// job table. An empty id counts as a daemon job, but beginJobQuery has refused it by then. The
// cast is needed because isdigit is undefined for negative char values.
bool isManagementServerJob(const char* id) {
    return isdigit(static_cast<unsigned char>(id[0])) != 0;
}

// The first steps of job status and result: authenticate, the message (severity 5), the job
// id. False when the operation answers at once with ret (a request without an id is answered
// "Job not specified").
template <class Request>
bool beginJobQuery(struct soap* soap, const char* name, const Request* request,
                   KVCommon__KVMessage** message, int& ret) {
    // The status is narrowed to what SOAP may carry: 401 stays 401, any other failure becomes 11.
    ret = kvapi::beginOperation(soap, KVAPI_MODULE_DATASET, name, message);
    if (ret != 0) {
        ret = KvapiDataset::translateToSoapReturnCode(ret);
        return false;
    }
    kvapi::setMessageInt(soap, &(*message)->severity, kHandlerSeverity);
    // This check must come before the callers look at the id, since they read its first character
    // or build a string from it without testing for null. The refusal leaves ret at 0, so the
    // client gets a normal answer whose message holds the error.
    if (request == nullptr || request->JobId == nullptr || request->JobId[0] == '\0') {
        writeMessage(soap, *message, kJobNotSpecified);
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s() : Job not specified", name);
        return false;
    }
    return true;
}

// A management-server job's status or result: the dataset command, as a synchronous job.
template <class Request, class Response>
int managementServerJob(struct soap* soap, const char* name, int cmdType, Request* request,
                        Response& response) {
    // Needs the message beginJobQuery created. A failed record build is not returned as a SOAP
    // error: finishSyncOperation gets the status and the text and writes them into the message, so
    // this function answers SOAP_OK in every case.
    command_info* record = nullptr;
    int status =
        KvapiDataset::build_command_info(soap, &record, getCommandLineText(cmdType), request);
    kvapi::finishSyncOperation(soap, KVAPI_MODULE_DATASET, name, cmdType, record, status,
                               status != 0 ? "ERROR: out of memory" : nullptr, &response,
                               response.Message);
    return SOAP_OK;
}

// The status a caller sees of a daemon job's table status.
int reportedStatus(int tableStatus, const char** word) {
    // Failed and cancelled jobs both give 3, and only the traced word tells them apart. Any table
    // status without a case of its own counts as running, so a newly added final status needs a
    // case here, or clients will go on polling.
    switch (tableStatus) {
        case JOB_STATUS_COMPLETED:
            *word = "completed";
            return 1;
        case JOB_STATUS_FAILED:
            *word = "failed";
            return 3;
        case JOB_STATUS_CANCELLED:
            *word = "aborted";
            return 3;
        default:
            *word = "running";
            return 0;
    }
}

}  // namespace

// ----- job status and job result --------------------------------------------------------------

int __KVDatasetHttp__KVDatasetJobStatus(struct soap* soap, _KVDataset__KVDatasetJobStatus* request,
                                        _KVDataset__KVDatasetJobStatusResponse& response) {
    static const char* const kName = "KvapiDataset::__KVDatasetHttp__KVDatasetJobStatus";
    int ret = SOAP_OK;
    if (!beginJobQuery(soap, kName, request, &response.Message, ret)) return ret;
    if (isManagementServerJob(request->JobId))
        return managementServerJob(soap, kName, KVAPI_DATASET_JOB_STATUS, request, response);
    // The job table is consulted only in the master. In a child the answer is just the prepared
    // message, without a Status.
    if (!daemonMaster) return SOAP_OK;
    Job* job = kvapi::callersJob(soap, request->JobId, KVAPI_MODULE_DATASET);
    if (job == nullptr) {
        writeNotFound(soap, response.Message, request->JobId);
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s() : Job not found", kName);
        return SOAP_OK;
    }
    // The refresh comes before the table status is read below; if it fails, the operation ends
    // with a SOAP error instead of reporting an old status.
    ret = job->updateJobStatus();
    if (ret != 0) {
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s() : %d could not update job status", kName, ret);
        return KvapiDataset::translateToSoapReturnCode(ret);
    }
    const char* word = "";
    const int reported = reportedStatus(statusOf(job), &word);
    DS_TRACE(CRBL_INFO_LEVEL, "%s() %s = %d ", kName, word, reported);
    kvapi::setMessageInt(soap, &response.Status, reported);
    return SOAP_OK;
}

// In the master this checks that the job has finished, forwards the same request into the job's
// child, takes over the answer and then stops the child. In the child it only hands out the result
// recorded in the job's output argument.
int __KVDatasetHttp__KVDatasetJobResult(struct soap* soap, _KVDataset__KVDatasetJobResult* request,
                                        _KVDataset__KVDatasetJobResultResponse& response) {
    static const char* const kName = "KvapiDataset::__KVDatasetHttp__KVDatasetJobResult";
    int ret = SOAP_OK;
    if (!beginJobQuery(soap, kName, request, &response.Message, ret)) return ret;
    const std::string tag = request->JobId;
    if (isManagementServerJob(tag.c_str()))
        return managementServerJob(soap, kName, KVAPI_DATASET_JOB_RESULT, request, response);
    if (!daemonMaster) {
        // The master's forwarded call: the result the restore recorded in this child.
        Job* job = nullptr;
        // Looks the job up by tag alone; the check that the job belongs to the caller is made in
        // the master, by callersJob, before it forwards.
        Job::find(tag.c_str(), &job);
        if (job == nullptr) {
            DS_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: failed to job %s", kName, tag.c_str());
            return KvapiDataset::translateToSoapReturnCode(CRBL_ERROR_OBJECT_NOT_FOUND);
        }
        // The lock covers only the reading of the pointer. The record itself is read after the
        // unlock, so it must not be changed or freed while this answer is being built.
        Job::lock(job);
        auto* record = static_cast<_KVDataset__KVDatasetJobResultResponse*>(job->m_input.out_arg);
        Job::unlock(job);
        if (record == nullptr) {
            DS_TRACE(CRBL_FATALERROR_LEVEL, "%s: Child process out args are not present", kName);
            return KvapiDataset::translateToSoapReturnCode(CRBL_ERROR_OBJECT_NOT_FOUND);
        }
        response.JobResult = record->JobResult;
        DS_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: updated with result", kName);
        return SOAP_OK;
    }
    Job* job = kvapi::callersJob(soap, tag.c_str(), KVAPI_MODULE_DATASET);
    if (job == nullptr) {
        writeNotFound(soap, response.Message, tag.c_str());
        return SOAP_OK;
    }
    ret = job->updateJobStatus();
    if (ret != 0) {
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s() : %d could not update job status", kName, ret);
        return KvapiDataset::translateToSoapReturnCode(ret);
    }
    const int status = statusOf(job);
    // A failed job passes as well, because its child can still hold a result that explains the
    // failure. For other states the client gets return code 102 and can ask again; the child is
    // left running.
    if (status != JOB_STATUS_COMPLETED && status != JOB_STATUS_FAILED) {
        writeMessage(soap, response.Message, kJobNotComplete);
        return SOAP_OK;
    }
    // The forwarded call needs a SOAP context of its own, because the request's context is still
    // in use for the answer to the client.
    struct soap* client = soap_new();
    if (client == nullptr) {
        writeMessage(soap, response.Message, kNoMemory);
        return SOAP_OK;
    }
    _KVDataset__KVDatasetJobResultResponse answer;
    ret = Job::proxy(client, tag.c_str(), soap_call___KVDatasetHttp__KVDatasetJobResult, request,
                     answer);
    // The delegation has to happen before the client context is destroyed below; otherwise the
    // response would point to freed memory. When the call failed there is nothing to take over,
    // and the partial answer is freed with the client.
    if (ret == 0) {
        // The answer lives in the client's memory: it goes with the request's.
        soap_delegate_deletion(client, soap);
        // The child's message replaces the one made here; if the child sent none, the handler's
        // own message with severity 5 remains.
        response.Message = answer.Message != nullptr ? answer.Message : response.Message;
        response.JobResult = answer.JobResult;
    }
    soap_destroy(client);
    soap_end(client);
    soap_free(client);
    // Checked only after the client context is released, so the failure path does not leak it. The
    // not-found status skips just the first trace line; both cases end in the same SOAP return
    // code.
    if (ret != 0) {
        if (ret != CRBL_ERROR_OBJECT_NOT_FOUND)
            DS_TRACE(CRBL_FATALERROR_LEVEL, "%s: Proxying the command to the child process failed.",
                     kName);
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s: Could not get results", kName);
        return KvapiDataset::translateToSoapReturnCode(ret);
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "%s: stop job = %s", kName, tag.c_str());
    // The child is stopped only after its result is in the response. A failed stop is traced and
    // does not spoil the answer, since the client already has its result.
    if (Job::stop(tag.c_str()) != 0)
        DS_TRACE(CRBL_FATALERROR_LEVEL, "%s: Could not stop child process tag = %s", kName,
                 tag.c_str());
    return SOAP_OK;
}

// ----- member iteration -----------------------------------------------------------------------

namespace {

// The report numbers of one iteration operation.
struct IterationReports {
    // Each place that can fail has its own number, so the number in a message tells where the
    // iteration broke. For example, 2341 is a Next whose job the master did not find, and 2345 a
    // Next whose child did not find its own job. 0 marks a case the operation cannot have.
    int emptyTag;     // 0 for start (it has no tag)
    int jobNotFound;  // in the master
    int jobExited;    // next only
    int noMemory;     // the loopback context
    int proxyFailed;  // the forwarded call
    int childNoJob;   // in the child
    // Used as a printf format by formatTag, so it must contain exactly one %s, which takes the
    // tag.
    const char* jobNotFoundText;
    const char* childTrace;
};

const IterationReports kStartReports = {0,
                                        2347,
                                        0,
                                        2348,
                                        2349,
                                        2350,
                                        "Unable to find job(%s).",
                                        "__KVDatasetHttp__KVDatasetBackupVersionIterStart"};
const IterationReports kNextReports = {2340,
                                       2341,
                                       2342,
                                       2343,
                                       2344,
                                       2345,
                                       "Unable to find job(%s).",
                                       "__KVDatasetHttp__KVDatasetBackupVersionIterNext"};
const IterationReports kEndReports = {2335,
                                      2336,
                                      0,
                                      2337,
                                      2338,
                                      2339,
                                      "Unable to find the job(%s).",
                                      "__KVDatasetHttp__KVDatasetBackupVersionIterEnd"};

// What one iteration request has while it is handled: its operation (only to collect the
// handler's reports), the status, and the job once found.
class Iteration {
  public:
    Iteration(struct soap* soap, const char* name, KVCommon__KVMessage* message)
        : m_soap(soap), m_name(name), m_message(message) {}
    // The operation is owned here, and deleting it is harmless when prepare failed before creating
    // it. An Iteration must not be copied, or both copies would delete the same operation.
    ~Iteration() { delete m_operation; }

    // The prologue's command text and operation: 0 or 11.
    int prepare(int cmdType) {
        // The text lives in the request's memory, and the operation is handed the address of
        // m_record, so the Iteration must stay where it is for as long as the operation is used.
        m_record.cmd_line = soap_strdup(m_soap, getCommandLineText(cmdType));
        if (m_record.cmd_line == nullptr) {
            DS_TRACE(CRBL_FATALERROR_LEVEL,
                     "KvapiDataset::%s(). Failed to allocate memory for cmd_info.cmd_line.",
                     m_name);
            return KVAPI_SOAP_FAILURE;
        }
        m_operation = new (std::nothrow) Operation();
        if (m_operation == nullptr) {
            DS_TRACE(CRBL_FATALERROR_LEVEL,
                     "KvapiDataset::%s(). Failed to allocate memory for Operation object.", m_name);
            return KVAPI_SOAP_FAILURE;
        }
        m_record.output = stdout;
        m_record.errors = stderr;
        if (m_operation->initCommand(&m_record) != 0) {
            DS_TRACE(CRBL_FATALERROR_LEVEL,
                     "KvapiDataset::%s(). Failed to initialize Operation Object.", m_name);
            return KVAPI_SOAP_FAILURE;
        }
        return 0;
    }

    // Sets the status as well as the report: finish acts on m_status and would ignore a report
    // made without it. The text goes through "%s" because it may contain a tag from the request,
    // and a percent sign in it must not be read as a format. prepare must have succeeded, since
    // the operation is used unchecked.
    void report(int status, int severity, int number, const std::string& text) {
        m_status = status;
        m_operation->reportError(std::string("KvapiDataset::") + m_name + "()", "???", status,
                                 severity, number, "%s", text.c_str());
    }

    // The child's status message into this response's: text, return code, severity and number
    // when sent. A failure there makes the status 903 (the message tells it).
    void copyChildMessage(const KVCommon__KVMessage* child) {
        if (child == nullptr) return;
        // Strings are copied because the child's message belongs to the loopback context, which is
        // released before the response is sent. Severity and number are optional there; when
        // absent, the values already in this message stay.
        m_message->text = child->text != nullptr ? soap_strdup(m_soap, child->text) : nullptr;
        m_message->returnCode = child->returnCode;
        if (child->severity != nullptr)
            kvapi::setMessageInt(m_soap, &m_message->severity, *child->severity);
        if (child->messageNumber != nullptr)
            kvapi::setMessageInt(m_soap, &m_message->messageNumber, *child->messageNumber);
        // 903 tells finish that the message is already written. It still counts as a failure, so
        // forward returns false and the master marks the job as failed.
        if (child->returnCode != 0) m_status = 903;
    }

    // The epilogue: the first report into the message; in the master, a failed iteration's
    // job marked failed and (start, next) its child stopped.
    int finish(bool stopOnFailure) {
        // Three statuses skip this step: 0 has nothing to tell, 11 is answered as a SOAP fault,
        // and with 903 the child's message is already in place and must not be overwritten. An
        // error is preferred; a warning is used only when there is no error.
        if (m_status != 0 && m_status != KVAPI_SOAP_FAILURE && m_status != 903) {
            // The lists are copied under the storage layer's lock; the reports stay ours.
            ErrorReportList reports = m_operation->getErrorReports();
            if (reports.empty()) reports = m_operation->getWarningReports();
            if (!reports.empty()) {
                const ErrorReport* first = reports.front();
                kvapi::setMessageInt(m_soap, &m_message->messageNumber, first->getMessageNumber());
                m_message->text = soap_strdup(m_soap, first->getMessage().c_str());
                m_message->returnCode = ErrorReport::exitStatusOfCode(m_status);
                kvapi::setMessageInt(m_soap, &m_message->severity,
                                     Operation::normalizeSeverity(first->getSeverity()));
            }
        }
        if (m_status == KVAPI_SOAP_FAILURE) return KVAPI_SOAP_FAILURE;
        // Only a job that was found can be marked. After an empty tag, an unknown tag or a failed
        // job creation m_job is null, and no job is touched. In a child the condition is false, so
        // stopOnFailure has no effect there.
        if (m_status != 0 && daemonMaster && m_job != nullptr && m_tag != nullptr) {
            setStatus(m_job, JOB_STATUS_FAILED);
            if (stopOnFailure) Job::stop(m_tag);
        }
        return SOAP_OK;
    }

    // In the child: this child's own job given the request's record, response and context,
    // and the command run. The command's own failure is in the response's message.
    template <class Request, class Response>
    void runInChild(const IterationReports& reports, int cmdType, Request* request,
                    Response& response) {
        command_info* record = nullptr;
        int status =
            KvapiDataset::build_command_info(m_soap, &record, getCommandLineText(cmdType), request);
        // The only failure build_command_info has is 11, which finish turns into the SOAP return
        // code; no report is needed.
        if (status != 0) {
            m_status = status;
            return;
        }
        char* ownTag = nullptr;
        // The tag is this process's own, not the one in the request: a child serves one iteration,
        // and its single job keeps the member list between requests. The string is released with
        // free on both ways out.
        Job::getServerJobTag(&ownTag);
        Job* job = nullptr;
        if (ownTag != nullptr) Job::find(ownTag, &job);
        if (job == nullptr) {
            DS_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: failed to job with tag %s.", reports.childTrace,
                     ownTag != nullptr ? ownTag : "");
            free(ownTag);
            report(CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, reports.childNoJob,
                   "Internal Error.");
            return;
        }
        // The job gets pointers into the current request's memory. They must be set before the
        // command runs, as it finds its input, output and context through the job.
        Job::lock(job);
        job->m_input.in_arg = record;
        job->m_input.out_arg = &response;
        job->m_soap = m_soap;
        Job::unlock(job);
        int ret = crbl_command(ownTag, cmdType, record);
        // A failing command leaves m_status at 0 on purpose: it has written its own message into
        // the response, and finish would otherwise replace that. The offset below skips the prefix
        // already in the format, so m_name must begin with "__KVDatasetHttp__".
        if (ret != 0)
            DS_TRACE(CRBL_FATALERROR_LEVEL,
                     "Kvapi::__KVDatasetHttp__%s() crbl_command failure.  "
                     "ret val = %d.",
                     m_name + strlen("__KVDatasetHttp__"), ret);
        // The job outlives this request, while the record, response and context do not. Without
        // the reset the next request would find pointers to freed memory. End also marks the job
        // as completed under the same lock, so no reader sees one change without the other.
        Job::lock(job);
        job->m_input.in_arg = nullptr;
        job->m_input.out_arg = nullptr;
        job->m_soap = nullptr;
        if (cmdType == KVAPI_DATASET_MEMBER_ITER_END) job->m_status = JOB_STATUS_COMPLETED;
        Job::unlock(job);
        free(ownTag);
    }

    // In the master: the request forwarded into the child of the iteration's job; the
    // child's message copied. False when it could not be (reported).
    template <class Request, class Response>
    bool forward(const IterationReports& reports,
                 int (*call)(struct soap*, const char*, const char*, Request*, Response&),
                 Request* request, Response& answer, struct soap** client) {
        *client = soap_new();
        // The context is handed out through client even when the call fails, because answer may
        // point into its memory. The caller copies what it needs and then calls release, which
        // accepts null.
        if (*client == nullptr) {
            DS_TRACE(CRBL_FATALERROR_LEVEL, "%s: malloc failed for child_soap.",
                     reports.childTrace);
            report(CRBL_ERROR_NO_MEMORY, CRBL_FATALERROR_LEVEL, reports.noMemory,
                   "Internal Error.");
            return false;
        }
        // The call reaches the same operation in the child, where daemonMaster is 0 and runInChild
        // takes over.
        int ret = Job::proxy(*client, m_tag, call, request, answer);
        if (ret != 0) {
            report(CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_FATALERROR_LEVEL, reports.proxyFailed,
                   "Proxying the command to the child process (tag: " + std::string(m_tag) +
                       ") failed.");
            return false;
        }
        copyChildMessage(answer.Message);
        // Also false when the call went through but the child's message carries a nonzero return
        // code, so callers take over data only from a successful answer.
        return m_status == 0;
    }

    static void release(struct soap* client) {
        // The order matters: first the managed C++ objects, then the remaining data of the
        // context, and the context itself last.
        if (client == nullptr) return;
        soap_destroy(client);
        soap_end(client);
        soap_free(client);
    }

    // The iteration's job in the master; reported when there is none.
    bool findJob(const IterationReports& reports) {
        // Sets m_job, which finish later uses to mark the job as failed. m_tag must be set before.
        m_job = kvapi::callersJob(m_soap, m_tag, KVAPI_MODULE_DATASET);
        if (m_job == nullptr) {
            report(CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, reports.jobNotFound,
                   formatTag(reports.jobNotFoundText));
            return false;
        }
        return true;
    }

    std::string formatTag(const char* format) const {
        // A long tag is cut so that the whole text fits in 255 characters. With the tag "abc" the
        // first format gives "Unable to find job(abc).".
        char text[256];
        snprintf(text, sizeof text, format, m_tag != nullptr ? m_tag : "");
        return text;
    }

    struct soap* m_soap;
    const char* m_name;
    KVCommon__KVMessage* m_message;
    Operation* m_operation = nullptr;
    command_info m_record{};
    int m_status = 0;
    Job* m_job = nullptr;
    const char* m_tag = nullptr;
};

// The prologue of the three: authenticate, the message, the command text and the operation.
int beginIteration(struct soap* soap, const char* name, int cmdType, KVCommon__KVMessage** message,
                   Iteration** iteration) {
    DS_TRACE(CRBL_DEBUG_LEVEL, "KvapiDataset::%s() starting.", name);
    int ret = authenticate(soap);
    if (ret != 0) return KvapiDataset::translateToSoapReturnCode(ret);
    *message = kvapi::newMessage(soap, kHandlerSeverity);
    // Up to this point failures are SOAP return codes, because there is no message to write into.
    // Later ones are mostly collected as reports and written by finish.
    if (*message == nullptr) return KVAPI_SOAP_FAILURE;
    *iteration = new (std::nothrow) Iteration(soap, name, *message);
    if (*iteration == nullptr) return KVAPI_SOAP_FAILURE;
    ret = (*iteration)->prepare(cmdType);
    if (ret != 0) {
        // Also frees the operation if prepare had already created it. On a nonzero return the
        // caller therefore has nothing to release.
        delete *iteration;
        *iteration = nullptr;
    }
    return ret;
}

}  // namespace

int __KVDatasetHttp__KVDatasetMemberIterStart(
    struct soap* soap, _KVDataset__KVDatasetMemberIterStart* request,
    _KVDataset__KVDatasetMemberIterStartResponse& response) {
    Iteration* made = nullptr;
    int ret = beginIteration(soap, "__KVDatasetHttp__KVDatasetMemberIterStart",
                             KVAPI_DATASET_MEMBER_ITER_START, &response.Message, &made);
    if (ret != 0) return ret;
    std::unique_ptr<Iteration> it(made);
    // Cleared first, so a start that fails in the master hands back no tag and the client cannot
    // go on with a dead iteration.
    response.Tag = nullptr;
    if (!daemonMaster) {
        it->runInChild(kStartReports, KVAPI_DATASET_MEMBER_ITER_START, request, response);
        return it->finish(true);
    }
    job_input input{};
    // Only the type, the response and the flag are set; there is no command record, because this
    // job just creates the child. The command itself runs when the request is forwarded below.
    input.cmd_type = KVAPI_DATASET_MEMBER_ITER_START;
    input.out_arg = &response;
    input.flag = JOB_INPUT_START_ASYNC_SERVER;
    char* tag = nullptr;
    int status = crbl_create_job(soap, &input, &tag);
    struct soap* client = nullptr;
    if (status != 0 || tag == nullptr) {
        DS_TRACE(CRBL_FATALERROR_LEVEL,
                 "KvapiDataset::__KVDatasetHttp__KVDatasetMemberIterStart() crbl_create_job "
                 "failure. ret val = %d.",
                 status);
        // m_tag and m_job are still null here, so finish writes the message but has no job to mark
        // or stop.
        it->report(status != 0 ? status : CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_FATALERROR_LEVEL, 2346,
                   "Internal Error. Failed to create job.");
    } else {
        it->m_tag = soap_strdup(soap, tag);
        _KVDataset__KVDatasetMemberIterStartResponse answer;
        // The order counts: forward sends to m_tag and runs only once the job has been found.
        if (it->findJob(kStartReports) &&
            it->forward(kStartReports, soap_call___KVDatasetHttp__KVDatasetMemberIterStart, request,
                        answer, &client)) {
            DS_TRACE(CRBL_INFO_LEVEL,
                     "Completed __KVDatasetHttp__KVDatasetMemberIterStart: Tag = %s Member Count = "
                     "%d.",
                     it->m_tag, answer.RecordCount);
            // The count is a plain value, but the tag is a string in the client's memory and must
            // be copied before release.
            response.RecordCount = answer.RecordCount;
            response.Tag = answer.Tag != nullptr ? soap_strdup(soap, answer.Tag) : nullptr;
        }
    }
    if (it->m_job != nullptr) {
        // The master's job must not keep this thread's response.
        Job::lock(it->m_job);
        it->m_job->m_input.out_arg = nullptr;
        Job::unlock(it->m_job);
    }
    // The tag is the request context's copy: it goes with the context's memory.
    Iteration::release(client);
    return it->finish(true);
}

int __KVDatasetHttp__KVDatasetMemberIterNext(
    struct soap* soap, _KVDataset__KVDatasetMemberIterNext* request,
    _KVDataset__KVDatasetMemberIterNextResponse& response) {
    Iteration* it = nullptr;
    int ret = beginIteration(soap, "__KVDatasetHttp__KVDatasetMemberIterNext",
                             KVAPI_DATASET_MEMBER_ITER_NEXT, &response.Message, &it);
    if (ret != 0) return ret;
    struct soap* client = nullptr;
    if (request == nullptr || request->Tag == nullptr || request->Tag[0] == '\0') {
        it->report(CRBL_ERROR_INVALID_ARGUMENTS, CRBL_COMMANDERROR_LEVEL, kNextReports.emptyTag,
                   "Empty tag may not be specified.");
    } else if (!daemonMaster) {
        it->runInChild(kNextReports, KVAPI_DATASET_MEMBER_ITER_NEXT, request, response);
    } else {
        it->m_tag = request->Tag;
        // The child holds the position in the member list, so a job that is no longer running
        // cannot be continued and is answered with an error, not with an empty list.
        if (it->findJob(kNextReports)) {
            if (statusOf(it->m_job) != JOB_STATUS_RUNNING) {
                it->report(CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_COMMANDERROR_LEVEL,
                           kNextReports.jobExited, it->formatTag("Job(%s) already exited."));
            } else {
                _KVDataset__KVDatasetMemberIterNextResponse answer;
                if (it->forward(kNextReports, soap_call___KVDatasetHttp__KVDatasetMemberIterNext,
                                request, answer, &client)) {
                    // A deep copy: the answer goes with the loopback context.
                    auto* members = soap_new_KVDataset__ArrayOfDatasetMemberInfo(soap);
                    // If the child sent no members, the response still gets an empty array rather
                    // than null.
                    if (members != nullptr && answer.Members != nullptr) {
                        for (const KVDataset__DatasetMemberInfo* entry :
                             answer.Members->DatasetMemberInfo) {
                            auto* copy = soap_new_KVDataset__DatasetMemberInfo(soap);
                            // Out of memory ends the copying, and the entries copied so far remain
                            // in the answer.
                            if (copy == nullptr) break;
                            copy->StorageResources =
                                soap_new_KVCommon__ArrayOfKVStorageResource(soap);
                            if (entry != nullptr && entry->StorageResources != nullptr &&
                                copy->StorageResources != nullptr) {
                                for (const KVCommon__KVStorageResource* resource :
                                     entry->StorageResources->KVStorageResource) {
                                    auto* r = soap_new_KVCommon__KVStorageResource(soap);
                                    // A missing resource is left out of the list, whereas a
                                    // missing entry above still adds an empty one, so the entries
                                    // keep their count and order.
                                    if (r == nullptr || resource == nullptr) continue;
                                    r->ResourceType = resource->ResourceType;
                                    r->ResourceName =
                                        resource->ResourceName != nullptr
                                            ? soap_strdup(soap, resource->ResourceName)
                                            : nullptr;
                                    copy->StorageResources->KVStorageResource.push_back(r);
                                }
                            }
                            members->DatasetMemberInfo.push_back(copy);
                        }
                    }
                    response.Members = members;
                }
            }
        }
    }
    Iteration::release(client);
    ret = it->finish(true);
    // The Iteration is held by a plain pointer here, so a return added between the prologue and
    // this line would have to delete it too.
    delete it;
    return ret;
}

int __KVDatasetHttp__KVDatasetMemberIterEnd(struct soap* soap,
                                            _KVDataset__KVDatasetMemberIterEnd* request,
                                            _KVDataset__KVDatasetMemberIterEndResponse& response) {
    Iteration* it = nullptr;
    int ret = beginIteration(soap, "__KVDatasetHttp__KVDatasetMemberIterEnd",
                             KVAPI_DATASET_MEMBER_ITER_END, &response.Message, &it);
    if (ret != 0) return ret;
    struct soap* client = nullptr;
    bool stop = false;
    if (request == nullptr || request->Tag == nullptr || request->Tag[0] == '\0') {
        it->report(CRBL_ERROR_INVALID_ARGUMENTS, CRBL_COMMANDERROR_LEVEL, kEndReports.emptyTag,
                   "Empty tag may not be specified.");
    } else if (!daemonMaster) {
        it->runInChild(kEndReports, KVAPI_DATASET_MEMBER_ITER_END, request, response);
    } else {
        it->m_tag = request->Tag;
        // A job that is found but no longer running is not an error: there is nothing left to end,
        // and the operation answers without a report.
        if (it->findJob(kEndReports) && statusOf(it->m_job) == JOB_STATUS_RUNNING) {
            // Set before forwarding, so the child is stopped even when the forwarded call fails.
            stop = true;
            _KVDataset__KVDatasetMemberIterEndResponse answer;
            it->forward(kEndReports, soap_call___KVDatasetHttp__KVDatasetMemberIterEnd, request,
                        answer, &client);
        }
    }
    Iteration::release(client);
    ret = it->finish(false);
    // finish was told not to stop the child, because End stops it here after success and failure
    // alike. The tag is known to be non-null, since stop is set only after the check above.
    if (stop) Job::stop(request->Tag);
    delete it;
    return ret;
}
