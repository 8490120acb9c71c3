// Guest virtualization client: in a supported virtual guest with the FCP transport, LUNs reach
// the guest as pass-through disks through a virtualization plug-in service. This build has no
// such client: GetVirtualInterface never makes one, so no operation ever holds one.
#ifndef SBL_VIRTUALINTERFACE_H
#define SBL_VIRTUALINTERFACE_H

#include "sbl/core/Operation.h"

class VirtualInterface : public Operation {
  public:
    VirtualInterface() = default;
    // Prepares the connection to the plug-in service for a new command; 0.
    virtual int initForCommand();
    // Empties the per-command lists; 0.
    virtual int deinit();
};

// The process's client: the existing one, else null (no flavour is built in yet).
VirtualInterface* GetVirtualInterface(int supportedGuest);

#endif  // SBL_VIRTUALINTERFACE_H
