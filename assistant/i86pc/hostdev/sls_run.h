// Running the few host programs the device layer asks (modinfo, luxadm, iostat): always as an
// argument vector, never through a shell, so no device path or listing text can become a
// command.
#pragma once

#include <stddef.h>

#include <string>

// Most output kept from one program; the listings read here are a few kilobytes.
constexpr size_t SLS_MAX_PROGRAM_OUTPUT = 1024 * 1024;

// Runs argv[0] (an absolute path) with standard input and standard error on /dev/null and its
// standard output into `output` (at most SLS_MAX_PROGRAM_OUTPUT bytes; the rest is read and
// dropped). Returns the exit status, or -1 when the program could not be run or was killed.
int slsRunProgram(const char* const argv[], std::string& output);
// As above, with standard output written to the open descriptor `fd`.
int slsRunProgramTo(const char* const argv[], int fd);
