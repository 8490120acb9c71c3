// The client's Perl front end (see run_perl_cli.h).
//
// The interpreter is constructed and parsed with the caller's real ids and the command then
// runs with the ids the program was started with. A program started with effective ids other
// than its real ones never enters developer-sandbox mode: that mode runs a script found
// relative to the program's path, which the caller chooses.
#include "cli/kelvane/run_perl_cli.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cli/kelvane/cli_argument_vector.h"
#include "cli/perl.h"
#include "common/process.h"

void perl_cli_start(int argc, char** argv) {
    crbl_perl_init(argc, argv);
}

void release_argument_vector(cli_argument_vector* record) {
    if (record == nullptr) return;
    for (int i = 0; i < record->count; ++i) free(record->vector[i]);
    free(record->vector);
    free(record);
}

void run_perl_cli(int argc, char** argv, char**) {
    const char* program = (argv != nullptr && argc > 0 && argv[0] != nullptr) ? argv[0] : nullptr;
    const char* base = "kelvane";
    if (program != nullptr) {
        const char* slash = strrchr(program, '/');
        base = slash != nullptr ? slash + 1 : program;
    }
    if (strcmp(base, "kelvn") == 0) g_DebugModeEnabled = 1;

    uid_t effectiveUser = geteuid();
    gid_t effectiveGroup = getegid();
    if (effectiveUser != getuid() || effectiveGroup != getgid()) g_perlDeveloperModeAllowed = 0;

    if (seteuid(getuid()) != 0) fprintf(stderr, "seteuid failed with %d\n", errno);
    if (setegid(getgid()) != 0) fprintf(stderr, "setgid failed with %d\n", errno);
    static char fallback[] = "kelvane";
    static char* fallbackVector[] = {fallback, nullptr};
    if (argv == nullptr || argc < 1) {
        argc = 1;
        argv = fallbackVector;
    }
    perl_cli_start(argc, argv);
    if (seteuid(effectiveUser) != 0) fprintf(stderr, "seteuid failed with %d\n", errno);
    if (setegid(effectiveGroup) != 0) fprintf(stderr, "setgid failed with %d\n", errno);

    int status = crbl_perl_run_main();
    crbl_perl_deinit();
    fflush(stdout);
    exit(cli_exit_status(status));
}
