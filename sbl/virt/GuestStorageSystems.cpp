// The guest client's side of the storage-system lookup (see GuestStorageSystems.h).
#include "sbl/virt/GuestStorageSystems.h"

#include "common/crbl_errors.h"

namespace {
// Constant-initialised, so a lookup handed over during static initialisation is never lost.
GuestStorageSystemLookup g_lookup = {nullptr, nullptr};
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
