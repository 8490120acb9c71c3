/*
 * Supplies the igroup flavour of the name-table commands: their texts, lock, command types and
 * message numbers, and the check a storage system must pass before an igroup is stored for it. The
 * shared add run calls checkOnSystem for a named system while that system is acquired and the
 * table lock is held. A non-zero return keeps that system out of the table, and the run goes on
 * with the next one.
 */
#include "sbl/commands/IgroupOperation.h"

#include <list>

#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/storage/Filer.h"

#define IG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

// Values are matched to the fields of Kind by position and many are plain integers, so a swapped
// pair would still compile. 11 is the length of "igroup name".
const NameTableOperation::Kind IgroupOperation::kKind = {"IgroupOperation",
                                                         "igroup",
                                                         "igroup-file",
                                                         Operation::igroupFileLock,
                                                         IGROUP_ADD,
                                                         IGROUP_LIST,
                                                         IGROUP_DELETE,
                                                         "igroup name",
                                                         11,
                                                         9191,
                                                         9192,
                                                         9189,
                                                         9190,
                                                         9184,
                                                         "Empty Igroup Name"};

IgroupOperation::IgroupOperation(int cmdType) : NameTableOperation(cmdType, kKind) {
    IG_TRACE(CRBL_VERBOSE_LEVEL, "IgroupOperation::IgroupOperation: %d\n", cmdType);
}

IgroupOperation::~IgroupOperation() {
    IG_TRACE(CRBL_VERBOSE_LEVEL, "IgroupOperation::~IgroupOperation: %d\n", cmdType);
}

int IgroupOperation::checkOnSystem(Filer& filer, const std::string& typedName) {
    std::string osType, type;
    std::list<std::string> initiators;
    // The igroups are loaded before one is looked up. A failure here is returned without a report
    // from this function, unlike the refusals below.
    int status = filer.readIgroupsIfUnread();
    if (status != 0) return status;
    status = filer.getIgroupInfo(name, osType, type, initiators);
    if (status != 0) {
        reportError(kind.objectName, "???", status, CRBL_ADMINERROR_LEVEL, 9185,
                    "Could not find igroup:%s for appliance:%s", name.c_str(), typedName.c_str());
        return status;
    }
    // The host's OS type is accepted only from a sole assistant: with none, or with two, the
    // status becomes CRBL_ERROR_NOT_FOUND and 9186 is reported.
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    std::string hostOsType;
    status = assistants.size() == 1 ? assistants.front()->getIgroupOsType(hostOsType)
                                    : CRBL_ERROR_NOT_FOUND;
    if (status != 0) {
        reportError(kind.objectName, "???", status, CRBL_ADMINERROR_LEVEL, 9186,
                    "Could not determine ostype for igroup:%s for appliance:%s", name.c_str(),
                    typedName.c_str());
        return status;
    }
    // A refused igroup must end the command with a failure, not with 0: the user would take
    // the missing line for a stored one.
    if (osType != hostOsType) {
        // The ostype in this text is the host's, not the igroup's: a linux host and a windows
        // igroup give "ostype:linux does not match".
        reportError(kind.objectName, "???", CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL, 9187,
                    "ostype:%s does not match for igroup:%s for appliance:%s", hostOsType.c_str(),
                    name.c_str(), typedName.c_str());
        return CRBL_ERROR_INVALID_CMD;
    }
    if (initiators.empty()) {
        reportError(kind.objectName, "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 9188,
                    "Could not find initiators for igroup:%s for appliance:%s", name.c_str(),
                    typedName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    return 0;
}
