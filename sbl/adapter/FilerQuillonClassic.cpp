// Classic mode: life cycle, version checks and system information.
#include "sbl/adapter/FilerQuillonClassic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

#define FQC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERQUILLONCLASSIC, __VA_ARGS__)

namespace {

constexpr int kUnsupportedVersion =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_NOT_SUPPORTED);

// A small file every classic system has: reading one byte of it tells whether the file
// calls exist.
const char* const kProbeFile = "/vol/vol0/etc/hosts";

}  // namespace

FilerQuillonClassic::FilerQuillonClassic(const char* objName, const char* className)
    : FilerQuillon(objName, className) {
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic constructor\n");
}

FilerQuillonClassic::~FilerQuillonClassic() {
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::~FilerQuillonClassic:\n");
}

std::string FilerQuillonClassic::getFilerName() {
    return m_filerName;
}

std::string FilerQuillonClassic::getFlavourName() {
    return "FilerQuillonClassic";
}

qa_elem_t* FilerQuillonClassic::sendTraced(const char* operationName, qa_elem_t* request) {
    if (!CrblTraceWrites(CRBL_INFO_LEVEL)) return qa_server_invoke_elem(m_server, request);
    // The traced text is the part of the body that goes out: the call is not written twice.
    return qa_server_invoke_elem_seen(
        m_server, request,
        [](const char* text, void* name) {
            FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic:%s in = %s ",
                      static_cast<const char*>(name), text);
        },
        const_cast<char*>(operationName));
}

int FilerQuillonClassic::invoke(const char* operationName, const char* apiName, qa_elem_t* request,
                                qa_elem_t*& response) {
    if (request != nullptr) {
        response = sendTraced(operationName, request);
    } else {
        response = qa_server_invoke(m_server, apiName, static_cast<const char*>(nullptr));
    }
    return callQuillon(m_server, request, response, apiName);
}

int FilerQuillonClassic::refuseLunArgument(int32_t messageNumber, const char* action,
                                           const char* argument) {
    FQC_TRACE(CRBL_ADMINERROR_LEVEL, "FilerQuillonClassic: %s on %s refused: no %s given\n", action,
              m_filerName.c_str(), argument);
    reportError(classiccall::kBadArgument, CRBL_ADMINERROR_LEVEL, messageNumber,
                "Failed to %s on storage system %s : no %s given\n", action, m_filerName.c_str(),
                argument);
    return classiccall::kBadArgument;
}

int FilerQuillonClassic::init(Operation* operation, const std::string& filerName,
                              const std::string& user, const std::string& password,
                              qa_server_t* server) {
    CRBL_ASSERT("" != filerName);
    if (filerName.empty())
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONCLASSIC, CRBL_ERROR_INVALID_ARGUMENTS);
    SblCommon::init();
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::init: started: %s\n", filerName.c_str());
    static const InitTexts texts{
        .traceModule = SBL_FILERQUILLONCLASSIC,
        .loginTrace = "FilerQuillonClassic::init: %s login error - authorization failed\n",
        .contactTrace = "FilerQuillonClassic::init: Unable to contact filer: %s\n",
        .loginMessage = 1108,
        .contactMessage = 1109,
        .unsupportedMessage = 2112,
        .tenantryMessage = 1169,
        .unsupportedTrace =
            "FilerQuillonClassic::init: unsupported CadmosI interface version %d.%d on filer "
            "%s (Cadmos: %s)\nSupported CadmosI version is %d.%d+\nPlease upgrade filer %s "
            "to Cadmos %s or higher.\n",
        .unsupportedStatus = kUnsupportedVersion};
    beginInit(operation, filerName, user);

    if (server == nullptr) {
        // A handle opened here belongs to whoever holds this adapter (getServerHandle), also
        // when its test call failed.
        int status = FilerQuillon::connect(operation, filerName, user, password, server);
        m_server = server;
        if (status != 0) return status;
    }
    m_server = server;
    SetUpFromIdentity setUp(*this, user, password);

    int status = system_get_cadmosi_version(m_apiMajor, m_apiMinor);
    status = testpoint_hitn(status, "FilerQuillonClassic", "system_get_cadmosi_version", __FILE__,
                            __LINE__);
    // The status goes back with its report: an adapter that could not read the API version of
    // its system is not usable.
    if (status != 0) return reportApiVersionFailure(status, texts);

    bool unsupported = apiVersionBelowMinimum();
    if (!unsupported) {
        // Systems that announce a newer API but lack the file calls are as old as those that
        // do not: the probe's own failure report is not the user's business.
        ErrorReportList saved;
        if (operation != nullptr) operation->saveErrorReportList(saved);
        int32_t length = 0;
        char* contents = nullptr;
        int probe = ascii_file_read(kProbeFile, 1, 0, length, contents);
        free(contents);
        if (operation != nullptr) {
            operation->clearErrorReports();
            operation->restoreErrorReportList(saved);
        } else {
            ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        }
        unsupported = CRBL_SUBERROR(probe) == CRBL_ERROR_QUILLON_API_ERROR;
    }
    if (unsupported) return refuseApiVersion(operation, texts);

    // The numbers only refine later requests: a system whose version cannot be read is still
    // usable, and the failed query must not fail the command afterwards.
    status = readOsVersion();
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::init: Filer: %s version: %d %d %d (%d)\n",
              filerName.c_str(), m_osMajor, m_osMinor, m_osPatch, status);
    return 0;
}

