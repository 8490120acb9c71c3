// A private world for the tests that reach storage systems: the test process gets its own
// network namespace (loopback only, so storage-sim's ports never clash), its own mount
// namespace with a fresh /tmp (the source and build trees kept in sight at their paths), the simulator's CA in place of the system's trust store and an
// /etc/hosts of the test's choice (as a simulated host would have them), the product's
// configuration and credential files, and one storage-sim serving the given systems. Tests
// steer the simulator through its fault rules and read what it saw.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/FilerQuillon.h"
#include "tests/bounded_wait.h"
#include "tests/private_network.h"
#include "tests/sbl/credtest_util.h"

extern char** environ;

namespace simenv {

// Where libcurl looks for the system's trust store.
constexpr const char* kTrustStore = "/etc/ssl/certs/ca-certificates.crt";

inline credtest::Refusal bindFile(const std::string& from, const char* onto) {
    if (mount(from.c_str(), onto, nullptr, MS_BIND, nullptr) == 0) return {};
    return credtest::errnoText(std::string("binding ") + from + " onto " + onto);
}

// What a wait status says: "exit status 3", "signal 9".
inline std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// The file's text with its trailing line ends cut, or "(none)".
inline std::string errorOutput(const std::string& path) {
    std::string text = credtest::readFile(path);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.empty() ? "(none)" : text;
}

// Runs a program to its end, its output thrown away and its error output appended to the file
// errors: empty when it exited 0, else what went wrong (the spawn's errno, or the status and
// the error output).
inline std::string run(const std::vector<std::string>& args, const std::string& errors) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return credtest::errnoText("cannot run " + args[0], rc);
    int status = kvtest::WaitChildWithin(pid, args[0], std::chrono::seconds(120));
    if (status < 0) return "did not end within 120 s";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return describeStatus(status) + "; its error output: " + errorOutput(errors);
}

// Starts the simulator on a state directory and a configuration, its error output appended to
// the file errors, and waits for its ready line: empty once it is ready (pid is then the
// running simulator), else why not, with its own error output (it is then reaped).
inline std::string serve(const std::string& simulator, const std::string& state,
                         const std::string& config, const std::string& errors, pid_t& pid) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return credtest::errnoText("pipe2");
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (err < 0) return credtest::errnoText(errors);
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) return credtest::errnoText("fork");
    if (pid == 0) {
        // The simulator ends with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        dup2(err, 2);
        execl(simulator.c_str(), "storage-sim", "--state", state.c_str(), "--config",
              config.c_str(), static_cast<char*>(nullptr));
        dprintf(2, "exec %s: %s\n", simulator.c_str(), strerror(errno));
        _exit(127);
    }
    close(out[1]);
    close(err);
    std::string got;
    bool ended = false;
    // A bound for a hung simulator, far above its start on a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (got.find("storage-sim: ready") == std::string::npos && !ended &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[512];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            ended = true;
        else
            got.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (got.find("storage-sim: ready") != std::string::npos) return {};
    std::string why =
        simulator + (ended ? " ended before it was ready" : " was not ready within 120 s");
    if (!ended) kill(pid, SIGKILL);
    int status = kvtest::WaitChildWithin(pid, "the world's storage-sim", std::chrono::seconds(60));
    pid = -1;
    if (status >= 0) why += " (" + describeStatus(status) + ")";
    return why + "; its error output: " + errorOutput(errors);
}

// One private world per test process. Each test case runs as its own process under ctest; a
// program run whole shares the world its first case started.
class World {
  public:
    // The simulator to start and the trees to keep in sight under the private /tmp; the
    // defaults are this build's.
    std::string simulator = std::string(KV_BINARY_DIR) + "/sim/storage/storage-sim";
    std::vector<std::string> trees = credtest::testTrees();

    // Why the world cannot be had, or empty once it runs.
    credtest::Refusal start(const std::string& simConfig, const std::string& hosts) {
        if (geteuid() != 0) return {"needs root for private namespaces", true};
        if (access(simulator.c_str(), X_OK) != 0)
            return credtest::errnoText("cannot run the simulator " + simulator);
        if (credtest::Refusal r = credtest::enterPrivateNamespaces(false, trees); !r.empty())
            return r;
        if (access(simulator.c_str(), X_OK) != 0)
            return credtest::errnoText("the simulator " + simulator +
                                       " is out of sight in the private mount namespace");
        if (std::string err = kvtest::EnterPrivateNetwork(); !err.empty()) return err;
        dir = credtest::makeTempDir("/tmp");
        if (dir.empty()) return credtest::errnoText("making the world's directory in the private /tmp");
        state = dir + "/state";
        errors = dir + "/storage-sim.errors";
        if (std::string err = run({simulator, "--make-ca", state}, errors); !err.empty())
            return simulator + " --make-ca " + state + ": " + err;
        caFile = state + "/ca/ca.crt";
        if (credtest::Refusal r = bindFile(caFile, kTrustStore); !r.empty()) return r;
        credtest::writeFile(dir + "/hosts", "127.0.0.1 localhost\n" + hosts);
        if (credtest::Refusal r = bindFile(dir + "/hosts", "/etc/hosts"); !r.empty()) return r;
        credtest::writeFile(dir + "/config.xml", simConfig);

        if (std::string err = serve(simulator, state, dir + "/config.xml", errors, pid);
            !err.empty())
            return err;
        char failed[256] = {};
        if (qa_startup(failed, sizeof failed) == 0) return std::string("qa_startup: ") + failed;
        return {};
    }

