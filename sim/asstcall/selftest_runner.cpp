// kv-selftest-runner: a test tool (never installed) that starts the storage layer, the
// host-wide lock sets and the embedded interpreter as the daemon does, then runs a Perl script
// that calls the self-tests through the script binding (sblapi::sbltest_*). Beside a running
// daemon of the host it uses the daemon's lock sets as they are and leaves them in place; it
// makes and removes them only where there are none. Tests and developers run it inside a
// simulated host:
//
//   kv-selftest-runner SCRIPT     the script's file; what it prints is the run's output
//
// Exit status: 0 when the script ran to its end, 1 when it died (its message on the error
// stream), 2 for a usage error, 3 when the start-up failed.
#include <stdio.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <EXTERN.h>
#include <perl.h>

#include "cli/perl.h"
#include "sim/asstcall/host_startup.h"

namespace {

// Runs the script's text as the daemon runs its main script: without the interpreter lock,
// which the assistant bridge takes for each Perl flavour call the self-tests make.
int runScript(const std::string& code) {
    crbl_perl_set_context();
    PerlInterpreter* my_perl = g_perlInterpreter;
    dSP;
    ENTER;
    SAVETMPS;
    eval_pv(code.c_str(), FALSE);
    int rc = 0;
    if (SvTRUE(ERRSV)) {
        fprintf(stderr, "%s", SvPV_nolen(ERRSV));
        rc = 1;
    }
    FREETMPS;
    LEAVE;
    PERL_UNUSED_VAR(sp);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kv-selftest-runner SCRIPT\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream code;
    code << file.rdbuf();
    // The self-tests write through the C++ streams, the script through Perl's: both unbuffered
    // line by line, so that their lines come out in the order written.
    std::cout << std::unitbuf;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // The in-host helpers' start-up and ending: the daemon's, in its order. Lock sets that are
    // there already are a running daemon's: removed here, they would be gone from under its
    // later commands.
    const bool besideTheDaemon = hoststart::hostLockSetsPresent();
    if (hoststart::startSteps(argc, argv, !besideTheDaemon) != 0) return 3;
    int rc = runScript("$| = 1;\n" + code.str());
    hoststart::endLikeTheDaemon(!besideTheDaemon);
    return rc;
}
