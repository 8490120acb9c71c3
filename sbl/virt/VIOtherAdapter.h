// One adapter of kind 1 of the guest, as the plug-in service lists it.
#ifndef SBL_VIOTHERADAPTER_H
#define SBL_VIOTHERADAPTER_H

#include <cstdint>
#include <string>

class VIOtherAdapter {
  public:
    int32_t kind = 1;
    std::string first;
    std::string second;
    bool flag = false;
};

#endif  // SBL_VIOTHERADAPTER_H