    // Ends the simulator; what it wrote on its error output goes to the test's.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            kvtest::WaitChildWithin(pid, "the world's storage-sim after SIGTERM",
                                    std::chrono::seconds(60));
            pid = -1;
            if (std::string text = credtest::readFile(errors); !text.empty())
                std::fprintf(stderr, "storage-sim's error output:\n%s", text.c_str());
        }
    }

    // The product's configuration: credential files in the world, no sleeps between
    // retries, plain HTTP unless the settings say otherwise; the test's settings win.
    bool configure(const credtest::Settings& given = {}) {
        credtest::Settings settings = credtest::credentialFiles(dir);
        settings.insert(settings.end(), {{"storage-api-retry-sleep", "0"},
                                         {"storage-api-retry-sleep-long", "0"},
                                         {"volmove-cutover-retry-sleep", "0"},
                                         {"shiftway-wait-time", "0"},
                                         {"use-https-to-storage-system", "off"},
                                         {"migrate-paths", "off"},
                                         {"trace-enabled", "off"}});
        settings.insert(settings.end(), given.begin(), given.end());
        if (!credtest::loadConfig(dir, settings)) return false;
        g_enableParallelOps = 0;
        return true;
    }

    // One simulator-only call on the system at address (its HTTP port); the result element's
    // text, or empty when the call failed.
    std::string sim(const std::string& address, const std::string& call, int port = 80) const {
        httplib::Client client(address, port);
        client.set_read_timeout(30, 0);
        auto res = client.Post("/sim", "<qapi version=\"1.3\">" + call + "</qapi>", "text/xml");
        if (!res || res->status != 200 || res->body.find("status=\"passed\"") == std::string::npos)
            return "";
        return res->body;
    }

    // Adds a fault rule; answers its id text (empty when refused).
    std::string fault(const std::string& address, const std::string& call,
                      const std::string& action, long errorNumber, const std::string& reason,
                      int times = 1, int port = 80) const {
        std::string body = "<sim-fault-add><call>" + call + "</call><action>" + action +
                           "</action><errno>" + std::to_string(errorNumber) + "</errno>" +
                           (reason.empty() ? "" : "<reason>" + reason + "</reason>") + "<times>" +
                           std::to_string(times) + "</times></sim-fault-add>";
        return between(sim(address, body, port), "<fault-id>", "</fault-id>");
    }

    void clearFaults(const std::string& address, int port = 80) const {
        sim(address, "<sim-fault-clear/>", port);
    }

    // How often the simulator was asked call on the system at address.
    int calls(const std::string& address, const std::string& call, int port = 80) const {
        std::string dump = sim(address, "<sim-state-dump/>", port);
        std::string key = "<name>" + call + "</name><count>";
        size_t at = dump.find(key);
        return at == std::string::npos ? 0 : atoi(dump.c_str() + at + key.size());
    }

    static std::string between(const std::string& text, const std::string& open,
                               const std::string& close) {
        size_t a = text.find(open);
        if (a == std::string::npos) return "";
        a += open.size();
        size_t b = text.find(close, a);
        return b == std::string::npos ? "" : text.substr(a, b - a);
    }

    std::string dir, state, caFile, errors;
    pid_t pid = -1;
};

// What cases make on a system, as its "<sim-state-dump/>" answer lists it: the paths of its
// LUNs (active file system), its igroups, its volumes, its snapshots and qtrees ("VOLUME/NAME") and its
// export rules.
struct Made {
    std::set<std::string> luns, igroups, volumes, snapshots, qtrees;
    std::map<std::string, std::string> exports;  // pathname: its rule as the dump shows it
};

