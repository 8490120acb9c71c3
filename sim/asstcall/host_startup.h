// The daemon's start-up, in its order, for the programs that run in a simulated host and drive
// the storage layer as a command would (the self-test runner, the scenarios' in-host helpers):
// libraries and paths, the storage layer, the host-wide lock sets the master daemon makes before
// any command runs (nothing is made while parallel operations are off), the storage-stack
// description, the embedded interpreter, the start-up discovery and the stack selection; and the
// daemon's ending.
#pragma once

#include <string>

#include "cli/perl.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/sharedinit/shared_init.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_startup.h"
#include "sbl/daemon/sblapi.h"

namespace hoststart {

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

// Whether the host-wide lock sets are there already: the host's daemon made them (or another
// helper beside it), so a helper opens them and must not remove them at its end.
inline bool hostLockSetsPresent() {
    int id = -1;
    return getHostLockSet(KVX_PARALLEL_OPS_LOCKS[0], 0, &id, "e2ehelper") == HOSTLOCK_OK;
}

// The daemon's ending: the objects the steps left, the storage-API client, and the lock sets
// unless they belong to the daemon beside this process.
inline void endLikeTheDaemon(bool destroyLocks = true) {
    SblDataBank::removeAll();
    FilerQuillon::shutdown();
    if (destroyLocks) destroyLocksForParallelOps();
}

}  // namespace hoststart
