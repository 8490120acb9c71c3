/*
 * Builds and tears down host-entity operations and passes their snapshot work on through a table
 * of function pointers. set_snapshot_setup_calls fills that table; until then, reading a snapshot
 * or reporting a name answers CRBL_ERROR_UNKNOWN. deinit empties the host-entity list before the
 * base clean-up, while the snapshot's table of contents stays until the destructor.
 */
#include "sbl/core/HeldObject.h"
#include "sbl/filespec/FileSpecOperation.h"

#include <cctype>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Constant-initialised to null pointers, so a table registered by another source file's static
// initialiser is not overwritten, whatever order those initialisers run in.
SnapshotSetupCalls s_snapshots{};

// A LUN's mappings are judged by the igroup categories of the host-entity operations.
const bool g_igroupCategoriesSet =
    set_viziz_igroup_categories(FileSpecOperation::getMappedIgroupsByCategory);

}  // namespace

SnapshotTOC* (*FileSpecOperation::s_makeSnapshotTOC)(Snapshot*, const std::string&) = nullptr;

bool set_snapshot_setup_calls(const SnapshotSetupCalls& calls) {
    s_snapshots = calls;
    FileSpecOperation::s_makeSnapshotTOC = calls.makeTable;
    return true;
}

void FileSpecOperation::deleteSnapshotTOC() {
    if (m_stoc_p != nullptr && s_snapshots.removeTable != nullptr)
        s_snapshots.removeTable(m_stoc_p);
    // Cleared so that a second call does nothing.
    m_stoc_p = nullptr;
}

int FileSpecOperation::reportSnapNameIsLunName(const std::string& snapName) {
    if (s_snapshots.snapNameIsLunName == nullptr) return CRBL_ERROR_UNKNOWN;
    return s_snapshots.snapNameIsLunName(this, snapName);
}

int FileSpecOperation::readSnapshotForSetup(const SnapshotSetupRequest& request,
                                            std::string& fsType, std::string& vmType,
                                            std::string& mpType, bool& finished) {
    finished = false;
    if (s_snapshots.readForSetup == nullptr) return CRBL_ERROR_UNKNOWN;
    bool deferred = false;
    const int status = s_snapshots.readForSetup(this, request, fsType, vmType, mpType, deferred);
    // On a deferred end the callback's own status is dropped: the reports set aside earlier come
    // back and the caller must stop with deferredStatus.
    if (!deferred) return status;
    restoreErrorReportList(deferredErrorReports);
    finished = true;
    return deferredStatus;
}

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
        // The holder takes over the entry before its node is popped and deletes it at the end of
        // the pass.
        HeldSoftPointer entry(sp);
        m_fileSpecList.pop_front();
        CRBL_ASSERT(sp != nullptr);
    }
    return Operation::deinit();
}

bool caseInsensitiveCharEqual(char a, char b) {
    // toupper is undefined for negative values other than EOF; where char is signed, the byte 0xE9
    // would arrive as -23 instead of 233.
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}
