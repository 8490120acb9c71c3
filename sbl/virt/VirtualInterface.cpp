#include "sbl/virt/VirtualInterface.h"

#include "common/crbl_errors.h"
#include "log/trace.h"

namespace {
const char* const kNoService = "The virtualization plug-in service is not available";
}

int VirtualInterface::initForCommand() {
    return 0;
}

int VirtualInterface::deinit() {
    return 0;
}

int VirtualInterface::getControllers(StringList& controllers, StringList& portNames,
                                     std::string& errorText) {
    controllers.clear();
    portNames.clear();
    errorText = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

int VirtualInterface::GetHbaType(crbl_hba_type& type, unsigned short& portCount,
                                 std::string& errorText) {
    type = CRBL_HBA_DOWN;
    portCount = 0;
    errorText = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

int VirtualInterface::GetEndpointId(int, std::string& endpointId, std::string& errorText) {
    endpointId.clear();
    errorText = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

int VirtualInterface::ExportLunsToGuest(const std::list<SoftPointer*>&, std::string& reason) {
    reason = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

int VirtualInterface::DeportLunsFromGuest(const std::list<SoftPointer*>&, std::string& reason) {
    reason = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

void VirtualInterface::setVIAdmn() {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_VIRTUAL, "%s: no credentials to reload\n",
              "VirtualInterface::setVIAdmn");
}

int VirtualInterface::GetVersion(std::string& major, std::string& minor, std::string& build) {
    major.clear();
    minor.clear();
    build.clear();
    return CRBL_ERROR_NOT_SUPPORTED;
}

int VirtualInterface::DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>& luns,
                                           std::string& errorText) {
    luns.clear();
    errorText = kNoService;
    return CRBL_ERROR_NOT_SUPPORTED;
}

VirtualInterface* GetVirtualInterface(int supportedGuest) {
    (void)supportedGuest;
    if (Operation::m_VIntf) {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "%s: Virtualization flavor already installed\n", "GetVirtualInterface");
    }
    return Operation::m_VIntf;
}
