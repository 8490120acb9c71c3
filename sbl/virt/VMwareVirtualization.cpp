// VMwareVirtualization: the client core. Construction (guest identity, endpoint and
// credentials), the request context with its header and its release, the three simple
// requests (version, attributes, guest OS support) and the following of an asynchronous
// operation to its end: polled once a second, cancelled at the time limit.
#include "sbl/virt/VMwareVirtualization.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwcipher.h"
#include "sbl/core/pwfile.h"
#include "soap/soapH.h"

extern SOAP_NMAC struct Namespace HypervisorService_namespaces[];

#define VI_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIRTUAL, __VA_ARGS__)

const char* const VMwareVirtualization::kClientIdentification = "Kelvane.HostClient.unix";
const char* const VMwareVirtualization::kServiceSideName = "Ostrel Hypervisor Service";

namespace {

const char* const kServicePath = "/ostrel/services/hvss";
const char* const kCanceledMark = "externally canceled";

// A request that hangs must not hold the command for ever; an operation that takes long is
// followed by polling, each poll a short request.
constexpr int kConnectTimeoutSecs = 30;
constexpr int kIoTimeoutSecs = 120;
constexpr unsigned kPollIntervalSecs = 1;

// The leading decimal integer of a text (blanks and a sign allowed first), 0 without digits.
int32_t leadingInt(const std::string& text) {
    long value = strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool readClock(time_t& seconds) {
    struct timespec now {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    seconds = now.tv_sec;
    return true;
}

// States 0 and 1 are "not finished"; the comparison is unsigned, so a negative state ends it.
bool finished(int state) {
    return static_cast<unsigned>(state) > 1u;
}

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    OsAssistant* osAssistant = osAssistants.empty() ? nullptr : osAssistants.front();
    CRBL_ASSERT(osAssistant != NULL);
    return osAssistant;
}

}  // namespace

VMwareVirtualization::VMwareVirtualization() {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: Trying to load VirtualAssistant...\n",
             "VMwareVirtualization");
    OsAssistant* osAssistant = theOsAssistant();
    std::string errorText;
    if (osAssistant == nullptr || osAssistant->getOSUID(guestIdentity, errorText) != 0) {
        guestIdentity.clear();
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get BIOS UUID\n", "VMwareVirtualization");
        return;
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s Guest OS BIOS UUID = %s\n", "VMwareVirtualization",
             guestIdentity.c_str());
    setVIAdmn();
}

VMwareVirtualization::~VMwareVirtualization() {
    fcCache.clear();
    otherCache.clear();
    endpoint.clear();
    user.clear();
    std::fill(password.begin(), password.end(), '\0');
    password.clear();
}

int VMwareVirtualization::init() {
    setVIAdmn();
    return 0;
}

int VMwareVirtualization::deinit() {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "deinit");
    fcCache.clear();
    otherCache.clear();
    return 0;
}

int VMwareVirtualization::setVIAdmn() {
    const std::string port = std::to_string(g_contactviadmin_port);
    const char* scheme = g_useHttps_viadmin ? "https" : "http";
    char* server = nullptr;
    int rc = get_vifserver(&server);
    if (rc != 0 || server == nullptr) {
        VI_TRACE(CRBL_INFO_LEVEL, "In %s Virtual Interface not configured\n", "setVIAdmn");
        free(server);
        endpoint.clear();
        user.clear();
        std::fill(password.begin(), password.end(), '\0');
        password.clear();
        return rc != 0 ? rc : CRBL_ERROR_NOT_FOUND;
    }
    char* name = nullptr;
    char* secret = nullptr;
    rc = get_userpass(server, &name, &secret, 2);
    if (rc != 0) {
        VI_TRACE(CRBL_INFO_LEVEL, "In %s Failed to get username and password\n", "setVIAdmn");
        free(server);
        free(name);
        if (secret != nullptr) crush(secret, strlen(secret));
        user.clear();
        std::fill(password.begin(), password.end(), '\0');
        password.clear();
        return rc;
    }
    endpoint = std::string(scheme) + "://" + server + ":" + port + kServicePath;
    user = name != nullptr ? name : "";
    password = secret != nullptr ? secret : "";
    free(server);
    free(name);
    if (secret != nullptr) crush(secret, strlen(secret));
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s SERVER = %s\n", "setVIAdmn", endpoint.c_str());
    return 0;
}

// ---- request contexts ---------------------------------------------------------------------

struct soap* VMwareVirtualization::newContext() {
    struct soap* context = soap_new1(SOAP_C_UTFSTRING);
    if (context == nullptr) return nullptr;
    context->connect_timeout = kConnectTimeoutSecs;
    context->send_timeout = kIoTimeoutSecs;
    context->recv_timeout = kIoTimeoutSecs;
    return context;
}

