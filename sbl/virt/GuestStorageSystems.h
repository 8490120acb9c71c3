// How the guest virtualization client learns the system name and the address of a storage
// system that a LUN path names. The storage objects answer; they lie beside this folder and hand
// their answer over while the program starts (sbl/storage/Filer.cpp), so that the client
// includes none of them.
#pragma once

#include <string>

class Operation;

struct GuestStorageSystemLookup {
    // The system's own name for the storage system known by name: 0 or the lookup's status
    // (reported on operation).
    int (*systemName)(Operation* operation, const std::string& name, std::string& systemName);
    // The address of a system name: 0 or the resolver's status.
    int (*address)(const std::string& systemName, std::string& address);
};

// Makes lookup the one the client asks; true, so that it can initialise a static.
bool set_guest_storage_system_lookup(const GuestStorageSystemLookup& lookup);

// The two questions; 126 when no lookup was handed over.
int guest_storage_system_name(Operation* operation, const std::string& name,
                              std::string& systemName);
int guest_storage_system_address(const std::string& systemName, std::string& address);
