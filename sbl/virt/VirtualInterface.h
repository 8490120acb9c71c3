// Guest virtualization client: in a supported virtual guest with the FCP transport, LUNs reach
// the guest as pass-through disks through a virtualization plug-in service, and the guest's
// HBA questions are answered by that service. This build has no such client:
// GetVirtualInterface never makes one, so no operation ever holds one, and the HBA questions
// below answer "not supported".
#ifndef SBL_VIRTUALINTERFACE_H
#define SBL_VIRTUALINTERFACE_H

#include <list>
#include <string>
#include <utility>

#include "assistant/i86pc/assistant_types.h"
#include "sbl/core/Operation.h"

class SoftPointer;

class VirtualInterface : public Operation {
  public:
    VirtualInterface() = default;
    // Prepares the connection to the plug-in service for a new command; 0.
    virtual int initForCommand();
    // Empties the per-command lists; 0.
    virtual int deinit();
    // The guest's controller numbers (as texts) and port names; 1 when not supported.
    virtual int getControllers(StringList& controllers, StringList& portNames,
                               std::string& errorText);
    // The guest's adapter type and port count; 1 when not supported.
    virtual int GetHbaType(crbl_hba_type& type, unsigned short& portCount, std::string& errorText);
    // The endpoint identity of a controller; 1 when not supported.
    virtual int GetEndpointId(int controller, std::string& endpointId, std::string& errorText);
    // Hands the LUNs to this guest as pass-through disks / takes them back: 0, else a failure
    // status with the reason (not supported here).
    virtual int ExportLunsToGuest(const std::list<SoftPointer*>& luns, std::string& reason);
    virtual int DeportLunsFromGuest(const std::list<SoftPointer*>& luns, std::string& reason);
    // Reads the virtual-interface server's credentials again from the credential store
    // (kind 2), after config set or delete changed them.
    virtual void setVIAdmn();
    // The virtual-interface server's version texts: 0 when it answers (here it never does:
    // there is no server to ask, so 1).
    virtual int GetVersion(std::string& major, std::string& minor, std::string& build);
    // The LUNs the plug-in service reports as exported to this guest, as pairs of type text
    // and name text: 0 when it answers (here it never does: 1 with the reason in errorText,
    // and no pair).
    virtual int DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>& luns,
                                     std::string& errorText);
};

// The process's client: the existing one, else null (no flavour is built in yet).
VirtualInterface* GetVirtualInterface(int supportedGuest);

#endif  // SBL_VIRTUALINTERFACE_H
