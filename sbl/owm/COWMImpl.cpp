#include "sbl/owm/COWMImpl.h"

#include <string.h>
#include <strings.h>

#include "common/outside_steps.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmElem.h"

namespace {

constexpr int kPassed = 1;
constexpr int kReconnectErrno = 113;
constexpr int kUnknownObjectErrno = 21041;
constexpr int kSends = 3;
constexpr int kServerInfoFailed = 16;
constexpr int kRefreshFailed = 57;
constexpr int kNotSupported = 51;
// The outcomes of an access check that decided.
constexpr int kAllowed = 0;
constexpr int kDenied = 6;
// A passed check whose result word is neither "allow" nor "deny": not decided.
constexpr int kUndecided = CRBL_ERROR_UNKNOWN;

// Traces the element as text under a label ("INPUT %s\n", "OUPUT %s\n").
void traceElement(const char* format, qa_elem_t* elem) {
    if (!CrblTraceWrites(CRBL_VERBOSE_LEVEL)) return;
    char* text = qa_elem_sprintf(elem);
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, format, text != nullptr ? text : "");
    qa_free(text);
}

// outer holding middle holding leaf with the name.
qa_elem_t* twoLevels(const char* outer, const char* middle, const char* leaf,
                     const std::string& name) {
    qa_elem_t* top = qa_elem_new(outer);
    qa_elem_t* mid = qa_elem_new(middle);
    qa_child_add_string(mid, leaf, name.c_str());
    qa_child_add(top, mid);
    return top;
}

}  // namespace

COWMImpl::COWMImpl(const OwmServerRecord& record)
    : serverHandle(record.serverHandle),
      serverName(record.serverName),
      userName(record.userName),
      password(record.password),
      timeout(record.timeout),
      versionText(record.versionText),
      port(record.port),
      useHttps(record.useHttps) {}

COWMImpl::~COWMImpl() {
    explicit_bzero(password.data(), password.size());
}

void COWMImpl::connect() {
    serverHandle = openOwmConnection("COWMImpl::connect", serverName, userName, password, port,
                                     useHttps, timeout);
}

int COWMImpl::disconnect() {
    if (serverHandle == nullptr) return 0;
    int result = qa_server_close(serverHandle);
    serverHandle = nullptr;
    return result;
}

qa_elem_t* COWMImpl::makeHostIdentifier(const std::string& name) {
    return twoLevels("host-identifier", "host-resource", "host-name", name);
}

qa_elem_t* COWMImpl::makeVolumeIdentifier(const std::string& name) {
    return twoLevels("volume-identifier-name-or-id", "volume-name-or-id", "volume-name", name);
}

qa_elem_t* COWMImpl::makeLunIdentifier(const std::string& name) {
    return twoLevels("lun-identifier-name-or-id", "lun-name-or-id", "lun-name", name);
}

qa_elem_t* COWMImpl::makeAggregateIdentifier(const std::string& name) {
    return twoLevels("aggregate-identifier-name-or-id", "aggregate-name-or-id", "aggregate-name",
                     name);
}

qa_elem_t* COWMImpl::makeQtreeIdentifier(const std::string& name) {
    return twoLevels("qtree-identifier-name-or-id", "qtree-name-or-id", "qtree-name", name);
}

int COWMImpl::checkResults(qa_elem_t* reply) {
    if (qa_results_status(reply) == 1) return kPassed;
    int serverErrno = static_cast<int>(qa_results_errno(reply));
    if (serverErrno == kReconnectErrno) {
        // The server dropped the session: the next call goes over a new connection.
        disconnect();
        connect();
    }
    return serverErrno;
}

int COWMImpl::executeRbacApi(qa_elem_t* request) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "OwmRbac::executeRbacApi:");
    qa_elem_t* reply = nullptr;
    int outcome = 0;
    for (int sent = 0; sent < kSends; ++sent) {
        traceElement("INPUT %s\n", request);
        qa_elem_free(reply);
        kv_outside_step();
        reply = qa_server_invoke_elem(serverHandle, request);
        traceElement("OUPUT %s\n", reply);
        try {
            outcome = checkResults(reply);
        } catch (...) {
            qa_elem_free(reply);
            throw;
        }
        if (outcome == kPassed || outcome == kUnknownObjectErrno) break;
    }
    if (outcome != kPassed) {
        failureReason = owm::textOf(qa_results_reason(reply));
        OWM_TRACE2(CRBL_VERBOSE_LEVEL,
                   "OwmRbac::executeRbacApi:rbac-access-check failed reason: %s",
                   failureReason.c_str());
        qa_elem_free(reply);
        return outcome;
    }
    const std::string result = owm::textOf(qa_child_get_string(reply, "result"));
    qa_elem_free(reply);
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "OwmRbac::executeRbacApi:rbac-access-check success result: %s",
               result.c_str());
    if (strcasecmp(result.c_str(), "allow") == 0) return kAllowed;
    if (strcasecmp(result.c_str(), "deny") == 0) return kDenied;
    failureReason = result;
    return kUndecided;
}

