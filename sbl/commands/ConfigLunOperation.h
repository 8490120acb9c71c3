// LUN preparation commands: prepare the host for new LUNs (22) and check them (23).
// This build has no engine for them yet: init refuses with a report (a caller who is not root
// first gets the refusal of a root-only command), so the family entry ends with it printed.
#ifndef SBL_CONFIGLUNOPERATION_H
#define SBL_CONFIGLUNOPERATION_H

#include "sbl/core/Operation.h"

class ConfigLunOperation : public Operation {
  public:
    explicit ConfigLunOperation(int cmdType) : Operation(cmdType) {}

    // Attaches the record; 17 for a caller who may not run root-only commands; then 1
    // (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(int cmdType, command_info* cmdInfo);
    int prepareLuns();
    int checkLuns();
    // Nothing to release: 0.
    int deinit();

  private:
    int notAvailable();
};

#endif  // SBL_CONFIGLUNOPERATION_H
