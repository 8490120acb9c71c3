#include "sbl/commands/StorageOperation.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
// The discovery results the destructor deletes are generated records: their destructors free
// their lists, so the types must be whole here.
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

}  // namespace

StorageOperation::StorageOperation(int cmdType) : FileSpecOperation(cmdType) {
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::StorageOperation: %d\n", cmdType);
}

StorageOperation::~StorageOperation() {
    ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::~StorageOperation: %d\n", getCmdType());
    deleteAll(m_vizizSoftPointerList);
    // A command whose init failed is destroyed without deinit: its host entities go here.
    deleteAll(m_fileSpecList);
    deleteAll(m_matchedLunSps);
    // A discovery result the command never handed over goes with the operation (its elements
    // live in the request's memory and go with the request).
    delete m_resourceArray;
    delete m_resourceInfoArray;
    delete m_baseDeviceArray;
    delete m_diskGroupArray;
    delete m_fileSystemArray;
    delete m_hostVolumeArray;
}

int StorageOperation::deinit() {
    int ret = FileSpecOperation::deinit();
    m_filerSoftPtrList.clear();
    return ret;
}

int StorageOperation::notAvailable(const char* what) {
    reportError("StorageOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 0,
                "%s not available in this build\n", what);
    return CRBL_ERROR_NOT_SUPPORTED;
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
