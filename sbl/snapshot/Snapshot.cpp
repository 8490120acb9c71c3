// The snapshot object: its names, acquired and released like every storage-layer object.
#include "sbl/snapshot/Snapshot.h"

#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"

#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);

}  // namespace

Snapshot::Snapshot(const char* objName, const char* filerName)
    : SblCommon(objName, "Snapshot"), m_filerName(filerName != nullptr ? filerName : "") {}

Snapshot::~Snapshot() = default;

std::string Snapshot::dump() {
    return std::string("Snapshot: ") + getObjectName() + "\n";
}

std::string Snapshot::getContext() {
    return m_filerName;
}

// "<system>:/vol/<volume>[/<qtree>]:<snapshot>": the snapshot name follows the last ":".
int Snapshot::init() {
    const std::string name = getObjectName();
    const size_t last = name.rfind(':');
    const size_t first = name.find(':');
    if (first == std::string::npos || last == first) return CRBL_ERROR_INVALID_NAME;
    m_snapshotName = name.substr(last + 1);
    std::string volPath, rest;
    int ret = ParseNames::splitVolumePath(name.substr(first + 1, last - first - 1), volPath, rest);
    if (ret != 0) return ret;
    m_volumeName = name.substr(0, first + 1) + volPath;
    m_qtreeName = rest.empty() ? rest : rest.substr(1);
    setExists(true);
    return 0;
}

int Snapshot::deinit() {
    return 0;
}

int Snapshot::collectInfo() {
    return 0;
}

Snapshot* Snapshot::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    status = 0;
    auto* snapshot = new (std::nothrow)
        Snapshot(softPointer.getName().c_str(), softPointer.getContext().c_str());
    if (snapshot == nullptr) {
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return static_cast<Snapshot*>(SblCommon::initialize(snapshot, operation, &status));
}

int Snapshot::release(Snapshot* snapshot) {
    return snapshot != nullptr ? snapshot->deinitialize() : 0;
}

int Snapshot::makeCname(Operation* operation, const std::string& volumeName,
                        const std::string& qtreeName, const std::string& snapshotName,
                        SoftPointer*& softPointer) {
    softPointer = nullptr;
    std::string filerName, volPath;
    int ret = ParseNames::parseFilerName(volumeName, filerName, volPath);
    if (ret != 0 || filerName.empty() || snapshotName.empty()) {
        SN_TRACE(CRBL_COMMANDERROR_LEVEL, "Snapshot::makeCname: cannot parse %s\n",
                 volumeName.c_str());
        return ret != 0 ? ret : CRBL_ERROR_INVALID_NAME;
    }
    std::string name = volumeName;
    if (!qtreeName.empty()) name += "/" + qtreeName;
    name += ":" + snapshotName;
    softPointer = new (std::nothrow) SoftPointer("Snapshot", name, filerName);
    if (softPointer == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return 0;
}
