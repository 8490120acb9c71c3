// Cluster mode: life cycle and the raw identity query.
#include "sbl/adapter/FilerQuillonHolmrack.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/Operation.h"
#include "sbl/daemon/command_info.h"

#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

FilerQuillonHolmrack::FilerQuillonHolmrack(const char* objName, const char* className)
    : FilerQuillon(objName, className) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack constructor\n");
}

FilerQuillonHolmrack::~FilerQuillonHolmrack() {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack destructor\n");
}

std::string FilerQuillonHolmrack::getFilerName() {
    return m_filerName;
}

int FilerQuillonHolmrack::system_get_infoX(qa_server_t* server, Operation* operation,
                                           std::string& systemName, std::string& serialNumber) {
    const char* api = "holmrack-get";
    qa_elem_t* response = qa_server_invoke(server, api, static_cast<const char*>(nullptr));
    int status = callQuillon(server, nullptr, response, operation, api, "");
    status = testpoint_hitn(status, kTestpointComponent, api, __FILE__, __LINE__);
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillonHOLMRACK::system_get_infoX: Failed %s \n",
                  failureReason(response));
        qa_elem_free(response);
        return status;
    }
    const int missing = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_QUILLON_API_ERROR);
    qa_elem_t* info = qa_elem_child(qa_elem_child(response, "attributes"), "holmrack-info");
    const char* name = qa_child_get_string(info, "holmrack-name");
    const char* uuid = qa_child_get_string(info, "uuid");
    const char* aggregate = qa_child_get_string(
        qa_elem_child(qa_elem_child(info, "holmrack-aggr-info-list"), "holmrack-aggr-info"),
        "aggr-name");
    if (name == nullptr) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve "
                  "holmrack-name \n");
        status = missing;
    } else if (uuid == nullptr) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve uuid \n");
        status = missing;
    } else {
        systemName = name;
        serialNumber = uuid;
        if (aggregate == nullptr && operation != nullptr &&
            operation->getCmdType() == CONFIG_AUTH_SET) {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHOLMRACK::system_get_infoX: Failed could not retrieve "
                      "aggr-name \n");
            status =
                CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_AGGR_NOT_ASSIGNED);
        } else {
            FQH_TRACE(CRBL_INFO_LEVEL,
                      "FilerQuillonHolmrack::system_get_infoX: system name: %s SN: %s\n", name,
                      uuid);
        }
    }
    qa_elem_free(response);
    return status;
}
