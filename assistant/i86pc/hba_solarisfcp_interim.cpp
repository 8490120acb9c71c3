// Interim native Fibre Channel flavour: the adapter library and the adapters' configuration
// are not read yet, so the flavour reports itself unusable at start-up and is never
// registered. Every other function answers that it is not supported.
#include <stdlib.h>
#include <string.h>

#include "assistant/i86pc/hba_solarisfcp_bridge.h"
#include "common/crbl_errors.h"

namespace {

int unsupported(char** error_string, const char* text) {
    if (error_string != nullptr) *error_string = strdup(text);
    return CRBL_ERROR_NOT_SUPPORTED;
}

}  // namespace

int crbl_hba_solarisfcp_init(char** error_string) {
    *error_string = strdup("The Fibre Channel adapter library is not available on this host");
    return CRBL_ERROR_NOT_FOUND;
}

int crbl_hba_solarisfcp_deinit(char** error_string) {
    *error_string = nullptr;
    return 0;
}

int crbl_hba_solarisfcp_getLibraryVersion(char** /*majorminor*/, char** /*buildstring*/) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int crbl_hba_solarisfcp_getVersion(char** /*majorminor*/, char** /*buildstring*/,
                                   char** /*printablestring*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getType(char** /*type*/) {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int crbl_hba_solarisfcp_isVersionOkay(crbl_bool_t* /*okp*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_checkConfig(char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_hasCapability(HBAAssistantCapability /*cap*/, crbl_bool_t* /*hasCap*/,
                                      char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_areDroppedSessionsPresent(crbl_bool_t* /*HBAHasDroppedSessions*/,
                                                  char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getHostidListForNodeNames(const string_array* /*NodeNameList*/,
                                                  string_array** /*HostidList*/,
                                                  char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_checkFilerMapped(int /*hbaPortNum*/, const char* /*filerEptId*/,
                                         crbl_bool_t* /*isMapped*/,
                                         crbl_bool_t* /*isRebootRequired*/,
                                         unsigned short* /*targetId*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getEndpointId(int /*hbaPortNum*/, char** /*hostEptId*/,
                                      char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getHbaType(crbl_hba_type* /*hbaType*/, unsigned short* /*hbaCount*/,
                                   char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_mapFiler(int /*hbaPortNum*/, const char* /*filerEptId*/,
                                 unsigned short /*targetIdRequested*/,
                                 crbl_bool_t* /*isRebootRequired*/,
                                 unsigned short* /*targetIdMapped*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getControllers(string_array** /*controllers*/, string_array** /*wwpns*/,
                                       char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_checkControllers(const string_array* /*controllers*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_getOsDevNames(char** /*osDevNames*/, char** error_string) {
    return unsupported(error_string, "Fibre Channel adapters are not supported on this host");
}

int crbl_hba_solarisfcp_releaseString(char* string) {
    free(string);
    return 0;
}

int crbl_hba_solarisfcp_releaseStringArray(string_array* oldArray) {
    if (oldArray != nullptr) string_array_free(oldArray);
    return 0;
}
