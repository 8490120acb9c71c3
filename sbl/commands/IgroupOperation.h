// Igroup commands. This build has no igroup file handling yet: init refuses every command with a
// report, which the dispatcher prints.
#ifndef SBL_IGROUPOPERATION_H
#define SBL_IGROUPOPERATION_H

#include "sbl/core/Operation.h"

class IgroupOperation : public Operation {
  public:
    explicit IgroupOperation(int cmdType) : Operation(cmdType) {}

    // 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(int cmdType, command_info* cmdInfo);
    int addIgroups();
    int deleteIgroups();
    int listIgroups();
    // Releases nothing; 0.
    int deinit() { return 0; }
};

#endif  // SBL_IGROUPOPERATION_H