inline Made madeOf(const std::string& dump) {
    Made made;
    auto rows = [&](const std::string& table, auto take) {
        const std::string rowsText = World::between(dump, "<" + table + ">", "</" + table + ">");
        for (size_t at = rowsText.find("<row>"); at != std::string::npos;
             at = rowsText.find("<row>", at + 1))
            take(World::between(rowsText.substr(at), "<row>", "</row>"));
    };
    auto leaf = [](const std::string& row, const std::string& name) {
        return World::between(row, "<" + name + ">", "</" + name + ">");
    };
    rows("luns", [&](const std::string& row) {
        if (leaf(row, "snapshot").empty()) made.luns.insert(leaf(row, "path"));
    });
    rows("igroups", [&](const std::string& row) { made.igroups.insert(leaf(row, "name")); });
    rows("volumes", [&](const std::string& row) { made.volumes.insert(leaf(row, "name")); });
    rows("snapshots", [&](const std::string& row) {
        made.snapshots.insert(leaf(row, "volume") + "/" + leaf(row, "name"));
    });
    rows("qtrees", [&](const std::string& row) {
        made.qtrees.insert(leaf(row, "volume") + "/" + leaf(row, "name"));
    });
    const std::string open = "<exports-rule-info>", close = "</exports-rule-info>";
    const std::string exports = World::between(dump, "<nfs-exports>", "</nfs-exports>");
    for (size_t at = exports.find(open); at != std::string::npos; at = exports.find(open, at + 1)) {
        const std::string rule = open + World::between(exports.substr(at), open, close) + close;
        made.exports[leaf(rule, "pathname")] = rule;
    }
    return made;
}

// Gives the system at address back, through an adapter initialised on it, what was made there
// since before was read: the new LUNs and igroups, then the new volumes (clones: their parents' snapshots
// are free after them), then the new snapshots, then the new qtrees with what they hold; the
// export rules become what they were.
// Answers what could not be given back, empty when all of it went.
inline std::string giveBack(const World& world, const std::string& address, const Made& before,
                            FilerQuillon& adapter, int port = 80) {
    const Made now = madeOf(world.sim(address, "<sim-state-dump/>", port));
    auto added = [](const std::set<std::string>& was, const std::set<std::string>& is) {
        std::vector<std::string> out;
        for (const std::string& item : is)
            if (was.count(item) == 0) out.push_back(item);
        return out;
    };
    auto split = [](const std::string& key) {
        size_t slash = key.find('/');
        return std::make_pair(key.substr(0, slash), key.substr(slash + 1));
    };
    for (const std::string& path : added(before.luns, now.luns)) adapter.lun_destroy(path, true);
    for (const std::string& name : added(before.igroups, now.igroups))
        adapter.igroup_destroy(name.c_str());
    // A clone of a clone goes before its parent: the later names first.
    std::vector<std::string> volumes = added(before.volumes, now.volumes);
    for (auto it = volumes.rbegin(); it != volumes.rend(); ++it) {
        adapter.volume_offline(*it);
        adapter.volume_destroy(*it);
    }
    for (const std::string& key : added(before.snapshots, now.snapshots)) {
        auto [volume, name] = split(key);
        adapter.snapshot_delete(name, volume);
    }
    for (const std::string& key : added(before.qtrees, now.qtrees)) {
        auto [volume, name] = split(key);
        world.sim(address,
                  "<sim-qtree-delete><volume>" + volume + "</volume><qtree>" + name +
                      "</qtree></sim-qtree-delete>",
                  port);
    }
    // Export rules: a new path's go, a changed or missing one is put back as it was.
    for (const auto& [path, rule] : now.exports)
        if (before.exports.count(path) == 0)
            world.sim(address,
                      "<sim-nfs-rules-delete><pathname>" + path +
                          "</pathname></sim-nfs-rules-delete>",
                      port);
    for (const auto& [path, rule] : before.exports) {
        auto it = now.exports.find(path);
        if (it == now.exports.end() || it->second != rule)
            world.sim(address, "<sim-nfs-rule-put>" + rule + "</sim-nfs-rule-put>", port);
    }
    const Made after = madeOf(world.sim(address, "<sim-state-dump/>", port));
    std::string left;
    for (const auto& [path, rule] : after.exports)
        if (before.exports.count(path) == 0 || before.exports.at(path) != rule)
            left += (left.empty() ? "" : ", ") + ("export rule of " + path);
    for (const auto& [path, rule] : before.exports)
        if (after.exports.count(path) == 0)
            left += (left.empty() ? "" : ", ") + ("export rule of " + path);
    for (const auto& [was, is] : {std::make_pair(&before.luns, &after.luns),
                                  std::make_pair(&before.igroups, &after.igroups),
                                  std::make_pair(&before.volumes, &after.volumes),
                                  std::make_pair(&before.snapshots, &after.snapshots),
                                  std::make_pair(&before.qtrees, &after.qtrees)})
        for (const std::string& item : added(*was, *is)) left += (left.empty() ? "" : ", ") + item;
    return left;
}

// The storage calls a system's "<sim-state-dump/>" answer counts, the simulator's own ("sim-")
// left out: what the product asked of it.
inline long productCallCount(const std::string& dump) {
    long total = 0;
    for (size_t at = dump.find("<call><name>"); at != std::string::npos;
         at = dump.find("<call><name>", at + 1)) {
        size_t name = at + 12, end = dump.find("</name>", name);
        if (end == std::string::npos) break;
        if (dump.compare(name, 4, "sim-") == 0) continue;
        size_t count = dump.find("<count>", end);
        if (count != std::string::npos) total += std::atol(dump.c_str() + count + 7);
    }
    return total;
}

}  // namespace simenv
