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

// The oldest API version the product speaks, and the storage OS releases that carry it.
constexpr int kMinApiMajor = 1;
constexpr int kMinApiMinor = 3;
const char* const kMinRelease = "6.5.2";
const char* const kMinTenantryRelease = "7.2.2";

// A small file every classic system has: reading one byte of it tells whether the file
// calls exist.
const char* const kProbeFile = "/vol/vol0/etc/hosts";

// Reads "%d.%d.%d" from offset bytes after the start of the word "Release"; a match needs at
// least two numbers (a missing patch number reads 0).
bool readVersionAt(const std::string& text, size_t release, size_t offset, int32_t& major,
                   int32_t& minor, int32_t& patch) {
    if (release + offset > text.size()) return false;
    int a = 0, b = 0, c = 0;
    int n = sscanf(text.c_str() + release + offset, "%d.%d.%d", &a, &b, &c);
    if (n < 2) return false;
    major = a;
    minor = b;
    patch = n == 3 ? c : 0;
    return true;
}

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
    m_osMajor = m_osMinor = m_osPatch = 0;
    m_operation = operation;

    std::string mgmtInterface = filerName;
    if (operation != nullptr) operation->getMgmtInterfaceOfFiler(filerName, mgmtInterface);
    m_filerName = filerName;
    m_mgmtInterface = mgmtInterface;
    m_tracePrefix = "qapi " + mgmtInterface + " " + user + " \"\"";

    if (server == nullptr) {
        // A handle opened here belongs to whoever holds this adapter (getServerHandle), also
        // when its test call failed.
        int status = FilerQuillon::connect(operation, filerName, user, password, server);
        m_server = server;
        if (status != 0) return status;
    }
    m_server = server;
    struct SetUpEnd {
        bool& flag;
        ~SetUpEnd() { flag = false; }
    } setUpEnd{m_setUpFromIdentity};
    m_setUpFromIdentity = FilerIdentity::loggedOn(m_mgmtInterface, user, password);

    int status = system_get_cadmosi_version(m_apiMajor, m_apiMinor);
    status = testpoint_hitn(status, "FilerQuillonClassic", "system_get_cadmosi_version", __FILE__,
                            __LINE__);
    if (status != 0) {
        // The status goes back with its report: an adapter that could not read the API version
        // of its system is not usable.
        if (CRBL_SUBERROR(status) == CRBL_ERROR_BAD_FILER_LOGIN) {
            FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "FilerQuillonClassic::init: %s login error - authorization failed\n",
                      filerName.c_str());
            reportError(status, CRBL_ADMINERROR_LEVEL, 1108,
                        "Filer: %s login error - authorization failed.\n", filerName.c_str());
        } else {
            FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "FilerQuillonClassic::init: Unable to contact filer: %s\n",
                      filerName.c_str());
            reportError(status, CRBL_ADMINERROR_LEVEL, 1109,
                        "Unable to contact storage system: %s\n", filerName.c_str());
        }
        return status;
    }

    bool unsupported = m_apiMajor == kMinApiMajor && m_apiMinor < kMinApiMinor;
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
    if (unsupported) {
        std::string version = "?";
        system_get_version(version);
        if (operation != nullptr) operation->clearErrorReports();
        bool tenantry = version.find(" Tenantry") != std::string::npos;
        const char* minimum = tenantry ? kMinTenantryRelease : kMinRelease;
        if (operation != nullptr)
            operation->reportError(
                getObjectName(), getClassName(), kUnsupportedVersion, CRBL_ADMINERROR_LEVEL,
                tenantry ? 1169 : 2112,
                "Unsupported Cadmos version on storage system '%s'\n   %s\nPlease upgrade storage "
                "system '%s' to Cadmos %s or higher\n",
                filerName.c_str(), version.c_str(), filerName.c_str(), minimum);
        FQC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "FilerQuillonClassic::init: unsupported CadmosI interface version %d.%d on filer "
                  "%s (Cadmos: %s)\nSupported CadmosI version is %d.%d+\nPlease upgrade filer %s "
                  "to Cadmos %s or higher.\n",
                  m_apiMajor, m_apiMinor, filerName.c_str(), version.c_str(), kMinApiMajor,
                  kMinApiMinor, filerName.c_str(), kMinRelease);
        return kUnsupportedVersion;
    }

    int32_t major = 0, minor = 0, patch = 0;
    {
        // The numbers only refine later requests: a system whose version cannot be read
        // is still usable, and the failed query must not fail the command afterwards.
        const ErrorReportList before =
            m_operation != nullptr ? m_operation->getErrorReports() : ErrorReportList();
        status = system_get_version(major, minor, patch);
        if (status != 0 && m_operation != nullptr) m_operation->dropErrorReportsAddedSince(before);
    }
    if (status == 0) {
        m_osMajor = major;
        m_osMinor = minor;
        m_osPatch = patch;
    }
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
    FQC_TRACE(CRBL_VERBOSE_LEVEL, "Inside FilerQuillonClassic::system_get_version\n");
    std::string text = "?";
    // Without the version text there are no numbers to read: the failure (and its report)
    // goes to the caller, so that nobody keeps 0.0.0 as the system's version.
    const int queried = system_get_version(text);
    if (queried != 0) return queried;
    size_t release = text.find("Release");
    if (release != std::string::npos) {
        if (readVersionAt(text, release, 8, major, minor, patch)) {
            FQC_TRACE(CRBL_VERBOSE_LEVEL,
                      "FilerQuillonClassic::system_get_version: Regular Cadmos Version major "
                      "number: %d, minor number: %d Patch version: %d",
                      major, minor, patch);
            return 0;
        }
        // Releases whose version number follows a longer product word.
        for (size_t offset : {size_t(22), size_t(21)}) {
            if (readVersionAt(text, release, offset, major, minor, patch)) {
                FQC_TRACE(CRBL_VERBOSE_LEVEL,
                          "FilerQuillonClassic::system_get_version: Cadmos Version read %zu "
                          "characters after Release: major number: %d, minor number: %d Patch "
                          "version: %d",
                          offset, major, minor, patch);
                return 0;
            }
        }
    }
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
    FQC_TRACE(CRBL_INFO_LEVEL, "FilerQuillonClassic::system_get_info: %s %s\n",
              m_tracePrefix.c_str(), "system-get-info");
    int status =
        FilerQuillon::system_get_info(m_server, operation, m_filerName, systemName, serialNumber);
    if (status != 0)
        reportError(status, CRBL_ADMINERROR_LEVEL, 1250,
                    "Failed to get system info on storage system %s system_get_infoX failed \n",
                    m_filerName.c_str());
    return status;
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
