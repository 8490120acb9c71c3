// The frame of every web-service operation (see KvapiDataset.h).
#include "sbl/services/KvapiDataset.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/sblapi.h"
#include "soap/soapH.h"

const char* const KVAPI_HANDLER_SOURCE = "KVAPI handler";

#define DS_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_DATASET, __VA_ARGS__)

int KvapiDataset::build_command_info(struct soap* soap, command_info** record, const char* cmdText,
                                     void* request) {
    DS_TRACE(CRBL_DEBUG_LEVEL, "KvapiDataset::build_command_info() starting.");
    int status = 0;
    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    if (!built) {
        DS_TRACE(CRBL_FATALERROR_LEVEL,
                 "KvapiDataset::build_command_info(). Failed to allocate memory for pcmd_info.");
        status = CRBL_ERROR_NO_MEMORY;
    } else if (!(built->cmd_line = memory.copy(cmdText ? cmdText : ""))) {
        DS_TRACE(CRBL_FATALERROR_LEVEL,
                 "KvapiDataset::build_command_info(). Failed to allocate memory for "
                 "pcmd_info->cmd_line.");
        status = CRBL_ERROR_NO_MEMORY;
    } else {
        built->request = request;
        *record = built;
    }
    DS_TRACE(CRBL_DEBUG_LEVEL, "KvapiDataset::build_command_info() done. ret val = %d.", status);
    return translateToSoapReturnCode(status);
}

int KvapiDataset::translateToSoapReturnCode(int status) {
    int result = status == 0 ? 0 : status == 401 ? 401 : KVAPI_SOAP_FAILURE;
    DS_TRACE(CRBL_DEBUG_LEVEL,
             "KvapiDataset::translateToSoapReturnCode() done. crbl ret: %d,soap ret: %d.\n", status,
             result);
    return result;
}

namespace kvapi {

command_info* RecordMemory::newRecord() {
    command_info* record =
        m_heap ? static_cast<command_info*>(calloc(1, sizeof(command_info)))
               : static_cast<command_info*>(soap_malloc(m_soap, sizeof(command_info)));
    if (!record) return nullptr;
    memset(record, 0, sizeof(*record));
    record->output = stdout;
    record->errors = stderr;
    return record;
}

char* RecordMemory::copy(const char* text) {
    if (!text) return nullptr;
    return m_heap ? strdup(text) : soap_strdup(m_soap, text);
}

char** RecordMemory::newNames(int count) {
    size_t size = sizeof(char*) * static_cast<size_t>(count > 0 ? count : 1);
    char** names =
        m_heap ? static_cast<char**>(malloc(size)) : static_cast<char**>(soap_malloc(m_soap, size));
    if (names) memset(names, 0, size);
    return names;
}

void RecordMemory::release(command_info* record) {
    if (m_heap) free_command_info(record);
}

namespace {

template <class Name>
int fillList(RecordMemory& memory, command_info* record, int type, const std::vector<Name>& names,
             char* (*take)(RecordMemory&, const Name&)) {
    cmd_element& element = record->cmd_elements[type];
    if (memory.heap() && element.names) {
        for (int32_t i = 0; i < element.count; ++i) free(element.names[i]);
        free(element.names);
    }
    element.names = nullptr;
    element.count = 0;
    element.type = type;
    char** list = memory.newNames(static_cast<int>(names.size()));
    if (!list) return CRBL_ERROR_NO_MEMORY;
    element.names = list;
    for (const Name& name : names) {
        char* taken = take(memory, name);
        if (!taken) return CRBL_ERROR_NO_MEMORY;
        list[element.count++] = taken;
    }
    return 0;
}

char* copyName(RecordMemory& memory, const std::string& name) {
    return memory.copy(name);
}
char* keepName(RecordMemory&, char* const& name) {
    return name;
}

}  // namespace

int setElementList(RecordMemory& memory, command_info* record, int type,
                   const std::vector<std::string>& names) {
    return fillList<std::string>(memory, record, type, names, copyName);
}

int setElementListNoCopy(RecordMemory& memory, command_info* record, int type,
                         const std::vector<char*>& names) {
    return fillList<char*>(memory, record, type, names, keepName);
}

KVCommon__KVMessage* newMessage(struct soap* soap, int severity) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
    if (message && severity >= 0) {
        setMessageInt(soap, &message->severity, severity);
        if (!message->severity) return nullptr;
    }
    return message;
}

