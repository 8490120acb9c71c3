// The records of the single dataset calls: the application information a dataset is made or
// changed with, and one result of a dry-run commit.
#ifndef SBL_OWM_OWMDATASETCALLS_H
#define SBL_OWM_OWMDATASETCALLS_H

#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/owm/OwmDatasetRecords.h"

struct OwmApplicationInfo {
    std::string name;
    std::string serverName;
    std::string version;
};

struct OwmDryRunResult {
    std::string action;
    std::string effect;
    std::string reason;
    std::string severity;
    std::string suggestion;
};

// One child of "dry-run-results".
OwmDryRunResult readDryRunResult(qa_elem_t* elem);

// The process-wide lock id of the open dataset edit session; -1 when none is open.
extern int g_nEditLockId;
void setEditLockId(int lockId);

#endif  // SBL_OWM_OWMDATASETCALLS_H
