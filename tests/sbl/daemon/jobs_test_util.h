// Helpers of the job tests: a configuration of our own (logs, credential files and the child
// daemon settings in a temporary directory), the storage layer's locks, the daemon password,
// a private network namespace with loopback up, and a watchdog for waits that could hang.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "log/trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/sblmisc.h"
#include "tests/private_network.h"
#include "tests/sbl/credtest_util.h"

namespace jobtest {

// Loads a configuration whose logs and credential files lie in dir, with the extra settings.
inline bool loadConfig(const std::string& dir, credtest::Settings extra = {}) {
    credtest::Settings settings = credtest::credentialFiles(dir);
    settings.push_back({"trace-log-file", dir + "/trace.log"});
    settings.push_back({"daemon-trace-log-file", dir + "/daemon-trace.log"});
    settings.push_back({"audit-log-file", dir + "/audit.log"});
    settings.push_back({"recovery-log-file", dir + "/recovery.log"});
    settings.push_back({"trace-level", "7"});
    for (auto& setting : extra) settings.push_back(setting);
    return credtest::loadConfig(dir, settings);
}

// The process-wide locks the job code takes (once per process).
inline void initLocks() {
    static bool done = false;
    if (done) return;
    done = true;
    CrblTraceInit();
    sbl_lock_init();
    Job::JobQueueInit();
}

// Empties the queue (the test owns every job in it).
inline void clearQueue() {
    Job::lockQueue();
    while (!g_JobList.empty()) {
        Job* job = g_JobList.front();
        Job::lock(job);
        delete job;
    }
    Job::unlockQueue();
}

// A private network namespace with its loopback interface up: ports bound here clash with
// nothing on the host. Call before any thread is started.
inline bool enterPrivateNetwork() {
    return kvtest::EnterPrivateNetwork().empty();
}

// Runs fn on a thread of its own and waits at most the given time for it: false when it has
// not returned by then (the thread is left behind; the test process ends soon after).
template <typename Fn>
bool finishesWithin(std::chrono::seconds limit, Fn fn) {
    auto task = std::make_shared<std::packaged_task<void()>>(fn);
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

}  // namespace jobtest
