// The embedded interpreter: start, main script, lock and the result-hash readers.
#include "cli/perl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "assistant/common/assist_util.h"
#include "common/crbl_errors.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

// Starts the process's Perl interpreter, runs the main script in it and turns Perl result hashes
// into C values. crbl_perl_init builds a command line and parses it; crbl_perl_run_main then
// evaluates the script text supplied through crbl_perl_set_extensions or, in developer mode, runs
// the parsed file; crbl_perl_deinit tears it all down. The lock functions pair one process-wide
// mutex with a thread-local flag that tells a thread whether it is the holder. The readers of
// out-values go through readRetval first, so a value is looked up only once RETVAL has proved to
// be 0.
struct interpreter* g_perlInterpreter = nullptr;
pthread_mutex_t g_perlMutex = PTHREAD_MUTEX_INITIALIZER;
int g_perlDeveloperMode = 0;
int g_perlDeveloperModeAllowed = 1;

namespace {

// The interpreter keeps pointers into its command line ($0 is written into it), so the
// vector and its texts live as long as the interpreter.
char** s_commandLine = nullptr;
char* s_scriptPath = nullptr;
// PERL_SYS_INIT3 is process-wide set-up, so this stays true after crbl_perl_deinit.
bool s_systemInitDone = false;
// After a failed parse the interpreter object still exists, so a non-null g_perlInterpreter alone
// does not mean that it can run.
bool s_parseFailed = false;
// Handed over by the program's extension initialiser during static initialisation.
crbl_perl_xs_init_t s_xsInit = nullptr;
crbl_perl_main_script_t s_mainScript = nullptr;

// The mutex does not tell who owns it, so each thread keeps its own note, which must change
// together with g_perlMutex.
thread_local bool t_lockHeld = false;

// With -d Perl takes its debugger from PERL5DB; these near-empty hooks let the script run on
// without the interactive debugger. putenv keeps the pointer it is given, so the text needs static
// storage.
const char kCoverageDebugger[] =
    "PERL5DB=package DB; sub postponed {} sub sub {&$sub;} sub DB {} 1;";

// Copies by length, so a NUL byte inside the text is carried over too. The copy comes from malloc,
// like those of strdup, and the receiver frees it.
char* copyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// RETVAL of a result hash into *status; 900 when the hash holds none.
int readRetval(pTHX_ HV* hash, int* status) {
    // The final 0 means look up without creating the key. Get-magic runs before SvOK because a
    // tied value is filled in only by its fetch.
    SV** entry = hv_fetchs(hash, "RETVAL", 0);
    if (entry == nullptr || (SvGETMAGIC(*entry), !SvOK(*entry))) {
        fputs("Result hash holds no RETVAL\n", stderr);
        *status = CRBL_ERROR_PERL_NO_HASH_RETURN;
        return CRBL_ERROR_PERL_NO_HASH_RETURN;
    }
    *status = static_cast<int>(SvIV(*entry));
    return 0;
}

// The entry of key in a result hash (null when the hash has no such key), fetched only when
// the hash's RETVAL is 0: answers that RETVAL, or 900 when there is none.
int fetchOutEntry(pTHX_ HV* hash, const char* key, SV*** entry) {
    // The return value of readRetval can be ignored: it writes 900 into status as well when RETVAL
    // is missing.
    int status = 0;
    readRetval(aTHX_ hash, &status);
    if (status != 0) return status;
    *entry = hv_fetch(hash, key, static_cast<I32>(strlen(key)), 0);
    return 0;
}

// A scalar made as a string and never used as a number (5.36 keeps the public string flag
// off for a number that was only printed).
bool isPlainString(SV* sv) {
    return !SvROK(sv) && SvPOK(sv) && !SvIOKp(sv) && !SvNOKp(sv);
}
// Only the public string flag is tested, so an integer that was merely printed, and may carry a
// private string flag, still counts as an integer.
bool isPlainInteger(SV* sv) {
    return !SvROK(sv) && SvIOK(sv) && !SvNOKp(sv) && !SvPOK(sv);
}

}  // namespace

