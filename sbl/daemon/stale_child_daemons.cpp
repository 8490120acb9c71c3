// Finding and stopping child daemons whose master has gone (see stale_child_daemons.h).
//
// A child daemon is a fork of the master: it runs the master's executable file and listens
// on a loopback port of the child range. While its master lives, its parent is that master;
// once the master is gone, it is reparented to the host's init (or a subreaper), which runs
// another program. That is what tells a stale child daemon from the children of a live
// master, from processes forked by a child daemon, and from the clients of this program,
// which listen on nothing. A process is signalled through a pidfd opened and checked again
// after the scan, so a pid reused meanwhile by another process is never hit.
#include "sbl/daemon/stale_child_daemons.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

namespace {

#define staleTrace(level, ...) CrblTrace((level), CRBL_DAEMON, DAEMON_SOAP, __VA_ARGS__)

// Child daemons bind from the starting port through starting port + 3000.
const int kChildPortSpan = 3000;
const unsigned kTcpListen = 0x0A;

// Socket inode -> port of every listening TCP socket of the host in [first, last].
std::map<unsigned long, int> listeningInodes(int first, int last) {
    std::map<unsigned long, int> inodes;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = fopen(path, "r");
        if (!f) continue;
        char line[512];
        if (fgets(line, sizeof line, f)) {  // header line
            while (fgets(line, sizeof line, f)) {
                char local[64];
                unsigned state = 0;
                unsigned long inode = 0;
                if (sscanf(line, " %*d: %63s %*s %x %*s %*s %*s %*u %*d %lu", local, &state,
                           &inode) != 3 ||
                    state != kTcpListen)
                    continue;
                const char* colon = strrchr(local, ':');
                if (!colon) continue;
                int port = (int)strtol(colon + 1, nullptr, 16);
                if (port >= first && port <= last && inode != 0) inodes[inode] = port;
            }
        }
        fclose(f);
    }
    return inodes;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether pid runs the executable file self (stat follows the exe link).
bool runsProgram(pid_t pid, const struct stat& self) {
    struct stat st;
    std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    return stat(exe.c_str(), &st) == 0 && sameFile(st, self);
}

// The parent pid from /proc/PID/stat, or -1 (also for a zombie, which serves nothing).
pid_t parentOf(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return -1;
    char buffer[1024];
    size_t got = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    buffer[got] = '\0';
    const char* close = strrchr(buffer, ')');  // the command name may hold anything
    char state = 0;
    int ppid = -1;
    if (!close || sscanf(close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') return -1;
    return ppid;
}

// The first port of inodes that one of pid's descriptors is a socket of, or 0.
int listeningPortOf(pid_t pid, const std::map<unsigned long, int>& inodes) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int port = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[64];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (sscanf(target, "socket:[%lu]", &inode) != 1) continue;
        auto it = inodes.find(inode);
        if (it != inodes.end()) {
            port = it->second;
            break;
        }
    }
    closedir(d);
    return port;
}

bool selfProgram(struct stat* self) {
    return stat("/proc/self/exe", self) == 0;
}

// Whether pid is (still) a stale child daemon; its port in *port.
bool isStale(pid_t pid, pid_t liveMaster, const struct stat& self,
             const std::map<unsigned long, int>& inodes, int* port) {
    if (pid == getpid() || pid == liveMaster || !runsProgram(pid, self)) return false;
    pid_t parent = parentOf(pid);
    if (parent < 0 || (parent > 0 && runsProgram(parent, self))) return false;
    *port = listeningPortOf(pid, inodes);
    return *port != 0;
}

int pidfdOpen(pid_t pid) {
    return (int)syscall(SYS_pidfd_open, pid, 0);
}

bool pidfdSignal(int pidfd, int signo) {
    return syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0) == 0;
}

// Whether the process of pidfd ended within millis (its pidfd becomes readable).
bool endedWithin(int pidfd, int millis) {
    pollfd p = {pidfd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, millis);
        if (n >= 0) return n == 1;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::vector<StaleChildDaemon> find_stale_child_daemons(pid_t liveMaster, int firstPort) {
    std::vector<StaleChildDaemon> found;
    struct stat self;
    if (!selfProgram(&self)) return found;
    int last = firstPort + kChildPortSpan > 65535 ? 65535 : firstPort + kChildPortSpan;
    std::map<unsigned long, int> inodes = listeningInodes(firstPort, last);
    if (inodes.empty()) return found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        int port = 0;
        if (isStale((pid_t)pid, liveMaster, self, inodes, &port))
            found.push_back({(pid_t)pid, port});
    }
    closedir(proc);
    return found;
}

int stop_stale_child_daemons(pid_t liveMaster, int graceMillis) {
    int first = g_childDaemonStartingPortNumber;
    std::vector<StaleChildDaemon> stale = find_stale_child_daemons(liveMaster, first);
    if (stale.empty()) return 0;
    struct stat self;
    if (!selfProgram(&self)) return 0;
    int last = first + kChildPortSpan > 65535 ? 65535 : first + kChildPortSpan;
    int stopped = 0;
    for (const StaleChildDaemon& child : stale) {
        int pidfd = pidfdOpen(child.pid);
        if (pidfd < 0) continue;  // gone meanwhile
        // Checked again through the pidfd's process: the pid may have been reused since.
        std::map<unsigned long, int> inodes = listeningInodes(first, last);
        int port = 0;
        if (!isStale(child.pid, liveMaster, self, inodes, &port)) {
            close(pidfd);
            continue;
        }
        staleTrace(CRBL_WARNING_LEVEL,
                   "kelvaned: stopping child daemon %d of an earlier master (port %d)\n",
                   (int)child.pid, port);
        bool ended = pidfdSignal(pidfd, SIGINT) && endedWithin(pidfd, graceMillis);
        if (!ended && pidfdSignal(pidfd, SIGKILL)) ended = endedWithin(pidfd, graceMillis);
        staleTrace(CRBL_WARNING_LEVEL,
                   ended ? "kelvaned: child daemon %d of an earlier master ended\n"
                         : "kelvaned: child daemon %d of an earlier master did not end\n",
                   (int)child.pid);
        if (ended) ++stopped;
        close(pidfd);
    }
    return stopped;
}
