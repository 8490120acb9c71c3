// The version column of the config list command ("-version"). The storage-system objects and
// the management servers' clients answer; they stand above this folder and implement these
// (sbl/storage/StorageSystemVersion.cpp, sbl/owm/ManagementServerVersion.cpp).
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
