// The operations the assistant test caller can call: one entry per kind and operation, made by
// the assistant generator from the signature table.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "assistant/i86pc/assistant_types.h"

// Prints what an operation handed back, one "key: value" line each; lists one line per
// element ("key[0]: …").
class CallerOutput {
  public:
    void status(int status);
    void text(const char* key, const std::string& value);
    void number(const char* key, long long value);
    void unsignedNumber(const char* key, unsigned long long value);
    void list(const char* key, const StringList& value);
};

// Says which arguments the operation takes; returns 2.
int callerUsage(CallerOutput& print, const char* names);
// A list argument: elements separated by commas ("" is the empty list).
StringList callerList(const std::string& text);
// A number argument (decimal, or 0x… hexadecimal; a leading '-' allowed).
long long callerNumber(const std::string& text);

struct CallerEntry {
    const char* kind;
    const char* operation;
    int (*call)(void* assistant, const std::vector<std::string>& args, CallerOutput& print);
};

extern const CallerEntry kCallerEntries[];
extern const size_t kCallerEntryCount;
