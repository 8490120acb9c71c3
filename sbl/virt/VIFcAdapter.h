// One Fibre Channel port (adapter kind 0) of the guest, as the plug-in service lists it.
#ifndef SBL_VIFCADAPTER_H
#define SBL_VIFCADAPTER_H

#include <cstdint>
#include <string>

class VIFcAdapter {
  public:
    int32_t kind = 0;
    std::string first;
    std::string second;
    std::string portName;  // the port's world-wide port name
};

#endif  // SBL_VIFCADAPTER_H
