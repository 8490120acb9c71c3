// The version column of the config list command, asked through the answers handed over.
#include "sbl/core/ConfigListVersions.h"

#include <string>

#include "common/crbl_errors.h"

namespace {

StorageSystemVersionCall s_storageSystem = nullptr;
ManagementServerVersionCall s_managementServer = nullptr;

}  // namespace

bool set_storage_system_version_call(StorageSystemVersionCall call) {
    s_storageSystem = call;
    return true;
}

bool set_management_server_version_call(ManagementServerVersionCall call) {
    s_managementServer = call;
    return true;
}

int configListStorageSystemVersion(Operation* operation, const char* name, std::string& version) {
    if (s_storageSystem == nullptr) return CRBL_ERROR_UNKNOWN;
    return s_storageSystem(operation, name, version);
}

int configListManagementServerVersion(const char* appliance, std::string& version) {
    if (s_managementServer == nullptr) {
        version = "Host not reachable";
        return 0;
    }
    return s_managementServer(appliance, version);
}
