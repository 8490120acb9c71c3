// The native Fibre Channel flavour "vmwarefcp" of the HBA assistant kind: the virtual machine's
// FC ports in a VMware guest. The LUNs reach the guest as pass-through disks that the
// virtualization plug-in service attaches, and the ports, their number and their names are the
// service's (Operation's HBA wrappers ask the guest virtualization client, not this flavour).
// So the flavour has no adapter of its own to list, no target binding to check or make and no
// attachment point to name: the hypervisor owns the paths.
//
// It registers only in a VMware guest, as the one OS assistant tells; the storage layer's
// start-up removes it again when the guest does not use FCP.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/hba_vmwarefcp_bridge.h"
#include "common/crbl_errors.h"

namespace {

constexpr const char* kNotSupported = "This functionality is not supported.";
constexpr const char* kNotGuest = "Not running in a VMware Guest OS.\n";

int handOut(char** out, const char* text) {
    *out = strdup(text);
    return *out != nullptr ? 0 : CRBL_ERROR_NO_MEMORY;
}

int fail(char** error_string, const char* text, int status) {
    *error_string = strdup(text);
    return status;
}

}  // namespace

int crbl_hba_vmwarefcp_init(char** error_string) {
    *error_string = nullptr;
    if (OsAssistant::assistantList == nullptr || OsAssistant::assistantList->empty())
        return fail(error_string, kNotGuest, CRBL_ERROR_NOT_FOUND);
    bool isVirtual = false;
    std::string type, name, version, arch, errorText;
    int rc = OsAssistant::getAssistants().front()->getVirtualEnvironment(isVirtual, type, name,
                                                                         version, arch, errorText);
    if (rc != 0 || !isVirtual || type != "VMware")
        return fail(error_string, kNotGuest, CRBL_ERROR_NOT_FOUND);
    return 0;
}

int crbl_hba_vmwarefcp_deinit(char** error_string) {
    *error_string = nullptr;
    return 0;
}

int crbl_hba_vmwarefcp_checkConfig(char** error_string) {
    *error_string = nullptr;
    return 0;
}

int crbl_hba_vmwarefcp_getLibraryVersion(char** majorminor, char** buildstring) {
    *majorminor = *buildstring = nullptr;
    if (handOut(majorminor, "1.0") != 0 || handOut(buildstring, "") != 0)
        return CRBL_ERROR_NO_MEMORY;
    return 0;
}

int crbl_hba_vmwarefcp_getVersion(char** majorminor, char** buildstring, char** printablestring,
                                  char** error_string) {
    *majorminor = *buildstring = *printablestring = *error_string = nullptr;
    if (handOut(majorminor, "0") != 0 || handOut(buildstring, "0") != 0 ||
        handOut(printablestring, "") != 0)
        return CRBL_ERROR_NO_MEMORY;
    return 0;
}

int crbl_hba_vmwarefcp_getType(char** type) {
    *type = nullptr;
    return handOut(type, "fcp");
}

int crbl_hba_vmwarefcp_isVersionOkay(crbl_bool_t* okp, char** error_string) {
    *error_string = nullptr;
    *okp = 1;
    return 0;
}

// Sessions are the hypervisor's: none is ever dropped in the guest's sight.
int crbl_hba_vmwarefcp_hasCapability(HBAAssistantCapability /*cap*/, crbl_bool_t* hasCap,
                                     char** error_string) {
    *error_string = nullptr;
    *hasCap = 1;
    return 0;
}

int crbl_hba_vmwarefcp_areDroppedSessionsPresent(crbl_bool_t* HBAHasDroppedSessions,
                                                 char** error_string) {
    *error_string = nullptr;
    *HBAHasDroppedSessions = 0;
    return 0;
}

int crbl_hba_vmwarefcp_getHostidListForNodeNames(const string_array* /*NodeNameList*/,
                                                 string_array** HostidList, char** error_string) {
    *error_string = nullptr;
    return string_array_new(HostidList);
}

// No target of the guest is bound to a storage system's port, so no target's LUN ids need
// preparing: the pass-through disks are the hypervisor's.
int crbl_hba_vmwarefcp_checkFilerMapped(int /*hbaPortNum*/, const char* /*filerEptId*/,
                                        crbl_bool_t* isMapped, crbl_bool_t* isRebootRequired,
                                        unsigned short* targetId, char** error_string) {
    *isMapped = 0;
    *isRebootRequired = 0;
    *targetId = 0;
    *error_string = nullptr;
    return 0;
}

int crbl_hba_vmwarefcp_getEndpointId(int /*hbaPortNum*/, char** hostEptId, char** error_string) {
    *hostEptId = nullptr;
    return fail(error_string, kNotSupported, CRBL_ERROR_DEVICE_NOT_FOUND);
}

int crbl_hba_vmwarefcp_getHbaType(crbl_hba_type* hbaType, unsigned short* hbaCount,
                                  char** error_string) {
    *hbaType = CRBL_HBA_DOWN;
    *hbaCount = 0;
    *error_string = nullptr;
    return 0;
}

int crbl_hba_vmwarefcp_mapFiler(int /*hbaPortNum*/, const char* /*filerEptId*/,
                                unsigned short targetIdRequested, crbl_bool_t* isRebootRequired,
                                unsigned short* targetIdMapped, char** error_string) {
    *error_string = nullptr;
    *isRebootRequired = 0;
    *targetIdMapped = targetIdRequested;
    return 0;
}

int crbl_hba_vmwarefcp_getControllers(string_array** controllers, string_array** wwpns,
                                      char** error_string) {
    *controllers = *wwpns = nullptr;
    return fail(error_string, kNotSupported, CRBL_ERROR_NOT_SUPPORTED);
}

int crbl_hba_vmwarefcp_checkControllers(const string_array* /*controllers*/, char** error_string) {
    return fail(error_string, kNotSupported, CRBL_ERROR_NOT_SUPPORTED);
}

// No attachment point to configure: the guest's disks appear on its virtual SCSI controller
// once attached.
int crbl_hba_vmwarefcp_getOsDevNames(char** osDevNames, char** error_string) {
    *error_string = nullptr;
    return handOut(osDevNames, "");
}

int crbl_hba_vmwarefcp_releaseString(char* string) {
    free(string);
    return 0;
}

int crbl_hba_vmwarefcp_releaseStringArray(string_array* oldArray) {
    string_array_free(oldArray);
    return 0;
}
