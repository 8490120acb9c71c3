// Bounded waits for tests: a test that waits on a thread or a process fails after a limit,
// naming what it waited for, instead of sitting until the test runner's own time-out.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace kvtest {

using namespace std::chrono_literals;

// A thread whose join is bounded. A thread still running at the limit cannot be stopped from
// outside, and joining it would hang the test: the failure is reported and the test program
// ends at once (each test case runs as a program of its own).
class BoundedThread {
  public:
    BoundedThread() = default;
    explicit BoundedThread(std::function<void()> body) {
        std::promise<void> ended;
        done_ = ended.get_future();
        thread_ = std::thread([body = std::move(body), ended = std::move(ended)]() mutable {
            body();
            ended.set_value();
        });
    }
    BoundedThread(BoundedThread&&) = default;
    BoundedThread& operator=(BoundedThread&&) = default;
    ~BoundedThread() {
        if (thread_.joinable()) join("a test thread");
    }

    bool joinable() const { return thread_.joinable(); }

    void join(const std::string& what, std::chrono::milliseconds limit = 30s) {
        if (done_.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
            std::fprintf(stderr, "%s did not end within %lld ms; ending the test program\n",
                         what.c_str(), static_cast<long long>(limit.count()));
            std::fflush(nullptr);
            std::_Exit(1);
        }
        thread_.join();
    }

  private:
    std::thread thread_;
    std::future<void> done_;
};

// Waits for the child process at most `limit`. At the limit the child is killed, reaped and a
// failure naming `what` is added; -1 then. Otherwise the wait status.
inline int WaitChildWithin(pid_t pid, const std::string& what,
                           std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0) {
            ADD_FAILURE() << "waiting for " << what << " failed";
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << what << " did not end within " << limit.count() << " ms (killed)";
    return -1;
}

// Runs `body` in a child process and answers its exit status, or -1 when it did not end within
// the limit (the child is then killed) or did not exit normally. For calls that would block
// for good when faulty: the test fails instead of hanging.
inline int RunInChildWithin(const std::function<int()>& body, const std::string& what,
                            std::chrono::milliseconds limit = 30s) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork for " << what;
        return -1;
    }
    int status = WaitChildWithin(pid, what, limit);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until `happened` answers true, looking every few milliseconds, at most `limit`: true
// then; at the limit a failure naming `what` is added and false answered. For events a test
// can only observe (a signal disposition or a thread's state in /proc, a count another thread
// keeps), in place of a sleep that guesses how long they take.
inline bool WaitUntil(const std::function<bool()>& happened, const std::string& what,
                      std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!happened()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << what << " did not happen within " << limit.count() << " ms";
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The field of /proc/PID/status (or /proc/self/task/TID/status) named, without its name:
// "SigIgn" gives the hexadecimal mask of the ignored signals. Empty when absent.
inline std::string ProcStatusField(const std::string& statusFile, const std::string& field) {
    FILE* in = std::fopen(statusFile.c_str(), "r");
    if (in == nullptr) return std::string();
    char line[512];
    std::string value;
    const std::string key = field + ":";
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::string(line).rfind(key, 0) != 0) continue;
        value = line + key.size();
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        break;
    }
    std::fclose(in);
    return value;
}

// The threads of this process.
inline size_t ThreadCount() {
    return static_cast<size_t>(
        std::stoul(ProcStatusField("/proc/self/status", "Threads").c_str()));
}

// Whether the process ignores the signal (its disposition is SIG_IGN).
inline bool IgnoresSignal(pid_t pid, int sig) {
    const std::string mask = ProcStatusField("/proc/" + std::to_string(pid) + "/status", "SigIgn");
    return !mask.empty() && (std::stoull(mask, nullptr, 16) >> (sig - 1) & 1) != 0;
}

}  // namespace kvtest
