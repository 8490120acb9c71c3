// The version column of the config list command ("-version"). The storage-system objects and
// the management servers' clients answer; they stand above this folder and hand their answers
// over while the program starts (sbl/storage/Filer.cpp, sbl/owm/ManagementServerVersion.cpp).
// Until then no storage system can be asked (126) and no management server is configured
// ("Host not reachable").
#pragma once

#include <string>

class Operation;

// The storage OS version of a reachable storage system, asked through its storage-system
// object. Non-zero ends the listing: the name cannot be made, the object cannot be had, or the
// version query fails (the failure's reports stay on the operation).
int configListStorageSystemVersion(Operation* operation, const char* name, std::string& version);

// The version text of the management server named like the appliance, when it is among the
// configured servers: "Host not reachable" when no such server can be opened. Non-zero only
// when the configured servers cannot be read.
int configListManagementServerVersion(const char* appliance, std::string& version);

// The answers, with the arguments and results above. Each sets one; true, so that it can
// initialise a static.
using StorageSystemVersionCall = int (*)(Operation* operation, const char* name,
                                         std::string& version);
using ManagementServerVersionCall = int (*)(const char* appliance, std::string& version);
bool set_storage_system_version_call(StorageSystemVersionCall call);
bool set_management_server_version_call(ManagementServerVersionCall call);
