// The storage API adapter of a storage system in classic mode: every request is an element tree
// of the client library, sent on the server handle the storage-system object opened and checked
// by FilerQuillon::callQuillon. This part holds the life cycle (init with its version checks)
// and the system-information operations; the operation families are added beside it.
//
// How a classic operation is written (every family follows it unless its own rules differ):
//   1. trace the operation, getTracePrefix(), the API name and the arguments at level 5;
//   2. build the request with qa_elem_new and the qa_child_add_* adders (or none: a call
//      without arguments is sent by its name alone);
//   3. status = invoke("operation_name", "api-name", request, response);
//   4. on failure: reportError(status, CRBL_ADMINERROR_LEVEL, <message number>, "<text>",
//      ..., failureReason(response));
//   5. on success read the result elements of response;
//   6. qa_elem_free(response) and qa_elem_free(request) on every path; answer the status.
#ifndef SBL_ADAPTER_FILERQUILLONCLASSIC_H
#define SBL_ADAPTER_FILERQUILLONCLASSIC_H

#include <string>

#include "sbl/adapter/FilerQuillon.h"

class FilerQuillonClassic : public FilerQuillon {
  public:
    FilerQuillonClassic(const char* objName, const char* className);
    ~FilerQuillonClassic() override;

    std::string getFilerName() override;
    using FilerQuillon::init;
    int init(Operation* operation, const std::string& filerName, const std::string& user,
             const std::string& password, qa_server_t* server) override;
    int deinit() override;  // 218001
    std::string getFlavourName() override;

    int system_get_cadmosi_version(int32_t& major, int32_t& minor) override;
    int system_get_version(std::string& version) override;
    // Always 0; the numbers keep their values when the version text cannot be read.
    int system_get_version(int32_t& major, int32_t& minor, int32_t& patch) override;
    int system_get_info(Operation* operation, std::string& systemName,
                        std::string& serialNumber) override;
    int system_get_name_serialnum(std::string& systemName, std::string& serialNumber) override;

    // The raw identity query of a classic system on an open handle: 0, the call's status, or
    // 241622 when the answer lacks the name or the serial number.
    static int system_get_infoX(qa_server_t* server, Operation* operation, std::string& systemName,
                                std::string& serialNumber);

  protected:
    // Steps 2 to 4 of a classic operation: traces request (null: the call apiName without
    // arguments, sent by name) as the request of operationName, sends it on the adapter's
    // handle and checks the answer. response receives the last answer, which the caller frees
    // whatever the status.
    int invoke(const char* operationName, const char* apiName, qa_elem_t* request,
               qa_elem_t*& response);
};

#endif  // SBL_ADAPTER_FILERQUILLONCLASSIC_H
