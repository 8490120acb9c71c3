// The process's one embedded Perl interpreter: its start, its main script, the lock under
// which native code enters it, and the readers that turn an assistant's result hash into
// native values.
//
// Every native entry into the interpreter after start-up runs, in this order:
// crbl_perl_lock, crbl_perl_set_context, the work, crbl_perl_unlock. Perl code never runs in two
// threads at once, and code that runs inside the interpreter must not enter it again.
//
// Declared without the interpreter's headers (the structure names are those of its
// PerlInterpreter, SV, HV and AV types), so that users need not pull in its macros.
#pragma once

#include <pthread.h>

#include "assistant/common/assist_util.h"

struct interpreter;
struct sv;
struct hv;
struct av;

// The interpreter of the process (set once by crbl_perl_init, never replaced).
extern struct interpreter* g_perlInterpreter;
// The interpreter lock: default attributes, never recursive.
extern pthread_mutex_t g_perlMutex;
// 1 when the program was started under the developer name, else 0.
extern int g_perlDeveloperMode;
// 0 forbids the developer mode whatever the program's name (a program that runs with ids
// other than its caller's must not run a script found relative to its path).
extern int g_perlDeveloperModeAllowed;

// Creates, constructs and parses the interpreter for the program's argument vector. Called
// once, in the main thread, before any other thread exists.
void crbl_perl_init(int argc, char** argv);
// Runs the main script (from the module store, or the on-disk script in developer mode) and
// returns the integer value of $main::status, or 902 when the variable does not exist. A
// compile or run error of the main script ends the process.
int crbl_perl_run_main(void);
// Destructs and frees the interpreter (the client, after its main script).
void crbl_perl_deinit(void);

// Takes the interpreter lock; a contended lock leaves "MUTEX found locked" on standard error.
void crbl_perl_lock(void);
// Makes the interpreter the calling thread's current one.
void crbl_perl_set_context(void);
void crbl_perl_unlock(void);
// Whether the calling thread holds the interpreter lock (it must not enter the interpreter
// again).
int crbl_perl_lock_held(void);

// The fork path of the job layer: the interpreter lock is taken before the trace and the
// credential-file locks, because a bridge call holds it while the scripts it runs trace and
// read credentials. Both processes release it after the fork.
void crbl_perl_lock_for_fork(void);
void crbl_perl_unlock_after_fork(void);

// Result-hash readers; all are called with the interpreter lock held.
//
// 0 and the hash when result is a reference to a hash; else 900 with, when text is not null,
// a copy of "library return not an hash reference" in *text (2 when it cannot be copied).
int crbl_perl_get_result_hash(struct sv* result, struct hv** hash, char** text);
// RETVAL into *status; when it is not 0, a copy of error_string (a plain string or integer)
// into *text. Returns the status, 900 for an error_string of another kind, 2 when the copy
// cannot be made. A hash without RETVAL gives the status 900.
int crbl_perl_get_status(struct hv* hash, int* status, char** text);
// The text out-value key (a copy; the empty text for a value that is not a string). Returns
// RETVAL when it is not 0 (the out-value untouched), 900 when the entry is missing, 2 when the
// copy cannot be made.
int crbl_perl_get_out_string(struct hv* hash, char** text, const char* key, const char* operation);
// The boolean out-value key: RETVAL when it is not 0, 900 when missing or undefined.
int crbl_perl_get_out_bool(struct hv* hash, crbl_bool_t* value, const char* key,
                           const char* operation);
// The list out-value key (a reference to an array) as a new list: RETVAL when it is not 0,
// 900 when missing or not an array reference, 2 when the list cannot be built (*list null).
int crbl_perl_get_out_string_array(struct hv* hash, string_array** list, const char* key,
                                   const char* operation);
// A new Perl array holding a copy of every text of the list, in order.
struct av* crbl_perl_new_array(const string_array* list);

// The program's extension initialiser (the daemon's in perl/i86pc/xs_init, the client's in
// cli/perl) hands the runtime, during static initialisation, the initialiser for the
// interpreter's parse step and the reader of its module store's bootstrap text. Without them
// the interpreter starts with no extensions and crbl_perl_run_main fails with 902. True, so
// that it can initialise a static.
typedef void (*crbl_perl_xs_init_t)(struct interpreter* my_perl);
typedef const char* (*crbl_perl_main_script_t)(void);
bool crbl_perl_set_extensions(crbl_perl_xs_init_t xsInit, crbl_perl_main_script_t mainScript);