void VMwareVirtualization::freeHeader(struct soap* context) {
    if (context == nullptr || context->header == nullptr) return;
    // The elements were made in the context: its destruction deletes them; only the pointers
    // go here, so that nothing reads them afterwards.
    context->header->Viziz__AuthenticationHeader = nullptr;
    context->header->Viziz__ClientIdentificationHeader = nullptr;
    context->header->Viziz__GuestIdentificationHeader = nullptr;
    context->header->Viziz__VersionHeader = nullptr;
}

void VMwareVirtualization::releaseContext(struct soap* context) {
    if (context == nullptr) return;
    // The credential in the header is overwritten before the context's memory goes back.
    if (context->header != nullptr && context->header->Viziz__AuthenticationHeader != nullptr &&
        context->header->Viziz__AuthenticationHeader->credential != nullptr) {
        std::string& secret = context->header->Viziz__AuthenticationHeader->credential->password;
        std::fill(secret.begin(), secret.end(), '\0');
    }
    freeHeader(context);
    context->header = nullptr;
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
}

void VMwareVirtualization::traceFault(struct soap* context, const char* caller) {
    if (context == nullptr || context->fault == nullptr) return;
    const char** text = soap_faultstring(context);
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: soap error %s\n", caller,
             text != nullptr && *text != nullptr ? *text : "");
}

int VMwareVirtualization::VirtualizationRequest(struct soap* context) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "VirtualizationRequest");
    SOAP_ENV__Header* header = soap_new_SOAP_ENV__Header(context);
    if (header == nullptr) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Memory allocation failed\n",
                 "VirtualizationRequest");
        return CRBL_ERROR_NO_MEMORY;
    }
    soap_default_SOAP_ENV__Header(context, header);
    context->header = header;
    soap_set_namespaces(context, HypervisorService_namespaces);

    // allocHeader: the four elements with their defaults.
    header->Viziz__AuthenticationHeader = soap_new__Viziz__AuthenticationHeader(context);
    header->Viziz__ClientIdentificationHeader =
        soap_new__Viziz__ClientIdentificationHeader(context);
    header->Viziz__GuestIdentificationHeader = soap_new__Viziz__GuestIdentificationHeader(context);
    header->Viziz__VersionHeader = soap_new__Viziz__VersionHeader(context);
    VizizCommon__Credential* credential = soap_new_VizizCommon__Credential(context);
    VizizDomain__GuestIdentifier* guest = soap_new_VizizDomain__GuestIdentifier(context);
    VizizDomain__OperatingSystem* os = soap_new_VizizDomain__OperatingSystem(context);
    VizizDomain__GuestVisibleGuestInfo* info = soap_new_VizizDomain__GuestVisibleGuestInfo(context);
    VizizCommon__Version* version = soap_new_VizizCommon__Version(context);
    if (header->Viziz__AuthenticationHeader == nullptr ||
        header->Viziz__ClientIdentificationHeader == nullptr ||
        header->Viziz__GuestIdentificationHeader == nullptr ||
        header->Viziz__VersionHeader == nullptr || credential == nullptr || guest == nullptr ||
        os == nullptr || info == nullptr || version == nullptr) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Memory allocation failed\n",
                 "VirtualizationRequest");
        return CRBL_ERROR_NO_MEMORY;
    }
    credential->userName = user;
    credential->password = password;
    header->Viziz__AuthenticationHeader->credential = credential;

    guest->identifierType = 0;
    guest->identifier = guestIdentity;
    struct utsname names {};
    if (uname(&names) == 0) {
        os->name = names.sysname;
        os->version = names.version;
        os->architecture = names.machine;
    }
    info->guestIdentifier = guest;
    info->systemName = os->name;
    info->operatingSystem = os;
    header->Viziz__GuestIdentificationHeader->guestInfo = info;
    header->Viziz__ClientIdentificationHeader->clientIdentification = kClientIdentification;
    version->majorVersion = 0;
    version->minorVersion = 0;
    header->Viziz__VersionHeader->version = version;

    // The header carries the password: over HTTPS the service's certificate and name are
    // checked against the host's trusted authorities. A failure here shows as a failed call.
    static std::once_flag tlsOnce;
    std::call_once(tlsOnce, [] { soap_ssl_init(); });
    soap_ssl_client_context(context, SOAP_SSL_DEFAULT | SOAP_TLSv1_2 | SOAP_TLSv1_3, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s succeeds\n", "VirtualizationRequest");
    return 0;
}

