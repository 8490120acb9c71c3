// What the in-host helper programs share: the command line "PROGRAM SYSTEM COMMAND [ARG...]..."
// parsed against a table of commands with their arities, the product's configuration loaded as
// the daemon does, and the operation's reports printed one line each
// ("error CODE MSGNO TEXT", or "error STATUS 0 (no report)").
#pragma once

#include <stdio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"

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

}  // namespace e2ehelper
