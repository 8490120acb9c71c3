// What an Operation's access checks ask of the management servers' clients. The clients lie
// above this folder (sbl/owm): they hand over the table of their answers while the program
// starts (sbl/owm/COWMRbac.cpp, with the answers of OperationOwmRbac.cpp), and
// Operation::checkRbac, checkRbacOnFiler and lookupRbacCache ask through it. Until a table is
// handed over no server can be reached and the cache holds no record.
#pragma once

#include <list>
#include <string>

#include "sbl/core/RbacResource.h"

struct RbacServerCalls {
    // The user's full name as the servers know it: 0, or the status of a failure to reach them
    // (its text in failure).
    int (*fullUserName)(const std::string& userName, std::string& fullUserName,
                        std::string& failure);
    // The servers' answer for the records (one: for the first record alone): 0 when they
    // answered, result their answer and messages its denials; else as fullUserName.
    int (*check)(const std::string& fullUserName, const RbacResourceList& resources, bool one,
                 int& result, std::list<std::string>& messages, std::string& failure);
    // The shared cache's answer for the records (Operation::lookupRbacCache).
    int (*lookupCache)(const std::string& fullUserName, const RbacResourceList& resources,
                       std::list<std::string>& messages);
};

// Makes calls the table the access checks ask; true, so that it can initialise a static.
bool set_rbac_server_calls(const RbacServerCalls& calls);
