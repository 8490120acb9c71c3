// kv-assistant-caller: a test tool (never installed) that starts the embedded interpreter as
// the daemon does, initialises the six assistant kinds in the daemon's order and calls one
// assistant operation by kind, flavour and name, printing its status, out-values and error
// text. Tests and developers run it inside a simulated host:
//
//   kv-assistant-caller init                         the registries after start-up
//   kv-assistant-caller KIND FLAVOUR OPERATION ARG…  one call (lists: comma-separated)
//
// Exit status: the operation's status (0 on success), or 2 for a usage error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "cli/perl.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/daemon/sblapi.h"
#include "sim/asstcall/caller_table.h"

// Starts the storage layer and the interpreter, initialises the kinds in the order of kKinds, then
// either lists what each registered or calls one operation. The kind argument selects a row of
// kKinds, whose find function yields the assistant as an untyped pointer, and, together with the
// operation name, an entry of kCallerEntries, whose function makes the call. CallerOutput prints
// to standard output, while usage and lookup errors go to standard error.
void CallerOutput::status(int status) {
    printf("status: %d\n", status);
}
void CallerOutput::text(const char* key, const std::string& value) {
    printf("%s: %s\n", key, value.c_str());
}
void CallerOutput::number(const char* key, long long value) {
    printf("%s: %lld\n", key, value);
}
void CallerOutput::unsignedNumber(const char* key, unsigned long long value) {
    printf("%s: %llu\n", key, value);
}
// Items a and b under the key k print as "k[0]: a" and "k[1]: b". The "(empty)" line tells an
// empty list from one that holds an empty string.
void CallerOutput::list(const char* key, const StringList& value) {
    size_t i = 0;
    for (const std::string& v : value) printf("%s[%zu]: %s\n", key, i++, v.c_str());
    if (value.empty()) printf("%s: (empty)\n", key);
}

int callerUsage(CallerOutput&, const char* names) {
    fprintf(stderr, "arguments: %s\n", *names ? names : "(none)");
    return 2;
}

// Empty text gives an empty list, but empty items are kept: "a,,b" gives three items and "a,"
// gives two, the last one empty. An item cannot contain a comma.
StringList callerList(const std::string& text) {
    StringList list;
    if (text.empty()) return list;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        list.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. Text without a leading
// number gives 0, and a value out of range is clamped to the limits of long long.
long long callerNumber(const std::string& text) {
    return strtoll(text.c_str(), nullptr, 0);
}

namespace {

// One row per kind, with the class hidden behind function pointers. find drops the type, so its
// pointer may be passed only to a table entry of the same kind.
struct Kind {
    const char* name;
    int (*init)(Operation*);
    std::vector<std::string> (*flavours)();
    void* (*find)(const std::string&);
};

template <class K>
std::vector<std::string> flavoursOf() {
    std::vector<std::string> names;
    if (K::assistantList != nullptr)
        for (K* a : K::getAssistants()) names.push_back(a->getName());
    return names;
}

template <class K>
void* findIn(const std::string& flavour) {
    return K::assistantList != nullptr ? K::getAssistant(flavour) : nullptr;
}

// The daemon's order of start-up.
const Kind kKinds[] = {
    {"vm", &VmAssistant::initAssistants, &flavoursOf<VmAssistant>, &findIn<VmAssistant>},
    {"fs", &FsAssistant::initAssistants, &flavoursOf<FsAssistant>, &findIn<FsAssistant>},
    {"os", &OsAssistant::initAssistants, &flavoursOf<OsAssistant>, &findIn<OsAssistant>},
    {"cluster", &ClusterAssistant::initAssistants, &flavoursOf<ClusterAssistant>,
     &findIn<ClusterAssistant>},
    {"mp", &MpAssistant::initAssistants, &flavoursOf<MpAssistant>, &findIn<MpAssistant>},
    {"hba", &HbaAssistant::initAssistants, &flavoursOf<HbaAssistant>, &findIn<HbaAssistant>},
};

int usage() {
    fprintf(stderr,
            "usage: kv-assistant-caller init\n"
            "       kv-assistant-caller KIND FLAVOUR OPERATION [ARG ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // argc is tested first so that argv[1] exists. A call needs kind, flavour and operation, which
    // makes argc at least 4.
    if (argc < 2 || (strcmp(argv[1], "init") != 0 && argc < 4)) return usage();
    bool listOnly = strcmp(argv[1], "init") == 0;

    // As the daemon: the storage layer's services, then the interpreter under the daemon's
    // own name (the system log's tag).
    if (crbl_init() != 0) fprintf(stderr, "warning: the storage layer did not initialise\n");
    // Writable arrays, because perlArgv holds char pointers and a string literal is const. The
    // count of 2 leaves out the closing null.
    static char program[] = "/opt/TSLYkelvane/bin/kelvaned";
    static char word[] = "start";
    char* perlArgv[] = {program, word, nullptr};
    crbl_perl_init(2, perlArgv);
    crbl_perl_run_main();

    int failed = 0;
    for (const Kind& k : kKinds) {
        // A new Operation for each kind, so the reports listed below belong to that kind alone.
        Operation op(0);
        int rc = k.init(&op);
        if (listOnly) {
            printf("%s: %d", k.name, rc);
            for (const std::string& f : k.flavours()) printf(" %s", f.c_str());
            printf("\n");
            for (ErrorReport* r : op.getErrorReports()) {
                std::string text = r->getMessage();
                while (!text.empty() && text.back() == '\n') text.pop_back();
                printf("  report %d (status %d): %s\n", r->getMessageNumber(), r->getCode(),
                       text.c_str());
            }
        }
        // CRBL_ERROR_NOT_FOUND does not count as a failure. Of the other errors the last one
        // becomes the exit status of init; a single call goes on despite them.
        if (rc != 0 && rc != CRBL_ERROR_NOT_FOUND) failed = rc;
    }
    if (listOnly) return failed;

    const char* kind = argv[1];
    const char* flavour = argv[2];
    const char* operation = argv[3];
    void* assistant = nullptr;
    for (const Kind& k : kKinds)
        if (strcmp(k.name, kind) == 0) assistant = k.find(flavour);
    if (assistant == nullptr) {
        fprintf(stderr, "no %s assistant of flavour %s is registered\n", kind, flavour);
        return 2;
    }
    std::vector<std::string> args(argv + 4, argv + argc);
    for (size_t i = 0; i < kCallerEntryCount; ++i) {
        const CallerEntry& e = kCallerEntries[i];
        if (strcmp(e.kind, kind) == 0 && strcmp(e.operation, operation) == 0) {
            CallerOutput print;
            int status = e.call(assistant, args, print);
            fflush(stdout);
            // An exit status keeps its low 8 bits, so 256 would come out as 0, success; 1 is
            // returned instead.
            return status > 255 ? 1 : status;
        }
    }
    fprintf(stderr, "the %s kind has no operation %s\n", kind, operation);
    return 2;
}
