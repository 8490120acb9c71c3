// Interim boot of the storage layer's binding, until the binding itself is built: it only
// declares the native package sblapic, so that Crbl/sblapi.pm and everything that uses it
// load. The binding's own boot_sblapi replaces this unit (see perl/CMakeLists.txt).
#include "perl/sblapi.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

extern "C" void boot_sblapi(pTHX_ CV* cv) {
    dXSARGS;
    PERL_UNUSED_VAR(items);
    PERL_UNUSED_VAR(cv);
    gv_stashpvs("sblapic", GV_ADD);
    XSRETURN_YES;
}
