#include "sbl/commands/IgroupOperation.h"

#include "sbl/daemon/Job.h"
#include "common/crbl_errors.h"

int IgroupOperation::init(int, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    reportError("IgroupOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 0,
                "Igroup commands are not available in this build\n");
    return CRBL_ERROR_NOT_SUPPORTED;
}

int IgroupOperation::addIgroups() {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int IgroupOperation::deleteIgroups() {
    return CRBL_ERROR_NOT_SUPPORTED;
}

int IgroupOperation::listIgroups() {
    return CRBL_ERROR_NOT_SUPPORTED;
}
