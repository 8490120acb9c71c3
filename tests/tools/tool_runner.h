// Runs kvxset/kvxshow as programs against the literal product paths, which a tmpfs over /opt in
// the test process's private mount namespace provides.
#pragma once

#include "tests/bounded_wait.h"
#include "tests/platform/kvconfig/private_mount.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Starts the program with its output going to the files. With a `gate` (a pipe) the child
// waits until the pipe's read end reads end of file, so that several programs can be released
// at once by closing its write end.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& outFile, const std::string& errFile,
                          const std::string& argv0 = "", const int* gate = nullptr) {
    std::vector<std::string> all{argv0.empty() ? program : argv0};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (gate != nullptr) {
            close(gate[1]);
            char c;
            while (read(gate[0], &c, 1) > 0) {
            }
            close(gate[0]);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Runs the program to its end, at most `limit` (a program still running then is killed and
// the test fails, naming it).
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& argv0 = "",
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    RunResult r;
    std::string dir = MakeTempDir();
    std::string outFile = dir + "/out", errFile = dir + "/err";
    pid_t pid = StartProgram(program, args, outFile, errFile, argv0);
    if (pid > 0) {
        int ws = WaitChildWithin(pid, program, limit);
        if (ws >= 0 && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    }
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}

inline const std::string kProductDir = "/opt/TSLYkelvane";
inline const std::string kProductConf = "/opt/TSLYkelvane/kelvane.conf";

// Lays out the product's configuration files below a private /opt. False when that is not
// possible (not root).
inline bool PrepareProductDir() {
    static int state = -1;
    if (state < 0) {
        state = EnterPrivateMountNamespace() && MountTmpfs("/opt", "size=4m") &&
                mkdir(kProductDir.c_str(), 0755) == 0 &&
                mkdir((kProductDir + "/etc").c_str(), 0755) == 0;
        if (state) {
            WriteFile(kProductDir + "/etc/kelvane.conf.xml", ReadFile(Description()));
            WriteFile(kProductDir + "/etc/kelvane.conf.header", ReadFile(HeaderFile()));
        }
    }
    return state == 1;
}

}  // namespace kvtest
