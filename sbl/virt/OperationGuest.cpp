// The guest virtualization client's answers to what an Operation asks of it
// (sbl/core/OperationGuest.h), handed over while the program starts by VirtualInterface.cpp
// (wherever a client can be made) and GuestStorageSystems.cpp (which the storage objects link).
#include "sbl/core/OperationGuest.h"

#include <string>

#include "sbl/core/Operation.h"
#include "sbl/virt/VirtualInterface.h"

namespace {

int hbaType(VirtualInterface* client, crbl_hba_type& type, unsigned short& portCount,
            std::string& errorText) {
    return client->GetHbaType(type, portCount, errorText);
}

int endpointId(VirtualInterface* client, int controller, std::string& endpointId,
               std::string& errorText) {
    return client->GetEndpointId(controller, endpointId, errorText);
}

int controllers(VirtualInterface* client, StringList& controllers, StringList& portNames,
                std::string& errorText) {
    return client->getControllers(controllers, portNames, errorText);
}

void start(VirtualInterface* client) {
    client->init();
}

void end(VirtualInterface* client, const Operation* operation) {
    if (client != operation) client->deinit();
}

}  // namespace

GuestClientCalls guestClientCalls() {
    return {GetVirtualInterface, hbaType, endpointId, controllers, start, end};
}
