// Operation: the command's space-reservation choice for new LUNs, from its options, the
// configuration and the command's default.
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

const char* onOff(int value) {
    return value == 1 ? "on" : value == 0 ? "off" : "-";
}

}  // namespace

bool Operation::resolveSpaceReservation(bool defaultValue, bool useConfig, bool& keepUnresolved) {
    int option = 2;
    if (cmdInfo != nullptr && cmdInfo->reserve)
        option = 1;
    else if (cmdInfo != nullptr && cmdInfo->noreserve)
        option = 0;
    const bool configured = config_is_set("space-reservations-enabled") != 0;
    if (option == 2 && !configured && keepUnresolved) {
        FS_TRACE(CRBL_INFO_LEVEL,
                 "Operation::resolveSpaceReservation: no option, no setting: left unresolved\n");
        return false;
    }
    keepUnresolved = false;
    bool result;
    if (option != 2)
        result = option == 1;
    else if (useConfig && configured)
        result = g_space_reservations_enabled != 0;
    else
        result = defaultValue;
    setSpaceReservation(result ? 1 : 0);
    FS_TRACE(CRBL_INFO_LEVEL,
             "Operation::resolveSpaceReservation: option %s, configured %s, default %s => %s\n",
             onOff(option), configured ? onOff(g_space_reservations_enabled != 0 ? 1 : 0) : "-",
             onOff(defaultValue ? 1 : 0), onOff(result ? 1 : 0));
    return result;
}
