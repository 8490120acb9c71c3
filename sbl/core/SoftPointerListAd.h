// A list of soft pointers as an object that owns its entries: they go when it goes.
#ifndef SBL_SOFTPOINTERLISTAD_H
#define SBL_SOFTPOINTERLISTAD_H

#include <list>

#include "sbl/core/SoftPointer.h"

class SoftPointerListAd : public std::list<SoftPointer*> {
  public:
    SoftPointerListAd() = default;
    SoftPointerListAd(const SoftPointerListAd&) = delete;
    SoftPointerListAd& operator=(const SoftPointerListAd&) = delete;
    ~SoftPointerListAd() { SoftPointer::clearList(*this); }
};

#endif  // SBL_SOFTPOINTERLISTAD_H
