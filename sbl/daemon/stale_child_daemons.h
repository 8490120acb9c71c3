// Child daemons that outlived their master. A master that is killed (or crashes) cannot stop
// the child daemons of its jobs, and no later master knows them: each would serve its
// loopback port for good. The command words that replace or clean up after a master
// (start, stop, recover) look for such processes and stop them.
#pragma once

#include <sys/types.h>

#include <vector>

struct StaleChildDaemon {
    pid_t pid;
    int port;  // the loopback port it listens on
};

// Processes of this program (the same executable file as the caller) that listen on a TCP
// port from firstPort through firstPort + 3000 (the child daemons' ports) and whose parent is
// not a process of this program, that is whose master has gone. The caller and liveMaster
// (0: none) are never in the list.
std::vector<StaleChildDaemon> find_stale_child_daemons(pid_t liveMaster, int firstPort);

// Stops each child daemon find_stale_child_daemons gives for the configured port range:
// SIGINT (on which a child daemon ends at once), then SIGKILL when it is still there after
// graceMillis. One trace line for each, and one for its end. Returns how many it stopped.
int stop_stale_child_daemons(pid_t liveMaster, int graceMillis = 2000);
