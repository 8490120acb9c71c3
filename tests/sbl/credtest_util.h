// Helpers of the credential store and host lock tests: temporary directories, a configuration
// of our own, and private namespaces for tests that touch host-wide names.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/kvconfig/kvconfig.h"

namespace credtest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The directories the test process made.
inline std::vector<std::string>& madeDirs() {
    static auto* dirs = new std::vector<std::string>;
    return *dirs;
}

// The directories the test process made, removed when it exits (not when a child it forked
// exits: the child may end while the test still uses them).
inline void removeAtExit(const std::string& dir) {
    static pid_t owner = 0;
    if (owner == 0) {
        owner = getpid();
        atexit([] {
            if (getpid() != owner) return;
            for (const std::string& made : madeDirs()) {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            }
        });
    }
    madeDirs().push_back(dir);
}

inline std::string makeTempDir(const char* base = "/tmp") {
    std::string tmpl = std::string(base) + "/kvcred.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return std::string();
    removeAtExit(tmpl);
    return tmpl;
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Loads the product's default description with a configuration file of the given settings.
inline bool loadConfig(const std::string& dir, const Settings& settings) {
    std::string text;
    for (const auto& [name, value] : settings) text += name + "=\"" + value + "\"\n";
    std::string conf = dir + "/kelvane.conf";
    writeFile(conf, text);
    config_deinit();
    return config_init(KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.xml", conf.c_str());
}

inline Settings credentialFiles(const std::string& dir) {
    return {{"password-file", dir + "/.pwfile"},
            {"kvx-password-file", dir + "/.kvxpwfile"},
            {"vif-password-file", dir + "/.vifpwfile"}};
}

// Why a test cannot have what it needs, empty when it can. What the test command provides
// (a private namespace as root, the simulators this tree builds) is a failure when it cannot
// be had; `skip` marks only what the test command cannot provide (not root, a kernel without
// the namespace kind), and `why` says what is missing.
struct Refusal {
    Refusal() = default;
    Refusal(std::string text, bool skippable = false) : why(std::move(text)), skip(skippable) {}
    Refusal(const char* text) : why(text) {}
    bool empty() const { return why.empty(); }
    std::string why;
    bool skip = false;
};

inline std::ostream& operator<<(std::ostream& out, const Refusal& refusal) {
    return out << refusal.why;
}

inline std::string errnoText(const std::string& what, int err = errno) {
    return what + ": " + strerror(err);
}

// The trees a test reads and runs from: the checkout and the build (its simulators).
inline std::vector<std::string> testTrees() {
    return {KV_SOURCE_DIR, KV_BINARY_DIR};
}

// Whether this process has its private mount namespace and /tmp already (a child that wants
// a world of its own from scratch sets it back).
inline bool& privateNamespacesEntered() {
    static bool entered = false;
    return entered;
}

// Gives this test process its own mount namespace (and with ipc its own System V IPC) with a
// fresh tmpfs on /tmp, so that ftok("/tmp") keys and files there touch nothing of the host.
// The trees that lie under /tmp (a checkout cloned there), the directories the process made
// there before and the one it was started in stay in sight at their own paths: each is opened
// before the tmpfs hides it and bound back inside the fresh /tmp. Called again in the same process (the cases of one program
// run whole), it keeps the private /tmp, whose files earlier cases still use, and gives a
// fresh IPC namespace when asked.
inline Refusal enterPrivateNamespaces(bool ipc, const std::vector<std::string>& trees = testTrees()) {
    if (geteuid() != 0) return {"needs root for private namespaces", true};
    bool& entered = privateNamespacesEntered();
    if (entered) {
        if (ipc && unshare(CLONE_NEWIPC) != 0)
            return {errnoText("unshare(CLONE_NEWIPC)"), errno == EINVAL || errno == ENOSYS};
        return {};
    }
    if (unshare(CLONE_NEWNS | (ipc ? CLONE_NEWIPC : 0)) != 0) {
        // Only a kernel without the namespace kind is beyond the test command.
        const bool absent = errno == EINVAL || errno == ENOSYS;
        return {errnoText(ipc ? "unshare(CLONE_NEWNS | CLONE_NEWIPC)" : "unshare(CLONE_NEWNS)"),
                absent};
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("making the mounts of the private namespace private");
    char* tmpReal = realpath("/tmp", nullptr);
    if (tmpReal == nullptr) return errnoText("/tmp");
    const std::string tmp = tmpReal;
    free(tmpReal);
    // The trees under /tmp, outermost first, each held open across the mount.
    std::vector<std::pair<std::string, int>> kept;
    std::vector<std::string> canonical;
    for (const std::string& tree : trees) {
        char* real = realpath(tree.c_str(), nullptr);
        if (real == nullptr) return errnoText("the test tree " + tree);
        canonical.push_back(real);
        free(real);
    }
    for (const std::string& made : madeDirs()) {
        // One a test removed again is not looked for.
        if (char* real = realpath(made.c_str(), nullptr)) {
            canonical.push_back(real);
            free(real);
        }
    }
    // The directory the program was started in: a death test's child goes back to it by its
    // path. /tmp itself stays in sight as the fresh one.
    if (char* cwd = getcwd(nullptr, 0)) {
        if (tmp != cwd) canonical.push_back(cwd);
        free(cwd);
    }
    std::sort(canonical.begin(), canonical.end());
    Refusal refused;
    for (const std::string& tree : canonical) {
        if (tree == tmp) {
            refused = "the test tree " + tree + " is the temporary directory itself";
            break;
        }
        if (tree.compare(0, tmp.size() + 1, tmp + "/") != 0) continue;
        if (!kept.empty() && tree.compare(0, kept.back().first.size() + 1,
                                          kept.back().first + "/") == 0)
            continue;  // inside a tree already kept
        int fd = open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            refused = errnoText("opening the test tree " + tree);
            break;
        }
        kept.emplace_back(tree, fd);
    }
    if (refused.empty() && mount("kvtest", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        refused = errnoText("mounting a tmpfs on /tmp");
    for (const auto& [tree, fd] : kept) {
        if (refused.empty()) {
            const std::string at = "/tmp" + tree.substr(tmp.size());
            std::error_code made;
            std::filesystem::create_directories(at, made);
            const std::string source = "/proc/self/fd/" + std::to_string(fd);
            if (made)
                refused = "making " + at + " in the private /tmp: " + made.message();
            else if (mount(source.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                refused = errnoText("binding the test tree " + tree + " back into the private /tmp");
        }
        close(fd);
    }
    entered = refused.empty();
    return refused;
}

// Fails the test with the cause, or skips it when the test command cannot provide what is
// missing.
#define KV_REQUIRE(refusal)                                       \
    do {                                                          \
        const ::credtest::Refusal& kvRefusal_ = (refusal);        \
        if (!kvRefusal_.empty()) {                                \
            if (kvRefusal_.skip) GTEST_SKIP() << kvRefusal_.why;  \
            FAIL() << kvRefusal_.why;                             \
        }                                                         \
    } while (0)

}  // namespace credtest
