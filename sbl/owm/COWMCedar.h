// The client of a management server of release 3.7.
#ifndef SBL_OWM_COWMCEDAR_H
#define SBL_OWM_COWMCEDAR_H

#include "sbl/owm/COWMElmwood.h"

class COWMCedar : public COWMElmwood {
  public:
    explicit COWMCedar(const OwmServerRecord& record) : COWMElmwood(record) {}
    ~COWMCedar() override;
    void reservedOperation() override {}
};

#endif  // SBL_OWM_COWMCEDAR_H
