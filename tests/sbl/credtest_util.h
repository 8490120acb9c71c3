// Helpers of the credential store and host lock tests: temporary directories, a configuration
// of our own, and private namespaces for tests that touch host-wide names.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/kvconfig/kvconfig.h"

namespace credtest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The directories the test process made, removed when it exits (not when a child it forked
// exits: the child may end while the test still uses them).
inline void removeAtExit(const std::string& dir) {
    static std::vector<std::string>* dirs = nullptr;
    static pid_t owner = 0;
    if (dirs == nullptr) {
        dirs = new std::vector<std::string>;
        owner = getpid();
        atexit([] {
            if (getpid() != owner) return;
            for (const std::string& made : *dirs) {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            }
        });
    }
    dirs->push_back(dir);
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

// Gives this test process its own mount namespace (and with ipc its own System V IPC) with a
// fresh tmpfs on /tmp, so that ftok("/tmp") keys and files there touch nothing of the host.
// Each test case runs as its own process under ctest.
inline bool enterPrivateNamespaces(bool ipc) {
    if (unshare(CLONE_NEWNS | (ipc ? CLONE_NEWIPC : 0)) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("kvtest", "/tmp", "tmpfs", 0, "mode=1777") == 0;
}

}  // namespace credtest
