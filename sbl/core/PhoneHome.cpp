// Whether phone-home is on, whether a storage system answers, and the failed command's event
// through the daemon's sender.
#include "sbl/core/PhoneHome.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/crbl_errors.h"
#include "common/name_lookup.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

namespace {

PhoneHomeErrorEvent s_errorEvent = nullptr;

}  // namespace

bool set_phone_home_error_event(PhoneHomeErrorEvent send) {
    s_errorEvent = send;
    return true;
}

int sendHcalOnError(Operation* operation, command_info* cmdInfo, const char* errorText,
                    int logLevel, int errorCode) {
    return s_errorEvent ? s_errorEvent(operation, cmdInfo, errorText, logLevel, errorCode) : 0;
}

bool checkIfHcalMsgNeeded() {
    bool needed = g_homecallEnabled != 0;
    if (needed)
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API, "checkIfHcalMsgNeeded: homecall-enabled = %s",
                  config_get_string("homecall-enabled"));
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API, "checkIfHcalMsgNeeded: %s",
              needed ? "needed" : "not needed");
    return needed;
}

namespace {
bool connects(const struct addrinfo* ai) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return false;
    bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof(err);
        ok = poll(&p, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    close(fd);
    return ok;
}
}  // namespace

int checkFilerIsReachable(const char* filerName) {
    bool reachable = false;
    struct addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    // The port the storage API is spoken on.
    const std::string port = std::to_string(g_useHttps ? g_contactSSL_port : g_contactHTTP_port);
    if (filerName && kv_getaddrinfo(filerName, port.c_str(), &hints, &list) == 0) {
        for (const struct addrinfo* ai = list; ai && !reachable; ai = ai->ai_next)
            reachable = connects(ai);
        freeaddrinfo(list);
    }
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API,
              reachable ? "checkFilerIsReachable %s is reachable \n"
                        : "checkFilerIsReachable %s is not reachable \n",
              filerName ? filerName : "");
    return reachable ? 0 : CRBL_ERROR_UNKNOWN;
}
