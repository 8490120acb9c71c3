// The snapshot table of contents: construction and destruction.
#include "sbl/snapshot/SnapshotTOC.h"

#include <cassert>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/snapshot/Snapshot.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

SnapshotTOC::SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName) : m_snapshot(snapshot) {
    assert(snapshot != nullptr);
    m_snapname = stocStrdup(snapshot != nullptr ? snapshot->getShortName().c_str() : "");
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

SnapshotTOC::SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName, const char* localFile,
                         int& status)
    : SnapshotTOC(snapshot, qtreeName) {
    status = parseSTOCFile(localFile);
    if (status == 0) m_stocRead = true;
}

SnapshotTOC::~SnapshotTOC() {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::~SnapshotTOC: starting ...\n");
    cleanupSTOC(false);
    purgeSTOCInfo();
    delete m_origSTOCData;
    m_origSTOCData = nullptr;
    stocFreeText(m_snapname);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::~SnapshotTOC: done\n");
}

Operation* SnapshotTOC::getOperation() const {
    return m_snapshot != nullptr ? m_snapshot->getOwnerOperation() : nullptr;
}
