// The admin services' operations (see KvapiAdmin.h). A phone-home request is refused in its
// reply's message (number 1, severity 3, source "KVAPI handler") before any job when it lacks
// the storage system or a text of the event; otherwise the phone-home command fills the
// message in the job's child daemon.
#include "sbl/services/KvapiAdmin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

namespace {

#define ADMIN_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_ADMIN, __VA_ARGS__)

// The listing's table: service name, binding prefix, binding suffix, address version.
struct ServiceRow {
    const char* service;
    const char* prefix;
    const char* suffix;
    const char* version;
};

const ServiceRow kServiceTable[] = {
    {"KelvaneAdminService", "KVAdmin", "", "v_10"},
    {"KelvaneDatasetService", "KVDataset", "_1_1", "v_11"},
    {"KelvaneDiscoveryService", "KVDiscovery", "", "v_10"},
    {"KelvaneProvisionService", "KVProvision", "", "v_10"},
    {"KelvaneSnapRemoteService", "KVSnapRemote", "", "v_10"},
    {"KelvaneSnapshotService_1_1", "KVSnapshot", "_1_1", "v_11"},
};

int refuse(const char** text, const char* why, int status) {
    *text = why;
    return status;
}

// Major and minor of a version text: the numbers before and after the first "."; a text
// without one gives its whole number to both.
void splitVersion(const char* version, int* major, int* minor) {
    const char* text = version ? version : "";
    const char* dot = strchr(text, '.');
    *major = atoi(text);
    *minor = atoi(dot ? dot + 1 : text);
}

}  // namespace

int KvapiAdmin::build_kvapi_create_hcal_command_info(struct soap* soap,
                                                     const _KVAdmin__KVAdminSendHomecall* request,
                                                     command_info** record, const char** text) {
    if (!request) return refuse(text, "ERROR: NULL IN ARG", CRBL_ERROR_INVALID_ARGUMENTS);
    const char* controller = request->StorageControllerName;
    if (!controller || !*controller)
        return refuse(text, "ERROR: Invalid storage controller name", CRBL_ERROR_INVALID_NAME);
    const KVAdmin__HomecallMessage* message = request->Message;
    if (!message)
        return refuse(text, "ERROR: Homecall Message cannot be empty",
                      CRBL_ERROR_INVALID_ARGUMENTS);
    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    if (!built)
        return refuse(text, "ERROR: No memory reason:soap_malloc failed", CRBL_ERROR_NO_MEMORY);
    if (!message->EventSource || !message->ApplicationVersion || !message->Category ||
        !message->EventDescription)
        return refuse(text, "ERROR: Invalid homecall message parameter", CRBL_ERROR_INVALID_NAME);
    char* joined = nullptr;
    if (asprintf(&joined, "%s;%s;%s;%s", message->EventSource, message->ApplicationVersion,
                 message->Category, message->EventDescription) >= 0) {
        built->cmd_line = memory.copy(joined);
        free(joined);
    }
    built->systemname = memory.copy(controller);
    if (!built->cmd_line || !built->systemname)
        return refuse(text, "ERROR: No memory for hcalMsg reason:soap_malloc failed",
                      CRBL_ERROR_NO_MEMORY);
    built->pw_uid = message->EventId;
    built->status = message->LogLevel;
    built->resource_type = message->SendReport ? 1 : 0;
    *record = built;
    return 0;
}

std::vector<KvapiAdmin::ServiceEntry> KvapiAdmin::webServices(const std::string& scheme, int port) {
    std::vector<ServiceEntry> entries;
    for (const ServiceRow& row : kServiceTable)
        entries.push_back({row.service, std::string(row.prefix) + "Http" + row.suffix,
                           scheme + "://localhost:" + std::to_string(port) + "/Kelvane/" +
                               row.prefix + "/" + row.version});
    return entries;
}

// ----- KVAdminHttp ----------------------------------------------------------------------------

int __KVAdminHttp__KVAdminSendHomecall(struct soap* soap, _KVAdmin__KVAdminSendHomecall* request,
                                       _KVAdmin__KVAdminSendHomecallResponse& response) {
    const char* const name = "KvapiAdmin::__KVAdminHttp__KVAdminSendHomecall";
    int ret = kvapi::beginOperation(soap, KVAPI_MODULE_ADMIN, name, &response.Message);
    if (ret != 0) {
        ADMIN_TRACE(CRBL_ADMINERROR_LEVEL, "%s(): refused before the command, status %d", name,
                    ret);
        return KvapiDataset::translateToSoapReturnCode(ret);
    }
    command_info* record = nullptr;
    const char* text = nullptr;
    int status = KvapiAdmin::build_kvapi_create_hcal_command_info(soap, request, &record, &text);
    kvapi::finishSyncOperation(soap, KVAPI_MODULE_ADMIN, name, KVAPI_ADMIN_SEND_HOMECALL, record,
                               status, text, &response, response.Message);
    return SOAP_OK;
}

