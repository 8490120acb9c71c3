// Cluster mode: API version, release text and numbers, and the identity of the holmrack.
#include <stdio.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "qapi_cluster/QapiIf_holmrack.h"
#include "qapi_cluster/QapiIf_system.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"

#define FQH_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONHOLMRACK, __VA_ARGS__)

using namespace QapiNS_filer;

namespace {

const char* reasonOf(const apiResult& result) {
    return result.reason.empty() ? "Testpoint error" : result.reason.c_str();
}

}  // namespace

int FilerQuillonHolmrack::system_get_cadmosi_version(int32_t& major, int32_t& minor) {
    const char* api = "system-get-cadmosi-version";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::system_get_cadmosi_version: started:\n");
    if (m_setUpFromIdentity && FilerIdentity::apiVersion(m_mgmtInterface, major, minor)) {
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::major : %d minor:%d (known)\n", major,
                  minor);
        return 0;
    }
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::system_get_cadmosi_version: %s %s\n",
              m_tracePrefix.c_str(), api);
    QapiIf_system sysIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_system::system_get_cadmosi_version_Response resp;
    apiResult result;
    int status =
        call_qapi(api, result, &sysIf, &QapiIf_system::qapi_system_get_cadmosi_version, &resp);
    if (status == 0) {
        resp.get_major_version(major);
        resp.get_minor_version(minor);
        FilerIdentity::setApiVersion(m_mgmtInterface, major, minor);
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::major : %d minor:%d\n", major, minor);
    } else {
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::system_get_cadmosi_version: failed %d reason %s\n", status,
                  result.reason.c_str());
    }
    resp.clear();
    return status;
}

int FilerQuillonHolmrack::system_get_version(std::string& version) {
    const char* api = "system-get-version";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::system_get_version: started:\n");
    std::string known;
    if (m_setUpFromIdentity && FilerIdentity::release(m_mgmtInterface, known)) {
        version = known;
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCMode::version : %s (known)\n", version.c_str());
        return 0;
    }
    FQH_TRACE(CRBL_INFO_LEVEL, "FilerQuillon::system_get_version: %s %s\n", m_tracePrefix.c_str(),
              api);
    QapiIf_system sysIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_system::system_get_version_Response resp;
    apiResult result;
    int status = call_qapi(api, result, &sysIf, &QapiIf_system::qapi_system_get_version, &resp);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 9015,
                    "Failed to get Cadmos version on storage system %s : %s\n", m_filerName.c_str(),
                    reasonOf(result));
    } else {
        // An answer without a version text leaves the caller's text as it was.
        std::string text;
        if (resp.get_version(text)) {
            version = text;
            FilerIdentity::setRelease(m_mgmtInterface, version);
        }
        bool clustered = false;
        if (resp.get_is_clustered(clustered))
            FilerIdentity::setClustered(m_mgmtInterface, clustered);
        FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonCMode::version : %s is_clustered_val:%d\n",
                  version.c_str(), clustered ? 1 : 0);
    }
    resp.clear();
    return status;
}

int FilerQuillonHolmrack::system_get_version(int32_t& major, int32_t& minor, int32_t& patch) {
    static const ReleaseTexts texts{
        .traceModule = SBL_FILERQUILLONHOLMRACK,
        .inside = "Inside FilerQuillonHolmrack::system_get_version\n",
        .regular =
            "FilerQuillonHolmrack::system_get_version: Regular Cadmos Version major "
            "number: %d, minor number: %d Patch version: %d",
        .longer =
            "FilerQuillonHolmrack::system_get_version: Cadmos Version read %zu "
            "characters after Release: major number: %d, minor number: %d Patch "
            "version: %d"};
    std::string text;
    bool found = false;
    const int queried = askReleaseNumbers(text, major, minor, patch, texts, found);
    if (queried != 0 || found) return queried;
    const int noMatch = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MATCH);
    FQH_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonHolmrack::system_get_version: error: %d Couldn't determine Cadmos "
              "Version major and minor numbers %s\n",
              noMatch, text.c_str());
    return noMatch;
}

int FilerQuillonHolmrack::system_get_info(Operation* operation, std::string& systemName,
                                          std::string& serialNumber) {
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::system_get_version: started:\n");
    return reportedSystemInfo(operation, systemName, serialNumber, SBL_FILERQUILLONHOLMRACK,
                              "FilerQuillonHolmrack::system_get_info: %s %s\n", 9016);
}

int FilerQuillonHolmrack::system_get_name_serialnum(std::string& systemName,
                                                    std::string& serialNumber) {
    const char* api = "holmrack-get";
    FQH_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonHolmrack::system_get_name_serialnum: started:\n");
    QapiIf_holmrack holmrackIf(m_connection.get(), false, nullptr, nullptr);
    QapiFields_holmrack::holmrack_get_Request req;
    QapiFields_holmrack::holmrack_get_Response resp;
    apiResult result;
    int status =
        call_qapi(api, result, &holmrackIf, &QapiIf_holmrack::qapi_holmrack_get, &req, &resp);
    QapiTypeDefs::holmrack_info info;
    if (status != 0) {
        FQH_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonHolmrack:system_get_name_serialnum:qapi returned error %d with "
                  "reason - %s\n",
                  result.error_number, result.reason.c_str());
        reportError(status, CRBL_ADMINERROR_LEVEL, 9743,
                    "Failed to get system name and serial num on storage system %s : %s\n",
                    m_filerName.c_str(), reasonOf(result));
    } else if (!resp.get_attributes(info)) {
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::system_get_name_serialnum: Could not retrieve holmrack "
                  "info");
        status = CRBL_ERROR_QUILLON_INTERNAL;
    } else {
        info.get_uuid(serialNumber);
        info.get_holmrack_name(systemName);
        FQH_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonHolmrack::system_get_name_serialnum: systemName %s, "
                  "systemSerialNumber %s\n",
                  systemName.c_str(), serialNumber.c_str());
    }
    req.clear();
    resp.clear();
    return status;
}
