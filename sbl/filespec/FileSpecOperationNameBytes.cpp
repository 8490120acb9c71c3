// The bytes a host entity's name may hold. A control character in a disk set's, host volume's,
// mount point's, LUN's or igroup's name would reach the storage system, the volume manager's
// command lines and the audit and recovery logs, where it breaks a record over two lines; it
// is refused before anything is asked or made. Letters beyond ASCII and blanks stay names.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"

namespace {

constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);

struct NamedList {
    int element;
    const char* what;
};

// A NUL cannot be in a name at all; the snapshot names have checks of their own, which keep
// the names of snapshots that exist reachable.
constexpr NamedList kHostEntityLists[] = {
    {CMD_ELEMENT_DG, "disk group"},    {CMD_ELEMENT_VG, "disk group"},
    {CMD_ELEMENT_HVOL, "host volume"}, {CMD_ELEMENT_LVOL, "host volume"},
    {CMD_ELEMENT_FS, "file system"},   {CMD_ELEMENT_RAW, "device"},
    {CMD_ELEMENT_LUN, "LUN"},          {CMD_ELEMENT_IGROUP, "igroup"},
};

}  // namespace

int FileSpecOperation::checkHostEntityNameBytes(const command_info* record) {
    if (record == nullptr) return 0;
    for (const NamedList& list : kHostEntityLists) {
        const cmd_element& element = record->cmd_elements[list.element];
        for (int i = 0; i < element.count && element.names != nullptr; ++i) {
            const char* name = element.names[i];
            if (name == nullptr || !ParseNames::hasControlCharacter(name)) continue;
            const std::string shown = ParseNames::printable(name);
            CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_FILESPEC,
                      "FileSpecOperation::checkHostEntityNameBytes: %s name %s refused\n",
                      list.what, shown.c_str());
            reportError(shown, "FileSpecOperation", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 2962,
                        "Invalid %s name: %s\nA name may not hold a control character (shown "
                        "here as \"?\").\n",
                        list.what, shown.c_str());
            return kInvalidCmd;
        }
    }
    return 0;
}
