// Operation: the questions a supported virtual guest's client answers in place of the host
// assistants (its HBA type, ports and controllers), the loading of that client and its start and
// end around every command. The client is an operation of its own kind above the operation
// base, so these methods of Operation live beside it.
#include <stdlib.h>

#include <list>
#include <string>

#include "assistant/i86pc/HbaAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/virt/VirtualInterface.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// A supported guest answers the HBA questions through its virtualization client.
bool inSupportedGuest() {
    return Operation::m_isVirtual && Operation::m_VIntf != nullptr;
}

}  // namespace

int Operation::loadVirtualInstance(bool supported) {
    m_VIntf = GetVirtualInterface(supported ? 1 : 0);
    if (m_VIntf != nullptr && m_isVirtual) {
        OP_TRACE(CRBL_INFO_LEVEL, "%s: KVX running in virtualization supported Guest OS.\n",
                 "loadVirtualInstance");
        return 0;
    }
    OP_TRACE(CRBL_INFO_LEVEL, "%s: Did not get virtual interface.\n", "loadVirtualInstance");
    return 1;
}

VirtualInterface* Operation::getVirtualInstance() {
    if (m_VIntf == nullptr)
        OP_TRACE(CRBL_INFO_LEVEL, "%s: Virtual Interface == NULL.\n", "getVirtualInstance");
    return m_VIntf;
}

int Operation::getHbaType(HbaAssistant* hba, crbl_hba_type& type, unsigned short& portCount,
                          std::string& errorText) {
    CRBL_ASSERT(NULL != hba);
    if (inSupportedGuest()) return m_VIntf->GetHbaType(type, portCount, errorText);
    return hba->getHbaType(type, portCount, errorText);
}

int Operation::getEndpointId(HbaAssistant* hba, int controller, std::string& endpointId,
                             std::string& errorText) {
    CRBL_ASSERT(NULL != hba);
    if (inSupportedGuest()) return m_VIntf->GetEndpointId(controller, endpointId, errorText);
    return hba->getEndpointId(controller, endpointId, errorText);
}

int Operation::getControllers(HbaAssistant* hba, unsigned short portCount,
                              std::list<int>& controllers, StringList& portNames,
                              std::string& errorText) {
    controllers.clear();
    portNames.clear();
    StringList texts;
    int rc = inSupportedGuest() ? m_VIntf->getControllers(texts, portNames, errorText)
                                : hba->getControllers(texts, portNames, errorText);
    if (rc == CRBL_ERROR_NOT_SUPPORTED) {
        // Without a controller list the ports are numbered: two controllers per port.
        for (int c = 0; c < 2 * static_cast<int>(portCount); ++c) controllers.push_back(c);
        return 0;
    }
    if (rc != 0) return rc;
    for (const std::string& text : texts)
        controllers.push_back(static_cast<int>(strtol(text.c_str(), nullptr, 10)));
    rc = hba->checkControllers(texts, errorText);
    if (rc == 0 || rc == 1) return 0;
    if (rc == CRBL_ERROR_NO_MATCH) {
        printOutput("WARNING: " + errorText + "\n");
        return 0;
    }
    return rc;
}

void Operation::startGuestCommand() {
    if (m_VIntf) m_VIntf->init();
}

void Operation::endGuestCommand(const Operation* operation) {
    if (m_VIntf && m_VIntf != operation) m_VIntf->deinit();
}