// Both statics start as constant nulls, set before any dynamic initialiser runs, so a call made
// during static initialisation is not overwritten later.
bool crbl_perl_set_extensions(crbl_perl_xs_init_t xsInit, crbl_perl_main_script_t mainScript) {
    s_xsInit = xsInit;
    s_mainScript = mainScript;
    return true;
}

void crbl_perl_init(int argc, char** argv) {
    // What the interpreter's code runs (assistants' commands, the freeze watchdog) gets the
    // standard streams only, never the daemon's sockets or files.
    keep_descriptors_from_programs();
    if (!s_systemInitDone) {
        int sysArgc = argc;
        char** sysArgv = argv;
        char** sysEnv = environ;
        // The macro takes addresses and may change what they hold, so it gets local copies and the
        // caller's argc and argv stay as they are.
        PERL_SYS_INIT3(&sysArgc, &sysArgv, &sysEnv);
        s_systemInitDone = true;
    }
    const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";

    // The command line: room for the program path twice, "-d", "-e 0 --" and the arguments.
    char** line = static_cast<char**>(calloc(static_cast<size_t>(argc) + 6, sizeof(char*)));
    if (line == nullptr) {
        fputs("Cannot allocate the interpreter's command line\n", stderr);
        exit(CRBL_ERROR_NO_MEMORY);
    }

    // For the program "/opt/x/bin/sys/prog" this gives
    // "/opt/x/bin/sys/../../perl/Crbl/kelvane.pl", which is "/opt/x/perl/Crbl/kelvane.pl".
    std::string script;
    const char* slash = strrchr(program, '/');
    if (slash != nullptr)
        script.assign(program, static_cast<size_t>(slash - program))
            .append("/../../perl/Crbl/kelvane.pl");
    else
        script = "../../perl/Crbl/kelvane.pl";
    s_scriptPath = strdup(script.c_str());

    // g_perlDeveloperModeAllowed is read here and not again, so a program that forbids the mode
    // must clear it before calling crbl_perl_init.
    g_perlDeveloperMode =
        g_perlDeveloperModeAllowed && strstr(program, "verera") != nullptr ? 1 : 0;
    const char* coverage = getenv("CORBEL_PERL_CODE_COVERAGE");
    bool coverageMode = coverage != nullptr && strcmp(coverage, "1") == 0;
    // Has to precede perl_parse, which loads the debugger when it meets -d.
    if (coverageMode) putenv(const_cast<char*>(kCoverageDebugger));

    // With argc 3 and coverage on, the line is program, -d, -e, 0, --, program, two arguments and
    // the null: nine slots, the argc + 6 allocated above.
    int n = 0;
    line[n++] = const_cast<char*>(program);
    if (coverageMode) line[n++] = const_cast<char*>("-d");
    if (g_perlDeveloperMode) {
        line[n++] = s_scriptPath;
    } else {
        line[n++] = const_cast<char*>("-e");
        line[n++] = const_cast<char*>("0");
        line[n++] = const_cast<char*>("--");  // a program path beginning with '-' is no switch
    }
    // Both modes thus give the script the same @ARGV: the program path first, then the caller's
    // arguments.
    line[n++] = const_cast<char*>(program);
    for (int i = 1; i < argc; ++i) line[n++] = argv[i];
    line[n] = nullptr;
    s_commandLine = line;

    pthread_mutex_init(&g_perlMutex, nullptr);

    PerlInterpreter* my_perl = perl_alloc();
    if (my_perl == nullptr) {
        fputs("Cannot allocate the Perl interpreter\n", stderr);
        exit(CRBL_ERROR_NO_MEMORY);
    }
    g_perlInterpreter = my_perl;
    PERL_SET_CONTEXT(my_perl);
    perl_construct(my_perl);
    if (perl_parse(my_perl, s_xsInit, n, line, nullptr) != 0) {
        // An interpreter whose start failed must not run anything.
        fputs("The Perl interpreter could not be started\n", stderr);
        s_parseFailed = true;
    }
}

