// Clone split commands of the web service (start, stop, estimate, status, result). This build
// has no clone split engine yet: init refuses with a report.
#ifndef SBL_CLONESPLITOPERATION_H
#define SBL_CLONESPLITOPERATION_H

#include <string>

#include "sbl/core/Operation.h"

class CloneSplitOperation : public Operation {
  public:
    explicit CloneSplitOperation(int cmdType) : Operation(cmdType) {}

    // Attaches the record; then 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(command_info* cmdInfo);
    int clone_split_start(void* request, void* response);
    int cloneSPlitStop(void* request, void* response);
    int clone_split_estimate(void* request, void* response);
    int cloneSplitStatus(void* request, void* response);
    int cloneSplitResult(void* request, void* response);
    // The phone-home error of the command: its message number (0: none) and text.
    int getHcalErrorNumber() const { return hcalErrorNumber; }
    const std::string& getHcalErrorText() const { return hcalErrorText; }

  private:
    int notAvailable();
    int hcalErrorNumber = 0;
    std::string hcalErrorText;
};

#endif  // SBL_CLONESPLITOPERATION_H
