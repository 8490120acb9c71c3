#include "sbl/owm/OwmDatasetCalls.h"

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
