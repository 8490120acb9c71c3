// ehup: asks a destination storage system to bring one replication relationship up to date
// (an Echoline update, or a Holdfast incremental transfer), with the storage system's user and
// password taken from the product's enciphered password file.
#pragma once

#include <stddef.h>

#include <string>

#include "platform/qapi/qapi.h"

namespace ehup {

enum class Kind { Echoline, Holdfast };

// What the command line asks for.
struct Command {
    Kind kind = Kind::Echoline;
    std::string target;  // storage system, ":" and path, as given
    std::string filer;   // the text before the last ":" of the target (may be empty)
};

enum class Parse { Ok, Usage, InvalidPath };

// Reads "ehup <echoline|holdfast> <update> <filer>:<path>" (kind and action in any case).
// Prints nothing: main prints the usage or the path message.
Parse parse_command_line(int argc, const char* const* argv, Command* command);

void print_usage();

// Reads and deciphers the password file next to the product configuration file. *text is a
// NUL-terminated plain text in a buffer of *size bytes; the caller crushes the whole buffer.
int read_pw_file(char** text, size_t* size);

// Finds the first line of text that names the storage system and carries a user and password.
// *line is its start, or null when no line matched (still 0). -1 when a copy cannot be made.
int scan_for(const char* text, const char* filer, char** user, char** password, const char** line);

// Says whether the one line at `line` names the storage system: the name, byte for byte, then a
// blank. With user and password wanted, a match also needs "user password\n" after the blank;
// both are handed out as separate copies. -1 when a copy cannot be made.
int check_line(const char* line, const char* filer, char** user, char** password, int* match);

// The storage system's user and password (separate copies, crushed by the caller).
int get_userpass(const char* filer, char** user, char** password);

// A server handle for the storage system, or null when its name does not resolve (an unknown
// system is refused at once instead of failing later in the call).
qa_server_t* open_filer(const char* filer);

int echoline_update(qa_server_t* server, const char* target);
int holdfast_update(qa_server_t* server, const char* target);

}  // namespace ehup
