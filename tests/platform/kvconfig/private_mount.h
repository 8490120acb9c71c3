// Test helpers: a private mount namespace for the test process, so that tmpfs and read-only
// mounts (and literal product paths) stay invisible to the rest of the machine.
#pragma once

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace kvtest {

// True when the process now has a mount namespace of its own (needs root).
inline bool EnterPrivateMountNamespace() {
    static int state = -1;
    if (state < 0) {
        state = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return state == 1;
}

inline bool MountTmpfs(const std::string& dir, const std::string& options = "size=1m") {
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Makes `dir` read-only in this namespace (a read-only bind mount of itself).
inline bool MakeReadOnly(const std::string& dir) {
    return mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

inline std::string MakeTempDir() {
    char tmpl[] = "/tmp/kvconfig-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string Description() {
    return KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.xml";
}
inline std::string HeaderFile() {
    return KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.header";
}

}  // namespace kvtest
