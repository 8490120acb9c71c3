// A tiny embedder of the Perl interpreter, of the tests' own: prints the operating-system name
// ($^O) that an interpreter embedded in a program sees. With --clearenv it empties its
// environment first, as a daemon may do before it creates its interpreter.
#include <EXTERN.h>
#include <perl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static PerlInterpreter* my_perl;

int main(int argc, char** argv, char** env) {
    if (argc > 1 && std::strcmp(argv[1], "--clearenv") == 0) {
        clearenv();
    }
    PERL_SYS_INIT3(&argc, &argv, &env);
    my_perl = perl_alloc();
    perl_construct(my_perl);
    PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
    char arg0[] = "";
    char dash_e[] = "-e";
    char script[] = "print qq{$^O\\n};";
    char* args[] = {arg0, dash_e, script, nullptr};
    int rc = perl_parse(my_perl, nullptr, 3, args, nullptr);
    if (rc == 0) {
        rc = perl_run(my_perl);
    }
    perl_destruct(my_perl);
    perl_free(my_perl);
    PERL_SYS_TERM();
    return rc;
}
