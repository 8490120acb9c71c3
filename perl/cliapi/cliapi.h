// Script binding of the command-line client: the native package cliapic that the module
// Crbl/cliapi.pm boots (the client's extension initialiser registers boot_cliapi under the
// name "cliapic::boot_cliapi"). Its command entry crbl_command_cli turns the command
// language's option hash into a cli_command_info and hands it to the daemon dispatch.
//
// Declared without the interpreter's headers (the two structure names are those of its
// PerlInterpreter and CV types).
#pragma once

#include "cli/kelvane/cli_command_info.h"
#include "cli/kelvane/client_globals.h"

struct interpreter;
struct cv;

extern "C" void boot_cliapi(struct interpreter* my_perl, struct cv* cv);

// Where crbl_command_cli sends a finished record: send_command_to_daemon, or the function set
// here (a test's recorder).
extern int (*crbl_command_cli_target)(int type, cli_command_info* info);
int crbl_command_cli_dispatch(int type, cli_command_info* info);

// The process globals that scripts see as $cliapi::g_ostype and $cliapi::g_productVersion are
// the client's (cli/kelvane/client_globals.h).
