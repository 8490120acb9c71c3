// The choice of the process's guest virtualization flavour. It runs once per daemon process,
// when the storage layer starts (sbl_init), before any command.
#include <cstring>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/virt/VMwareVirtualization.h"
#include "sbl/virt/VirtualInterface.h"

namespace {
constexpr int32_t kVmwareGuest = 1;
}

VirtualInterface* GetVirtualInterface(int32_t flavour) {
    if (VirtualInterface::m_VIntf != nullptr) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_VIRTUAL,
                  "%s: Virtualization flavor already installed\n", "GetVirtualInterface");
        return VirtualInterface::m_VIntf;
    }
    if (flavour != kVmwareGuest) {
        VirtualInterface::m_VIntf = nullptr;
        return nullptr;
    }
    VirtualInterface::m_VIntf = new VMwareVirtualization();
    // The interface exists in any such guest; the storage layer uses it only with FCP.
    const char* transport = config_get_string_lwr("default-transport");
    if (transport != nullptr && strcmp(transport, "fcp") == 0) {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_VIRTUAL, "%s: Protocol set is FCP.\n",
                  "GetVirtualInterface");
        Operation::m_isVirtual = true;
    } else {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_VIRTUAL,
                  "%s: KVX not running in virtualization supported Guest OS.\n",
                  "GetVirtualInterface");
    }
    return VirtualInterface::m_VIntf;
}
