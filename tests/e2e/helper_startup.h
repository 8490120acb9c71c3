// The in-host helper programs that drive the storage stack as a command would: the daemon's
// start-up and ending (sim/asstcall/host_startup.h, which the self-test runner shares) and the
// main of a helper whose steps run in one operation.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sim/asstcall/host_startup.h"
#include "tests/e2e/helper_steps.h"

namespace e2ehelper {

using hoststart::endLikeTheDaemon;
using hoststart::hostLockSetsPresent;
using hoststart::startBesideTheDaemon;
using hoststart::startLikeTheDaemon;
using hoststart::startSteps;

// The whole main of a helper whose steps run in one operation, dedicated to this host:
// "PROGRAM SYSTEM[@TYPE] COMMAND [ARG...]...", TYPE (or defaultType) the operation's command type
// and Run{&operation, SYSTEM} what each step gets. Exit status 0; 1 after the first step that
// fails (its reports printed); 2 for a usage error; 3 when the start-up fails.
template <class Op, class Run, class Command>
int runStepsInOneOperation(const char* program, int argc, char** argv,
                           const std::map<std::string, Command>& table, int defaultType) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::pair<const Command*, Args>> steps;
    if (!parseSteps(program, argc, argv, table, steps)) return 2;
    std::string system = argv[1];
    int cmdType = defaultType;
    const size_t at = system.find('@');
    if (at != std::string::npos) {
        cmdType = atoi(system.c_str() + at + 1);
        system.resize(at);
    }
    if (startLikeTheDaemon(argc, argv) != 0) return 3;

    int exitCode = 0;
    {
        Op op(cmdType);
        op.setDeviceType(0);
        // The host-wide lock sets the start-up made, opened as a command's set-up opens them.
        int status = op.initParallelOps();
        if (status == 0) status = FilerQuillon::startup(&op);
        if (status != 0) {
            printReports(op, status);
            exitCode = 3;
        } else {
            Run run{&op, system};
            for (const auto& [command, args] : steps) {
                status = command->run(run, args);
                if (status != 0) {
                    printReports(op, status);
                    exitCode = 1;
                    break;
                }
            }
        }
        op.deinit();
    }
    endLikeTheDaemon();
    return exitCode;
}

}  // namespace e2ehelper
