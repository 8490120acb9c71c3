// Argument vectors: the words of one command as a self-describing vector, read from a stream
// (with quotes, escapes, comments and the '!' and "source" rewrites) or copied from an
// argument list, and the debug switches of the command-line layer.
//
// Layout of a vector of argc words:
//   [0 .. argc-1]  the words, each NUL-terminated
//   [argc]         null
//   [argc+1]       the character buffer holding the words one after another
//   [argc+2]       the command text: every word joined by single spaces
//   [argc+3]       null
// The vector owns the buffer and the command text; argv_destroy frees the three blocks.
#pragma once

#include <stdio.h>

// Reader status values (set only on these events).
enum {
    ARGV_STATUS_EOF = 1,          // end of input reached
    ARGV_STATUS_NO_MEMORY = 2,    // out of memory
    ARGV_STATUS_UNTERMINATED = 3  // unterminated quote: the command was dropped
};

// Debug bits of _cli_debug (meaningful in debug mode, except CLI_DEBUG_PARSER_TEST).
enum {
    CLI_DEBUG_PARSER_LINES = 1,  // "parser_lines": the debug-switch command echoes its words
    CLI_DEBUG_PARSER_STUBS = 2,  // "parser_stubs"
    CLI_DEBUG_PARSER_TEST = 4,   // "parser_test"
    CLI_DEBUG_MALLOC_TRACE = 8   // "malloc_trace": allocations on standard error
};

extern int _cli_debug;

// Reads the next command of stream. In command mode (command_mode non-zero) entry 0 is
// program_name and quotes, escapes and comments apply; in plain mode words are split at white
// space only. Returns argc, or 0 when no command was produced (*argc 0, *argv null).
int argv_read1cmd(FILE* stream, const char* program_name, int command_mode, int* argc, char*** argv,
                  int* status);

// A new vector: entry 0 a copy of first, entries 1 to count-1 copies of vector[1 .. count-1]
// (vector[0] is not used). Returns count, or 0 on failure or for count 0.
int argv_clone(const char* first, int count, char** vector, int* argc, char*** argv);

// The vector's command text, or null for a null vector.
char* argv_command_string(int argc, char** argv);

// Joins words 1 to argc-1 into word 1, separated by single spaces (at least two words).
void argv_concatenate(int argc, char** argv);

// Frees the vector and sets *argc to 0 and *argv to null.
void argv_destroy(int* argc, char*** argv);

// The debug-switch command: word 1 names the switch, an optional word 2 "off" turns it off.
// 0, or 1 for a switch it does not know.
int cli_debug_switch(int argc, char** argv);
