// Test helpers for the embedded interpreter: one interpreter per test process, started the
// way the daemon starts it, and evaluation of Perl text under the interpreter lock.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>

#include "cli/perl.h"
#include "tests/bounded_wait.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

namespace kvtest {

// Starts the interpreter once per process as "kelvaned start" and runs the main script.
inline int startPerl() {
    static std::once_flag once;
    static int status = -1;
    std::call_once(once, [] {
        static char program[] = "/opt/TSLYkelvane/bin/kelvaned";
        static char word[] = "start";
        static char* argv[] = {program, word, nullptr};
        crbl_perl_init(2, argv);
        status = crbl_perl_run_main();
    });
    return status;
}

// The result of evaluating code (in package main, under the lock) as a string; a Perl error
// is returned as "ERROR: " followed by the message. Uses the interpreter running in the
// process, or starts the test interpreter.
inline std::string perlEval(const std::string& code) {
    if (g_perlInterpreter == nullptr) startPerl();
    crbl_perl_lock();
    crbl_perl_set_context();
    dTHXa(g_perlInterpreter);
    ENTER;
    SAVETMPS;
    // Each evaluation stands for a command of its own: nothing the assistants kept of the host
    // (Crbl::Assistant::execute_query) carries into it.
    eval_pv(
        "Crbl::Assistant::forget_host_answers() if defined &Crbl::Assistant::forget_host_answers;",
        FALSE);
    SV* value = eval_pv(code.c_str(), FALSE);
    std::string result;
    if (SvTRUE(ERRSV)) {
        result = std::string("ERROR: ") + SvPV_nolen(ERRSV);
        sv_setpvs(ERRSV, "");
    } else if (SvOK(value)) {
        result = SvPV_nolen(value);
    }
    FREETMPS;
    LEAVE;
    crbl_perl_unlock();
    return result;
}

// Makes a package defined by the test reachable through the store's require under the name
// file (for example "Crbl/SampleTestAssistant.pm"), as if it had been loaded from the store.
inline std::string defineStoreModule(const std::string& file, const std::string& text) {
    return perlEval("{ my $t = $main::_module_lookup; my $key = 'test:" + file +
                    "'; $t->{lookup}{'" + file + "'} = $key; $t->{code}{$key} = 0; " +
                    "$t->{already}{$key} = 1; } " + text + "; 'defined'");
}

// Flushes the interpreter's output handles.
inline void perlFlush() {
    crbl_perl_lock();
    crbl_perl_set_context();
    dTHXa(g_perlInterpreter);
    PerlIO_flush(static_cast<PerlIO*>(nullptr));
    crbl_perl_unlock();
}

// Runs body in a forked child whose standard output and error are collected; for what needs
// an interpreter of its own (another command line, another environment). The child's exit
// status is body's result, or 128 + the signal that ended it.
struct ChildResult {
    int status = -1;
    std::string output;
};
inline ChildResult inChild(const std::function<int()>& body) {
    fflush(stdout);
    fflush(stderr);
    int fds[2];
    ChildResult result;
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        int rc = body();
        if (g_perlInterpreter != nullptr) perlFlush();
        fflush(stdout);
        fflush(stderr);
        _exit(rc);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot fork the child running the Perl test body";
        return result;
    }
    // The output is read until the child closes it, but not for ever: a body that hangs (or
    // leaves a process holding the pipe) fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the child running the Perl test body did not close its output "
                             "within 120 s (killed); output so far:\n"
                          << result.output;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int wstatus =
        WaitChildWithin(pid, "the child running the Perl test body", std::chrono::seconds(60));
    if (wstatus < 0) return result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// A scratch directory, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char templ[] = "/tmp/kvP-scratchXXXXXX";
        path = mkdtemp(templ);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

inline void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kvtest
