// The daemon's extension initialiser and its module store: the native entry points the
// interpreter knows from its start, the table of module texts, and the cluster node globals.
#pragma once

#include <list>
#include <string>

struct interpreter;

// Handed to the interpreter's parse step: registers DynaLoader, the store accessor
// perl_string::get_string and the storage layer's binding sblapic::boot_sblapi. The other
// extensions load from the system's shared objects through DynaLoader.
extern "C" void xs_init(struct interpreter* my_perl);

// Entry 1 of the store: the bootstrap (replaced require, lookup table, main script).
extern "C" const char* perl_get_main_script(void);

// The module store (generated from perl/module_store.manifest): entry 0 is the empty text,
// entry 1 the bootstrap, then the modules by number.
extern "C" const char* const perl_string_array[];
extern "C" const int perl_string_array_count;

// The cluster's master node and its other nodes, filled by the cluster execution set-up.
extern std::string g_clusterMaster;
extern std::list<std::string> g_clusterSlaveList;
