// Programs of the device layer, run without a shell.
#include "assistant/i86pc/hostdev/sls_run.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/outside_steps.h"

extern char** environ;

namespace {

int waitFor(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0) break;
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Spawns argv with standard output on `out`; the child's other standard streams are /dev/null.
pid_t spawn(const char* const argv[], int out) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of the daemon's own
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

int slsRunProgram(const char* const argv[], std::string& output) {
    output.clear();
    kv_outside_step();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn(argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size_t room = SLS_MAX_PROGRAM_OUTPUT - output.size();
        output.append(chunk, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
    }
    close(fds[0]);
    return waitFor(pid);
}

int slsRunProgramTo(const char* const argv[], int fd) {
    pid_t pid = spawn(argv, fd);
    return pid < 0 ? -1 : waitFor(pid);
}
