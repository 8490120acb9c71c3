// The daemon's start-up, in its order, for the in-host helper programs that drive the storage
// stack as a command would: libraries and paths, the storage layer, the host-wide lock sets the
// master daemon makes before any command runs (nothing is made while parallel operations are
// off), the storage-stack description, the embedded interpreter, the start-up discovery and the
// stack selection.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/perl.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/daemon/sblapi.h"
#include "tests/e2e/helper_steps.h"

namespace e2ehelper {

// 0, or 3 when a step fails. makeLocks false: the host's daemon is running and owns the
// host-wide lock sets; this process opens them as a command's set-up does and neither makes nor
// removes them.
inline int startSteps(int argc, char** argv, bool makeLocks) {
    Dynamic_Libs_Init();
    PathManager_Library_Init(argc, argv);
    if (crbl_init() != 0) return 3;
    if (makeLocks && createLocksForParallelOps() != 0) return 3;
    storagestack::Stack::m_XmlFile = std::string(GetXmlDataDirectory()) + "/storagestack.xml";
    crbl_perl_init(argc, argv);
    crbl_perl_run_main();
    Job::setInterpreterLock(&g_perlMutex);
    if (startup_discovery() != 0) return 3;
    stackInit();
    return 0;
}

inline int startLikeTheDaemon(int argc, char** argv) {
    return startSteps(argc, argv, true);
}

// Beside the running daemon of the host (see startSteps).
inline int startBesideTheDaemon(int argc, char** argv) {
    return startSteps(argc, argv, false);
}

// The ending beside the running daemon: the objects the steps left and the storage-API
// client; the lock sets stay the daemon's.
inline void endBesideTheDaemon() {
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
}

// The daemon's ending: the objects the steps left, the storage-API client, the lock sets.
inline void endLikeTheDaemon() {
    endBesideTheDaemon();
    destroyLocksForParallelOps();
}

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
