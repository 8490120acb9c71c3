// One initiator port of a host bus adapter as a storage-layer class. Not supported: the
// class exists so that the family of host objects is complete, and every operation that would
// give a port content refuses with 222001.
#ifndef SBL_HOST_HOSTHBAPORT_H
#define SBL_HOST_HOSTHBAPORT_H

#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/SblCommon.h"

class Operation;

class HostHbaPort : public SblCommon {
  public:
    static constexpr int kNotSupported =
        CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTHBAPORT, CRBL_ERROR_NOT_SUPPORTED);

    // Null, with status 222001 from the refused set-up (2 when the candidate cannot be made).
    static HostHbaPort* acquire(Operation* operation, int& status, const std::string& name,
                                const std::string& unused);
    static int release(HostHbaPort* port);

    ~HostHbaPort() override;
    // Empty: a port has nothing to show.
    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;

  private:
    explicit HostHbaPort(const char* name);
};

#endif  // SBL_HOST_HOSTHBAPORT_H
