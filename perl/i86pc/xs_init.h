// The daemon's extension initialiser and its module store: the native entry points the
// interpreter knows from its start, the table of module texts, and the cluster node globals.
#pragma once

#include <list>
#include <string>

struct interpreter;
struct cv;

// Handed to the interpreter's parse step: registers DynaLoader, the store accessor
// perl_string::get_string and every boot function added below (the storage layer's binding
// sblapic::boot_sblapi among them). The other extensions load from the system's shared objects
// through DynaLoader.
extern "C" void xs_init(struct interpreter* my_perl);

// A native package's boot function (the structure names are those of the interpreter's
// PerlInterpreter and CV types).
typedef void (*XsBootFunction)(struct interpreter* my_perl, struct cv* cv);

// Adds a boot function that xs_init registers under name ("package::boot_name"). A binding
// above the initialiser adds its own during static initialisation, before any interpreter
// starts; both texts must live as long as the program. True, so that it can initialise a
// static.
bool xs_init_add_boot(const char* name, XsBootFunction boot);

// Entry 1 of the store: the bootstrap (replaced require, lookup table, main script).
extern "C" const char* perl_get_main_script(void);

// The module store (generated from perl/module_store.manifest): entry 0 is the empty text,
// entry 1 the bootstrap, then the modules by number.
extern "C" const char* const perl_string_array[];
extern "C" const int perl_string_array_count;

// The cluster's master node and its other nodes, filled by the cluster execution set-up.
extern std::string g_clusterMaster;
extern std::list<std::string> g_clusterSlaveList;
