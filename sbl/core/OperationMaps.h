// What the operation's name maps and the access checks' storage-system names ask of the
// storage objects: the resolver's answers and a storage system's own name. The storage objects
// lie above this folder (sbl/storage): they hand over the table of their answers while the
// program starts (sbl/storage/Filer.cpp). Until a table is handed over no name resolves (each
// name stands for itself) and no storage system can be asked its name (126).
#pragma once

#include <string>

class Operation;

struct StorageSystemNameCalls {
    // The resolver: 0, or its status when it finds nothing.
    int (*addressOf)(const std::string& name, std::string& address);
    int (*nameOf)(const std::string& nameOrAddress, std::string& hostName);
    // The identity of the storage system known by name (Filer::getSystemName): 0, or the
    // status of the query, reported on operation.
    int (*systemName)(Operation* operation, const std::string& name, std::string& systemName,
                      std::string& serialNumber);
};

// Makes calls the table the name maps ask; true, so that it can initialise a static.
bool set_storage_system_name_calls(const StorageSystemNameCalls& calls);
