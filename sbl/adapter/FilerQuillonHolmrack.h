// The storage API adapter of a cluster-mode storage system and its holmracks. Until the
// cluster-mode calls are built it answers every operation with the interface's own body, so
// its init answers 1 (CRBL_ERROR_NOT_SUPPORTED) and a clustered system cannot be initialised;
// the raw identity query that works before any flavour exists is here already.
#ifndef SBL_ADAPTER_FILERQUILLONHOLMRACK_H
#define SBL_ADAPTER_FILERQUILLONHOLMRACK_H

#include <string>

#include "sbl/adapter/FilerQuillon.h"

class FilerQuillonHolmrack : public FilerQuillon {
  public:
    FilerQuillonHolmrack(const char* objName, const char* className);
    ~FilerQuillonHolmrack() override;

    std::string getFilerName() override;

    // The raw identity query of a clustered system on an open handle: the holmrack name and
    // its uuid as the serial number. 0, the call's status, 218622 when name or uuid is
    // missing, 242954 when the holmrack has no aggregate while credentials are stored.
    static int system_get_infoX(qa_server_t* server, Operation* operation, std::string& systemName,
                                std::string& serialNumber);
};

#endif  // SBL_ADAPTER_FILERQUILLONHOLMRACK_H