// ----- KVAdmin2 -------------------------------------------------------------------------------

int __KVAdmin2__KVAdminGetWebServicesInfo(struct soap* soap, _KVAdmin__KVAdminGetWebServicesInfo*,
                                          _KVAdmin__KVAdminGetWebServicesInfoResponse& response) {
    ADMIN_TRACE(CRBL_DEBUG_LEVEL, "KvapiAdmin::__KVAdmin2__KVAdminGetWebServicesInfo() starting.");
    int majorNumber = 0;
    int minorNumber = 0;
    splitVersion(g_productVersion, &majorNumber, &minorNumber);
    KVCommon__VersionInfo* version = soap_new_KVCommon__VersionInfo(soap);
    if (!version) return SOAP_EOM;
    kvapi::setMessageInt(soap, &version->Major, majorNumber);
    kvapi::setMessageInt(soap, &version->Minor, minorNumber);
    response.Version = version;
    // The address a client can reach: the HTTPS port when the daemon serves HTTPS.
    const bool https = g_useHttps_daemon != 0;
    const std::vector<KvapiAdmin::ServiceEntry> entries = KvapiAdmin::webServices(
        https ? "https" : "http", https ? g_contactHTTPS_port_daemon : g_contactHTTP_port_daemon);
    response.Services = soap_new_KVAdmin__ArrayOfWebServiceInfo(soap);
    if (!response.Services || !version->Major || !version->Minor) return SOAP_EOM;
    for (const KvapiAdmin::ServiceEntry& entry : entries) {
        KVAdmin__WebServiceInfo* info = soap_new_KVAdmin__WebServiceInfo(soap);
        KVAdmin__InterfaceInfo* binding = soap_new_KVAdmin__InterfaceInfo(soap);
        KVAdmin__ArrayOfInterfaceInfo* bindings = soap_new_KVAdmin__ArrayOfInterfaceInfo(soap);
        char* address = soap_strdup(soap, entry.address.c_str());
        if (!info || !binding || !bindings || !address) return SOAP_EOM;
        info->ServiceName = soap_strdup(soap, entry.service.c_str());
        binding->BindingName = soap_strdup(soap, entry.binding.c_str());
        if (!info->ServiceName || !binding->BindingName) return SOAP_EOM;
        binding->Address.push_back(address);
        bindings->InterfaceInfo.push_back(binding);
        info->Interfaces = bindings;
        response.Services->WebServiceInfo.push_back(info);
    }
    ADMIN_TRACE(CRBL_DEBUG_LEVEL,
                "KvapiAdmin::__KVAdmin2__KVAdminGetWebServicesInfo() done: %zu services",
                entries.size());
    return SOAP_OK;
}

// ----- reserved operations: a fault, for any caller, the response untouched --------------------

#define ADMIN_RESERVED(BINDING, OP)                                                     \
    int __##BINDING##__##OP(struct soap*, _KVAdmin__##OP*, _KVAdmin__##OP##Response&) { \
        return kvapi::notImplemented();                                                 \
    }

ADMIN_RESERVED(KVAdminHttp, KVAdminAPIProxy)
ADMIN_RESERVED(KVAdminHttp, KVAdminProductListInfo)
ADMIN_RESERVED(KVAdminHttp, KVAdminProductSetConfig)
ADMIN_RESERVED(KVAdminHttp, KVAdminSetStorageSystemCredentials)
ADMIN_RESERVED(KVAdminNetTcp, KVAdminAPIProxy)
ADMIN_RESERVED(KVAdminNetTcp, KVAdminProductListInfo)
ADMIN_RESERVED(KVAdminNetTcp, KVAdminProductSetConfig)
ADMIN_RESERVED(KVAdminNetTcp, KVAdminSetStorageSystemCredentials)
// Only the Http binding has a body for the phone-home send.
ADMIN_RESERVED(KVAdminNetTcp, KVAdminSendHomecall)
