// What an Operation asks of the process's guest virtualization client (Operation::m_VIntf).
// The client lies above this folder (sbl/virt): it hands over the table of its answers while
// the program starts (sbl/virt/VirtualInterface.cpp and GuestStorageSystems.cpp, with the
// answers of OperationGuest.cpp), and the Operation members ask through it.
// Until a table is handed over there is no client: none is loaded, so the HBA assistants answer.
#pragma once

#include <string>

#include "assistant/i86pc/assistant_types.h"

class Operation;
class VirtualInterface;

struct GuestClientCalls {
    // The process's client for a supported (1) or other (0) guest, or null.
    VirtualInterface* (*load)(int supported);
    // The client's answers to the HBA questions (client not null).
    int (*hbaType)(VirtualInterface* client, crbl_hba_type& type, unsigned short& portCount,
                   std::string& errorText);
    int (*endpointId)(VirtualInterface* client, int controller, std::string& endpointId,
                      std::string& errorText);
    int (*controllers)(VirtualInterface* client, StringList& controllers, StringList& portNames,
                       std::string& errorText);
    // The client's start around a command, and its end, which it is not told when operation is
    // the client itself.
    void (*start)(VirtualInterface* client);
    void (*end)(VirtualInterface* client, const Operation* operation);
};

// Makes calls the table the Operation members ask; true, so that it can initialise a static.
bool set_guest_client_calls(const GuestClientCalls& calls);