int crbl_perl_run_main(void) {
    if (g_perlInterpreter == nullptr || s_parseFailed) return CRBL_ERROR_PERL_COMPILATION;
    PerlInterpreter* my_perl = g_perlInterpreter;
    PERL_SET_CONTEXT(my_perl);
    if (!g_perlDeveloperMode) {
        if (s_mainScript == nullptr) return CRBL_ERROR_PERL_COMPILATION;
        // perl_run is not called in this branch, so END blocks of the evaluated script are left to
        // perl_destruct, which runs them only with this flag set.
        PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
        // TRUE makes eval_pv die on an error instead of leaving it in $@ for the caller to find.
        eval_pv(s_mainScript(), TRUE);
    } else {
        perl_run(my_perl);
    }
    // Looked up without creating it, so null means the script never had such a variable; one that
    // exists but is undefined reads as 0.
    SV* status = get_sv("main::status", 0);
    if (status == nullptr) return CRBL_ERROR_PERL_COMPILATION;
    return static_cast<int>(SvIV(status));
}

// Does nothing without an interpreter. The command line is freed last because the interpreter may
// still use it while END blocks and destructors run.
void crbl_perl_deinit(void) {
    PerlInterpreter* my_perl = g_perlInterpreter;
    if (my_perl == nullptr) return;
    PERL_SET_CONTEXT(my_perl);
    perl_destruct(my_perl);
    perl_free(my_perl);
    g_perlInterpreter = nullptr;
    free(s_commandLine);
    free(s_scriptPath);
    s_commandLine = nullptr;
    s_scriptPath = nullptr;
}

void crbl_perl_lock(void) {
    // The try comes first only to report contention; the thread then waits. A thread that already
    // holds the lock would wait for itself, which crbl_perl_lock_held lets callers avoid.
    if (pthread_mutex_trylock(&g_perlMutex) != 0) {
        fputs("MUTEX found locked\n", stderr);
        pthread_mutex_lock(&g_perlMutex);
    }
    t_lockHeld = true;
}

// Perl keeps the current interpreter per thread, so a thread other than the starting one has none
// until this call.
void crbl_perl_set_context(void) {
    PERL_SET_CONTEXT(g_perlInterpreter);
}

void crbl_perl_unlock(void) {
    t_lockHeld = false;
    pthread_mutex_unlock(&g_perlMutex);
}

int crbl_perl_lock_held(void) {
    return t_lockHeld ? 1 : 0;
}

// Unlike crbl_perl_lock it waits without a message. The child inherits both the locked mutex and
// the forking thread's flag, which is why each process has to unlock.
void crbl_perl_lock_for_fork(void) {
    pthread_mutex_lock(&g_perlMutex);
    t_lockHeld = true;
}

void crbl_perl_unlock_after_fork(void) {
    crbl_perl_unlock();
}

// The hash is borrowed, with no reference count taken: it is valid only as long as result keeps it
// alive. A blessed hash is accepted too.
int crbl_perl_get_result_hash(struct sv* result, struct hv** hash, char** text) {
    if (result != nullptr && SvROK(result) && SvTYPE(SvRV(result)) == SVt_PVHV) {
        *hash = reinterpret_cast<HV*>(SvRV(result));
        return 0;
    }
    if (text == nullptr) return CRBL_ERROR_PERL_NO_HASH_RETURN;
    *text = strdup("library return not an hash reference");
    return *text == nullptr ? CRBL_ERROR_NO_MEMORY : CRBL_ERROR_PERL_NO_HASH_RETURN;
}

int crbl_perl_get_status(struct hv* hash, int* status, char** text) {
    dTHXa(g_perlInterpreter);
    if (readRetval(aTHX_ hash, status) != 0) return *status;
    if (*status == 0) return 0;
    SV** entry = hv_fetchs(hash, "error_string", 0);
    // A failure without error_string returns its status and leaves *text untouched, so the caller
    // should set *text beforehand.
    if (entry == nullptr) return *status;
    SV* value = *entry;
    SvGETMAGIC(value);
    if (isPlainString(value) || isPlainInteger(value)) {
        STRLEN length = 0;
        const char* bytes = SvPV_nomg(value, length);
        *text = copyText(bytes, length);
        return *text == nullptr ? CRBL_ERROR_NO_MEMORY : *status;
    }
    fputs("error_string is not a string\n", stderr);
    return CRBL_ERROR_PERL_NO_HASH_RETURN;
}

