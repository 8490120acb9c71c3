// A guest virtualization client for tests of the storage layer's callers: every operation
// answers "not supported" until a test overrides the ones it drives.
#pragma once

#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "sbl/virt/VirtualInterface.h"

// Stands in for a guest virtualization client without contacting any server. The operations that
// would ask a server for something leave their arguments untouched and return one fixed error,
// while the three lifecycle calls return 0. A test derives from it and overrides the calls its
// scenario reaches, so a call it did not expect shows up as that error. The class holds no state,
// so the calls may come in any order.
class GuestDouble : public VirtualInterface {
  public:
    int ExportLunsToGuest(const std::list<SoftPointer*>&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int DeportLunsFromGuest(const std::list<SoftPointer*>&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>&,
                             std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int GetControllers(std::list<VIFcAdapter>&, std::list<VIOtherAdapter>&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int IsGuestOSSupported(unsigned char&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int GetVersion(std::string&, std::string&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int GetAttributeList(VIAttributes&, std::string&) override { return CRBL_ERROR_NOT_SUPPORTED; }
    // A separate virtual function from GetControllers, differing in the first letter's case and in
    // its parameters. Overriding one leaves the other answering the error.
    int getControllers(StringList&, StringList&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int GetHbaType(crbl_hba_type&, unsigned short&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int GetEndpointId(int32_t, std::string&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    // Returns 0 so that a caller which checks its set-up gets as far as the operation under test.
    int init() override { return 0; }
    int deinit() override { return 0; }
    int setVIAdmn() override { return 0; }
    int OperationQuery(struct soap*&, VizizOperation__OperationReference*,
                       _VizizOperation__OperationQueryResponse*&, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int OperationCancel(VizizOperation__OperationReference*, std::string&) override {
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    int VirtualizationRequest(struct soap*) override { return CRBL_ERROR_NOT_SUPPORTED; }
};
