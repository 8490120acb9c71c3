// The client of a management server of release 3.5.
#ifndef SBL_OWM_COWMELMWOOD_H
#define SBL_OWM_COWMELMWOOD_H

#include "sbl/owm/COWMImpl.h"

class COWMElmwood : public COWMImpl {
  public:
    explicit COWMElmwood(const OwmServerRecord& record) : COWMImpl(record) {}
    ~COWMElmwood() override;
    void reservedOperation() override {}
};

#endif  // SBL_OWM_COWMELMWOOD_H