int COWMImpl::executeDatasetApi(qa_elem_t* request, qa_elem_t*& reply) {
    // 2, 4 and 5 are worth another attempt; 4 also stands for "not sent yet".
    int outcome = 4;
    reply = nullptr;
    for (int attempts = 0; (outcome == 2 || outcome == 4 || outcome == 5) && attempts < kSends;
         ++attempts) {
        traceElement("INPUT %s\n", request);
        qa_elem_free(reply);
        kv_outside_step();
        reply = qa_server_invoke_elem(serverHandle, request);
        outcome = checkResults(reply);
        traceElement("OUPUT %s\n", reply);
    }
    if (outcome == kPassed) return 0;
    if (outcome == 2 || outcome == 4 || outcome == 5)
        OWM_TRACE2(CRBL_VERBOSE_LEVEL, "OwmRbac::executeDatasetApi failed reason: %s",
                   owm::textOf(qa_results_reason(reply)).c_str());
    return outcome;
}

bool COWMImpl::send(qa_elem_t* request, qa_elem_t*& reply, int& serverErrno, std::string& reason) {
    int result;
    try {
        result = executeDatasetApi(request, reply);
    } catch (...) {
        qa_elem_free(reply);
        qa_elem_free(request);
        throw;
    }
    qa_elem_free(request);
    if (result == 0) return true;
    reason = owm::textOf(qa_results_reason(reply));
    serverErrno = static_cast<int>(qa_results_errno(reply));
    qa_elem_free(reply);
    reply = nullptr;
    return false;
}

void COWMImpl::getServerInfo(std::string& hostName, std::string& version,
                             std::string& operatingSystem) {
    qa_elem_t* request = qa_elem_new("owm-about");
    qa_elem_t* reply = nullptr;
    std::string reason;
    int serverErrno = 0;
    if (!send(request, reply, serverErrno, reason)) {
        OWM_TRACE1(CRBL_VERBOSE_LEVEL, "Unable to get OWM server information Error: %s",
                   reason.c_str());
        OWM_ERROR(kServerInfoFailed, serverErrno, reason.c_str());
    }
    version = owm::textOf(qa_child_get_string(reply, "version"));
    hostName = owm::textOf(qa_child_get_string(reply, "host-name"));
    operatingSystem = owm::textOf(qa_child_get_string(reply, "operating-system"));
    qa_elem_free(reply);
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "OWM has '%s' version", version.c_str());
}

void COWMImpl::qapi_owm_object_refresh(const std::string& objectNameOrId,
                                       const OwmTextList* monitorNames) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_owm_object_refresh: object: %s",
               objectNameOrId.c_str());
    traceQapiCall("owm-object-refresh", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("owm-object-refresh");
    qa_child_add_string(request, "object-name-or-id", objectNameOrId.c_str());
    if (monitorNames != nullptr) {
        qa_elem_t* names = qa_elem_new("monitor-names");
        for (const std::string& name : *monitorNames)
            qa_child_add_string(names, "monitor-name", name.c_str());
        qa_child_add(request, names);
    }
    qa_elem_t* reply = nullptr;
    std::string reason;
    int serverErrno = 0;
    if (!send(request, reply, serverErrno, reason)) {
        OWM_TRACE2(CRBL_VERBOSE_LEVEL,
                   "COWMImpl::qapi_owm_object_refresh: error number %d, reason: %s", serverErrno,
                   reason.c_str());
        OWM_ERROR(kRefreshFailed, objectNameOrId.c_str(), serverErrno, reason.c_str());
    }
    qa_elem_free(reply);
}

void COWMImpl::refuse(const char* function, const char* api) const {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "%s is not supported in OWM version = %s", function,
               getVersion().c_str());
    OWM_ERROR(kNotSupported, api, versionText.c_str());
}

void COWMImpl::listEnd(const char* api, const std::string& tag, int subComponent,
                       const char* failTrace, int code) {
    qa_elem_t* request = qa_elem_new(api);
    qa_child_add_string(request, "tag", tag.c_str());
    call(request, subComponent, failTrace, [&](int serverErrno, const std::string& reason) {
        OWM_ERROR(code, tag.c_str(), serverErrno, reason.c_str());
    });
}

void COWMImpl::readStart(qa_elem_t* reply, int32_t& records, std::string& tag) {
    records = owm::integer(reply, "records");
    tag = owm::text(reply, "tag");
}
