// What the in-host helper programs share: the command line "PROGRAM SYSTEM COMMAND [ARG...]..."
// parsed against a table of commands with their arities, the product's configuration loaded as
// the daemon does, and the operation's reports printed one line each
// ("error CODE MSGNO TEXT", or "error STATUS 0 (no report)").
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"

namespace e2ehelper {

using Args = std::vector<std::string>;

inline void printReports(Operation& op, int status) {
    ErrorReportList reports = op.getErrorReports();
    if (reports.empty()) printf("error %d 0 (no report)\n", status);
    for (const ErrorReport* e : reports) {
        std::string text = e->getMessage();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        for (char& c : text)
            if (c == '\n') c = ' ';
        printf("error %d %d %s\n", e->getCode(), e->getMessageNumber(), text.c_str());
    }
}

// The commands of argv[2..], each with its arguments. On a usage error the usage goes to
// standard error and false is answered.
template <class Command>
bool parseSteps(const char* program, int argc, char** argv,
                const std::map<std::string, Command>& table,
                std::vector<std::pair<const Command*, Args>>& steps) {
    bool ok = argc >= 3;
    for (int i = 2; ok && i < argc;) {
        auto it = table.find(argv[i]);
        if (it == table.end()) {
            fprintf(stderr, "%s: unknown command %s\n", program, argv[i]);
            ok = false;
        } else if (static_cast<size_t>(argc - i - 1) < it->second.arity) {
            fprintf(stderr, "%s: %s takes %zu arguments\n", program, argv[i], it->second.arity);
            ok = false;
        } else {
            steps.emplace_back(&it->second, Args(argv + i + 1, argv + i + 1 + it->second.arity));
            i += 1 + static_cast<int>(it->second.arity);
        }
    }
    if (ok && !steps.empty()) return true;
    fprintf(stderr, "usage: %s SYSTEM COMMAND [ARG...]...\ncommands:", program);
    for (const auto& [name, c] : table) fprintf(stderr, " %s/%zu", name.c_str(), c.arity);
    fprintf(stderr, "\n");
    return false;
}

// The product's configuration, as the daemon loads it; false (with a line) when unusable.
inline bool loadProductConfiguration(const char* program, int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    PathManager_Library_Init(argc, argv);
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath())) {
        fprintf(stderr, "%s: configuration unusable\n", program);
        return false;
    }
    config_set_environment();
    return true;
}

// The text with "\n", "\t" and "\\" escaped, so that a report or an output prints on one line.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// The non-empty words of a comma-separated list.
inline std::list<std::string> splitCommas(const std::string& text) {
    std::list<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        if (comma > at) out.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// An empty command record of a request by root, each element list carrying its type.
inline command_info* newRootRecord() {
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    record->version = CMD_INFO_VERSION;
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) record->cmd_elements[i].type = i;
    record->userid = strdup("root");
    return record;
}

}  // namespace e2ehelper
