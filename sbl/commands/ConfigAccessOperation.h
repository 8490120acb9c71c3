// Access-configuration commands: storage-system and server credentials (set and delete), the
// access listing and the cluster configuration check.
// This build has no engine for them yet: init refuses with a report (a caller who is not root
// first gets the refusal of a root-only command), so the family entry ends with it printed.
#ifndef SBL_CONFIGACCESSOPERATION_H
#define SBL_CONFIGACCESSOPERATION_H

#include "sbl/core/Operation.h"

class ConfigAccessOperation : public Operation {
  public:
    explicit ConfigAccessOperation(int cmdType) : Operation(cmdType) {}

    // Attaches the record; 17 for a caller who may not run root-only commands; then 1
    // (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(int cmdType, command_info* cmdInfo);
    // Credential set (19) or delete (20).
    int configAuthenticate(int cmdType, command_info* cmdInfo);
    int accessShow();
    int clusterConfig();
    // Nothing to release: 0.
    int deinit();

  private:
    int notAvailable();
};

#endif  // SBL_CONFIGACCESSOPERATION_H
