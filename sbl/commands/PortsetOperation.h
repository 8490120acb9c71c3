// Portset commands. This build has no portset file handling yet: init refuses every command with a
// report, which the dispatcher prints.
#ifndef SBL_PORTSETOPERATION_H
#define SBL_PORTSETOPERATION_H

#include "sbl/core/Operation.h"

class PortsetOperation : public Operation {
  public:
    explicit PortsetOperation(int cmdType) : Operation(cmdType) {}

    // 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(int cmdType, command_info* cmdInfo);
    int addPortsets();
    int listPortsets();
    int deletePortsets();
    // Releases nothing; 0.
    int deinit() { return 0; }
};

#endif  // SBL_PORTSETOPERATION_H
