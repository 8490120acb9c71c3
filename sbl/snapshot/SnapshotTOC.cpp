// The snapshot table of contents, as far as the volume objects use it.
#include "sbl/snapshot/SnapshotTOC.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/snapshot/Snapshot.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

SnapshotTOC::SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName)
    : m_snapshot(snapshot), m_qtreeName(qtreeName) {}

SnapshotTOC::~SnapshotTOC() = default;

int SnapshotTOC::readVolumeTOC(std::map<std::string, std::string>&) {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::readVolumeTOC: no table of contents for %s\n",
              m_snapshot != nullptr ? m_snapshot->getObjectName() : "?");
    return CRBL_ERROR_NOT_FOUND;
}

int SnapshotTOC::readSTOC(std::string&) {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::readSTOC: no table of contents for %s\n",
              m_snapshot != nullptr ? m_snapshot->getObjectName() : "?");
    return CRBL_ERROR_NOT_FOUND;
}

int SnapshotTOC::isNfsFileSpec(const std::string&, bool&, bool, bool&) {
    return 0;
}

int SnapshotTOC::getStackTypesFromSTOC(std::string&, std::string&, std::string&) {
    return 0;
}
