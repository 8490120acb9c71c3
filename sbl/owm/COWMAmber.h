// The client of a management server of release 3.8 to 3.9.0.0.
#ifndef SBL_OWM_COWMAMBER_H
#define SBL_OWM_COWMAMBER_H

#include "sbl/owm/COWMCedar.h"

class COWMAmber : public COWMCedar {
  public:
    explicit COWMAmber(const OwmServerRecord& record) : COWMCedar(record) {}
    ~COWMAmber() override;
    void reservedOperation() override {}
};

#endif  // SBL_OWM_COWMAMBER_H
