// Classic mode: the storage-failover (cf) configuration of a storage system (enabled or not,
// partner, state, cf mode), the failover state table, and phone-home events.
#include <string>

#include "log/trace.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

using classiccall::kBadArgument;
using classiccall::orEmpty;
using classiccall::text;

namespace {

// A call that passed without naming the partner.
constexpr int kNoPartner = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, 2);

// The storage system's event log takes the description as one line: tabs and line ends go,
// the words on either side of them join.
std::string oneLine(const char* description) {
    std::string line;
    for (const char* p = orEmpty(description); *p != '\0'; ++p)
        if (*p != '\t' && *p != '\n') line += *p;
    return line;
}

}  // namespace

std::string FilerQuillonClassic::getCfStateName(int32_t code) {
    if (code < 0 || code >= QUILLON_CF_STATE_COUNT) {
        FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonClassic::getCfStateName: no failover state %d\n", code);
        return kQuillonCfStateNames[0];
    }
    return kQuillonCfStateNames[code];
}

int32_t FilerQuillonClassic::getCfStateCode(const std::string& name) {
    for (int32_t code = 0; code < QUILLON_CF_STATE_COUNT; ++code)
        if (name == kQuillonCfStateNames[code]) return code;
    return 0;
}

int FilerQuillonClassic::homecall_send(QuillonHcalMessage* message) {
    const char* api = "ems-homecall-log";
    const char* format = "Failed to send home-call message to %s : %s\n";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::homecall_send: %s %s event %d\n",
              m_tracePrefix.c_str(), api, message != nullptr ? message->eventId : 0);
    if (message == nullptr) {
        return refuseReported("homecall_send", "no event given", 1130, format, m_filerName.c_str(),
                              "no event given");
    }
    const std::string description = oneLine(message->eventDescription);
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "app-version", orEmpty(message->appVersion));
    qa_child_add_string(request, "home-call", message->homeCall ? "true" : "false");
    qa_child_add_string(request, "category", orEmpty(message->category));
    qa_child_add_string(request, "computer-name", orEmpty(message->computerName));
    qa_child_add_string(request, "event-description", description.c_str());
    qa_child_add_int(request, "event-id", message->eventId);
    qa_child_add_string(request, "event-source", orEmpty(message->eventSource));
    qa_child_add_int(request, "log-level", message->logLevel);
    return callReported("homecall_send", api, request, 1130, format, m_filerName.c_str());
}

int FilerQuillonClassic::cf_get_partner(std::string& partner) {
    const char* api = "cf-get-partner";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cf_get_partner: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("cf_get_partner", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1897,
                    "Failed to get partner storage system for %s : %s\n", m_filerName.c_str(),
                    failureReason(response));
    } else if (const char* name = qa_child_get_string(response, "partner")) {
        partner = name;
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cf_get_partner: %s: partner %s\n",
                  m_filerName.c_str(), name);
    } else {
        // A system in no failover pair: the caller knows what that means.
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::cf_get_partner: %s has no partner\n",
                  m_filerName.c_str());
        status = kNoPartner;
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::get_cf_status(QuillonCfStatus& cfStatus) {
    const char* api = "cf-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_cf_status: %s %s\n", m_tracePrefix.c_str(),
              api);
    qa_elem_t* response = nullptr;
    int status = invokeReported("get_cf_status", api, nullptr, response, 1205,
                                "Failed to get cluster failover status on storage system %s : %s\n",
                                m_filerName.c_str());
    if (status == 0) {
        cfStatus.enabled = qa_child_get_bool(response, "is-enabled", 0) != 0;
        // An enabled pair that names no state reads as the table's empty name.
        const std::string state = text(response, "state");
        cfStatus.state = cfStatus.enabled ? getCfStateCode(state) : 0;
        cfStatus.partner = text(response, "partner");
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::get_cf_status: %s: %s partner %s state %s (%d)\n",
                  m_filerName.c_str(), cfStatus.enabled ? "enabled" : "disabled",
                  cfStatus.partner.c_str(), cfStatus.enabled ? state.c_str() : "-", cfStatus.state);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::get_cfmode(std::string& cfmode) {
    const char* api = "fcp-get-cfmode";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_cfmode: %s %s\n", m_tracePrefix.c_str(),
              api);
    qa_elem_t* response = nullptr;
    int status =
        invokeReported("get_cfmode", api, nullptr, response, 2812,
                       "Failed to get cfmode on storage system %s : %s\n", m_filerName.c_str());
    if (status == 0) {
        cfmode = text(response, "fcp-cfmode");
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_cfmode: %s: %s\n", m_filerName.c_str(),
                  cfmode.c_str());
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::get_cfstatus(bool& enabled) {
    const char* api = "cf-status";
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_cfstatus: %s %s\n", m_tracePrefix.c_str(),
              api);
    qa_elem_t* response = nullptr;
    int status = invoke("get_cfstatus", api, nullptr, response);
    if (status != 0) {
        // The igroup object asks before it enables ALUA and goes on without failover.
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::get_cfstatus: Filer is not Clustered");
    } else {
        enabled = qa_child_get_bool(response, "is-enabled", 0) != 0;
    }
    qa_elem_free(response);
    return status;
}
