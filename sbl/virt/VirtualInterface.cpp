#include "sbl/virt/VirtualInterface.h"

#include "log/trace.h"

VirtualInterface* VirtualInterface::m_VIntf = nullptr;

VirtualInterface::VirtualInterface() : Operation() {}

VirtualInterface::~VirtualInterface() {
    guestIdentity.clear();
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_VIRTUAL, "%s unloaded\n", "~VirtualInterface");
}
