// Helpers of the SOAP tests: a private network namespace with loopback up, and running a
// piece of code in a child process under another uid.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/bounded_wait.h"
#include "tests/private_network.h"

namespace soaptest {

// Own network namespace (ports and sockets of the test touch nothing of the host), lo up.
inline bool enterPrivateNetwork() {
    return kvtest::EnterPrivateNetwork().empty();
}

// Runs body in a forked child that first takes uid (and gid) when uid is not 0; the result
// is the body's return value as exit status, or -1 when the child did not exit normally or
// did not end within 60 s (it is then killed and the test fails, saying so).
inline int runAs(uid_t uid, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(120);
        _exit(body() & 0xff);
    }
    if (pid < 0) return -1;
    int status = kvtest::WaitChildWithin(pid, "a child running as uid " + std::to_string(uid),
                                         std::chrono::seconds(60));
    if (status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace soaptest
