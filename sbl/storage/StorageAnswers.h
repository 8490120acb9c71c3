// The tables of answers the storage objects give the folders below them, made by the files
// that answer and handed over by Filer.cpp while the program starts (Filer.cpp is part of
// every program that has storage objects).
#pragma once

#include <string>

#include "sbl/core/Rbac.h"

// The access files on a storage system (RbacAccessFiles.cpp).
RbacAccessFileCalls rbacAccessFileCalls();

// The config list command's version of a storage system (StorageSystemVersion.cpp), with the
// arguments and answer of configListStorageSystemVersion.
int storageSystemVersion(Operation* operation, const char* name, std::string& version);
