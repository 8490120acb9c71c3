// The snapshot table of contents: construction and destruction.
#include "sbl/snapshot/SnapshotTOC.h"

#include <cassert>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotAnswers.h"
#include "sbl/storage/FilerVolume.h"

// Builds and tears down the in-memory table of contents, and hands the storage volume code three
// functions for working with a volume's table without using the class directly. Those functions
// run in a fixed order: parentTable makes an empty table, readGeneral fills it and copies out two
// texts, and removeTable destroys it.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

SnapshotTOC::SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName) : m_snapshot(snapshot) {
    assert(snapshot != nullptr);
    m_snapname = stocStrdup(snapshot != nullptr ? snapshot->getShortName().c_str() : "");
    // A constructor has no status to return, so a failed copy shows only as a null m_snapname plus
    // a report on the owning operation. getOperation already works here because m_snapshot is set
    // in the initialiser list.
    if (m_snapname == nullptr) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::init: No Memory for m_snapname\n");
        Operation* op = getOperation();
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
    }
    m_qtreeName = qtreeName;
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::SnapshotTOC %s, %s %s\n",
              snapshot != nullptr ? snapshot->getObjectName() : "(null)",
              m_snapname != nullptr ? m_snapname : "(null)", m_qtreeName.c_str());
}

// Delegates first, so the members are set up before the parse. After a failed parse m_stocRead
// stays false, and the destructor still purges whatever records were read.
SnapshotTOC::SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName, const char* localFile,
                         int& status)
    : SnapshotTOC(snapshot, qtreeName) {
    status = parseSTOCFile(localFile);
    if (status == 0) m_stocRead = true;
}

SnapshotTOC::~SnapshotTOC() {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::~SnapshotTOC: starting ...\n");
    // Runs before the records and the name are released. A virtual call from a destructor does not
    // reach an override in a derived class.
    cleanupSTOC(false);
    purgeSTOCInfo();
    // The kept copy is itself a SnapshotTOC, so this runs the same destructor on it; null is
    // harmless.
    delete m_origSTOCData;
    m_origSTOCData = nullptr;
    stocFreeText(m_snapname);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::~SnapshotTOC: done\n");
}

Operation* SnapshotTOC::getOperation() const {
    return m_snapshot != nullptr ? m_snapshot->getOwnerOperation() : nullptr;
}

// A volume's table of contents, as the storage volume asks it (sbl/storage/FilerVolume.h).
namespace {

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

// On success the caller owns toc, still unread; on every failure toc is null.
int parentTable(Operation* operation, const char* volumeName, const std::string& parentSnapshot,
                SnapshotTOC*& toc) {
    toc = nullptr;
    SoftPointer* snapSp = nullptr;
    int ret = Snapshot::makeCname(operation, volumeName, "", parentSnapshot, snapSp);
    // Takes ownership before ret is tested, so the early return releases the soft pointer too.
    HeldSoftPointer snapSpHeld(snapSp);
    if (ret != 0) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FilerVolume::getVolumeTOC: failed to make snapshot canonical namefor %s\n",
                 volumeName);
        return ret;
    }
    Snapshot* snapshot = Snapshot::acquire(operation, ret, *snapSp);
    // Copied because later traces need the name after the soft pointer is given up.
    const std::string snapName = snapSp->getName();
    snapSpHeld.reset();
    if (snapshot == nullptr) {
        FV_TRACE(CRBL_FATALERROR_LEVEL,
                 "FilerVolume::getVolumeTOC: acquire of Snapshot %s failed with return %d\n",
                 snapName.c_str(), ret);
        return CRBL_ERROR_NO_MEMORY;
    }
    ret = 0;
    toc = new (std::nothrow) SnapshotTOC(snapshot, snapshot->getSnapQtree());
    if (toc == nullptr) {
        FV_TRACE(CRBL_FATALERROR_LEVEL, "FilerVolume::getVolumeTOC: NO Memory for SnapshotTOC %s\n",
                 snapName.c_str());
        ret = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_MEMORY);
    }
    Snapshot::release(snapshot);
    return ret;
}

int readGeneral(SnapshotTOC* toc, std::string& volumeName, std::string& twinvolType) {
    STOC_info* general = nullptr;
    // A read that failed with nothing read answers its own status: the caller tells a table that
    // is not there from one that could not be read.
    const int read = toc->readVolumeTOC(general);
    // For example, 225006 with general still null is returned as it is, while a parse failure of
    // 225029 with general set becomes CRBL_ERROR_NOT_FOUND below.
    if (read != 0 && general == nullptr) return read;
    if (read != 0 || general == nullptr) return CRBL_ERROR_NOT_FOUND;
    volumeName = general->snap_filervol_name != nullptr ? general->snap_filervol_name : "";
    twinvolType = general->twinvol_type != nullptr ? general->twinvol_type : "";
    return 0;
}

void removeTable(SnapshotTOC* toc) {
    delete toc;
}

#undef FV_TRACE

// The initialiser exists for its side effect, registering the calls during static initialisation;
// their order must match the structure's members.
const bool g_volumeTablesSet = set_volume_table_calls({parentTable, readGeneral, removeTable});
// The host-entity operations' restore and connect preparation reads the snapshot and its table.
const bool g_snapshotSetupSet = set_snapshot_setup_calls(snapshotSetupCalls());

}  // namespace
