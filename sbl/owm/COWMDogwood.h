// The client of a management server of release 3.6.
#ifndef SBL_OWM_COWMDOGWOOD_H
#define SBL_OWM_COWMDOGWOOD_H

#include "sbl/owm/COWMImpl.h"

class COWMDogwood : public COWMImpl {
  public:
    explicit COWMDogwood(const OwmServerRecord& record) : COWMImpl(record) {}
    ~COWMDogwood() override;
    void reservedOperation() override {}
};

#endif  // SBL_OWM_COWMDOGWOOD_H
