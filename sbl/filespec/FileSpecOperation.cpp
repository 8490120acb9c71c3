#include "sbl/core/HeldObject.h"
#include "sbl/filespec/FileSpecOperation.h"

#include <cctype>

#include "log/trace.h"
#include "sbl/core/SoftPointer.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

FileSpecOperation::FileSpecOperation(int cmdType) : Operation(cmdType) {
    FS_TRACE(6, "FileSpecOperation::FileSpecOperation: %d\n", cmdType);
}

FileSpecOperation::FileSpecOperation() = default;

FileSpecOperation::~FileSpecOperation() {
    FS_TRACE(6, "FileSpecOperation::~FileSpecOperation: %d\n", getCmdType());
    // A command whose set-up failed after it took its dataset locks ends here.
    releaseDatasetLocksOfCommand();
    // The set-up made it; nobody else frees it.
    deleteSnapshotTOC();
}

int FileSpecOperation::deinit() {
    releaseDatasetLocksOfCommand();
    while (!m_fileSpecList.empty()) {
        SoftPointer* sp = m_fileSpecList.front();
        HeldSoftPointer entry(sp);
        m_fileSpecList.pop_front();
        CRBL_ASSERT(sp != nullptr);
    }
    return Operation::deinit();
}

bool caseInsensitiveCharEqual(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}
