// The host itself as a storage-layer object: registered and reference-counted, named by its
// host name, with a lookup of the local host's object.
#ifndef SBL_HOST_HOST_H
#define SBL_HOST_HOST_H

#include <string>

#include "sbl/core/SblCommon.h"

class Operation;

class Host : public SblCommon {
  public:
    explicit Host(const char* hostName);
    ~Host() override;

    // "Host: <name>\n".
    std::string dump() override;
    std::string getContext() override;
    int init() override;
    // Runs the default deinit and answers 219001: a host is never taken apart.
    int deinit() override;
    int collectInfo() override;

    // Null with status 2 when the candidate cannot be made, else the registry's status.
    static Host* acquire(Operation* operation, int& status, const std::string& hostName);
    static int release(Host* host);
    // The local host's object (named as the storage layer's start-up stored the host name),
    // which one process-wide operation holds; null when there is no name or no operation.
    static Host* getLocalHost();
};

#endif  // SBL_HOST_HOST_H
