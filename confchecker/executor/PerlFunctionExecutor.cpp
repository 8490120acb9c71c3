// Each Perl check function runs in an interpreter of its own, created and destroyed within
// the call. The interpreter library's per-process set-up and tear-down are another matter:
// the library may be set up only once and torn down only once per process (a tear-down
// followed by another interpreter aborts the process), so the set-up comes before the first
// interpreter and the tear-down runs at exit, after the last.
#include <cstdlib>

#include "confchecker/executor/Executor.h"
#include "confchecker/utils/ProcessArgs.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

extern char** environ;

namespace executor {

namespace {

void tearDownPerlLibrary() {
    PERL_SYS_TERM();
}

void setUpPerlLibrary() {
    static bool done = false;
    if (done) return;
    done = true;
    static int sysArgc = 0;
    static char* sysArgvStore[] = {nullptr};
    static char** sysArgv = sysArgvStore;
    static char** sysEnv = nullptr;
    sysEnv = env != nullptr ? env : environ;
    PERL_SYS_INIT3(&sysArgc, &sysArgv, &sysEnv);
    std::atexit(tearDownPerlLibrary);
}

}  // namespace

int PerlFunctionExecutor::Execute(const Args& args) {
    setUpPerlLibrary();

    PerlInterpreter* my_perl = perl_alloc();
    if (my_perl == nullptr) return 0;
    PERL_SET_CONTEXT(my_perl);
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;

    // No program name, then the script; no extension initialiser, so the script can use only
    // what loads without a compiled extension.
    char empty[] = "";
    std::string script = m_fileName;
    char* argv[] = {empty, script.data(), nullptr};
    if (perl_parse(my_perl, nullptr, 2, argv, env != nullptr ? env : environ) != 0) {
        perl_destruct(my_perl);
        perl_free(my_perl);
        return 0;
    }

    int result = 0;
    {
        dSP;
        ENTER;
        SAVETMPS;
        PUSHMARK(SP);
        for (const std::string* a : {&args.A1, &args.A2, &args.A3, &args.A4, &args.A5, &args.A6,
                                     &args.A7, &args.A8, &args.A9, &args.A10})
            XPUSHs(sv_2mortal(newSVpvn(a->data(), a->size())));
        PUTBACK;
        const int count = call_pv(m_funcName.c_str(), G_SCALAR | G_EVAL);
        SPAGAIN;
        SV* answer = count == 1 ? POPs : nullptr;
        if (SvTRUE(ERRSV))
            result = 0;
        else if (answer != nullptr)
            result = static_cast<int>(SvIV(answer));
        PUTBACK;
        FREETMPS;
        LEAVE;
    }

    perl_destruct(my_perl);
    perl_free(my_perl);
    return result;
}

}  // namespace executor
