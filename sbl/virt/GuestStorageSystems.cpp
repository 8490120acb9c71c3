// The guest client's side of the storage-system lookup (see GuestStorageSystems.h).
#include "sbl/virt/GuestStorageSystems.h"

#include "common/crbl_errors.h"
#include "sbl/core/OperationGuest.h"
#include "sbl/virt/VirtualInterface.h"

namespace {
// Constant-initialised, so a lookup handed over during static initialisation is never lost.
GuestStorageSystemLookup g_lookup = {nullptr, nullptr};

// The storage objects link this file in every program that has them: the Operation's guest
// client table is handed over here too, so that the program can load a client.
const bool g_guestClientCallsSet = set_guest_client_calls(guestClientCalls());

}  // namespace

bool set_guest_storage_system_lookup(const GuestStorageSystemLookup& lookup) {
    g_lookup = lookup;
    return true;
}

int guest_storage_system_name(Operation* operation, const std::string& name,
                              std::string& systemName) {
    if (g_lookup.systemName == nullptr) return CRBL_ERROR_UNKNOWN;
    return g_lookup.systemName(operation, name, systemName);
}

int guest_storage_system_address(const std::string& systemName, std::string& address) {
    if (g_lookup.address == nullptr) return CRBL_ERROR_UNKNOWN;
    return g_lookup.address(systemName, address);
}
