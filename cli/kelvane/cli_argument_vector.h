// The rewritten command line the pre-dispatcher hands back to main.
#pragma once

// count heap strings in a heap vector (no terminating null entry); the first is the program
// path, as in the process's own argument vector. main allocates the record zero-filled and
// releases it with everything in it.
struct cli_argument_vector {
    int count;
    char** vector;
};

// The pre-dispatcher's two answers that let the Perl front end run.
enum { CLI_PREDISPATCH_REWRITTEN = 301, CLI_PREDISPATCH_UNCHANGED = 304 };

// The pre-dispatcher (its native units form the library cli_predispatch, which stands over
// the client's library): 301 when it filled the record with a command line the Perl front end
// shall run, 304 when the unchanged command line shall run, any other value as the process's
// final status (its own output already printed).
int cli_pre_dispatch(int argc, char** argv, cli_argument_vector* record);

// main reaches the pre-dispatcher through the one it is handed as the program starts (by
// cli/predispatch/pre_dispatch_entry.cpp, part of the program); with none, every command line
// runs unchanged. True, so that it can initialise a static.
typedef int (*cli_pre_dispatcher)(int argc, char** argv, cli_argument_vector* record);
bool set_cli_pre_dispatcher(cli_pre_dispatcher dispatcher);

// Releases the record's strings, its vector and the record.
void release_argument_vector(cli_argument_vector* record);
