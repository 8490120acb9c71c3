// A list of soft pointers as an object that owns its entries: they go when it goes.
#ifndef SBL_SOFTPOINTERLISTAD_H
#define SBL_SOFTPOINTERLISTAD_H

#include "sbl/core/HeldObject.h"

class SoftPointerListAd : public SoftPointerList {
  public:
    SoftPointerListAd() = default;
};

#endif  // SBL_SOFTPOINTERLISTAD_H
