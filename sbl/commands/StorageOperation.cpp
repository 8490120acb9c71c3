#include "sbl/commands/StorageOperation.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/command_info.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void deleteAll(std::list<SoftPointer*>& list) {
    while (!list.empty()) {
        delete list.front();
        list.pop_front();
    }
}

}  // namespace

StorageOperation::StorageOperation(int cmdType) : FileSpecOperation(cmdType) {
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::StorageOperation: %d\n", cmdType);
}

StorageOperation::~StorageOperation() {
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::~StorageOperation: %d\n", getCmdType());
    deleteAll(m_vizizSoftPointerList);
    // A command whose init failed is destroyed without deinit: its file specs go here.
    deleteAll(m_fileSpecList);
    deleteAll(m_filerVolSoftPtrList);
    deleteAll(m_filerSoftPtrList);
    deleteAll(m_matchedLunSps);
    // A discovery result the command never handed over goes with the operation. (The
    // listing records of types 38 to 42 are not made by this build: those arrays stay null.)
    delete m_resourceArray;
}

int StorageOperation::deinit() {
    int ret = FileSpecOperation::deinit();
    deleteAll(m_filerSoftPtrList);
    return ret;
}

int StorageOperation::notAvailable(const char* what) {
    reportError("StorageOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 0,
                "%s not available in this build\n", what);
    return CRBL_ERROR_NOT_SUPPORTED;
}

// Storage show and the web-service queries are not carried out by this build yet.
int StorageOperation::show() {
    return notAvailable("Storage commands are");
}

int StorageOperation::getHostEntities(struct soap*, void*) {
    return notAvailable("Storage commands are");
}

int StorageOperation::canCreate(struct soap*, void*) {
    return notAvailable("Storage commands are");
}

std::string getLastPathComponent(const std::string& name) {
    std::string rest = name;
    while (true) {
        std::string::size_type slash = rest.rfind('/');
        if (slash == std::string::npos) return rest;
        if (slash + 1 < rest.size()) return rest.substr(slash + 1);
        rest.erase(slash);
    }
}
