// Script binding of the storage layer: the native package sblapic that the module
// Crbl/sblapi.pm boots. The binding adds boot_sblapi to the interpreter's extension initialiser
// under the name "sblapic::boot_sblapi" (sblapi_boot.cpp); the boot installs the package's
// functions, its variables tied to the daemon's globals and its read-only constants.
//
// Declared without the interpreter's headers (the two structure names are those of its
// PerlInterpreter and CV types), so that native code can name the boot function without
// pulling in the interpreter's macros.
#pragma once

struct interpreter;
struct cv;

extern "C" void boot_sblapi(struct interpreter* my_perl, struct cv* cv);

// The daemon's globals that the package's text variables show. The product version belongs
// to the daemon's main unit; g_remoteExecMethod and crbl_hba_type_as_string to the cluster and
// HBA assistant kinds.
#include "assistant/i86pc/assistant_types.h"

extern char* g_productVersion;  // "5.2" at start
