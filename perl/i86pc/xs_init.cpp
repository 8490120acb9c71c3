// The daemon's extension initialiser and the module store accessor.
#include "perl/i86pc/xs_init.h"

#include "perl/sblapi.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

// g_clusterMaster and g_clusterSlaveList are defined with the storage layer (RemoteExecution),
// whose cluster set-up fills them and which every program of the interpreter links.

extern "C" void boot_DynaLoader(pTHX_ CV* cv);

namespace {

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
    newXS("sblapic::boot_sblapi", boot_sblapi, file);
}

extern "C" const char* perl_get_main_script(void) {
    return perl_string_array[1];
}
