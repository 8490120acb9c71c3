#include "sbl/virt/VirtualInterface.h"

#include "log/trace.h"

int VirtualInterface::initForCommand() {
    return 0;
}

int VirtualInterface::deinit() {
    return 0;
}

VirtualInterface* GetVirtualInterface(int supportedGuest) {
    (void)supportedGuest;
    if (Operation::m_VIntf) {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "%s: Virtualization flavor already installed\n", "GetVirtualInterface");
    }
    return Operation::m_VIntf;
}
