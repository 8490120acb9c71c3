// Native helpers shared by the assistant bridges, the native assistant flavours and the
// command-line client: counted lists of texts, content lines of configuration files, message
// texts, whole-file reading and writing with messages for the user, key/value record texts,
// shell commands with captured output, path canonicalisation and the text form of a world-wide
// name.
//
// Every function returns a status code (common/crbl_errors.h) unless said otherwise. Texts and
// lists handed out are new allocations (malloc) owned by the caller.
#pragma once

#include <stddef.h>
#include <stdio.h>

// The integer boolean of the assistant interfaces and their bridges.
typedef int crbl_bool_t;

// A counted list of texts; every text is its own allocation, owned by the list.
struct string_array {
    int count;       // 0 for an empty list
    char** strings;  // count entries; null when count is 0
};

// Size of a resolve_path result buffer (1024 characters and the NUL).
constexpr size_t CRBL_RESOLVE_PATH_BUFLEN = 1025;

// Size of a format_wwn buffer (23 characters and the NUL, with room to spare).
constexpr size_t CRBL_WWN_BUFLEN = 24;

// A list of count null entries (count below 1: an empty list). 2 when it cannot be allocated
// (*list is then null).
int string_array_create(int count, string_array** list);
int string_array_new(string_array** list);
// Frees the texts beyond count and sets new entries to null. 2 leaves the list as it was.
int string_array_resize(int count, string_array* list);
// Appends a copy of text. 2 when the list cannot grow or the copy cannot be made (the new
// last entry then stays null).
int string_array_append(string_array* list, const char* text);
// 0 when an entry equals text, else 6 (also for an empty or no list).
int string_array_contains(const string_array* list, const char* text);
// Frees the texts, the vector and the record. 0.
int string_array_free(string_array* list);

// In place: removes leading spaces and tabs and one trailing line break. 6 when text is
// longer than limit, 2 when the working copy cannot be allocated.
int strip_line(char* text, size_t limit);
// 1 when the stripped text does not begin with '#', else 0; 6 when text is longer than limit;
// strip_line's error otherwise. The text is stripped in place.
int is_content_line(char* text, size_t limit);
// Length of the next non-empty content line of stream, stripped, in buffer; 0 at the end of
// input or without a stream. Lines are read size - 1 characters at a time.
int read_next_line(FILE* stream, char* buffer, int size);
// The first n characters of text; null when text is shorter or on allocation failure.
char* copy_prefix(const char* text, size_t n);
// "xx:xx:xx:xx:xx:xx:xx:xx" of 8 bytes into a buffer of CRBL_WWN_BUFLEN characters.
void format_wwn(const unsigned char* bytes, char* buffer);

// A format holding exactly one "%s" filled with argument; null on allocation failure.
char* format_message(const char* format, const char* argument);
// text followed by " (errno = N)"; null on allocation failure.
char* add_errno_text(const char* text, int error_number);
// format_message, then add_errno_text.
char* format_errno_message(const char* format, const char* argument, int error_number);

// Reads the whole file into a new NUL-terminated text. On failure *text is null and *message
// tells the user what failed (naming the file by display_name).
int read_text_file(const char* path, const char* display_name, char** text, char** message);
// Replaces the file's content with text (creating the file, mode 0644 before the umask).
int write_text_file(const char* path, const char* display_name, const char* text, char** message);
// Marks every descriptor above standard error close-on-exec, so that a program started from
// here inherits only its standard streams (a long-lived one, like the freeze watchdog, would
// otherwise keep the daemon's sockets open after the daemon has gone). Async-signal-safe.
void close_inherited_on_exec(void);
// From the first call on, every fork of the process runs close_inherited_on_exec in the new
// child, so that whatever it then runs (the interpreter's commands, pipes and system calls
// all fork) starts with the standard streams only. A child's own dup2 onto 0 to 2 still
// reaches the program.
void keep_descriptors_from_programs(void);
// Runs a shell command with standard output and standard error sent to a new temporary file,
// created exclusively (mode 0600). 0: *path names the file, which the caller removes. On
// failure no file is left, *path is null and, when the command failed, *error_text holds its
// output. Returns 257 (no command, no shell), 2, or the command's raw wait status.
int run_command_to_file(const char* command, char** path, char** error_text);
// Runs a shell command and returns its output (standard error joined) as a new text.
int run_command_output(const char* command, char** output, char** error_text);
// Creates a new empty temporary file (mode 0600, prefix "Crbl") in the default temporary
// directory and returns its name; null on failure.
char* make_temp_name(void);
// Removes the file and frees path; nothing for a null path.
void remove_temp_file(char* path);

// Appends a record "Key: %s\nValue length: %10u\n%s\n" per key and value (creating *text when
// null). 821 when the lists differ in count, 2 on allocation failure.
int append_records(char** text, const string_array* keys, const string_array* values);
// Appends every record of text to the two lists. 821 for lists of different counts or a
// malformed record (records read before it stay), 2 on allocation failure.
int parse_records(const char* text, string_array* keys, string_array* values);
// A copy of the value of the first record with that key (0), or null when none has it (0);
// 821 for a malformed record before a match.
int find_record_value(const char* text, const char* key, char** value);

// In place: removes "." and ".." components and doubled slashes; -1 when ".." climbs above
// the start, else 0.
int collapse_path_dots(char* path);
// The absolute form of path with every symbolic link of its directories resolved (the last
// component is not examined), into a buffer of CRBL_RESOLVE_PATH_BUFLEN characters. -1 when a
// component cannot be examined, a result would exceed 1024 characters or links nest too deep.
int resolve_path(const char* path, char* result);
// Most links resolve_path follows before it gives up (a cycle of links has no end otherwise).
constexpr int CRBL_RESOLVE_PATH_MAX_LINKS = 40;

// Reads and discards the next command line of stream. 0 when it had a word, 2 when memory ran
// out, else 126.
int skip_command(FILE* stream, const char* program_name, int* status);

// The plain-mode command reader skip_command reads with. It belongs to the command-line layer
// above this library (cli_stdio: argv_read1cmd and argv_destroy), which hands it over here when
// it is linked; noMemoryStatus is the reader's "out of memory" status. Without a reader
// skip_command answers 126.
struct CommandLineReader {
    int (*read1cmd)(FILE* stream, const char* program_name, int command_mode, int* argc,
                    char*** argv, int* status);
    void (*destroy)(int* argc, char*** argv);
    int noMemoryStatus;
};
// Makes reader the one skip_command reads with; true, so that it can initialise a static.
bool set_command_line_reader(const CommandLineReader& reader);
