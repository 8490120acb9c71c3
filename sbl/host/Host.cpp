#include "sbl/host/Host.h"

#include <mutex>
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/sblglobals.h"

#define HOST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_HOST, __VA_ARGS__)

namespace {

constexpr int kNotSupported = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOST, CRBL_ERROR_NOT_SUPPORTED);

// The operation that owns the local host's object. Every lookup goes through this one: an
// object owned by one operation cannot be handed to another.
Operation* localHostOperation() {
    static Operation* operation = new (std::nothrow) Operation(0);
    return operation;
}

std::mutex g_localHostMutex;

}  // namespace

Host::Host(const char* hostName) : SblCommon(hostName, "Host") {}

Host::~Host() = default;

std::string Host::dump() {
    return std::string("Host: ") + getObjectName() + "\n";
}

std::string Host::getContext() {
    return "";
}

int Host::init() {
    // Registration is the find-or-create step's own: registering here as well would make
    // that step take the object for its own namesake and delete it while it stays registered.
    return SblCommon::init();
}

int Host::deinit() {
    SblCommon::deinit();
    return kNotSupported;
}

int Host::collectInfo() {
    return 0;
}

Host* Host::acquire(Operation* operation, int& status, const std::string& hostName) {
    SblCommon* obj = SblCommon::acquireNamed(
        "Host", hostName, operation, status,
        [&]() -> SblCommon* { return new (std::nothrow) Host(hostName.c_str()); });
    if (obj == nullptr) return nullptr;
    Host* found = dynamic_cast<Host*>(obj);
    CRBL_ASSERT(found != NULL);
    return found;
}

int Host::release(Host* host) {
    if (host == nullptr) return 0;
    return host->deinitialize();
}

Host* Host::getLocalHost() {
    std::lock_guard<std::mutex> hold(g_localHostMutex);
    Operation* operation = localHostOperation();
    if (operation == nullptr || g_localHostName == nullptr || g_localHostName[0] == '\0')
        return nullptr;
    int status = 0;
    Host* host = acquire(operation, status, g_localHostName);
    CRBL_ASSERT(host != NULL);
    if (host == nullptr)
        HOST_TRACE(CRBL_ADMINERROR_LEVEL, "Host::getLocalHost: %s: %d\n", g_localHostName, status);
    return host;
}
