// Shared set-up of the binding's tests: the log files of the test process, the credential
// cipher's settings, and a stand-in for the command dispatcher that keeps what it was given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "perl/sblapi.h"
#include "sbl/core/command_info.h"
#if __has_include("sbl/daemon/sblapi.h")
#include "sbl/daemon/sblapi.h"
#endif

extern int g_ostype;

// A copy of what the dispatcher received on its last call (the record itself is the call's).
struct DispatchedCommand {
    int calls = 0;
    std::optional<std::string> tag;
    int type = -1;
    command_info record{};  // shallow copy: its pointers are not valid after the call
    std::map<std::string, std::optional<std::string>> texts;  // by field name
    struct Element {
        int type = 0;
        int count = 0;
        std::vector<std::optional<std::string>> names;
    };
    std::vector<Element> elements;
};

extern DispatchedCommand g_dispatched;
// What the stand-in dispatcher answers.
extern int g_dispatchStatus;

// Path of a log file of the test process ("trace.log", "audit.log", "recovery.log").
std::string logPath(const char* name);
// Closes the logs and answers the whole file (empty when it does not exist).
std::string readLog(const char* name);
// Closes the logs and removes the files.
void clearLogs();
