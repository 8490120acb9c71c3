// The answers the management servers' clients give the folders below them, made by the files
// that answer and handed over by COWMRbac.cpp while the program starts (the access-check
// client is part of every program that asks a management server).
#pragma once

#include <string>

#include "sbl/core/OperationOwm.h"

// Operation's access checks (OperationOwmRbac.cpp).
RbacServerCalls rbacServerCalls();
// The config list command's management-server version (ManagementServerVersion.cpp), with the
// arguments and answer of configListManagementServerVersion.
int managementServerVersion(const char* appliance, std::string& version);
