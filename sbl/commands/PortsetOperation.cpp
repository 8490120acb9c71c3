/*
 * Fits the portset commands into the shared name-table operation. A constant table of names and
 * codes goes to the base class, whose add, list and delete code the header's wrappers call. The
 * step written out here is checkOnSystem, which asks a storage system for the inherited name and
 * accepts only an exact match.
 */
#include "sbl/commands/PortsetOperation.h"

#include <list>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/storage/Filer.h"

#define PS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

// The values match the members of Kind by position, so a change in that type's order must be
// repeated here.
const NameTableOperation::Kind PortsetOperation::kKind = {"PortsetOperation",
                                                          "portset",
                                                          "portset-file",
                                                          Operation::portsetFileLock,
                                                          PORTSET_ADD,
                                                          PORTSET_LIST,
                                                          PORTSET_DELETE,
                                                          "portset name",
                                                          12,
                                                          9081,
                                                          9084,
                                                          8992,
                                                          9079,
                                                          8991,
                                                          "Empty Portset Name"};

PortsetOperation::PortsetOperation(int cmdType) : NameTableOperation(cmdType, kKind) {
    PS_TRACE(CRBL_VERBOSE_LEVEL, "PortsetOperation::PortsetOperation: %d\n", cmdType);
}

PortsetOperation::~PortsetOperation() {
    PS_TRACE(CRBL_VERBOSE_LEVEL, "PortsetOperation::~PortsetOperation: %d\n", cmdType);
}

// Returns 0 when the portset is listed, otherwise a reported error status. typedName is used only
// in the message.
int PortsetOperation::checkOnSystem(Filer& filer, const std::string& typedName) {
    std::list<QuillonPortsetInfo*> portsets;
    int status = filer.portset_list_info(name, portsets);
    bool found = false;
    // Runs to the end even after a match or a failed call, because the records must be deleted
    // here. Looking for "ps1", a listed "ps10" does not count.
    for (QuillonPortsetInfo* p : portsets) {
        if (p != nullptr && p->name == name) found = true;
        delete p;
    }
    if (status == 0 && found) return 0;
    // A portset the system does not list is not there, even when the call itself passed.
    if (status == 0) status = CRBL_ERROR_NOT_FOUND;
    // A failed call keeps its own status; a missing portset gets CRBL_ERROR_NOT_FOUND. Both share
    // message 9078.
    reportError(kind.objectName, "???", status, CRBL_ADMINERROR_LEVEL, 9078,
                "Could not find portset:%s for appliance:%s", name.c_str(), typedName.c_str());
    return status;
}