int VMwareVirtualization::prepareRequest(const char* caller, struct soap*& context,
                                         std::string& errorText, const char* notConfigured) {
    context = newContext();
    if (context == nullptr) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s:: Failed to allocate soap struct\n", caller);
        errorText = "Unable to create soap object.";
        return CRBL_ERROR_NOT_FOUND;
    }
    int rc = VirtualizationRequest(context);
    if (rc != 0) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s: VirtualizationRequest fails: %d  \n", caller, rc);
        errorText = "Unable to create soap header.";
        releaseContext(context);
        context = nullptr;
        return rc;
    }
    if (endpoint.empty()) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s: Virtual Interface admin not configured \n",
                 caller);
        errorText = notConfigured;
        releaseContext(context);
        context = nullptr;
        return CRBL_ERROR_VIRTUAL_API_ERROR;
    }
    return 0;
}

// ---- simple requests ----------------------------------------------------------------------

int VMwareVirtualization::GetVersion(std::string& major, std::string& minor,
                                     std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "GetVersion");
    struct soap* context = nullptr;
    int rc = prepareRequest("GetVersion", context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* request = soap_new__Viziz__VersionGet(context);
    auto* response = soap_new__Viziz__VersionGetResponse(context);
    rc = soap_call___Viziz__VersionGet(context, endpoint.c_str(), "", request, response);
    if (rc != SOAP_OK) {
        traceFault(context, "GetVersion");
        releaseContext(context);
        return rc;
    }
    if (response->version != nullptr) {
        major = std::to_string(response->version->majorVersion);
        minor = std::to_string(response->version->minorVersion);
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s Returning...., Major \n", "GetVersion");
    releaseContext(context);
    return 0;
}

int VMwareVirtualization::GetAttributeList(VIAttributes& attributes, std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "GetAttributeList");
    struct soap* context = nullptr;
    int rc = prepareRequest("GetAttributeList", context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* request = soap_new__Viziz__AttributeList(context);
    auto* response = soap_new__Viziz__AttributeListResponse(context);
    rc = soap_call___Viziz__AttributeList(context, endpoint.c_str(), "", request, response);
    if (rc != SOAP_OK) {
        traceFault(context, "GetAttributeList");
        releaseContext(context);
        return CRBL_ERROR_VIRTUAL_API_ERROR;
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s Attribute values obtained \n", "GetAttributeList");
    if (response->attributes == nullptr) {
        VI_TRACE(CRBL_VERBOSE_LEVEL, "(%s)Attribute values not returned\n", "GetAttributeList");
        releaseContext(context);
        return 0;
    }
    for (const VizizCommon__Attribute* attribute : response->attributes->attribute) {
        if (attribute == nullptr) continue;
        if (attribute->name == "availableLunReserve") {
            attributes.availableLunReserve = leadingInt(attribute->value);
            VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s %s \n", "GetAttributeList",
                     attribute->value.c_str());
        } else if (attribute->name == "isSCSIInquiryOnGuestDeviceSupported") {
            attributes.isSCSIInquiryOnGuestDeviceSupported = attribute->value == "true";
        } else if (attribute->name == "isHotLunDiscoverySupported") {
            attributes.isHotLunDiscoverySupported = attribute->value == "true";
        }
    }
    releaseContext(context);
    return 0;
}

int VMwareVirtualization::IsGuestOSSupported(unsigned char& supported, std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "IsGuestOSSupported");
    struct soap* context = nullptr;
    int rc = prepareRequest("IsGuestOSSupported", context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* os = soap_new_VizizDomain__OperatingSystem(context);
    if (OsAssistant* osAssistant = theOsAssistant()) {
        bool isVirtual = false;
        std::string type, name, version, arch, osError;
        if (osAssistant->getVirtualEnvironment(isVirtual, type, name, version, arch, osError) ==
            0) {
            os->name = name;
            os->version = version;
            os->architecture = arch;
        }
    }
    auto* request = soap_new__Viziz__IsGuestOperatingSystemSupported(context);
    auto* response = soap_new__Viziz__IsGuestOperatingSystemSupportedResponse(context);
    request->operatingSystem = os;
    rc = soap_call___Viziz__IsGuestOperatingSystemSupported(context, endpoint.c_str(), "", request,
                                                            response);
    if (rc != SOAP_OK) {
        traceFault(context, "IsGuestOSSupported");
        errorText = "soap call failed.";
        releaseContext(context);
        return CRBL_ERROR_VIRTUAL_API_ERROR;
    }
    supported = response->supported ? 1 : 0;
    releaseContext(context);
    return 0;
}

// ---- asynchronous operations --------------------------------------------------------------

int VMwareVirtualization::OperationQuery(struct soap*& context,
                                         VizizOperation__OperationReference* reference,
                                         _VizizOperation__OperationQueryResponse*& response,
                                         std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "OperationQuery");
    // The caller releases the context handed out here on every path.
    context = newContext();
    if (context == nullptr) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s:: Failed to allocate soap struct\n",
                 "OperationQuery");
        errorText = "Unable to create soap object.";
        return CRBL_ERROR_NOT_FOUND;
    }
    int rc = VirtualizationRequest(context);
    if (rc != 0) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s: VirtualizationRequest fails: %d  \n",
                 "OperationQuery", rc);
        errorText = "Unable to create soap header.";
        return rc;
    }
    auto* request = soap_new__VizizOperation__OperationQuery(context);
    request->operationReference = reference;
    response = soap_new__VizizOperation__OperationQueryResponse(context);

    const int limit = g_virtualizationOperationTimeout;
    time_t start = 0;
    if (limit != -1 && !readClock(start)) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Failed to get time\n", "OperationQuery");
        return -1;
    }
    if (endpoint.empty()) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s: Virtual Interface admin not configured \n",
                 "OperationQuery");
        errorText = kNotConfigured;
        return CRBL_ERROR_VIRTUAL_API_ERROR;
    }
    // The header is built once; the runtime drops it when an answer comes without one, so
    // every poll puts it back.
    SOAP_ENV__Header* header = context->header;
    int lastState = 0;
    for (;;) {
        VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s polling on Query \n", "OperationQuery");
        context->header = header;
        rc = soap_call___Viziz__OperationQuery(context, endpoint.c_str(), "", request, response);
        if (rc != SOAP_OK) {
            VI_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "%s: Unable to get the Status of the ongoing operation", "OperationQuery");
            errorText = "Unable to get the Status of the ongoing operation";
            return rc;
        }
        VizizOperation__OperationInformation* info = response->operationInformation;
        if (info == nullptr) return 0;
        lastState = info->state;
        sleep(kPollIntervalSecs);
        if (limit != -1) {
            time_t now = 0;
            if (!readClock(now)) {
                VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Failed to get current time\n",
                         "OperationQuery");
                errorText = "Failed to get current time";
                return -1;
            }
            if (now - start > limit) break;
        }
        if (finished(lastState)) return 0;
    }

    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Operation exceeded specfied timeout\n",
             "OperationQuery");
    if (finished(lastState)) return 0;
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Operation Timed out, cancelling operation\n",
             "OperationQuery");
    rc = OperationCancel(reference, errorText);
    if (rc != 0) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s Operation Timed out. Operation cancel failed\n",
                 "OperationQuery");
        return rc;
    }
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s .Verifying if Operation cancel was successful\n",
             "OperationQuery");
    // The caller's response keeps the last information polled before the cancel.
    auto* verify = soap_new__VizizOperation__OperationQuery(context);
    auto* verified = soap_new__VizizOperation__OperationQueryResponse(context);
    verify->operationReference = reference;
    context->header = header;
    rc = soap_call___Viziz__OperationQuery(context, endpoint.c_str(), "", verify, verified);
    if (rc != SOAP_OK) {
        traceFault(context, "OperationQuery");
        errorText = "Failed to verify is Operation was successfully cancelled";
        return CRBL_ERROR_TIMEOUT_EXPIRED;
    }
    bool canceled = false;
    const VizizOperation__OperationInformation* info = verified->operationInformation;
    if (info != nullptr && info->state == 3 && info->messages != nullptr)
        for (const VizizMessage__Message* message : info->messages->message)
            if (message != nullptr && message->text.find(kCanceledMark) != std::string::npos)
                canceled = true;
    errorText = canceled ? "Timed out as no response from the Virtual Interface service. "
                           "Operation successfully cancelled"
                         : "Timed out as no response from the Virtual Interface service. "
                           "Operation Cancel failed";
    return CRBL_ERROR_TIMEOUT_EXPIRED;
}

int VMwareVirtualization::OperationCancel(VizizOperation__OperationReference* reference,
                                          std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "OperationCancel");
    struct soap* context = nullptr;
    int rc = prepareRequest("OperationCancel", context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* request = soap_new__VizizOperation__OperationCancel(context);
    auto* response = soap_new__VizizOperation__OperationCancelResponse(context);
    request->operationReference = reference;
    rc = soap_call___Viziz__OperationCancel(context, endpoint.c_str(), "", request, response);
    if (rc != SOAP_OK) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to perform Query Cancel(%d)\n",
                 "OperationCancel", rc);
        errorText = "Unable to perform Query Cancel";
        releaseContext(context);
        return rc;
    }
    releaseContext(context);
    return 0;
}
