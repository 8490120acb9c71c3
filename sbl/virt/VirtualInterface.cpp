#include "sbl/virt/VirtualInterface.h"

#include "log/trace.h"
#include "sbl/core/OperationGuest.h"

VirtualInterface* VirtualInterface::m_VIntf = nullptr;

VirtualInterface::VirtualInterface() : Operation() {}

VirtualInterface::~VirtualInterface() {
    guestIdentity.clear();
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_VIRTUAL, "%s unloaded\n", "~VirtualInterface");
}

namespace {

// An Operation asks its client through the client's table from the program's start.
const bool g_guestClientCallsSet = set_guest_client_calls(guestClientCalls());

}  // namespace
