// Whether a LUN's mappings allow deleting or disconnecting it from this host: its igroups by
// category (this host's, mixed, other hosts'), which the host-entity operations tell (through
// viziz_igroup_categories).
#include <list>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Viziz.h"

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIZIZ, CRBL_ERROR_NO_MEMORY);

// The LUN's igroups by category; false with status set when they cannot be had.
struct Categories {
    std::list<std::string> local, mixed, foreign;  // igroup names
};

int categorize(Viziz* lun, Categories& out) {
    Operation* operation = lun->getOwnerOperation();
    HeldSoftPointer self(new (std::nothrow) SoftPointer(lun));
    if (!self) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    const VizizIgroupCategories categories = viziz_igroup_categories();
    return categories != nullptr ? categories(operation, *self, out.local, out.mixed, out.foreign)
                                 : CRBL_ERROR_UNKNOWN;
}

// An operation that never decided counts as shared (the flag starts at 2).
bool isShared(Operation* operation) {
    return operation == nullptr || operation->getDeviceType() != 0;
}

bool hasOtherNodes() {
    return !g_clusterSlaveList.empty();
}

}  // namespace

int Viziz::isMappedToLocalIgroups(bool& ok) {
    ok = false;
    Categories c;
    int status = categorize(this, c);
    if (status != 0) return status;
    const bool shared = isShared(getOwnerOperation());
    if (!c.mixed.empty()) return CRBL_ERROR_LUN_MAPPED_MIXED;
    if (c.local.empty() && c.foreign.empty()) return CRBL_ERROR_LUN_NOT_MAPPED_ANY;
    if (!c.foreign.empty() && !shared) return CRBL_ERROR_LUN_MAPPED_FOREIGN;
    if (!c.local.empty()) {
        if (shared && c.foreign.empty() && hasOtherNodes()) return CRBL_ERROR_LUN_MAPPED_LOCAL;
        ok = true;
        return 0;
    }
    return CRBL_ERROR_LUN_NOT_MAPPED_LOCAL;
}

int Viziz::isMappedOnlyToLocalIgroups(bool& ok) {
    ok = false;
    Categories c;
    int status = categorize(this, c);
    if (status != 0) return status;
    const bool shared = isShared(getOwnerOperation());
    if (!c.mixed.empty()) return CRBL_ERROR_LUN_MAPPED_MIXED;
    if (!c.local.empty()) {
        if (shared && c.foreign.empty() && hasOtherNodes()) return CRBL_ERROR_LUN_MAPPED_LOCAL;
        ok = true;
        return 0;
    }
    if (!c.foreign.empty()) return CRBL_ERROR_LUN_NOT_MAPPED_LOCAL;
    return CRBL_ERROR_LUN_NOT_MAPPED_ANY;
}
