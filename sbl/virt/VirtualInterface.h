// Guest virtualization client: in a supported virtual guest the LUNs the storage layer maps to
// the host reach the guest as pass-through disks attached by a virtualization plug-in service,
// and the guest's Fibre Channel ports are those the service reports. This is the interface the
// storage layer sees (through Operation::getVirtualInstance); GetVirtualInterface makes the one
// flavour of the process.
#ifndef SBL_VIRTUALINTERFACE_H
#define SBL_VIRTUALINTERFACE_H

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "assistant/i86pc/assistant_types.h"
#include "sbl/core/Operation.h"
#include "sbl/virt/VIAttributes.h"
#include "sbl/virt/VIFcAdapter.h"
#include "sbl/virt/VIOtherAdapter.h"

class SoftPointer;
struct soap;
class VizizOperation__OperationReference;
class _VizizOperation__OperationQueryResponse;

class VirtualInterface : public Operation {
  public:
    VirtualInterface();
    ~VirtualInterface() override;

    // Every one answers a status of the shared enumeration (0 success) and, where it has an
    // error text, a reason a user can read on failure. The order is the slot order.
    virtual int ExportLunsToGuest(const std::list<SoftPointer*>& luns, std::string& errorText) = 0;
    virtual int DeportLunsFromGuest(const std::list<SoftPointer*>& luns,
                                    std::string& errorText) = 0;
    virtual int DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>& luns,
                                     std::string& errorText) = 0;
    virtual int GetControllers(std::list<VIFcAdapter>& fcAdapters,
                               std::list<VIOtherAdapter>& otherAdapters,
                               std::string& errorText) = 0;
    virtual int IsGuestOSSupported(unsigned char& supported, std::string& errorText) = 0;
    virtual int GetVersion(std::string& major, std::string& minor, std::string& errorText) = 0;
    virtual int GetAttributeList(VIAttributes& attributes, std::string& errorText) = 0;
    // The HBA questions, in the form of the HBA assistant's operations of the same names.
    virtual int getControllers(StringList& controllers, StringList& portNames,
                               std::string& errorText) = 0;
    virtual int GetHbaType(crbl_hba_type& type, unsigned short& portCount,
                           std::string& errorText) = 0;
    virtual int GetEndpointId(int32_t port, std::string& portName, std::string& errorText) = 0;
    // Start and end of every command (Operation::initCommand, Operation::deinit).
    virtual int init() = 0;
    virtual int deinit() = 0;
    // Loads the service's endpoint and credentials again.
    virtual int setVIAdmn() = 0;
    // Follows an asynchronous operation of the service to its end; hands out the context it
    // polled in and the last answer, which the caller reads and releases.
    virtual int OperationQuery(struct soap*& context, VizizOperation__OperationReference* reference,
                               _VizizOperation__OperationQueryResponse*& response,
                               std::string& errorText) = 0;
    virtual int OperationCancel(VizizOperation__OperationReference* reference,
                                std::string& errorText) = 0;
    // Prepares a request context: namespaces, the four header elements, TLS.
    virtual int VirtualizationRequest(struct soap* context) = 0;

    // The guest's identity (its BIOS UUID, set by the flavour).
    const std::string& getGuestIdentity() const { return guestIdentity; }

    // The process's interface, null until GetVirtualInterface makes it.
    static VirtualInterface* m_VIntf;

  protected:
    std::string guestIdentity;
};

// The process's interface: the one already made, else a new one of the flavour (1: VMware
// guest), else null.
VirtualInterface* GetVirtualInterface(int32_t flavour);

// The client's answers to what an Operation asks of it (OperationGuest.cpp).
struct GuestClientCalls guestClientCalls();

#endif  // SBL_VIRTUALINTERFACE_H
