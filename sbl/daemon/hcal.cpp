#include "sbl/daemon/hcal.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"

int sendHcalOnError(Operation*, command_info*, const char* errorText, int, int errorCode) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION, "sendHcalOnError:: errmsg:%d: %s\n",
              errorCode, errorText ? errorText : "");
    return 0;
}

int buildAndSendHcal(Operation*, int event, int logLevel, const char* filerName) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
              "buildAndSendHcal: event %d level %d for %s not sent\n", event, logLevel,
              filerName ? filerName : "");
    return 0;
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
    if (filerName && getaddrinfo(filerName, port.c_str(), &hints, &list) == 0) {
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