int crbl_perl_get_out_string(struct hv* hash, char** text, const char* key, const char* operation) {
    dTHXa(g_perlInterpreter);
    SV** entry = nullptr;
    if (int status = fetchOutEntry(aTHX_ hash, key, &entry); status != 0) return status;
    if (entry == nullptr) {
        fprintf(stderr, "No hash entry for return string '%s' in function '%s'\n", key, operation);
        return CRBL_ERROR_PERL_NO_HASH_RETURN;
    }
    SV* value = *entry;
    SvGETMAGIC(value);
    // A number or an undefined value yields the empty text, not an error. A string that was also
    // used as a number is accepted here, while crbl_perl_get_status refuses it.
    if (!SvROK(value) && SvPOK(value)) {
        STRLEN length = 0;
        const char* bytes = SvPV_nomg(value, length);
        *text = copyText(bytes, length);
    } else {
        *text = strdup("");
    }
    return *text == nullptr ? CRBL_ERROR_NO_MEMORY : 0;
}

int crbl_perl_get_out_bool(struct hv* hash, crbl_bool_t* value, const char* key,
                           const char* operation) {
    dTHXa(g_perlInterpreter);
    SV** entry = nullptr;
    if (int status = fetchOutEntry(aTHX_ hash, key, &entry); status != 0) return status;
    if (entry == nullptr || (SvGETMAGIC(*entry), !SvOK(*entry))) {
        fprintf(stderr, "No hash entry for return crbl_bool_t '%s' in function '%s'\n", key,
                operation);
        return CRBL_ERROR_PERL_NO_HASH_RETURN;
    }
    *value = static_cast<crbl_bool_t>(SvIV_nomg(*entry));
    return 0;
}

int crbl_perl_get_out_string_array(struct hv* hash, string_array** list, const char* key,
                                   const char* operation) {
    dTHXa(g_perlInterpreter);
    SV** entry = nullptr;
    if (int status = fetchOutEntry(aTHX_ hash, key, &entry); status != 0) return status;
    if (entry != nullptr) SvGETMAGIC(*entry);
    if (entry == nullptr || !SvOK(*entry) || !SvROK(*entry) || SvTYPE(SvRV(*entry)) != SVt_PVAV) {
        fprintf(stderr, "No hash entry for return array %s in function %s\n", key, operation);
        return CRBL_ERROR_PERL_NO_HASH_RETURN;
    }
    AV* array = reinterpret_cast<AV*>(SvRV(*entry));
    string_array* result = nullptr;
    if (string_array_new(&result) != 0) return CRBL_ERROR_NO_MEMORY;
    // av_len gives the last index, -1 for an empty array, so an empty array yields an empty list.
    SSize_t last = av_len(array);
    for (SSize_t i = 0; i <= last; ++i) {
        // A missing or undefined element becomes an empty text, which keeps the later elements at
        // their positions.
        SV** element = av_fetch(array, i, 0);
        std::string text;
        if (element != nullptr && (SvGETMAGIC(*element), SvOK(*element))) {
            STRLEN length = 0;
            const char* bytes = SvPV_nomg(*element, length);
            text.assign(bytes, length);
        }
        if (string_array_append(result, text.c_str()) != 0) {
            string_array_free(result);
            *list = nullptr;
            return CRBL_ERROR_NO_MEMORY;
        }
    }
    *list = result;
    return 0;
}

// The caller owns the one reference of the new array. A null list gives an empty array and a null
// text an undefined element; av_push takes over each new scalar.
struct av* crbl_perl_new_array(const string_array* list) {
    dTHXa(g_perlInterpreter);
    AV* array = newAV();
    if (list != nullptr) {
        for (int i = 0; i < list->count; ++i) {
            const char* text = list->strings[i];
            av_push(array, text != nullptr ? newSVpv(text, 0) : newSV(0));
        }
    }
    return array;
}
