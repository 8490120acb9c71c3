// The client's Perl front end: the interpreter started with the caller's real ids, the main
// script run, the script's status turned into the exit status.
#pragma once

// Runs the Perl front end on the argument vector and ends the process with the script's exit
// status. Never returns.
[[noreturn]] void run_perl_cli(int argc, char** argv, char** envp);

// Builds, constructs and parses the interpreter for the argument vector; runs nothing.
void perl_cli_start(int argc, char** argv);

// The exit status of a script status: 0 stays 0; s gives s & 127, or 127 when that is 0.
inline int cli_exit_status(int status) {
    if (status == 0) return 0;
    int exitStatus = status & 127;
    return exitStatus == 0 ? 127 : exitStatus;
}
