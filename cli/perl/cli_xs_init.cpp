// The client's extension initialiser and its module-store reader: the native entry points the
// interpreter knows from its start. The other extensions the store's modules need load from
// the system's shared objects through DynaLoader, as in the daemon.
#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

#include "cli/perl.h"
#include "perl/cliapi/cliapi.h"

// The client's copy of the module store (generated from perl/module_store.manifest).
extern "C" const char* const perl_string_cli_array[];
extern "C" const int perl_string_cli_array_count;

extern "C" void boot_DynaLoader(pTHX_ CV* cv);

namespace {

// perl_string_cli::get_string(index): a copy of the store entry's text, or undef for an index
// the store does not hold.
XS(require_get_string) {
    dXSARGS;
    if (items != 1) croak_xs_usage(cv, "index");
    IV index = SvIV(ST(0));
    if (index < 0 || index >= perl_string_cli_array_count ||
        perl_string_cli_array[index] == nullptr)
        ST(0) = &PL_sv_undef;
    else
        ST(0) = sv_2mortal(newSVpv(perl_string_cli_array[index], 0));
    XSRETURN(1);
}

}  // namespace

extern "C" void xs_init(pTHX) {
    static const char file[] = "cli/perl/cli_xs_init";
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, file);
    newXS("perl_string_cli::get_string", require_get_string, file);
    newXS("cliapic::boot_cliapi", reinterpret_cast<XSUBADDR_t>(boot_cliapi), file);
}

extern "C" const char* perl_get_main_script(void) {
    return perl_string_cli_array[1];
}

namespace {
// The interpreter runtime (cli/perl.cpp) starts the client's interpreter with these.
const bool g_extensionsSet = crbl_perl_set_extensions(xs_init, perl_get_main_script);
}  // namespace
