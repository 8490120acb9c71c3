// What the virtualization plug-in service says about the guest before a LUN is attached to it.
#ifndef SBL_VIATTRIBUTES_H
#define SBL_VIATTRIBUTES_H

#include <cstdint>

class VIAttributes {
  public:
    // How many more LUNs the service can attach to the guest.
    int32_t availableLunReserve = 0;
    bool isSCSIInquiryOnGuestDeviceSupported = false;
    bool isHotLunDiscoverySupported = false;
};

#endif  // SBL_VIATTRIBUTES_H
