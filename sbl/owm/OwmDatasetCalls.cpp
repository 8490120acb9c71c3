#include "sbl/owm/OwmDatasetCalls.h"

#include "sbl/commands/OWMDataset.h"
#include "sbl/owm/OwmElem.h"

int g_nEditLockId = -1;

OwmDryRunResult readDryRunResult(qa_elem_t* elem) {
    return {owm::text(elem, "dry-run-action"), owm::text(elem, "dry-run-effect"),
            owm::text(elem, "dry-run-reason"), owm::text(elem, "dry-run-severity"),
            owm::text(elem, "dry-run-suggestion")};
}

void setEditLockId(int lockId) {
    g_nEditLockId = lockId;
}

void resetEditLockId(const std::string&, bool rollback) {
    const int lockId = g_nEditLockId;
    // The id is given up also when the rollback fails: the session is not ours to retry.
    g_nEditLockId = -1;
    if (lockId != -1 && rollback) COWMDataset::getOWMDataset()->qapi_dataset_edit_rollback(lockId);
}