int FilerQuillonClassic::deinit() {
    SblCommon::deinit();
    const int status = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLON, CRBL_ERROR_NOT_SUPPORTED);
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "FilerQuillonClassic::deinit: done => %d\n", status);
    return status;
}

int FilerQuillonClassic::system_get_cadmosi_version(int32_t& major, int32_t& minor) {
    const char* api = "system-get-cadmosi-version";
    if (m_setUpFromIdentity && FilerIdentity::apiVersion(m_mgmtInterface, major, minor)) {
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::system_get_cadmosi_version: %d.%d (known)\n", major, minor);
        return 0;
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_cadmosi_version: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("system_get_cadmosi_version", api, nullptr, response);
    if (status == 0) {
        major = qa_child_get_int(response, "major-version", 0);
        minor = qa_child_get_int(response, "minor-version", 0);
        FilerIdentity::setApiVersion(m_mgmtInterface, major, minor);
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_cadmosi_version: %d.%d\n",
                  major, minor);
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::system_get_version(std::string& version) {
    const char* api = "system-get-version";
    if (m_setUpFromIdentity && FilerIdentity::release(m_mgmtInterface, version)) {
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_version %s (known)\n",
                  version.c_str());
        return 0;
    }
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_version: %s %s\n",
              m_tracePrefix.c_str(), api);
    qa_elem_t* response = nullptr;
    int status = invoke("system_get_version", api, nullptr, response);
    if (status != 0) {
        reportError(status, CRBL_ADMINERROR_LEVEL, 1110,
                    "Failed to get Cadmos version on storage system %s : %s\n", m_filerName.c_str(),
                    failureReason(response));
    } else if (const char* text = qa_child_get_string(response, "version")) {
        version = text;
        FilerIdentity::setRelease(m_mgmtInterface, version);
        FilerIdentity::setClustered(m_mgmtInterface,
                                    qa_child_get_bool(response, "is-clustered", 0) != 0);
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_version %s\n", text);
    } else {
        status = classiccall::kNoMemory;
    }
    qa_elem_free(response);
    return status;
}

int FilerQuillonClassic::system_get_version(int32_t& major, int32_t& minor, int32_t& patch) {
    static const ReleaseTexts texts{
        .traceModule = SBL_FILERQUILLONCLASSIC,
        .inside = "Inside FilerQuillonClassic::system_get_version\n",
        .regular =
            "FilerQuillonClassic::system_get_version: Regular Cadmos Version major "
            "number: %d, minor number: %d Patch version: %d",
        .longer =
            "FilerQuillonClassic::system_get_version: Cadmos Version read %zu "
            "characters after Release: major number: %d, minor number: %d Patch "
            "version: %d"};
    std::string text;
    bool found = false;
    const int queried = askReleaseNumbers(text, major, minor, patch, texts, found);
    if (queried != 0 || found) return queried;
    if (text.find("mainN") != std::string::npos) {
        major = 8;
        minor = 2;
        patch = 0;
        FQC_TRACE(CRBL_VERBOSE_LEVEL,
                  "FilerQuillonClassic::system_get_version: development Cadmos Version major "
                  "number: %d, minor number: %d Patch version: %d",
                  major, minor, patch);
        return 0;
    }
    FQC_TRACE(CRBL_VERBOSE_LEVEL,
              "FilerQuillonClassic::system_get_version: error: %d Couldn't determine Cadmos "
              "Version major and minor numbers %s\n",
              0, text.c_str());
    return 0;
}

int FilerQuillonClassic::system_get_info(Operation* operation, std::string& systemName,
                                         std::string& serialNumber) {
    return reportedSystemInfo(operation, systemName, serialNumber, SBL_FILERQUILLONCLASSIC,
                              "FilerQuillonClassic::system_get_info: %s %s\n", 1250);
}

int FilerQuillonClassic::system_get_name_serialnum(std::string& systemName,
                                                   std::string& serialNumber) {
    int status = system_get_info(m_operation, systemName, serialNumber);
    if (status != 0)
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::system_get_name_serialnum filer %s failed ret = %d",
                  m_filerName.c_str(), status);
    else
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::system_get_name_serialnum filer %s systemname is %s "
                  "systemSerialNumber is %s\n",
                  m_filerName.c_str(), systemName.c_str(), serialNumber.c_str());
    return status;
}

int FilerQuillonClassic::system_get_infoX(qa_server_t* server, Operation* operation,
                                          std::string& systemName, std::string& serialNumber) {
    const char* api = "system-get-info";
    qa_elem_t* response = qa_server_invoke(server, api, static_cast<const char*>(nullptr));
    int status = callQuillon(server, nullptr, response, operation, api, "");
    status = testpoint_hitn(status, kTestpointComponent, api, __FILE__, __LINE__);
    if (status != 0) {
        FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_infoX: Failed %s \n",
                  failureReason(response));
        qa_elem_free(response);
        return status;
    }
    qa_elem_t* info = qa_elem_child(response, "system-info");
    const char* name = qa_child_get_string(info, "system-name");
    const char* serial = qa_child_get_string(info, "system-serial-number");
    if (name == nullptr) {
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::system_get_infoX: Failed could not retrieve system-name");
        status = classiccall::kMissingResult;
    } else if (serial == nullptr) {
        FQC_TRACE(CRBL_INFO_LEVEL,
                  "FilerQuillonClassic::system_get_infoX: Failed could not retrieve "
                  "system-serial-number");
        status = classiccall::kMissingResult;
    } else {
        systemName = name;
        serialNumber = serial;
    }
    qa_elem_free(response);
    return status;
}
