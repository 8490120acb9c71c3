// The daemon's extension initialiser and the module store accessor.
#include "perl/i86pc/xs_init.h"

#include <vector>

#include "cli/perl.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

// g_clusterMaster and g_clusterSlaveList are defined with the storage layer (RemoteExecution),
// whose cluster set-up fills them and which every program of the interpreter links.

extern "C" void boot_DynaLoader(pTHX_ CV* cv);

namespace {

struct BootEntry {
    const char* name;
    XsBootFunction boot;
};

// Filled during static initialisation only; read by every interpreter's start afterwards.
std::vector<BootEntry>& bootEntries() {
    static std::vector<BootEntry> entries;
    return entries;
}

// perl_string::get_string(index): a copy of the store entry's text, or undef for an index
// the store does not hold.
XS(require_get_string) {
    dXSARGS;
    if (items != 1) croak_xs_usage(cv, "index");
    IV index = SvIV(ST(0));
    if (index < 0 || index >= perl_string_array_count || perl_string_array[index] == nullptr) {
        ST(0) = &PL_sv_undef;
    } else {
        ST(0) = sv_2mortal(newSVpv(perl_string_array[index], 0));
    }
    XSRETURN(1);
}

}  // namespace

extern "C" void xs_init(pTHX) {
    static const char file[] = "i86pc/xs_init";
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, file);
    newXS("perl_string::get_string", require_get_string, file);
    for (const BootEntry& entry : bootEntries()) newXS(entry.name, entry.boot, file);
}

bool xs_init_add_boot(const char* name, XsBootFunction boot) {
    bootEntries().push_back({name, boot});
    return true;
}

extern "C" const char* perl_get_main_script(void) {
    return perl_string_array[1];
}

namespace {
// The interpreter runtime (cli/perl) starts the interpreter with this initialiser and store.
const bool g_extensionsSet = crbl_perl_set_extensions(xs_init, perl_get_main_script);
}  // namespace
