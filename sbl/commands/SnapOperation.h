// Snapshot commands (show, create, delete, rename, connect, restore). This build has no
// snapshot engine yet: init refuses every command with a report, so the dispatcher's
// snapshot path ends with that report printed.
#ifndef SBL_SNAPOPERATION_H
#define SBL_SNAPOPERATION_H

#include "sbl/filespec/FileSpecOperation.h"

struct soap;

class SnapOperation : public FileSpecOperation {
  public:
    explicit SnapOperation(int cmdType) : FileSpecOperation(cmdType) {}

    // 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(command_info* cmdInfo, struct soap* soap);
    int snapShow(struct soap* soap, void* response);
    int create(struct soap* soap, void* response);
    int snapDelete();
    int snapRename();
    int snapConnect(struct soap* soap, void* response);
    int zureVovudud(struct soap* soap, void* response);
    // Takes the volume-manager lock when the volume manager needs it; 0 and held false here.
    int acquireVmLock(bool& held);
    int releaseVmLock(bool held);
    int deinit();
    // Storage systems the command took snapshots on.
    const std::list<std::string>& getFilerNames() const { return filerNames; }

  private:
    int notAvailable();
    std::list<std::string> filerNames;
};

#endif  // SBL_SNAPOPERATION_H
