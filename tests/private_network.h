// A private network namespace for the test process, with its loopback interface up: ports
// bound there clash with nothing on the host or in other tests.
#pragma once

#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kvtest {

// Empty once the process has its own network namespace, else why not. Only the first call
// makes one: the cases of a program run whole share it, since the servers and simulators that
// earlier cases started serve there (a fresh namespace would leave them out of reach). Call
// before any thread is started.
inline bool& PrivateNetworkEntered() {
    static bool entered = false;
    return entered;
}

inline std::string EnterPrivateNetwork() {
    bool& entered = PrivateNetworkEntered();
    if (entered) return std::string();
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string("socket: ") + strerror(errno);
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
    if (rc == 0) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        rc = ioctl(fd, SIOCSIFFLAGS, &ifr);
    }
    int err = errno;
    close(fd);
    if (rc != 0) return std::string("bringing lo up: ") + strerror(err);
    entered = true;
    return std::string();
}

}  // namespace kvtest
