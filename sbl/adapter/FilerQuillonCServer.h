// The adapter flavour made for one phone-home event of a cluster-mode holmrack, sent through a
// configured cluster admin server. Until that path is built every operation answers the
// interface's own body.
#ifndef SBL_ADAPTER_FILERQUILLONCSERVER_H
#define SBL_ADAPTER_FILERQUILLONCSERVER_H

#include <string>

#include "sbl/adapter/FilerQuillon.h"

class FilerQuillonCServer : public FilerQuillon {
  public:
    FilerQuillonCServer(const char* objName, const char* className);
    ~FilerQuillonCServer() override;

    std::string getFilerName() override;
};

#endif  // SBL_ADAPTER_FILERQUILLONCSERVER_H