void setMessageInt(struct soap* soap, int** slot, int value) {
    if (!*slot) *slot = static_cast<int*>(soap_malloc(soap, sizeof(int)));
    if (*slot) **slot = value;
}

void setFailure(struct soap* soap, KVCommon__KVMessage* message, int number, int severity, int code,
                const char* text, bool withSource) {
    if (!message) return;
    setMessageInt(soap, &message->messageNumber, number);
    setMessageInt(soap, &message->severity, severity);
    if (withSource) message->source = soap_strdup(soap, KVAPI_HANDLER_SOURCE);
    message->returnCode = ErrorReport::exitStatusOfCode(code);
    message->text = soap_strdup(soap, text ? text : "");
}

int beginOperation(struct soap* soap, int module, const char* name, KVCommon__KVMessage** message) {
    CrblTrace(CRBL_DEBUG_LEVEL, KVAPI_TRACE_COMPONENT, module, "%s() starting.", name);
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    *message = newMessage(soap, -1);
    return *message ? 0 : KVAPI_SOAP_FAILURE;
}

void finishSyncOperation(struct soap* soap, int module, const char* name, int cmdType,
                         command_info* record, int status, const char* text, void* response,
                         KVCommon__KVMessage* message) {
    if (status == 0) {
        status =
            execute_and_return(soap, cmdType, record, nullptr, response, JOB_INPUT_SYNC_REQUEST);
        if (status != 0) text = "ERROR: api execution failed";
    }
    if (status == 0) return;
    CrblTrace(CRBL_COMMANDERROR_LEVEL, KVAPI_TRACE_COMPONENT, module, "%s(): %s", name,
              text ? text : "");
    setFailure(soap, message, 1, CRBL_COMMANDERROR_LEVEL, status, text);
}

int notImplemented() {
    kvx_note_not_implemented();
    return KVAPI_NOT_IMPLEMENTED;
}

bool callerOwnsJob(const struct soap* soap, const Job* job) {
    return soap && job && soap->userid && job->m_user == soap->userid;
}

Job* callersJob(struct soap* soap, const char* tag, int module) {
    Job* job = nullptr;
    Job::find(tag, &job);
    if (job != nullptr && !callerOwnsJob(soap, job)) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, KVAPI_TRACE_COMPONENT, module,
                  "job %s is not the caller's", tag);
        return nullptr;
    }
    if (job != nullptr) {
        Job::lock(job);
        job->noteCallerCall();
        Job::unlock(job);
    }
    return job;
}

bool endedUncollected(struct soap* soap, const char* tag, std::string* text) {
    if (!soap || !soap->userid || !Job::endedUncollected(tag, soap->userid)) return false;
    char line[128];
    snprintf(line, sizeof line, JOB_RESULT_NOT_COLLECTED_TEXT, JOB_CLI_STATUS_IDLE_SECONDS);
    *text = line;
    return true;
}

void forgetJobResult(const char* tag) {
    Job* job = nullptr;
    if (tag == nullptr || Job::find(tag, &job) != 0 || job == nullptr) return;
    Job::lock(job);
    job->m_input.out_arg = nullptr;
    Job::unlock(job);
}

int execute_and_return(struct soap* soap, int cmdType, command_info* record,
                       void (*freeRecord)(void*), void* result, uint32_t flag, char** tag) {
    job_input input{};
    input.cmd_type = cmdType;
    input.in_arg = record;
    input.free_inarg = freeRecord;
    input.out_arg = result;
    input.free_outarg = nullptr;
    input.flag = flag;
    char* jobTag = nullptr;
    int ret = crbl_create_job(soap, &input, &jobTag);
    if (tag) *tag = jobTag;
    return ret;
}

}  // namespace kvapi
