#include "tests/sblapi/embedded_perl.h"

#include <stdint.h>

#include "perl/sblapi.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

extern "C" void boot_DynaLoader(pTHX_ CV* cv);

namespace {

void initWithBinding(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
    newXS("sblapic::boot_sblapi", boot_sblapi, __FILE__);
}

void initWithoutBinding(pTHX) {
    newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
}

bool g_systemInitialised = false;

}  // namespace

EmbeddedPerl::EmbeddedPerl(bool registerBinding) {
    if (!g_systemInitialised) {
        int argc = 0;
        char** argv = nullptr;
        char** env = nullptr;
        PERL_SYS_INIT3(&argc, &argv, &env);
        g_systemInitialised = true;
    }
    PerlInterpreter* my_perl = perl_alloc();
    perl_ = my_perl;
    PERL_SET_CONTEXT(my_perl);
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    static char arg0[] = "";
    static char arg1[] = "-e";
    static char arg2[] = "0";
    char* args[] = {arg0, arg1, arg2, nullptr};
    perl_parse(my_perl, registerBinding ? initWithBinding : initWithoutBinding, 3, args, nullptr);
    perl_run(my_perl);
    std::string error;
    run(std::string("unshift @INC, '") + KV_SOURCE_DIR +
            "/perl/i86pc'; require Crbl::sblapi;"
            " sub show { join '|', map { defined $_ ? $_ : '<undef>' } @_ } 1;",
        &error);
    if (!error.empty()) fprintf(stderr, "loading Crbl::sblapi failed: %s\n", error.c_str());
}

EmbeddedPerl::~EmbeddedPerl() {
    PerlInterpreter* my_perl = perl_;
    PERL_SET_CONTEXT(my_perl);
    perl_destruct(my_perl);
    perl_free(my_perl);
}

std::string EmbeddedPerl::run(const std::string& code, std::string* error) {
    PerlInterpreter* my_perl = perl_;
    PERL_SET_CONTEXT(my_perl);
    dSP;
    ENTER;
    SAVETMPS;
    SV* result = eval_pv(code.c_str(), FALSE);
    std::string text = SvOK(result) ? SvPV_nolen(result) : "<undef>";
    if (error != nullptr) *error = SvTRUE(ERRSV) ? SvPV_nolen(ERRSV) : "";
    FREETMPS;
    LEAVE;
    PERL_UNUSED_VAR(sp);
    return text;
}

EmbeddedPerl& EmbeddedPerl::withBinding() {
    static EmbeddedPerl* perl = new EmbeddedPerl(true);
    return *perl;
}

std::string addressText(const void* pointer) {
    return std::to_string(reinterpret_cast<uintptr_t>(pointer));
}

// The storage layer reaches the assistant kinds and through them the daemon's interpreter
// start, which names the program's extension initialiser and main script. This program starts
// its interpreters itself and never calls that start; these two only complete the link.
extern "C" void xs_init(pTHX) {
    initWithBinding(aTHX);
}

extern "C" const char* perl_get_main_script(void) {
    return "";
}
