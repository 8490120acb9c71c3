// The steps every web-service operation of kelvaned shares: the command record of a request,
// the status message its response carries, the job that runs the command and the SOAP return
// code the operation answers with. The dataset service's builder and return-code map are the
// reference form; the discovery, provisioning and snapshot groups use the helpers below with
// their own record builders (KvapiDiscovery, KvapiProvision, KvapiSnapshot).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct soap;
struct command_info;
class Job;
class KVCommon__KVMessage;

// SOAP return code of an operation that is declared but not served: the runtime answers it
// with a fault.
constexpr int KVAPI_NOT_IMPLEMENTED = -1;
// SOAP return code of the handler's own failures before the command runs.
constexpr int KVAPI_SOAP_FAILURE = 11;

// Trace component of the web-service handlers and their groups (modules).
constexpr int KVAPI_TRACE_COMPONENT = 12;
enum {
    KVAPI_MODULE_DATASET = 1,
    KVAPI_MODULE_ADMIN = 3,
    KVAPI_MODULE_SNAPSHOT = 5,
    KVAPI_MODULE_CLONESPLIT = 6
};

// "KVAPI handler": the source of the messages a handler writes about its own refusals.
extern const char* const KVAPI_HANDLER_SOURCE;

class KvapiDataset {
  public:
    // A zeroed record in the context's memory, output and errors to the standard streams,
    // cmd_line a copy of the text and request the decoded request: 0, or 11 when the record or
    // its text cannot be allocated (nothing is handed back then).
    static int build_command_info(struct soap* soap, command_info** record, const char* cmdText,
                                  void* request);
    // 0 -> 0, 401 -> 401, anything else -> 11.
    static int translateToSoapReturnCode(int status);
};

namespace kvapi {

// Where a record builder keeps what it allocates: the request's SOAP memory (released with
// the context), or the heap for records the job releases with free_command_info.
class RecordMemory {
  public:
    explicit RecordMemory(struct soap* soap, bool heap = false) : m_soap(soap), m_heap(heap) {}
    command_info* newRecord();
    char* copy(const char* text);
    char* copy(const std::string& text) { return copy(text.c_str()); }
    char** newNames(int count);
    // Releases a record of this memory (heap records only; SOAP memory goes with the context).
    void release(command_info* record);
    bool heap() const { return m_heap; }
    struct soap* soap() const {
        return m_soap;
    }

  private:
    struct soap* m_soap;
    bool m_heap;
};

// The element list `type` of the record holds the names, in order (copied): 0, or 2 when out of
// memory. A list set before is replaced.
int setElementList(RecordMemory& memory, command_info* record, int type,
                   const std::vector<std::string>& names);
// The same for names the caller keeps alive (stored without copying).
int setElementListNoCopy(RecordMemory& memory, command_info* record, int type,
                         const std::vector<char*>& names);

// A new status message in the context; with severity >= 0 that severity is set.
KVCommon__KVMessage* newMessage(struct soap* soap, int severity);
// Writes a handler's own failure into the message: number, severity, source, exit status of
// the code, text.
void setFailure(struct soap* soap, KVCommon__KVMessage* message, int number, int severity, int code,
                const char* text, bool withSource = true);
// Sets an integer member of the message (allocated in the context when absent).
void setMessageInt(struct soap* soap, int** slot, int value);

// Submits the job: the command type, the record and its release function, the result object,
// no release of it, the flag. 0 or crbl_create_job's status; the tag when asked for.
// What an operation that is declared but not served returns (-1). The runtime would take a bare
// -1 for a lost connection and close it unanswered; this notes it for the daemon's serving loop
// (kvx_note_not_implemented), which sends a fault instead.
int notImplemented();

// Whether the request's authenticated user started the job.
bool callerOwnsJob(const struct soap* soap, const Job* job);
// The caller's job of that tag: a job another user started is not found (traced under module).
Job* callersJob(struct soap* soap, const char* tag, int module);
// For a tag callersJob did not find: whether the daemon ended the caller's job of that tag
// because its result was not collected in time, with the answer's text.
bool endedUncollected(struct soap* soap, const char* tag, std::string* text);
// The master's job of an asynchronous operation forgets the result object the master is about
// to free: only the child daemon's copy is ever filled and read.
void forgetJobResult(const char* tag);

int execute_and_return(struct soap* soap, int cmdType, command_info* record,
                       void (*freeRecord)(void*), void* result, uint32_t flag,
                       char** tag = nullptr);

// The first steps of an operation: trace "<name>() starting.", authenticate, create the
// response's status message (without a severity). 0, the authentication's status, or 11 when
// the message cannot be created.
int beginOperation(struct soap* soap, int module, const char* name, KVCommon__KVMessage** message);
// After the record builder: a built record runs as a synchronous job with the response as its
// result; a refusal (status, text) or a failed submission ("ERROR: api execution failed") goes
// into the message: number 1, severity 3, source, the exit status of the status.
void finishSyncOperation(struct soap* soap, int module, const char* name, int cmdType,
                         command_info* record, int status, const char* text, void* response,
                         KVCommon__KVMessage* message);

// A synchronous operation whose refusals are answered in the message (SOAP status 0).
template <class Request, class Response, class Build>
int syncOperation(struct soap* soap, int module, const char* name, int cmdType, Request* request,
                  Response& response, Build build) {
    int ret = beginOperation(soap, module, name, &response.Message);
    if (ret != 0) return ret;
    command_info* record = nullptr;
    const char* text = nullptr;
    int status = build(soap, request, &record, &text);
    finishSyncOperation(soap, module, name, cmdType, record, status, text, &response,
                        response.Message);
    return 0;
}

}  // namespace kvapi
