// The client of a management server of release 4.0 and later.
#ifndef SBL_OWM_COWMBIRCH_H
#define SBL_OWM_COWMBIRCH_H

#include "sbl/owm/COWMAmber.h"

class COWMBirch : public COWMAmber {
  public:
    explicit COWMBirch(const OwmServerRecord& record) : COWMAmber(record) {}
    ~COWMBirch() override;
    void reservedOperation() override {}
};

#endif  // SBL_OWM_COWMBIRCH_H
