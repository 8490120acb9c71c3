/*
 * Gives a host port the shape of a storage-layer object while refusing to set one up. acquire
 * builds a candidate and passes it to the common set-up, where the refusal from init becomes the
 * caller's status.
 */
#include "sbl/host/HostHbaPort.h"

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"

static_assert(HostHbaPort::kNotSupported ==
                  CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTHBAPORT, CRBL_ERROR_NOT_SUPPORTED),
              "the port's not-supported code is module 22's");

HostHbaPort::HostHbaPort(const char* name) : SblCommon(name, "HostHbaPort") {}

HostHbaPort::~HostHbaPort() = default;

std::string HostHbaPort::dump() {
    return "";
}

std::string HostHbaPort::getContext() {
    return "";
}

int HostHbaPort::init() {
    return kNotSupported;
}

int HostHbaPort::deinit() {
    return kNotSupported;
}

HostHbaPort* HostHbaPort::acquire(Operation* operation, int& status, const std::string& name,
                                  const std::string& unused) {
    (void)unused;
    HostHbaPort* candidate = new (std::nothrow) HostHbaPort(name.c_str());
    if (candidate == nullptr) {
        // Set by hand because the common set-up, which otherwise fills in status, is not reached.
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    // The refused set-up drops the candidate: no port is ever registered.
    SblCommon* obj = SblCommon::initialize(candidate, operation, &status);
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_HOSTHBAPORT, "HostHbaPort::acquire: %s: %d\n",
              name.c_str(), status);
    // Casting a null pointer gives null, so the refused case needs no test of its own.
    return dynamic_cast<HostHbaPort*>(obj);
}

int HostHbaPort::release(HostHbaPort* port) {
    if (port == nullptr) return 0;
    return port->deinitialize();
}
