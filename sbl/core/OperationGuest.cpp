// Operation: the questions a supported virtual guest's client answers in place of the host
// assistants (its HBA type, ports and controllers), the loading of that client and its start and
// end around every command, asked through the client's table (sbl/core/OperationGuest.h).
#include "sbl/core/OperationGuest.h"

#include <stdlib.h>

#include <list>
#include <string>

#include "assistant/i86pc/HbaAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

GuestClientCalls s_guest{};

// A supported guest answers the HBA questions through its virtualization client (whose table
// is there whenever a client can be made).
bool inSupportedGuest() {
    return Operation::m_isVirtual && Operation::m_VIntf != nullptr && s_guest.hbaType != nullptr;
}

}  // namespace

bool set_guest_client_calls(const GuestClientCalls& calls) {
    s_guest = calls;
    return true;
}

int Operation::loadVirtualInstance(bool supported) {
    m_VIntf = s_guest.load ? s_guest.load(supported ? 1 : 0) : nullptr;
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
    if (inSupportedGuest()) return s_guest.hbaType(m_VIntf, type, portCount, errorText);
    return hba->getHbaType(type, portCount, errorText);
}

int Operation::getEndpointId(HbaAssistant* hba, int controller, std::string& endpointId,
                             std::string& errorText) {
    CRBL_ASSERT(NULL != hba);
    if (inSupportedGuest()) return s_guest.endpointId(m_VIntf, controller, endpointId, errorText);
    return hba->getEndpointId(controller, endpointId, errorText);
}

int Operation::getControllers(HbaAssistant* hba, unsigned short portCount,
                              std::list<int>& controllers, StringList& portNames,
                              std::string& errorText) {
    controllers.clear();
    portNames.clear();
    StringList texts;
    int rc = inSupportedGuest() ? s_guest.controllers(m_VIntf, texts, portNames, errorText)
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
    if (m_VIntf && s_guest.start) s_guest.start(m_VIntf);
}

void Operation::endGuestCommand(const Operation* operation) {
    if (m_VIntf && s_guest.end) s_guest.end(m_VIntf, operation);
}
