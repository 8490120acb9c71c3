// How long single-file restores appear to run. The copying itself is done inside the
// snapshot-restore-file call; what a test can make last is what the status calls say: a restore
// started may say it is running for a number of lun-restore-status calls, and the restore-slot
// query may report slots taken by others for its next answers. Both are set through the
// simulator-only call sim-restore-set and kept in memory (a restart forgets them).
#include <map>
#include <string>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// The storage system's limit of single-file restores running at once.
constexpr long long kRestoreSlots = 8;

struct RestoreTiming {
    long long runningCalls = 0;                // status calls a new restore says it is running
    long long busySlots = 0;                   // slots others take, for the next busyAnswers
    long long busyAnswers = 0;                 // answers of the slot query still affected
    std::map<std::string, long long> running;  // active path → running answers left
};

// Calls are answered one at a time (the simulator holds its lock), so no lock of its own.
std::map<std::string, RestoreTiming>& timings() {
    static std::map<std::string, RestoreTiming> all;
    return all;
}

RestoreTiming& timingOf(System& s) {
    return timings()[s.name()];
}

long long restoresRunning(const RestoreTiming& t) {
    long long n = 0;
    for (const auto& [path, left] : t.running)
        if (left > 0) ++n;
    return n;
}

// The active path of a LUN or of a file, link or directory of the live tree; errno 9017 when
// the path names nothing (the call is about LUNs first).
std::string restoredEntry(Call& c, const std::string& path) {
    StoragePath p = Simulator::parsePath(path);
    if (!p.snap.empty() || p.rel.empty())
        throw ApiError{err::kInvalid, "Invalid path for a restore status " + path};
    if (c.sim.findLun(c.sys, path)) return p.activePath();
    try {
        c.sim.existingEntry(c.sys, p, true);
    } catch (const ApiError&) {
        throw ApiError{err::kLunNotFound, "LUN " + path + " does not exist"};
    }
    return p.activePath();
}

void restoreSet(Call& c) {
    RestoreTiming& t = timingOf(c.sys);
    long long running = c.optInt("running-calls", t.runningCalls);
    long long busy = c.optInt("busy-slots", t.busySlots);
    long long answers = c.optInt("busy-answers", t.busyAnswers);
    if (running < 0 || busy < 0 || busy > kRestoreSlots || answers < 0)
        throw ApiError{err::kInvalid, "Invalid running-calls, busy-slots or busy-answers"};
    t.runningCalls = running;
    t.busySlots = busy;
    t.busyAnswers = answers;
    if (c.optBool("clear-running", false)) t.running.clear();
}

}  // namespace

void addRestoreCalls(HandlerTable& t) {
    Handler restoreFile = t.at("snapshot-restore-file");
    t["snapshot-restore-file"] = [restoreFile](Call& c) {
        restoreFile(c);
        // A holmrack is never asked how a restore goes: its restores end in their call, or
        // they would hold restore slots for ever.
        if (c.sys.cfg.clustered) return;
        RestoreTiming& timing = timingOf(c.sys);
        std::string target = c.opt("restore-path").value_or("");
        if (target.empty()) target = c.need("path");
        const std::string active = Simulator::parsePath(target).activePath();
        if (timing.runningCalls > 0)
            timing.running[active] = timing.runningCalls;
        else
            timing.running.erase(active);
    };
    t["lun-restore-status"] = [](Call& c) {
        const std::string active = restoredEntry(c, c.need("path"));
        RestoreTiming& timing = timingOf(c.sys);
        auto it = timing.running.find(active);
        bool running = it != timing.running.end() && it->second > 0;
        if (running && --it->second == 0) timing.running.erase(it);
        c.out.addBool("is-running", running);
    };
    t["snapshot-restore-file-info"] = [](Call& c) {
        RestoreTiming& timing = timingOf(c.sys);
        long long inProgress = restoresRunning(timing);
        if (timing.busyAnswers > 0) {
            inProgress += timing.busySlots;
            --timing.busyAnswers;
        }
        c.out.addInt("max-pelt-limit", kRestoreSlots);
        c.out.addInt("pelt-in-progress", inProgress);
    };
}

void addRestoreSimCalls(HandlerTable& t) {
    t["sim-restore-set"] = restoreSet;
}

}  // namespace storagesim
