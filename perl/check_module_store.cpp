// Build step: starts the interpreter as the daemon does, runs the main script from the
// module store, then evaluates the store check (check_store.pl, given as the argument). Fails
// when a module is missing from the store or does not load.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/perl.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CHECK_SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    std::stringstream script;
    script << in.rdbuf();

    char program[] = "/opt/TSLYkelvane/bin/kelvaned";
    char word[] = "start";
    char* daemonArgv[] = {program, word, nullptr};
    crbl_perl_init(2, daemonArgv);
    int status = crbl_perl_run_main();
    if (status != 0) {
        fprintf(stderr, "%s: the main script returned %d\n", argv[0], status);
        return 1;
    }
    PerlInterpreter* my_perl = g_perlInterpreter;
    eval_pv(script.str().c_str(), TRUE);
    SV* failures = get_sv("main::store_check_failures", 0);
    if (failures == nullptr || SvIV(failures) != 0) {
        fprintf(stderr, "%s: the module store is incomplete\n", argv[0]);
        return 1;
    }
    return 0;
}
